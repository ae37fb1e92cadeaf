// Launcher shortcuts: their menu items, commands and the launcher menu.
#include "lumo/core/model/shortcuts.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>

#include "lumo/core/model/menu.hpp"
#include "lumo/core/tasks.hpp"
#include "lumo/core/testing/recording_shell.hpp"
#include "lumo/core/testing/tree_harness.hpp"
#include "lumo/testing/isolated.hpp"

namespace lumo::core::shortcuts {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// The titles are message ids rather than finished texts, and are looked up when the items are
// built. The ids double as the URLs that a chosen shortcut opens.
constexpr std::array<StaticShortcut, 2> kTable = {{
    {.id = "tickora://watchlist", .title_id = "lumo_about"},
    {.id = "tickora://settings", .title_id = "lumo_preferences"},
}};

struct World {
  World() {
    // The members are built before this body runs, so the log exists by the time the recording
    // shell is given it.
    h.tree().set_shell(std::make_unique<testing::RecordingShell>(shell, h.log()));
    menu::reset_menu_state();
    reset_shortcuts();
    (void)take_open_urls();
  }
  // Empties the URL queue again, so a shortcut dispatched in one world leaves nothing for the
  // next.
  ~World() { (void)take_open_urls(); }
  [[nodiscard]] std::vector<std::string> launcher_menus() const {
    std::vector<std::string> out;
    for (const std::string& op : shell->ops) {
      // Other shell calls are filtered out. A call that clears the menu is recorded as the bare
      // word without items, so it matches the prefix too.
      if (op.starts_with("set_launcher_menu")) out.push_back(op);
    }
    return out;
  }
  testing::TreeHarness h{400, 300};
  // Shared with the recording shell, so a test can read the calls while the tree has the shell.
  std::shared_ptr<testing::ShellLog> shell = std::make_shared<testing::ShellLog>();
};

TEST(LauncherShortcuts, ItemsListRunTimeShortcutsFirstAndKeepTheirCommands) {
  lumo::testing::isolated([] {
    World w;
    set_table_for_testing(kTable);
    // Uses the id of a table entry on purpose, to see how two shortcuts with one id are treated.
    add_launcher_shortcut({.id = "tickora://settings", .title = "Own settings"});
    const std::vector<MenuItem> first = launcher_shortcut_items();
    // The duplicate is not merged: one run-time shortcut and two table entries give three items.
    // The assertion guards the indexing that follows.
    ASSERT_EQ(first.size(), 3u);
    EXPECT_EQ(first[0].label, "Own settings");
    EXPECT_EQ(first[0].action_id, "shortcut:tickora://settings");
    EXPECT_EQ(first[1].action_id, "shortcut:tickora://watchlist");
    EXPECT_EQ(first[2].label, menu::text_of("lumo_preferences"));
    // One id, one command, across entries and across rebuilds.
    EXPECT_EQ(first[0].command, first[2].command);
    EXPECT_NE(first[0].command, first[1].command);
    const std::vector<MenuItem> second = launcher_shortcut_items();
    // The comparison covers the commands as well, so a rebuild must find the existing command for
    // each id and not register new ones.
    EXPECT_EQ(second, first);
    // Shortcut items are plain entries. Even the one titled as Preferences carries no standard
    // role, so it acts only through its own command.
    for (const MenuItem& item : first) {
      EXPECT_TRUE(item.enabled);
      EXPECT_EQ(item.check, 2);
      EXPECT_EQ(item.role, StandardAction::None);
      EXPECT_FALSE(item.shortcut);
    }
  });
}

TEST(LauncherShortcuts, ChoosingAShortcutQueuesItsExactIdAsAUrl) {
  lumo::testing::isolated([] {
    World w;
    // The id has a path and a query, so any parsing or rewriting on the way to the queue would
    // change the text compared below.
    add_launcher_shortcut({.id = "tickora://symbol/BTC-USD?range=1y", .title = "Bitcoin"});
    const std::vector<MenuItem> items = launcher_shortcut_items();
    ASSERT_EQ(items.size(), 1u);
    // Dispatching the command of the item stands in for the user choosing it in the launcher.
    menu::dispatch_command(items[0].command);
    EXPECT_THAT(take_open_urls(), ElementsAre("tickora://symbol/BTC-USD?range=1y"));
  });
}

TEST(LauncherShortcuts, LauncherMenuSeparatorAndClearing) {
  MenuItem entry;
  entry.label = "New watchlist";
  struct Case {
    const char* name;
    bool shortcut;
    bool entries;
    std::vector<std::string> menus;
  };
  // The four combinations of the two groups. Shortcuts come before the app's entries, and " | "
  // appears in the recorded call only when both groups have something. With both empty the shell
  // is not called at all.
  const std::vector<Case> cases = {
      {"nothing: never installed", false, false, {}},
      {"shortcuts only: no separator", true, false, {"set_launcher_menu Quotes"}},
      {"entries only: no separator", false, true, {"set_launcher_menu New watchlist"}},
      {"both: one separator between", true, true, {"set_launcher_menu Quotes | New watchlist"}},
  };
  for (const Case& c : cases) {
    lumo::testing::isolated([&] {
      // A new world for each case, because the launcher menu remembers whether something was
      // installed before.
      World w;
      if (c.shortcut) add_launcher_shortcut({.id = "tickora://quotes", .title = "Quotes"});
      if (c.entries) set_launcher_entries({entry});
      install_launcher_menu();
      EXPECT_EQ(w.launcher_menus(), c.menus) << c.name;
    });
  }
  // A menu that became empty is cleared once, then left alone.
  lumo::testing::isolated([&] {
    World w;
    set_launcher_entries({entry});
    install_launcher_menu();
    // The first install after this sends an empty menu, which clears the old one. The second finds
    // the menu already empty and sends nothing, so two calls are recorded for three installs.
    set_launcher_entries({});
    install_launcher_menu();
    install_launcher_menu();
    EXPECT_THAT(w.launcher_menus(),
                ElementsAre("set_launcher_menu New watchlist", "set_launcher_menu"));
  });
}

}  // namespace
}  // namespace lumo::core::shortcuts
