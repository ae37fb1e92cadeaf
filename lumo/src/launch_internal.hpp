#pragma once
// The parts of the launch shared between its files.

#include <memory>

#include "lumo/gtk/forward.hpp"
#include "lumo/run.hpp"

namespace lumo {
namespace gtk {
struct GtkHost;
}

void launch_linux_gtk(std::shared_ptr<gtk::GtkHost> registry, WindowSpec spec, RootView root_view);

// The first window's start: the event sink, the element tree on `root`, the ambient values, the
// root handler, the window's owner, the root view, the layout hook, the application menu, the
// queued files and URLs, DidLaunch, the launch deep link and the autodrive script.
void on_first_window(std::shared_ptr<gtk::GtkHost> host, GtkWidget* root, double width,
                     double height, RootView root_view);

}  // namespace lumo
