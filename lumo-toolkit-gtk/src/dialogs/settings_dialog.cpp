// The per-window settings dialog that the settings pages fill: one AdwPreferencesDialog per
// window, kept with the window and released with it.

#include <adwaita.h>
#include <gtk/gtk.h>

#include "dialogs/dialogs.hpp"

namespace lumo::gtk {
namespace {

constexpr const char* kSettingsDialogKey = "lumo-settings-dialog";

}  // namespace

AdwPreferencesDialog* window_settings_dialog(GtkWidget* window) {
  if (window == nullptr || !GTK_IS_WINDOW(window)) return nullptr;
  if (auto* kept = static_cast<GObject*>(g_object_get_data(G_OBJECT(window), kSettingsDialogKey));
      kept != nullptr && ADW_IS_PREFERENCES_DIALOG(kept)) {
    return ADW_PREFERENCES_DIALOG(kept);
  }
  AdwDialog* dialog = adw_preferences_dialog_new();
  const char* title = gtk_window_get_title(GTK_WINDOW(window));
  adw_dialog_set_title(dialog, title != nullptr ? title : "");
  // The window keeps the one reference; it is dropped when the window is finalized.
  g_object_set_data_full(G_OBJECT(window), kSettingsDialogKey, g_object_ref_sink(dialog),
                         g_object_unref);
  return ADW_PREFERENCES_DIALOG(dialog);
}

AdwPreferencesDialog* present_settings_dialog(GtkWidget* window) {
  AdwPreferencesDialog* dialog = window_settings_dialog(window);
  if (dialog != nullptr) adw_dialog_present(ADW_DIALOG(dialog), window);
  return dialog;
}

}  // namespace lumo::gtk
