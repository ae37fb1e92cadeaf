// Launcher shortcuts, their commands and the launcher menu.
#include "lumo/core/model/shortcuts.hpp"

#include <utility>

#include "lumo/core/shell.hpp"
#include "lumo/core/tasks.hpp"
#include "lumo/core/tree.hpp"

namespace lumo::core::shortcuts {
namespace {

// A static local is built on first use, so a ShortcutRegistrar constructed during static
// initialisation finds it ready. The rows are shared by the process, while State is per thread.
std::vector<StaticShortcut>& static_table() {
  static std::vector<StaticShortcut> rows;
  return rows;
}

struct State {
  std::vector<LauncherShortcut> registered;
  // Remembers the command of each shortcut id, so rebuilding the menu reuses it instead of
  // registering another.
  std::vector<std::pair<std::string, menu::CommandId>> commands;
  std::vector<MenuItem> launcher_entries;
  bool launcher_menu_installed = false;
  std::span<const StaticShortcut> table_override;
};

State& state() {
  thread_local State s;
  return s;
}

MenuItem item_for(std::string_view id, std::string label) {
  MenuItem item;
  item.label = std::move(label);
  item.action_id = "shortcut:" + std::string(id);
  item.command = command_for_shortcut(id);
  item.enabled = true;
  item.check = 2;
  item.role = StandardAction::None;
  return item;
}

}  // namespace

ShortcutRegistrar::ShortcutRegistrar(StaticShortcut row) {
  static_table().push_back(row);
}

// The span points into the override or the static vector, so it must not be kept while rows are
// being added.
std::span<const StaticShortcut> launcher_shortcut_table() {
  if (!state().table_override.empty()) return state().table_override;
  return static_table();
}

void add_launcher_shortcut(LauncherShortcut shortcut) {
  state().registered.push_back(std::move(shortcut));
}

menu::CommandId command_for_shortcut(std::string_view id) {
  for (const auto& [known, command] : state().commands) {
    if (known == id) return command;
  }
  // The lambda owns a copy of the id, because the command can run long after the caller's view has
  // ended. Running it queues the id as a URL.
  const menu::CommandId command =
      menu::register_command([url = std::string(id)] { queue_open_url(url); });
  state().commands.emplace_back(std::string(id), command);
  return command;
}

// Shortcuts added at run time come first, then the table rows, whose titles are looked up anew on
// each build.
void append_shortcut_items(std::vector<MenuItem>& out) {
  // Copies: registering a command may run code that registers shortcuts.
  const std::vector<LauncherShortcut> registered = state().registered;
  for (const LauncherShortcut& shortcut : registered) {
    out.push_back(item_for(shortcut.id, shortcut.title));
  }
  const std::vector<StaticShortcut> rows(launcher_shortcut_table().begin(),
                                         launcher_shortcut_table().end());
  for (const StaticShortcut& row : rows) {
    out.push_back(item_for(row.id, menu::text_of(row.title_id)));
  }
}

std::vector<MenuItem> launcher_shortcut_items() {
  std::vector<MenuItem> items;
  append_shortcut_items(items);
  return items;
}

void set_launcher_entries(std::vector<MenuItem> entries) {
  state().launcher_entries = std::move(entries);
}

void install_launcher_menu() {
  std::vector<MenuItem> items = launcher_shortcut_items();
  const std::vector<MenuItem>& entries = state().launcher_entries;
  // A separator is added only between two non-empty groups, so the menu never starts or ends with
  // this one.
  if (!items.empty() && !entries.empty()) {
    MenuItem separator;
    separator.kind = MenuItem::Kind::Separator;
    items.push_back(std::move(separator));
  }
  items.insert(items.end(), entries.begin(), entries.end());
  // An empty menu is sent only to clear one installed earlier; with none installed, the shell is
  // not called.
  if (items.empty() && !state().launcher_menu_installed) return;
  state().launcher_menu_installed = !items.empty();
  tree::with_shell_raw([&](ShellServices& shell) { shell.set_launcher_menu(std::move(items)); });
}

// Rows in the static table survive, since their registrars do not run again.
void reset_shortcuts() {
  State& s = state();
  s.registered.clear();
  s.commands.clear();
  s.launcher_entries.clear();
  s.launcher_menu_installed = false;
  s.table_override = {};
}

// The rows are not copied and must outlive their use here. An empty span brings back the static
// table.
void set_table_for_testing(std::span<const StaticShortcut> rows) {
  state().table_override = rows;
}

}  // namespace lumo::core::shortcuts
