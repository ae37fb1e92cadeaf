// Commands, the application menu bar and the standard menus.
#include "lumo/core/model/menu.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <limits>

#include "lumo/base/log.hpp"
#include "lumo/core/testing/tree_harness.hpp"
#include "lumo/reactive/effect.hpp"
#include "lumo/reactive/owner.hpp"
#include "lumo/reactive/signal.hpp"
#include "node_tree_internal.hpp"

namespace lumo::core::menu {
namespace {

using ::testing::ElementsAre;
using testing::TreeHarness;

// A command of 0 means that no command is attached yet. describe leaves it out, and build_app_menu
// may fill it in for items that carry a role.
MenuItem item(std::string label, CommandId command = 0,
              StandardAction role = StandardAction::None) {
  // The kind is left at its default, which describe must treat as an ordinary item, neither
  // separator nor submenu.
  MenuItem m;
  m.label = std::move(label);
  m.command = command;
  m.role = role;
  return m;
}

// The kind argument marks a submenu as one of the standard menus whatever its title says, so a
// test can set the mark against the title.
MenuItem submenu(std::string title, std::vector<MenuItem> children,
                 StandardMenu kind = StandardMenu::None) {
  MenuItem m;
  m.kind = MenuItem::Kind::Submenu;
  m.label = std::move(title);
  m.children = std::move(children);
  m.standard_menu = kind;
  return m;
}

// "Title[label/role:command ...]" for submenus, "label/role:command" for items, "-" separators.
std::string describe(const MenuItem& m) {
  if (m.kind == MenuItem::Kind::Separator) return "-";
  if (m.kind == MenuItem::Kind::Submenu) {
    std::string out = m.label + "[";
    for (std::size_t i = 0; i < m.children.size(); ++i) {
      // The recursion handles nested submenus. The space goes only between children, so a submenu
      // without children prints as "Edit[]".
      out += (i ? " " : "") + describe(m.children[i]);
    }
    return out + "]";
  }
  std::string out = m.label;
  // The role prints as its message id and a command of 0 is omitted. An unlabelled Preferences
  // item with command 40 becomes "/lumo_preferences:40", and a Quit item without a command becomes
  // "Quit/lumo_quit".
  if (m.role != StandardAction::None) out += "/" + std::string(action_message_id(m.role));
  if (m.command != 0) out += ":" + std::to_string(m.command);
  return out;
}

// Gives one string per top-level entry, so a failed comparison shows which entry of the bar
// differs.
std::vector<std::string> describe(const std::vector<MenuItem>& items) {
  std::vector<std::string> out;
  for (const MenuItem& m : items) out.push_back(describe(m));
  return out;
}

// Menu state outlives a single test, so it is reset on both sides of each one. Expectations that
// spell out an id, such as 1 for the first registered command, depend on this.
class ModelMenu : public ::testing::Test {
 protected:
  void SetUp() override { reset_menu_state(); }
  void TearDown() override { reset_menu_state(); }
};

TEST_F(ModelMenu, IdsCountFromOneAndWrapPastTheLargestToOne) {
  EXPECT_EQ(register_command([] {}), 1u);
  EXPECT_EQ(register_command([] {}), 2u);
  constexpr CommandId kLast = std::numeric_limits<CommandId>::max();
  // Moves the counter to the end of its range, so the next registration takes the largest id and
  // the one after it has to wrap.
  set_next_command_id(kLast);
  EXPECT_EQ(register_command([] {}), kLast);
  int ran = 0;
  // Id 1 still belongs to the first registration of this test. Wrapping does not search for a free
  // id: it hands out 1 again and the new handler takes the place of the old one.
  EXPECT_EQ(register_command([&] { ++ran; }), 1u) << "0 is skipped; the stale 1 is replaced";
  dispatch_command(1);
  EXPECT_EQ(ran, 1);
}

TEST_F(ModelMenu, DispatchRunsTheHandlerInOneBatchAndWarnsForUnknownIds) {
  TreeHarness h;
  auto a = reactive::Signal<int>::create(0);
  auto b = reactive::Signal<int>::create(0);
  int runs = 0;
  // The effect reads both signals, so its run count shows how many separate updates a dispatch
  // caused.
  reactive::Effect::create([&] {
    (void)a.get();
    (void)b.get();
    ++runs;
  });
  // Drops the run made at creation, so that only the runs caused by the dispatch are counted.
  runs = 0;
  // Two writes outside a batch could rerun the effect once each and give 2. The handler itself
  // opens no batch, so the batching must come from dispatch_command.
  const CommandId id = register_command([&] {
    a.set(1);
    b.set(2);
  });
  dispatch_command(id);
  EXPECT_EQ(runs, 1) << "both writes land in one batch";

  unregister_command(id);
  // Capturing starts after the earlier successful dispatch, so the entries belong to the two calls
  // below: one id that was registered and then removed, and one that never was.
  log::Capture capture;
  dispatch_command(id);
  dispatch_command(999);
  // An assertion rather than an expectation, because the lines below index into the entries.
  ASSERT_EQ(capture.entries().size(), 2u);
  EXPECT_EQ(capture.entries()[0].target, "lumo_core::menu");
  // The id in the text is 1 because this handler was the first one registered after the reset.
  EXPECT_EQ(capture.entries()[0].message,
            "menu action 1 has no handler — the build that registered it was disposed and "
            "whatever is still wired to it (an app menu, a context menu, a nav-bar action) was "
            "not updated. The native side needs the NEW id.");
  EXPECT_EQ(runs, 1);
}

TEST_F(ModelMenu, DispatchFollowsTheForwardingTableAndHandlersMayRegister) {
  int ran = 0;
  const CommandId target = register_command([&] {
    ++ran;
    (void)register_command([] {});  // the handler map is free while a handler runs
  });
  // 77 has no handler of its own, so it can only run something by way of the table.
  set_command_forwarding({{77, target}});
  dispatch_command(77);
  EXPECT_EQ(ran, 1);
  // Ids are handed out in sequence. The target got 1, so the command registered from inside the
  // running handler must be 2.
  EXPECT_TRUE(has_command(target + 1));
}

TEST_F(ModelMenu, ScopedCommandGoesWithItsOwner) {
  TreeHarness h;
  OwnerKey owner = reactive::Owner::create();
  // The scoped registration ties itself to whichever owner is current, so it has to run inside
  // with_owner. The id is passed out as the result of the callback.
  const CommandId id = reactive::with_owner(owner, [] { return register_scoped_command([] {}); });
  EXPECT_TRUE(has_command(id));
  reactive::Owner::dispose(owner);
  EXPECT_FALSE(has_command(id));
}

TEST_F(ModelMenu, PreferencesItemIsPlacedOrFilledIn) {
  TreeHarness h;
  set_framework_command(FrameworkCommand::Preferences, 40);
  struct Case {
    const char* name;
    std::vector<MenuItem> bar;
    std::vector<std::string> expected;
  };
  // The cases cover where the item goes and which id it ends up with. An item that is added has no
  // label, so its description starts with "/". An item the app already supplied keeps its label
  // and its place, and takes id 40 only if its own command is 0.
  const std::vector<Case> cases = {
      {"no submenu: top level, no separator",
       {item("Refresh", 5)},
       {"Refresh:5", "/lumo_preferences:40"}},
      {"first submenu gets a separator and the item",
       {item("Top"), submenu("Tickora", {item("Quit", 0, StandardAction::Quit)}),
        submenu("Edit", {})},
       {"Top", "Tickora[Quit/lumo_quit - /lumo_preferences:40]", "Edit[]"}},
      {"an existing role item without command takes the id",
       {submenu("App", {item("Settings…", 0, StandardAction::Preferences)})},
       {"App[Settings…/lumo_preferences:40]"}},
      {"an existing role item with a command keeps it",
       {submenu("App", {item("Settings…", 9, StandardAction::Preferences)})},
       {"App[Settings…/lumo_preferences:9]"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case needs a fresh state, because build_app_menu keeps stored ids when the shape is
    // unchanged. The last two cases differ only in their command, so without the reset the second
    // could show 40 instead of 9.
    reset_menu_state();
    set_framework_command(FrameworkCommand::Preferences, 40);
    build_app_menu(c.bar);
    EXPECT_EQ(describe(app_menu_entries()), c.expected);
  }
  reset_menu_state();
  set_framework_command(FrameworkCommand::Preferences, 40);
  build_app_menu({item("x")});
  // With no submenu in the bar the added item goes to the end of the top level, so the last entry
  // is the one to inspect.
  const MenuItem added = app_menu_entries().back();
  // Stops the test here if there is no shortcut, since the next line dereferences the optional.
  ASSERT_TRUE(added.shortcut);
  EXPECT_EQ(*added.shortcut, (MenuShortcut{.key = ",", .primary = true}));
}

TEST_F(ModelMenu, AboutAndUpdatesGoToTheHelpSubmenuOrAreDropped) {
  TreeHarness h;
  set_framework_command(FrameworkCommand::About, 50);
  set_framework_command(FrameworkCommand::CheckForUpdates, 51);
  // Both items are appended after the app's own Help entries, About first. The View submenu stays
  // as it is, although it comes first in the bar.
  build_app_menu({submenu("View", {}), submenu("Help", {item("Guide", 3)})});
  EXPECT_THAT(describe(app_menu_entries()),
              ElementsAre("View[]", "Help[Guide:3 /lumo_about:50 /lumo_check_for_updates:51]"));

  // Both submenus qualify, the first by its mark and the second by its title. Only the marked one
  // receives the items, so a translated Help menu wins over an unmarked one titled "Help".
  build_app_menu({submenu("Hilfe", {}, StandardMenu::Help), submenu("Help", {})});
  EXPECT_THAT(describe(app_menu_entries()),
              ElementsAre("Hilfe[/lumo_about:50 /lumo_check_for_updates:51]", "Help[]"))
      << "the kind is tested before the title";

  // This bar has no Help menu. The app's own About item has command 0 and so takes 50, while 51
  // finds no place and is left out.
  build_app_menu({submenu("Tools", {item("About Tickora", 0, StandardAction::About)})});
  EXPECT_THAT(describe(app_menu_entries()), ElementsAre("Tools[About Tickora/lumo_about:50]"))
      << "an About item anywhere takes the id; Check for Updates has no Help menu to go to";
}

TEST_F(ModelMenu, SameShapeKeepsStoredIdsAndMovesHandlers) {
  TreeHarness h;
  int old_runs = 0;
  int new_runs = 0;
  const CommandId old_id = register_command([&] { ++old_runs; });
  // The first build installs the native menu and fixes the ids it holds. Later builds are measured
  // against this one.
  build_app_menu({submenu("File", {item("Open", old_id)})});
  EXPECT_EQ(h.log().count("install_menu_bar"), 1u);

  const CommandId new_id = register_command([&] { ++new_runs; });
  // Label and nesting match the previous bar and only the command differs, which does not count as
  // a change of shape.
  build_app_menu({submenu("File", {item("Open", new_id)})});
  EXPECT_EQ(h.log().count("install_menu_bar"), 1u) << "the native menu is not reinstalled";
  EXPECT_THAT(describe(app_menu_entries()),
              ElementsAre("File[Open:" + std::to_string(old_id) + "]"));
  // With ids 1 and 2, the menu still says "Open:1". The handler registered as 2 has moved to 1,
  // replacing the old one, and 2 no longer exists.
  dispatch_command(old_id);
  EXPECT_EQ(new_runs, 1) << "the old id runs the new handler";
  EXPECT_EQ(old_runs, 0);
  EXPECT_FALSE(has_command(new_id));
}

TEST_F(ModelMenu, DifferentShapeSweepsStaleIdsButNotReservedOnes) {
  TreeHarness h;
  const CommandId stays = register_command([] {});
  const CommandId goes = register_command([] {});
  const CommandId about = register_command([] {});
  // This command is reserved through its framework role. It appears nowhere in the bars below, as
  // they have neither a Help menu nor an About item.
  set_framework_command(FrameworkCommand::About, about);
  const CommandId copy = edit_command(StandardAction::Copy);
  EXPECT_EQ(edit_command(StandardAction::Copy), copy) << "registered once";
  build_app_menu({submenu("File", {item("A", stays), item("B", goes), item("C", copy)})});
  // The ids come back in menu order and cover only what the bar contains, so the reserved About
  // command is absent.
  EXPECT_THAT(menu_command_ids(), ElementsAre(stays, goes, copy));
  // Two commands leave the bar here, B and C. B's handler is swept, whereas the Copy command stays
  // registered because it belongs to the standard edit commands.
  build_app_menu({submenu("File", {item("A", stays)})});
  EXPECT_TRUE(has_command(stays));
  EXPECT_FALSE(has_command(goes));
  EXPECT_TRUE(has_command(copy));
  EXPECT_TRUE(has_command(about));
  // Dropping two items changes the shape, so the native menu is installed a second time.
  EXPECT_EQ(h.log().count("install_menu_bar"), 2u);
}

TEST_F(ModelMenu, RebuildDoesNothingUntilABarWasSet) {
  TreeHarness h;
  // There is no stored bar yet, so there is nothing to rebuild and the native side is not called.
  rebuild_app_menu();
  EXPECT_EQ(h.log().count("install_menu_bar"), 0u);
  build_app_menu({item("A")});
  // Registering the framework command after the build leaves the installed menu as it was. The
  // rebuild below picks it up from the stored bar and installs again, because the added item
  // changes the shape.
  set_framework_command(FrameworkCommand::Preferences, register_command([] {}));
  rebuild_app_menu();
  EXPECT_EQ(h.log().count("install_menu_bar"), 2u);
  EXPECT_THAT(describe(app_menu_entries()), ElementsAre("A", "/lumo_preferences:1"));
}

TEST_F(ModelMenu, TitleKeys) {
  // The key drops "&" anywhere in the title, trims surrounding white space including the no-break
  // space, and lowercases beyond ASCII. "İ" becomes two code points, "i" and a combining dot. A
  // byte that is not valid UTF-8 passes through unchanged, and an empty title gives an empty key.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"&Edit", "edit"}, {"  He&lp\u00a0", "help"}, {"ÄNDERN", "ändern"},
      {"İ", "i\u0307"},  {"\xff&X", "\xffx"},       {"", ""},
  };
  for (const auto& [title, key] : cases) EXPECT_EQ(menu_title_key(title), key) << title;
}

TEST_F(ModelMenu, MergeStandardMenus) {
  // Only About is set for the table, so built-in Help content holds one item. The update command
  // is added after the loop to show the two together.
  set_framework_command(FrameworkCommand::About, 50);
  struct Case {
    const char* name;
    MenuConvention convention;
    std::vector<MenuItem> bar;
    std::vector<std::string> expected;
  };
  // An app menu replaces the standard menu with the same mark or title and keeps its own content,
  // even when it is empty. Standard menus the app lacks are filled in, so an empty bar under
  // convention 1 yields Edit, View and Help. Other app menus go between View and Help, in the
  // order given. Under convention 0 the Help menu stays empty although an About command is set.
  const std::vector<Case> cases = {
      {"an app Edit menu takes the Edit position",
       1,
       {submenu("&Edit", {item("Find", 3)})},
       {"&Edit[Find:3]", "View[/lumo_fullscreen]", "Help[/lumo_about:50]"}},
      {"built-in Edit content",
       1,
       {},
       {"Edit[/lumo_undo /lumo_redo - /lumo_cut /lumo_copy /lumo_paste /lumo_delete "
        "/lumo_select_all]",
        "View[/lumo_fullscreen]", "Help[/lumo_about:50]"}},
      {"convention 0: Window, then an empty Help",
       0,
       {submenu("Edit", {}), submenu("View", {}), submenu("Quotes", {})},
       {"Edit[]", "View[]", "Quotes[]", "Help[]"}},
      {"an app Help menu moves behind the other app menus",
       1,
       {submenu("Help", {item("Guide")}), submenu("Edit", {}), submenu("View", {}),
        submenu("Quotes", {})},
       {"Edit[]", "View[]", "Quotes[]", "Help[Guide]"}},
      {"kind 3 sits before Help under convention 2",
       2,
       {submenu("Services", {}, StandardMenu::Services), submenu("Edit", {}), submenu("View", {}),
        submenu("Quotes", {})},
       {"Edit[]", "View[]", "Quotes[]", "Services[]", "Help[/lumo_about:50]"}},
      {"kind 3 comes last under convention 1",
       1,
       {submenu("Services", {}, StandardMenu::Services), submenu("Edit", {}), submenu("View", {})},
       {"Edit[]", "View[]", "Help[/lumo_about:50]", "Services[]"}},
      {"a marked File menu leads",
       3,
       {submenu("Edit", {}), submenu("Doc", {}, StandardMenu::File), submenu("View", {})},
       {"Doc[]", "Edit[]", "View[]", "Help[/lumo_about:50]"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(describe(merge_standard_menus(c.convention, c.bar)), c.expected);
  }
  set_framework_command(FrameworkCommand::CheckForUpdates, 51);
  // The dereference relies on Help having built-in content under convention 1. Both framework
  // items appear, About before the update check.
  EXPECT_EQ(describe(*standard_menu_content(StandardMenu::Help, 1)),
            "Help[/lumo_about:50 /lumo_check_for_updates:51]");
  // An empty result means that there is no built-in content for that menu under that convention.
  // File therefore shows up in the table above only where the app supplies one.
  EXPECT_FALSE(standard_menu_content(StandardMenu::File, 1));
  EXPECT_FALSE(standard_menu_content(StandardMenu::Window, 0));
}

TEST_F(ModelMenu, LocaleTextsDecideTitleMatches) {
  // Only the Edit title is translated. Any other id comes back as its own text, which is why the
  // built-in View menu below is titled "lumo_view".
  set_text_lookup([](std::string_view id) {
    return id == "lumo_edit" ? std::string("Bearbeiten") : std::string(id);
  });
  // The comparison uses title keys: "&bearbeiten" and the looked-up "Bearbeiten" both reduce to
  // "bearbeiten". The submenu titled "Edit" no longer matches and is placed behind View as an
  // ordinary app menu.
  auto merged = merge_standard_menus(1, {submenu("&bearbeiten", {}), submenu("Edit", {})});
  EXPECT_EQ(describe(merged.front()), "&bearbeiten[]");
  EXPECT_EQ(describe(merged[1]), "lumo_view[/lumo_fullscreen]");
  EXPECT_EQ(describe(merged[2]), "Edit[]");
}

}  // namespace
}  // namespace lumo::core::menu
