#include "lumo/gtk/capability.hpp"

#include <dlfcn.h>
#include <gtk/gtk.h>

#include <array>

namespace lumo::gtk {
namespace {

constexpr std::uint8_t kRuntime = 255;

// Level per id 0..89; kRuntime marks the three answers that depend on the running system.
constexpr std::array<std::uint8_t, 90> kLevels = [] {
  std::array<std::uint8_t, 90> levels{};
  levels.fill(2);
  for (int id : {0,  1,  2,  4,  8,  9,  10, 11, 12, 13, 16, 19, 24, 25, 27, 28,
                 29, 30, 33, 34, 35, 38, 40, 41, 42, 43, 44, 45, 49, 52, 56, 57,
                 58, 59, 60, 61, 62, 64, 65, 67, 68, 69, 70, 74, 79, 80, 83, 87}) {
    levels[id] = 0;
  }
  for (int id : {3, 5, 6, 7, 20, 46, 53, 85, 89}) levels[id] = 1;
  for (int id : {63, 81, 84}) levels[id] = kRuntime;
  return levels;
}();

bool can_announce() {
  return dlsym(RTLD_DEFAULT, "gtk_accessible_announce") != nullptr;
}

bool transparent_windows() {
  GdkDisplay* display = gdk_display_get_default();
  return display != nullptr && gdk_display_is_composited(display) && gdk_display_is_rgba(display);
}

// Asked anew each time: a tray host may come and go while the program runs.
bool status_watcher_present() {
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (bus == nullptr) return false;
  GVariant* reply = g_dbus_connection_call_sync(
      bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
      g_variant_new("(s)", "org.kde.StatusNotifierWatcher"), G_VARIANT_TYPE("(b)"),
      G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
  bool owned = false;
  if (reply != nullptr) {
    gboolean has_owner = FALSE;
    g_variant_get(reply, "(b)", &has_owner);
    owned = has_owner != FALSE;
    g_variant_unref(reply);
  }
  g_object_unref(bus);
  return owned;
}

}  // namespace

std::uint8_t toolkit_capability(std::uint8_t id) {
  if (id >= kLevels.size()) return 2;
  if (kLevels[id] != kRuntime) return kLevels[id];
  switch (id) {
    case 63: return can_announce() ? 0 : 2;
    case 81: return transparent_windows() ? 0 : 2;
    default: return status_watcher_present() ? 0 : 2;
  }
}

}  // namespace lumo::gtk
