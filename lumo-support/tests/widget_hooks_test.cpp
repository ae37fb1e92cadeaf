/*
 * Checks the tables keyed by widget, the hook run that empties them when a widget goes, the
 * placeholder warning and the lookup of native kinds by name. The StateMap cases run their bodies
 * through `isolated`, so each starts with fresh per-thread state; the others run on the test's own
 * thread. In the table cases `run_widget_hooks` stands for the unmount, and the removal callback
 * shows where the stored value went.
 */
#include "lumo/support/widget_hooks.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "lumo/base/log.hpp"
#include "lumo/support/native_kind.hpp"
#include "lumo/testing/isolated.hpp"

namespace lumo::support {
namespace {

int g_widget_a = 0, g_widget_b = 0;  // two widget identities
// Only the addresses matter: two distinct objects give two distinct keys, and the ints are not
// read.
const void* const kA = &g_widget_a;
const void* const kB = &g_widget_b;

TEST(StateMap, UnmountForgetsTheWidgetInEveryTableOnlyOnce) {
  lumo::testing::isolated([] {
    StateMap<int> sizes;
    std::vector<std::string> removed;
    StateMap<std::string> providers([&](std::string v) { removed.push_back(v); });
    sizes.insert(kA, 24);
    sizes.insert(kB, 48);
    providers.insert(kA, "css-a");

    run_widget_hooks(kA);
    EXPECT_FALSE(sizes.contains(kA));
    EXPECT_EQ(sizes.get(kB), 48);
    EXPECT_FALSE(providers.contains(kA));
    EXPECT_EQ(removed, (std::vector<std::string>{"css-a"}));

    run_widget_hooks(kA);  // a widget no table knows any more
    EXPECT_EQ(removed.size(), 1u);
    EXPECT_EQ(sizes.size(), 1u);
  });
}

TEST(StateMap, RemoveHandsTheValueToTheCallbackInsteadOfTheCaller) {
  lumo::testing::isolated([] {
    int calls = 0;
    StateMap<int> map([&](int v) { calls += v; });
    map.insert(kA, 5);
    // The value 5 goes to the callback, so `remove` has nothing to return. The key is free
    // afterwards: the next insert finds no earlier value, and the one after it gets back the 1 it
    // replaced.
    EXPECT_EQ(map.remove(kA), std::nullopt);
    EXPECT_EQ(calls, 5);
    EXPECT_EQ(map.insert(kA, 1), std::nullopt);
    EXPECT_EQ(map.insert(kA, 2), 1);
  });
}

// The callback runs after the table's borrow is released, so it may write the same table.
TEST(StateMap, RemovalCallbackMayInsertIntoItsOwnTable) {
  lumo::testing::isolated([] {
    std::optional<StateMap<int>> map;
    // The callback reaches the table through the optional, which exists before the table does.
    // Removing 10 under kA stores 11 under kB.
    map.emplace([&map](int v) { map->insert(kB, v + 1); });
    map->insert(kA, 10);
    run_widget_hooks(kA);
    EXPECT_EQ(map->get(kB), 11);
  });
}

TEST(StateMap, TableMadeDuringAHookRunJoinsFromTheNextRun) {
  lumo::testing::isolated([] {
    std::optional<StateMap<int>> late;
    StateMap<int> first([&](int) {
      late.emplace();
      late->insert(kA, 3);
    });
    first.insert(kA, 1);
    run_widget_hooks(kA);
    ASSERT_TRUE(late.has_value());
    EXPECT_TRUE(late->contains(kA));  // not called in the run that made it
    // `first` no longer holds kA, so its callback does not run again and make a new `late`; this
    // run only removes the entry.
    run_widget_hooks(kA);
    EXPECT_FALSE(late->contains(kA));
  });
}

TEST(Placeholder, WarnsOncePerKindEvenAfterTheLevelWasRaised) {
  {
    // The warning is below the captured level here, yet the kind counts as warned: the five calls
    // further down give two entries, and this kind is not among them.
    log::Capture quiet(log::Level::Error);
    placeholder("test.quiet_kind", "gtk");
  }
  log::Capture capture(log::Level::Warn);
  for (int i = 0; i < 3; ++i) placeholder("test.kind", "gtk");
  placeholder("test.other_kind", "gtk");
  placeholder("test.quiet_kind", "gtk");
  ASSERT_EQ(capture.entries().size(), 2u);
  EXPECT_EQ(capture.entries()[0].message,
            "no renderer for piece kind \"test.kind\" on gtk — is the piece's gtk feature "
            "enabled? (rendering a placeholder)");
  EXPECT_EQ(capture.entries()[0].target, "lumo_spec::placeholder");
  EXPECT_EQ(capture.count("test.other_kind"), 1u);
}

// Pairs where one name begins another, such as "lumo.split" and "lumo.split_pane", must keep their
// own codes. Other case, a trailing space, a cut-off name or an added letter all give 255.
TEST(NativeKind, ExactWholeTextMatchesOnly) {
  struct Case {
    std::string_view text;
    int code;
  };
  const Case cases[] = {
      {"lumo.container", 0},
      {"lumo.label", 1},
      {"lumo.inspector_pane", 21},
      {"lumo.inspector", 20},
      {"lumo.split_pane", 23},
      {"lumo.split", 22},
      {"lumo.nav", 13},
      {"lumo.nav_page", 14},
      {"lumo.nav_menu", 15},
      {"lumo.list_cell", 17},
      {"lumo.list_item", 24},
      {"lumo.Label", 255},
      {"lumo.label ", 255},
      {"lumo.lis", 255},
      {"lumo.scrolls", 255},
      {"", 255},
      {"lumo.piece.stepper", 255},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(static_cast<int>(native_kind(c.text)), c.code);
  }
}

TEST(NativeKind, TextBaselineKinds) {
  for (std::string_view yes : {"lumo.label", "lumo.button", "lumo.text_field", "lumo.text_area",
                               "lumo.picker", "lumo.tree", "lumo.list_item", "custom.kind"}) {
    EXPECT_TRUE(kind_has_text_baseline(yes)) << yes;
  }
  for (std::string_view no : {"lumo.container", "lumo.scroll", "lumo.canvas", "lumo.toggle"}) {
    EXPECT_FALSE(kind_has_text_baseline(no)) << no;
  }
}

}  // namespace
}  // namespace lumo::support
