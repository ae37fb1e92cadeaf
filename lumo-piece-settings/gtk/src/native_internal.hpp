#pragma once
// What the files of the libadwaita presentation share: the open dialog's session and the builders
// of pages, groups and rows.

#include <adwaita.h>
#include <gtk/gtk.h>

#include <memory>
#include <string>
#include <vector>

#include "lumo/reactive/keys.hpp"
#include "lumo/settings/gtk/native.hpp"

namespace lumo::settings::gtk {

// One open settings dialog: its bindings live under `owner`, disposed when the dialog closes.
struct Session {
  std::shared_ptr<Installed> settings;
  AdwPreferencesDialog* dialog = nullptr;  // a reference held until the dialog closes
  reactive::OwnerKey owner;
  bool programmatic = false;               // set while the session itself changes the visible page
  std::vector<AdwPreferencesPage*> pages;  // added to the dialog, removed again when it closes
};

// Counts `widget` as live until it is finalized.
void track_widget(gpointer widget);

// An AdwPreferencesPage for `page`, its groups and rows bound under the current owner; nullptr
// when `page` has no visible group.
GtkWidget* build_page(Session& session, const Page& page);
// The row widget for `row` (an AdwPreferencesRow, or a caption label), bound under the current
// owner.
GtkWidget* build_row(Session& session, const Row& row);

// Sets a text now and, for a computed text, whenever it changes (under the current owner).
void bind_text(const TextValue& text, GtkWidget* widget, void (*apply)(GtkWidget*, const char*));

void open_link(const std::string& url, GtkWidget* from);
// Runs an action row's callback; with a confirmation message, only once the user accepted it in an
// alert presented over `from`.
void run_action(const Action& action, const TextValue& title, GtkWidget* from);
// Applies a colour scheme to the process's style manager (0 light, 1 dark, 2 system).
void apply_color_scheme(std::uint8_t appearance);

}  // namespace lumo::settings::gtk
