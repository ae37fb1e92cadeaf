#pragma once
// Buttons, dividers and progress bars: leaves built into one node each.
//
//   Button::make("Refresh", [store] { store.refresh(); }).prominent()
//   ProgressBar::of(SharedFn<double()>([job] { return job.get().fraction; }))
//   Divider{core::Orientation::Vertical}   // a vertical rule
//
// A build reads every source once untracked for the node's props; each reactive source then gets
// a property binding that sends only the part that changed.

#include <cstdint>
#include <optional>
#include <variant>
#include <vector>

#include "lumo/core/draw_list.hpp"
#include "lumo/core/layout.hpp"
#include "lumo/core/node_id.hpp"
#include "lumo/core/orientation.hpp"
#include "lumo/core/props.hpp"
#include "lumo/pieces/shared_fn.hpp"
#include "lumo/pieces/text_value.hpp"
#include "lumo/pieces/values.hpp"

namespace lumo::pieces {

using core::ButtonStyle;
using core::Color;
using core::MenuIcon;
using core::NodeId;

// A colour source: none, fixed, or computed.
using ColorValue = std::variant<std::monostate, Color, SharedFn<Color()>>;
// An icon source: fixed or computed.
using IconValue = std::variant<MenuIcon, SharedFn<MenuIcon()>>;

struct Button {
  TextValue title;
  ColorValue tint;  // present: overrides `style` with code 3
  ButtonStyle style;
  IconValue icon;
  bool icon_only = false;
  BoolValue enabled{true, {}};
  BoolValue checked{false, {}};
  SharedFn<void()> action;  // empty: no click handler

  [[nodiscard]] static Button make(TextValue title, SharedFn<void()> action = {}) {
    Button b;
    b.title = std::move(title);
    b.action = std::move(action);
    return b;
  }
  Button prominent() && {
    style = ButtonStyle{core::ButtonLook::Prominent, {}};
    return std::move(*this);
  }

  NodeId build(NodeId parent) &&;
};

struct Divider {
  core::Orientation orientation = core::Orientation::Horizontal;  // any other value: vertical

  NodeId build(NodeId parent) &&;
};

// Measures through the node's native size with width and height exchanged, and places nothing:
// a vertical divider is a horizontal one turned on its side.
class TransposedLayout final : public core::Layout {
 public:
  core::Size measure(core::LayoutProxy& ctx, const std::vector<NodeId>& children,
                     core::Proposal proposal) override;
  void place(core::LayoutProxy& ctx, const std::vector<NodeId>& children,
             core::Rect bounds) override;
};

struct ProgressBar {
  std::optional<NumberValue> value;  // none: indeterminate (a spinner)
  BoolValue spinning{false, {}};
  bool large = false;

  [[nodiscard]] static ProgressBar of(NumberValue value) {
    ProgressBar p;
    p.value = std::move(value);
    return p;
  }
  [[nodiscard]] static ProgressBar spinner(BoolValue spinning) {
    ProgressBar p;
    p.spinning = std::move(spinning);
    return p;
  }

  NodeId build(NodeId parent) &&;
};

// The fraction shown: below 0 gives 0, above 1 gives 1.
[[nodiscard]] double clamp_fraction(double value);

}  // namespace lumo::pieces
