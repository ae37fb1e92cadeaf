// Toolbars: entries declared for the anchor, their effects and value handlers, rebuilds.

#include "lumo/pieces/toolbar.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <utility>

#include "lumo/core/model/menu.hpp"
#include "lumo/core/model/toolbar.hpp"
#include "lumo/core/testing/tree_harness.hpp"
#include "lumo/core/tree.hpp"
#include "lumo/l10n/locale.hpp"
#include "lumo/l10n/message.hpp"
#include "lumo/reactive/owner.hpp"
#include "lumo/reactive/runtime.hpp"
#include "lumo/reactive/signal.hpp"

namespace lumo::pieces {
namespace {

namespace tb = core::toolbar;
using core::testing::TreeHarness;
using reactive::Runtime;
using reactive::Signal;

// The entries of the root's bar after the pending collection.
std::vector<core::ToolbarEntry> bar(NodeId root) {
  // Entries are gathered by pending work, so without this drain the bars could still show the
  // state before the latest change.
  Runtime::drain();
  for (const tb::OwnerBar& b : tb::bars()) {
    if (b.owner == root) return b.entries;
  }
  // An owner with no bar gives the same empty list as an owner whose bar has no entries.
  return {};
}

// The result points into `entries`, so that vector must outlive it; a temporary list serves only
// within the same full expression. Gives null when the id is not found.
const core::ToolbarEntry* entry(const std::vector<core::ToolbarEntry>& entries,
                                std::string_view id) {
  for (const core::ToolbarEntry& e : entries) {
    if (e.id == id) return &e;
  }
  return nullptr;
}

// The items are built under an owner of their own, so disposing that owner is enough to take the
// entries off the bar while the root lives on.
TEST(Toolbar, AFixedToolbarDeclaresItsEntriesUntilItsOwnerGoes) {
  TreeHarness h;
  tb::reset_toolbar_state();
  int pressed = 0;
  const reactive::OwnerKey page = reactive::Owner::create();
  reactive::with_owner(page, [&] {
    std::vector<ToolbarItem> items;
    items.push_back(ToolbarItem::new_button("add", "Add").on_press([&pressed] { ++pressed; }));
    items.push_back(ToolbarItem::new_button("inert", "Inert"));
    items.push_back(ToolbarItem::with_kind("sep", {ToolbarItemKind::Separator{}}));
    items.back().placement = core::ToolbarPlacement::End;
    Toolbar::build(h.root(), std::move(items));
  });
  std::vector<core::ToolbarEntry> entries = bar(h.root());
  ASSERT_EQ(entries.size(), 3u);
  const core::ToolbarEntry* add = entry(entries, "add");
  ASSERT_NE(add, nullptr);
  EXPECT_EQ(add->label, "Add");
  // An item with a press handler gets a nonzero command number, through which the press is
  // dispatched below. An item without one gets 0.
  EXPECT_NE(add->command, 0u);
  EXPECT_EQ(entry(entries, "inert")->command, 0u) << "shown, runs nothing";
  EXPECT_TRUE(std::holds_alternative<core::ToolbarSeparator>(entry(entries, "sep")->control));
  EXPECT_EQ(entry(entries, "sep")->placement, core::ToolbarPlacement::End);
  core::menu::dispatch_command(add->command);
  EXPECT_EQ(pressed, 1);
  reactive::Owner::dispose(page);
  EXPECT_TRUE(bar(h.root()).empty());
}

TEST(Toolbar, ComputedLabelsAndEnabledStatesUpdateSingleEntries) {
  TreeHarness h;
  tb::reset_toolbar_state();
  auto name = Signal<std::string>::create("Refresh");
  auto ready = Signal<bool>::create(false);
  ToolbarItem item =
      ToolbarItem::new_button("go", SharedFn<std::string()>([name] { return name.get(); }))
          .enabled_when([ready] { return ready.get(); });
  Toolbar::build(h.root(), std::move(item).into_list());
  // The closure reads false at first, and the entry carries that as No, not as an unset state.
  EXPECT_EQ(entry(bar(h.root()), "go")->enabled, core::ToolbarEnabled::No);
  name.set("Reload");
  ready.set(true);
  // Both writes above are picked up by the one drain inside bar().
  std::vector<core::ToolbarEntry> entries = bar(h.root());
  EXPECT_EQ(entry(entries, "go")->label, "Reload");
  EXPECT_EQ(entry(entries, "go")->enabled, core::ToolbarEnabled::Yes);
}

// For a computed toggle the closure is the only source of the shown state. The value sent by the
// control is not stored; it just runs the action, and the entry shows whatever the closure returns
// afterwards.
TEST(Toolbar, AComputedToggleWhoseActionChangesNothingSpringsBack) {
  TreeHarness h;
  tb::reset_toolbar_state();
  auto on = Signal<bool>::create(false);
  int actions = 0;
  ToolbarItem stuck =
      ToolbarItem::with_kind("stuck", {ToolbarItemKind::ToggleComputed{[on] { return on.get(); }}});
  // Counts the call but leaves the signal alone, so the toggle has to return to off.
  stuck.action = [&actions] { ++actions; };
  ToolbarItem live =
      ToolbarItem::with_kind("live", {ToolbarItemKind::ToggleComputed{[on] { return on.get(); }}});
  // Reads untracked, as the action needs the current value and no subscription.
  live.action = [on] { on.set(!on.get_untracked()); };
  std::vector<ToolbarItem> items;
  items.push_back(std::move(stuck));
  items.push_back(std::move(live));
  Toolbar::build(h.root(), std::move(items));
  std::vector<core::ToolbarEntry> entries = bar(h.root());
  // Sends "on" as a user's click would. The action runs once, the signal stays false, and so the
  // entry reads false again.
  tb::apply_item_value(entry(entries, "stuck")->command, {core::ToolbarValue::Flag{true}});
  entries = bar(h.root());
  EXPECT_EQ(actions, 1);
  EXPECT_EQ(std::get<core::ToolbarToggle>(entry(entries, "stuck")->control).on, false);
  // This action flips the signal from false to true. Both toggles read that signal, so the stuck
  // one turns on as well.
  tb::apply_item_value(entry(entries, "live")->command, {core::ToolbarValue::Flag{true}});
  entries = bar(h.root());
  EXPECT_TRUE(on.get_untracked());
  EXPECT_EQ(std::get<core::ToolbarToggle>(entry(entries, "live")->control).on, true);
  EXPECT_EQ(std::get<core::ToolbarToggle>(entry(entries, "stuck")->control).on, true)
      << "the state both read changed";
}

TEST(Toolbar, SegmentedSelectionIsClampedForTheEntryAndWrittenFromValues) {
  TreeHarness h;
  tb::reset_toolbar_state();
  // Beyond the three options on purpose: 7 is shown as the last index, 3 - 1 = 2.
  auto selected = Signal<std::uint64_t>::create(7);
  std::vector<SegmentOption> options{{"Day", {}}, {"Week", {}}, {"Month", {}}};
  Toolbar::build(h.root(), ToolbarItem::with_kind("range", {ToolbarItemKind::Segmented{
                                                               options, signal_handle(selected)}})
                               .into_list());
  std::vector<core::ToolbarEntry> entries = bar(h.root());
  const auto& choice = std::get<core::ToolbarChoice>(entry(entries, "range")->control);
  EXPECT_EQ(choice.options, (std::vector<std::string>{"Day", "Week", "Month"}));
  EXPECT_EQ(choice.selected, 2u);
  // A choice is written straight to the signal. The flag sent afterwards does not fit a segmented
  // control and must leave the 0 in place.
  tb::apply_item_value(entry(entries, "range")->command, {core::ToolbarValue::Choice{0}});
  EXPECT_EQ(selected.get_untracked(), 0u);
  tb::apply_item_value(entry(entries, "range")->command, {core::ToolbarValue::Flag{true}});
  EXPECT_EQ(selected.get_untracked(), 0u) << "a value of the wrong kind is ignored";
}

// The callable runs again on a locale change, under a new owner. Each run takes its own slot in
// `presses`, which shows which generation's action a command reaches.
TEST(Toolbar, AToolbarFromACallableRebuildsOnALocaleChangeAndOldHandlersGoDead) {
  TreeHarness h;
  tb::reset_toolbar_state();
  l10n::set_locale_tag("en");
  auto live = Signal<bool>::create(false);
  std::vector<int> presses;  // per generation
  std::vector<reactive::OwnerKey> owners;
  Toolbar::build(h.root(), SharedFn<std::vector<ToolbarItem>()>([&, live] {
                   // Taken before the push, so the first run is generation 0 and the second
                   // generation 1, each matching its index in `presses`.
                   const std::size_t generation = presses.size();
                   presses.push_back(0);
                   // Keeps the owner the callable runs under, to show later that the rebuild
                   // disposed it.
                   owners.push_back(Runtime::current_owner());
                   ToolbarItem toggle = ToolbarItem::with_kind(
                       "live", {ToolbarItemKind::ToggleSignal{signal_handle(live)}});
                   // The index is captured by value, as the local is gone when the action runs;
                   // the vector is captured by reference, so it must outlive the toolbar.
                   toggle.action = [&presses, generation] { ++presses[generation]; };
                   std::vector<ToolbarItem> items;
                   items.push_back(std::move(toggle));
                   items.push_back(ToolbarItem::sidebar_toggle(h.root()));
                   return items;
                 }));
  std::vector<core::ToolbarEntry> entries = bar(h.root());
  ASSERT_EQ(presses.size(), 1u);
  EXPECT_EQ(entry(entries, "lumo::sidebar_toggle")->label, "Toggle Sidebar");
  // Kept from the first generation and used only after the rebuild.
  const std::uint64_t command = entry(entries, "live")->command;
  l10n::set_locale_tag("fr");
  entries = bar(h.root());
  ASSERT_EQ(presses.size(), 2u);
  EXPECT_FALSE(reactive::Owner::is_alive(owners[0]));
  EXPECT_EQ(entry(entries, "lumo::sidebar_toggle")->label, "Afficher/masquer la barre latérale");
  // The number handed out before the rebuild still works: it sets the signal and runs the new
  // generation's action, not the old one, so the counts are 0 and 1.
  tb::apply_item_value(command, {core::ToolbarValue::Flag{true}});
  EXPECT_TRUE(live.get_untracked());
  EXPECT_THAT(presses, ::testing::ElementsAre(0, 1));
}

// Wraps the function in a shared pointer, so the tests can compare conditions by identity as well
// as call them.
tb::Visibility predicate(std::function<bool()> f) {
  return std::make_shared<const std::function<bool()>>(std::move(f));
}

// The entries of `owner`'s bar as "id:scope byte".
std::vector<std::string> ids_in(NodeId owner) {
  std::vector<std::string> out;
  // The scope is turned into its number so that one string comparison covers the id, the scope and
  // the order of the entries.
  for (const core::ToolbarEntry& e : bar(owner))
    out.push_back(e.id + ":" + std::to_string(std::to_underlying(e.scope)));
  return out;
}

// Combining has three plain outcomes, checked by pointer: no scope, or a scope without predicate,
// gives back the given condition, and a scope predicate with nothing given comes back itself. Only
// when both exist is a new condition needed.
TEST(Toolbar, ScopeConditionIsAskedFirstAndLimitsTheGivenOne) {
  TreeHarness h;
  tb::reset_toolbar_state();
  bool given_value = true;
  int given_calls = 0;
  const tb::Visibility given = predicate([&] {
    ++given_calls;
    return given_value;
  });
  EXPECT_EQ(and_toolbar_scope_condition(given), given) << "no scope: unchanged";
  tb::with_scope(h.root(), h.root(), nullptr, core::ToolbarScopeItem::Detail, [&] {
    EXPECT_EQ(and_toolbar_scope_condition(given), given) << "a scope without predicate";
  });
  bool scope_value = true;
  const tb::Visibility scope = predicate([&] { return scope_value; });
  // The combined condition is made once and then called for each case, so it must read both
  // predicates afresh and not keep their first results.
  tb::with_scope(h.root(), h.root(), scope, core::ToolbarScopeItem::Detail, [&] {
    EXPECT_EQ(and_toolbar_scope_condition(nullptr), scope);
    const tb::Visibility both = and_toolbar_scope_condition(given);
    struct Case {
      bool scope, given, expected;
      int given_calls;
    };
    // When the scope says false the given condition is not asked at all, hence 0 calls in the last
    // two cases. When the scope says true it is asked exactly once.
    for (const Case& c : {Case{true, true, true, 1}, Case{true, false, false, 1},
                          Case{false, true, false, 0}, Case{false, false, false, 0}}) {
      SCOPED_TRACE(::testing::Message() << "scope " << c.scope << ", given " << c.given);
      scope_value = c.scope;
      given_value = c.given;
      given_calls = 0;
      EXPECT_EQ((*both)(), c.expected);
      EXPECT_EQ(given_calls, c.given_calls);
    }
  });
}

// A page's toolbars inside a scope whose predicate reads three signals.
class ScopedToolbar : public ::testing::Test {
 protected:
  // State left by earlier tests is reset before anything is built. Both toolbars are then built
  // inside the scope and under `owner`, so the scope decides where the entries go and the owner
  // how long they last.
  void SetUp() override {
    tb::reset_toolbar_state();
    l10n::set_locale_tag("en");
    page = h.add_logical(h.root());
    // The && stops at the first false, so a run with `a` false does not read the other two
    // signals. The signals are captured as copies of their handles.
    tb::with_scope(
        page, h.root(), predicate([a = a, b = b, c = c] { return a.get() && b.get() && c.get(); }),
        core::ToolbarScopeItem::Page, [&] {
          reactive::with_owner(owner, [&] {
            // No anchor is passed here or below, so the entries take their place from the
            // surrounding scope.
            Toolbar::build(std::nullopt, ToolbarItem::new_button("fixed", "Fixed").into_list());
            Toolbar::build(std::nullopt, SharedFn<std::vector<ToolbarItem>()>([this] {
                             ++builds;
                             return ToolbarItem::new_button("computed",
                                                            l10n::tr("lumo_toggle_sidebar"))
                                 .into_list();
                           }));
          });
        });
  }
  // Members are set up in this order, so the harness exists before the signals and the owner are
  // created, and it is destroyed after them.
  TreeHarness h;
  Signal<bool> a = Signal<bool>::create(true);
  Signal<bool> b = Signal<bool>::create(true);
  Signal<bool> c = Signal<bool>::create(true);
  reactive::OwnerKey owner = reactive::Owner::create();
  NodeId page;
  int builds = 0;
};

TEST_F(ScopedToolbar, EntriesGoToTheScopeOwnerWithItsByteAndKeepThemOnRebuild) {
  EXPECT_THAT(ids_in(page), ::testing::ElementsAre("fixed:3", "computed:3"));
  EXPECT_TRUE(bar(h.root()).empty()) << "nothing for the window itself";
  // The rebuild happens in the drain inside ids_in, long after with_scope has returned, so the
  // toolbar must have kept the scope from its first build.
  l10n::set_locale_tag("fr");
  EXPECT_THAT(ids_in(page), ::testing::ElementsAre("fixed:3", "computed:3"))
      << "rebuilt outside the scope, still the page's";
  // One build in SetUp and one for the locale change; the fixed toolbar has no callable to run
  // again.
  EXPECT_EQ(builds, 2);
  EXPECT_EQ(entry(bar(page), "computed")->label, "Afficher/masquer la barre latérale");
}

TEST_F(ScopedToolbar, ThePredicateHidesAndShowsEntriesWithoutRebuildingThem) {
  // Read after SetUp and before the batch, so the difference counts only what the three writes
  // cause.
  const std::uint64_t before = tb::collection_count();
  reactive::batch([&] {
    a.set(false);
    b.set(false);
    c.set(false);
  });
  // Checked before any drain by the test: the batch itself has run the collection by the time it
  // returns.
  EXPECT_EQ(tb::collection_count(), before + 1) << "one collection for the batch";
  EXPECT_TRUE(bar(page).empty());
  // The condition is evaluated again and now stops at `b`, so the entries stay hidden until the
  // other two are true as well.
  a.set(true);
  EXPECT_TRUE(bar(page).empty()) << "b still false";
  reactive::batch([&] {
    b.set(true);
    c.set(true);
  });
  EXPECT_THAT(ids_in(page), ::testing::ElementsAre("fixed:3", "computed:3"));
  EXPECT_EQ(builds, 1) << "the items were not rebuilt";
}

TEST_F(ScopedToolbar, DisposingTheOwnerRemovesTheEntriesAndEndsTheWatch) {
  reactive::Owner::dispose(owner);
  // This call also drains the removal, so the count taken next does not include it.
  EXPECT_TRUE(bar(page).empty());
  const std::uint64_t before = tb::collection_count();
  // The predicate read this signal, so a watch that was still alive would cause another collection
  // here.
  a.set(false);
  Runtime::drain();
  EXPECT_EQ(tb::collection_count(), before);
}

}  // namespace
}  // namespace lumo::pieces
