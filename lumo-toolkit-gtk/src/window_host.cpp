#include "window_host.hpp"

#include <algorithm>

#include "lumo/base/panic.hpp"

struct LumoWindowHost {
  GtkWidget parent_instance;
  lumo::gtk::HostSizeCallback* on_size;
  int last_width;
  int last_height;
};

struct LumoWindowHostClass {
  GtkWidgetClass parent_class;
};

G_DEFINE_FINAL_TYPE(LumoWindowHost, lumo_window_host, GTK_TYPE_WIDGET)

namespace {

LumoWindowHost* as_host(gpointer object) {
  return G_TYPE_CHECK_INSTANCE_CAST(object, lumo_window_host_get_type(), LumoWindowHost);
}

// The host asks nothing of its own: the window's size decides, and the tree lays the child out.
void host_measure(GtkWidget* widget, GtkOrientation orientation, int for_size, int* minimum,
                  int* natural, int* minimum_baseline, int* natural_baseline) {
  (void)widget;
  (void)orientation;
  (void)for_size;
  *minimum = 0;
  *natural = 0;
  *minimum_baseline = -1;
  *natural_baseline = -1;
}

void host_size_allocate(GtkWidget* widget, int width, int height, int baseline) {
  // A new size is reported before the child is allocated: the tree lays itself out at that size
  // and moves and resizes its widgets now, and the child's allocation below places them, so the
  // frame about to be painted shows the tree at the size it is painted at. Widgets that change
  // after their ancestors were allocated in this pass would be left waiting for an allocation
  // that GTK does not schedule again.
  LumoWindowHost* host = as_host(widget);
  if (width > 0 && height > 0 && (width != host->last_width || height != host->last_height)) {
    host->last_width = width;
    host->last_height = height;
    if (host->on_size != nullptr && *host->on_size) {
      lumo::ffi_guard([&] { (*host->on_size)(width, height); });
    }
  }
  if (GtkWidget* child = gtk_widget_get_first_child(widget)) {
    // The child never gets less than its minimum; the host clips what does not fit.
    int min_width = 0, min_height = 0, natural = 0;
    gtk_widget_measure(child, GTK_ORIENTATION_HORIZONTAL, -1, &min_width, &natural, nullptr,
                       nullptr);
    gtk_widget_measure(child, GTK_ORIENTATION_VERTICAL, -1, &min_height, &natural, nullptr,
                       nullptr);
    gtk_widget_allocate(child, std::max(width, min_width), std::max(height, min_height), baseline,
                        nullptr);
  }
}

void host_dispose(GObject* object) {
  GtkWidget* child = nullptr;
  while ((child = gtk_widget_get_first_child(GTK_WIDGET(object))) != nullptr) {
    gtk_widget_unparent(child);
  }
  G_OBJECT_CLASS(lumo_window_host_parent_class)->dispose(object);
}

void host_finalize(GObject* object) {
  delete as_host(object)->on_size;
  G_OBJECT_CLASS(lumo_window_host_parent_class)->finalize(object);
}

}  // namespace

static void lumo_window_host_class_init(LumoWindowHostClass* klass) {
  GObjectClass* object_class = G_OBJECT_CLASS(klass);
  object_class->dispose = host_dispose;
  object_class->finalize = host_finalize;
  GtkWidgetClass* widget_class = GTK_WIDGET_CLASS(klass);
  widget_class->measure = host_measure;
  widget_class->size_allocate = host_size_allocate;
}

static void lumo_window_host_init(LumoWindowHost* host) {
  host->on_size = nullptr;
  host->last_width = 0;
  host->last_height = 0;
  gtk_widget_set_overflow(GTK_WIDGET(host), GTK_OVERFLOW_HIDDEN);
}

namespace lumo::gtk {

GtkWidget* window_host_new(GtkWidget* child, HostSizeCallback on_size) {
  auto* widget = GTK_WIDGET(g_object_new(lumo_window_host_get_type(), nullptr));
  as_host(widget)->on_size = new HostSizeCallback(std::move(on_size));
  gtk_widget_set_parent(child, widget);
  return widget;
}

}  // namespace lumo::gtk
