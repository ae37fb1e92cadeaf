#pragma once
// The parts of the launch shared between its files.

#include <memory>

#include "lumo/run.hpp"

typedef struct _GtkWidget GtkWidget;

namespace lumo {
namespace gtk {
struct GtkHost;
}

void launch_linux_gtk(std::shared_ptr<gtk::GtkHost> registry, WindowSpec spec, RootView root_view);

// The first window's start: the event sink, the element tree on `root`, size classes, the root
// handler, the window's owner, the root view, the first layout and the layout hook.
void on_first_window(std::shared_ptr<gtk::GtkHost> host, GtkWidget* root, double width,
                     double height, RootView root_view);

}  // namespace lumo
