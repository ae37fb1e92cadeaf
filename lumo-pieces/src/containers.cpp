// Containers, scroll views and spacers.

#include "lumo/pieces/containers.hpp"

#include <algorithm>

#include "lumo/core/bindings.hpp"
#include "lumo/core/layout/decorators.hpp"
#include "lumo/core/layout/flow_grid.hpp"
#include "lumo/core/tree.hpp"
#include "lumo/reactive/posters.hpp"

namespace lumo::pieces {

// Provides the layouts and mounting helpers behind containers, scroll views, spacers and
// height-by-row-count boxes. Each layout here deals with the first child alone and places it at
// the node's own origin; they differ in whether that child keeps its size or is stretched. A build
// method mounts the node with its layout and hints first, then builds the content under it, and
// where a source can change it finally sets up a watch that scrolls or lays out again.
core::Size SlotLayout::measure(core::LayoutProxy& ctx, const std::vector<NodeId>& children,
                               core::Proposal proposal) {
  if (children.empty()) return {};
  return ctx.measure_child(children.front(), proposal);
}

// The child keeps the size it answers and is not stretched: in bounds of 300 × 200, a child that
// answers 120 × 40 is placed as 120 × 40 in the top-left corner.
void SlotLayout::place(core::LayoutProxy& ctx, const std::vector<NodeId>& children,
                       core::Rect bounds) {
  if (children.empty()) return;
  core::Size size = ctx.measure_child(children.front(), {bounds.width, bounds.height});
  ctx.place_child(children.front(), {0, 0, size.width, size.height});
}

core::Size CardLayout::measure(core::LayoutProxy& ctx, const std::vector<NodeId>& children,
                               core::Proposal proposal) {
  // An empty card still takes the proposed width, with no height.
  if (children.empty()) return {proposal.width.value_or(0), 0};
  core::Size child = ctx.measure_child(children.front(), {proposal.width, std::nullopt});
  // The card is at least as wide as proposed but does not squeeze its child: with 300 proposed, a
  // child of 180 gives 300 and a child of 340 gives 340. With no proposed width, the child's own
  // width is used.
  double width = proposal.width ? std::max(child.width, *proposal.width) : child.width;
  return {width, child.height};
}

void CardLayout::place(core::LayoutProxy& ctx, const std::vector<NodeId>& children,
                       core::Rect bounds) {
  if (children.empty()) return;
  // Measured again at the final width, since the height may depend on it, for example when text
  // wraps. The child's own width is then ignored, and it is stretched to the full width of the
  // bounds.
  core::Size child = ctx.measure_child(children.front(), {bounds.width, std::nullopt});
  ctx.place_child(children.front(), {0, 0, bounds.width, child.height});
}

namespace detail {

NodeId mount_container(NodeId parent, std::shared_ptr<core::Layout> layout, core::LayoutHints hints,
                       core::ContainerProps props) {
  return mount_child(parent, "lumo.container", std::move(props), std::move(layout), hints);
}

NodeId mount_stack(NodeId parent, double spacing, StackAlignment alignment, core::StackAxis axis) {
  return mount_container(parent, std::make_shared<core::StackLayout>(spacing, alignment, axis));
}

NodeId mount_flow(NodeId parent, double spacing, double line_spacing, StackAlignment alignment,
                  bool equal_columns) {
  return mount_container(parent, std::make_shared<core::FlowLayout>(
                                     spacing, line_spacing, static_cast<std::uint8_t>(alignment),
                                     static_cast<std::uint8_t>(equal_columns)));
}

NodeId mount_scroll(NodeId parent, core::ScrollAxis axis, bool fill_height) {
  core::LayoutHints hints;
  hints.fill_width = true;
  hints.fill_height = fill_height;
  return mount_child(parent, "lumo.scroll", core::ScrollProps{axis},
                     std::make_shared<core::ScrollLayout>(axis), hints, true);
}

// Pairs CardLayout with the fill_width hint, so both the node and the child inside it span the
// available width.
NodeId mount_card(NodeId parent) {
  core::LayoutHints hints;
  hints.fill_width = true;
  return mount_container(parent, std::make_shared<CardLayout>(), hints,
                         core::ContainerProps{.background = std::nullopt,
                                              .corner_radius = 10,
                                              .clip = true,
                                              .surface = core::SurfaceStyle::Card});
}

}  // namespace detail

NodeId Scroll::build(NodeId parent) && {
  NodeId node = detail::mount_scroll(parent, axis, true);
  build_boxed(std::move(content), node);
  if (target) {
    // The first value is only recorded; every later run posts one reveal, equal values included.
    core::watch(
        [t = *target] { return t.get(); },
        [node](const core::ScrollTarget& now) {
          // Posted instead of called inside the watch callback. The node id and the target are
          // captured by value, so the scroll uses the target of this run even if the signal has
          // changed since.
          reactive::post_to_main([node, now] { (void)core::tree::scroll_to(node, now, true); });
        });
  }
  return node;
}

NodeId Spacer::build(NodeId parent) && {
  core::LayoutHints hints;
  hints.spacer = true;
  // No child is built, so SlotLayout measures this node as 0 × 0; the spacer hint is what sets it
  // apart from an empty slot.
  return mount_child(parent, "lumo.layout", {}, std::make_shared<SlotLayout>(), hints);
}

NodeId Grow::build(NodeId parent) && {
  const NodeId node =
      detail::mount_container(parent, std::make_shared<core::FillLayout>(true, false),
                              core::LayoutHints{.fill_width = true});
  build_boxed(std::move(inner), node);
  return node;
}

namespace {

// As tall as the row count it reads times the row height; its one child fills it.
class RowsHeightLayout final : public core::Layout {
 public:
  // The count is shared with RowsHeight::build, whose watch writes new values into it; the layout
  // reads it afresh at each measure.
  RowsHeightLayout(std::shared_ptr<std::size_t> rows, double row_height)
      : rows_(std::move(rows)), row_height_(row_height) {}
  core::Size measure(core::LayoutProxy& ctx, const std::vector<NodeId>& children,
                     core::Proposal proposal) override {
    const double height = height_now();
    double width = proposal.width.value_or(0);
    if (!children.empty()) {
      width = ctx.measure_child(children.front(), {proposal.width, height}).width;
    }
    // The child's measured width matters only when no width is proposed; with neither a child nor
    // a proposal the width is 0.
    return {proposal.width.value_or(width), height};
  }
  void place(core::LayoutProxy& ctx, const std::vector<NodeId>& children,
             core::Rect bounds) override {
    // The child gets the whole bounds without being measured again, so it has to cope with the
    // height the row count dictates.
    if (!children.empty()) {
      ctx.place_child(children.front(), core::Rect{0, 0, bounds.width, bounds.height});
    }
  }

 private:
  [[nodiscard]] double height_now() const {
    // Counts at least one row, so an empty list keeps its place: at a row height of 24, 0 rows
    // give 24 and 5 rows give 120.
    return static_cast<double>(std::max<std::size_t>(*rows_, 1)) * row_height_;
  }
  std::shared_ptr<std::size_t> rows_;
  double row_height_;
};

}  // namespace

NodeId RowsHeight::build(NodeId parent) && {
  // Read untracked, so that whatever is building this piece does not subscribe to the row source;
  // the watch below does the following.
  auto count = std::make_shared<std::size_t>(reactive::untrack([&] { return rows(); }));
  core::LayoutHints hints;
  hints.fill_width = true;
  const NodeId node = mount_child(parent, "lumo.layout", {},
                                  std::make_shared<RowsHeightLayout>(count, row_height), hints);
  (void)build_boxed(std::move(inner), node);
  core::watch([rows = rows] { return rows(); },
              [count, node](const std::size_t& now) {
                // A watch also calls back for equal values, so an unchanged count must leave here
                // to avoid a needless layout pass.
                if (now == *count) return;
                *count = now;
                // The new count has to be stored before this point, because the layout reads it
                // while measuring. The tree cannot see that the shared number changed, so the
                // node's measurement is invalidated by hand before the relayout.
                core::tree::invalidate_measure(node);
                core::tree::relayout();
                core::run_pending_flush();
              });
  return node;
}

}  // namespace lumo::pieces
