#pragma once
// Input pieces bound two ways to a signal: a switch (`Toggle`), a one-line entry (`TextField`) and
// a horizontal scale (`Slider`).
//
//   Toggle{dark_mode}
//   TextField::bound(query).placeholder_text("Symbol").limit(12).submit([=] { add(); })
//   Slider{zoom, 0, 10, 0.5}
//
// The signal drives the widget through a property binding that sends only changed values; the
// widget drives the signal through an event handler. Neither direction loops: the binding
// remembers what it sent, and the text field recognises the echo of what the user just typed.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "lumo/core/node_id.hpp"
#include "lumo/pieces/shared_fn.hpp"
#include "lumo/pieces/text_value.hpp"
#include "lumo/pieces/values.hpp"
#include "lumo/reactive/signal.hpp"

namespace lumo::pieces {

using core::NodeId;

struct Toggle {
  reactive::Signal<bool> value;
  BoolValue enabled{true, {}};

  NodeId build(NodeId parent) &&;
};

// What is typed into a text field, for the input method.
using TextContent = core::TextContent;

struct TextField {
  reactive::Signal<std::string> text;
  std::optional<TextValue> placeholder;
  std::optional<std::uint32_t> max_chars;  // Unicode code points
  BoolValue secure{false, {}};
  BoolValue read_only{false, {}};
  BoolValue enabled{true, {}};
  TextContent content = TextContent::FreeForm;
  SharedFn<void()> on_submit;

  [[nodiscard]] static TextField bound(reactive::Signal<std::string> text) {
    TextField f;
    f.text = text;
    return f;
  }
  TextField placeholder_text(TextValue value) && {
    placeholder = std::move(value);
    return std::move(*this);
  }
  TextField limit(std::uint32_t chars) && {
    max_chars = chars;
    return std::move(*this);
  }
  TextField submit(SharedFn<void()> handler) && {
    on_submit = std::move(handler);
    return std::move(*this);
  }

  NodeId build(NodeId parent) &&;
};

// `text` cut to at most `max_chars` code points, or none when it is not longer. The cut never
// falls inside a grapheme cluster: a cluster that would not fit whole is left out.
[[nodiscard]] std::optional<std::string> cut_to_chars(std::string_view text,
                                                      std::uint32_t max_chars);

struct Slider {
  reactive::Signal<double> value;
  double min = 0.0;
  double max = 1.0;
  std::optional<double> step;
  BoolValue enabled{true, {}};

  NodeId build(NodeId parent) &&;
};

// What the slider writes for a value `v` from the scale: nothing for a NaN; with a positive step,
// v snapped to the step's grid counted from the nearer bound (bound +- k * step, rounding half away
// from zero) and clamped to [min, max]; without one, v as it is. Bounds that cannot be clamped to
// (min above max, or a NaN) leave v as it is. A finite v never snaps to a value that is not.
[[nodiscard]] std::optional<double> snap_slider_value(double v, double min, double max,
                                                      std::optional<double> step);

}  // namespace lumo::pieces
