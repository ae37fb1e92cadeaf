#pragma once
// Menus on GTK: GIO menu models built from the core's MenuItem lists, one GAction per own item,
// keyboard accelerators, the application's menu bar and the context menus of widgets.
//
// Every own item (one with a command id) gets the action "a<id>" in the action group the caller
// passes; the caller inserts that group under "lumomenu", so the model reaches it as
// "lumomenu.a<id>". Activating it emits ev::Command{id} for no node. Items without a command id
// but with a standard role are bound to the window's role actions ("lumorole.copy", ...) or to
// the application's and window's own ("app.quit", "window.close") and never reach the core; the
// editing roles and full screen show their accelerators. A menu with nothing to show is left out.
//
//   GSimpleActionGroup* group = g_simple_action_group_new();
//   GMenuModel* model = build_menu_model(items, group);   // transfer full
//   gtk_widget_insert_action_group(widget, "lumomenu", G_ACTION_GROUP(group));

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lumo/core/backend_types.hpp"
#include "lumo/gtk/forward.hpp"

namespace lumo::gtk {

// The action group name the models refer to.
inline constexpr std::string_view kMenuActionGroup = "lumomenu";
// The group of a window's standard-role actions: "cut", "copy", "paste", "select-all", "undo",
// "redo" and "delete" act on the window's focused text widget and are enabled while they can act
// there; "fullscreen" (F11) switches the window into and out of full screen.
inline constexpr std::string_view kRoleActionGroup = "lumorole";

// Builds the model of `entries` into a new top-level GMenu of unlabelled sections (separators end
// a section; empty sections are never made) and adds one action per own item to `group`.
// Returns a new reference.
[[nodiscard]] GMenuModel* build_menu_model(const std::vector<core::MenuItem>& entries,
                                           GSimpleActionGroup* group);

// Sets the accelerator of every own item with a shortcut, depth first, on `app`.
void set_menu_accels(GtkApplication* app, const std::vector<core::MenuItem>& entries);

// The label an item shows: its own, or the default label of its standard role when empty.
[[nodiscard]] std::string menu_item_label(const core::MenuItem& item);

// The GTK accelerator text of a shortcut ("<Primary><Shift>s").
[[nodiscard]] std::string shortcut_accelerator(const core::MenuShortcut& shortcut);

// The themed icon name of a built-in symbol (0 to 52) in the default display's icon theme;
// none without a display, for symbols 48 and 49 and above 52, or when the theme has no candidate.
[[nodiscard]] std::optional<std::string> symbol_theme_icon(std::uint32_t symbol);

// Installs or replaces the application menu bar of the window that shows `root_widget`:
// the entries completed with the standard menus, a fresh "lumomenu" action group inserted into the
// main window and every window of `other_windows`, the accelerators, the application action
// "preferences" (when the menu has a preferences command) and a GtkPopoverMenuBar as the top bar
// of the nearest AdwToolbarView above `root_widget` (none: no visible bar, the rest still holds).
// Does nothing without a root window with an application. State is kept per thread.
void install_menubar(GtkWidget* root_widget, const std::vector<GtkWindow*>& other_windows,
                     std::vector<core::MenuItem> entries);
// Names every item of a menu that GTK built from a model (a popover menu, a menu bar and the menus
// under it) by the text it shows, on the accessibility bus too, and keeps the name in step with
// the text. GTK's own items carry no name there.
void name_menu_items(GtkWidget* menu);
// Gives `window` its "lumorole" actions (once; later calls do nothing) and follows its focus.
void install_window_roles(GtkWindow* window);
// The action group of the installed menu bar (borrowed), or null; insert it under "lumomenu" into
// windows opened later.
[[nodiscard]] GSimpleActionGroup* installed_menu_actions();
// The installed menu-bar widget (owned by its toolbar view), or null.
[[nodiscard]] GtkWidget* installed_menu_bar();

// Context menus.

// Replaces the widget's fixed context menu: a popover of `entries` opened by the secondary button
// and by a long press at the pointer. An empty list only removes the current one.
void show_context_menu(GtkWidget* widget, const std::vector<core::MenuItem>& entries);
// The widget's recorded fixed context popover (borrowed), or null.
[[nodiscard]] GtkPopover* context_popover_of(GtkWidget* widget);
// Stores the widget's menu producer (asked at each press); the gestures are added once per widget.
void set_context_menu_producer(GtkWidget* widget, core::MenuProducer producer);
// Opens a one-off popover of `entries` at (x, y) of `widget`; it is released after it closes.
// An empty list shows nothing. Returns the popover (borrowed) or null.
GtkPopover* show_point_context_menu(GtkWidget* widget, const std::vector<core::MenuItem>& entries,
                                    double x, double y);
// Points the popover at (x, y), each truncated and saturated to 32 bits (NaN as 0), and pops it up.
void point_popover(GtkPopover* popover, double x, double y);
// Row popovers of a host widget (a navigation menu's list box).
void record_row_popover(GtkWidget* host, GtkPopover* popover);
// Unparents and releases every row popover recorded for `host`.
void forget_row_popovers(GtkWidget* host);

}  // namespace lumo::gtk
