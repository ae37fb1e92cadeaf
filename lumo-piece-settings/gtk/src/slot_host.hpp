#pragma once
// LumoSettingsSlotHost: the widget that carries a custom row's content inside its libadwaita row.
// It gives GTK no width of its own (the row decides), reports its child's height at a width when
// its child-sized flag is set, allocates its one child at its origin (never below the child's
// minimum size), and calls its width hook with the width GTK allocated to it.

#include <gtk/gtk.h>

#include <functional>
#include <memory>

namespace lumo::settings::gtk {

using SlotWidthHook = std::shared_ptr<std::function<void(int width)>>;

// A new host (the class is registered on the first call); the caller attaches the child with
// gtk_widget_set_parent.
[[nodiscard]] GtkWidget* slot_host_new();
[[nodiscard]] bool is_slot_host(GtkWidget* widget);
// Replaces the width hook (an empty pointer removes it); the previous hook is released.
void slot_host_set_width_hook(GtkWidget* host, SlotWidthHook hook);
// When set, the host asks vertically for its child's height.
void slot_host_set_child_sized(GtkWidget* host, bool flag);

}  // namespace lumo::settings::gtk
