/*
 * Checks the nodes that container pieces put in the tree and how layout sizes them. The structural
 * tests build a piece, then walk down from the returned node and compare kinds, child counts and
 * widget props. The layout tests call relayout() once before reading frames. Those with signals
 * drain after each write, and the scroll test also uses a hand-run loop to count the work that was
 * posted.
 */
#include "lumo/pieces/containers.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstddef>
#include <optional>
#include <string_view>

#include "lumo/core/layout/flow_grid.hpp"
#include "lumo/core/testing/manual_loop.hpp"
#include "lumo/core/testing/tree_harness.hpp"
#include "lumo/core/tree.hpp"
#include "lumo/pieces/builder.hpp"
#include "lumo/reactive/signal.hpp"
#include "test_pieces.hpp"

namespace lumo::pieces {
namespace {

using core::testing::TreeHarness;
using reactive::Runtime;
using reactive::Signal;
using test::Leaf;

using test::kind;

TEST(Containers, ColumnBuildsItsChildrenInOrderUnderOneContainer) {
  TreeHarness h;
  NodeId column =
      Column(std::tuple{Leaf{"a"}, Leaf{"b"}, Spacer{}, Leaf{"c"}}, 12.0).build(h.root());
  EXPECT_EQ(kind(column), "lumo.container");
  EXPECT_EQ(core::tree::child_count(column), 4u);
  // Four tree children but three widgets: the Spacer takes a place in the tree without having a
  // widget of its own.
  EXPECT_EQ(h.log().children_of(h.widget(column)), "w3 w4 w5");
  const auto* props = h.widget(column)->props_as<core::ContainerProps>();
  ASSERT_NE(props, nullptr);
  // The spacing of 12 does not show up in the widget's props, which stay at their defaults.
  EXPECT_EQ(*props, core::ContainerProps{});
}

TEST(Containers, AnEmptyColumnStillMakesItsNode) {
  TreeHarness h;
  NodeId column = Column(std::vector<PiecePtr>{}).build(h.root());
  EXPECT_EQ(kind(column), "lumo.container");
  EXPECT_EQ(core::tree::child_count(column), 0u);
}

TEST(Containers, AScrollingRowAnswersTheScrollNodeWithTheRowInside) {
  TreeHarness h;
  NodeId outer = Row(std::tuple{Leaf{"a"}, Leaf{"b"}}, 6.0).scrolling().build(h.root());
  EXPECT_EQ(kind(outer), "lumo.scroll");
  EXPECT_EQ(h.widget(outer)->props_as<core::ScrollProps>()->axis, core::ScrollAxis::Horizontal);
  // Fatal on failure, because the next line dereferences the first child.
  ASSERT_EQ(core::tree::child_count(outer), 1u);
  NodeId row = *core::tree::first_child(outer);
  EXPECT_EQ(kind(row), "lumo.container");
  EXPECT_EQ(core::tree::child_count(row), 2u);
}

TEST(Containers, CardIsACardSurfaceWithAPaddedColumn) {
  TreeHarness h;
  NodeId card = Card(std::tuple{Leaf{"a"}}).build(h.root());
  const auto* props = h.widget(card)->props_as<core::ContainerProps>();
  ASSERT_NE(props, nullptr);
  EXPECT_EQ(*props, (core::ContainerProps{std::nullopt, 10, true, core::SurfaceStyle::Card}));
  // The content sits two levels below the returned node: the card surface holds a layout node for
  // the padding, and that holds the column's container.
  NodeId padding = *core::tree::first_child(card);
  EXPECT_EQ(kind(padding), "lumo.layout");
  EXPECT_EQ(kind(*core::tree::first_child(padding)), "lumo.container");
}

TEST(Containers, ScrollTargetChangesPostARevealEachButTheBuildValueIsNotRevealed) {
  TreeHarness h;
  // Posted work waits here until run_ready(), so ready_count() tells how many reveals were posted.
  core::testing::ManualLoop loop;
  auto target = Signal<core::ScrollTarget>::create(core::ScrollTarget{core::ScrollTarget::Top{}});
  NodeId scroll =
      Scroll{boxed(Leaf{"content"}), reactive::AnySignal<core::ScrollTarget>::create(target),
             core::ScrollAxis::Vertical}
          .build(h.root());
  EXPECT_EQ(kind(scroll), "lumo.scroll");
  EXPECT_EQ(loop.ready_count(), 0u);
  target.set(core::ScrollTarget{core::ScrollTarget::Bottom{}});
  Runtime::drain();
  // Sets the same target again. Each write has its own drain and must post once, 1 + 1 = 2;
  // skipping equal values would leave the count at 1.
  target.set(core::ScrollTarget{core::ScrollTarget::Bottom{}});
  Runtime::drain();
  EXPECT_EQ(loop.ready_count(), 2u) << "an unchanged target is revealed again";
  loop.run_ready();
}

TEST(Containers, ScopedContainersEachCarryTheirOwnCell) {
  TreeHarness h;
  struct Cell {
    int value = 0;
  };
  std::shared_ptr<Cell> first;
  std::shared_ptr<Cell> second;
  struct Grab {
    std::shared_ptr<Cell>* out;
    // The context is read during the build, while the container's scope is current. Copying the
    // shared_ptr out keeps the cell alive for the comparison.
    NodeId build(NodeId parent) && {
      *out = *reactive::use_context<std::shared_ptr<Cell>>();
      return Leaf{"x"}.build(parent);
    }
  };
  build_scoped_container<Cell>(std::tuple{Grab{&first}}, h.root());
  build_scoped_container<Cell>(std::tuple{Grab{&second}}, h.root());
  // Without this check, one missing cell would be enough to make the pointers differ and the test
  // pass.
  ASSERT_TRUE(first && second);
  EXPECT_NE(first, second);
}

// Two growing children share what their row leaves over, each as wide as its share, whatever
// their content would measure.
TEST(Containers, GrowingChildrenShareTheRowsWidth) {
  TreeHarness h(800, 600);
  NodeId row = Row(std::tuple{Grow{boxed(piece(Leaf{"a"}).id("short"))},
                              Grow{boxed(piece(Leaf{"bbbbbbbbbbbb"}).id("long"))}},
                   0.0)
                   .build(h.root());
  core::tree::relayout();
  ASSERT_EQ(core::tree::child_count(row), 2u);
  // The id belongs to the leaf, but the width to check is that of the Grow node, its parent. An
  // unknown id gives an empty rectangle, which fails the width checks instead of dereferencing
  // nothing.
  auto grow_frame = [](std::string_view id) {
    const std::optional<NodeId> leaf = core::tree::find_by_element_id(id);
    if (!leaf) return core::Rect{};
    return core::tree::node_frame(*core::tree::parent_of(*leaf)).value_or(core::Rect{});
  };
  // With no spacing, 800 / 2 = 400 for each child, although one label has 1 character and the
  // other 12. The second child therefore starts at x = 400.
  EXPECT_DOUBLE_EQ(grow_frame("short").width, 400.0);
  EXPECT_DOUBLE_EQ(grow_frame("long").width, 400.0);
  EXPECT_DOUBLE_EQ(grow_frame("long").x, 400.0);
}

// The node is as tall as the rows it counts (one row's height when there is none), and a change
// of the count lays the tree out again in the same turn: nobody else has to ask for a layout.
TEST(Containers, RowsHeightFollowsItsRowCountAtOnce) {
  TreeHarness h(800, 600);
  auto rows = Signal<std::size_t>::create(3);
  NodeId node =
      RowsHeight{boxed(Leaf{"list"}), [rows] { return rows.get(); }, 20.0}.build(h.root());
  core::tree::relayout();
  auto height = [&] { return core::tree::node_frame(node).value_or(core::Rect{}).height; };
  auto child_width = [&] {
    return core::tree::node_frame(*core::tree::first_child(node)).value_or(core::Rect{}).width;
  };
  EXPECT_DOUBLE_EQ(height(), 60.0);
  EXPECT_DOUBLE_EQ(child_width(), 800.0) << "the content fills the width it is offered";
  struct Step {
    std::size_t rows;
    double height;
  };
  // At 20 per row, 5 rows give 100 and 2 give 40, while 0 and 1 both give 20. There is no
  // relayout() in the loop, so the new height must come from the drain alone.
  for (const Step step : {Step{5, 100.0}, Step{0, 20.0}, Step{1, 20.0}, Step{2, 40.0}}) {
    SCOPED_TRACE(step.rows);
    rows.set(step.rows);
    Runtime::drain();
    EXPECT_DOUBLE_EQ(height(), step.height);
  }
}

}  // namespace
}  // namespace lumo::pieces
