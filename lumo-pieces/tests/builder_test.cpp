/*
 * Checks how a PieceBuilder turns a piece, its decorators and its hooks into a chain of tree
 * nodes, and how build_children builds several members under one parent. The tests build under the
 * root of a fresh TreeHarness, collect node ids, strings or counts from callbacks, then read the
 * tree back through core::tree. The order they rely on is the piece first, then hook with the
 * piece's own node, then outer_hook with the outermost node, which build also returns. Callbacks
 * write to locals by reference, so those locals are declared before the builder that holds the
 * callbacks.
 */
#include "lumo/pieces/builder.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "lumo/core/testing/tree_harness.hpp"
#include "lumo/core/tree.hpp"
#include "test_pieces.hpp"

namespace lumo::pieces {
namespace {

using core::testing::TreeHarness;
using test::DropCounter;
using test::Failing;
using test::Leaf;
using ::testing::ElementsAre;

using test::kind;

TEST(PieceBuilder, WithoutDecoratorsTheOwnNodeIsTheResultAndHooksSeeIt) {
  TreeHarness h;
  std::vector<NodeId> seen;
  NodeId built = PieceBuilder(Leaf{"a"})
                     .hook([&](NodeId n) { seen.push_back(n); })
                     .outer_hook([&](NodeId n) { seen.push_back(n); })
                     .build(h.root());
  EXPECT_EQ(core::tree::parent_of(built), h.root());
  // Two entries in total: each hook ran once, and with no wrapping node both received the id that
  // build returned.
  EXPECT_THAT(seen, ElementsAre(built, built));
}

// parent ── B (padding) ── A (fill) ── label
TEST(PieceBuilder, FirstDecoratorEndsInnermostAndTheOwnNodeIsLinkedToTheOutermost) {
  TreeHarness h;
  NodeId own;
  NodeId outer_seen;
  std::vector<std::string> order;
  NodeId outer = PieceBuilder(Leaf{"x", &order})
                     .fill(true, false)
                     .padding(4.0)
                     .hook([&](NodeId n) {
                       own = n;
                       order.push_back("hook");
                     })
                     .outer_hook([&](NodeId n) {
                       outer_seen = n;
                       order.push_back("outer hook");
                     })
                     .build(h.root());
  // Walks up from the label: own's parent is the fill node, the fill node's parent is the padding
  // node, and that one hangs under the root.
  NodeId a = *core::tree::parent_of(own);
  EXPECT_EQ(core::tree::parent_of(a), outer);
  EXPECT_EQ(core::tree::parent_of(outer), h.root());
  EXPECT_EQ(kind(a), "lumo.layout");
  EXPECT_EQ(kind(outer), "lumo.layout");
  EXPECT_EQ(outer_seen, outer);
  EXPECT_THAT(order, ElementsAre("built x", "hook", "outer hook"));
  // The link makes a tap on the label reach a handler on the outermost node.
  core::tree::node_add_gesture(outer, core::GestureKind::Tap);
  // The label has no tap handler of its own, so routing climbs past the fill node and stops at the
  // padding node.
  EXPECT_EQ(core::tree::route_event(own, core::GestureKind::Tap), outer);
}

TEST(PieceBuilder, BehaviourDecoratorsAnswerTheOwnNode) {
  TreeHarness h;
  NodeId own;
  NodeId outer = PieceBuilder(Leaf{"x"})
                     .on_event([](const core::EventPayload&) {})
                     .hook([&](NodeId n) { own = n; })
                     .build(h.root());
  // An event handler attaches to the label's node and adds no wrapper, unlike fill or padding, so
  // the returned id is the label itself.
  EXPECT_EQ(outer, own);
  EXPECT_EQ(core::tree::parent_of(own), h.root());
}

TEST(PieceBuilder, NestedBuilderRunsItsWholeSequenceAsThePiece) {
  TreeHarness h;
  NodeId inner_own, inner_outer_hook, outer_hook_seen, outer_own_hook;
  // Yields root, padding 2, padding 1, label. The outer builder treats whatever the inner one
  // returns as its own node, so its hook gets the padding 1 node and never the label.
  NodeId result = piece(piece(Leaf{"x"})
                            .padding(1.0)
                            .hook([&](NodeId n) { inner_own = n; })
                            .outer_hook([&](NodeId n) { inner_outer_hook = n; }))
                      .padding(2.0)
                      .hook([&](NodeId n) { outer_own_hook = n; })
                      .outer_hook([&](NodeId n) { outer_hook_seen = n; })
                      .build(h.root());
  EXPECT_EQ(kind(inner_own), "lumo.label");
  EXPECT_EQ(inner_outer_hook, outer_own_hook) << "both see the inner builder's outermost node";
  EXPECT_EQ(core::tree::parent_of(inner_outer_hook), result);
  EXPECT_EQ(outer_hook_seen, result);
}

TEST(PieceBuilder, TheSameModifierTwiceAddsTwoNodes) {
  TreeHarness h;
  NodeId own;
  NodeId outer = PieceBuilder(Leaf{"x"})
                     .padding(1.0)
                     .padding(1.0)
                     .hook([&](NodeId n) { own = n; })
                     .build(h.root());
  // Comparing the two depths keeps the check independent of how deep the root is: the label sits
  // below two padding nodes, so it has two more ancestors than the outer one.
  EXPECT_EQ(core::tree::ancestors(own).size(), core::tree::ancestors(outer).size() + 2);
}

TEST(PieceBuilder, AFailingBuildDestroysUnusedHooksAndRunsNoOuterHook) {
  TreeHarness h;
  int drops = 0;
  int runs = 0;
  auto builder = PieceBuilder(Failing{})
                     .padding(2.0)
                     .hook([&runs, d = DropCounter(&drops)](NodeId) { ++runs; })
                     .outer_hook([&runs, d = DropCounter(&drops)](NodeId) { ++runs; });
  EXPECT_THROW(std::move(builder).build(h.root()), std::runtime_error);
  EXPECT_EQ(runs, 0);
  // The builder variable is still in scope here, so both drops come from the failed build itself
  // and not from the end of the test.
  EXPECT_EQ(drops, 2);
}

TEST(PieceBuilder, AnUnbuiltBuilderRunsNothingAndMakesNoNode) {
  TreeHarness h;
  int drops = 0;
  int runs = 0;
  {
    // The inner scope destroys the builder before the checks, so the hook's one drop is already
    // counted when they run.
    auto builder = PieceBuilder(Leaf{"x"}).padding(3.0).hook(
        [&runs, d = DropCounter(&drops)](NodeId) { ++runs; });
  }
  EXPECT_EQ(runs, 0);
  EXPECT_EQ(drops, 1);
  EXPECT_EQ(core::tree::child_count(h.root()), 0u);
}

TEST(BuildChildren, MembersAreBuiltInOrderAndEachFinishesBeforeTheNext) {
  TreeHarness h;
  std::vector<std::string> order;
  auto member = [&](std::string name) {
    // The hook runs after this lambda has returned, so it copies the name; only the order vector,
    // which outlives the builders, is held by reference.
    return PieceBuilder(Leaf{name, &order}).hook([&order, name](NodeId) {
      order.push_back("hook " + name);
    });
  };
  build_children(std::tuple{member("a"), member("b"), member("c")}, h.root());
  // Building all members first and running hooks afterwards would give "built a", "built b",
  // "built c" ahead of the first hook.
  EXPECT_THAT(order, ElementsAre("built a", "hook a", "built b", "hook b", "built c", "hook c"));
  EXPECT_EQ(h.log().children_of(h.root_widget()), "w2 w3 w4");
}

TEST(BuildChildren, AFailingMemberLeavesTheRestUnbuilt) {
  TreeHarness h;
  std::vector<std::string> order;
  std::vector<PiecePtr> list;
  list.push_back(boxed(Leaf{"a", &order}));
  list.push_back(boxed(Failing{}));
  list.push_back(boxed(Leaf{"c", &order}));
  EXPECT_THROW(build_children(std::move(list), h.root()), std::runtime_error);
  EXPECT_THAT(order, ElementsAre("built a"));
  // The exception undoes nothing already built: "a" stays under the root, while the failing member
  // adds no child.
  EXPECT_EQ(core::tree::child_count(h.root()), 1u);
}

}  // namespace
}  // namespace lumo::pieces
