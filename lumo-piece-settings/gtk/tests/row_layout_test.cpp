// The layout of a settings row node on a headless tree: the row takes the width it is given and
// the taller of its own height and its control's plus 12; the control sits 12 from the right edge,
// centred; a fill row gives its control what the row's texts leave, never less than the minimum.
#include <gtest/gtest.h>

#include <memory>
#include <optional>

#include "lumo/core/layout/decorators.hpp"
#include "lumo/core/testing/tree_harness.hpp"
#include "lumo/core/tree.hpp"
#include "row_piece.hpp"

namespace lumo::settings::gtk::row_layout_test {
namespace {

using core::Proposal;
using core::Rect;
using core::Size;
using core::testing::TreeHarness;

struct Case {
  const char* name;
  RowFill fill;
  double width;         // given to the row
  Size control;         // the control's natural size (a fill control takes the proposed width)
  Rect row;             // where the row lands
  Rect placed_control;  // where its control lands, in the row
};

TEST(RowNodeLayout, PlacesTheControlAtTheRightEdgeWithTheRoomItsModeGives) {
  // The row's own widget (its texts) is 200 wide and 48 high at any width.
  const Case cases[] = {
      {"natural control", RowFill::Natural, 500, {60, 30}, {0, 0, 500, 48}, {428, 9, 60, 30}},
      {"fill control", RowFill::Fill, 500, {60, 30}, {0, 0, 500, 48}, {212, 9, 276, 30}},
      {"narrow fill row", RowFill::Fill, 300, {60, 30}, {0, 0, 300, 48}, {128, 9, 160, 30}},
      {"tall control", RowFill::Natural, 500, {60, 80}, {0, 0, 500, 92}, {428, 6, 60, 80}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TreeHarness h(c.width, 400);
    const core::NodeId row =
        h.add("test.row", h.root(), {}, row_node_layout(c.fill, 160.0, /*key=*/0));
    h.log().set_size(h.widget(row), [](Proposal) { return Size{200, 48}; });
    const core::NodeId control =
        h.add("test.control", row, {}, std::make_shared<core::NativeLayout>());
    const bool fills = c.fill == RowFill::Fill;
    h.log().set_size(h.widget(control), [c, fills](Proposal p) {
      return Size{fills && p.width ? *p.width : c.control.width, c.control.height};
    });
    h.tree().layout_if_needed();
    EXPECT_EQ(core::tree::node_frame(row), std::optional<Rect>(c.row));
    EXPECT_EQ(core::tree::node_frame(control), std::optional<Rect>(c.placed_control));
  }
}

}  // namespace
}  // namespace lumo::settings::gtk::row_layout_test
