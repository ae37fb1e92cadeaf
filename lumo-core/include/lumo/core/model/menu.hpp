#pragma once
// Commands and the application menu bar.
//
// Every actionable thing (menu items, context menus, navigation-bar actions, toolbar items,
// launcher shortcuts, the framework's About/Preferences/Check for Updates/New Window) refers to a
// command by id; the native side reports an activated entry by that id and `dispatch_command`
// runs its handler inside a reactive batch. Ids count up from 1 and wrap back to 1, never 0.
//
// The application hands its bar to `build_app_menu`; the framework adds Preferences, About and
// Check for Updates where the application did not place them, keeps command ids when only the
// handlers changed, unregisters commands that left the menu, and hands the bar to the tree. The
// back end completes it with the standard menus through `merge_standard_menus`.
//
// All state is per thread (the UI thread).

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "lumo/core/backend_types.hpp"

namespace lumo::core::menu {

inline constexpr std::string_view kTarget = "lumo_core::menu";

using CommandId = std::uint64_t;
using CommandHandler = std::shared_ptr<const std::function<void()>>;

// "lumo_cut", "lumo_copy", ...; empty for an unknown value.
[[nodiscard]] std::string_view action_message_id(StandardAction role);

// "lumo_file", ...; empty for Services and unknown values.
[[nodiscard]] std::string_view menu_title_id(StandardMenu kind);

// Which standard menus follow the application's own (0 to 3); the GTK back end uses 1.
using MenuConvention = std::uint8_t;

// The texts of the current locale for message ids. The run entry installs the localization's
// lookup with the first window; until then the English texts are used.
void set_text_lookup(std::function<std::string(std::string_view)> lookup);
[[nodiscard]] bool has_text_lookup();
[[nodiscard]] std::string text_of(std::string_view message_id);

// Framework commands registered by the window model; 0 while not registered. They and the built-in
// edit commands are reserved: the stale-id sweep of build_app_menu never removes them.
enum class FrameworkCommand : std::uint8_t { Preferences, About, CheckForUpdates, NewWindow };
void set_framework_command(FrameworkCommand which, CommandId id);
[[nodiscard]] CommandId framework_command(FrameworkCommand which);
// The id of a built-in edit command (role Cut, Copy, Paste, SelectAll, Undo or Redo), registered
// on first use; its handler passes the role to the edit-action hook. 0 for other roles.
[[nodiscard]] CommandId edit_command(StandardAction role);
void set_edit_action_hook(std::function<void(StandardAction role)> hook);

// Toolbar items that stand in for another command: dispatching `from` runs the handler of `to`.
void set_command_forwarding(std::unordered_map<CommandId, CommandId> table);

// Takes the next id of the command counter without registering a handler (toolbar actions and bar
// ids share the counter, so their ids never collide with commands).
[[nodiscard]] CommandId take_command_id();
[[nodiscard]] CommandId register_command(CommandHandler handler);
[[nodiscard]] CommandId register_command(std::function<void()> handler);
// As register_command; the handler goes when the current owner is disposed.
[[nodiscard]] CommandId register_scoped_command(std::function<void()> handler);
void unregister_command(CommandId id);
[[nodiscard]] bool has_command(CommandId id);
// Runs the command's handler in a batch; an unknown id logs a warning and does nothing else.
void dispatch_command(CommandId id);

void build_app_menu(std::vector<MenuItem> entries);
// Hands the application menu to the tree at launch: the stored entries (none yet when the
// application sets its bar later) with the framework's items added, so the back end shows its
// standard menus from the start.
void install_app_menu();
void rebuild_app_menu();
[[nodiscard]] std::vector<MenuItem> app_menu_entries();
// Every non-zero command id of the installed bar, depth first.
[[nodiscard]] std::vector<CommandId> menu_command_ids();
// Whether the id is a framework command or a built-in edit command.
[[nodiscard]] bool is_reserved_command(CommandId id);

[[nodiscard]] std::vector<MenuItem> merge_standard_menus(MenuConvention convention,
                                                         std::vector<MenuItem> entries);
// One standard menu: taken from `kinds` (submenus marked with a kind), else from `app` by title,
// else the built-in content. Removes what it takes.
[[nodiscard]] std::optional<MenuItem> standard_menus(
    StandardMenu kind, std::vector<std::pair<StandardMenu, MenuItem>>& kinds,
    std::vector<MenuItem>& app, MenuConvention convention);
[[nodiscard]] std::optional<MenuItem> standard_menu_content(StandardMenu kind,
                                                            MenuConvention convention);
// "&" removed, Unicode white space trimmed, full Unicode lower case.
[[nodiscard]] std::string menu_title_key(std::string_view title);

// Test support: forgets every command, the stored bar and the reserved ids of this thread.
void reset_menu_state();
// Test support: the id the next registration gets.
void set_next_command_id(CommandId id);

}  // namespace lumo::core::menu
