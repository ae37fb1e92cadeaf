// The list piece over a `ListItems` store: the list applies the store's changes since its last
// refresh and must end with exactly the store's items and key hashes, whatever mix of writes came
// in one turn; local edits confirmed through the store are not reloaded twice.
#include "lumo/pieces/lists/list_items.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <span>

#include "list_fixture.hpp"
#include "lumo/pieces/containers.hpp"
#include "lumo/pieces/lists/list.hpp"
#include "lumo/testing/isolated.hpp"

namespace lumo::pieces {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using Item = std::pair<std::string, int>;
using Items = std::vector<Item>;

// A list over a store whose rows record the value they show, and which counts key calls.
struct StoreModel : list_test::ShownRows {
  // The tests rely on these four items and their positions.
  ListItems<Item> items{Items{{"a", 1}, {"b", 2}, {"c", 3}, {"d", 4}}};
  // Shared, because the key function is copied into the list while the test goes on reading and
  // resetting the count.
  std::shared_ptr<int> key_calls = std::make_shared<int>(0);

  // Each call makes a separate list over the same store, and all of them add to the one key_calls
  // counter.
  List<Item> list() const {
    return List<Item>(
        items,
        [calls = key_calls](const Item& i) {
          ++*calls;
          return i.first;
        },
        row_factory<Item>());
  }
  // What the list must hold: the store's key hashes and values, in order.
  [[nodiscard]] std::vector<std::uint64_t> expected_ids() const {
    // The store is read untracked here, since the test only wants a snapshot and no dependency on
    // it.
    std::vector<std::uint64_t> ids;
    for (const Item& i : reactive::untrack([&] { return items.get(); })) {
      ids.push_back(key_hash(i.first));
    }
    return ids;
  }
};

// Asks the list's driver for each row's id, so it covers all rows the list holds, including those
// not bound to a cell.
std::vector<std::uint64_t> ids_of(list_test::ListWorld& w, NodeId node) {
  core::ListDriver d = w.driver(node);
  std::vector<std::uint64_t> ids;
  for (std::uint64_t i = 0; i < d.row_count(); ++i) ids.push_back(d.item_id(i));
  return ids;
}

TEST(ListFromStore, HoldsTheStoresItemsAfterEveryMixOfWrites) {
  struct Step {
    const char* name;
    std::function<void(ListItems<Item>&)> edit;
  };
  // The steps are cumulative: each starts from the store the previous one left, so their order and
  // indices belong together. Each step must leave at least three items, because three cells are
  // bound and checked after it.
  const std::vector<Step> steps = {
      {"one value changed", [](auto& s) { s.update(1, [](Item& i) { i.second = 20; }); }},
      {"one key changed", [](auto& s) { s.set(0, Item{"z", 10}); }},
      {"inserted at the front", [](auto& s) { s.insert(0, Item{"x", 9}); }},
      {"erased in the middle", [](auto& s) { s.erase(2); }},
      {"moved from first to last", [](auto& s) { s.move(0, 3); }},
      {"moved from last to first", [](auto& s) { s.move(3, 0); }},
      // Several writes in one turn: each change must be applied with the item it wrote, not
      // with what stands at its position once the turn is over.
      {"changed, then inserted before it",
       [](auto& s) {
         // The store holds x, z, c, d here. Writing p at 1 and then inserting q in front gives q,
         // x, p, c, d, so by the end of the turn position 1 holds x and the recorded change must
         // still carry p.
         s.set(1, Item{"p", 30});
         s.insert(0, Item{"q", 31});
       }},
      {"changed, then erased",
       [](auto& s) {
         // The changed item is gone when the turn ends and position 2 holds c, which must not
         // receive the change.
         s.update(2, [](Item& i) { i.second = 32; });
         s.erase(2);
       }},
      {"inserted, then moved",
       [](auto& s) {
         // The size is read after the append, so the move takes r from index 4 to 1 and gives q,
         // r, x, c, d.
         s.push_back(Item{"r", 33});
         s.move(s.size() - 1, 1);
       }},
      {"a range reordered",
       [](auto& s) {
         // Rotates the first three items left by one: q, r, x becomes r, x, q, with c and d
         // untouched.
         s.edit(0, 3, [](std::span<Item> v) { std::rotate(v.begin(), v.begin() + 1, v.end()); });
       }},
      {"more changes than are kept",
       [](auto& s) {
         // Positions 0, 1 and 2 are written in turn, so the last writes, n = 198, 199 and 197,
         // leave the values 298, 299 and 297 there.
         for (int n = 0; n < 200; ++n) s.update(n % 3, [n](Item& i) { i.second = 100 + n; });
       }},
      {"replaced whole", [](auto& s) { s.assign(Items{{"m", 1}, {"n", 2}, {"o", 3}}); }},
      {"emptied and refilled",
       [](auto& s) {
         // The store is empty only within the turn. It ends as u, w, v, so the cells show 5, 7, 6.
         s.assign({});
         s.push_back(Item{"u", 5});
         s.push_back(Item{"v", 6});
         s.insert(1, Item{"w", 7});
       }},
  };
  list_test::ListWorld w;
  StoreModel m;
  NodeId node = PieceBuilder(m.list()).build(w.h.root());
  // Binds the cells before the first step, so that each later call finds them mounted and can only
  // rebind them.
  w.show(node, 3);
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    step.edit(m.items);
    reactive::Runtime::drain();
    EXPECT_EQ(w.last_op(node), core::ListOp{core::ListOp::Reload{}});
    EXPECT_EQ(ids_of(w, node), m.expected_ids());
    // Plays the native view's answer to the reload: it binds the same three cells to positions 0
    // to 2 again.
    w.show(node, 3);
    std::vector<int> want;
    for (const Item& i : reactive::untrack([&] { return m.items.get(); })) {
      if (want.size() < 3) want.push_back(i.second);
    }
    // Values come out by row serial, and the rows were built in position order, so they line up
    // with the store's first three items.
    EXPECT_THAT(m.values(), ElementsAreArray(want));
  }
  // The three cells were rebound through every step, never rebuilt.
  EXPECT_EQ(*m.built, 3);
}

// With 1000 items, hashing all keys again after a small change would show at once in the counter,
// which is reset after the build.
TEST(ListFromStore, OneChangedItemCostsOneKeyCall) {
  list_test::ListWorld w;
  StoreModel m;
  Items many;
  for (int i = 0; i < 1000; ++i) many.emplace_back("k" + std::to_string(i), i);
  m.items.assign(many);
  NodeId node = PieceBuilder(m.list()).build(w.h.root());
  *m.key_calls = 0;

  m.items.update(500, [](Item& i) { i.second = -1; });
  reactive::Runtime::drain();
  // The update touches only the value, yet the key is computed once, since the list cannot know
  // that the key stayed the same.
  EXPECT_EQ(*m.key_calls, 1);
  EXPECT_EQ(w.driver(node).item_id(500), key_hash("k500"));

  m.items.set(500, Item{"renamed", 0});
  reactive::Runtime::drain();
  // The counter is not reset in between, so 2 means one more call for the replaced item.
  EXPECT_EQ(*m.key_calls, 2);
  EXPECT_EQ(w.driver(node).item_id(500), key_hash("renamed"));
  EXPECT_EQ(w.driver(node).item_id(501), key_hash("k501"));
}

// When the store's change brings the list to what the local edit already made of it, no operation
// is sent. Deleting row 1 locally leaves a, c, d, and erase(1) on the store gives the same. If the
// store changes something else instead, its items win: b comes back and the list reloads.
TEST(ListFromStore, LocalEditsConfirmedThroughTheStoreAreNotReloadedTwice) {
  struct Case {
    const char* name;
    std::function<void(NodeId)> local;
    std::function<void(ListItems<Item>&)> confirm;
    bool reloads;  // the confirmation differs from the local edit
    std::vector<std::string> keys;
  };
  const std::vector<Case> cases = {
      {"delete confirmed",
       [](NodeId n) { ASSERT_TRUE(core::list::delete_row(n, 1)); },
       [](auto& s) { s.erase(1); },
       false,
       {"a", "c", "d"}},
      {"move confirmed",
       [](NodeId n) { ASSERT_TRUE(core::list::reorder_row(n, 0, 2)); },
       [](auto& s) { s.move(0, 2); },
       false,
       {"b", "c", "a", "d"}},
      {"delete left unconfirmed",
       [](NodeId n) { ASSERT_TRUE(core::list::delete_row(n, 1)); },
       [](auto& s) { s.update(3, [](Item& i) { i.second = 40; }); },
       true,
       {"a", "b", "c", "d"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    list_test::ListWorld w;
    StoreModel m;
    // The callbacks do nothing, so the store changes only when the case's confirm function writes
    // to it.
    NodeId node =
        PieceBuilder(std::move(m.list())
                         .on_delete(DeleteSpec{.on_delete = [](std::uint64_t) {}})
                         .reorder(MoveSpec{.on_move = [](std::uint64_t, std::uint64_t) {}}))
            .build(w.h.root());
    c.local(node);
    // Counted after the local edit, so whatever that edit itself sent to the widget is left out.
    std::size_t before = w.applied(node);
    c.confirm(m.items);
    reactive::Runtime::drain();
    EXPECT_EQ(w.applied(node), before + (c.reloads ? 1 : 0));
    std::vector<std::uint64_t> want;
    for (const std::string& k : c.keys) want.push_back(key_hash(k));
    EXPECT_EQ(ids_of(w, node), want);
    // A later change is applied to the store's items, not once more to the local edit.
    m.items.update(0, [](Item& i) { i.second = 50; });
    reactive::Runtime::drain();
    // The later change always costs one more update: 2 in total where the confirmation reloaded, 1
    // where it did not.
    EXPECT_EQ(w.applied(node), before + (c.reloads ? 2 : 1));
    EXPECT_EQ(ids_of(w, node), m.expected_ids());
  }
}

// The second list is built after the erase and so starts from b, c, d, while the first has already
// applied that change. Both must then apply the same two writes: inserting n gives b, n, c, d, and
// moving 0 to 2 gives n, c, b, d. One list refreshing must not use up the changes for the other.
TEST(ListFromStore, ListsSharingAStoreEachFollowIt) {
  list_test::ListWorld w;
  StoreModel m;
  NodeId first = PieceBuilder(m.list()).build(w.h.root());
  m.items.erase(0);
  reactive::Runtime::drain();
  NodeId second = PieceBuilder(m.list()).build(w.h.root());
  m.items.insert(1, Item{"n", 0});
  m.items.move(0, 2);
  reactive::Runtime::drain();
  EXPECT_EQ(ids_of(w, first), m.expected_ids());
  EXPECT_EQ(ids_of(w, second), m.expected_ids());
  EXPECT_THAT(ids_of(w, first),
              ElementsAre(key_hash("n"), key_hash("c"), key_hash("b"), key_hash("d")));
}

TEST(ListItems, WritesOutsideTheItemsStopAndChangeNothing) {
  struct Case {
    const char* name;
    std::function<void(ListItems<Item>&)> write;
  };
  // The store has three items, so 3 is the first index past them; insert is tried one further, at
  // 4. The two edits fail for different reasons: 2..4 runs past the end and 2..1 ends before it
  // begins.
  const std::vector<Case> cases = {
      {"set", [](auto& s) { s.set(3, Item{}); }},
      {"update", [](auto& s) { s.update(3, [](Item&) {}); }},
      {"insert", [](auto& s) { s.insert(4, Item{}); }},
      {"erase", [](auto& s) { s.erase(3); }},
      {"move to", [](auto& s) { s.move(0, 3); }},
      {"move from", [](auto& s) { s.move(3, 0); }},
      {"edit", [](auto& s) { s.edit(2, 4, [](std::span<Item>) {}); }},
      {"edit reversed", [](auto& s) { s.edit(2, 1, [](std::span<Item>) {}); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh store for each case, so one write cannot affect the next check.
    ListItems<Item> items(Items{{"a", 1}, {"b", 2}, {"c", 3}});
    std::string text = testing::panic_text([&] { c.write(items); });
    EXPECT_THAT(text, ::testing::HasSubstr("ListItems: index out of range"));
    // The items are read after the panic to show that the range is checked before anything is
    // changed.
    EXPECT_EQ(reactive::untrack([&] { return items.get(); }),
              (Items{{"a", 1}, {"b", 2}, {"c", 3}}));
  }
}

}  // namespace
}  // namespace lumo::pieces
