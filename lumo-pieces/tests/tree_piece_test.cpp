// The tree piece: index and order, the native form's configuration, watches and events, and the
// form shown as a list of visible rows.
#include "lumo/pieces/lists/tree_piece.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "list_fixture.hpp"
#include "lumo/core/events.hpp"
#include "lumo/pieces/containers.hpp"
#include "lumo/pieces/menus.hpp"
#include "lumo/reactive/owner.hpp"

namespace lumo::pieces {
namespace {

using ::testing::ElementsAre;
using ::testing::UnorderedElementsAre;

// Checks how a flat list of keyed items becomes a tree. The index tests use TreePieceState alone:
// index_items reads the source, and the walks over children, rows and ancestors answer from what
// it stored. The native form is built under a ListWorld and probed through core::tree::tree_state
// and dispatched events; the list form runs on the same items, with row numbers that shift as rows
// open and close. After a signal is set, Runtime::drain runs before the result is read, so that
// the change has reached the tree.
struct Node {
  std::string key;
  std::optional<std::string> parent;
};
using Nodes = std::vector<Node>;

// A: B (C), E; D names a parent that is not there.
Nodes sample() {
  // The order matters, since tests address entries and children by position. A and D end up as the
  // roots, and A's children are B at 0 and E at 1.
  return {{"A", {}}, {"B", "A"}, {"C", "B"}, {"D", "gone"}, {"E", "A"}};
}

// The piece's source captures a copy of the items signal. The copy refers to the same signal, so
// setting items later reaches a tree already built from piece().
struct TreeModel {
  reactive::Signal<Nodes> items = reactive::Signal<Nodes>::create(sample());
  TreePiece<Node> piece() const {
    return TreePiece<Node>(
        TreeSources<Node>{[s = items] { return s.get(); }, [](const Node& n) { return n.key; },
                          [](const Node& n) { return n.parent; }},
        [](RowItem<Node>) -> PiecePtr { return boxed(Spacer{}); });
  }
};

std::uint64_t id(const char* key) {
  return key_hash(key);
}

TEST(TreeIndex, IndexesParentsChildrenAndVisibleRows) {
  TreePieceState<Node> state([] { return sample(); }, [](const Node& n) { return n.key; },
                             [](const Node& n) { return n.parent; });
  EXPECT_EQ(state.child_count(std::nullopt), 0u);  // before the first indexing
  // Entries keep the order of the items, so 1 is B and 3 is D. D comes out with no parent, though
  // its item names one, because "gone" matches no item.
  std::vector<TreeEntry> entries = state.index_items();
  EXPECT_EQ(entries[1], (TreeEntry{id("B"), id("A")}));
  EXPECT_EQ(entries[3], (TreeEntry{id("D"), std::nullopt}));
  EXPECT_EQ(state.child_count(std::nullopt), 2u);
  EXPECT_EQ(state.child_at(std::nullopt, 1), id("D"));
  // A has two children, so index 2 is one past the end and answers 0.
  EXPECT_EQ(state.child_at(id("A"), 2), 0u);
  // The answer carries a kind, so an id that no item has can be told apart from a root, which has
  // no parent either.
  EXPECT_EQ(state.parent_of(id("zzz")).kind, ParentAnswer::Kind::Absent);
  EXPECT_EQ(state.key_of(id("C")), "C");

  struct Case {
    std::vector<const char*> expanded;
    std::vector<VisibleRow> rows;
  };
  for (const Case& c : {
           // B is expanded but its parent A is closed, so neither B nor C gets a row: a row shows
           // only if everything above it is open.
           Case{{"B"}, {{id("A"), 0}, {id("D"), 0}}},
           Case{{"A"}, {{id("A"), 0}, {id("B"), 1}, {id("E"), 1}, {id("D"), 0}}},
           Case{{"A", "B"}, {{id("A"), 0}, {id("B"), 1}, {id("C"), 2}, {id("E"), 1}, {id("D"), 0}}},
       }) {
    std::vector<VisibleRow> rows;
    state.flatten_visible(
        [&](std::uint64_t i) {
          return std::ranges::any_of(c.expanded, [&](const char* k) { return id(k) == i; });
        },
        std::nullopt, 0, rows);
    EXPECT_EQ(rows, c.rows);
  }

  // The sorted order goes by level, not by display: the roots A and D come first, then B at depth
  // 1 and C at depth 2. Display order would put D last.
  std::vector<std::uint64_t> order{id("C"), id("A"), id("D"), id("B")};
  state.sort_tree_order(order);
  EXPECT_THAT(order, ElementsAre(id("A"), id("D"), id("B"), id("C")));
}

// Shared keys can put an id below itself. With every row expanded, the walk lists such a row but
// never opens it again, so no item gives more than one row.
TEST(TreeIndex, SharedKeysThatCycleGiveAtMostOneRowPerItem) {
  auto all = [](std::uint64_t) { return true; };
  struct Case {
    const char* name;
    Nodes items;
    std::vector<VisibleRow> rows;
  };
  // Seven items sharing the key "a", six of them naming "a" as parent: children[a] = a x6.
  Nodes self_parented{{"a", {}}};
  // The first item makes "a" a root, and these six all become children of that same id. Opening
  // "a" lists the six; opening one of them would list them again without end, so seven items must
  // give seven rows.
  for (int i = 0; i < 6; ++i) self_parented.push_back({"a", "a"});
  std::vector<VisibleRow> self_rows{{id("a"), 0}};
  for (int i = 0; i < 6; ++i) self_rows.push_back({id("a"), true});
  for (const Case& c : {
           Case{"self-parented shared key", self_parented, self_rows},
           // r: a: b: a (the later "a" names b, so a and b are each other's parent).
           Case{"two-item cycle below a root",
                {{"r", {}}, {"a", "r"}, {"b", "a"}, {"a", "b"}},
                {{id("r"), 0}, {id("a"), 1}, {id("b"), 2}, {id("a"), 3}}},
           Case{"cycle unreachable from the roots", {{"x", "y"}, {"y", "x"}}, {}},
       }) {
    SCOPED_TRACE(c.name);
    TreePieceState<Node> state([items = c.items] { return items; },
                               [](const Node& n) { return n.key; },
                               [](const Node& n) { return n.parent; });
    (void)state.index_items();
    std::vector<VisibleRow> rows;
    // In the last case both items have a parent in the list, so there is no root to start from and
    // no row comes out even with everything expanded.
    state.flatten_visible(all, std::nullopt, 0, rows);
    EXPECT_EQ(rows, c.rows);
    EXPECT_LE(rows.size(), c.items.size());
    // The upward walk has to end on a cycle as well: with x and y naming each other, following
    // parents never reaches a root.
    for (const Node& n : c.items) EXPECT_LT(state.ancestors(id(n.key.c_str())).size(), 3u);
  }
}

// A chain far deeper than the thread's stack could recurse: every row is listed, and depths past
// the depth field's range stay at its maximum.
TEST(TreeIndex, DeepExpandedChainIsWalkedWithoutRecursion) {
  constexpr std::size_t kDepth = 300'000;
  Nodes chain;
  chain.reserve(kDepth);
  // Item 0 is the only root and each later item names the one before it, so an item's number is
  // also its row and its true depth.
  for (std::size_t i = 0; i < kDepth; ++i) {
    chain.push_back(
        {std::to_string(i), i == 0 ? std::nullopt : std::optional(std::to_string(i - 1))});
  }
  TreePieceState<Node> state([&chain] { return chain; }, [](const Node& n) { return n.key; },
                             [](const Node& n) { return n.parent; });
  (void)state.index_items();
  std::vector<VisibleRow> rows;
  state.flatten_visible([](std::uint64_t) { return true; }, std::nullopt, 0, rows);
  ASSERT_EQ(rows.size(), kDepth);
  EXPECT_EQ(rows[70'000].id, key_hash("70000"));
  EXPECT_EQ(rows[65'535].depth, 65'535);
  // The last row is really 299,999 levels deep; a 16-bit depth that wrapped would show 37,855
  // here.
  EXPECT_EQ(rows.back().depth, 65'535);
  EXPECT_EQ(state.ancestors(key_hash(std::to_string(kDepth - 1))).size(), kDepth - 1);
}

TEST(TreePiece, NativeFormReplaysExpansionAndAnswersTheView) {
  list_test::ListWorld w;
  TreeModel m;
  auto keys = reactive::Signal<reactive::KeySet>::create({"A", "C", "X"});
  NodeId node =
      PieceBuilder(m.piece().expanded(reactive::AnySignal<reactive::KeySet>::create(keys)))
          .build(w.h.root());
  auto config = core::tree::tree_state(node);
  ASSERT_NE(config, nullptr);
  EXPECT_EQ(config->child_count(std::nullopt), 2u);
  EXPECT_TRUE(config->item_flag(id("A")));
  EXPECT_TRUE(config->item_flag(id("C")));
  EXPECT_TRUE(config->item_flag(id("X")));  // kept although no item has it
  EXPECT_FALSE(config->item_flag(id("B")));
  // A and C are both flagged as expanded, so the differing answers do not come from the flag: A
  // has children and C has none.
  EXPECT_TRUE(std::any_cast<bool>(config->item_query_a(id("A"))));
  EXPECT_FALSE(std::any_cast<bool>(config->item_query_a(id("C"))));

  // The new set replaces the old one, so C has to close while A stays open.
  keys.set({"A"});
  reactive::Runtime::drain();
  EXPECT_FALSE(config->item_flag(id("C")));
  EXPECT_EQ(w.h.widget(node)->props_as<core::TreeOp>()->op.index(), 1u);  // a flag mark
}

TEST(TreePiece, NativeEventsReachTheHandlersAsKeys) {
  list_test::ListWorld w;
  TreeModel m;
  std::vector<std::vector<std::string>> selections;
  std::vector<std::pair<std::string, bool>> expansions;
  std::vector<std::string> moves;
  NodeId node =
      PieceBuilder(
          m.piece()
              .section_roots(true)
              .on_select([&](const std::vector<std::string>& k) { selections.push_back(k); })
              .on_expand([&](const std::string& k, bool f) { expansions.emplace_back(k, f); })
              .on_move([&](const std::string& k, const std::optional<std::string>& t,
                           std::optional<std::uint64_t>) {
                moves.push_back(k + ">" + t.value_or("-"));
              }))
          .build(w.h.root());
  // Events carry hashed ids while the handlers take keys, so the tree has to map each id back to
  // its item's key.
  auto send = [&](core::EventPayload p) { core::dispatch_event(node.bits(), std::move(p)); };
  // The section root is dropped from the selection without blocking it, so the handler gets just
  // C. The empty selection after it is still reported, as an empty list.
  send(core::ev::TreeSelected{{id("A"), id("C")}});  // A is a section root
  send(core::ev::TreeSelected{{}});
  send(core::ev::TreeRowExpanded{id("B"), true});
  send(core::ev::TreeRowExpanded{id("B"), true});  // already expanded: nothing
  // No item has this id, so there is no key to hand over and on_expand is not called.
  send(core::ev::TreeRowExpanded{id("nope"), true});
  send(core::ev::TreeItemMoved{id("C"), std::nullopt, 3});
  send(core::ev::Clicked{});
  EXPECT_THAT(selections, ElementsAre(ElementsAre("C"), ElementsAre()));
  EXPECT_THAT(expansions, ElementsAre(std::pair(std::string("B"), true)));
  // No expanded source was given, so the tree keeps the user's expansion itself.
  EXPECT_TRUE(core::tree::tree_state(node)->item_flag(id("B")));
  EXPECT_THAT(moves, ElementsAre("C>-"));

  // The expansion the user made survives a change of the items.
  m.items.set([] {
    auto n = sample();
    n.push_back({"F", "B"});
    return n;
  }());
  reactive::Runtime::drain();
  EXPECT_TRUE(core::tree::tree_state(node)->item_flag(id("B")));
}

TEST(TreePiece, MovesAreRefusedOntoThemselvesLeavesAndDescendants) {
  list_test::ListWorld w;
  TreeModel m;
  NodeId node = PieceBuilder(m.piece().reorderable(true)).build(w.h.root());
  // The move part is optional and present here because the piece was made reorderable; the
  // assertion guards the dereferences below.
  auto move = core::tree::tree_state(node)->move;
  ASSERT_TRUE(move.has_value());
  struct Case {
    const char* moved;
    std::optional<const char*> target;
    bool refused;
  };
  // Putting A below its child B, or below B's child C, would close a cycle and cut the branch off
  // from the roots. D has no children and may go below A, and a move without a target puts A at
  // the top level. An unknown id is refused even when the target is valid.
  for (Case c : {Case{"B", "B", true}, Case{"A", "C", true}, Case{"A", "B", true},
                 Case{"D", "A", false}, Case{"A", std::nullopt, false}, Case{"nope", "A", true}}) {
    std::optional<std::uint64_t> target;
    if (c.target) target = id(*c.target);
    EXPECT_EQ(move->move_refused(id(c.moved), target, 0), c.refused) << c.moved;
  }
}

TEST(TreePiece, RevealExpandsTheAncestorsRootFirstAndMakesTheItemCurrent) {
  list_test::ListWorld w;
  TreeModel m;
  // Starts empty, so the build reveals nothing and the later set triggers the expansion.
  auto reveal = reactive::Signal<std::optional<std::string>>::create(std::nullopt);
  NodeId node = PieceBuilder(m.piece().reveal(
                                 reactive::AnySignal<std::optional<std::string>>::create(reveal)))
                    .build(w.h.root());
  reveal.set("C");
  reactive::Runtime::drain();
  auto config = core::tree::tree_state(node);
  EXPECT_TRUE(config->item_flag(id("A")));
  EXPECT_TRUE(config->item_flag(id("B")));
  EXPECT_FALSE(config->item_flag(id("C")));
  // The widget holds the last op applied, so finding C here shows that it was made current after
  // the flags of A and B were sent. The order matters because C has no row until both are open.
  EXPECT_EQ(*w.h.widget(node)->props_as<core::TreeOp>(),
            core::TreeOp{core::TreeOp::Value{id("C")}});
}

TEST(TreePieceOnList, VisibleRowsFollowExpansionAndRowsAreRebound) {
  list_test::ListWorld w;
  TreeModel m;
  // Counts calls of the row factory, which tells a newly built cell from one bound to another
  // item.
  int built = 0;
  NodeId node = (TreePiece<Node>(TreeSources<Node>{[s = m.items] { return s.get(); },
                                                   [](const Node& n) { return n.key; },
                                                   [](const Node& n) { return n.parent; }},
                                 [&built](RowItem<Node>) -> PiecePtr {
                                   ++built;
                                   return boxed(Spacer{});
                                 }))
                    .build_on_list(w.h.root());
  core::ListDriver d = w.driver(node);
  EXPECT_EQ(d.row_count(), 2u);  // A, D
  w.show(node, 2);
  EXPECT_EQ(built, 2);

  core::dispatch_event(node.bits(), core::ev::TreeRowExpanded{id("A"), true});
  reactive::Runtime::drain();
  EXPECT_EQ(d.row_count(), 4u);  // A, B, E, D
  // Row 1 was D before A opened and is B now, so the cell shown there has to be bound to another
  // item although its row number is unchanged.
  EXPECT_EQ(d.item_id(1), key_hash_u64(id("B")));
  w.show(node, 2);
  EXPECT_EQ(built, 2);  // the first two cells are rebound, not rebuilt

  core::dispatch_event(node.bits(), core::ev::TreeRowExpanded{id("A"), false});
  reactive::Runtime::drain();
  EXPECT_EQ(d.row_count(), 2u);
}

TEST(TreePieceOnList, RevealScrollsToTheHiddenItemsRow) {
  list_test::ListWorld w;
  TreeModel m;
  auto reveal = reactive::Signal<std::optional<std::string>>::create(std::nullopt);
  NodeId node = (m.piece().reveal(reactive::AnySignal<std::optional<std::string>>::create(reveal)))
                    .build_on_list(w.h.root());
  reveal.set("C");
  reactive::Runtime::drain();
  // With A and B open all five items have rows, in the order A, B, C, E, D. The expansion has to
  // come first, since C has no row number to scroll to before it.
  EXPECT_EQ(w.driver(node).row_count(), 5u);
  EXPECT_EQ(w.last_op(node), core::ListOp{core::ListOp::Value{2}});  // A, B, C
}

TEST(TreePieceOnList, SelectingASectionRootPutsTheSelectionBack) {
  list_test::ListWorld w;
  TreeModel m;
  std::vector<std::vector<std::string>> picked;
  NodeId node = (m.piece().section_roots(true).on_select([&](const std::vector<std::string>& k) {
                  picked.push_back(k);
                })).build_on_list(w.h.root());
  w.h.loop().run_ready();
  core::dispatch_event(node.bits(), core::ev::MultiSelected{{1}});  // D, a plain root
  w.h.loop().run_ready();
  // The handler is not told of this pick. The list has already moved its selection to row 0, so
  // the tree sends the last accepted one, row 1, back to it.
  core::dispatch_event(node.bits(), core::ev::MultiSelected{{0}});  // A, a section root
  reactive::Runtime::drain();
  w.h.loop().run_ready();
  EXPECT_THAT(picked, ElementsAre(ElementsAre("D")));
  EXPECT_EQ(w.last_op(node), core::ListOp{core::ListOp::Items{{1}}});
}

// The node's props carry the description: the row height, the indent step as given, section
// roots, whether rows can be selected at all (a selection source or handler makes them so), the
// style byte and drag and drop.
TEST(TreePiece, NodePropsCarryTheDescription) {
  TreeModel m;
  struct Case {
    const char* name;
    std::function<TreePiece<Node>(TreePiece<Node>)> configure;
    TreeNodeProps expected;
  };
  // Starts from the default props with selectable off, as for a tree with neither selection source
  // nor handler, and each case edits just what differs. Comparing whole props also catches a
  // setting that changes an unrelated field.
  auto props = [](auto edit) {
    TreeNodeProps p;
    p.selectable = false;
    edit(p);
    return p;
  };
  const std::vector<Case> cases{
      {"plain", [](TreePiece<Node> t) { return t; }, props([](TreeNodeProps&) {})},
      {"fixed rows, indent, style",
       [](TreePiece<Node> t) {
         return std::move(t).row_height(RowHeight::fixed(32)).indent(20).style(3);
       },
       props([](TreeNodeProps& p) {
         p.automatic_row_height = false;
         p.row_height = 32;
         p.indent = 20.0;
         p.style = 3;
       })},
      {"section roots, reorderable",
       [](TreePiece<Node> t) { return std::move(t).section_roots(true).reorderable(true); },
       props([](TreeNodeProps& p) {
         p.section_roots = true;
         p.reorderable = true;
       })},
      {"only on_select",
       [](TreePiece<Node> t) {
         return std::move(t).on_select([](const std::vector<std::string>&) {});
       },
       props([](TreeNodeProps& p) { p.selectable = true; })},
      {"only selected",
       [](TreePiece<Node> t) {
         // The source yields no keys, yet its presence alone makes the rows selectable.
         return std::move(t).selected([] { return std::vector<std::string>{}; });
       },
       props([](TreeNodeProps& p) { p.selectable = true; })},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.configure(m.piece()).node_props(), c.expected);
  }
}

// Each row menu is made under an owner of its own: opening B's menu disposes of A's first; an
// item without a key answers no entries and leaves the open menu's owner alone; the last menu's
// owner goes with the tree.
TEST(TreePiece, RowMenuKeepsOneMenuOwnerAlive) {
  list_test::ListWorld w;
  TreeModel m;
  std::vector<std::string> log;
  // An owner made by hand lets the test end the tree's life at a chosen point, while the log is
  // still there to record it.
  const reactive::OwnerKey tree_owner = reactive::Owner::create();
  NodeId node = reactive::with_owner(tree_owner, [&] {
    return PieceBuilder(m.piece().row_menu([&](const std::string& key) {
             log.push_back("open " + key);
             // Registers with the owner current during this call, which is the menu's own. The key
             // is copied because the cleanup runs after the call has returned.
             reactive::on_cleanup([&log, key] { log.push_back("gone " + key); });
             return std::vector<MenuEntry>{MenuEntry::item(TextValue("Rename " + key)),
                                           MenuEntry::separator_entry(),
                                           MenuEntry::item(TextValue("Remove"))};
           }))
        .build(w.h.root());
  });
  auto config = core::tree::tree_state(node);
  ASSERT_TRUE(config->row_menu);
  std::vector<MenuItem> a = config->row_menu(id("A"));
  ASSERT_EQ(a.size(), 3u);
  EXPECT_EQ(a[0].label, "Rename A");
  EXPECT_EQ(a[1].kind, MenuItem::Kind::Separator);
  EXPECT_TRUE(config->row_menu(id("nope")).empty());
  std::vector<MenuItem> b = config->row_menu(id("B"));
  EXPECT_EQ(b[0].label, "Rename B");
  // "gone A" stands before "open B", so the old owner is disposed of before the function runs for
  // the new key.
  EXPECT_THAT(log, ElementsAre("open A", "gone A", "open B"));
  reactive::Owner::dispose(tree_owner);
  EXPECT_THAT(log, ElementsAre("open A", "gone A", "open B", "gone B"));

  // Without a row menu function the configuration has no row menu.
  NodeId plain = PieceBuilder(m.piece()).build(w.h.root());
  EXPECT_FALSE(core::tree::tree_state(plain)->row_menu);
}

}  // namespace
}  // namespace lumo::pieces
