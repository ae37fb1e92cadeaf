#pragma once
// The libadwaita presentation of the settings: an AdwPreferencesDialog with one AdwPreferencesPage
// per visible page, one AdwPreferencesGroup per group with visible rows, and one libadwaita row per
// visible row, bound to the rows' signals while the dialog is open; the AdwAboutDialog for the
// about description.
//
//   lumo::settings::gtk::install_native_presentation();   // once, on the UI thread
//   Preferences::create().page(...).install();
//   lumo::settings::open();                                // presents the dialog
//
// The dialog is presented over the active visible window (else the first visible one). Everything
// it binds lives under a reactive owner of its own, disposed when the dialog closes.

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "lumo/core/node_id.hpp"
#include "lumo/gtk/forward.hpp"
#include "lumo/pieces/piece.hpp"
#include "lumo/settings/settings.hpp"

namespace lumo::settings::gtk {

// Makes the libadwaita dialogs the presenter of this thread's settings.
void install_native_presentation();

// Makes the native settings panel this thread's presentation of the settings: the preferences
// window shows the panel piece (its pages in a view stack with a view switcher, its rows as
// libadwaita rows, controls and custom content as pieces in slots), and the about description
// shows in the AdwAboutDialog.
void install_native_panel();
// The panel piece of the installed settings: one "lumo-piece-settings.panel" node whose pages go
// into the preferences dialog of `host`'s window when that window has one, else into a view stack
// of its own. None without visible pages; a selected page that is no visible page's id becomes the
// first page's.
[[nodiscard]] std::optional<pieces::PiecePtr> panel_piece(
    const std::shared_ptr<Installed>& settings, std::optional<core::NodeId> host);

// Presents the settings dialog at `page` (empty: the selected page) over `parent` (nullptr: the
// active visible window); an open dialog is kept and shows the page. Returns the dialog (owned by
// GTK while presented).
AdwPreferencesDialog* present_settings(const std::shared_ptr<Installed>& settings,
                                       std::string_view page, GtkWidget* parent = nullptr);
// Presents the about dialog of the settings' about description; nullptr without one.
AdwDialog* present_about(const Installed& settings, GtkWidget* parent = nullptr);
// The open settings dialog, or nullptr.
[[nodiscard]] AdwPreferencesDialog* open_settings_dialog();
// Pushes a subpage of settings rows into the open dialog; false when none is open.
bool push_subpage(const Page& page);

// Opens a link row's or about link's URL; tests replace it (nullptr restores the desktop's
// handler).
void set_link_opener(std::function<void(const std::string& url)> opener);

// Builds the native widget of a custom row's piece (the element tree's slot host joins here);
// without a host, custom rows are left out of the native dialog.
using CustomRowHost = std::function<GtkWidget*(const PieceFn& content)>;
void set_custom_row_host(CustomRowHost host);
[[nodiscard]] const CustomRowHost& custom_row_host();
// The host that builds a custom row's piece into the element tree of this thread (a layout root of
// its own, laid out at the row's width and disposed with the dialog); it leaves the row out when no
// tree is installed.
//
//   set_custom_row_host(tree_slot_host());
[[nodiscard]] CustomRowHost tree_slot_host();
// Custom row pieces built by `tree_slot_host` and not yet disposed.
[[nodiscard]] std::size_t live_tree_slots();

// Settings widgets (rows, groups, pages) alive now, and settings dialogs not yet released: a
// closed dialog leaves neither behind.
[[nodiscard]] std::size_t live_widgets();
[[nodiscard]] std::size_t live_dialogs();

}  // namespace lumo::settings::gtk
