#pragma once
// What the files of the libadwaita presentation share besides the panel: links, confirmations and
// the colour scheme.

#include <adwaita.h>
#include <gtk/gtk.h>

#include <cstdint>
#include <string>

#include "lumo/prefs/typed.hpp"
#include "lumo/settings/gtk/native.hpp"

namespace lumo::settings::gtk {

void open_link(const std::string& url, GtkWidget* from);
// Runs an action row's callback; with a confirmation message, only once the user accepted it in an
// alert presented over `from`.
void run_action(const Action& action, const TextValue& title, GtkWidget* from);
// Applies a colour scheme to the process's style manager (0 light, 1 dark, 2 system).
void apply_color_scheme(prefs::Appearance appearance);

}  // namespace lumo::settings::gtk
