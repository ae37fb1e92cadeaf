// The adaptive stack and the switch piece.
#include "lumo/pieces/lists/switch.hpp"

#include "lumo/core/tree.hpp"
#include "lumo/pieces/containers.hpp"
#include "lumo/reactive/owner.hpp"

namespace lumo::pieces {

// Provides a stack that turns between row and column with the size class, and a container that
// shows one piece chosen by a number. The adaptive stack shares its layout object between the node
// and a watch, which changes the axis and asks for a new measure. The switch builds its first
// content directly, then a watch replaces it when the selector's value changes. Each content gets
// an owner of its own, disposed before its nodes are removed.
core::StackLayout AdaptiveStackLayout::stack() const {
  const bool row = axis == core::StackAxis::Horizontal;
  // The alignment applies to a row only; a column uses Start.
  return core::StackLayout(spacing, row ? alignment : core::StackAlignment::Start, axis);
}
// The stack is made afresh from the current axis on each call, so measure, place and baseline
// follow an axis change without a cached copy to update.
core::Size AdaptiveStackLayout::measure(core::LayoutProxy& ctx, const std::vector<NodeId>& children,
                                        core::Proposal proposal) {
  return stack().measure(ctx, children, proposal);
}
void AdaptiveStackLayout::place(core::LayoutProxy& ctx, const std::vector<NodeId>& children,
                                core::Rect bounds) {
  stack().place(ctx, children, bounds);
}
std::optional<double> AdaptiveStackLayout::baseline(core::LayoutProxy& ctx,
                                                    const std::vector<NodeId>& children,
                                                    double width, double height) {
  return stack().baseline(ctx, children, width, height);
}

namespace switch_detail {

bool compact(core::SizeClass threshold) {
  core::SizeClasses classes = core::ambient::read_current();
  return classes.first != core::SizeClass::Unset && classes.second <= threshold;
}

NodeId mount_adaptive(NodeId parent, double spacing, core::StackAlignment alignment,
                      core::SizeClass threshold) {
  // Read untracked so the surrounding build does not depend on the size class; the watch below
  // does the tracking.
  bool now = reactive::untrack([&] { return compact(threshold); });
  auto layout = std::make_shared<AdaptiveStackLayout>(
      spacing, now ? core::StackAxis::Vertical : core::StackAxis::Horizontal, alignment);
  NodeId node = detail::mount_container(parent, layout);
  core::watch([threshold] { return compact(threshold); },
              [layout, node](const bool& is_compact) {
                // The axis must change before the measure is invalidated, and the flush comes last
                // so that the new layout pass sees both.
                layout->axis = is_compact ? core::StackAxis::Vertical : core::StackAxis::Horizontal;
                core::tree::invalidate_measure(node);
                core::run_pending_flush();
              });
  return node;
}

}  // namespace switch_detail

namespace {

struct SwitchState {
  NodeId node;
  reactive::OwnerKey parent_owner;
  SharedFn<PiecePtr(std::uint8_t)> builder;
  // Owner of the content now shown; empty when nothing is shown.
  core::BorrowCell<std::optional<reactive::OwnerKey>> shown;

  void show(std::uint8_t value) {
    // A change can arrive after the node has been removed.
    if (!core::tree::contains(node)) return;
    // Taking the key out first leaves the cell unborrowed while disposal runs cleanup code.
    std::optional<reactive::OwnerKey> old = std::exchange(*shown.borrow_mut(), std::nullopt);
    if (old) {
      // Disposed before the nodes go, so the old content's effects do not outlive the nodes they
      // update.
      reactive::Owner::dispose(*old);
      while (core::tree::child_count(node) != 0) {
        std::optional<NodeId> child = core::tree::first_child(node);
        if (!child) break;
        core::tree::remove(*child);
      }
      core::run_pending_flush();
    }
    if (value == SwitchPiece::kNone) return;
    // Created under the switch's owner, not whichever is current when the watch fires, so the
    // content is tied to the lifetime of the switch.
    reactive::OwnerKey owner =
        reactive::with_owner(parent_owner, [] { return reactive::Owner::create(); });
    reactive::with_owner(owner, [&] { (void)build_boxed(builder(value), node); });
    *shown.borrow_mut() = owner;
  }
};

}  // namespace

NodeId SwitchPiece::build(NodeId parent) && {
  core::LayoutHints hints;
  hints.flatten = true;
  NodeId node = mount_child(parent, "lumo.layout", {}, std::make_shared<SlotLayout>(), hints);
  auto state = std::make_shared<SwitchState>();
  state->node = node;
  // Captured now because later calls to show come from the watch.
  state->parent_owner = reactive::Runtime::current_owner();
  state->builder = std::move(builder_);
  SharedFn<std::uint8_t()> selector = std::move(selector_);
  state->show(reactive::untrack([&] { return selector(); }));
  auto last = std::make_shared<std::uint8_t>(254);
  core::watch(
      [selector, last] {
        std::uint8_t now = selector();
        std::uint8_t before = std::exchange(*last, now);
        return std::pair(before, now);
      },
      [state](const std::pair<std::uint8_t, std::uint8_t>& change) {
        // A selector that runs again with the same value gives a pair such as (2, 2), and the
        // content stays with its state; (1, 2) rebuilds it.
        if (change.first != change.second) state->show(change.second);
      });
  return node;
}

}  // namespace lumo::pieces
