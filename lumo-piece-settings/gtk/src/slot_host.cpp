#include "slot_host.hpp"

#include <algorithm>
#include <utility>

#include "lumo/base/panic.hpp"

struct LumoSettingsSlotHost {
  GtkWidget parent_instance;
  lumo::settings::gtk::SlotWidthHook* hook;  // owned; created at init, deleted at finalize
  gboolean child_sized;
};

struct LumoSettingsSlotHostClass {
  GtkWidgetClass parent_class;
};

G_DEFINE_FINAL_TYPE(LumoSettingsSlotHost, lumo_settings_slot_host, GTK_TYPE_WIDGET)

namespace {

LumoSettingsSlotHost* as_host(gpointer object) {
  return G_TYPE_CHECK_INSTANCE_CAST(object, lumo_settings_slot_host_get_type(),
                                    LumoSettingsSlotHost);
}

// No width of its own; vertically the child's height at the same width when child-sized.
void host_measure(GtkWidget* widget, GtkOrientation orientation, int for_size, int* minimum,
                  int* natural, int* minimum_baseline, int* natural_baseline) {
  *minimum = 0;
  *natural = 0;
  *minimum_baseline = -1;
  *natural_baseline = -1;
  if (orientation != GTK_ORIENTATION_VERTICAL || !as_host(widget)->child_sized) return;
  if (GtkWidget* child = gtk_widget_get_first_child(widget)) {
    // The child gets at least its minimum width (see the allocation), so its height is asked for
    // no narrower than that.
    if (for_size >= 0) {
      int min_width = 0;
      gtk_widget_measure(child, GTK_ORIENTATION_HORIZONTAL, -1, &min_width, nullptr, nullptr,
                         nullptr);
      for_size = std::max(for_size, min_width);
    }
    gtk_widget_measure(child, GTK_ORIENTATION_VERTICAL, for_size, minimum, natural, nullptr,
                       nullptr);
  }
}

// GtkWidget's own answer without a layout manager is a constant size, for which GTK measures
// without a width; the content's height depends on the width it gets.
GtkSizeRequestMode host_request_mode(GtkWidget*) {
  return GTK_SIZE_REQUEST_HEIGHT_FOR_WIDTH;
}

void host_size_allocate(GtkWidget* widget, int width, int height, int baseline) {
  if (GtkWidget* child = gtk_widget_get_first_child(widget)) {
    int min_width = 0;
    int min_height = 0;
    int natural = 0;
    gtk_widget_measure(child, GTK_ORIENTATION_HORIZONTAL, -1, &min_width, &natural, nullptr,
                       nullptr);
    gtk_widget_measure(child, GTK_ORIENTATION_VERTICAL, -1, &min_height, &natural, nullptr,
                       nullptr);
    gtk_widget_allocate(child, std::max(width, min_width), std::max(height, min_height), baseline,
                        nullptr);
  }
  // A second reference, so that the hook may replace itself while it runs.
  lumo::settings::gtk::SlotWidthHook hook = *as_host(widget)->hook;
  if (hook && *hook) lumo::ffi_guard([&] { (*hook)(width); });
}

void host_dispose(GObject* object) {
  while (GtkWidget* child = gtk_widget_get_first_child(GTK_WIDGET(object))) {
    gtk_widget_unparent(child);
  }
  G_OBJECT_CLASS(lumo_settings_slot_host_parent_class)->dispose(object);
}

void host_finalize(GObject* object) {
  delete as_host(object)->hook;
  G_OBJECT_CLASS(lumo_settings_slot_host_parent_class)->finalize(object);
}

}  // namespace

static void lumo_settings_slot_host_class_init(LumoSettingsSlotHostClass* klass) {
  GObjectClass* object_class = G_OBJECT_CLASS(klass);
  object_class->dispose = host_dispose;
  object_class->finalize = host_finalize;
  GtkWidgetClass* widget_class = GTK_WIDGET_CLASS(klass);
  widget_class->measure = host_measure;
  widget_class->size_allocate = host_size_allocate;
  widget_class->get_request_mode = host_request_mode;
}

static void lumo_settings_slot_host_init(LumoSettingsSlotHost* host) {
  host->hook = new lumo::settings::gtk::SlotWidthHook();
  host->child_sized = FALSE;
}

namespace lumo::settings::gtk {

GtkWidget* slot_host_new() {
  return GTK_WIDGET(g_object_new(lumo_settings_slot_host_get_type(), nullptr));
}

bool is_slot_host(GtkWidget* widget) {
  return G_TYPE_CHECK_INSTANCE_TYPE(widget, lumo_settings_slot_host_get_type());
}

void slot_host_set_width_hook(GtkWidget* host, SlotWidthHook hook) {
  if (!is_slot_host(host)) lumo::panic("lumo-piece-settings: not a LumoSettingsSlotHost");
  *as_host(host)->hook = std::move(hook);
}

void slot_host_set_child_sized(GtkWidget* host, bool flag) {
  if (!is_slot_host(host)) lumo::panic("lumo-piece-settings: not a LumoSettingsSlotHost");
  LumoSettingsSlotHost* h = as_host(host);
  if ((h->child_sized != FALSE) == flag) return;
  h->child_sized = flag ? TRUE : FALSE;
  gtk_widget_queue_resize(host);  // GTK keeps the sizes measured under the old flag
}

}  // namespace lumo::settings::gtk
