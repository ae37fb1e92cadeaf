#include "lumo/pieces/containers.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "lumo/core/layout/flow_grid.hpp"
#include "lumo/core/testing/manual_loop.hpp"
#include "lumo/core/testing/tree_harness.hpp"
#include "lumo/core/tree.hpp"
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
  EXPECT_EQ(h.log().children_of(h.widget(column)), "w3 w4 w5");
  const auto* props = h.widget(column)->props_as<core::ContainerProps>();
  ASSERT_NE(props, nullptr);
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
  NodeId padding = *core::tree::first_child(card);
  EXPECT_EQ(kind(padding), "lumo.layout");
  EXPECT_EQ(kind(*core::tree::first_child(padding)), "lumo.container");
}

TEST(Containers, ScrollTargetChangesPostARevealEachButTheBuildValueIsNotRevealed) {
  TreeHarness h;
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
    NodeId build(NodeId parent) && {
      *out = *reactive::use_context<std::shared_ptr<Cell>>();
      return Leaf{"x"}.build(parent);
    }
  };
  build_scoped_container<Cell>(std::tuple{Grab{&first}}, h.root());
  build_scoped_container<Cell>(std::tuple{Grab{&second}}, h.root());
  ASSERT_TRUE(first && second);
  EXPECT_NE(first, second);
}

}  // namespace
}  // namespace lumo::pieces
