// The progress ring's drawing and the indeterminate indicator.
#include "lumo/pieces/progress_by_key.hpp"

#include <algorithm>

#include "lumo/core/props.hpp"

namespace lumo::pieces::progress_detail {

void draw_ring(core::DrawList& list, double width, double height, double fraction,
               const core::Color& color) {
  const double w = std::max(width - 2, 0.0);
  const double h = std::max(height - 2, 0.0);
  // clamp keeps a NaN fraction NaN: such a drawing never equals the last one and is re-applied.
  const double sweep = std::clamp(fraction, 0.0, 1.0) * 360.0;
  list.stroke(
      core::Shape::Arc{.start = -90, .sweep = sweep, .x = 1, .y = 1, .width = w, .height = h},
      color, 2.0);
}

NodeId IndeterminateProgress::build(NodeId parent) && {
  return mount_child(parent, "lumo.progress", core::ProgressProps{});
}

}  // namespace lumo::pieces::progress_detail
