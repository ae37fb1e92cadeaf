#pragma once
// The GTK application: start-up (fonts, the AdwApplication, its signals, the quit action and its
// accelerator), the main window with its shell, and the main loop until the application quits.
//
//   auto host = lumo::gtk::register_renderers();
//   lumo::gtk::run_application(host, {.title = "Tickora", .width = 960, .height = 640},
//                              [](std::shared_ptr<GtkHost>, GtkWidget* root, double w, double h) {
//                                ... install the element tree on `root` ...
//                              });

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "lumo/core/app/window_description.hpp"
#include "lumo/gtk/forward.hpp"
#include "lumo/gtk/renderers.hpp"

namespace lumo::gtk {

// The application id of a program that names none, when LUMO_APP_ID is unset.
inline constexpr const char* kDefaultApplicationId = "dev.lumo.Application";

// The main window is built from the application's window description, as every other window is.
using MainWindowSpec = core::WindowSpec;

// Called once, on the first activation, with the main window's root widget (a GtkFixed) and the
// size of the content below the header bar.
using StartCallback =
    std::move_only_function<void(std::shared_ptr<GtkHost>, GtkWidget* root, double, double)>;

// Receives the URIs of an "open" request (files given on the command line or by the desktop);
// without one they go to the application model's open-file and open-URL queues.
using OpenHandler = std::function<void(std::vector<std::string>)>;

// Runs the application until it quits. `open_arguments` are the files and URLs found on the
// process's command line; GTK sees "lumo", then "--" and those entries when there are any, and
// never the process's own arguments. The application id is LUMO_APP_ID when set and valid UTF-8,
// else `application_id` when not empty, else kDefaultApplicationId: each program that names its id
// is an instance of its own on the session bus.
void run_application(std::shared_ptr<GtkHost> host, MainWindowSpec spec, StartCallback start,
                     std::vector<std::string> open_arguments = {}, OpenHandler on_open = {},
                     std::string application_id = {});

// The argument vector run_application hands to GTK.
[[nodiscard]] std::vector<std::string> gtk_arguments(
    const std::vector<std::string>& open_arguments);

// The main window once built (null before the first activation).
[[nodiscard]] GtkWindow* main_window();

// The main window's root widget (the GtkFixed of its root node), or null.
[[nodiscard]] GtkWidget* main_root_widget();

// Quits the running application (nothing without one).
void quit_application();

// The header bar's height used to size the content: its current height, or its natural height
// while it has none; 0 for a window without a header bar.
[[nodiscard]] double header_bar_height(GtkWindow* window);

}  // namespace lumo::gtk
