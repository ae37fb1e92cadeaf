// Toggles, text fields and sliders.

#include "lumo/pieces/inputs.hpp"

#include <algorithm>
#include <cmath>
#include <memory>
#include <utility>

#include "lumo/core/bindings.hpp"
#include "lumo/core/borrow_cell.hpp"
#include "lumo/core/events.hpp"
#include "lumo/core/tree.hpp"
#include "lumo/l10n/graphemes.hpp"
#include "lumo/pieces/piece.hpp"
#include "lumo/reactive/owner.hpp"
#include "lumo/reactive/runtime.hpp"

namespace lumo::pieces {
namespace {

using TextCell = core::BorrowCell<std::optional<std::string>>;

// Reads and empties the cell in one step, so a typed text is used at most once. The borrow ends
// before the caller acts on the text.
std::optional<std::string> take(TextCell& cell) {
  return std::exchange(*cell.borrow_mut(), std::nullopt);
}

// Writes the text the user typed once more, as Enter or leaving the field commits it. A text the
// program wrote since then stands: the older typed text is dropped rather than written over it.
void commit(TextCell& pending, const reactive::Signal<std::string>& text) {
  // The text is taken out even if it then turns out to be outdated, so a later commit can't bring
  // it back.
  std::optional<std::string> typed = take(pending);
  if (!typed) return;
  const bool current = reactive::untrack([&] {
    // A signal that can't be read counts as changed, and nothing is written.
    return text.try_with([&](const std::string& now) { return now == *typed; }).value_or(false);
  });
  if (current) text.set(std::move(*typed));
}

// The entry settings of a text field, as the tree's secure operation takes them.
struct EntrySettings {
  core::TextFieldOptions options;
  friend bool operator==(const EntrySettings&, const EntrySettings&) = default;
};

}  // namespace

// ---- toggle

NodeId Toggle::build(NodeId parent) && {
  const bool on = value.get_untracked();
  const bool shown_enabled = enabled.read_untracked();
  NodeId node =
      mount_child(parent, "lumo.toggle", core::ToggleProps{.on = on, .enabled = shown_enabled});
  core::bind_prop(
      node, on, [value = value] { return value.get(); },
      [](NodeId n, const bool& v) {
        core::tree::set_props(n, core::ToggleUpdate{core::ToggleUpdate::Kind::On, v}, false);
      });
  if (enabled.is_reactive()) {
    core::bind(node, enabled.reactive, [](NodeId n, const bool& v) {
      core::tree::set_props(n, core::ToggleUpdate{core::ToggleUpdate::Kind::Enabled, v}, false);
    });
  }
  // The control reports its new state and the signal takes it over; the binding above carries the
  // signal's value back to the node.
  core::on_event(node, [value = value](const core::EventPayload& payload) {
    if (const auto* toggled = payload.get_if<core::ev::Toggled>()) value.set(toggled->on);
  });
  return node;
}

// ---- text field

std::optional<std::string> cut_to_chars(std::string_view text, std::uint32_t max_chars) {
  // An empty result means the text already fits, so the field needs no rewriting.
  return l10n::cut_to_code_points(text, max_chars);
}

NodeId TextField::build(NodeId parent) && {
  const std::string shown = text.get_untracked();
  const std::string shown_placeholder = placeholder ? placeholder->get_untracked() : std::string();
  const bool shown_enabled = enabled.read_untracked();
  NodeId node = mount_child(
      parent, "lumo.text_field",
      core::TextFieldProps{
          .text = shown, .flag = 0, .enabled = shown_enabled, .placeholder = shown_placeholder},
      nullptr, core::LayoutHints{.fill_width = true});

  if (enabled.is_reactive()) {
    core::bind(node, enabled.reactive, [](NodeId n, const bool& v) {
      core::tree::set_props(n, core::TextFieldUpdate{core::TextFieldUpdate::Enabled{v}}, false);
    });
  }

  const core::TextFieldOptions settings{.max_length = max_chars,
                                        .secure = secure.read_untracked(),
                                        .read_only = read_only.read_untracked(),
                                        .option = 0,
                                        .input_kind = content};
  // A field with nothing but default settings skips this call. If secure or read_only is reactive,
  // the binding below still delivers later changes.
  if (max_chars || settings.secure || settings.read_only ||
      content != core::TextContent::FreeForm) {
    core::tree::set_secure(node, settings);
  }
  if (secure.is_reactive() || read_only.is_reactive()) {
    core::bind_prop(
        node, EntrySettings{settings},
        [settings, secure = secure, read_only = read_only] {
          // Starts from the settings at build time and reads only the two reactive flags anew; the
          // length limit and the content kind stay fixed.
          core::TextFieldOptions now = settings;
          now.secure = secure.read();
          now.read_only = read_only.read();
          return EntrySettings{now};
        },
        [](NodeId n, const EntrySettings& s) { core::tree::set_secure(n, s.options); });
  }

  // Both cells receive each typed text but are emptied at different times: last_native by the next
  // run of the text binding, pending by Enter or leaving the field. A single cell couldn't serve
  // both.
  auto last_native = std::make_shared<TextCell>();
  auto pending = std::make_shared<TextCell>();

  core::bind_prop(
      node, shown, [text = text] { return text.get(); },
      [last_native](NodeId n, const std::string& now) {
        const std::optional<std::string> typed = take(*last_native);
        // If the signal holds exactly what was typed, the update is marked as an echo. If a typed
        // "abc" has been turned into "ABC" by the program, it goes out as a real change. Taking
        // the cell on each run keeps an old typed text from marking a later program write.
        const bool echo = typed.has_value() && *typed == now;
        core::tree::set_props(n, core::TextFieldUpdate{core::TextFieldUpdate::Text{now, echo}},
                              false);
      });

  // A text the user typed but that was never committed is dropped with the field.
  reactive::on_cleanup([pending] { *pending->borrow_mut() = std::nullopt; });

  core::on_event(node, [node, max_chars = max_chars, last_native, pending, text = text,
                        on_submit = on_submit](const core::EventPayload& payload) {
    if (const auto* changed = payload.get_if<core::ev::TextChanged>()) {
      std::string typed = changed->text;
      if (max_chars) {
        if (std::optional<std::string> cut = cut_to_chars(typed, *max_chars)) {
          typed = std::move(*cut);
          // The widget still shows the uncut text, so it is corrected directly: with a limit of 3,
          // "abcd" becomes "abc". The cells then hold the cut text, so the binding sees its own
          // value as an echo.
          core::tree::set_props(
              node, core::TextFieldUpdate{core::TextFieldUpdate::Text{typed, false}}, false);
          core::run_pending_flush();
        }
      }
      *last_native->borrow_mut() = typed;
      *pending->borrow_mut() = typed;
      // Comes after both cells are filled, because this write triggers the text binding, which
      // looks into last_native.
      text.set(std::move(typed));
    } else if (payload.get_if<core::ev::Submitted>() != nullptr) {
      // The commit precedes the submit callback, so the callback finds the text already written.
      // It also empties pending, so leaving the field afterwards doesn't write the text again.
      commit(*pending, text);
      if (on_submit) on_submit();
    } else if (const auto* focus = payload.get_if<core::ev::FocusChanged>()) {
      if (focus->focused) return;
      commit(*pending, text);
    }
  });

  if (placeholder) {
    std::move(*placeholder).bind(node, false, [](const std::string& t) -> core::Props {
      return core::TextFieldUpdate{core::TextFieldUpdate::Placeholder{t}};
    });
  }
  return node;
}

// ---- slider

std::optional<double> snap_slider_value(double v, double min, double max,
                                        std::optional<double> step) {
  if (std::isnan(v)) return std::nullopt;
  // A missing, zero, negative or NaN step means no grid, and the value is returned as it is,
  // without clamping.
  if (!step || !(*step > 0.0)) return v;
  // Unusable bounds must be caught before std::clamp, which requires min not to exceed max.
  if (std::isnan(min) || std::isnan(max) || min > max) return v;
  // The grid is counted from the nearer bound: that distance is at most half the range, so it
  // stays finite even when the range itself (-DBL_MAX to DBL_MAX) does not.
  const bool from_min = std::fabs(v - min) <= std::fabs(max - v);
  // With a range of 0 to 10 and a step of 3, the value 4 counts from the minimum and snaps to 3,
  // while 8 counts from the maximum and snaps to 7.
  const double steps = (from_min ? v - min : max - v) / *step;
  double snapped = v;
  // Past 2^53 steps (a denormal step, say) the grid is finer than a double can tell apart, so v
  // is already on it; a count that overflows would otherwise snap to a bound or to infinity.
  if (std::isfinite(steps) && std::fabs(steps) < 0x1p53) {
    const double k = std::round(steps);
    // Zero steps are handled apart because an infinite step would make the product 0 * infinity,
    // which is NaN.
    const double offset = k == 0 ? 0.0 : k * *step;
    const double candidate = from_min ? min + offset : max - offset;
    if (std::isfinite(candidate)) snapped = candidate;
  }
  // Brings in values reported outside the range: 12 with a maximum of 10 and a step of 3 gives a
  // candidate of 13 and ends at 10.
  return std::clamp(snapped, min, max);
}

NodeId Slider::build(NodeId parent) && {
  const double shown = value.get_untracked();
  const bool shown_enabled = enabled.read_untracked();
  NodeId node = mount_child(
      parent, "lumo.slider",
      core::SliderProps{
          .value = shown, .enabled = shown_enabled, .minimum = min, .maximum = max, .step = step},
      nullptr, core::LayoutHints{.fill_width = true});
  if (enabled.is_reactive()) {
    core::bind(node, enabled.reactive, [](NodeId n, const bool& v) {
      core::tree::set_props(n, core::SliderUpdate{core::SliderUpdate::Enabled{v}}, false);
    });
  }
  core::bind_prop(
      node, shown, [value = value] { return value.get(); },
      [](NodeId n, const double& v) {
        core::tree::set_props(n, core::SliderUpdate{core::SliderUpdate::Value{v}}, false);
      });
  core::on_event(
      node, [value = value, min = min, max = max, step = step](const core::EventPayload& payload) {
        std::optional<double> moved;
        if (const auto* changed = payload.get_if<core::ev::ValueChanged>()) moved = changed->value;
        // Moving and letting go are treated alike; both write the snapped value. Other payloads
        // leave `moved` empty and are ignored.
        if (const auto* committed = payload.get_if<core::ev::ValueCommitted>()) {
          moved = committed->value;
        }
        if (!moved) return;
        // A scale that reports NaN has no position to write.
        if (std::optional<double> snapped = snap_slider_value(*moved, min, max, step)) {
          value.set(*snapped);
        }
      });
  return node;
}

}  // namespace lumo::pieces

namespace lumo::pieces::detail {

// The flush follows at once, so callers needn't request one. They choose `remeasure` according to
// whether the update can alter the picker's size.
void send_picker_update(NodeId node, core::PickerUpdate update, bool remeasure) {
  core::tree::set_props(node, std::move(update), remeasure);
  core::run_pending_flush();
}

}  // namespace lumo::pieces::detail
