// Menu models, their actions and accelerators, and the application's menu bar.

#include <adwaita.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "lumo/base/panic.hpp"
#include "lumo/core/event_payload.hpp"
#include "lumo/core/first_paint.hpp"
#include "lumo/core/model/menu.hpp"
#include "lumo/core/node_id.hpp"
#include "lumo/gtk/main_loop.hpp"
#include "lumo/gtk/menus.hpp"
#include "lumo/gtk/object_ref.hpp"
#include "lumo/gtk/toolkit_state.hpp"
#include "lumo/support/styled_text.hpp"
#include "signal.hpp"

namespace lumo::gtk {
namespace {

struct RoleInfo {
  const char* gtk_action;  // null: an item without command id is left out
  const char* label;
  const char* accel;  // shown beside the item; null: none
};

// The editing roles act on the focused text widget and full screen on the window, through the
// window's own "lumorole" actions: a menu bar's item cannot reach the focused widget's actions.
constexpr std::array<RoleInfo, 15> kRoles{{
    {"lumorole.cut", "Cut", "<Control>x"},
    {"lumorole.copy", "Copy", "<Control>c"},
    {"lumorole.paste", "Paste", "<Control>v"},
    {"lumorole.select-all", "Select All", "<Control>a"},
    {"lumorole.undo", "Undo", "<Control>z"},
    {"lumorole.redo", "Redo", "<Shift><Control>z"},
    {"lumorole.delete", "Delete", "Delete"},
    {nullptr, "About", nullptr},
    {"app.quit", "Quit", nullptr},
    {nullptr, "Preferences", nullptr},
    {"window.minimize", "Minimize", nullptr},
    {"window.close", "Close", nullptr},
    {"lumorole.fullscreen", "Full Screen", "F11"},
    {nullptr, "New Window", nullptr},
    {nullptr, "Check for Updates\u2026", nullptr},
}};

// What a window's focused widget lets the editing roles do.
struct EditAbility {
  bool cut = false, copy = false, paste = false, select_all = false, undo = false, redo = false,
       erase = false;
};

// Whether the focus is in an open menu, which takes it while a person picks an item.
bool in_menu(GtkWidget* focus) {
  return gtk_widget_get_ancestor(focus, GTK_TYPE_POPOVER_MENU) != nullptr ||
         gtk_widget_get_ancestor(focus, GTK_TYPE_POPOVER_MENU_BAR) != nullptr;
}

// A text widget that takes the editing roles: a GtkText (an entry's delegate) or a GtkTextView;
// null for anything else.
GtkWidget* as_text(GtkWidget* focus) {
  if (focus != nullptr && (GTK_IS_TEXT(focus) || GTK_IS_TEXT_VIEW(focus))) return focus;
  return nullptr;
}

EditAbility edit_ability(GtkWidget* text) {
  EditAbility can;
  if (text == nullptr) return can;
  bool editable = false, selection = false, has_text = false, undo = false, redo = false,
       hidden = false;
  if (GTK_IS_TEXT(text)) {
    GtkEditable* e = GTK_EDITABLE(text);
    editable = gtk_editable_get_editable(e) != FALSE;
    selection = gtk_editable_get_selection_bounds(e, nullptr, nullptr) != FALSE;
    const char* now = gtk_editable_get_text(e);
    has_text = now != nullptr && now[0] != '\0';
    // A GtkText tells nobody whether its history holds a step: with undo on, its actions stay
    // offered while the text can be edited.
    undo = redo = editable && gtk_editable_get_enable_undo(e) != FALSE;
    // A password field's text is never copied or cut.
    hidden = !gtk_text_get_visibility(GTK_TEXT(text));
  } else {
    GtkTextView* view = GTK_TEXT_VIEW(text);
    GtkTextBuffer* buffer = gtk_text_view_get_buffer(view);
    editable = gtk_text_view_get_editable(view) != FALSE;
    selection = gtk_text_buffer_get_has_selection(buffer) != FALSE;
    has_text = gtk_text_buffer_get_char_count(buffer) > 0;
    undo = editable && gtk_text_buffer_get_can_undo(buffer) != FALSE;
    redo = editable && gtk_text_buffer_get_can_redo(buffer) != FALSE;
  }
  can.cut = editable && selection && !hidden;
  can.erase = editable && selection;
  can.copy = selection && !hidden;
  can.paste = editable;
  can.select_all = has_text;
  can.undo = undo;
  can.redo = redo;
  return can;
}

// One role action of a window: its name, the focused text widget's action it runs, and whether
// the window's focus lets it act.
struct EditRole {
  const char* name;
  const char* widget_action;
  bool EditAbility::* able;
};
constexpr std::array<EditRole, 7> kEditRoles{{
    {"cut", "clipboard.cut", &EditAbility::cut},
    {"copy", "clipboard.copy", &EditAbility::copy},
    {"paste", "clipboard.paste", &EditAbility::paste},
    {"select-all", "selection.select-all", &EditAbility::select_all},
    {"undo", "text.undo", &EditAbility::undo},
    {"redo", "text.redo", &EditAbility::redo},
    {"delete", "selection.delete", &EditAbility::erase},
}};

constexpr const char* kRolesInstalled = "lumo-role-actions";

// The role actions follow the window's focus: what the focused text holds and selects.
struct RoleWatch {
  GtkWindow* window = nullptr;
  Ref<GSimpleActionGroup> group;
  GtkWidget* watched = nullptr;  // the text widget whose changes are followed (weak)
  GObject* source = nullptr;     // what the handlers are connected to: the text or its buffer
  std::vector<gulong> handlers;
};

void sync_roles(RoleWatch& watch) {
  const EditAbility can = edit_ability(watch.watched);
  for (const EditRole& role : kEditRoles) {
    GAction* action = g_action_map_lookup_action(G_ACTION_MAP(watch.group.get()), role.name);
    if (action != nullptr) g_simple_action_set_enabled(G_SIMPLE_ACTION(action), can.*role.able);
  }
}

void unwatch_text(RoleWatch& watch) {
  if (watch.source != nullptr) {
    for (gulong id : watch.handlers) g_signal_handler_disconnect(watch.source, id);
    g_object_remove_weak_pointer(watch.source, reinterpret_cast<gpointer*>(&watch.source));
  }
  if (watch.watched != nullptr) {
    g_object_remove_weak_pointer(G_OBJECT(watch.watched),
                                 reinterpret_cast<gpointer*>(&watch.watched));
  }
  watch.watched = nullptr;
  watch.source = nullptr;
  watch.handlers.clear();
}

// Follows the focused text widget's content and selection. While a menu holds the focus, the
// roles keep acting on the text that had it before.
void watch_focus(RoleWatch& watch) {
  GtkWidget* focus = gtk_root_get_focus(GTK_ROOT(watch.window));
  if (focus != nullptr && in_menu(focus)) return;
  GtkWidget* text = as_text(focus);
  if (text != watch.watched) {
    unwatch_text(watch);
    if (text != nullptr) {
      watch.watched = text;
      g_object_add_weak_pointer(G_OBJECT(text), reinterpret_cast<gpointer*>(&watch.watched));
      auto resync = [&watch](GObject*, GParamSpec*) { sync_roles(watch); };
      const bool entry = GTK_IS_TEXT(text);
      watch.source =
          entry ? G_OBJECT(text) : G_OBJECT(gtk_text_view_get_buffer(GTK_TEXT_VIEW(text)));
      g_object_add_weak_pointer(watch.source, reinterpret_cast<gpointer*>(&watch.source));
      const std::array<const char*, 4> entry_changes{
          "notify::selection-bound", "notify::cursor-position", "notify::text", "notify::editable"};
      const std::array<const char*, 4> buffer_changes{"notify::has-selection", "notify::can-undo",
                                                      "notify::can-redo", "notify::text"};
      for (const char* property : entry ? entry_changes : buffer_changes) {
        watch.handlers.push_back(
            connect<void(GObject*, GParamSpec*)>(watch.source, property, resync));
      }
    }
  }
  sync_roles(watch);
}

}  // namespace

void install_window_roles(GtkWindow* window) {
  if (window == nullptr || g_object_get_data(G_OBJECT(window), kRolesInstalled) != nullptr) return;
  auto* watch = new RoleWatch{.window = window,
                              .group = Ref<GSimpleActionGroup>::adopt(g_simple_action_group_new())};
  g_object_set_data_full(G_OBJECT(window), kRolesInstalled, watch, [](gpointer data) {
    auto* w = static_cast<RoleWatch*>(data);
    unwatch_text(*w);
    delete w;
  });
  for (const EditRole& role : kEditRoles) {
    const auto action = Ref<GSimpleAction>::adopt(g_simple_action_new(role.name, nullptr));
    connect<void(GSimpleAction*, GVariant*)>(
        action.get(), "activate", [watch, name = role.widget_action](GSimpleAction*, GVariant*) {
          if (watch->watched != nullptr) {
            (void)gtk_widget_activate_action(watch->watched, name, nullptr);
          }
        });
    g_action_map_add_action(G_ACTION_MAP(watch->group.get()), G_ACTION(action.get()));
  }
  const auto fullscreen = Ref<GSimpleAction>::adopt(g_simple_action_new("fullscreen", nullptr));
  connect<void(GSimpleAction*, GVariant*)>(fullscreen.get(), "activate",
                                           [window](GSimpleAction*, GVariant*) {
                                             if (gtk_window_is_fullscreen(window)) {
                                               gtk_window_unfullscreen(window);
                                             } else {
                                               gtk_window_fullscreen(window);
                                             }
                                           });
  g_action_map_add_action(G_ACTION_MAP(watch->group.get()), G_ACTION(fullscreen.get()));
  gtk_widget_insert_action_group(GTK_WIDGET(window), kRoleActionGroup.data(),
                                 G_ACTION_GROUP(watch->group.get()));
  connect<void(GObject*, GParamSpec*)>(window, "notify::focus-widget",
                                       [watch](GObject*, GParamSpec*) { watch_focus(*watch); });
  watch_focus(*watch);
  if (GtkApplication* app = gtk_window_get_application(window)) {
    const char* accels[] = {"F11", nullptr};
    gtk_application_set_accels_for_action(app, "lumorole.fullscreen", accels);
  }
}

namespace {

const RoleInfo* role_info(core::StandardAction role) {
  const auto index = static_cast<std::size_t>(role);
  return index < kRoles.size() ? &kRoles[index] : nullptr;
}

// Candidate theme names per built-in symbol; empty rows have none.
constexpr std::array<std::array<const char*, 3>, 53> kSymbolIcons{{
    {"list-add-symbolic"},
    {"list-remove-symbolic"},
    {"user-trash-symbolic", "edit-delete-symbolic"},
    {"document-edit-symbolic", "edit-symbolic"},
    {"document-new-symbolic", "list-add-symbolic"},
    {"document-open-symbolic", "folder-open-symbolic"},
    {"document-save-symbolic"},
    {"document-print-symbolic", "printer-symbolic"},
    {"view-refresh-symbolic"},
    {"system-search-symbolic", "edit-find-symbolic"},
    {"emblem-shared-symbolic", "send-to-symbolic"},
    {"preferences-system-symbolic", "emblem-system-symbolic"},
    {"dialog-information-symbolic", "help-about-symbolic"},
    {"starred-symbolic", "non-starred-symbolic", "star-symbolic"},
    {"user-bookmarks-symbolic", "bookmark-new-symbolic"},
    {"go-previous-symbolic"},
    {"go-next-symbolic"},
    {"go-up-symbolic", "pan-up-symbolic"},
    {"go-down-symbolic", "pan-down-symbolic"},
    {"go-home-symbolic", "user-home-symbolic"},
    {"sidebar-show-symbolic", "view-dual-symbolic"},
    {"view-filter-symbolic", "funnel-symbolic"},
    {"view-sort-ascending-symbolic"},
    {"view-more-symbolic", "open-menu-symbolic"},
    {"media-playback-start-symbolic"},
    {"media-playback-pause-symbolic"},
    {"media-playback-stop-symbolic"},
    {"camera-photo-symbolic", "camera-symbolic"},
    {"text-x-script-symbolic", "utilities-terminal-symbolic"},
    {"weather-clear-symbolic", "display-brightness-symbolic"},
    {"weather-clear-night-symbolic", "night-light-symbolic"},
    {"preferences-desktop-theme-symbolic", "emblem-system-symbolic"},
    {"zoom-in-symbolic"},
    {"zoom-out-symbolic"},
    {"zoom-original-symbolic", "zoom-original"},
    {"edit-undo-symbolic"},
    {"edit-redo-symbolic"},
    {"edit-copy-symbolic"},
    {"edit-cut-symbolic"},
    {"edit-paste-symbolic"},
    {"mail-send-symbolic", "mail-unread-symbolic"},
    {"folder-symbolic"},
    {"text-x-generic-symbolic", "document-symbolic"},
    {"object-select-symbolic", "emblem-ok-symbolic"},
    {"window-close-symbolic"},
    {"dialog-warning-symbolic"},
    {"draw-rectangle-symbolic", "draw-rectangle"},
    {"draw-ellipse-symbolic", "draw-ellipse"},
    {},
    {},
    {"draw-line-symbolic", "draw-line"},
    {"object-group-symbolic", "object-group"},
    {"object-ungroup-symbolic", "object-ungroup"},
}};

void emit_menu_command(std::uint64_t id) {
  emit_event(core::kNoNodeBits, core::ev::Command{.id = id});
}

std::string detailed_action(std::uint64_t id) {
  return std::string(kMenuActionGroup) + ".a" + std::to_string(id);
}

// The serialised icon of an item, or null.
Ref<GVariant> item_icon(const core::MenuIcon& icon) {
  Ref<GIcon> gicon;
  if (const auto* symbol = std::get_if<std::uint32_t>(&icon)) {
    if (auto name = symbol_theme_icon(*symbol)) {
      gicon = Ref<GIcon>::adopt(g_themed_icon_new(name->c_str()));
    }
  } else if (const auto* name = std::get_if<std::string>(&icon); name && !name->empty()) {
    // Named icons come from the icon theme; an unknown name leaves the item without an icon.
    GdkDisplay* display = gdk_display_get_default();
    if (display != nullptr &&
        gtk_icon_theme_has_icon(gtk_icon_theme_get_for_display(display), name->c_str())) {
      gicon = Ref<GIcon>::adopt(g_themed_icon_new(name->c_str()));
    }
  }
  if (!gicon) return nullptr;
  return Ref<GVariant>::adopt(g_icon_serialize(gicon.get()));
}

void append_own_item(GMenu* section, const core::MenuItem& item, GSimpleActionGroup* group) {
  const std::string name = "a" + std::to_string(item.command);
  Ref<GSimpleAction> action;
  if (item.check == 2) {
    action = Ref<GSimpleAction>::adopt(g_simple_action_new(name.c_str(), nullptr));
  } else {
    action = Ref<GSimpleAction>::adopt(g_simple_action_new_stateful(
        name.c_str(), nullptr, g_variant_new_boolean(item.check == 1)));
    // Requests to change the state leave it as built; the check mark follows the entries.
    connect<void(GSimpleAction*, GVariant*)>(action.get(), "change-state",
                                             [](GSimpleAction*, GVariant*) {});
  }
  g_simple_action_set_enabled(action.get(), item.enabled);
  connect<void(GSimpleAction*, GVariant*)>(
      action.get(), "activate",
      [id = item.command](GSimpleAction*, GVariant*) { emit_menu_command(id); });
  g_action_map_add_action(G_ACTION_MAP(group), G_ACTION(action.get()));

  const std::string label = menu_item_label(item);
  const std::string detailed = detailed_action(item.command);
  const auto entry = Ref<GMenuItem>::adopt(g_menu_item_new(label.c_str(), detailed.c_str()));
  if (item.shortcut) {
    const std::string accel = shortcut_accelerator(*item.shortcut);
    g_menu_item_set_attribute(entry.get(), "accel", "s", accel.c_str());
  }
  if (const Ref<GVariant> icon = item_icon(item.icon)) {
    g_menu_item_set_attribute_value(entry.get(), "icon", icon.get());
  }
  g_menu_append_item(section, entry.get());
}

void collect_accels(GtkApplication* app, const std::vector<core::MenuItem>& entries) {
  for (const core::MenuItem& item : entries) {
    if (item.kind == core::MenuItem::Kind::Submenu) {
      collect_accels(app, item.children);
    } else if (item.kind == core::MenuItem::Kind::Item && item.command != 0 && item.shortcut) {
      const std::string accel = shortcut_accelerator(*item.shortcut);
      const char* accels[] = {accel.c_str(), nullptr};
      gtk_application_set_accels_for_action(app, detailed_action(item.command).c_str(), accels);
    }
  }
}

// The first item with the preferences role and a command id, depth first; 0 when none.
std::uint64_t find_preferences_command(const std::vector<core::MenuItem>& entries) {
  for (const core::MenuItem& item : entries) {
    if (item.kind == core::MenuItem::Kind::Submenu) {
      if (std::uint64_t id = find_preferences_command(item.children)) return id;
    } else if (item.kind == core::MenuItem::Kind::Item &&
               item.role == core::StandardAction::Preferences && item.command != 0) {
      return item.command;
    }
  }
  return 0;
}

// The text an item shows: its first label's (a mnemonic's mark is not shown), else its own.
std::string shown_text(GtkWidget* item) {
  for (GtkWidget* child = gtk_widget_get_first_child(item); child != nullptr;
       child = gtk_widget_get_next_sibling(child)) {
    if (GTK_IS_LABEL(child)) return gtk_label_get_text(GTK_LABEL(child));
  }
  gchar* text = nullptr;
  g_object_get(item, "text", &text, nullptr);
  std::string shown = text != nullptr ? text : "";
  g_free(text);
  return shown;
}

void name_item_from_text(GtkWidget* item) {
  const std::string name = shown_text(item);
  // GTK points the item's name at its inner labels, which are presentation only: the bus carries
  // no text for them, and the item was heard as nothing. Its own label names it.
  gtk_accessible_reset_relation(GTK_ACCESSIBLE(item), GTK_ACCESSIBLE_RELATION_LABELLED_BY);
  if (name.empty()) {
    gtk_accessible_reset_property(GTK_ACCESSIBLE(item), GTK_ACCESSIBLE_PROPERTY_LABEL);
  } else {
    gtk_accessible_update_property(GTK_ACCESSIBLE(item), GTK_ACCESSIBLE_PROPERTY_LABEL,
                                   name.c_str(), -1);
  }
}

// Focus that the menu bar's menus hand back. GTK leaves the focus on the bar's item when a menu
// closes, so Escape took a keyboard user to the top of the window instead of back to where they
// were. The record lives as long as its bar.
struct MenuFocusReturn {
  GtkWindow* window = nullptr;  // weak
  GtkWidget* bar = nullptr;     // the owner
  GtkWidget* before = nullptr;  // weak: the window's last focus outside the bar and its menus
  gulong focus_handler = 0;
  guint idle = 0;
};

bool inside_bar(const MenuFocusReturn& record, GtkWidget* widget) {
  return widget == record.bar || gtk_widget_is_ancestor(widget, record.bar);
}

gboolean return_focus(gpointer data);

// The focus is remembered where a person works in the window, not in a dialog that an item of
// a menu opened: once the dialog closes, the focus goes back to where it was before the menu.
void remember_focus(MenuFocusReturn& record) {
  GtkWidget* focus = gtk_root_get_focus(GTK_ROOT(record.window));
  if (focus != nullptr && inside_bar(record, focus)) {
    // A closing dialog hands the focus back to the bar's item it was opened from, with no menu
    // open: it goes on to where it was once that has settled.
    if (record.idle == 0) record.idle = g_idle_add(&return_focus, &record);
    return;
  }
  if (focus == nullptr || focus == record.before ||
      gtk_widget_get_ancestor(focus, ADW_TYPE_DIALOG) != nullptr ||
      gtk_widget_get_ancestor(focus, GTK_TYPE_POPOVER) != nullptr) {
    return;
  }
  if (record.before != nullptr) {
    g_object_remove_weak_pointer(G_OBJECT(record.before),
                                 reinterpret_cast<gpointer*>(&record.before));
  }
  record.before = focus;
  g_object_add_weak_pointer(G_OBJECT(focus), reinterpret_cast<gpointer*>(&record.before));
}

void collect_popovers(GtkWidget* widget, std::vector<GtkWidget*>& out) {
  if (GTK_IS_POPOVER(widget)) out.push_back(widget);
  for (GtkWidget* child = gtk_widget_get_first_child(widget); child != nullptr;
       child = gtk_widget_get_next_sibling(child)) {
    collect_popovers(child, out);
  }
}

// Once the closing has settled (moving to the next menu closes one and opens another): with no
// menu open and the focus left on the bar, it goes back to where it was.
gboolean return_focus(gpointer data) {
  auto& record = *static_cast<MenuFocusReturn*>(data);
  record.idle = 0;
  lumo::ffi_guard([&] {
    if (record.window == nullptr) return;
    std::vector<GtkWidget*> popovers;
    collect_popovers(record.bar, popovers);
    if (std::ranges::any_of(popovers, [](GtkWidget* p) { return gtk_widget_get_visible(p); })) {
      return;
    }
    GtkWidget* focus = gtk_root_get_focus(GTK_ROOT(record.window));
    if (focus != nullptr && !inside_bar(record, focus)) return;
    if (record.before != nullptr && gtk_widget_get_mapped(record.before) &&
        gtk_widget_get_root(record.before) == GTK_ROOT(record.window)) {
      gtk_widget_grab_focus(record.before);
    }
  });
  return G_SOURCE_REMOVE;
}

constexpr const char* kFocusReturnKey = "lumo-menu-focus-return";

// Hands the focus back when any menu under the bar closes; menus made since the last call (a
// menu's items and submenus come later than the bar) are followed too, each once.
void follow_menus_closing(GtkWidget* bar) {
  auto* record = static_cast<MenuFocusReturn*>(g_object_get_data(G_OBJECT(bar), kFocusReturnKey));
  if (record == nullptr) return;
  std::vector<GtkWidget*> popovers;
  collect_popovers(bar, popovers);
  for (GtkWidget* popover : popovers) {
    if (g_object_get_data(G_OBJECT(popover), kFocusReturnKey) != nullptr) continue;
    g_object_set_data(G_OBJECT(popover), kFocusReturnKey, record);
    connect<void(GtkPopover*)>(popover, "closed", [record](GtkPopover*) {
      if (record->idle == 0) record->idle = g_idle_add(&return_focus, record);
    });
  }
}

void return_focus_after_menus(GtkWindow* window, GtkWidget* bar) {
  auto* record = new MenuFocusReturn{.window = window, .bar = bar};
  g_object_add_weak_pointer(G_OBJECT(window), reinterpret_cast<gpointer*>(&record->window));
  g_object_set_data_full(G_OBJECT(bar), kFocusReturnKey, record, [](gpointer data) {
    auto* r = static_cast<MenuFocusReturn*>(data);
    if (r->idle != 0) g_source_remove(r->idle);
    if (r->window != nullptr) {
      g_signal_handler_disconnect(r->window, r->focus_handler);
      g_object_remove_weak_pointer(G_OBJECT(r->window), reinterpret_cast<gpointer*>(&r->window));
    }
    if (r->before != nullptr) {
      g_object_remove_weak_pointer(G_OBJECT(r->before), reinterpret_cast<gpointer*>(&r->before));
    }
    delete r;
  });
  record->focus_handler = connect<void(GObject*, GParamSpec*)>(
      window, "notify::focus-widget", [record](GObject*, GParamSpec*) { remember_focus(*record); });
  remember_focus(*record);
  follow_menus_closing(bar);
}

// The menus of a menu bar, built when first needed. GTK builds every menu of a bar, with every
// item's widgets, as soon as the bar is made: about a hundred hidden widgets in the window's first
// frame. The bar is made over a copy of the model whose menus are empty, so its titles (their
// mnemonics and F10 with them) are there at once; each menu gets its items after the first frame,
// or earlier when the pointer or the focus comes to the bar or a menu opens. The accelerators are
// the application's, set apart from the menus.
struct LaterMenus {
  // Each empty menu the bar shows, and the menu it stands for.
  std::vector<std::pair<Ref<GMenu>, Ref<GMenuModel>>> menus;
  bool filled = false;
};

constexpr const char* kLaterMenusKey = "lumo-later-menus";

// A copy of `model` (sections and items) whose submenus are empty menus recorded in `later`.
GMenuModel* bar_model_with_empty_menus(GMenuModel* model, LaterMenus& later) {
  auto copy = Ref<GMenu>::adopt(g_menu_new());
  for (int i = 0; i < g_menu_model_get_n_items(model); ++i) {
    const auto entry = Ref<GMenuItem>::adopt(g_menu_item_new_from_model(model, i));
    if (const auto section =
            Ref<GMenuModel>::adopt(g_menu_model_get_item_link(model, i, G_MENU_LINK_SECTION))) {
      const auto inner = Ref<GMenuModel>::adopt(bar_model_with_empty_menus(section.get(), later));
      g_menu_item_set_section(entry.get(), inner.get());
    } else if (auto sub = Ref<GMenuModel>::adopt(
                   g_menu_model_get_item_link(model, i, G_MENU_LINK_SUBMENU))) {
      auto empty = Ref<GMenu>::adopt(g_menu_new());
      g_menu_item_set_submenu(entry.get(), G_MENU_MODEL(empty.get()));
      later.menus.emplace_back(std::move(empty), std::move(sub));
    }
    g_menu_append_item(copy.get(), entry.get());
  }
  return G_MENU_MODEL(copy.release());
}

// A menu none of whose items can act (Edit, with no text to act on) has nothing to take the
// focus as it opens, and GTK leaves the focus where it was, outside the menu: the arrow keys then
// moved through the page under the open menu. The menu itself holds the focus then, named by its
// title; Escape closes it and Left and Right go on to the menu before or after, as from an item.
void hold_focus_when_nothing_can(GtkWidget* popover) {
  gtk_widget_set_focusable(popover, TRUE);
  // GTK goes to the next menu only from an item that has the focus: from the menu itself, Left
  // and Right open the menu before or after it, round from the last to the first.
  GtkEventController* keys = gtk_event_controller_key_new();
  connect<gboolean(GtkEventControllerKey*, guint, guint, GdkModifierType)>(
      keys, "key-pressed",
      [popover](GtkEventControllerKey*, guint key, guint, GdkModifierType mods) -> gboolean {
        const bool left = key == GDK_KEY_Left || key == GDK_KEY_KP_Left;
        const bool right = key == GDK_KEY_Right || key == GDK_KEY_KP_Right;
        if ((!left && !right) || (mods & gtk_accelerator_get_default_mod_mask()) != 0) {
          return FALSE;
        }
        GtkRoot* root = gtk_widget_get_root(popover);
        if (root == nullptr || gtk_root_get_focus(root) != popover) return FALSE;
        GtkWidget* item = gtk_widget_get_parent(popover);
        GtkWidget* bar = item != nullptr ? gtk_widget_get_parent(item) : nullptr;
        if (bar == nullptr) return FALSE;
        // As GTK goes from an item: Right to the next menu, Left to the one before, in the
        // bar's order, whichever way the bar is drawn.
        const bool forward = right;
        GtkWidget* next =
            forward ? gtk_widget_get_next_sibling(item) : gtk_widget_get_prev_sibling(item);
        if (next == nullptr) {
          next = forward ? gtk_widget_get_first_child(bar) : gtk_widget_get_last_child(bar);
        }
        if (next == nullptr || next == item) return FALSE;
        return gtk_widget_activate(next);
      });
  gtk_widget_add_controller(popover, keys);
  connect<void(GtkWidget*)>(
      popover, "map",
      [](GtkWidget* mapped) {
        // After GTK has given the focus to the menu's first item that can take it.
        post_idle_job([weak = std::make_unique<WeakRef<GtkWidget>>(mapped)] {
          const auto menu = weak->get();
          if (!menu || !gtk_widget_get_mapped(menu.get())) return;
          GtkRoot* root = gtk_widget_get_root(menu.get());
          GtkWidget* focus = root != nullptr ? gtk_root_get_focus(root) : nullptr;
          if (focus == menu.get() ||
              (focus != nullptr && gtk_widget_is_ancestor(focus, menu.get()))) {
            return;
          }
          // GTK's own move into the menu answers that it took the focus when it found nothing.
          gtk_widget_grab_focus(menu.get());
        });
      },
      G_CONNECT_AFTER);
}

// Each menu of the bar is heard by the title of its item in the bar ("Edit"), as the menu a
// reader is in.
void name_bar_menus(GtkWidget* bar) {
  std::vector<GtkWidget*> popovers;
  collect_popovers(bar, popovers);
  for (GtkWidget* popover : popovers) {
    GtkWidget* item = gtk_widget_get_parent(popover);
    if (item == nullptr || item == bar) continue;
    if (GTK_IS_POPOVER_MENU(popover) && gtk_widget_get_parent(item) != nullptr &&
        !gtk_widget_get_focusable(popover)) {
      hold_focus_when_nothing_can(popover);
    }
    for (GtkWidget* child = gtk_widget_get_first_child(item); child != nullptr;
         child = gtk_widget_get_next_sibling(child)) {
      if (!GTK_IS_LABEL(child)) continue;
      gtk_accessible_update_property(GTK_ACCESSIBLE(popover), GTK_ACCESSIBLE_PROPERTY_LABEL,
                                     gtk_label_get_text(GTK_LABEL(child)), -1);
      break;
    }
  }
}

// Gives the bar's menus their items (once), then names them and follows the closing of the
// submenus they brought.
void fill_later_menus(GtkWidget* bar) {
  if (bar == nullptr) return;
  auto* later = static_cast<LaterMenus*>(g_object_get_data(G_OBJECT(bar), kLaterMenusKey));
  if (later == nullptr || later->filled) return;
  later->filled = true;
  for (auto& [shown, full] : later->menus) {
    for (int i = 0; i < g_menu_model_get_n_items(full.get()); ++i) {
      const auto entry = Ref<GMenuItem>::adopt(g_menu_item_new_from_model(full.get(), i));
      g_menu_append_item(shown.get(), entry.get());
    }
  }
  name_menu_items(bar);
  name_bar_menus(bar);
  follow_menus_closing(bar);
}

// Makes the bar of `model` with its menus left empty until first needed.
GtkWidget* menu_bar_with_later_menus(GMenuModel* model) {
  auto* later = new LaterMenus;
  const auto shown = Ref<GMenuModel>::adopt(bar_model_with_empty_menus(model, *later));
  GtkWidget* bar = gtk_popover_menu_bar_new_from_model(shown.get());
  g_object_set_data_full(G_OBJECT(bar), kLaterMenusKey, later,
                         [](gpointer data) { delete static_cast<LaterMenus*>(data); });
  // A person reaching for the bar before the first frame has gone: the pointer over it, the
  // focus in it (F10, a mnemonic), or a menu opening by any other way.
  GtkEventController* motion = gtk_event_controller_motion_new();
  connect<void(GtkEventControllerMotion*, double, double)>(
      motion, "enter", [bar](GtkEventControllerMotion*, double, double) { fill_later_menus(bar); });
  gtk_widget_add_controller(bar, motion);
  GtkEventController* focus = gtk_event_controller_focus_new();
  connect<void(GtkEventControllerFocus*)>(
      focus, "enter", [bar](GtkEventControllerFocus*) { fill_later_menus(bar); });
  gtk_widget_add_controller(bar, focus);
  std::vector<GtkWidget*> popovers;
  collect_popovers(bar, popovers);
  for (GtkWidget* popover : popovers) {
    connect<void(GtkWidget*)>(popover, "show", [bar](GtkWidget*) { fill_later_menus(bar); });
  }
  return bar;
}

// The installed menu bar of this thread.
struct MenuBarSlot {
  GtkWidget* bar = nullptr;  // owned by its toolbar view; a weak pointer
  Ref<GSimpleActionGroup> actions;
};

MenuBarSlot& menu_bar_slot() {
  thread_local MenuBarSlot slot;
  return slot;
}

}  // namespace

std::string menu_item_label(const core::MenuItem& item) {
  if (!item.label.empty()) return item.label;
  const RoleInfo* role = role_info(item.role);
  if (role == nullptr) return {};
  // With the application's catalogs in place, the role's own message in the current locale; the
  // English default otherwise.
  if (core::menu::has_text_lookup()) {
    return core::menu::text_of(core::menu::action_message_id(item.role));
  }
  return role->label;
}

void name_menu_items(GtkWidget* menu) {
  if (menu == nullptr) return;
  const GType model_button = g_type_from_name("GtkModelButton");
  std::vector<GtkWidget*> todo{menu};
  while (!todo.empty()) {
    GtkWidget* widget = todo.back();
    todo.pop_back();
    // A menu scrolls its items in a scrolled window, which GTK lets take the focus: an arrow key
    // past the last item, or a menu none of whose items can act, left the focus on it, unnamed,
    // and the next key took it out of the menu into the window below.
    if (GTK_IS_SCROLLED_WINDOW(widget) && gtk_widget_get_ancestor(widget, GTK_TYPE_POPOVER_MENU)) {
      gtk_widget_set_focusable(widget, FALSE);
    }
    if (model_button != 0 && G_TYPE_CHECK_INSTANCE_TYPE(widget, model_button)) {
      name_item_from_text(widget);
      // GTK points the name at the inner labels again whenever the item changes (its shortcut is
      // filled in once the menu is in a window, its text may change).
      connect<void(GObject*, GParamSpec*)>(widget, "notify", [](GObject* item, GParamSpec*) {
        name_item_from_text(GTK_WIDGET(item));
      });
    }
    for (GtkWidget* child = gtk_widget_get_first_child(widget); child != nullptr;
         child = gtk_widget_get_next_sibling(child)) {
      todo.push_back(child);
    }
  }
}

std::string shortcut_accelerator(const core::MenuShortcut& shortcut) {
  return support::accelerator_string(support::Shortcut{
      .key = shortcut.key,
      .primary = shortcut.primary,
      .shift = shortcut.shift,
      .alt = shortcut.alt,
      .control = shortcut.control,
  });
}

std::optional<std::string> symbol_theme_icon(std::uint32_t symbol) {
  if (symbol >= kSymbolIcons.size()) return std::nullopt;
  GdkDisplay* display = gdk_display_get_default();
  if (display == nullptr) return std::nullopt;
  GtkIconTheme* theme = gtk_icon_theme_get_for_display(display);
  for (const char* name : kSymbolIcons[symbol]) {
    if (name == nullptr) break;
    if (gtk_icon_theme_has_icon(theme, name)) return std::string(name);
  }
  return std::nullopt;
}

GMenuModel* build_menu_model(const std::vector<core::MenuItem>& entries,
                             GSimpleActionGroup* group) {
  auto top = Ref<GMenu>::adopt(g_menu_new());
  auto section = Ref<GMenu>::adopt(g_menu_new());
  for (const core::MenuItem& item : entries) {
    switch (item.kind) {
      case core::MenuItem::Kind::Submenu: {
        const auto sub = Ref<GMenuModel>::adopt(build_menu_model(item.children, group));
        // A menu none of whose items could be shown is left out: it would open empty.
        if (g_menu_model_get_n_items(sub.get()) > 0) {
          g_menu_append_submenu(section.get(), item.label.c_str(), sub.get());
        }
        break;
      }
      case core::MenuItem::Kind::Separator:
        // Leading, repeated and trailing separators make no empty sections.
        if (g_menu_model_get_n_items(G_MENU_MODEL(section.get())) > 0) {
          g_menu_append_section(top.get(), nullptr, G_MENU_MODEL(section.get()));
          section = Ref<GMenu>::adopt(g_menu_new());
        }
        break;
      case core::MenuItem::Kind::Item:
        if (item.command != 0) {
          append_own_item(section.get(), item, group);
        } else if (const RoleInfo* role = role_info(item.role);
                   role != nullptr && role->gtk_action != nullptr) {
          const auto entry = Ref<GMenuItem>::adopt(
              g_menu_item_new(menu_item_label(item).c_str(), role->gtk_action));
          if (role->accel != nullptr) {
            g_menu_item_set_attribute(entry.get(), "accel", "s", role->accel);
          }
          g_menu_append_item(section.get(), entry.get());
        }
        break;
    }
  }
  if (g_menu_model_get_n_items(G_MENU_MODEL(section.get())) > 0) {
    g_menu_append_section(top.get(), nullptr, G_MENU_MODEL(section.get()));
  }
  return G_MENU_MODEL(top.release());
}

void set_menu_accels(GtkApplication* app, const std::vector<core::MenuItem>& entries) {
  if (app != nullptr) collect_accels(app, entries);
}

void install_menubar(GtkWidget* root_widget, const std::vector<GtkWindow*>& other_windows,
                     std::vector<core::MenuItem> entries) {
  const std::vector<core::MenuItem> arranged =
      core::menu::merge_standard_menus(1, std::move(entries));
  if (root_widget == nullptr) return;
  GtkRoot* root = gtk_widget_get_root(root_widget);
  if (root == nullptr || !GTK_IS_WINDOW(root)) return;
  GtkWindow* window = GTK_WINDOW(root);
  GtkApplication* app = gtk_window_get_application(window);
  if (app == nullptr) return;

  MenuBarSlot& slot = menu_bar_slot();
  auto owned_group = Ref<GSimpleActionGroup>::adopt(g_simple_action_group_new());
  GSimpleActionGroup* group = owned_group.get();
  const auto model = Ref<GMenuModel>::adopt(build_menu_model(arranged, group));
  gtk_widget_insert_action_group(GTK_WIDGET(window), kMenuActionGroup.data(),
                                 G_ACTION_GROUP(group));
  install_window_roles(window);
  for (GtkWindow* other : other_windows) {
    if (other != nullptr && other != window) {
      gtk_widget_insert_action_group(GTK_WIDGET(other), kMenuActionGroup.data(),
                                     G_ACTION_GROUP(group));
      install_window_roles(other);
    }
  }
  slot.actions = std::move(owned_group);

  set_menu_accels(app, arranged);

  if (const std::uint64_t prefs = find_preferences_command(arranged); prefs != 0) {
    const auto action = Ref<GSimpleAction>::adopt(g_simple_action_new("preferences", nullptr));
    connect<void(GSimpleAction*, GVariant*)>(
        action.get(), "activate", [prefs](GSimpleAction*, GVariant*) { emit_menu_command(prefs); });
    g_action_map_add_action(G_ACTION_MAP(app), G_ACTION(action.get()));
  }

  GtkWidget* view = gtk_widget_get_ancestor(root_widget, ADW_TYPE_TOOLBAR_VIEW);
  if (view != nullptr) {
    if (slot.bar != nullptr && gtk_widget_get_parent(slot.bar) != nullptr &&
        gtk_widget_get_ancestor(slot.bar, ADW_TYPE_TOOLBAR_VIEW) == view) {
      g_object_remove_weak_pointer(G_OBJECT(slot.bar), reinterpret_cast<gpointer*>(&slot.bar));
      adw_toolbar_view_remove(ADW_TOOLBAR_VIEW(view), slot.bar);
    }
    slot.bar = menu_bar_with_later_menus(model.get());
    g_object_add_weak_pointer(G_OBJECT(slot.bar), reinterpret_cast<gpointer*>(&slot.bar));
    return_focus_after_menus(window, slot.bar);
    adw_toolbar_view_add_top_bar(ADW_TOOLBAR_VIEW(view), slot.bar);
    // The bar installed last: one that a later install replaced is gone by then.
    core::first_paint::after([] { fill_later_menus(menu_bar_slot().bar); });
  }
}

GSimpleActionGroup* installed_menu_actions() {
  return menu_bar_slot().actions.get();
}

GtkWidget* installed_menu_bar() {
  return menu_bar_slot().bar;
}

}  // namespace lumo::gtk
