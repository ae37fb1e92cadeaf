// The list piece on the recording renderer: rows built once and rebound, local edits with pending
// keys, selection and the list node's events.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <limits>
#include <map>

#include "list_fixture.hpp"
#include "lumo/core/events.hpp"
#include "lumo/pieces/containers.hpp"
#include "lumo/pieces/lists/list.hpp"
#include "lumo/testing/isolated.hpp"

namespace lumo::pieces {
namespace {

using ::testing::ElementsAre;
using Items = std::vector<std::pair<std::string, int>>;
using Item = std::pair<std::string, int>;

// A list over a signal of (key, value) items whose rows record the value they show.
struct Model : list_test::ShownRows {
  // The tests lean on this layout: "a" is row 0 with value 1, "b" row 1 with value 2 and "c" row 2
  // with value 3, so an index, a key and a value can be told apart in the assertions.
  reactive::Signal<Items> items =
      reactive::Signal<Items>::create(Items{{"a", 1}, {"b", 2}, {"c", 3}});

  // Every call makes a separate list. The source lambda keeps its own handle to the same signal
  // and reads it with a tracked get, so setting `items` after the build still reaches the list.
  List<Item> list() const {
    return List<Item>([s = items] { return s.get(); }, [](const Item& i) { return i.first; },
                      row_factory<Item>());
  }
};

TEST(ListPiece, RowsAreReboundToChangedItemsNeverRebuilt) {
  list_test::ListWorld w;
  Model m;
  NodeId node = PieceBuilder(m.list()).build(w.h.root());
  w.show(node, 3);
  EXPECT_EQ(*m.built, 3);
  EXPECT_THAT(m.values(), ElementsAre(1, 2, 3));

  // One item changed, one inserted, one removed: the three cells are rebound in place.
  m.items.set(Items{{"x", 9}, {"a", 1}, {"b", 20}});
  reactive::Runtime::drain();
  // One reload covers the change, the insertion and the removal together. It carries no rows,
  // which is why the test shows the node again before it looks at the values.
  EXPECT_EQ(w.last_op(node), core::ListOp{core::ListOp::Reload{}});
  w.show(node, 3);
  // The build counter stands at 3 from the first show, so the new values can only have come
  // through rebinding the existing cells.
  EXPECT_EQ(*m.built, 3);
  EXPECT_THAT(m.values(), ElementsAre(9, 1, 20));
  // A row's id is the hash of its key, not its position: row 0 was "a" before the change and
  // answers with the hash of "x" now.
  EXPECT_EQ(w.driver(node).item_id(0), key_hash("x"));
}

TEST(ListPiece, RowsBeyondTheItemsBuildNothing) {
  list_test::ListWorld w;
  Model m;
  // The items are emptied before the build, so the list never has a row and the item factory has
  // no reason to run.
  m.items.set({});
  reactive::Runtime::drain();
  NodeId node = PieceBuilder(m.list()).build(w.h.root());
  core::ListDriver d = w.driver(node);
  EXPECT_EQ(d.row_count(), 0u);
  // Zero is the answer for a row that does not exist; asking past the end is allowed.
  EXPECT_EQ(d.item_id(0), 0u);
  // This asks the list's own row builder directly, past the end. The result has no content, yet
  // its rebind function is still there and may be called.
  core::BuiltRow row = core::tree::list_state(node)->build_row(0);
  EXPECT_EQ(row.content, nullptr);
  (*row.rebind)(0);  // does nothing
  EXPECT_EQ(*m.built, 0);
}

TEST(ListPiece, LocalDeleteIsNotReloadedAgainWhenTheApplicationConfirmsIt) {
  list_test::ListWorld w;
  Model m;
  std::vector<std::uint64_t> deleted;
  NodeId node = PieceBuilder(std::move(m.list()).on_delete(DeleteSpec{
                                 .label = std::nullopt,
                                 .on_delete = [&](std::uint64_t i) { deleted.push_back(i); }}))
                    .build(w.h.root());
  // The row goes from the native list at once and the handler hears index 1, while the signal
  // still holds three items. From here until the application answers, the list and its source
  // differ.
  ASSERT_TRUE(core::list::delete_row(node, 1).has_value());
  EXPECT_THAT(deleted, ElementsAre(1u));
  EXPECT_EQ(w.driver(node).row_count(), 2u);
  // Counted after the delete, so operations sent by the delete itself do not enter the comparison
  // below.
  std::size_t before = w.applied(node);
  m.items.set(Items{{"a", 1}, {"c", 3}});  // the application confirms
  reactive::Runtime::drain();
  EXPECT_EQ(w.applied(node), before);
  // The keys are "a" and "c" as before and only the value of "c" moves from 3 to 4. The reload
  // shows that a local edit excuses just the one confirming change, and later updates are not
  // swallowed.
  m.items.set(Items{{"a", 1}, {"c", 4}});  // a later change with the same keys reloads
  reactive::Runtime::drain();
  EXPECT_EQ(w.applied(node), before + 1);
}

TEST(ListPiece, LocalDeleteLeftUnconfirmedComesBackAtTheNextChange) {
  list_test::ListWorld w;
  Model m;
  // A second dependency of the source. Setting it makes the source run again while the items stay
  // as they were, which is how a change that does not confirm the delete is produced.
  auto other = reactive::Signal<int>::create(0);
  NodeId node = PieceBuilder(List<Item>(
                                 [s = m.items, other] {
                                   // Subscribes the source to `other` without using its value;
                                   // without this line, setting `other` would not make the list
                                   // look at its items again.
                                   other.track();
                                   return s.get();
                                 },
                                 [](const Item& i) { return i.first; },
                                 [](RowItem<Item>) -> PiecePtr { return boxed(Spacer{}); })
                                 .on_delete(DeleteSpec{.on_delete = [](std::uint64_t) {}}))
                    .build(w.h.root());
  ASSERT_TRUE(core::list::delete_row(node, 0).has_value());
  EXPECT_EQ(w.driver(node).row_count(), 2u);
  std::size_t before = w.applied(node);
  // The source returns "a", "b", "c" again, but the list expects "b", "c" after the local delete.
  // The keys differ, so the list reloads and the deleted row returns, giving three rows.
  other.set(1);
  reactive::Runtime::drain();
  EXPECT_EQ(w.applied(node), before + 1);
  EXPECT_EQ(w.driver(node).row_count(), 3u);
}

TEST(ListPiece, MovesFollowTheGuardAndAreNotReloadedTwice) {
  struct Case {
    const char* name;
    bool enabled;
    // Without a verdict no guard is installed at all, which is a different case from a guard that
    // answers.
    std::optional<MoveVerdict> verdict;
    std::uint64_t from, to;
    std::optional<std::uint64_t> landed;  // none: refused
    std::vector<std::string> order;
  };
  // The destination is the row's final index, after it has been taken out: moving 0 to 2 in a, b,
  // c leaves b, c and puts "a" at index 2. In the redirect case the guard answers 5, which is
  // limited to the last index, 2, so a request for 1 ends in the same order.
  for (const Case& c : {
           Case{"no guard", true, std::nullopt, 0, 2, 2, {"b", "c", "a"}},
           Case{"backwards", true, std::nullopt, 2, 0, 0, {"c", "a", "b"}},
           Case{"disabled", false, MoveVerdict{}, 0, 2, std::nullopt, {"a", "b", "c"}},
           Case{"denied",
                true,
                MoveVerdict{MoveVerdict::Kind::Deny, 0},
                0,
                1,
                std::nullopt,
                {"a", "b", "c"}},
           Case{"redirect clamped",
                true,
                MoveVerdict{MoveVerdict::Kind::Redirect, 5},
                0,
                1,
                2,
                {"b", "c", "a"}},
       }) {
    list_test::ListWorld w;
    Model m;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> moves;
    MoveSpec spec{.on_move = [&](std::uint64_t f, std::uint64_t t) { moves.emplace_back(f, t); },
                  .enabled = BoolValue{c.enabled, {}}};
    if (c.verdict) spec.guard = [v = *c.verdict](std::uint64_t, std::uint64_t) { return v; };
    NodeId node = PieceBuilder(std::move(m.list()).reorder(spec)).build(w.h.root());
    auto result = core::list::reorder_row(node, c.from, c.to);
    // This has to be an assertion that stops the test, since `*result` is read further down and
    // must hold a value whenever `landed` does.
    ASSERT_EQ(result.has_value(), c.landed.has_value()) << c.name;
    std::vector<std::string> order;
    core::ListDriver d = w.driver(node);
    for (std::uint64_t i = 0; i < d.row_count(); ++i) {
      // Ids are hashes and cannot be turned back into keys, so each one is compared with the
      // hashes of the known keys. An id that matches none adds nothing and makes `order` come out
      // too short.
      for (const char* k : {"a", "b", "c"}) {
        if (d.item_id(i) == key_hash(k)) order.emplace_back(k);
      }
    }
    EXPECT_EQ(order, c.order) << c.name;
    // A refused move must leave no trace: the order was checked just above, and the move handler
    // must not have been called. There is nothing to confirm, so the case ends here.
    if (!c.landed) {
      EXPECT_TRUE(moves.empty()) << c.name;
      continue;
    }
    // Both the result and the handler report where the row landed, not where it was asked to go:
    // the redirect case asks for 1 and both say 2.
    EXPECT_EQ(*result, *c.landed) << c.name;
    EXPECT_THAT(moves, ElementsAre(std::pair(c.from, *c.landed))) << c.name;
    std::size_t before = w.applied(node);
    Items confirmed;
    // Each key gets its original value back, so the confirmation differs from the old items in
    // order alone and matches the keys the local move recorded.
    for (const std::string& k : order) confirmed.emplace_back(k, k == "a" ? 1 : k == "b" ? 2 : 3);
    m.items.set(confirmed);
    reactive::Runtime::drain();
    EXPECT_EQ(w.applied(node), before) << c.name;
  }
}

TEST(ListPiece, SwipeActionsAreOfferedAndRunBySide) {
  list_test::ListWorld w;
  Model m;
  std::vector<std::string> ran;
  // The actions are made per row: the label and the handler both carry the row number, so the
  // assertions can tell which row was asked for.
  SwipeFn trailing = [&ran](std::uint64_t row) {
    return std::vector<SwipeAction>{
        SwipeAction{.label = "Remove " + std::to_string(row),
                    .handler = [&ran, row] { ran.push_back("remove " + std::to_string(row)); }}};
  };
  NodeId node = PieceBuilder(std::move(m.list()).trailing_swipe(trailing)).build(w.h.root());
  auto config = core::tree::list_state(node);
  // Only the trailing side was given actions, so the leading side offers an empty list.
  EXPECT_TRUE(config->swipe->offer(1, core::SwipeEdge::Leading).empty());
  auto offered = config->swipe->offer(1, core::SwipeEdge::Trailing);
  ASSERT_EQ(offered.size(), 1u);
  EXPECT_EQ(offered[0].label, "Remove 1");

  // The action is named by its index and by the label offered for that row; the label of the
  // action that ran comes back as the result.
  auto swiped = core::list::perform_swipe(node, 2, core::SwipeEdge::Trailing, 0, "Remove 2");
  ASSERT_TRUE(swiped.has_value());
  EXPECT_EQ(*swiped, "Remove 2");
  EXPECT_THAT(ran, ElementsAre("remove 2"));
  // An action index past the offer reaches the list but runs nothing.
  config->swipe->perform(0, core::SwipeEdge::Trailing, 4);
  EXPECT_THAT(ran, ElementsAre("remove 2"));
}

// The list's own edits, called as a back end or the core list layer calls them: an edit outside
// the rows changes nothing and raises nothing; an edit inside records the keys the native list now
// shows, so the application confirming it causes no second reload.
TEST(ListPiece, LocalEditsRecordWhatTheNativeListShows) {
  using Edit = std::function<void(core::ListConfig&)>;
  struct Case {
    const char* name;
    Items start;
    Edit edit;
    std::vector<std::string> order;
    std::vector<std::string> events;
    // True where the edit recorded no keys. Setting the very same items then still counts as a
    // change and reloads. A move onto itself also leaves the order alone, but it records keys, so
    // its confirmation is absorbed.
    bool confirm_reloads;  // setting the source to `order` afterwards
  };
  const Items abc{{"a", 1}, {"b", 2}, {"c", 3}};
  // With three rows, index 3 is the first one outside, so the "past the end" cases test the exact
  // boundary. The last case casts 7 to a swipe edge: a value that is not the leading edge is
  // handled as trailing, hence "trailing 1".
  const std::vector<Case> cases = {
      {"delete past the end",
       abc,
       [](core::ListConfig& c) { c.remove->remove(3); },
       {"a", "b", "c"},
       {},
       true},
      {"delete the only row",
       Items{{"a", 1}},
       [](core::ListConfig& c) { c.remove->remove(0); },
       {},
       {"deleted 0"},
       false},
      {"move onto itself",
       abc,
       [](core::ListConfig& c) { c.reorder->commit(1, 1); },
       {"a", "b", "c"},
       {"moved 1 1"},
       false},
      {"move past the end",
       abc,
       [](core::ListConfig& c) { c.reorder->commit(0, 3); },
       {"a", "b", "c"},
       {},
       true},
      {"move backwards",
       abc,
       [](core::ListConfig& c) { c.reorder->commit(2, 0); },
       {"c", "a", "b"},
       {"moved 2 0"},
       false},
      {"swipe past the end",
       abc,
       [](core::ListConfig& c) { c.swipe->perform(3, core::SwipeEdge::Trailing, 0); },
       {"a", "b", "c"},
       {},
       true},
      {"swipe on any other side byte",
       abc,
       [](core::ListConfig& c) { c.swipe->perform(1, static_cast<core::SwipeEdge>(7), 0); },
       {"a", "b", "c"},
       {"trailing 1"},
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    list_test::ListWorld w;
    Model m;
    // Set and drained before the list is built, so the starting items do not show up as a change
    // of the list.
    m.items.set(c.start);
    reactive::Runtime::drain();
    std::vector<std::string> events;
    // Makes a swipe function whose single action logs its side and row, for example "trailing 1".
    // The name is copied into both lambdas because they run after this call has returned.
    auto side = [&events](std::string name) {
      return SwipeFn([&events, name](std::uint64_t row) {
        return std::vector<SwipeAction>{SwipeAction{.label = name, .handler = [&events, name, row] {
                                                      events.push_back(name + " " +
                                                                       std::to_string(row));
                                                    }}};
      });
    };
    // Every case installs all the handlers, so an edit that raised the wrong event, or an extra
    // one, would show in the log.
    NodeId node =
        PieceBuilder(std::move(m.list())
                         .on_delete(DeleteSpec{.on_delete =
                                                   [&](std::uint64_t i) {
                                                     events.push_back("deleted " +
                                                                      std::to_string(i));
                                                   }})
                         .reorder(MoveSpec{.on_move =
                                               [&](std::uint64_t f, std::uint64_t t) {
                                                 events.push_back("moved " + std::to_string(f) +
                                                                  " " + std::to_string(t));
                                               }})
                         .leading_swipe(side("leading"))
                         .trailing_swipe(side("trailing")))
            .build(w.h.root());
    // The edit goes straight to the list's configuration and not through the core list functions,
    // so the range checks met here are the list's own.
    c.edit(*core::tree::list_state(node));
    EXPECT_EQ(events, c.events);
    core::ListDriver d = w.driver(node);
    Items confirmed;
    std::vector<std::string> order;
    // Rebuilds from the row ids what the native list shows now, with the values of the starting
    // items. Setting the result plays the application accepting exactly that state; for the
    // deleted only row it is an empty list.
    for (std::uint64_t i = 0; i < d.row_count(); ++i) {
      for (const Item& item : c.start) {
        if (d.item_id(i) == key_hash(item.first)) {
          order.push_back(item.first);
          confirmed.push_back(item);
        }
      }
    }
    EXPECT_EQ(order, c.order);
    std::size_t before = w.applied(node);
    m.items.set(confirmed);
    reactive::Runtime::drain();
    EXPECT_EQ(w.applied(node), before + (c.confirm_reloads ? 1 : 0));
  }
}

// Section keys: one per row, kept in step by local deletes and moves; header rows are built by
// the header factory from a row of their section; a sectioned list is not offered for deleting.
TEST(ListPiece, SectionKeysFollowTheItemsAndTheLocalEdits) {
  list_test::ListWorld w;
  Model m;
  // The value doubles as the section key here: "a" and "b" share section 1, "c" is in section 2
  // and "d" in section 3.
  m.items.set(Items{{"a", 1}, {"b", 1}, {"c", 2}, {"d", 3}});
  reactive::Runtime::drain();
  auto headers = std::make_shared<std::vector<std::string>>();
  SectionSpec<Item> spec{
      .section_key =
          [s = m.items](std::uint64_t i) {
            // Reads the application's items by index. After a local delete these still hold the
            // removed row, so asking again would give 1 for row 1 where the list must already say
            // 2.
            return static_cast<std::uint64_t>(s.get_untracked()[i].second);
          },
      .header_factory = [headers](RowItem<Item> row) -> PiecePtr {
        headers->push_back(row.key());
        return boxed(Spacer{});
      },
  };
  auto list = std::move(m.list())
                  .sections(spec)
                  .on_delete(DeleteSpec{.on_delete = [](std::uint64_t) {}})
                  .reorder(MoveSpec{.on_move = [](std::uint64_t, std::uint64_t) {}});
  // Read before the list is moved into the builder. A delete handler is set, yet `deletable` is
  // false because the list has sections.
  ListProps props = list.props();
  EXPECT_TRUE(props.has_sections);
  EXPECT_FALSE(props.deletable);
  NodeId node = PieceBuilder(std::move(list)).build(w.h.root());
  auto config = core::tree::list_state(node);
  auto sections = [&] {
    std::vector<std::uint64_t> v;
    // Five are read for four rows, so the last shows the answer for a missing row, which is 0.
    for (std::uint64_t i = 0; i < 5; ++i) v.push_back(config->section_key(i));
    return v;
  };
  EXPECT_THAT(sections(), ElementsAre(1, 1, 2, 3, 0));
  core::BuiltRow header = config->build_header(2);
  EXPECT_NE(header.content, nullptr);
  EXPECT_THAT(*headers, ElementsAre("c"));

  ASSERT_TRUE(core::list::delete_row(node, 1).has_value());  // the delete pair stays
  EXPECT_THAT(sections(), ElementsAre(1, 2, 3, 0, 0));
  config->reorder->commit(0, 2);  // a moved row keeps its section key
  // The rows were a, c, d with keys 1, 2, 3; moving row 0 to index 2 gives c, d, a and so 2, 3, 1.
  EXPECT_THAT(sections(), ElementsAre(2, 3, 1, 0, 0));
  // These keys are not the ones the local edits left, so the application's order wins and the
  // section keys are computed afresh. "e" brings section 2 back after section 3: keys are kept per
  // row and equal ones need not be neighbours.
  m.items.set(Items{{"a", 1}, {"c", 2}, {"d", 3}, {"e", 2}});
  reactive::Runtime::drain();
  EXPECT_THAT(sections(), ElementsAre(1, 2, 3, 2, 0));
}

TEST(ListPiece, SelectionEventsNameTheRowsKeys) {
  list_test::ListWorld w;
  Model m;
  std::vector<std::string> picked;
  std::vector<std::vector<std::string>> changes;
  std::vector<std::string> activated;
  NodeId node =
      PieceBuilder(std::move(m.list())
                       .on_select([&](const std::string& k) { picked.push_back(k); })
                       .on_selection_change(
                           [&](const std::vector<std::string>& ks) { changes.push_back(ks); })
                       .on_activate([&](const std::string& k) { activated.push_back(k); }))
          .build(w.h.root());
  auto send = [&](core::EventPayload p) { core::dispatch_event(node.bits(), std::move(p)); };
  // Row 99 does not exist and is dropped; the others keep the order of the event, giving "c", "a".
  // A multiple selection does not call the single selection handler.
  send(core::ev::MultiSelected{{2, 99, 0}});
  // With no row 7 nothing is picked, but the change handler still runs with an empty list. The
  // valid row sent next raises both handlers.
  send(core::ev::Selected{7});
  send(core::ev::Selected{1});
  send(core::ev::Activated{3});
  send(core::ev::Activated{0});
  EXPECT_THAT(picked, ElementsAre("b"));
  EXPECT_THAT(changes, ElementsAre(ElementsAre("c", "a"), ElementsAre(), ElementsAre("b")));
  EXPECT_THAT(activated, ElementsAre("a"));
}

TEST(ListPiece, BoundSelectionSelectsAndRevealsOnlyOutsideChanges) {
  list_test::ListWorld w;
  Model m;
  // The binding holds the hash of a key, not a row index, so the operations expected below show
  // the list translating it: "b" becomes row 1.
  auto selected = reactive::Signal<std::optional<std::uint64_t>>::create(key_hash("b"));
  NodeId node =
      PieceBuilder(
          std::move(m.list()).selection(SelectionBinding{
              .selected_key = [selected] { return selected.get(); },
              .set_selected = [selected](std::optional<std::uint64_t> id) { selected.set(id); }}))
          .build(w.h.root());
  w.h.loop().run_ready();
  EXPECT_EQ(w.last_op(node), core::ListOp{core::ListOp::Items{{1}}});  // first run: no scroll

  selected.set(key_hash("c"));  // from outside: selected and scrolled to
  // The order matters: draining lets the list notice the new selection and post its work, and
  // running the loop then carries it out.
  reactive::Runtime::drain();
  w.h.loop().run_ready();
  EXPECT_EQ(w.last_op(node), core::ListOp{core::ListOp::Value{2}});

  // The user's selection is written back to the signal as the hash of "a". The last operation is
  // the selection itself and not a scroll, so the view does not jump under the user.
  core::dispatch_event(node.bits(), core::ev::Selected{0});  // the user's own: not scrolled
  w.h.loop().run_ready();
  EXPECT_EQ(w.last_op(node), core::ListOp{core::ListOp::Items{{0}}});
  EXPECT_EQ(selected.get_untracked(), key_hash("a"));
}

TEST(ListPiece, SelectedRowsArePostedOnlyWhenTheyChange) {
  list_test::ListWorld w;
  Model m;
  auto rows = reactive::Signal<std::vector<std::uint64_t>>::create({0});
  NodeId node = PieceBuilder(std::move(m.list()).selected_rows([rows] {
                  return rows.get();
                })).build(w.h.root());
  // The return value is the number of tasks run: one for the initial rows. The zero below shows
  // that setting equal rows posts nothing, rather than posting the same rows again.
  EXPECT_EQ(w.h.loop().run_ready(), 1u);
  EXPECT_EQ(w.last_op(node), core::ListOp{core::ListOp::Items{{0}}});
  rows.set({0});
  reactive::Runtime::drain();
  EXPECT_EQ(w.h.loop().run_ready(), 0u);
  rows.set({1, 2});
  reactive::Runtime::drain();
  w.h.loop().run_ready();
  // The extra parentheses are needed: braces do not shield the comma in `{1, 2}` from the macro,
  // which would otherwise see three arguments.
  EXPECT_EQ(w.last_op(node), (core::ListOp{core::ListOp::Items{{1, 2}}}));
}

TEST(ListPiece, FirstVisibleRowsAreWholeAndWrittenOnChange) {
  list_test::ListWorld w;
  Model m;
  // Starts at a value no case expects, so the first event is sure to be a real change.
  auto first = reactive::Signal<std::uint64_t>::create(77);
  int writes = 0;
  // Counts changes only; the first case expects one write, so watching does not report the initial
  // value.
  core::watch([first] { return first.get(); }, [&](const std::uint64_t&) { ++writes; });
  NodeId node = PieceBuilder(std::move(m.list()).first_visible(
                                 reactive::AnySignal<std::uint64_t>::create(first)))
                    .build(w.h.root());
  struct Case {
    double value;
    std::uint64_t expected;
    int writes;
  };
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  // The cases share one signal and one counter, so their order matters. 3.7 is cut to 3, and 0
  // follows as the second write. Minus one, NaN and infinity leave the 0 in place, while 1e30 is
  // finite but too large and becomes the largest integer. Repeating it writes nothing.
  for (Case c : {Case{3.7, 3, 1}, Case{-0.0, 0, 2}, Case{-1.0, 0, 2},
                 Case{std::numeric_limits<double>::quiet_NaN(), 0, 2},
                 Case{std::numeric_limits<double>::infinity(), 0, 2}, Case{1e30, kMax, 3},
                 Case{1e30, kMax, 3}}) {
    core::dispatch_event(node.bits(),
                         core::ev::Custom{.name = "lumo-list-first-visible", .value = c.value});
    EXPECT_EQ(first.get_untracked(), c.expected) << c.value;
    EXPECT_EQ(writes, c.writes) << c.value;
  }
}

TEST(ListPiece, ScrollRequestsActEveryTimeButNotAtBuild) {
  list_test::ListWorld w;
  Model m;
  auto target = reactive::Signal<std::optional<std::uint64_t>>::create(1);
  NodeId node = PieceBuilder(std::move(m.list()).scroll_to(target)).build(w.h.root());
  std::size_t built = w.applied(node);
  // Clearing the target is not a request, so nothing is sent.
  target.set(std::nullopt);
  reactive::Runtime::drain();
  EXPECT_EQ(w.applied(node), built);
  target.set(2);
  reactive::Runtime::drain();
  // The same target again must scroll again, since the user may have moved away in between. The
  // drain between the two settings keeps them as two separate requests, hence two operations.
  target.set(2);
  reactive::Runtime::drain();
  EXPECT_EQ(w.applied(node), built + 2);
  EXPECT_EQ(w.last_op(node), core::ListOp{core::ListOp::Value{2}});
}

TEST(ListPiece, PropsSayWhatIsSet) {
  Model m;
  ListProps plain = m.list().props();
  EXPECT_FALSE(plain.selectable);
  EXPECT_EQ(plain.separators, 2);
  ListProps deletable =
      std::move(m.list()).on_delete(DeleteSpec{.on_delete = [](std::uint64_t) {}}).props();
  EXPECT_TRUE(deletable.deletable);
  EXPECT_EQ(deletable.delete_label, "");
}

TEST(ListPiece, BuildingTwiceStops) {
  // Inside this namespace `testing` means the project's own helpers, so GoogleTest's names need
  // the leading colons. The world and the model are made inside the lambda that is expected to
  // stop.
  std::string text = testing::panic_text([] {
    list_test::ListWorld w;
    Model m;
    // The list is kept in a shared pointer so that both builds reach the same object; the second
    // one must stop with the message checked below.
    auto piece = std::make_shared<List<Item>>(m.list());
    (void)std::move(*piece).build(w.h.root());
    (void)std::move(*piece).build(w.h.root());
  });
  EXPECT_THAT(text, ::testing::HasSubstr("List built once"));
}

// What reaches the native list after a change: a refresh trigger refreshes the bound rows, the
// list flag is passed on, and a change of the items reloads them, followed by a refresh of the
// rows the view keeps when the list rebinds after a reload.
TEST(ListPiece, WatchedChangesReachTheNativeList) {
  enum class Change : std::uint8_t { Trigger, Flag, Items };
  struct Case {
    const char* name;
    Change change;
    bool rebind_after_reload;
    // Operations sent after the rows were first shown. Rebinding after a reload makes it two, the
    // reload and then a refresh, so `last` is the refresh there.
    std::size_t sent;
    core::ListOp last;
  };
  for (const Case& c : {
           Case{"trigger", Change::Trigger, false, 1, {core::ListOp::Refresh{}}},
           Case{"flag", Change::Flag, false, 1, {core::ListOp::Flag{true}}},
           Case{"items", Change::Items, false, 1, {core::ListOp::Reload{}}},
           Case{"items, rebinding", Change::Items, true, 2, {core::ListOp::Refresh{}}},
       }) {
    SCOPED_TRACE(c.name);
    list_test::ListWorld w;
    Model m;
    auto trigger = reactive::Signal<std::uint64_t>::create(0);
    auto flag = reactive::Signal<bool>::create(false);
    NodeId node = PieceBuilder(std::move(m.list())
                                   .refresh_trigger(trigger)
                                   .list_flag(BoolValue{false, [flag] { return flag.get(); }})
                                   .rebind_after_reload(c.rebind_after_reload))
                      .build(w.h.root());
    // Shows the rows first, so there are bound rows for a refresh to act on.
    w.show(node, 3);
    const std::size_t before = w.applied(node);
    switch (c.change) {
      case Change::Trigger: trigger.set(1); break;
      case Change::Flag: flag.set(true); break;
      case Change::Items: m.items.set(Items{{"a", 1}, {"b", 5}}); break;
    }
    reactive::Runtime::drain();
    EXPECT_EQ(w.applied(node) - before, c.sent);
    EXPECT_EQ(w.last_op(node), c.last);
  }
}

// The view reports a drop the guard refused as the dragged row's position in text and the refused
// place as a number; a report that names no whole row is not passed on.
TEST(ListPiece, RefusedMovesNameTheDraggedRowAndTheRefusedPlace) {
  list_test::ListWorld w;
  Model m;
  std::vector<std::pair<std::uint64_t, std::uint64_t>> refused;
  MoveSpec spec{
      .on_move = [](std::uint64_t, std::uint64_t) {},
      .on_refused = [&](std::uint64_t from, std::uint64_t to) { refused.emplace_back(from, to); }};
  NodeId node = PieceBuilder(std::move(m.list()).reorder(spec)).build(w.h.root());
  struct Case {
    std::string text;
    double value;
    std::optional<std::pair<std::uint64_t, std::uint64_t>> passed;
  };
  // The whole text must be a row number, so "2x", the empty text and "-1" are dropped, as is a
  // negative place. The place is cut and not rounded: 0.6 becomes 0.
  for (const Case& c : {
           Case{"2", 0.6, std::pair<std::uint64_t, std::uint64_t>{2, 0}},
           Case{"0", 2.0, std::pair<std::uint64_t, std::uint64_t>{0, 2}},
           Case{"2x", 1.0, std::nullopt},
           Case{"", 1.0, std::nullopt},
           Case{"-1", 1.0, std::nullopt},
           Case{"1", -1.0, std::nullopt},
       }) {
    SCOPED_TRACE(c.text);
    // One node serves all the cases, so the log is emptied before each report.
    refused.clear();
    core::dispatch_event(
        node.bits(),
        core::ev::Custom{.text = c.text, .name = "lumo-list-move-refused", .value = c.value});
    if (c.passed) {
      EXPECT_THAT(refused, ElementsAre(*c.passed));
    } else {
      EXPECT_TRUE(refused.empty());
    }
  }
}

}  // namespace
}  // namespace lumo::pieces
