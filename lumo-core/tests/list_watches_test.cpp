// Bindings and watches of lists and tree pieces.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "list_fixture.hpp"
#include "lumo/base/format.hpp"
#include "lumo/core/list/watches.hpp"
#include "lumo/core/testing/manual_loop.hpp"

namespace lumo::core {
namespace {

using list_test::ListFixture;
using reactive::Runtime;
using reactive::Signal;
using ::testing::ElementsAre;
using ::testing::UnorderedElementsAre;
using Op = ListOp;
using TOp = TreeOp;
constexpr ItemExpansion kExpanded = ItemExpansion::Expanded;
constexpr ItemExpansion kCollapsed = ItemExpansion::Collapsed;

// Rows are identified by their own number and there is no section key, so positions and rows are
// the same in these lists.
std::shared_ptr<ListConfig> counted(std::uint64_t count) {
  auto c = std::make_shared<ListConfig>();
  c->row_count = [count] { return count; };
  c->row_id = [](std::uint64_t row) { return row; };
  c->build_row = [](std::uint64_t) { return BuiltRow{}; };
  return c;
}

// Hands over the operations sent since the last call and empties the record, so each expectation
// sees its own step alone.
std::vector<Op> take(ListFixture& f) {
  return std::exchange(f.sent->list_ops, {});
}

TEST(ListWatches, SelectionScrollsOnlyForProgramChanges) {
  ListFixture f;
  testing::ManualLoop loop;
  NodeId list = f.add("lumo.list");
  list::configure(list, counted(4));
  auto shared = std::make_shared<list::ListShared>();
  // The index in row_keys is the row number, so key 11 is row 1 and Items{{1}} is expected below.
  shared->row_keys = {10, 11, 12, 13};
  auto selected = Signal<std::optional<std::uint64_t>>::create(11);
  list::selected_key_binding(list, shared, [selected] { return selected.get(); });
  Runtime::drain();
  EXPECT_TRUE(take(f).empty()) << "selection jobs are posted, not applied in the drain";
  loop.run_ready();
  EXPECT_THAT(take(f), ElementsAre(Op{Op::Items{{1}}})) << "the first selection does not scroll";

  selected.set(13);  // the program selects
  Runtime::drain();
  loop.run_ready();
  // Key 13 is row 3: the selection goes out first, then Value{3} scrolls to it.
  EXPECT_THAT(take(f), ElementsAre(Op{Op::Items{{3}}}, Op{Op::Value{3}}));

  // This has to be set before the signal changes. The binding then meets a key the view itself
  // reported, and selects row 2 without scrolling.
  shared->reported = std::uint64_t{12};  // the user clicked row 2
  selected.set(12);
  Runtime::drain();
  loop.run_ready();
  EXPECT_THAT(take(f), ElementsAre(Op{Op::Items{{2}}}));

  selected.set(99);  // not a row: the selection is cleared, nothing scrolls
  Runtime::drain();
  loop.run_ready();
  EXPECT_THAT(take(f), ElementsAre(Op{Op::Items{{}}}));

  selected.set(99);  // unchanged: nothing posted
  Runtime::drain();
  EXPECT_EQ(loop.run_ready(), 0u);
}

TEST(ListWatches, ItemsReloadUnlessTheViewShowsThatOrderAlready) {
  ListFixture f;
  NodeId list = f.add("lumo.list");
  list::configure(list, counted(3));
  auto shared = std::make_shared<list::ListShared>();
  // With this set, a plain change sends Refresh after Reload, while a drag confirmed in another
  // order sends Reload alone.
  shared->refresh = true;
  int after = 0;
  shared->after_reload = [&] { ++after; };
  auto keys = Signal<list::Keys>::create({1, 2, 3});
  list::items_watch(list, shared, [keys] { return std::pair{keys.get(), list::Keys{}}; });
  Runtime::drain();
  EXPECT_TRUE(take(f).empty()) << "the first value is only recorded";

  struct Case {
    // The order the view already shows after a drag. The next change uses it up whether it matches
    // or not, and row_keys takes the new keys either way.
    std::optional<list::Keys> pending;
    list::Keys keys;
    std::vector<Op> sent;
    int after_reloads;
  };
  const Case cases[] = {
      {list::Keys{2, 1, 3}, {2, 1, 3}, {}, 0},                  // the user's drag, confirmed
      {list::Keys{2, 1, 3}, {1, 3, 2}, {Op{Op::Reload{}}}, 1},  // confirmed differently
      {std::nullopt, {3, 2, 1}, {Op{Op::Reload{}}, Op{Op::Refresh{}}}, 1},  // a plain change
  };
  for (const Case& c : cases) {
    after = 0;
    shared->pending_order = c.pending;
    keys.set(c.keys);
    Runtime::drain();
    EXPECT_EQ(take(f), c.sent);
    EXPECT_EQ(after, c.after_reloads);
    EXPECT_EQ(shared->row_keys, c.keys);
    EXPECT_FALSE(shared->pending_order);
  }
}

TEST(ListWatches, ScrollFlagAndRefreshRequests) {
  ListFixture f;
  NodeId list = f.add("lumo.list");
  list::configure(list, counted(5));
  auto scroll = Signal<std::optional<std::uint64_t>>::create(std::nullopt);
  auto flag = Signal<bool>::create(false);
  auto trigger = Signal<std::uint64_t>::create(0);
  list::scroll_request_watch(list, [scroll] { return scroll.get(); });
  list::flag_watch(list, [flag] { return flag.get(); });
  list::refresh_watch(list, trigger);
  Runtime::drain();
  EXPECT_TRUE(take(f).empty());

  scroll.set(9);
  // This drain has to run before scroll goes back to none, or the watch would not see 9 at all.
  // With five rows, 9 is cut to the last row, 4.
  Runtime::drain();
  scroll.set(std::nullopt);
  flag.set(true);
  Runtime::drain();
  trigger.set(1);
  trigger.set(2);
  Runtime::drain();
  EXPECT_THAT(take(f), ElementsAre(Op{Op::Value{4}}, Op{Op::Flag{true}}, Op{Op::Refresh{}}))
      << "a clamped scroll, no scroll for none, one refresh for two writes in a turn";
}

struct Hierarchy {
  // root 1 > 2 > 3 > 4; 5 at the top level
  std::shared_ptr<tree_piece::TreeShared> shared = std::make_shared<tree_piece::TreeShared>();
  std::vector<std::string> calls;
  Hierarchy() {
    // Keys are decimal numbers, so "4" hashes to item 4. A key that does not start with a number
    // would make stoull throw.
    shared->key_hash = [](std::string_view key) { return std::stoull(std::string(key)); };
    shared->parent_of = [](std::uint64_t item) -> std::optional<std::uint64_t> {
      // The walk up from 4 gives 3, 2 and 1 and ends there, since 1 has no parent.
      if (item >= 2 && item <= 4) return item - 1;
      return std::nullopt;
    };
  }
};

TEST(TreeWatches, RevealAndSelectExpandTheAncestorsFirst) {
  ListFixture f;
  NodeId tree = f.add("lumo.tree");
  tree_piece::configure(tree, std::make_shared<TreeConfig>());
  Hierarchy h;
  auto target = Signal<std::optional<std::uint64_t>>::create(std::nullopt);
  auto reveal = Signal<std::optional<std::string>>::create(std::nullopt);
  auto select = Signal<std::optional<std::string>>::create(std::nullopt);
  std::vector<std::uint64_t> visible{1, 5};
  tree_piece::reveal_watch(
      tree, h.shared, [reveal] { return reveal.get(); },
      [&](std::uint64_t item, bool open) {
        h.calls.push_back(lumo::format("expand {} {}", item, open));
        // Opening item 1 is what brings 2 to 4 into view, and reveal opens it last. The visible
        // rows therefore have to be read after the expansions; read earlier, item 4 would not be
        // found.
        if (item == 1) visible = {1, 2, 3, 4, 5};
      },
      [&] { return visible; }, target);
  h.shared->lazy_children = true;
  // Item 2 answers that it was not built, so on_expanded is skipped for it, yet it is still
  // expanded and joins the expanded set.
  h.shared->build_node = [](std::uint64_t item) { return item != 2; };
  h.shared->on_expanded = [&](std::uint64_t item) {
    h.calls.push_back(lumo::format("built {}", item));
  };
  tree_piece::select_watch(tree, h.shared, [select] { return select.get(); });
  Runtime::drain();

  reveal.set("4");
  Runtime::drain();
  // Reveal works upwards from the nearest parent and leaves item 4 itself closed.
  EXPECT_THAT(h.calls, ElementsAre("expand 3 true", "expand 2 true", "expand 1 true"));
  // The target is a row index, not an item: item 4 stands at index 3 of {1, 2, 3, 4, 5}.
  EXPECT_EQ(target.get_untracked(), 3u);

  h.calls.clear();
  reveal.set("7");  // not a row: nothing written
  Runtime::drain();
  EXPECT_EQ(target.get_untracked(), 3u);

  f.sent->tree_ops.clear();
  select.set("4");
  Runtime::drain();
  // Select opens the ancestors from the root down, the reverse of reveal, and names item 4 only
  // after its whole path is open.
  EXPECT_THAT(f.sent->tree_ops,
              ElementsAre(TOp{TOp::ItemFlag{1, kExpanded}}, TOp{TOp::ItemFlag{2, kExpanded}},
                          TOp{TOp::ItemFlag{3, kExpanded}}, TOp{TOp::Value{4}}));
  EXPECT_THAT(h.shared->expanded, UnorderedElementsAre(1, 2, 3));
  EXPECT_THAT(h.calls, ElementsAre("built 1", "built 3")) << "only nodes that were built";
}

TEST(TreeWatches, ExpandedSetIsDiffedAgainstTheCurrentSet) {
  ListFixture f;
  NodeId tree = f.add("lumo.tree");
  tree_piece::configure(tree, std::make_shared<TreeConfig>());
  Hierarchy h;
  auto expanded = Signal<std::vector<std::uint64_t>>::create({1, 2});
  tree_piece::expanded_watch(tree, h.shared, [expanded] { return expanded.get(); });
  Runtime::drain();
  EXPECT_TRUE(f.sent->tree_ops.empty()) << "the first value changes nothing";

  // The diff starts from this set, not from the signal's earlier value. Going from {1, 2, 5} to
  // {2, 3} opens 3, closes 1 and 5 and leaves 2 alone; measured against {1, 2}, item 5 would stay
  // open.
  h.shared->expanded = {1, 2, 5};  // 5 expanded by the user
  expanded.set({2, 3});
  Runtime::drain();
  EXPECT_THAT(f.sent->tree_ops, UnorderedElementsAre(TOp{TOp::ItemFlag{3, kExpanded}},
                                                     TOp{TOp::ItemFlag{1, kCollapsed}},
                                                     TOp{TOp::ItemFlag{5, kCollapsed}}));
  EXPECT_THAT(h.shared->expanded, UnorderedElementsAre(2, 3));
}

TEST(TreeWatches, SelectionAndItems) {
  ListFixture f;
  testing::ManualLoop loop;
  NodeId tree = f.add("lumo.tree");
  tree_piece::configure(tree, std::make_shared<TreeConfig>());
  Hierarchy h;
  auto selected = Signal<std::optional<std::uint64_t>>::create(std::nullopt);
  auto items = Signal<std::vector<std::string>>::create({"1"});
  tree_piece::selection_binding(
      tree, [selected] { return selected.get(); },
      [](std::uint64_t item) { return std::vector<std::uint64_t>{item * 2}; });
  tree_piece::items_watch(tree, h.shared, [items] { return items.get(); });
  Runtime::drain();
  EXPECT_EQ(loop.run_ready(), 0u) << "no selection posts nothing";
  selected.set(3);
  items.set({"4", "2"});
  Runtime::drain();
  // The selection is a posted job, so the drain alone does not apply it.
  loop.run_ready();
  // The keys are hashed in the order given, so "4", "2" becomes {4, 2}. The first value, "1", was
  // not sent.
  EXPECT_THAT(f.sent->tree_ops, ElementsAre(TOp{TOp::Items{{4, 2}}}));
  EXPECT_THAT(f.sent->list_ops, ElementsAre(Op{Op::Items{{6}}}));
}

}  // namespace
}  // namespace lumo::core

namespace lumo::core {
namespace {

TEST(TreeWatches, ReboundRowRebuildsAndTakesTheItemsId) {
  list_test::ListFixture f;
  NodeId row = f.add("lumo.label");
  std::vector<std::uint64_t> built;
  // The pair is the item and its depth: {7, 3} below rebuilds the row for item 7 and writes 3 to
  // the depth signal.
  auto bound = reactive::Signal<std::pair<std::uint64_t, std::uint16_t>>::create({4, 1});
  auto depth = reactive::Signal<double>::create(1);
  tree_piece::row_watch(
      row, [bound] { return bound.get(); }, [&](std::uint64_t item) { built.push_back(item); },
      depth,
      [](std::uint64_t item) -> std::optional<std::string> {
        if (item == 9) return std::nullopt;
        return lumo::format("item-{}", item);
      });
  reactive::Runtime::drain();
  EXPECT_TRUE(built.empty());
  bound.set({7, 3});
  reactive::Runtime::drain();
  EXPECT_THAT(built, ::testing::ElementsAre(7));
  EXPECT_EQ(depth.get_untracked(), 3.0);
  EXPECT_EQ(tree::find_by_element_id("item-7"), row);
  bound.set({9, 0});
  reactive::Runtime::drain();
  EXPECT_EQ(tree::element_id_of(row), "item-7") << "an item without an id leaves the row's id";
}

}  // namespace
}  // namespace lumo::core
