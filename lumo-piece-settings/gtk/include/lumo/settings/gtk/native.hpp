#pragma once
// The libadwaita presentation of the settings: the panel piece, whose pages, groups and rows are
// libadwaita preference widgets (in the preferences window, or in the preferences dialog of a
// window that has one), and the AdwAboutDialog for the about description.
//
//   lumo::settings::gtk::install_native_panel();   // once, on the UI thread
//   Preferences::create().page(...).install();
//   lumo::settings::open();                         // opens the preferences window

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "lumo/core/node_id.hpp"
#include "lumo/gtk/forward.hpp"
#include "lumo/pieces/piece.hpp"
#include "lumo/settings/settings.hpp"

namespace lumo::settings::gtk {

// Makes the native settings panel this thread's presentation of the settings: the preferences
// window shows the panel piece (its pages in a view stack with a view switcher, its rows as
// libadwaita rows, controls and custom content as pieces in slots), and the about description
// shows in the AdwAboutDialog.
void install_native_panel();
// Makes (with `on`) libadwaita rows this thread's presentation of the settings rows that the
// element tree lays out (the framework-drawn pages, shown inside the application): each row is one
// AdwActionRow with its control at its right edge. Caption and custom rows stay framework-drawn.
void use_adwaita_rows(bool on = true);
// The panel piece of the installed settings: one "lumo-piece-settings.panel" node whose pages go
// into the preferences dialog of `host`'s window when that window has one, else into a view stack
// of its own. None without visible pages; a selected page that is no visible page's id becomes the
// first page's.
[[nodiscard]] std::optional<pieces::PiecePtr> panel_piece(
    const std::shared_ptr<Installed>& settings, std::optional<core::NodeId> host);

// Presents the about dialog of the settings' about description; nullptr without one.
AdwDialog* present_about(const Installed& settings, GtkWidget* parent = nullptr);

// Opens a link row's or about link's URL; tests replace it (nullptr restores the desktop's
// handler).
void set_link_opener(std::function<void(const std::string& url)> opener);

}  // namespace lumo::settings::gtk
