/*
 * Implements the layouts that wrap, size or stack content. Each one answers measure with a size
 * for a proposal, in which an absent side sets no limit, and place then positions children in
 * coordinates relative to its own bounds. Many use just the first child and ignore the rest. place
 * usually measures the child again, because the final bounds may differ from what was proposed
 * earlier. Baselines mostly come from the first child, measured at the given size.
 */
#include "lumo/core/layout/decorators.hpp"

#include <cmath>

#include "geometry.hpp"
#include "lumo/core/layout/stack.hpp"

namespace lumo::core {
namespace {

using layout_math::max;
using layout_math::min;

std::optional<NodeId> first(const std::vector<NodeId>& children) {
  if (children.empty()) return std::nullopt;
  return children.front();
}

// With no child the result is a default Size, so callers needn't test for an empty list.
Size child_size(LayoutProxy& ctx, const std::vector<NodeId>& children, Proposal proposal) {
  auto child = first(children);
  return child ? ctx.measure_child(*child, proposal) : Size{};
}

// The first child measured at (w, h), then its baseline at the measured size.
std::optional<double> first_child_baseline(LayoutProxy& ctx, const std::vector<NodeId>& children,
                                           double width, double height) {
  auto child = first(children);
  if (!child) return std::nullopt;
  Size size = ctx.measure_child(*child, Proposal{width, height});
  return ctx.measure_native(*child, size.width, size.height);
}

// A side reduced by insets, clamped at 0, absent where the proposal is absent.
std::optional<double> inner(std::optional<double> side, double a, double b) {
  if (!side) return std::nullopt;
  return max(*side - a - b, 0.0);
}

// Values 0 to 8 are read as a grid of three by three: value % 3 is the column and value / 3 the
// row, so 5 is column 2, row 1. Anything above 8 falls back to factor 0 on both axes.
double placement_h(std::uint8_t value) {
  return value > 8 ? 0.0 : layout_math::factor(value % 3);
}
double placement_v(std::uint8_t value) {
  return value > 8 ? 0.0 : layout_math::factor(value / 3);
}

}  // namespace

// ---- pass-through, native, fill

Size PassThroughLayout::measure(LayoutProxy& ctx, const std::vector<NodeId>& children,
                                Proposal proposal) {
  return child_size(ctx, children, proposal);
}
void PassThroughLayout::place(LayoutProxy& ctx, const std::vector<NodeId>& children, Rect bounds) {
  if (auto child = first(children))
    ctx.place_child(*child, Rect{0, 0, bounds.width, bounds.height});
}
std::optional<double> PassThroughLayout::baseline(LayoutProxy& ctx,
                                                  const std::vector<NodeId>& children, double width,
                                                  double height) {
  // Asks at the full size without measuring first, matching place, which hands the child the whole
  // bounds.
  auto child = first(children);
  return child ? ctx.measure_native(*child, width, height) : std::nullopt;
}

Size NativeLayout::measure(LayoutProxy& ctx, const std::vector<NodeId>&, Proposal proposal) {
  return ctx.native_size(proposal);
}

Size FillLayout::measure(LayoutProxy& ctx, const std::vector<NodeId>& children, Proposal proposal) {
  Size size = child_size(ctx, children, proposal);
  // Filling only enlarges: with 300 proposed, a child of 120 reports 300 but a child of 400 still
  // reports 400. An absent side keeps the child's size.
  if (fill_width_ && proposal.width) size.width = max(*proposal.width, size.width);
  if (fill_height_ && proposal.height) size.height = max(*proposal.height, size.height);
  return size;
}
void FillLayout::place(LayoutProxy& ctx, const std::vector<NodeId>& children, Rect bounds) {
  auto child = first(children);
  if (!child) return;
  Size size = ctx.measure_child(*child, Proposal{bounds.width, bounds.height});
  // A side that isn't filled keeps the child's measured size, at the leading or top edge.
  ctx.place_child(*child, Rect{0, 0, fill_width_ ? bounds.width : size.width,
                               fill_height_ ? bounds.height : size.height});
}
std::optional<double> FillLayout::baseline(LayoutProxy& ctx, const std::vector<NodeId>& children,
                                           double width, double height) {
  return first_child_baseline(ctx, children, width, height);
}

// ---- insets, frame, width limits

Size InsetsLayout::measure(LayoutProxy& ctx, const std::vector<NodeId>& children,
                           Proposal proposal) {
  const Insets& i = insets_;
  // The insets come off the proposal and are added back to the answer. With 12 on each side and
  // 200 proposed, the child is offered 176; if it takes 100, the result is 124.
  Size size = child_size(ctx, children,
                         Proposal{inner(proposal.width, i.leading, i.trailing),
                                  inner(proposal.height, i.top, i.bottom)});
  return {size.width + i.leading + i.trailing, size.height + i.top + i.bottom};
}
void InsetsLayout::place(LayoutProxy& ctx, const std::vector<NodeId>& children, Rect bounds) {
  auto child = first(children);
  if (!child) return;
  const Insets& i = insets_;
  // The clamp keeps the proposal from going negative when the bounds are smaller than the insets.
  // The child is placed at the size it measures, not stretched to the space left.
  Size size = ctx.measure_child(*child, Proposal{max(bounds.width - i.leading - i.trailing, 0.0),
                                                 max(bounds.height - i.top - i.bottom, 0.0)});
  ctx.place_child(*child, Rect{i.leading, i.top, size.width, size.height});
}
std::optional<double> InsetsLayout::baseline(LayoutProxy& ctx, const std::vector<NodeId>& children,
                                             double width, double height) {
  auto child = first(children);
  if (!child) return std::nullopt;
  const Insets& i = insets_;
  auto b = ctx.measure_native(*child, max(width - i.leading - i.trailing, 0.0),
                              max(height - i.top - i.bottom, 0.0));
  if (!b) return std::nullopt;
  // The child's baseline counts from its own top, so the top inset is added to make it count from
  // the outer top.
  return *b + i.top;
}

Size FrameLayout::measure(LayoutProxy& ctx, const std::vector<NodeId>& children,
                          Proposal proposal) {
  // A fixed side replaces the proposed one for the child and is also the reported size, even where
  // the child measures larger or smaller. A side that isn't fixed passes through in both
  // directions.
  Size size =
      child_size(ctx, children,
                 Proposal{width_ ? width_ : proposal.width, height_ ? height_ : proposal.height});
  return {width_.value_or(size.width), height_.value_or(size.height)};
}
void FrameLayout::place(LayoutProxy& ctx, const std::vector<NodeId>& children, Rect bounds) {
  if (auto child = first(children))
    ctx.place_child(*child, Rect{0, 0, bounds.width, bounds.height});
}
std::optional<double> FrameLayout::baseline(LayoutProxy& ctx, const std::vector<NodeId>& children,
                                            double width, double height) {
  return first_child_baseline(ctx, children, width, height);
}

Size MaxWidthLayout::measure(LayoutProxy& ctx, const std::vector<NodeId>& children,
                             Proposal proposal) {
  // With a maximum of 600, a proposal of 800 becomes 600, 400 stays 400 and an absent width
  // becomes 600. The result is clamped again below, since a child may answer with more than it was
  // offered.
  const double limit = proposal.width ? min(*proposal.width, max_width_) : max_width_;
  Size size = child_size(ctx, children, Proposal{limit, proposal.height});
  return {min(size.width, max_width_), size.height};
}
void MaxWidthLayout::place(LayoutProxy& ctx, const std::vector<NodeId>& children, Rect bounds) {
  auto child = first(children);
  if (!child) return;
  const double limit = min(bounds.width, max_width_);
  Size size = ctx.measure_child(*child, Proposal{limit, bounds.height});
  // A child narrower than the limit keeps its own width and sits at the leading edge; it is
  // neither stretched nor centred.
  ctx.place_child(*child, Rect{0, 0, min(size.width, limit), size.height});
}
std::optional<double> MaxWidthLayout::baseline(LayoutProxy& ctx,
                                               const std::vector<NodeId>& children, double width,
                                               double height) {
  return first_child_baseline(ctx, children, width, height);
}

Size MinWidthLayout::measure(LayoutProxy& ctx, const std::vector<NodeId>& children,
                             Proposal proposal) {
  // The minimum width is kept even without a child, where child_size would give a default Size.
  if (children.empty()) return {min_width_, 0};
  // An absent width stays absent instead of turning into the minimum, so the child can choose its
  // natural width first; only the answer is raised.
  std::optional<double> width;
  if (proposal.width) width = max(*proposal.width, min_width_);
  Size size = child_size(ctx, children, Proposal{width, proposal.height});
  return {max(size.width, min_width_), size.height};
}
void MinWidthLayout::place(LayoutProxy& ctx, const std::vector<NodeId>& children, Rect bounds) {
  auto child = first(children);
  if (!child) return;
  // The minimum wins over the bounds: with a minimum of 160 in bounds of 100, the child is placed
  // 160 wide and reaches past the edge.
  const double width = max(bounds.width, min_width_);
  Size size = ctx.measure_child(*child, Proposal{width, bounds.height});
  ctx.place_child(*child, Rect{0, 0, width, size.height});
}
std::optional<double> MinWidthLayout::baseline(LayoutProxy& ctx,
                                               const std::vector<NodeId>& children, double width,
                                               double height) {
  return first_child_baseline(ctx, children, width, height);
}

// ---- aspect, overlay

Size AspectLayout::measure(LayoutProxy& ctx, const std::vector<NodeId>&, Proposal proposal) {
  const auto& [w, h] = proposal;
  // ratio_ is width over height, and the result is the largest size of that ratio that fits both
  // sides. With a ratio of 2, a proposal of 300 by 100 is too wide and gives 200 by 100, while 100
  // by 100 gives 100 by 50.
  if (w && h) {
    if (*w / *h > ratio_) return {ratio_ * *h, *h};
    return {*w, *w / ratio_};
  }
  // With one side given, the other follows from the ratio; with neither, the native size decides.
  if (w) return {*w, *w / ratio_};
  if (h) return {ratio_ * *h, *h};
  return ctx.native_size(proposal);
}
void AspectLayout::place(LayoutProxy& ctx, const std::vector<NodeId>& children, Rect bounds) {
  // Children fill the bounds as they are. The ratio is applied in measure alone, so it holds here
  // only if the bounds have it.
  for (NodeId child : children) ctx.place_child(child, Rect{0, 0, bounds.width, bounds.height});
}
std::optional<double> AspectLayout::baseline(LayoutProxy& ctx, const std::vector<NodeId>& children,
                                             double width, double height) {
  return first_child_baseline(ctx, children, width, height);
}

Size OverlayLayout::measure(LayoutProxy& ctx, const std::vector<NodeId>& children,
                            Proposal proposal) {
  // In this mode the first child alone sets the size, and the other layers have no say in it.
  // Otherwise each axis takes its own maximum: 100 by 20 and 40 by 60 give 100 by 60.
  if (from_first_) return child_size(ctx, children, proposal);
  Size out;
  for (NodeId child : flatten_children(ctx, children)) {
    Size size = ctx.measure_child(child, proposal);
    out.width = max(out.width, size.width);
    out.height = max(out.height, size.height);
  }
  return out;
}
void OverlayLayout::place(LayoutProxy& ctx, const std::vector<NodeId>& children, Rect bounds) {
  const double hf = placement_h(placement_);
  const double vf = placement_v(placement_);
  for (NodeId child : flatten_children(ctx, children)) {
    Size size = ctx.measure_child(child, Proposal{bounds.width, bounds.height});
    // The factor shares out the free space on each axis. A child larger than the bounds makes that
    // space negative: 120 in 100 at a factor of 0.5 starts at -10 and overhangs both sides
    // equally.
    ctx.place_child(child, Rect{(bounds.width - size.width) * hf,
                                (bounds.height - size.height) * vf, size.width, size.height});
  }
}

// ---- list and tree cells

ListCellInsets ListCellLayout::for_list(bool list_has_widget, bool flat) {
  if (!list_has_widget) return {};
  // A flat list keeps the 12s but gives up the 8s and the 44.
  if (flat) return {0, 12, 0, 12, 0};
  return {8, 12, 8, 12, 44};
}

// The cell's child, its only child and so on (eight nodes at most): one of them asking for
// edge-to-edge content drops the vertical insets and the minimum height.
ListCellInsets ListCellLayout::effective(LayoutProxy& ctx,
                                         const std::vector<NodeId>& children) const {
  ListCellInsets out = insets_;
  auto node = first(children);
  for (int examined = 0; node && examined < 8; ++examined) {
    // Leading and trailing insets stay, so edge-to-edge content still keeps its side margins.
    if (ctx.child_hints(*node).edge_to_edge) {
      out.top = out.bottom = out.min_height = 0;
      break;
    }
    std::vector<NodeId> below = ctx.children(*node);
    // The walk ends at a node with no child or with several, as the search follows only a single
    // line of content.
    if (below.size() != 1) break;
    node = below.front();
  }
  return out;
}

Size ListCellLayout::measure(LayoutProxy& ctx, const std::vector<NodeId>& children,
                             Proposal proposal) {
  const ListCellInsets i = effective(ctx, children);
  Size size = child_size(ctx, children,
                         Proposal{inner(proposal.width, i.leading, i.trailing),
                                  inner(proposal.height, i.top, i.bottom)});
  // The minimum applies after the insets are added: with 8 above and below and a minimum of 44, a
  // child 20 high comes to 36 and is raised to 44.
  return {size.width + i.leading + i.trailing, max(size.height + i.top + i.bottom, i.min_height)};
}
void ListCellLayout::place(LayoutProxy& ctx, const std::vector<NodeId>& children, Rect bounds) {
  auto child = first(children);
  if (!child) return;
  const ListCellInsets i = effective(ctx, children);
  const double inner_width = max(bounds.width - i.leading - i.trailing, 0.0);
  const double inner_height = max(bounds.height - i.top - i.bottom, 0.0);
  // The height is left open so that the child reports what it needs at this width; that decides
  // between the two cases below.
  double h = ctx.measure_child(*child, Proposal{inner_width, std::nullopt}).height;
  double y;
  if (h <= inner_height) {
    // The child fits between the insets and is centred there. In a cell 44 high with insets of 8,
    // the inner height is 28, and a child of 20 gets y = 8 + 4 = 12.
    y = i.top + (inner_height - h) * 0.5;
  } else {
    // The child is too tall for the inner space, so the vertical insets are given up and it is
    // centred in the whole cell. In the same cell a child of 40 gets y = 2, and one of 60 is cut
    // to 44 at y = 0.
    h = min(h, bounds.height);
    y = max((bounds.height - h) * 0.5, 0.0);
  }
  ctx.place_child(*child, Rect{i.leading, y, inner_width, h});
}
std::optional<double> ListCellLayout::baseline(LayoutProxy& ctx,
                                               const std::vector<NodeId>& children, double width,
                                               double height) {
  return first_child_baseline(ctx, children, width, height);
}

Size TreeCellLayout::measure(LayoutProxy& ctx, const std::vector<NodeId>& children,
                             Proposal proposal) {
  return child_size(ctx, children, proposal);
}
void TreeCellLayout::place(LayoutProxy& ctx, const std::vector<NodeId>& children, Rect bounds) {
  auto child = first(children);
  if (!child) return;
  Size size = ctx.measure_child(*child, Proposal{bounds.width, bounds.height});
  const double h = min(size.height, bounds.height);
  // The child takes the full width and is centred vertically. When it is taller than the row, the
  // offset stops at 0 and the height at the row's, so it never starts above the top.
  ctx.place_child(*child, Rect{0, max((bounds.height - size.height) * 0.5, 0.0), bounds.width, h});
}
std::optional<double> TreeCellLayout::baseline(LayoutProxy& ctx,
                                               const std::vector<NodeId>& children, double width,
                                               double height) {
  return first_child_baseline(ctx, children, width, height);
}

// ---- scroll, fill-all, sheet

Size ScrollLayout::measure(LayoutProxy& ctx, const std::vector<NodeId>& children,
                           Proposal proposal) {
  // Any axis value other than Horizontal is laid out as vertical. The scrolling side is left open
  // in the proposal, so the child reports its whole content length.
  const bool vertical = axis_ != ScrollAxis::Horizontal;
  Size size = child_size(
      ctx, children,
      vertical ? Proposal{proposal.width, std::nullopt} : Proposal{std::nullopt, proposal.height});
  // A proposed side is taken as it is, so long content doesn't enlarge the scroll area; the
  // content's size counts only where nothing was proposed.
  return {proposal.width.value_or(size.width), proposal.height.value_or(size.height)};
}
void ScrollLayout::place(LayoutProxy& ctx, const std::vector<NodeId>& children, Rect bounds) {
  auto child = first(children);
  if (!child) return;
  const bool vertical = axis_ != ScrollAxis::Horizontal;
  double cross = vertical ? bounds.width : bounds.height;
  auto measure_at = [&](double c) {
    return ctx.measure_child(*child,
                             vertical ? Proposal{c, std::nullopt} : Proposal{std::nullopt, c});
  };
  // The first pass uses the full cross size, to find out whether the content overflows at all.
  Size size = measure_at(cross);
  const bool overflows = vertical ? size.height > bounds.height : size.width > bounds.width;
  if (overflows) {
    const double indicator = ctx.native_widget(vertical);
    if (indicator > 0) {
      cross = max(cross - indicator, 0.0);
      // Measured again because a narrower child may need more length, as wrapped text does. With
      // bounds 300 wide and an indicator of 15, the child is now offered 285.
      size = measure_at(cross);
    }
  }
  // Along the scrolling axis the content is at least as long as the bounds, so a child of 200 in
  // bounds of 500 is placed 500 long.
  const Size content = vertical ? Size{cross, max(size.height, bounds.height)}
                                : Size{max(size.width, bounds.width), cross};
  ctx.place_child(*child, Rect{0, 0, content.width, content.height});
  // The request carries the content's size, which may be larger than the bounds.
  ctx.set_size_request(content.width, content.height);
}

Size FillAllLayout::measure(LayoutProxy&, const std::vector<NodeId>&, Proposal proposal) {
  // Children aren't asked, so a side without a proposal comes out as 0.
  return {proposal.width.value_or(0), proposal.height.value_or(0)};
}
void FillAllLayout::place(LayoutProxy& ctx, const std::vector<NodeId>& children, Rect bounds) {
  for (NodeId child : children) ctx.place_child(child, Rect{0, 0, bounds.width, bounds.height});
}

Size SheetLayout::measure(LayoutProxy&, const std::vector<NodeId>&, Proposal proposal) {
  return {proposal.width.value_or(0), proposal.height.value_or(0)};
}
// The margin is taken off first, then the minimum, the maximum and last the available size are
// applied, so the panel never exceeds the bounds. At the regular size, a width of 1000 gives 640,
// 500 gives 460, 330 gives 320 (290 raised to the minimum) and 300 gives 300.
Size SheetLayout::panel_size(double width, double height) const {
  constexpr Size kMargin{40, 80}, kMinimum{320, 300}, kRegular{640, 620}, kLarge{1040, 880};
  const Size& maximum = large_ ? kLarge : kRegular;
  return {min(width, min(maximum.width, max(kMinimum.width, width - kMargin.width))),
          min(height, min(maximum.height, max(kMinimum.height, height - kMargin.height)))};
}
void SheetLayout::place(LayoutProxy& ctx, const std::vector<NodeId>& children, Rect bounds) {
  if (children.empty()) return;
  // Order matters: the first child covers the whole bounds and the second becomes the centred
  // panel. Further children aren't placed.
  ctx.place_child(children[0], Rect{0, 0, bounds.width, bounds.height});
  if (children.size() < 2) return;
  const Size panel = panel_size(bounds.width, bounds.height);
  // Rounding down keeps the offset whole: a panel of 640 in 1001 starts at 180, not 180.5.
  ctx.place_child(children[1], Rect{std::floor((bounds.width - panel.width) * 0.5),
                                    std::floor((bounds.height - panel.height) * 0.5), panel.width,
                                    panel.height});
}

// ---- split view, cover

std::shared_ptr<SplitState> SplitState::create(
    std::shared_ptr<std::map<NodeId, Size>> child_sizes) {
  auto state = std::make_shared<SplitState>();
  state->child_sizes = std::move(child_sizes);
  return state;
}

Size SplitLayout::measure(LayoutProxy&, const std::vector<NodeId>&, Proposal proposal) {
  // 480 by 640 stands in only for sides that have no proposal.
  return {proposal.width.value_or(480), proposal.height.value_or(640)};
}
void SplitLayout::place(LayoutProxy& ctx, const std::vector<NodeId>& children, Rect bounds) {
  const SplitState& s = *state_;
  // An id of version 0 counts as unset, so it matches no child.
  auto named = [](const std::optional<NodeId>& id, NodeId child) {
    return id && id->version() != 0 && *id == child;
  };
  const bool has_detail = s.detail && s.detail->version() != 0;
  // Room is set aside for the detail child only in style 0 and while it is visible.
  const double reserved = (s.style == 0 && has_detail && s.detail_visible) ? s.detail_width : 0.0;
  auto explicit_size = [&](NodeId child) -> std::optional<Size> {
    if (!s.child_sizes) return std::nullopt;
    auto it = s.child_sizes->find(child);
    if (it == s.child_sizes->end()) return std::nullopt;
    return it->second;
  };
  for (NodeId child : children) {
    Size size{0, bounds.height};
    // A size recorded for the child wins over both the style and its role, so this test has to
    // come first.
    if (auto given = explicit_size(child)) {
      size = *given;
    } else if (s.style == 1) {
      size.width = bounds.width;
    } else if (named(s.sidebar, child)) {
      size.width = 240;
    } else if (named(s.detail, child)) {
      size.width = s.detail_width;
    } else {
      // In style 0 the remaining child gets what the others leave: with bounds of 1000 and 260
      // reserved, 1000 - 240 - 260 - 1 = 499. The clamp covers bounds too narrow for that.
      size.width = s.style == 0 ? max(bounds.width - 240 - reserved - 1, 0.0) : bounds.width;
    }
    // Each child gets the origin (0, 0); only the sizes differ between them.
    ctx.place_child(child, Rect{0, 0, size.width, size.height});
  }
}

Size CoverLayout::measure(LayoutProxy& ctx, const std::vector<NodeId>& children,
                          Proposal proposal) {
  return child_size(ctx, children, proposal);
}
void CoverLayout::place(LayoutProxy& ctx, const std::vector<NodeId>& children, Rect) {
  // The bounds are ignored in favour of the shared size, copied here so that the borrow ends
  // before any child is placed. Until a size has been set, no child is placed.
  std::optional<Size> size = *size_->borrow();
  if (!size) return;
  for (NodeId child : children) ctx.place_child(child, Rect{0, 0, size->width, size->height});
}

}  // namespace lumo::core
