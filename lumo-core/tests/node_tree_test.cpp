/*
 * Exercises the node store and the element tree on a recording renderer: tests build trees through
 * TreeHarness, change them through the tree functions, then compare the logged widget operations
 * with the node records and the widgets. Much rests on one mapping: logical nodes have no widget,
 * and widgets below them mount under the nearest native ancestor in tree pre-order. Widgets are
 * named w1, w2 and so on in creation order, with w1 for the root, so a node added early in a test
 * shifts the names expected later. Clearing or taking the log separates setup from the step under
 * test.
 */
#include "lumo/core/node_tree.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "lumo/base/log.hpp"
#include "lumo/core/app/window_description.hpp"
#include "lumo/core/core_state.hpp"
#include "lumo/core/testing/recording_shell.hpp"
#include "lumo/core/testing/tree_harness.hpp"
#include "lumo/core/transition.hpp"
#include "lumo/core/tree.hpp"
#include "lumo/reactive/owner.hpp"
#include "lumo/testing/isolated.hpp"
#include "node_tree_internal.hpp"

namespace lumo::core {
namespace {

using ::testing::ElementsAre;
using testing::TreeHarness;

// Every node's count of the native nodes its children hold agrees with a walk of the tree.
void expect_native_counts_agree(NodeTree::State& s) {
  s.nodes.for_each([&](NodeId id, Node& node) {
    std::vector<NodeId> natives;
    // native_nodes appends, so one vector gathers the natives below all children and its size is
    // the expected sum.
    for (NodeId child : node.children) s.native_nodes(child, natives);
    EXPECT_EQ(node.native_below, natives.size()) << id.debug() << " " << node.kind;
  });
}

TEST(NodeId, PacksIndexLowAndVersionHigh) {
  // Version 1 in the high half and index 1 in the low half give 2^32 + 1 = 4294967297.
  NodeId first(1, 1);
  EXPECT_EQ(first.bits(), 4294967297u);
  EXPECT_EQ(first.debug(), "NodeId(4294967297)");
  EXPECT_EQ(NodeId::from_bits(first.bits()), first);
  EXPECT_EQ(NodeId::from_bits(0x0000000500000007u), NodeId(7, 5));
  // The null id has the highest index, 0xFFFFFFFF, with version 1. It isn't zero, so a zero-filled
  // value is a different id.
  EXPECT_EQ(NodeId::null().bits(), 0x00000001FFFFFFFFu);
  // Comparing raw bits would give the opposite answer: (1, 9) packs to 9 * 2^32 + 1, which is
  // above (2, 1) at 2^32 + 2.
  EXPECT_LT(NodeId(1, 9), NodeId(2, 1)) << "slot number first, then version";
}

TEST(NodeTree, FreshTreeHoldsOnlyItsRoot) {
  TreeHarness h(960, 640);
  // The first slot handed out is 1, not 0, so the first node added to a fresh tree gets NodeId(2,
  // 1).
  EXPECT_EQ(h.root(), NodeId(1, 1));
  EXPECT_EQ(h.tree().kind_of(h.root()), "lumo.container");
  EXPECT_TRUE(h.tree().layout_dirty());
  NodeTree::State& s = h.tree().state();
  EXPECT_EQ(s.nodes.live(), 1u);
  ASSERT_EQ(s.roots.size(), 1u);
  EXPECT_EQ(s.roots[0].width, 960);
  EXPECT_EQ(s.roots[0].height, 640);
  EXPECT_EQ(s.nodes.get(h.root())->owner, reactive::Runtime::root_owner());
}

TEST(NodeTree, RemovedSlotIsReusedWithAHigherVersion) {
  TreeHarness h;
  NodeId a = h.add("lumo.label", h.root());
  EXPECT_EQ(a, NodeId(2, 1));
  tree::remove(a);
  NodeId b = h.add("lumo.label", h.root());
  // Removal moves the slot's version from 1 to 2 and reuse moves it to 3, so an occupied slot has
  // an odd version and the old id a stays distinct from b.
  EXPECT_EQ(b, NodeId(2, 3));
  // The stale ids cover an outdated version, slot 0, a slot far past the end, and the vacant
  // version 2 of the reused slot. Queries answer them with false, nothing or zero instead of
  // stopping.
  for (NodeId stale : {a, NodeId(0, 0), NodeId(0, 1), NodeId(0xFFFFFFFFu, 1), NodeId(2, 2)}) {
    SCOPED_TRACE(stale.debug());
    EXPECT_FALSE(tree::contains(stale));
    EXPECT_FALSE(tree::kind_of(stale));
    EXPECT_FALSE(tree::node_value(stale));
    EXPECT_EQ(tree::child_count(stale), 0u);
  }
  EXPECT_TRUE(tree::contains(b));
}

// The store grows by whole chunks: records never move, so a reference taken early names the same
// record after the store has grown past several chunks; slots freed on both sides of a chunk
// boundary come back last freed first, with the next odd version, holding a fresh record, and the
// stale ids reach nothing.
TEST(NodeStore, RecordsStayInPlaceAcrossChunksAndFreedSlotsReturnWithNewVersions) {
  NodeStore store;
  constexpr std::uint32_t kChunk = NodeStore::kChunkSlots;
  Node record;
  record.kind = "first";
  record.rare_mut().accessibility.label = "kept";
  const NodeId first = store.insert(std::move(record));
  EXPECT_EQ(first, NodeId(1, 1));
  const Node& held = store.strict(first);
  std::vector<NodeId> ids{first};
  // The loop adds 4 * kChunk + 1 records to the first, so 4 * kChunk + 2 are live in slots 1
  // upward. The slot count below is one more because slot 0 exists but is not handed out.
  for (std::uint32_t i = 1; i < 4 * kChunk + 2; ++i) {
    Node n;
    n.value.index = i;
    ids.push_back(store.insert(std::move(n)));
  }
  EXPECT_EQ(store.slot_count(), 4 * kChunk + 3);
  // Comparing addresses catches a move that equal contents would hide.
  EXPECT_EQ(store.get(first), &held) << "growth moved the record";
  EXPECT_EQ(held.kind, "first");
  EXPECT_EQ(held.rare().accessibility.label, "kept");
  std::size_t misplaced = 0;
  for (std::uint32_t i = 1; i < ids.size(); ++i) {
    const Node* n = store.get(ids[i]);
    if (ids[i] != NodeId(i + 1, 1) || n == nullptr || n->value.index != i) ++misplaced;
  }
  EXPECT_EQ(misplaced, 0u);

  // Slots kChunk - 1 and kChunk (the last of the first chunk, the first of the second) and one in
  // the fourth chunk; ids[i] sits in slot i + 1.
  const std::vector<NodeId> freed{ids[kChunk - 2], ids[kChunk - 1], ids[3 * kChunk + 4]};
  // The middle record gets a rare field before it is freed, so the later null check on its reused
  // slot has something to catch.
  store.strict(freed[1]).rare_mut().transition = std::make_shared<const Transition>();
  for (NodeId id : freed) {
    std::optional<Node> taken = store.take(id);
    ASSERT_TRUE(taken);
    EXPECT_EQ(taken->value.index, id.index() - 1);
  }
  EXPECT_EQ(store.live(), ids.size() - freed.size());
  std::vector<NodeId> reused;
  for (int i = 0; i < 3; ++i) reused.push_back(store.insert(Node{}));
  // Freed slots come back like a stack: freed[2] was taken last and returns first. Versions go 1,
  // then 2 while vacant, then 3 on reuse.
  EXPECT_THAT(reused, ElementsAre(NodeId(freed[2].index(), 3), NodeId(freed[1].index(), 3),
                                  NodeId(freed[0].index(), 3)));
  EXPECT_EQ(store.slot_count(), 4 * kChunk + 3) << "freed slots are reused before new ones";
  for (NodeId stale : freed) {
    SCOPED_TRACE(stale.debug());
    EXPECT_EQ(store.get(stale), nullptr);
    EXPECT_EQ(store.get(NodeId(stale.index(), 2)), nullptr) << "a vacant version never names one";
  }
  EXPECT_EQ(store.strict(reused[1]).rare_fields, nullptr)
      << "the old record's rare fields stay gone";
  EXPECT_EQ(store.strict(reused[1]).value.index, 0);
  // get answers a stale id with null, while strict treats it as a programming error and stops with
  // this message.
  EXPECT_EQ(lumo::testing::panic_text([&] { (void)store.strict(freed[0]); }),
            "invalid SlotMap key used");
  // A second round on the same slot moves its version on again.
  ASSERT_TRUE(store.take(reused[0]));
  // reused[0] lives in the slot of freed[2], so its version runs 3, then 4 while vacant, then 5.
  EXPECT_EQ(store.insert(Node{}), NodeId(freed[2].index(), 5));
  // 4 * kChunk + 3 equals the slot count, the first index past the end, so an off-by-one in the
  // bounds test would show here.
  for (NodeId nowhere :
       {NodeId(0, 0), NodeId(0, 1), NodeId(4 * kChunk + 3, 1), NodeId(0xFFFFFFFFu, 1)}) {
    EXPECT_EQ(store.get(nowhere), nullptr) << nowhere.debug();
  }
  std::size_t visited = 0;
  // The freed slots are filled again by now, so slot 0 is the one slot that the walk has to leave
  // out.
  store.for_each([&](NodeId, Node&) { ++visited; });
  EXPECT_EQ(visited, store.live());
  EXPECT_EQ(store.get(first), &held);
}

// root(w1) ── existing(w2)
// Attaching L = logical{ a(w3), b(w4) } before `existing` mounts a at 0, b at 1; w2 stays after.
TEST(NodeTree, LogicalChildMountsItsNativeNodesInPreOrder) {
  TreeHarness h;
  NodeId existing = h.add("lumo.label", h.root());
  // A null parent creates a detached node; its labels get the widgets w3 and w4 but mount nowhere
  // yet.
  NodeId logical = h.add_logical(std::nullopt);
  h.add("lumo.label", logical);
  h.add("lumo.label", logical);
  h.log().clear();
  // Position 0 counts logical children of the root, while the positions in the log count widgets
  // inside w1. One logical insert becomes two mounts, which push w2 from 0 to 2.
  tree::insert_child(h.root(), logical, 0);
  EXPECT_THAT(h.log().take(), ElementsAre("attach_child w1 w3 @0", "attach_child w1 w4 @1"));
  EXPECT_EQ(testing::RendererLog::children_of(h.root_widget()), "w3 w4 w2");
  EXPECT_EQ(tree::parent_of(existing), h.root());
}

// Inserts at every level of nested logical nodes keep the native children of the root widget in
// the pre-order of the logical tree.
TEST(NodeTree, NestedInsertsKeepWidgetsInTreeOrder) {
  TreeHarness h;
  NodeTree::State& s = h.tree().state();
  // This derives the expected order from the logical tree alone; comparing it with the root
  // widget's real children finds a mount at a wrong index.
  auto widget_order = [&] {
    std::vector<NodeId> natives;
    for (NodeId child : s.nodes.get(h.root())->children) s.native_nodes(child, natives);
    std::string out;
    for (NodeId n : natives) out += (out.empty() ? "" : " ") + h.widget(n)->name();
    return out;
  };
  NodeId x = h.add("lumo.label", h.root());  // w2
  NodeId outer = h.add_logical(h.root());
  NodeId inner = h.add_logical(outer);
  h.add("lumo.label", inner);     // w3
  h.add("lumo.label", h.root());  // w4
  NodeId block = h.add_logical(std::nullopt);
  h.add("lumo.label", block);  // w5
  NodeId deep = h.add_logical(block);
  h.add("lumo.label", deep);                     // w6
  // block arrives with w5 and w6 already inside, so both have to land between w2 and w3 although
  // the insert happens well below the root.
  tree::insert_child(inner, block, 0);           // before w3, after w2
  NodeId y = h.add("lumo.label", std::nullopt);  // w7
  tree::insert_child(outer, y, 0);               // before the whole of inner
  NodeId z = h.add("lumo.label", std::nullopt);  // w8
  tree::insert_child(deep, z, 0);                // before w6
  // Read from the tree: x is w2; outer holds w7 and then inner; inner holds block (w5, then deep
  // with w8 and w6) and w3; w4 ends the root's list.
  EXPECT_EQ(widget_order(), "w2 w7 w5 w8 w6 w3 w4");
  EXPECT_EQ(testing::RendererLog::children_of(h.root_widget()), widget_order());
  // The move appends x as the last child of deep, so w2 leaves the front and follows w6.
  EXPECT_TRUE(tree::move_node(x, deep));
  EXPECT_EQ(testing::RendererLog::children_of(h.root_widget()), widget_order());
  EXPECT_EQ(widget_order(), "w7 w5 w8 w6 w2 w3 w4");
  // deep goes together with w8, w6 and the moved w2; the four remaining widgets keep their order.
  tree::remove(deep);
  EXPECT_EQ(testing::RendererLog::children_of(h.root_widget()), widget_order());
  EXPECT_EQ(widget_order(), "w7 w5 w3 w4");
  expect_native_counts_agree(s);
}

// A native list of logical rows, each holding two widgets: rows inserted near the front (counted
// from the front), near the back and at the end (counted from the back), and widgets added inside
// rows near the back, mount where the tree's pre-order puts them.
TEST(NodeTree, InsertionIndexesHoldNearBothEndsOfALongChildList) {
  TreeHarness h;
  NodeTree::State& s = h.tree().state();
  NodeId list = h.add("lumo.list", h.root());
  // Rows are built detached and mount both labels when inserted. Row and widget indexes therefore
  // differ: with two labels per row, a row inserted at 8 starts at widget index 16.
  auto make_row = [&] {
    NodeId row = h.add_logical(std::nullopt);
    h.add("lumo.label", row);
    h.add("lumo.label", row);
    return row;
  };
  auto logical_order = [&] {
    std::vector<NodeId> natives;
    for (NodeId child : s.nodes.get(list)->children) s.native_nodes(child, natives);
    std::string out;
    for (NodeId n : natives) out += (out.empty() ? "" : " ") + h.widget(n)->name();
    return out;
  };
  auto row_at = [&](std::size_t from_back) {
    const std::vector<NodeId>& rows = s.nodes.get(list)->children;
    return rows[rows.size() - 1 - from_back];
  };
  for (int i = 0; i < 9; ++i) tree::append_child(list, make_row());
  struct Case {
    const char* what;
    std::function<void()> change;
  };
  // The cases run in order on one list and build on each other: nine rows grow to fourteen in the
  // first five, and later cases pick rows by distance from the back.
  const Case cases[] = {
      {"a row near the front", [&] { tree::insert_child(list, make_row(), 1); }},
      {"a row near the back", [&] { tree::insert_child(list, make_row(), 8); }},
      {"a row in the middle", [&] { tree::insert_child(list, make_row(), 5); }},
      {"a row at the end", [&] { tree::append_child(list, make_row()); }},
      {"a row at the front", [&] { tree::insert_child(list, make_row(), 0); }},
      {"a widget inside the second row from the back",
       [&] { tree::insert_child(row_at(1), h.add("lumo.label", std::nullopt), 1); }},
      {"an empty row near the back, then a widget in it",
       [&] {
         NodeId empty = h.add_logical(std::nullopt);
         // Size minus one puts the empty row just before the last one. It mounts nothing then; the
         // label added next must find its place between its neighbours' widgets.
         tree::insert_child(list, empty, s.nodes.get(list)->children.size() - 1);
         h.add("lumo.label", empty);
       }},
      {"a row removed near the back", [&] { tree::remove(row_at(2)); }},
      {"a widget moved from the front row into the last row",
       [&] {
         // The row inserted at the front keeps one of its two labels and the last row goes from
         // two to three, so both row counts change while the list's total stays the same.
         NodeId front_row = s.nodes.get(list)->children[0];
         EXPECT_TRUE(tree::move_node(s.nodes.get(front_row)->children[0], row_at(0)));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.change();
    EXPECT_EQ(testing::RendererLog::children_of(h.widget(list)), logical_order());
    expect_native_counts_agree(s);
  }
  // A reordering list that leaves a child out changes the counts above it as well.
  tree::set_children(row_at(0), {});
  expect_native_counts_agree(s);
}

TEST(NodeTree, WidgetsMountUnderTheNearestNativeAncestor) {
  TreeHarness h;
  NodeId box = h.add("lumo.container", h.root());  // w2
  NodeId outer = h.add_logical(box);
  NodeId inner = h.add_logical(outer);
  NodeId leaf = h.add("lumo.label", inner);  // w3
  EXPECT_EQ(testing::RendererLog::children_of(h.widget(box)), "w3");
  EXPECT_EQ(h.widget(leaf)->parent_widget(), h.widget(box));
}

// A logical subtree built while detached mounts its widgets once, when it is attached; removing a
// detached subtree unmounts nothing.
TEST(NodeTree, DetachedLogicalSubtreeMountsOnceWhenAttached) {
  TreeHarness h;
  NodeId box = h.add("lumo.container", h.root());  // w2
  // loose has no parent, so the two labels below it have widgets but no mount; the single attach
  // counted further down checks that.
  NodeId loose = h.add_logical(std::nullopt);
  NodeId inner = h.add_logical(loose);
  h.add("lumo.label", inner);  // w3
  h.add("lumo.label", loose);  // w4
  EXPECT_EQ(h.log().count("attach_child"), 1u) << "only box under the root so far";
  EXPECT_EQ(testing::RendererLog::children_of(h.root_widget()), "w2");
  h.log().clear();
  // Pre-order visits inner before the label added to loose itself, so w3 takes 0 and w4 takes 1.
  tree::append_child(box, loose);
  EXPECT_THAT(h.log().take(), ElementsAre("attach_child w2 w3 @0", "attach_child w2 w4 @1"));
  EXPECT_EQ(testing::RendererLog::children_of(h.widget(box)), "w3 w4");

  NodeId other = h.add_logical(std::nullopt);
  h.add("lumo.label", other);
  h.log().clear();
  // These widgets were not mounted, so the removal has nothing to take out of a parent and the log
  // must show neither a detach nor an error.
  tree::remove(other);
  EXPECT_EQ(h.log().count("detach_child"), 0u);
  EXPECT_EQ(h.log().count("error"), 0u);
}

TEST(NodeTree, KindTextOutlivesTheCallersString) {
  TreeHarness h;
  NodeId node;
  {
    // kind dies at the end of this block. A tree that kept a view of its characters would read
    // freed storage in the checks below, so it has to hold text of its own.
    std::string kind = "lumo.custom_kind";
    node = h.add(kind, h.root());
  }
  std::string overwrite(64, 'x');  // reuse the freed storage
  EXPECT_EQ(tree::kind_of(node), "lumo.custom_kind");
  EXPECT_EQ(h.widget(node)->kind, "lumo.custom_kind");
}

TEST(NodeTree, InsertBeyondTheEndAppends) {
  TreeHarness h;
  NodeId a = h.add("lumo.label", h.root());
  NodeId b = h.add("lumo.label", std::nullopt);
  // The list has one child, so 99 is cut to 1 and b follows a.
  tree::insert_child(h.root(), b, 99);
  EXPECT_EQ(h.tree().state().nodes.get(h.root())->children, (std::vector<NodeId>{a, b}));
}

TEST(NodeTree, AttachMisuseStops) {
  TreeHarness h;
  NodeId child = h.add("lumo.label", std::nullopt);
  // Each of the two calls has one valid side, so the message tells which lookup failed.
  EXPECT_EQ(lumo::testing::panic_text([&] { tree::append_child(NodeId(40, 1), child); }),
            "attach to missing parent");
  EXPECT_EQ(lumo::testing::panic_text([&] { tree::append_child(h.root(), NodeId(40, 1)); }),
            "attach missing child");
}

// Attaching a node that already has a parent, or under itself or its own subtree, is refused
// before anything changes: no second listing, no widget mounted into itself, no loop.
TEST(NodeTree, AttachRefusesSecondParentsAndCycles) {
  TreeHarness h;
  NodeId a = h.add("lumo.container", h.root());
  NodeId logical = h.add_logical(a);
  NodeId leaf = h.add("lumo.label", logical);
  NodeId other = h.add("lumo.container", h.root());
  // solo has no parent, so attaching it to itself gets past the test for an existing parent and
  // reaches the cycle test.
  NodeId solo = h.add("lumo.container", std::nullopt);
  const auto root_text = h.root().debug();
  struct Case {
    const char* what;
    NodeId parent, child;
    std::string message;
  };
  // The test for an existing parent answers first: logical under itself and a under leaf are
  // cycles too, yet they report the parent. The root has no parent, so putting it under leaf
  // reports the cycle.
  const Case cases[] = {
      {"native under itself", solo, solo,
       "attach of " + solo.debug() + " under " + solo.debug() +
           " would put it inside its own subtree"},
      {"logical under itself", logical, logical,
       "attach of " + logical.debug() + " that already has the parent " + a.debug()},
      {"under its descendant", leaf, a,
       "attach of " + a.debug() + " that already has the parent " + root_text},
      {"second parent", other, leaf,
       "attach of " + leaf.debug() + " that already has the parent " + logical.debug()},
      {"the root", leaf, h.root(),
       "attach of " + root_text + " under " + leaf.debug() +
           " would put it inside its own subtree"},
  };
  h.log().clear();
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    EXPECT_EQ(lumo::testing::panic_text([&] { tree::append_child(k.parent, k.child); }), k.message);
  }
  EXPECT_TRUE(h.log().take().empty());
  EXPECT_EQ(tree::child_count(other), 0u);
  EXPECT_EQ(tree::child_count(leaf), 0u);
  EXPECT_EQ(tree::child_count(logical), 1u);

  // A detached node whose own child is the would-be parent: the cycle test covers detached chains.
  NodeId top = h.add_logical(std::nullopt);
  NodeId below = h.add_logical(top);
  EXPECT_THAT(lumo::testing::panic_text([&] { tree::append_child(below, top); }),
              ::testing::HasSubstr("inside its own subtree"));
  tree::remove(a);  // a well-formed subtree is still disposed without a loop
  EXPECT_FALSE(tree::contains(leaf));
}

TEST(NodeTree, MoveRefusesRootsCyclesAndMissingNodes) {
  TreeHarness h;
  NodeId a = h.add("lumo.container", h.root());
  NodeId b = h.add("lumo.container", a);
  NodeId c = h.add("lumo.label", b);
  h.log().clear();
  // Cleared by hand after building the tree, so that a refused move which marks the layout dirty
  // would be noticed.
  h.tree().state().layout_dirty = false;

  struct Case {
    const char* what;
    NodeId node, parent;
    bool answer;
  };
  // The first five answer false. The last is not a refusal: c already sits under b, so the answer
  // is true and nothing is moved.
  const Case cases[] = {
      {"root", h.root(), c, false},
      {"into itself", a, a, false},
      {"into a descendant", a, c, false},
      {"missing node", NodeId(30, 1), a, false},
      {"missing parent", c, NodeId(30, 1), false},
      {"same parent", c, b, true},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    EXPECT_EQ(tree::move_node(k.node, k.parent), k.answer);
  }
  EXPECT_TRUE(h.log().take().empty()) << "refusals and same-parent moves change no widget";
  EXPECT_FALSE(h.tree().layout_dirty());

  EXPECT_TRUE(tree::move_node(c, a));
  // w2, w3 and w4 belong to a, b and c. c leaves b's widget and is appended in a's, behind w3,
  // hence @1.
  EXPECT_THAT(h.log().take(), ElementsAre("detach_child w3 w4", "attach_child w2 w4 @1"));
  EXPECT_EQ(tree::parent_of(c), a);
  EXPECT_EQ(tree::child_count(b), 0u);
}

TEST(NodeTree, SetChildrenReordersWithoutTouchingWidgets) {
  TreeHarness h;
  NodeId a = h.add("lumo.label", h.root());
  NodeId b = h.add("lumo.label", h.root());
  h.log().clear();
  h.tree().state().layout_dirty = false;
  tree::set_children(h.root(), {a, b});
  EXPECT_FALSE(h.tree().layout_dirty()) << "the same list changes nothing";
  // A new order marks the layout dirty but sends no widget operation, so the widgets keep their
  // old order inside the parent while first_child already answers b.
  tree::set_children(h.root(), {b, a});
  EXPECT_TRUE(h.tree().layout_dirty());
  EXPECT_TRUE(h.log().take().empty());
  EXPECT_EQ(tree::first_child(h.root()), b);
}

TEST(NodeTree, InvalidationStopsMeasuringAboveASizeBoundary) {
  TreeHarness h;
  NodeTree::State& s = h.tree().state();
  NodeId boundary = tree::create_node("lumo.container", {}, std::make_shared<PassiveLayout>(), {},
                                      /*size_boundary=*/true);
  tree::append_child(h.root(), boundary);
  NodeId leaf = h.add("lumo.label", boundary);
  // Clearing both flags and adding one cache entry to each node makes it visible which nodes the
  // update reaches.
  for (NodeId id : {h.root(), boundary, leaf}) {
    Node& n = *s.nodes.get(id);
    n.measure_invalid = n.needs_layout = false;
    n.measure_cache.push_back({});
  }
  // The leaf asks for a new measurement. The request climbs to boundary, which drops its cache as
  // well, and stops there; the root keeps its cached size and is only marked for layout.
  tree::set_props(leaf, LabelUpdate{LabelUpdate::Text{"x"}}, /*remeasure=*/true);
  for (NodeId id : {leaf, boundary}) {
    EXPECT_TRUE(s.nodes.get(id)->measure_invalid);
    EXPECT_TRUE(s.nodes.get(id)->measure_cache.empty());
  }
  EXPECT_FALSE(s.nodes.get(h.root())->measure_invalid);
  EXPECT_EQ(s.nodes.get(h.root())->measure_cache.size(), 1u);
  EXPECT_TRUE(s.nodes.get(h.root())->needs_layout);
}

// Removing detaches the top widgets at once; the disposed widgets wait for the layout pass, except
// list cells, which go at once. Row owners are disposed with the list.
TEST(NodeTree, RemovalDisposesRowOwnersAndDefersWidgetRelease) {
  TreeHarness h;
  NodeTree::State& s = h.tree().state();
  NodeId list = h.add("lumo.list", h.root());           // w2
  NodeId cell = h.add("lumo.list_cell", std::nullopt);  // w3, rows' cells have no parent
  NodeId content = h.add("lumo.label", cell);           // w4
  reactive::OwnerKey row_owner = reactive::Owner::create();
  int cleanups = 0;
  reactive::with_owner(row_owner, [&] { reactive::on_cleanup([&] { ++cleanups; }); });
  // The list's state is the one link to the cell, so removal has to follow rows as well as
  // children. The row also carries its reactive owner, whose cleanup is counted.
  s.list_states[list].rows[7] = ListRow{.cell = cell, .payload = {row_owner, nullptr}};
  std::weak_ptr<NativeWidget> cell_widget = s.nodes.get(cell)->widget;
  tree::add_event_handler(list, make_event_handler([](const EventPayload&) {}));
  tree::node_add_gesture(list, GestureKind::Tap);
  h.log().clear();

  tree::remove(list);
  // One detach for the top widget covers the subtree; the cell and its label cause no operation of
  // their own.
  EXPECT_THAT(h.log().take(), ElementsAre("detach_child w1 w2"));
  EXPECT_EQ(cleanups, 1);
  EXPECT_FALSE(reactive::Owner::is_alive(row_owner));
  for (NodeId gone : {list, cell, content}) EXPECT_FALSE(tree::contains(gone));
  EXPECT_TRUE(cell_widget.expired()) << "a list cell's widget is released at once";
  // The cell's w3 is missing from the waiting widgets: just the list and the label inside the cell
  // are left for the layout pass.
  ASSERT_EQ(s.pending_releases.size(), 2u);
  EXPECT_EQ(s.pending_releases[0].kind, "lumo.list");
  EXPECT_EQ(s.pending_releases[1].kind, "lumo.label");
  EXPECT_TRUE(s.list_states.empty());
  EXPECT_TRUE(s.handlers.empty());
  EXPECT_TRUE(s.gestures.empty());
}

TEST(NodeTree, ValuesFollowCreationProps) {
  TreeHarness h;
  struct Case {
    const char* kind;
    Props props;
    NodeValue expected;
  };
  // Fields missing from expected must hold NodeValue's defaults. A selection out of range keeps
  // its index: 2 with two options gives index 2 and empty text. Progress without a fraction sets
  // flag to 1 and number to 0, while 0.25 leaves flag at its default. Props of an unknown type
  // leave the value at its defaults instead of failing.
  const Case cases[] = {
      {"lumo.label", LabelProps{"Hello"}, {.text = "Hello"}},
      {"lumo.nav_menu", NavMenuProps{}, {.number = -1.0, .index = -1}},
      {"lumo.nav_menu", NavMenuProps{2}, {.number = 2.0, .index = 2}},
      {"lumo.button", ButtonProps{"Go", false, true}, {.text = "Go", .flag = 1, .enabled = 0}},
      {"lumo.toggle", ToggleProps{true, true}, {.flag = 1}},
      {"lumo.slider", SliderProps{0.5, false}, {.number = 0.5, .enabled = 0}},
      {"lumo.text_field",
       TextFieldProps{.text = "ab", .enabled = false},
       {.text = "ab", .enabled = 0}},
      {"lumo.progress", ProgressProps{}, {.number = 0.0, .flag = 1}},
      {"lumo.progress", ProgressProps{0.25}, {.number = 0.25}},
      {"lumo.picker",
       PickerProps{{"a", "b"}, 1, true},
       {.text = "b", .items = {"a", "b"}, .number = 1.0, .index = 1}},
      {"lumo.picker",
       PickerProps{{"a", "b"}, 2, true},
       {.text = "", .items = {"a", "b"}, .number = 2.0, .index = 2}},
      {"lumo.text_area", TextAreaProps{"notes"}, {.text = "notes"}},
      {"lumo.label", std::string("unknown props type"), {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    NodeId node = h.add(c.kind, h.root(), c.props);
    EXPECT_EQ(tree::node_value(node), c.expected);
  }
}

TEST(NodeTree, ValuesFollowUpdates) {
  TreeHarness h;
  NodeId picker = h.add("lumo.picker", h.root(), PickerProps{{"a", "b", "c"}, 2, true});
  // Index 2 named c; with the options cut to x and y it points past the end, so the text turns
  // empty while the index stays. Selecting 1 then gives y.
  tree::set_props(picker, PickerUpdate{PickerUpdate::Options{{"x", "y"}}}, false);
  EXPECT_EQ(tree::node_value(picker)->index, 2) << "a shorter option list keeps the index";
  EXPECT_EQ(tree::node_value(picker)->text, "");
  tree::set_props(picker, PickerUpdate{PickerUpdate::Selected{1}}, false);
  EXPECT_EQ(tree::node_value(picker)->text, "y");
  EXPECT_EQ(tree::node_value(picker)->number, 1.0);

  NodeId progress = h.add("lumo.progress", h.root(), ProgressProps{});
  // Giving a fraction ends the state without one: flag falls from 1 to 0.
  tree::set_props(progress, ProgressUpdate{ProgressUpdate::Fraction{0.75}}, false);
  EXPECT_EQ(tree::node_value(progress)->flag, 0);
  EXPECT_EQ(tree::node_value(progress)->number, 0.75);

  NodeId field = h.add("lumo.text_field", h.root(), TextFieldProps{.text = "a"});
  tree::set_props(field, TextFieldUpdate{TextFieldUpdate::Placeholder{"hint"}}, false);
  EXPECT_EQ(tree::node_value(field)->text, "a");
  tree::set_props(field, TextFieldUpdate{TextFieldUpdate::Text{"typed", true}}, false);
  tree::set_props(field, TextFieldUpdate{TextFieldUpdate::Enabled{false}}, false);
  EXPECT_EQ(tree::node_value(field)->text, "typed");
  EXPECT_EQ(tree::node_value(field)->enabled, 0);

  NodeId toggle = h.add("lumo.toggle", h.root(), ToggleProps{});
  tree::set_props(toggle, ToggleUpdate{ToggleUpdate::Kind::Enabled, false}, false);
  tree::set_props(toggle, ToggleUpdate{ToggleUpdate::Kind::On, true}, false);
  EXPECT_EQ(tree::node_value(toggle)->flag, 1);
  EXPECT_EQ(tree::node_value(toggle)->enabled, 0);
  EXPECT_EQ(h.widget(toggle)->props_applied, 2u) << "each update reaches the widget";

  // A navigation menu's flag is its value's flag byte; a selection leaves it.
  NodeId menu = h.add("lumo.nav_menu", h.root(), NavMenuProps{1});
  tree::set_props(menu, NavMenuChange{NavMenuChange::Flag{true}}, false);
  EXPECT_EQ(tree::node_value(menu)->flag, 1);
  EXPECT_EQ(tree::node_value(menu)->index, 1);
  tree::set_props(menu, NavMenuChange{NavMenuChange::Select{0}}, false);
  EXPECT_EQ(tree::node_value(menu)->flag, 1);
  EXPECT_EQ(tree::node_value(menu)->index, 0);
  tree::set_props(menu, NavMenuChange{NavMenuChange::Flag{false}}, false);
  EXPECT_EQ(tree::node_value(menu)->flag, 0);

  tree::remove(toggle);
  h.log().clear();
  tree::set_props(toggle, ToggleUpdate{ToggleUpdate::Kind::On, false}, false);
  EXPECT_TRUE(h.log().take().empty()) << "a removed node's update touches no widget";
}

TEST(NodeTree, LayoutHintsMergeAndTheSetOnlyFlag) {
  TreeHarness h;
  NodeTree::State& s = h.tree().state();
  NodeId node = h.add("lumo.label", h.root());
  const LayoutHints before = s.nodes.get(node)->hints;
  // Zero in the span bits and 0xFF in the two alignment bytes mean no change, so the hints stay
  // equal.
  tree::set_layout_hints(node, 0xFFFF0000u);
  EXPECT_EQ(s.nodes.get(node)->hints, before);
  // Read from the low end, 0x02010003 gives span 3, cell alignment 1 in bits 16 to 23 and row
  // alignment 2 in bits 24 to 31. Bit 32 above them sets grid_row.
  tree::set_layout_hints(node, (std::uint64_t{1} << 32) | 0x02010003u);
  const LayoutHints& after = s.nodes.get(node)->hints;
  EXPECT_EQ(after.column_span, 3);
  EXPECT_EQ(after.cell_alignment, 1);
  EXPECT_EQ(after.row_alignment, 2);
  EXPECT_TRUE(after.grid_row);
  tree::set_layout_hints(node, 0);
  EXPECT_TRUE(s.nodes.get(node)->hints.grid_row) << "no update clears the flag";

  NodeId wrapper = h.add_logical(h.root());
  s.nodes.get(node)->hints.edge_to_edge = true;
  // The flag is copied from the second node to the first. A missing source counts as false, so the
  // second call clears what the first one set.
  tree::copy_node_flag(wrapper, node);
  EXPECT_TRUE(s.nodes.get(wrapper)->hints.edge_to_edge);
  tree::copy_node_flag(wrapper, NodeId(50, 1));
  EXPECT_FALSE(s.nodes.get(wrapper)->hints.edge_to_edge);
}

TEST(NodeTree, DrawListOfANeverPlacedNodeUsesZeroSize) {
  TreeHarness h;
  NodeId canvas = h.add("lumo.canvas", h.root());
  h.log().clear();
  // A null list still causes a redraw. The node has no frame before layout, so the size is 0x0;
  // writing a frame by hand gives the second call 30x12 from its last two numbers.
  tree::set_draw_list(canvas, nullptr);
  h.tree().state().nodes.get(canvas)->frame = Rect{0, 0, 30, 12};
  tree::set_draw_list(canvas, nullptr);
  EXPECT_THAT(h.log().take(), ElementsAre("redraw w2 0x0", "redraw w2 30x12"));
}

TEST(NodeTree, QueriesOfParentsAndWrapperChains) {
  TreeHarness h;
  EXPECT_FALSE(tree::parent_of(h.root()));
  NodeId pair = h.add_logical(h.root());
  NodeId one = h.add("lumo.label", pair);
  h.add("lumo.label", pair);
  EXPECT_TRUE(tree::ancestors(one).empty()) << "a parent with two children ends the chain";

  NodeId top = h.add_logical(h.root());
  NodeId current = top;
  // top plus 19 more make 20 logical ancestors, above the limit of 16. The chain starts at the
  // nearest parent, so the four farthest of them are left out.
  for (int i = 0; i < 19; ++i) current = h.add_logical(current);
  NodeId leaf = h.add("lumo.label", current);
  std::vector<NodeId> chain = tree::ancestors(leaf);
  ASSERT_EQ(chain.size(), 16u);
  EXPECT_EQ(chain.front(), current);
}

TEST(NodeTree, NativeViewLookupGoesDownSingleChildrenSixteenNodesDeep) {
  TreeHarness h;
  // chain(n) makes n logical nodes, each the single child of the one above, with a label at the
  // bottom, so the label is node n + 1 from the top. With 16 levels it is the 17th and out of
  // reach.
  auto chain = [&](int logical_levels) {
    NodeId top = h.add_logical(h.root());
    NodeId current = top;
    for (int i = 1; i < logical_levels; ++i) current = h.add_logical(current);
    NodeId leaf = h.add("lumo.label", current);
    return std::pair{top, leaf};
  };
  auto [found_top, found_leaf] = chain(15);  // the widget is the 16th node examined
  EXPECT_EQ(tree::native_node(found_top), found_leaf);
  auto [missed_top, missed_leaf] = chain(16);
  EXPECT_FALSE(tree::native_node(missed_top));
  NodeId pair = h.add_logical(h.root());
  h.add("lumo.label", pair);
  h.add("lumo.label", pair);
  EXPECT_FALSE(tree::native_node(pair));
}

// Releasing native views holds each live node's widget for the call only: no widget operation,
// no reference kept, no node changed; stale and repeated ids are harmless.
TEST(NodeTree, ReleasingNativeViewsLeavesNoTrace) {
  TreeHarness h;
  NodeTree& t = h.tree();
  NodeId label = h.add("lumo.label", h.root());
  NodeId logical = h.add_logical(h.root());
  NodeId gone = h.add("lumo.label", h.root());
  tree::remove(gone);
  // This reference is part of the count taken next, so the comparison finds a reference kept or
  // dropped by the call.
  WidgetRef widget = *t.native_widget(label);
  const long references = widget.use_count();
  h.log().clear();
  t.release_native_views({label, logical, gone, NodeId::null(), label});
  EXPECT_EQ(widget.use_count(), references);
  EXPECT_TRUE(h.log().ops().empty());
  EXPECT_TRUE(t.contains(label));
  EXPECT_TRUE(t.contains(logical));
  EXPECT_EQ(t.child_count(h.root()), 2u);
}

// The destructive class goes to the node's own toolkit widget; a node without one answers false.
TEST(NodeTree, DestructiveClassNeedsTheNodesOwnToolkitWidget) {
  TreeHarness h;
  NodeId button = h.add("lumo.button", h.root());
  NodeId logical = h.add_logical(h.root());
  h.add("lumo.button", logical);  // a native view below does not count
  NodeId gone = h.add("lumo.button", h.root());
  tree::remove(gone);
  struct Case {
    const char* name;
    NodeId node;
    bool flag;
    bool answer;
    std::set<std::string, std::less<>> classes;
  };
  // The first three rows share one button and run in order. Clearing a class that isn't there
  // still answers true, since the answer tells whether a widget was found, not whether it changed.
  const Case cases[] = {
      {"cleared flag", button, false, true, {}},
      {"set flag", button, true, true, {"destructive-action"}},
      {"set again", button, true, true, {"destructive-action"}},
      {"logical node", logical, true, false, {}},
      {"removed node", gone, true, false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(tree::add_destructive_class(c.node, c.flag), c.answer);
    if (testing::FakeWidget* widget = h.widget(c.node)) {
      EXPECT_EQ(widget->style_classes, c.classes);
    }
  }
  EXPECT_TRUE(h.widget(*tree::first_child(logical))->style_classes.empty());
}

// The formats offered for encoding are the shell's; without a shell nothing encodes.
TEST(NodeTree, EncodableImageFormatsComeFromTheShell) {
  TreeHarness h;
  NodeTree& t = h.tree();
  EXPECT_TRUE(t.shell().encodable_image_formats().empty());
  auto log = std::make_shared<testing::ShellLog>();
  const std::vector<ImageFormat> formats{ImageFormat::Png, ImageFormat::Jpeg, ImageFormat::Tiff,
                                         ImageFormat::Bmp};
  log->encodable_formats = formats;
  t.set_shell(std::make_unique<testing::RecordingShell>(log, h.log()));
  EXPECT_EQ(t.shell().encodable_image_formats(), formats);
}

// Inspection reads the node's own widget through the renderer; a node without one has no answer,
// and a secure field's text is never part of it.
TEST(NodeTree, InspectNativeAnswersWhatTheWidgetShows) {
  TreeHarness h;
  NodeId label = h.add("lumo.label", h.root());
  NodeId bare = h.add_logical(h.root());
  NodeId field = h.add("lumo.text_field", h.root(), TextFieldProps{.text = "hunter2"});
  // all_nodes lists nodes with a widget and an id, so the field needs an id for the loop at the
  // end to see it.
  tree::set_element_id(field, "login:password");
  const WidgetInspection shown{.value = 0.25,
                               .bounds = Rect{4, 8, 120, 20},
                               .text = "AAPL",
                               .checked = true,
                               .sensitive = true,
                               .visible = true,
                               .mapped = true};
  h.widget(label)->inspection = shown;
  h.widget(field)->inspection = WidgetInspection{.text = "hunter2", .sensitive = true};
  EXPECT_EQ(tree::inspect_native(label), shown);
  EXPECT_FALSE(tree::inspect_native(bare)) << "no widget, no answer";
  EXPECT_FALSE(tree::inspect_native(NodeId(77, 3))) << "no such node";
  // The same query gives the text before the node is marked, so its absence afterwards comes from
  // mark_secure. Other fields, here sensitive, still come through.
  EXPECT_EQ(tree::inspect_native(field)->text, "hunter2");
  h.tree().mark_secure(field);
  const std::optional<WidgetInspection> secret = tree::inspect_native(field);
  ASSERT_TRUE(secret);
  EXPECT_FALSE(secret->text);
  EXPECT_EQ(secret->sensitive, true);
  for (const NodeRecord& r : tree::all_nodes()) EXPECT_FALSE(r.inspection.text);
}

// Window requests reach the shell with the window's content widget; a root without a widget asks
// nothing.
TEST(NodeTree, WindowRequestsReachTheShellWithTheWindowContent) {
  TreeHarness h;
  NodeTree& t = h.tree();
  auto log = std::make_shared<testing::ShellLog>();
  t.set_shell(std::make_unique<testing::RecordingShell>(log, h.log()));
  const WindowOutcome opened = tree::open_window(WindowSpec{}, WindowPresentation::Window);
  ASSERT_TRUE(opened.node);
  const NodeId window = *opened.node;
  // Opening the window is logged first; taking the log here leaves it empty for the requests. The
  // content widget's name is the last word of that line.
  const std::vector<std::string> presented = log->take();
  ASSERT_EQ(presented.size(), 1u);
  const std::string root = presented[0].substr(presented[0].rfind(' ') + 1);
  using Kind = WindowRequest::Kind;
  tree::apply_window_request(window, {.kind = Kind::MinimumSize, .size = std::pair{320.0, 200.5}});
  // The size is optional: leaving it out is passed on as none, not skipped.
  tree::apply_window_request(window, {.kind = Kind::MinimumSize});
  tree::apply_window_request(window, {.kind = Kind::Minimizable, .flag = false});
  tree::apply_window_request(window, {.kind = Kind::Visible, .flag = true});
  tree::apply_window_request(window, {.kind = Kind::State, .state = WindowState::Maximized});
  // The sixth request names a logical node, which has no widget to pass on, so five lines are
  // expected for six calls.
  tree::apply_window_request(h.add_logical(h.root()), {.kind = Kind::Closable});
  EXPECT_EQ(log->take(), (std::vector<std::string>{
                             "window_request " + root + " 3 320x200.5",
                             "window_request " + root + " 3 none",
                             "window_request " + root + " 8 off",
                             "window_request " + root + " 11 on",
                             "window_request " + root + " 0 Maximized",
                         }));
}

TEST(NodeTree, FixedAnswers) {
  TreeHarness h;
  NodeTree& t = h.tree();
  EXPECT_FALSE(t.reserved_a());
  EXPECT_TRUE(t.reserved_b());
  EXPECT_TRUE(t.reserved_c().empty());
  EXPECT_EQ(t.reserved_d(), 2);
  EXPECT_EQ(t.reserved_g(), 2);
  EXPECT_EQ(t.reserved_h(), 0u);
  EXPECT_FALSE(t.reserved_i());
  EXPECT_EQ(t.capability_fixed(), SupportLevel::Native);
  EXPECT_EQ(t.image_codes(), (std::vector<ImageFormat>{ImageFormat::Png, ImageFormat::Bmp,
                                                       ImageFormat::Tiff, ImageFormat::Bmp}));
  EXPECT_FALSE(t.pop_native_navigation());
  EXPECT_TRUE(t.transitions_settled());
  EXPECT_EQ(t.input_traits(), 0u);
  EXPECT_FALSE(t.root_window_handle());
  EXPECT_FALSE(t.native_handle(h.root()));
  // Starting empty tells an answer of 0 from no answer. The check follows at once, so the callback
  // has to run inside the call.
  std::optional<std::uint64_t> answered;
  t.answer_unsupported(1, 2, 3, [&](std::uint64_t v) { answered = v; });
  EXPECT_EQ(answered, 0u);
}

TEST(NodeTree, ElementIdsNameWidgetsAndRecordFamilies) {
  TreeHarness h;
  NodeId row = h.add("lumo.label", h.root());
  NodeId bare = h.add_logical(h.root());
  // The family is the text before the colon: wl_row:AAPL counts as wl_row, and an id without a
  // colon is its own family.
  tree::set_element_id(row, "wl_row:AAPL");
  // This node has no widget to name, yet its family is recorded all the same.
  tree::set_element_id(bare, "sort_picker");
  // No such node: the id must leave no family behind.
  tree::set_element_id(NodeId(60, 1), "ghost");
  EXPECT_EQ(h.widget(row)->accessibility.identifier, "wl_row:AAPL");
  EXPECT_EQ(tree::element_id_of(row), "wl_row:AAPL");
  EXPECT_EQ(tree::used_id_families(), (std::vector<std::string>{"sort_picker", "wl_row"}));

  h.widget(row)->inspection.visible = true;
  std::vector<NodeRecord> nodes = tree::all_nodes();
  ASSERT_EQ(nodes.size(), 1u) << "nodes without a widget or without an id are left out";
  EXPECT_EQ(nodes[0].element_id, "wl_row:AAPL");
  EXPECT_EQ(nodes[0].kind, "lumo.label");
  EXPECT_EQ(nodes[0].inspection.visible, true);
}

TEST(NodeTree, FindByElementIdPrefersTheActiveWindow) {
  TreeHarness h;
  NodeTree::State& s = h.tree().state();
  NodeId main_copy = h.add("lumo.label", h.root());
  NodeId second_root = h.add("lumo.container", std::nullopt);
  s.roots.push_back({second_root, 300, 200});
  NodeId second_copy = h.add("lumo.label", second_root);
  for (NodeId n : {main_copy, second_copy}) tree::set_element_id(n, "price_chart");

  // Without a lookup the copy in the harness's own window is found; once a lookup is set, the copy
  // below the active root is.
  EXPECT_EQ(tree::find_by_element_id("price_chart"), main_copy);
  h.tree().set_active_window_lookup([&] { return std::optional<NodeId>(second_root); });
  EXPECT_EQ(tree::find_by_element_id("price_chart"), second_copy);

  NodeId detached = h.add("lumo.label", std::nullopt);
  tree::set_element_id(detached, "only_detached");
  EXPECT_EQ(tree::find_by_element_id("only_detached"), detached);
  EXPECT_FALSE(tree::find_by_element_id("missing"));

  // A row cell has no parent: its ancestry continues at the list that holds the row.
  h.tree().set_active_window_lookup(nullptr);
  NodeId list = h.add("lumo.list", second_root);
  NodeId cell = h.add("lumo.list_cell", std::nullopt);
  // Listing the cell as a row is what joins it to second_root: from the label the climb goes to
  // cell, then by this entry to list, then to the window.
  s.list_states[list].rows[1] = ListRow{.cell = cell};
  NodeId in_row = h.add("lumo.label", cell);
  tree::set_element_id(in_row, "sym_row:X");
  NodeId in_main = h.add("lumo.label", h.root());
  tree::set_element_id(in_main, "sym_row:X");
  // The copy in the row was made first, yet the one under the harness's root is returned, so
  // creation order does not decide between windows.
  EXPECT_EQ(tree::find_by_element_id("sym_row:X"), in_main);
  h.tree().set_active_window_lookup([&] { return std::optional<NodeId>(second_root); });
  EXPECT_EQ(tree::find_by_element_id("sym_row:X"), in_row);
}

TEST(NodeTree, AccessibilityMergesAndMirrorsCanvasText) {
  TreeHarness h;
  NodeId canvas = h.add("lumo.canvas", h.root());
  // For a canvas the node value mirrors the accessibility text: the label at first, then the value
  // text once there is one.
  tree::set_accessibility(canvas, {.label = "Gauge", .hidden = true});
  EXPECT_EQ(tree::node_value(canvas)->text, "Gauge");
  // A merge takes the fields this record sets, so the label from the first call stays. A false
  // hidden counts as not given.
  tree::set_accessibility(canvas, {.value_text = "40 %", .hidden = false, .selected = 1});
  EXPECT_EQ(tree::node_value(canvas)->text, "40 %");
  AccessibilityRecord merged = *tree::accessibility_of(canvas);
  EXPECT_EQ(merged.label, "Gauge");
  EXPECT_TRUE(merged.hidden) << "hidden can be set, never cleared by a merge";
  EXPECT_EQ(merged.selected, 1);
  EXPECT_EQ(h.widget(canvas)->accessibility, merged);
}

// A Tap gesture on the outer node reaches its only native descendant; a Tap on a button warns.
TEST(NodeTree, GesturesInstallOnTheNativeViewAndWarnWhereTheyCannot) {
  TreeHarness h;
  log::Capture capture(log::Level::Warn);
  NodeId wrapper = h.add_logical(h.root());
  NodeId button = h.add("lumo.button", wrapper);
  tree::set_element_id(button, "ok");
  h.log().clear();
  tree::node_add_gesture(wrapper, GestureKind::Tap);
  tree::node_add_gesture(wrapper, GestureKind::Tap);
  // The second call adds no second Tap to the node's list, but install and warning both happen
  // again. The install goes to the button's widget w2 while wrapper stays the node it is reported
  // for.
  EXPECT_EQ(h.tree().state().gestures[wrapper], std::vector<GestureKind>{GestureKind::Tap});
  EXPECT_EQ(h.log().count("install_gesture w2 Tap for " + wrapper.debug()), 2u);
  EXPECT_EQ(capture.count("tap gesture attached to native button " + button.debug() +
                          " (id: Some(\"ok\"))"),
            2u);

  NodeId pair = h.add_logical(h.root());
  h.add("lumo.label", pair);
  h.add("lumo.label", pair);
  tree::node_add_gesture(pair, GestureKind::Drag);
  EXPECT_EQ(capture.count("enable_gesture(Drag) found no native view"), 1u);
  tree::node_add_gesture(NodeId(90, 1), GestureKind::Hover);
  EXPECT_EQ(capture.count("enable_gesture(Hover)"), 0u) << "a stale node ends silently";
  EXPECT_FALSE(h.tree().state().takes(NodeId(90, 1), GestureKind::Hover))
      << "nothing is kept for a node that is gone";
}

// Parking hides a row's ids from lookup; restoring brings them back unless an id was given
// meanwhile.
TEST(NodeTree, ParkedIdsAreHiddenAndRestoredWithoutOverwriting) {
  TreeHarness h;
  NodeId row = h.add("lumo.container", h.root());
  NodeId a = h.add("lumo.label", row);
  NodeId b = h.add("lumo.label", row);
  tree::set_element_id(row, "row:1");
  tree::set_element_id(a, "row:1:name");
  tree::set_element_id(b, "row:1:price");
  // Parking covers the row and the labels below it; the nodes still exist, yet their ids resolve
  // to nothing.
  h.tree().park_element_ids(row);
  for (const char* id : {"row:1", "row:1:name", "row:1:price"}) {
    EXPECT_EQ(tree::find_by_element_id(id), std::nullopt) << id;
  }
  EXPECT_TRUE(tree::all_nodes().empty());
  // b gets a new id while row:1:price is parked. Restoring must see that and drop the parked one;
  // otherwise it would undo the newer id.
  tree::set_element_id(b, "row:9:price");
  h.tree().restore_element_ids(row);
  EXPECT_EQ(tree::find_by_element_id("row:1"), row);
  EXPECT_EQ(tree::find_by_element_id("row:1:name"), a);
  EXPECT_EQ(tree::element_id_of(b), "row:9:price") << "the id given meanwhile is kept";
  EXPECT_EQ(tree::find_by_element_id("row:1:price"), std::nullopt);
  EXPECT_FALSE(h.tree().state().nodes.get(b)->rare().parked_element_id)
      << "the parked one is dropped";
}

TEST(NodeTree, SubtreeMeasureInvalidationLeavesLayoutFlagsAndAncestors) {
  TreeHarness h;
  NodeTree::State& s = h.tree().state();
  NodeId box = h.add("lumo.container", h.root());
  NodeId inner = h.add_logical(box);
  NodeId leaf = h.add("lumo.label", inner);
  for (NodeId id : {h.root(), box, inner, leaf}) {
    Node& n = *s.nodes.get(id);
    n.measure_invalid = n.needs_layout = false;
    n.measure_cache.push_back({});
  }
  // The walk goes down from box and clears measurements only. needs_layout stays false, so a
  // caller that wants a new layout has to ask for it separately.
  h.tree().invalidate_subtree_measure(box);
  for (NodeId id : {box, inner, leaf}) {
    EXPECT_TRUE(s.nodes.get(id)->measure_invalid);
    EXPECT_TRUE(s.nodes.get(id)->measure_cache.empty());
    EXPECT_FALSE(s.nodes.get(id)->needs_layout);
  }
  EXPECT_FALSE(s.nodes.get(h.root())->measure_invalid);
}

// A secret entry's text reaches its widget but never the records that inspection, the recorder and
// the automation host read.
TEST(NodeTree, SecureNodeKeepsNoTextInItsRecords) {
  TreeHarness h;
  NodeId field = h.add("lumo.text_field", h.root(), TextFieldProps{.text = "hunter2"});
  tree::set_element_id(field, "login:password");
  // Both the text and value_text hold the secret before the node is marked, so marking has to wipe
  // what is already stored, not just stop later writes.
  tree::set_accessibility(field, AccessibilityRecord{.value_text = "hunter2"});
  h.tree().mark_secure(field);
  auto no_secret = [&](const char* when) {
    SCOPED_TRACE(when);
    EXPECT_EQ(tree::node_value(field)->text, "");
    EXPECT_FALSE(tree::accessibility_of(field)->value_text);
    // value_or accepts both no label and an empty one; what counts is that the secret isn't in it.
    EXPECT_EQ(tree::node_label(field).value_or(""), "");
    for (const NodeRecord& r : tree::all_nodes()) EXPECT_FALSE(r.accessibility.value_text);
  };
  no_secret("marked");
  tree::set_props(field, TextFieldUpdate{TextFieldUpdate::Text{"s3cret"}}, false);
  ASSERT_NE(h.widget(field)->props_as<TextFieldUpdate>(), nullptr) << "the widget still gets it";
  no_secret("updated");
  // The text is dropped while the number beside it is kept, so 6 is still readable at the end.
  tree::set_value_text(field, "s3cret", 6);
  tree::set_accessibility(field, AccessibilityRecord{.value_text = "s3cret"});
  no_secret("value and accessibility written");
  EXPECT_EQ(tree::node_value(field)->number, 6);
}

// Props updates animate with the update's animation, else the inherited transition; never under
// reduced motion.
TEST(NodeTree, PropsTransitionFollowsMotionSettings) {
  TreeHarness h;
  const TransitionRef transition = std::make_shared<const Transition>();
  NodeId box = h.add("lumo.container", h.root());
  NodeId label = h.add("lumo.label", box);
  ModuleHooks& hooks = thread_state().hooks;
  bool reduced = false;
  TransitionRef animation;
  // The hooks read these locals by reference, so each case steers them by plain assignment.
  hooks.reduce_motion = [&] { return reduced; };
  hooks.current_animation = [&] { return animation; };
  struct Case {
    const char* what;
    bool reduced, animation, inherited;
    const char* line;
  };
  // The last row sets both sources of animation and still expects a plain line: reduced motion
  // wins over them.
  const Case cases[] = {
      {"nothing", false, false, false, "apply_props w3 lumo.label"},
      {"inherited", false, false, true, "apply_props w3 lumo.label animated"},
      {"current animation", false, true, false, "apply_props w3 lumo.label animated"},
      {"reduced motion", true, true, true, "apply_props w3 lumo.label"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    reduced = k.reduced;
    animation = k.animation ? transition : nullptr;
    // The transition sits on box, not on the label, so the label can only get it by inheritance.
    // The count is set by hand because the record is written directly, not through the tree.
    h.tree().state().nodes.get(box)->rare_mut().transition = k.inherited ? transition : nullptr;
    h.tree().state().transition_count = k.inherited ? 1 : 0;
    h.log().clear();
    tree::set_props(label, LabelUpdate{LabelUpdate::Text{"x"}}, false);
    EXPECT_THAT(h.log().take(), ElementsAre(k.line));
  }
  h.tree().state().nodes.get(box)->rare_mut().transition = nullptr;
  h.tree().state().transition_count = 0;
}

}  // namespace
}  // namespace lumo::core
