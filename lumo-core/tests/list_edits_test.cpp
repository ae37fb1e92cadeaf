// The guarded list edits and the guarded tree move of the automation host.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "list_fixture.hpp"
#include "lumo/base/format.hpp"

namespace lumo::core {
namespace {

using list_test::ListFixture;
using ::testing::ElementsAre;

// Stands in for an application's model. The callbacks made by config() read and write this object
// through `this`, so an answer changed between two calls takes effect on lists that are already
// configured.
struct Rows {
  // Rows 0 to 2 form the section with key 1 and rows 3 and 4 the section with key 2. The last
  // valid index is therefore 4, and 5 is the first one out of bounds.
  std::vector<std::uint64_t> keys{1, 1, 1, 2, 2};
  // Written by the commit, delete and swipe callbacks but not by the guards or the offer, so an
  // empty vector means that no edit was carried out.
  std::vector<std::string> calls;
  std::int64_t guard_answer = -2;  // -2: the target as given
  bool deletable = true;

  // Each flag sets one optional part of the configuration. A part left unset is how a list says
  // that it does not support that edit, which differs from a guard that refuses one row.
  std::shared_ptr<ListConfig> config(bool sectioned, bool reorder = true, bool remove = true,
                                     bool swipe = true) {
    auto c = std::make_shared<ListConfig>();
    c->row_count = [this] { return keys.size(); };
    c->row_id = [](std::uint64_t row) { return row; };
    c->build_row = [](std::uint64_t) { return BuiltRow{}; };
    if (sectioned) {
      c->section_key = [this](std::uint64_t row) { return keys.at(row); };
      c->build_header = [](std::uint64_t) { return BuiltRow{}; };
    }
    if (reorder) {
      c->reorder = ListConfig::Reorder{
          .guard = [this](std::uint64_t, std::uint64_t to) -> std::int64_t {
            // Echoing `to` shows which target the guard was asked about. A move from 0 to 4 in a
            // sectioned list commits "0 2", so the target was already pulled into the section
            // before this call.
            return guard_answer == -2 ? static_cast<std::int64_t>(to) : guard_answer;
          },
          .commit =
              [this](std::uint64_t from, std::uint64_t to) {
                // The move is written down but `keys` is not reordered, so row count and sections
                // stay the same from one case to the next.
                calls.push_back(lumo::format("commit {} {}", from, to));
              }};
    }
    if (remove) {
      c->remove = ListConfig::Delete{
          .can_delete = [this](std::uint64_t) { return deletable; },
          .remove = [this](std::uint64_t row) { calls.push_back(lumo::format("delete {}", row)); }};
    }
    if (swipe) {
      c->swipe =
          ListConfig::Swipe{.offer =
                                [](std::uint64_t, SwipeEdge edge) {
                                  // The leading edge offers Delete at 0 and Pin at 1, the trailing
                                  // edge only Delete. Action 1 is therefore valid on one edge and
                                  // out of range on the other.
                                  std::vector<SwipeAction> actions{SwipeAction{.label = "Delete"}};
                                  if (edge == SwipeEdge::Leading)
                                    actions.push_back(SwipeAction{.label = "Pin"});
                                  return actions;
                                },
                            .perform =
                                [this](std::uint64_t row, SwipeEdge, std::uint64_t action) {
                                  calls.push_back(lumo::format("swipe {} {}", row, action));
                                }};
    }
    return c;
  }
};

// Counts the Reload operations recorded since list_ops was last cleared; each match adds 1. The
// count comes back as text, so callers compare it with "0" or "1".
std::string reloads(const ListFixture& f) {
  std::size_t n = 0;
  for (const ListOp& op : f.sent->list_ops) n += std::holds_alternative<ListOp::Reload>(op.op);
  return std::to_string(n);
}

// Runs a table of edits that must fail. Each case checks the exact error text, and that neither a
// model callback nor a list operation followed.
TEST(ListEdits, EveryRefusalLeavesTheRowsAlone) {
  ListFixture f;
  Rows rows;
  NodeId plain = f.add("lumo.list");
  NodeId bare = f.add("lumo.list");
  NodeId sectioned = f.add("lumo.list");
  NodeId not_a_list = f.add("lumo.label");
  list::configure(plain, rows.config(false));
  // This list is configured but supports no edits, which separates "the list does not offer this"
  // from "there is no list here", the answer for the label node.
  list::configure(bare, rows.config(false, false, false, false));
  list::configure(sectioned, rows.config(true));

  struct Case {
    std::string what;
    std::function<std::optional<std::string>()> run;
    std::string refusal;
  };
  // Reduces results of different value types to their error text. Success becomes nullopt, so an
  // edit that wrongly goes through fails the comparison with the expected refusal.
  auto err = [](auto result) -> std::optional<std::string> {
    if (result) return std::nullopt;
    return result.error();
  };
  // Sets both guards at once: -1 denies reordering and deleting, while another answer allows
  // deletion and serves as the reorder target.
  auto guard = [&](std::int64_t answer) {
    rows.guard_answer = answer;
    rows.deletable = answer != -1;
  };
  const Case cases[] = {
      {"swipe, no list",
       [&] { return err(list::perform_swipe(not_a_list, 0, SwipeEdge::Leading, 0, {})); },
       "no list at this node"},
      {"swipe, none offered",
       [&] { return err(list::perform_swipe(bare, 0, SwipeEdge::Leading, 0, {})); },
       "list has no swipe actions"},
      {"swipe, row", [&] { return err(list::perform_swipe(plain, 5, SwipeEdge::Leading, 0, {})); },
       "row index out of bounds"},
      {"swipe, action",
       [&] { return err(list::perform_swipe(plain, 0, SwipeEdge::Trailing, 1, {})); },
       "no such action in this row's offer"},
      {"swipe, label",
       [&] { return err(list::perform_swipe(plain, 0, SwipeEdge::Leading, 0, "Archive")); },
       "the offer holds Delete, expected Archive — not pressed"},
      {"swipe, label prefix",
       [&] { return err(list::perform_swipe(plain, 0, SwipeEdge::Leading, 0, "Del")); },
       "the offer holds Delete, expected Del — not pressed"},
      {"delete, no list", [&] { return err(list::delete_row(not_a_list, 0)); },
       "no list at this node"},
      {"delete, not deletable", [&] { return err(list::delete_row(bare, 0)); },
       "list is not deletable"},
      {"delete, row", [&] { return err(list::delete_row(plain, 5)); }, "row index out of bounds"},
      {"delete, guard",
       [&] {
         // The denial has to be set inside the case, because the loop puts the neutral answer back
         // just before it runs.
         guard(-1);
         return err(list::delete_row(plain, 1));
       },
       "delete denied by the guard"},
      {"reorder, no list", [&] { return err(list::reorder_row(not_a_list, 0, 1)); },
       "no list at this node"},
      {"reorder, not reorderable", [&] { return err(list::reorder_row(bare, 0, 1)); },
       "list is not reorderable"},
      {"reorder, from", [&] { return err(list::reorder_row(plain, 5, 1)); },
       "row index out of bounds"},
      {"reorder, to", [&] { return err(list::reorder_row(plain, 1, 5)); },
       "row index out of bounds"},
      {"reorder, guard",
       [&] {
         guard(-1);
         return err(list::reorder_row(plain, 0, 1));
       },
       "reorder denied by the guard"},
      {"reorder, section",
       [&] {
         // The requested target 1 is in the same section as row 0. The guard's answer 3 is the
         // first row of the next section, so the section rule must also be applied to what the
         // guard returns.
         guard(3);
         return err(list::reorder_row(sectioned, 0, 1));
       },
       "reorder would leave the row's section"},
  };
  for (const Case& c : cases) {
    // Cleared for each case, so that operations from the set-up or an earlier case are not taken
    // for a reload.
    f.sent->list_ops.clear();
    rows.calls.clear();
    guard(-2);
    EXPECT_EQ(c.run(), c.refusal) << c.what;
    EXPECT_TRUE(rows.calls.empty()) << c.what;
    EXPECT_TRUE(f.sent->list_ops.empty()) << c.what << ": no reload after a refusal";
  }
}

TEST(ListEdits, SwipeDeleteAndReorderSucceed) {
  ListFixture f;
  Rows rows;
  NodeId plain = f.add("lumo.list");
  NodeId sectioned = f.add("lumo.list");
  list::configure(plain, rows.config(false));
  list::configure(sectioned, rows.config(true));

  // The result is the label of the pressed action. No label is expected here, so the index alone
  // selects Pin.
  EXPECT_EQ(list::perform_swipe(plain, 2, SwipeEdge::Leading, 1, {}), "Pin");
  EXPECT_EQ(list::perform_swipe(plain, 2, SwipeEdge::Leading, 0, "Delete"), "Delete");
  // Nothing has been cleared since the fixture was built, so this also shows that the two
  // configure calls sent no reload.
  EXPECT_EQ(reloads(f), "0") << "a swipe does not reload";
  EXPECT_TRUE(list::delete_row(sectioned, 4).has_value()) << "works without native deletion";
  EXPECT_EQ(reloads(f), "1");

  struct Case {
    std::uint64_t from, to;
    std::int64_t guard;
    NodeId node;
    // The index that reorder_row reports, which differs from `to` when the target is clamped.
    std::uint64_t landed;
    std::vector<std::string> commits;
  };
  // The plain list has five rows, so an answer of 99 becomes 4. In the sectioned list row 0 can go
  // no further than 2 and row 4 no further up than 3.
  const Case cases[] = {
      {1, 1, -2, plain, 1, {}},                  // accepted in place: nothing moves, still reloads
      {0, 3, 99, plain, 4, {"commit 0 4"}},      // a guard past the end lands on the last row
      {0, 4, -2, sectioned, 2, {"commit 0 2"}},  // pulled to the end of the row's section
      {4, 0, -2, sectioned, 3, {"commit 4 3"}},  // ... or to its start
  };
  for (const Case& c : cases) {
    rows.calls.clear();
    rows.guard_answer = c.guard;
    f.sent->list_ops.clear();
    EXPECT_EQ(list::reorder_row(c.node, c.from, c.to), c.landed) << c.from << "->" << c.to;
    EXPECT_EQ(rows.calls, c.commits) << c.from << "->" << c.to;
    EXPECT_EQ(reloads(f), "1") << c.from << "->" << c.to;
  }
  // The loop clears `calls` in each round, so what is left is the commit of the last case.
  EXPECT_THAT(rows.calls, ElementsAre("commit 4 3"));
}

TEST(ListEdits, RegisteredReorderHandlerAnswersInstead) {
  ListFixture f;
  Rows rows;
  NodeId menu = f.add("lumo.list");
  list::configure(menu, rows.config(false));
  list::set_reorder_handler(
      menu, [](std::uint64_t from, std::uint64_t to) -> std::expected<std::uint64_t, std::string> {
        if (from == to) return std::unexpected("regroup denied: the row is fixed or out of range");
        // Adding 10 makes the answer differ from the requested target, so a result of 80 for 70
        // can only have come from this handler.
        return to + 10;
      });
  EXPECT_EQ(list::reorder_row(menu, 1, 1).error(),
            "regroup denied: the row is fixed or out of range");
  EXPECT_EQ(list::reorder_row(menu, 1, 70), 80u) << "no bounds check of its own";
  // The configuration has a reorder part as well, but its commit is not called once a handler is
  // registered.
  EXPECT_TRUE(rows.calls.empty());
}

TEST(TreeEdits, GuardedMove) {
  ListFixture f;
  NodeId list_node = f.add("lumo.list");
  NodeId fixed = f.add("lumo.tree");
  NodeId movable = f.add("lumo.tree");
  Rows rows;
  list::configure(list_node, rows.config(false));
  std::vector<std::string> calls;
  auto base = [] {
    auto c = std::make_shared<TreeConfig>();
    c->child_count = [](TreeConfig::Parent) { return 0; };
    return c;
  };
  tree_piece::configure(fixed, base());
  auto config = base();
  // A move has two steps: move_refused is asked first, and move_item runs only if it answered
  // false.
  config->move = TreeConfig::Move{
      .move_refused =
          [&](std::uint64_t item, TreeConfig::Parent, std::optional<std::uint64_t>) {
            calls.push_back(lumo::format("refused? {}", item));
            return item == 13;
          },
      .move_item =
          [&](std::uint64_t item, TreeConfig::Parent parent,
              std::optional<std::uint64_t> position) {
            // A missing parent is written as 0 and a missing position as 9, so "move 12 4 9" means
            // item 12 under parent 4 with no position given.
            calls.push_back(
                lumo::format("move {} {} {}", item, parent.value_or(0), position.value_or(9)));
          }};
  tree_piece::configure(movable, config);

  EXPECT_EQ(tree_piece::move_item(list_node, 1, {}, {}).error(), "no tree at this node");
  EXPECT_EQ(tree_piece::move_item(fixed, 1, {}, {}).error(), "tree is not movable");
  EXPECT_EQ(tree_piece::move_item(movable, 13, 4, 0).error(), "move denied by the guard");
  EXPECT_TRUE(tree_piece::move_item(movable, 12, 4, {}).has_value());
  // Item 13 stops after the question, while item 12 is asked about and then moved. The two earlier
  // errors left no entry.
  EXPECT_THAT(calls, ElementsAre("refused? 13", "refused? 12", "move 12 4 9"));
  // The record keeps the driver of the latest tree set-up, which is that of `movable`, the tree
  // configured last.
  ASSERT_TRUE(f.sent->tree_driver);
  EXPECT_TRUE(f.sent->tree_driver->move_item);
}

}  // namespace
}  // namespace lumo::core
