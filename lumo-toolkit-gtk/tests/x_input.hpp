#pragma once
// Real input for GTK tests under Xvfb: the shared XTEST connection (lumo/testing/xtest.hpp) aimed
// at points of this process's own widgets and at GDK key values.

#include <gdk/x11/gdkx.h>
#include <gtk/gtk.h>

#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <vector>

#include "lumo/testing/xtest.hpp"

// Xlib (through gdkx.h) defines these as macros; they would rename the same words in the files that
// include this one.
#undef Always
#undef Bool
#undef False
#undef None
#undef Status
#undef Success
#undef True

namespace lumo::gtk::testing {

class XInput {
 public:
  // Whether GDK runs on X11 and the server offers XTEST.
  [[nodiscard]] bool usable() const {
    return x_.usable() && GDK_IS_X11_DISPLAY(gdk_display_get_default());
  }

  // Moves the pointer to (x, y) in `widget`'s coordinates.
  void move_to(GtkWidget* widget, double x, double y) {
    GtkNative* native = gtk_widget_get_native(widget);
    graphene_point_t at{};
    const graphene_point_t from{static_cast<float>(x), static_cast<float>(y)};
    if (!gtk_widget_compute_point(widget, GTK_WIDGET(native), &from, &at)) return;
    double sx = 0, sy = 0;
    gtk_native_get_surface_transform(native, &sx, &sy);
    const auto xid =
        static_cast<std::uint32_t>(gdk_x11_surface_get_xid(gtk_native_get_surface(native)));
    const auto origin = x_.origin_of(xid);
    if (!origin) return;
    x_.move_to(static_cast<int>(std::lround(origin->first + at.x + sx)),
               static_cast<int>(std::lround(origin->second + at.y + sy)));
  }
  // Moves the pointer by (dx, dy) from where it is.
  void move_by(std::int16_t dx, std::int16_t dy) { x_.move_by(dx, dy); }
  // Presses (or releases) a pointer button where the pointer is.
  void press(std::uint8_t button) { x_.press(button); }
  void release(std::uint8_t button) { x_.release(button); }
  // Presses and releases a pointer button where the pointer is.
  void click(std::uint8_t button) { x_.click(button); }
  // Presses and releases the key that types `keyval` without modifiers.
  void type(guint keyval) {
    if (const auto code = keycode(keyval)) x_.tap_key(*code);
  }
  // Presses `keyval` while holding the modifier keys `held` (GDK_KEY_Control_L, GDK_KEY_Shift_L,
  // GDK_KEY_Alt_L), released afterwards in reverse order.
  void chord(std::initializer_list<guint> held, guint keyval) {
    std::vector<std::uint8_t> down;
    for (guint modifier : held) {
      if (const auto code = keycode(modifier)) {
        x_.key_down(*code);
        down.push_back(*code);
      }
    }
    type(keyval);
    for (auto it = down.rbegin(); it != down.rend(); ++it) x_.key_up(*it);
  }

 private:
  static std::optional<std::uint8_t> keycode(guint keyval) {
    GdkKeymapKey* keys = nullptr;
    int n = 0;
    if (!gdk_display_map_keyval(gdk_display_get_default(), keyval, &keys, &n) || n == 0) {
      return std::nullopt;
    }
    const auto code = static_cast<std::uint8_t>(keys[0].keycode);
    g_free(keys);
    return code;
  }

  lumo::testing::XTest x_;
};

}  // namespace lumo::gtk::testing
