// The layout object of list cells.
#include <algorithm>

#include "lumo/core/list/list.hpp"

namespace lumo::core {

Size RowCellLayout::measure(LayoutProxy& ctx, const std::vector<NodeId>& children,
                            Proposal proposal) {
  Proposal inner = proposal;
  if (inner.width) inner.width = std::max(0.0, *inner.width - 2 * side);
  if (inner.height) inner.height = std::max(0.0, *inner.height - top - bottom);
  Size content{};
  if (!children.empty()) content = ctx.measure_child(children.front(), inner);
  // The minimum applies to the padded height: content of 20 with top and bottom of 8 gives 36,
  // which a min_height of 44 raises to 44.
  return {content.width + 2 * side, std::max(content.height + top + bottom, min_height)};
}

void RowCellLayout::place(LayoutProxy& ctx, const std::vector<NodeId>& children, Rect bounds) {
  if (children.empty()) return;
  double width = std::max(0.0, bounds.width - 2 * side);
  double room = std::max(0.0, bounds.height - top - bottom);
  // No height is proposed, so the child answers with the height it wants at this width. With
  // bounds of 44, insets of 8 and content of 20, room is 28 and y becomes 12.
  Size content = ctx.measure_child(children.front(), Proposal{width, std::nullopt});
  double height = std::min(content.height, room);
  double y = top + (room - height) / 2;
  ctx.place_child(children.front(), Rect{side, y, width, height});
}

}  // namespace lumo::core
