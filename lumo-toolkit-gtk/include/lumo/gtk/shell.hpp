#pragma once
// The application shell on GTK: the element tree's window, application, desktop, capture and image
// operations (core::ShellServices) carried out with the toolkit's windows, menus, header bar,
// dialogs, launcher entry, tray and capture functions.
//
//   auto tree = std::make_unique<core::NodeTree>(make_gtk_renderer(host), wrap_widget(root), w, h);
//   tree->set_shell(make_gtk_shell(host));
//
// Windows the tree opens are AdwApplicationWindows (AdwToolbarView with an AdwHeaderBar on top,
// then the content host and the root GtkFixed); a window opened as a dialog (presentation Dialog
// or DialogNow) while a parent window is on screen becomes an AdwDialog over that parent instead.

#include <expected>
#include <memory>
#include <string>
#include <string_view>

#include "lumo/core/shell.hpp"
#include "lumo/gtk/forward.hpp"

namespace lumo::gtk {

struct GtkHost;

// The shell of the application in `host` (its application object and the main window's root
// widget). The main window's header bar is recorded for toolbar items and its state changes are
// reported to the tree from now on.
[[nodiscard]] std::unique_ptr<core::ShellServices> make_gtk_shell(std::shared_ptr<GtkHost> host);

// What open_url hands to the desktop: `url` itself when it is a valid absolute URI whose scheme is
// http or https (with a host), mailto, or file naming an existing local path; otherwise why it is
// refused. Nothing else (javascript:, relative paths, other schemes) is ever opened.
[[nodiscard]] std::expected<std::string, std::string> checked_open_uri(std::string_view url);

// The window the shell shows for a root widget it made (a window's or a dialog's), or null. For a
// dialog this is the AdwDialog (as a widget).
[[nodiscard]] GtkWidget* shell_surface_of(GtkWidget* root);

}  // namespace lumo::gtk
