#pragma once
// LumoWindowHost: the window content's host widget. It holds the root widget of the window's root
// node as its only child, lets the child fill it, clips it, and reports every new allocated size
// (both sides above 0) to its size callback, inside the allocation and before the child is
// allocated, so that what the callback changes is placed in the same layout pass.

#include <gtk/gtk.h>

#include <functional>

namespace lumo::gtk {

using HostSizeCallback = std::function<void(int width, int height)>;

// A new host holding `child`; `on_size` is called in each allocation that changes the size, before
// the child is allocated.
[[nodiscard]] GtkWidget* window_host_new(GtkWidget* child, HostSizeCallback on_size);

}  // namespace lumo::gtk
