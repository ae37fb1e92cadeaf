// Commands, the application menu bar and the standard menus.
#include "lumo/core/model/menu.hpp"

#include <glib.h>

#include <algorithm>
#include <array>
#include <utility>

#include "lumo/base/log.hpp"
#include "lumo/base/text.hpp"
#include "lumo/core/core_state.hpp"
#include "lumo/core/flush.hpp"
#include "lumo/core/tree.hpp"
#include "lumo/reactive/owner.hpp"
#include "lumo/reactive/runtime.hpp"

namespace lumo::core::menu {
namespace {

// Maps command ids to handlers and builds the application menu bar out of items that carry those
// ids. Registering a command stores its handler under a new id, and dispatch_command later finds
// it by that id, after at most one forwarding step. build_app_menu adds the framework's own items
// and compares the result with the stored menu: an equal menu keeps its old ids and isn't
// published, a different one replaces the bar and drops handlers that are no longer used.
// merge_standard_menus separately arranges entries by platform convention. The state is
// thread-local, so registration, building and dispatch must share a thread.
constexpr std::array<std::string_view, 15> kActionIds = {
    "lumo_cut",      "lumo_copy",   "lumo_paste",      "lumo_select_all", "lumo_undo",
    "lumo_redo",     "lumo_delete", "lumo_about",      "lumo_quit",       "lumo_preferences",
    "lumo_minimize", "lumo_close",  "lumo_fullscreen", "lumo_new_window", "lumo_check_for_updates"};

// Indexed by the value of StandardMenu, so the rows must follow the order of its enumerators.
constexpr std::array<std::string_view, 6> kMenuTitleIds = {"lumo_file", "lumo_edit",   "lumo_view",
                                                           "",          "lumo_window", "lumo_help"};

// Used while no lookup is installed. An unknown id comes back unchanged, so a missing row shows up
// as the id itself.
std::string english_text(std::string_view id) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 20> kEnglish = {{
      {"lumo_cut", "Cut"},
      {"lumo_copy", "Copy"},
      {"lumo_paste", "Paste"},
      {"lumo_select_all", "Select All"},
      {"lumo_undo", "Undo"},
      {"lumo_redo", "Redo"},
      {"lumo_delete", "Delete"},
      {"lumo_about", "About"},
      {"lumo_quit", "Quit"},
      {"lumo_preferences", "Preferences"},
      {"lumo_minimize", "Minimize"},
      {"lumo_close", "Close"},
      {"lumo_fullscreen", "Enter Full Screen"},
      {"lumo_new_window", "New Window"},
      {"lumo_check_for_updates", "Check for Updates…"},
      {"lumo_file", "File"},
      {"lumo_edit", "Edit"},
      {"lumo_view", "View"},
      {"lumo_window", "Window"},
      {"lumo_help", "Help"},
  }};
  for (const auto& [key, text] : kEnglish) {
    if (key == id) return std::string(text);
  }
  return std::string(id);
}

struct MenuState {
  std::vector<MenuItem> app_entries;
  // Ids in the menu last published; build_app_menu compares against them to find handlers that can
  // go.
  std::vector<CommandId> menu_ids;
  std::unordered_map<CommandId, CommandHandler> handlers;
  // Starts at 1 because 0 means "no command" throughout.
  CommandId next_id = 1;
  // Indexed by FrameworkCommand and filled from outside through set_framework_command; 0 marks a
  // command that isn't set.
  std::array<CommandId, 4> framework{};
  std::array<CommandId, 6> edit{};  // by role Cut..Redo
  std::function<void(StandardAction)> edit_hook;
  // Maps an id still in use elsewhere to the one whose handler should run.
  std::unordered_map<CommandId, CommandId> forwarding;
  std::function<std::string(std::string_view)> lookup;
};

MenuState& state() {
  thread_local MenuState s;
  return s;
}

// An unset slot holds 0, so 0 itself can match here. Callers must rule it out first, as
// is_reserved_command does and as collect_ids does by skipping zeros.
bool is_reserved(const MenuState& s, CommandId id) {
  return std::ranges::find(s.framework, id) != s.framework.end() ||
         std::ranges::find(s.edit, id) != s.edit.end();
}

MenuItem role_item(StandardAction role, CommandId command) {
  MenuItem item;
  item.role = role;
  item.command = command;
  return item;
}

MenuItem separator() {
  MenuItem item;
  item.kind = MenuItem::Kind::Separator;
  return item;
}

// Depth first, submenus entered in place.
template <class F>
void walk(std::vector<MenuItem>& items, F&& f) {
  for (MenuItem& item : items) {
    f(item);
    if (item.kind == MenuItem::Kind::Submenu) walk(item.children, f);
  }
}

MenuItem* find_role(std::vector<MenuItem>& items, StandardAction role) {
  MenuItem* found = nullptr;
  walk(items, [&](MenuItem& item) {
    // walk() can't stop early, so the null test is what keeps the first match. The pointer is good
    // only until the vectors it leads into change.
    if (found == nullptr && item.kind == MenuItem::Kind::Item && item.role == role) found = &item;
  });
  return found;
}

void collect_ids(const std::vector<MenuItem>& items, std::vector<CommandId>& out) {
  for (const MenuItem& item : items) {
    if (item.command != 0) out.push_back(item.command);
    collect_ids(item.children, out);
  }
}

void clear_ids(std::vector<MenuItem>& items) {
  walk(items, [](MenuItem& item) { item.command = 0; });
}

// Takes copies because it wipes the ids. A rebuild commonly registers its commands anew, so ids
// may differ where the menu is otherwise the same.
bool same_ignoring_ids(std::vector<MenuItem> a, std::vector<MenuItem> b) {
  clear_ids(a);
  clear_ids(b);
  return a == b;
}

// Gives a rebuilt menu the ids of the stored one, pairing items by position; this relies on
// same_ignoring_ids having held. If the stored item has id 7 and the fresh one 12, the handler of
// 12 moves to 7, 12 disappears and the item becomes 7. The published menu still sends 7 and now
// reaches the new handler.
void carry_ids(MenuState& s, std::vector<MenuItem>& fresh, const std::vector<MenuItem>& stored) {
  for (std::size_t i = 0; i < fresh.size() && i < stored.size(); ++i) {
    MenuItem& item = fresh[i];
    const CommandId old_id = stored[i].command;
    if (item.command != old_id && item.command != 0 && old_id != 0) {
      if (auto it = s.handlers.find(item.command); it != s.handlers.end()) {
        // Taken out and erased before the insertion below, which may rehash the map and invalidate
        // the iterator.
        CommandHandler moved = std::move(it->second);
        s.handlers.erase(it);
        s.handlers[old_id] = std::move(moved);
      }
    }
    item.command = old_id;
    carry_ids(s, item.children, stored[i].children);
  }
}

// Safe to repeat on entries it has already extended: an existing Preferences item is found at
// whatever depth, and its id is filled in only if it is 0. Otherwise the item goes, after a
// separator, to the end of the first submenu, or to the top level if there is no submenu.
void add_preferences(std::vector<MenuItem>& entries, CommandId p) {
  if (p == 0) return;
  if (MenuItem* existing = find_role(entries, StandardAction::Preferences)) {
    if (existing->command == 0) existing->command = p;
    return;
  }
  MenuItem item = role_item(StandardAction::Preferences, p);
  item.shortcut = MenuShortcut{.key = ",", .primary = true};
  auto submenu = std::ranges::find(entries, MenuItem::Kind::Submenu, &MenuItem::kind);
  if (submenu != entries.end()) {
    submenu->children.push_back(separator());
    submenu->children.push_back(std::move(item));
  } else {
    entries.push_back(std::move(item));
  }
}

// Fills in the ids of About and update items that have none, then adds the missing ones to the
// first Help menu. An id of 0 means the command isn't available and adds no item.
void add_about_and_updates(std::vector<MenuItem>& entries, CommandId a, CommandId u) {
  if (a == 0 && u == 0) return;
  const bool has_about = find_role(entries, StandardAction::About) != nullptr;
  const bool has_updates = find_role(entries, StandardAction::CheckForUpdates) != nullptr;
  walk(entries, [&](MenuItem& item) {
    if (item.kind != MenuItem::Kind::Item || item.command != 0) return;
    if (item.role == StandardAction::About) item.command = a;
    if (item.role == StandardAction::CheckForUpdates) item.command = u;
  });
  std::vector<MenuItem> added;
  if (a != 0 && !has_about) added.push_back(role_item(StandardAction::About, a));
  if (u != 0 && !has_updates) added.push_back(role_item(StandardAction::CheckForUpdates, u));
  if (added.empty()) return;
  const std::string help = text_of("lumo_help");
  for (MenuItem& entry : entries) {
    if (entry.kind != MenuItem::Kind::Submenu) continue;
    // A Help menu is known by its mark or by a label equal to the current localised title. If
    // neither is found, the items are not added.
    if (entry.standard_menu == StandardMenu::Help || entry.label == help) {
      std::ranges::move(added, std::back_inserter(entry.children));
      return;
    }
  }
}

}  // namespace

std::string_view action_message_id(StandardAction role) {
  const auto index = static_cast<std::size_t>(role);
  // The role's value is the index, so kActionIds must keep the order of the enumerators. Roles
  // beyond the table give an empty view.
  return index < kActionIds.size() ? kActionIds[index] : std::string_view();
}

std::string_view menu_title_id(StandardMenu kind) {
  const auto index = static_cast<std::size_t>(kind);
  return index < kMenuTitleIds.size() ? kMenuTitleIds[index] : std::string_view();
}

void set_text_lookup(std::function<std::string(std::string_view)> lookup) {
  state().lookup = std::move(lookup);
}

bool has_text_lookup() {
  return static_cast<bool>(state().lookup);
}

std::string text_of(std::string_view message_id) {
  const MenuState& s = state();
  return s.lookup ? s.lookup(message_id) : english_text(message_id);
}

void set_framework_command(FrameworkCommand which, CommandId id) {
  state().framework[static_cast<std::size_t>(which)] = id;
}

CommandId framework_command(FrameworkCommand which) {
  return state().framework[static_cast<std::size_t>(which)];
}

CommandId edit_command(StandardAction role) {
  // Relies on the roles from Cut to Redo being the first enumerators, since the role also indexes
  // the six slots.
  if (role > StandardAction::Redo) return 0;
  MenuState& s = state();
  CommandId& id = s.edit[static_cast<std::size_t>(role)];
  // Registered on the first request and reused after that, so each role keeps one id until the
  // state is reset.
  if (id == 0) {
    id = register_command([role] {
      // Looked up when the command runs, so a hook set after registration still takes effect. The
      // copy lets the hook replace itself during the call.
      std::function<void(StandardAction)> hook = state().edit_hook;
      if (hook) hook(role);
    });
  }
  return id;
}

void set_edit_action_hook(std::function<void(StandardAction)> hook) {
  state().edit_hook = std::move(hook);
}

void set_command_forwarding(std::unordered_map<CommandId, CommandId> table) {
  state().forwarding = std::move(table);
}

CommandId take_command_id() {
  MenuState& s = state();
  const CommandId id = s.next_id;
  // Goes back to 1 where the next value would be 0, which is never a valid id.
  s.next_id = id + 1 == 0 ? 1 : id + 1;
  return id;
}

CommandId register_command(CommandHandler handler) {
  const CommandId id = take_command_id();
  state().handlers[id] = std::move(handler);
  return id;
}

CommandId register_command(std::function<void()> handler) {
  return register_command(std::make_shared<const std::function<void()>>(std::move(handler)));
}

CommandId register_scoped_command(std::function<void()> handler) {
  const CommandId id = register_command(std::move(handler));
  // Ties the command to the current reactive owner: when its cleanups run, the id loses its
  // handler and a later dispatch only logs a warning.
  reactive::on_cleanup([id] { unregister_command(id); });
  return id;
}

void unregister_command(CommandId id) {
  state().handlers.erase(id);
}

bool has_command(CommandId id) {
  return state().handlers.contains(id);
}

void dispatch_command(CommandId id) {
  // Holds its own reference during the call, so a handler may unregister itself or rebuild the
  // menu while it runs.
  CommandHandler handler;
  {
    MenuState& s = state();
    if (auto forwarded = s.forwarding.find(id); forwarded != s.forwarding.end()) {
      // One step only: with 5→9 and 9→12 in the table, dispatching 5 runs the handler of 9. The
      // warning below names the forwarded id.
      id = forwarded->second;
    }
    if (auto it = s.handlers.find(id); it != s.handlers.end()) handler = it->second;
  }
  if (!handler) {
    log::warn(kTarget,
              "menu action {} has no handler — the build that registered it was disposed and "
              "whatever is still wired to it (an app menu, a context menu, a nav-bar action) was "
              "not updated. The native side needs the NEW id.",
              id);
    return;
  }
  reactive::batch([&] { (*handler)(); });
}

void build_app_menu(std::vector<MenuItem> entries) {
  MenuState& s = state();
  // The framework items are added before the comparison, because the stored entries contain them
  // as well.
  add_preferences(entries, framework_command(FrameworkCommand::Preferences));
  add_about_and_updates(entries, framework_command(FrameworkCommand::About),
                        framework_command(FrameworkCommand::CheckForUpdates));
  if (same_ignoring_ids(entries, s.app_entries)) {
    // Nothing is published here: the menu on screen keeps its ids, and only the handlers behind
    // them change. menu_ids therefore stays correct too.
    carry_ids(s, entries, s.app_entries);
    s.app_entries = std::move(entries);
    return;
  }
  std::vector<CommandId> ids;
  collect_ids(entries, ids);
  for (CommandId old_id : s.menu_ids) {
    // Reserved commands outlive a single menu, so their handlers stay even when the new menu
    // doesn't show them.
    if (std::ranges::find(ids, old_id) == ids.end() && !is_reserved(s, old_id)) {
      s.handlers.erase(old_id);
    }
  }
  s.menu_ids = std::move(ids);
  // Stored as a copy, since the original is moved to the tree on the next line.
  s.app_entries = entries;
  tree::set_menu_bar(std::move(entries));
  // Comes after the state is updated, so code run by the flush or the deferred calls already reads
  // the new entries.
  if (thread_state().flush_pending) flush_events();
  run_deferred_calls();
}

// Publishes the stored menu again without comparing it, so the bar is set even when nothing
// changed. Framework commands set since the last build are worked in first, and no handlers are
// dropped.
void install_app_menu() {
  MenuState& s = state();
  std::vector<MenuItem> entries = s.app_entries;
  add_preferences(entries, framework_command(FrameworkCommand::Preferences));
  add_about_and_updates(entries, framework_command(FrameworkCommand::About),
                        framework_command(FrameworkCommand::CheckForUpdates));
  std::vector<CommandId> ids;
  collect_ids(entries, ids);
  s.menu_ids = std::move(ids);
  s.app_entries = entries;
  tree::set_menu_bar(std::move(entries));
  if (thread_state().flush_pending) flush_events();
  run_deferred_calls();
}

void rebuild_app_menu() {
  // Works on a copy because build_app_menu compares its argument with the stored entries. A new
  // bar is published only if the framework steps add an item; otherwise the equal-menu path is
  // taken.
  std::vector<MenuItem> copy = state().app_entries;
  if (!copy.empty()) build_app_menu(std::move(copy));
}

std::vector<MenuItem> app_menu_entries() {
  return state().app_entries;
}

std::vector<CommandId> menu_command_ids() {
  return state().menu_ids;
}

bool is_reserved_command(CommandId id) {
  return id != 0 && is_reserved(state(), id);
}

// Makes titles comparable by removing '&' marks, outer space and case: "&File " and "file" both
// give "file".
std::string menu_title_key(std::string_view title) {
  std::string stripped;
  stripped.reserve(title.size());
  for (char c : title) {
    if (c != '&') stripped.push_back(c);
  }
  std::string_view trimmed = text::trim_unicode(stripped);
  // g_utf8_strdown needs valid UTF-8, so other bytes get ASCII lowering only.
  if (!g_utf8_validate(trimmed.data(), static_cast<gssize>(trimmed.size()), nullptr)) {
    return text::ascii_lower(trimmed);
  }
  // Returns a newly allocated string that the caller owns, hence the copy and g_free.
  gchar* lowered = g_utf8_strdown(trimmed.data(), static_cast<gssize>(trimmed.size()));
  std::string out(lowered);
  g_free(lowered);
  return out;
}

// Supplies default content for Edit, View and Help; other kinds give nullopt. The role items for
// Edit and View carry command 0. Help is returned without children under convention 0; under the
// others it has About, plus the update item if that command is set.
std::optional<MenuItem> standard_menu_content(StandardMenu kind, MenuConvention convention) {
  using enum StandardAction;
  std::vector<StandardAction> roles;  // None stands for a separator
  switch (kind) {
    case StandardMenu::Edit: roles = {Undo, Redo, None, Cut, Copy, Paste, Delete, SelectAll}; break;
    case StandardMenu::View: roles = {Fullscreen}; break;
    case StandardMenu::Help: break;
    default: return std::nullopt;
  }
  MenuItem menu;
  menu.kind = MenuItem::Kind::Submenu;
  menu.label = text_of(menu_title_id(kind));
  for (StandardAction role : roles) {
    menu.children.push_back(role == None ? separator() : role_item(role, 0));
  }
  if (kind == StandardMenu::Help && convention != 0) {
    menu.children.push_back(role_item(About, framework_command(FrameworkCommand::About)));
    if (CommandId u = framework_command(FrameworkCommand::CheckForUpdates); u != 0) {
      menu.children.push_back(role_item(CheckForUpdates, u));
    }
  }
  return menu;
}

// Looks for a menu in order of preference: one marked with the kind, then an application submenu
// with the same title, then the default content. A menu found in either list is removed from it,
// so the merge can't emit it twice.
std::optional<MenuItem> standard_menus(StandardMenu kind,
                                       std::vector<std::pair<StandardMenu, MenuItem>>& kinds,
                                       std::vector<MenuItem>& app, MenuConvention convention) {
  auto marked = std::ranges::find(kinds, kind, &std::pair<StandardMenu, MenuItem>::first);
  if (marked != kinds.end()) {
    MenuItem menu = std::move(marked->second);
    kinds.erase(marked);
    return menu;
  }
  // Services is never matched by title; only a marked entry can supply it.
  if (kind != StandardMenu::Services) {
    const std::string key = menu_title_key(text_of(menu_title_id(kind)));
    auto titled = std::ranges::find_if(app, [&](const MenuItem& item) {
      return item.kind == MenuItem::Kind::Submenu && menu_title_key(item.label) == key;
    });
    if (titled != app.end()) {
      MenuItem menu = std::move(*titled);
      app.erase(titled);
      return menu;
    }
  }
  return standard_menu_content(kind, convention);
}

// Produces File, Edit and View, then the application's own entries, then the trailing menus of the
// convention. Kinds with neither an entry nor default content are left out.
std::vector<MenuItem> merge_standard_menus(MenuConvention convention,
                                           std::vector<MenuItem> entries) {
  using enum StandardMenu;
  std::vector<std::pair<StandardMenu, MenuItem>> kinds;
  std::vector<MenuItem> app;
  for (MenuItem& entry : entries) {
    if (entry.kind == MenuItem::Kind::Submenu && entry.standard_menu != None) {
      const StandardMenu kind = entry.standard_menu;
      kinds.emplace_back(kind, std::move(entry));
    } else {
      app.push_back(std::move(entry));
    }
  }
  std::vector<MenuItem> leading;
  for (StandardMenu kind : {File, Edit, View}) {
    if (auto menu = standard_menus(kind, kinds, app, convention))
      leading.push_back(std::move(*menu));
  }
  std::vector<StandardMenu> trailing_kinds;
  // Convention 0 ends with Window and Help, 2 with Services and Help, and the rest with Help
  // alone.
  switch (convention) {
    case 0: trailing_kinds = {Window, Help}; break;
    case 2: trailing_kinds = {Services, Help}; break;
    default: trailing_kinds = {Help}; break;
  }
  std::vector<MenuItem> trailing;
  for (StandardMenu kind : trailing_kinds) {
    if (auto menu = standard_menus(kind, kinds, app, convention))
      trailing.push_back(std::move(*menu));
  }
  std::vector<MenuItem> out = std::move(leading);
  std::ranges::move(app, std::back_inserter(out));
  std::ranges::move(trailing, std::back_inserter(out));
  // Marked menus that no step asked for are kept at the end: a Window menu under convention 1,
  // say, or a second menu marked Edit.
  for (auto& [kind, menu] : kinds) out.push_back(std::move(menu));
  return out;
}

void reset_menu_state() {
  // Numbering restarts at 1, so ids given out earlier can be issued again; whoever still holds one
  // must let go of it.
  state() = MenuState{};
}

void set_next_command_id(CommandId id) {
  state().next_id = id == 0 ? 1 : id;
}

}  // namespace lumo::core::menu
