// Toolbar declarations, collection, stable bar ids and the minimal change set.
#include "lumo/core/model/toolbar.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "lumo/base/log.hpp"
#include "lumo/core/model/menu.hpp"
#include "lumo/core/testing/tree_harness.hpp"
#include "lumo/reactive/effect.hpp"
#include "lumo/reactive/runtime.hpp"
#include "lumo/reactive/signal.hpp"

namespace lumo::core::toolbar {
namespace {

using ::testing::ElementsAre;
using testing::TreeHarness;

// The label is a copy of the id, so two entries built with the same id differ only where a test
// edits them, and plan_bar then reports just that edit. Placement is a raw number cast to
// ToolbarPlacement, so a test can ask for placement 4 without naming it.
ToolbarEntry entry(std::string id, std::uint8_t placement = 0, ToolbarControl control = {},
                   std::uint64_t command = 0) {
  ToolbarEntry e;
  e.id = id;
  e.label = id;
  e.placement = static_cast<ToolbarPlacement>(placement);
  e.control = std::move(control);
  e.command = command;
  return e;
}

std::vector<std::string> ids(const std::vector<ToolbarEntry>& entries) {
  std::vector<std::string> out;
  for (const ToolbarEntry& e : entries) out.push_back(e.id);
  return out;
}

class ModelToolbar : public ::testing::Test {
 protected:
  // The reset functions take no arguments: declarations, actions and commands sit in state outside
  // the fixture. Clearing it before and after keeps handlers of one test out of the next.
  void SetUp() override {
    reset_toolbar_state();
    menu::reset_menu_state();
  }
  void TearDown() override { SetUp(); }
};

TEST_F(ModelToolbar, UpdateKinds) {
  // The checks in the table reach entries by position, so this order matters: 0 search, 1 flag, 2
  // pick, 3 button, 4 counted.
  const std::vector<ToolbarEntry> bar = {
      entry("search", 0, ToolbarSearch{"a", "Find", {}}), entry("flag", 0, ToolbarToggle{}),
      entry("pick", 0, ToolbarChoice{{"1D", "1W"}, 0}), entry("button"),
      entry("counted", 0, ToolbarSearch{"", "Find", {}, "2 results", {"All"}})};
  struct Case {
    const char* name;
    ToolbarItemUpdate update;
    bool changed;
    std::function<bool(const std::vector<ToolbarEntry>&)> check;
  };
  // An update has to fit the control it meets: kind 1 changes a search field but answers false for
  // a toggle. Pick has two options, so number 1 is its last valid selection and 2 is refused,
  // leaving 0 selected. Kind 8 needs a count to be there already: counted goes from "2 results" to
  // "1 result", while search stays without one.
  const std::vector<Case> cases = {
      {"0 on a search field", {.id = "search", .kind = 0}, true, nullptr},
      {"0 on a button", {.id = "button", .kind = 0}, false, nullptr},
      {"1 search text",
       {.id = "search", .kind = 1, .text = "b"},
       true,
       [](auto& v) { return std::get<ToolbarSearch>(v[0].control).text == "b"; }},
      {"1 on a toggle", {.id = "flag", .kind = 1, .text = "b"}, false, nullptr},
      {"2 toggle",
       {.id = "flag", .kind = 2, .number = 1},
       true,
       [](auto& v) { return std::get<ToolbarToggle>(v[1].control).on; }},
      {"3 in range",
       {.id = "pick", .kind = 3, .number = 1},
       true,
       [](auto& v) { return std::get<ToolbarChoice>(v[2].control).selected == 1; }},
      {"3 out of range",
       {.id = "pick", .kind = 3, .number = 2},
       false,
       [](auto& v) { return std::get<ToolbarChoice>(v[2].control).selected == 0; }},
      {"4 enabled",
       {.id = "button", .kind = 4, .number = 0},
       true,
       [](auto& v) { return v[3].enabled == ToolbarEnabled::No; }},
      {"5 suggestions",
       {.id = "search", .kind = 5, .texts = {"x"}},
       true,
       [](auto& v) { return std::get<ToolbarSearch>(v[0].control).suggestions.size() == 1; }},
      {"6 label",
       {.id = "button", .kind = 6, .text = "Go", .tooltip = "tip"},
       true,
       [](auto& v) { return v[3].label == "Go" && v[3].tooltip == "tip"; }},
      {"7 placeholder leaves entries",
       {.id = "search", .kind = 7, .text = "x"},
       false,
       [](auto& v) { return std::get<ToolbarSearch>(v[0].control).placeholder == "Find"; }},
      {"8 count",
       {.id = "counted", .kind = 8, .text = "1 result"},
       true,
       [](auto& v) { return std::get<ToolbarSearch>(v[4].control).count == "1 result"; }},
      {"8 on a search without a count",
       {.id = "search", .kind = 8, .text = "1 result"},
       false,
       [](auto& v) { return !std::get<ToolbarSearch>(v[0].control).count; }},
      {"9 scopes",
       {.id = "counted", .kind = 9, .texts = {"All", "Mine"}},
       true,
       [](auto& v) { return std::get<ToolbarSearch>(v[4].control).scopes.size() == 2; }},
      {"9 on a button", {.id = "button", .kind = 9, .texts = {"All"}}, false, nullptr},
      {"unknown id", {.id = "nope", .kind = 4}, false, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh copy per case keeps updates from adding up; otherwise the "b" written into search by
    // the third case would still be there for later ones.
    std::vector<ToolbarEntry> copy = bar;
    EXPECT_EQ(apply_update(copy, c.update), c.changed);
    if (c.check) {
      EXPECT_TRUE(c.check(copy));
    }
  }
}

// plan_bar matches old and new entries by id. Those on the longest run of rising old positions
// stay where they are, others become placements, and field differences on entries that stay become
// updates.
TEST_F(ModelToolbar, PlanPlacesOnlyEntriesOffTheLongestRun) {
  const std::vector<ToolbarEntry> abc = {entry("a"), entry("b"), entry("c")};
  BarPlan swap = plan_bar(abc, {entry("a"), entry("c"), entry("b")});
  ASSERT_EQ(swap.placements.size(), 1u);
  // Old positions 0 2 1: the run is 0 1 (a, b), so c moves to its new position.
  EXPECT_EQ(swap.placements[0].entry.id, "c");
  EXPECT_EQ(swap.placements[0].position, 1u);
  // The new order c a b has old positions 2 0 1. The longest rising run is 0 1 (a, b), so one
  // placement of c at 0 is enough, instead of moving both a and b.
  BarPlan rotate = plan_bar(abc, {entry("c"), entry("a"), entry("b")});
  ASSERT_EQ(rotate.placements.size(), 1u);
  EXPECT_EQ(rotate.placements[0].entry.id, "c");
  EXPECT_EQ(rotate.placements[0].position, 0u);
  EXPECT_TRUE(swap.updates.empty());

  std::vector<ToolbarEntry> changed = {entry("a"), entry("b"), entry("d", 0, ToolbarToggle{true})};
  changed[0].label = "A";
  changed[1].enabled = ToolbarEnabled::No;
  BarPlan edit = plan_bar(abc, changed);
  ASSERT_EQ(edit.placements.size(), 2u);
  // The removal precedes the new entry, so c is out of the bar by the time d is placed.
  EXPECT_EQ(edit.placements[0].op, ToolbarBarChange::Op::Remove);
  EXPECT_EQ(edit.placements[0].id, "c");
  EXPECT_EQ(edit.placements[1].entry.id, "d");
  ASSERT_EQ(edit.updates.size(), 2u);
  EXPECT_EQ(edit.updates[0], (ToolbarItemUpdate{.id = "a", .kind = 6, .text = "A"}));
  EXPECT_EQ(edit.updates[1], (ToolbarItemUpdate{.id = "b", .kind = 4, .number = 0}));

  // A changed shape (a toggle that became a button) is placed again, not updated.
  BarPlan reshaped = plan_bar({entry("t", 0, ToolbarToggle{})}, {entry("t")});
  EXPECT_EQ(reshaped.placements.size(), 1u);

  // A search's count and scope labels are fields while it shows them; a search that starts
  // showing a count is placed again.
  const ToolbarEntry counted = entry("s", 0, ToolbarSearch{"", "Find", {}, "2 results", {"All"}});
  BarPlan recount =
      plan_bar({counted}, {entry("s", 0, ToolbarSearch{"", "Find", {}, "3 results", {"Any"}})});
  EXPECT_TRUE(recount.placements.empty());
  ASSERT_EQ(recount.updates.size(), 2u);
  EXPECT_EQ(recount.updates[0], (ToolbarItemUpdate{.id = "s", .kind = 8, .text = "3 results"}));
  EXPECT_EQ(recount.updates[1], (ToolbarItemUpdate{.id = "s", .kind = 9, .texts = {"Any"}}));
  EXPECT_EQ(plan_bar({entry("s", 0, ToolbarSearch{"", "Find", {}})}, {counted}).placements.size(),
            1u);
  EXPECT_TRUE(plan_bar(abc, abc).placements.empty());
}

TEST_F(ModelToolbar, CollectionOrdersDedupesAndWarns) {
  TreeHarness h;
  NodeId window = h.root();
  log::Capture capture;
  (void)declare(window, {entry("p4", 4), entry("p0", 0), entry("same", 1)});
  // A plain shared bool, not a signal, so changing it triggers nothing by itself; the test has to
  // ask for a rebuild.
  auto visible = std::make_shared<bool>(true);
  (void)declare(window, {entry("same", 2), entry("late", 1)},
                std::make_shared<const std::function<bool()>>([visible] { return *visible; }));
  ASSERT_EQ(bars().size(), 1u);
  // Placement 1 sorts ahead of 0, and 4 comes last. Within placement 1 declaration order holds:
  // same from the first call, then late from the second. The second same, at placement 2, loses to
  // the one declared first.
  EXPECT_THAT(ids(bars()[0].entries), ElementsAre("same", "late", "p0", "p4"));
  EXPECT_EQ(capture.count("toolbar item id \"same\" appears twice in one window's bar; only the "
                          "first is shown (docs/toolbars.md: ids are unique within a bar)"),
            1u);
  *visible = false;
  // The predicate hides the second declaration as a whole, so late goes. The entry same remains
  // because the shown one belongs to the first declaration.
  request_rebuild();
  EXPECT_THAT(ids(bars()[0].entries), ElementsAre("same", "p0", "p4"));
}

TEST_F(ModelToolbar, BarIdsAreStableAndForwardToTheAction) {
  TreeHarness h;
  NodeId window = h.root();
  int clicks = 0;
  const menu::CommandId action = menu::register_command([&] { ++clicks; });
  const std::uint64_t decl = declare(window, {entry("refresh", 0, {}, action)});
  // The bar holds an id of its own in command, not the action's id; dispatching it runs the action
  // the entry has at that moment. The action can therefore change while the id in the bar stays
  // put.
  const std::uint64_t bar_id = bars()[0].entries[0].command;
  EXPECT_NE(bar_id, action);
  menu::dispatch_command(bar_id);
  EXPECT_EQ(clicks, 1);

  // An empty list takes refresh out of the bar but keeps the declaration itself, so decl can be
  // filled again below.
  replace_items(decl, {});
  log::Capture capture;
  menu::dispatch_command(bar_id);
  EXPECT_EQ(clicks, 1);
  EXPECT_EQ(capture.entries().size(), 1u) << "a bar id that left the bar no longer forwards";
  // The action left with the entry; the entry comes back with a new one under the same bar id.
  const menu::CommandId again = menu::register_command([&] { clicks += 10; });
  replace_items(decl, {entry("refresh", 0, {}, again)});
  EXPECT_EQ(bars()[0].entries[0].command, bar_id) << "the entry keeps its id when it returns";
  menu::dispatch_command(bar_id);
  // One old click plus 10 from the new handler makes 11; 12 would mean that the first handler ran
  // as well.
  EXPECT_EQ(clicks, 11);
}

// Entries that leave the toolbar (replaced, retracted, or with their owner) take their actions
// with them: the handlers and what they captured are released, a value for the old bar id runs
// nothing, and a button's menu command is gone. An action another declaration still uses stays.
TEST_F(ModelToolbar, EntriesThatLeaveReleaseTheirActionsAndWhatTheyCaptured) {
  struct Case {
    const char* name;
    std::function<void(std::uint64_t declaration, NodeId owner)> drop;
  };
  const Case cases[] = {
      {"replaced", [](std::uint64_t d, NodeId) { replace_items(d, {entry("other")}); }},
      {"retracted", [](std::uint64_t d, NodeId) { retract(d); }},
      {"owner removed", [](std::uint64_t, NodeId owner) { remove_owner_entries(owner); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The fixture resets once per test, not per case, so this call clears what the previous case
    // declared and registered.
    SetUp();
    TreeHarness h;
    const NodeId page = h.add_logical(h.root());
    auto captured = std::make_shared<int>(0);
    const std::weak_ptr<int> watch = captured;
    int toggled = 0, shared_runs = 0;
    const std::uint64_t toggle_action =
        register_action(std::make_shared<const std::function<void(const ToolbarValue&)>>(
            [&toggled, captured](const ToolbarValue&) { ++toggled; }));
    const menu::CommandId button = menu::register_command([captured] {});
    const std::uint64_t shared_action =
        register_action(std::make_shared<const std::function<void(const ToolbarValue&)>>(
            [&shared_runs](const ToolbarValue&) { ++shared_runs; }));
    // From here the toggle handler and the button command hold the only strong references, so
    // watch expires only after both have been released. One handler left behind is enough to fail
    // the check.
    captured.reset();
    const std::uint64_t dropped =
        declare(page, {entry("overlay", 0, ToolbarToggle{}, toggle_action),
                       entry("refresh", 0, ToolbarButton{}, button),
                       entry("zoom", 0, ToolbarToggle{}, shared_action)});
    (void)declare(h.root(), {entry("zoom", 0, ToolbarToggle{}, shared_action)});
    std::uint64_t overlay_bar = 0, root_zoom_bar = 0;
    for (const OwnerBar& bar : bars()) {
      for (const ToolbarEntry& e : bar.entries) {
        if (e.id == "overlay") overlay_bar = e.command;
        // Both owners declare zoom, so the id alone is not enough to pick the root's entry.
        if (e.id == "zoom" && bar.owner == h.root()) root_zoom_bar = e.command;
      }
    }
    ASSERT_NE(overlay_bar, 0u);
    ASSERT_NE(root_zoom_bar, 0u);
    // Without this, a capture lost too early would let the later expiry check pass for the wrong
    // reason.
    EXPECT_FALSE(watch.expired());

    c.drop(dropped, page);

    EXPECT_TRUE(watch.expired()) << "the handlers and their captures are released";
    EXPECT_FALSE(menu::has_command(button));
    // The value is sent both ways, by action id and by bar id, because either could still lead to
    // the old handler.
    apply_item_value(toggle_action, ToolbarValue{ToolbarValue::Flag{true}});
    apply_item_value(overlay_bar, ToolbarValue{ToolbarValue::Flag{true}});
    EXPECT_EQ(toggled, 0) << "the old handler can no longer run";
    // Dropping the page's zoom removes one of two uses of shared_action; the root's declaration
    // keeps it registered, so the value gets through once.
    apply_item_value(root_zoom_bar, ToolbarValue{ToolbarValue::Flag{true}});
    EXPECT_EQ(shared_runs, 1) << "an action still declared elsewhere stays";
  }
}

TEST_F(ModelToolbar, ValuesFromTheNativeToolbarReachTheStateAndTheHandler) {
  TreeHarness h;
  std::vector<ToolbarValue> seen;
  const std::uint64_t action =
      register_action(std::make_shared<const std::function<void(const ToolbarValue&)>>(
          [&](const ToolbarValue& v) { seen.push_back(v); }));
  (void)declare(h.root(), {entry("overlay", 0, ToolbarToggle{false}, action)});
  const std::uint64_t bar_id = bars()[0].entries[0].command;
  h.log().clear();
  apply_item_value(bar_id, ToolbarValue{ToolbarValue::Flag{true}});
  EXPECT_TRUE(std::get<ToolbarToggle>(bars()[0].entries[0].control).on);
  ASSERT_EQ(seen.size(), 1u);
  // A rebuild after the value must find nothing to send. Were the old off state still collected,
  // it would show up here as an update that flips the toggle back.
  request_rebuild();
  EXPECT_EQ(h.log().count("toolbar"), 0u) << "the shown bar already has the value";
}

TEST_F(ModelToolbar, OneCollectionPerBatchAndRefusedPlacementsSendNoUpdates) {
  TreeHarness h;
  const std::uint64_t before = collection_count();
  // Inside the batch no collection runs; one follows when the batch ends and sees both
  // declarations.
  reactive::batch([&] {
    (void)declare(h.root(), {entry("a")});
    (void)declare(h.root(), {entry("b")});
    EXPECT_EQ(collection_count(), before);
  });
  EXPECT_EQ(collection_count(), before + 1);
  EXPECT_THAT(h.log().take(), ::testing::Contains("toolbar " + h.root().debug() + ": a@0 b@1"));

  // From here the renderer refuses placements. The log must end with one toolbar_update in total:
  // none follows from the refused placement of c or from the repeated equal list, and the new
  // label accounts for the one.
  h.log().accept_toolbar_changes = false;
  const std::uint64_t d = declare(h.root(), {entry("c", 1)});
  replace_items(d, {entry("c", 1)});
  std::vector<ToolbarEntry> relabelled = {entry("c", 1)};
  relabelled[0].label = "C";
  replace_items(d, relabelled);
  EXPECT_EQ(h.log().count("toolbar_update"), 1u) << "an update alone needs no placement";
}

}  // namespace
}  // namespace lumo::core::toolbar
