#pragma once
// Launcher shortcuts: entries of the menu a desktop shows on the application's launcher icon. Each
// opens its id (a URL or deep link) like any URL handed to the application. They come from the
// run-time list of this thread, then from the link-time table `LAUNCHER_SHORTCUTS`:
//
//   static const lumo::core::shortcuts::ShortcutRegistrar kWatchlist{
//       {.id = "tickora://watchlist", .title_id = "shortcut_watchlist"}};
//
// The application menu and the launcher menu both show them; a shortcut id keeps one command for
// the life of the thread. State is per thread (the UI thread).

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "lumo/core/backend_types.hpp"
#include "lumo/core/model/menu.hpp"

namespace lumo::core::shortcuts {

// A row of `LAUNCHER_SHORTCUTS`; its title is a catalog message id, localised at menu build.
struct StaticShortcut {
  std::string_view id;
  std::string_view title_id;
};
// A shortcut registered at run time: its title is shown unchanged.
struct LauncherShortcut {
  std::string id;
  std::string title;
};

// Appends a row to `LAUNCHER_SHORTCUTS` during static initialisation.
struct ShortcutRegistrar {
  explicit ShortcutRegistrar(StaticShortcut row);
};
[[nodiscard]] std::span<const StaticShortcut> launcher_shortcut_table();

void add_launcher_shortcut(LauncherShortcut shortcut);

// The command of a shortcut id (exact comparison); the first request registers a command that
// queues the id as a URL to open.
[[nodiscard]] menu::CommandId command_for_shortcut(std::string_view id);
// One item per shortcut: the run-time list in its order, then the table in its order; action
// "shortcut:" + id, the shortcut's command, enabled, not checkable, no role.
[[nodiscard]] std::vector<MenuItem> launcher_shortcut_items();
// Appends the items of every shortcut to `out` (the application menu builder's list).
void append_shortcut_items(std::vector<MenuItem>& out);

// The application's own launcher entries, shown after the shortcuts (a separator between).
void set_launcher_entries(std::vector<MenuItem> entries);
// Builds the launcher menu and hands it to the tree; nothing happens while the menu is empty and
// was never installed, and a menu that became empty is handed over (cleared) once.
void install_launcher_menu();

// Test support: forgets this thread's run-time shortcuts, commands, entries and installed flag.
void reset_shortcuts();
// Test support: the table built from `rows` instead of `LAUNCHER_SHORTCUTS` (empty: the real one).
void set_table_for_testing(std::span<const StaticShortcut> rows);

}  // namespace lumo::core::shortcuts
