// Buttons, dividers and progress bars.

#include "lumo/pieces/button.hpp"

#include <utility>

#include "lumo/core/bindings.hpp"
#include "lumo/core/events.hpp"
#include "lumo/core/piece_props.hpp"
#include "lumo/core/tree.hpp"
#include "lumo/pieces/decorators.hpp"
#include "lumo/pieces/piece.hpp"
#include "lumo/reactive/runtime.hpp"

namespace lumo::pieces {
namespace {

// Builds buttons, dividers and progress bars as nodes of the tree. The button and the progress bar
// first read their sources untracked, so that building them subscribes nothing, and mount the node
// with those values. They then add bindings for sources that are computed, and each binding sends
// a small update to the mounted node. A fixed source needs no binding, because its value is
// already in the mounted props. Dividers have nothing to bind; a vertical one gets a layout that
// swaps the axes.
MenuIcon read_icon_untracked(const IconValue& icon) {
  if (const auto* fn = std::get_if<SharedFn<MenuIcon()>>(&icon)) {
    return reactive::untrack([&] { return (*fn)(); });
  }
  return std::get<MenuIcon>(icon);
}

// A colour compared component by component with ==, so a NaN component is sent on every run.
struct StrictColor {
  Color color;
  friend bool operator==(const StrictColor& a, const StrictColor& b) {
    return same_color_strict(a.color, b.color);
  }
};

// Title and icon as last sent together.
struct ButtonContent {
  std::string title;
  MenuIcon icon;
  // Equality covers both fields, so a change in either the title or the icon makes the pair count
  // as new.
  friend bool operator==(const ButtonContent&, const ButtonContent&) = default;
};

// Remeasuring is off by default: checked, enabled, tint and progress updates leave the node's size
// alone, and the combined title and icon update passes true.
void send(NodeId node, core::Props update, bool remeasure = false) {
  core::tree::set_props(node, std::move(update), remeasure);
}

}  // namespace

NodeId Button::build(NodeId parent) && {
  std::string shown_title = title.get_untracked();
  ButtonStyle shown_style = style;
  // A tint, fixed or computed, replaces the whole style: the look becomes Tinted whatever `style`
  // held.
  if (const auto* fixed = std::get_if<Color>(&tint))
    shown_style = ButtonStyle{core::ButtonLook::Tinted, *fixed};
  if (const auto* fn = std::get_if<SharedFn<Color()>>(&tint)) {
    shown_style = ButtonStyle{core::ButtonLook::Tinted, reactive::untrack([&] { return (*fn)(); })};
  }
  MenuIcon shown_icon = read_icon_untracked(icon);
  // A computed icon counts as an icon even when it yields none right now, because a later run may
  // yield one. The choice between the two title bindings at the end of this method rests on this
  // flag.
  const bool has_icon = !std::holds_alternative<std::monostate>(shown_icon) ||
                        std::holds_alternative<SharedFn<MenuIcon()>>(icon);
  const bool shown_enabled = enabled.read_untracked();
  const bool shown_checked = checked.read_untracked();

  NodeId node = mount_child(parent, "lumo.button",
                            core::ButtonProps{.label = shown_title,
                                              .enabled = shown_enabled,
                                              .checked = shown_checked,
                                              .style = shown_style,
                                              .icon = shown_icon,
                                              .icon_only = icon_only});

  if (checked.is_reactive()) {
    core::bind(node, checked.reactive, [](NodeId n, const bool& on) {
      send(n, core::ButtonUpdate{core::ButtonUpdate::Checked{on}});
    });
  }
  // The binding sends the whole style again, look included, with each new colour.
  if (const auto* fn = std::get_if<SharedFn<Color()>>(&tint)) {
    core::bind(
        node, [f = *fn] { return StrictColor{f()}; },
        [](NodeId n, const StrictColor& c) {
          send(n, core::ButtonUpdate{
                      core::ButtonUpdate::Style{ButtonStyle{core::ButtonLook::Tinted, c.color}}});
        });
  }
  if (enabled.is_reactive()) {
    core::bind(node, enabled.reactive, [](NodeId n, const bool& on) {
      send(n, core::ButtonUpdate{core::ButtonUpdate::Enabled{on}});
    });
  }
  // With no action there is no handler at all; calling an empty SharedFn would dereference a null
  // pointer.
  if (action) {
    // The enabled state is evaluated at click time: a click that arrives before the enabled
    // binding has run must still be refused.
    core::on_event(node, [action = action, enabled = enabled](const core::EventPayload& payload) {
      // The handler gets the node's event payloads, so anything other than a click is dropped
      // here.
      if (payload.get_if<core::ev::Clicked>() == nullptr) return;
      if (enabled.read()) action();
    });
  }

  if (!has_icon) {
    // Without an icon the title can use its own binding, which does nothing for a fixed text. It
    // asks for a remeasure because a new label may need another width.
    std::move(title).bind(node, true, [](const std::string& t) -> core::Props {
      return core::ButtonUpdate{core::ButtonUpdate::Label{t}};
    });
  } else if (title.is_shared() || std::holds_alternative<SharedFn<MenuIcon()>>(icon)) {
    // Title and icon travel in one update, so when only the title changes the current icon is sent
    // along with it. The seed is the pair the node was mounted with. If both are fixed, neither
    // branch runs and no binding is made.
    core::bind_prop(
        node, ButtonContent{shown_title, shown_icon},
        [title = title, icon = icon] {
          // A computed icon is called directly here, as the title is by get(), so the binding
          // subscribes to what both of them read.
          MenuIcon now = std::get_if<MenuIcon>(&icon) != nullptr
                             ? std::get<MenuIcon>(icon)
                             : std::get<SharedFn<MenuIcon()>>(icon)();
          return ButtonContent{title.get(), std::move(now)};
        },
        [icon_only = icon_only](NodeId n, const ButtonContent& c) {
          send(n, core::ButtonUpdate{core::ButtonUpdate::Content{c.title, c.icon, icon_only}},
               true);
        });
  }
  return node;
}

// A horizontal divider fills the width and needs no layout of its own; any other orientation fills
// the height through TransposedLayout.
NodeId Divider::build(NodeId parent) && {
  if (orientation == core::Orientation::Horizontal) {
    return mount_child(parent, "lumo.divider", core::DividerProps{core::Orientation::Horizontal},
                       nullptr, core::LayoutHints{.fill_width = true});
  }
  return mount_child(parent, "lumo.divider", core::DividerProps{orientation},
                     std::make_shared<TransposedLayout>(), core::LayoutHints{.fill_height = true});
}

core::Size TransposedLayout::measure(core::LayoutProxy& ctx, const std::vector<NodeId>&,
                                     core::Proposal proposal) {
  // The native size is asked for with width and height exchanged, and the answer is exchanged
  // back. For example, a proposal of open width and height 40 is asked as width 40 and open
  // height; an answer of 40 × 1 then becomes 1 × 40.
  const core::Size size = ctx.native_size(core::Proposal{proposal.height, proposal.width});
  return core::Size{size.height, size.width};
}

// Empty because Divider::build puts no children under the node.
void TransposedLayout::place(core::LayoutProxy&, const std::vector<NodeId>&, core::Rect) {}

// Limits a value to 0..1: -0.2 gives 0, 1.3 gives 1. A NaN fails both comparisons and comes back
// unchanged.
double clamp_fraction(double value) {
  if (value < 0.0) return 0.0;
  if (value > 1.0) return 1.0;
  return value;
}

NodeId ProgressBar::build(NodeId parent) && {
  std::optional<double> fraction;
  if (value) fraction = clamp_fraction(value->read_untracked());
  const bool shown_spinning = spinning.read_untracked();
  core::LayoutHints hints;
  // Only a bar with a fraction stretches across the width; one without a value keeps its own
  // width.
  hints.fill_width = fraction.has_value();
  NodeId node = mount_child(
      parent, "lumo.progress",
      core::ProgressProps{.fraction = fraction, .spinning = shown_spinning, .large = large},
      nullptr, hints);

  // Once a value is present, spinning is taken from the mounted props alone and is not followed
  // afterwards.
  if (!value && spinning.is_reactive()) {
    core::bind_prop(node, shown_spinning, spinning.reactive, [](NodeId n, const bool& on) {
      send(n, core::ProgressUpdate{core::ProgressUpdate::Spinning{on}});
    });
  }
  if (value && value->is_reactive()) {
    // Dereferencing is valid because `fraction` was set above whenever `value` is present.
    // Clamping happens inside the computed value, so a source going from 1.2 to 1.5 yields 1.0
    // both times.
    core::bind_prop(
        node, *fraction, [f = value->reactive] { return clamp_fraction(f()); },
        [](NodeId n, const double& v) {
          send(n, core::ProgressUpdate{core::ProgressUpdate::Fraction{v}});
        });
  }
  return node;
}

}  // namespace lumo::pieces
