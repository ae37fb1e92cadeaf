#pragma once
// Real input for GUI tests under Xvfb: key presses and pointer buttons sent through the X server's
// XTEST extension on a connection of the test's own, so that GTK receives them exactly as it
// receives a keyboard and a mouse, with its whole event propagation.

#include <gdk/x11/gdkx.h>
#include <gtk/gtk.h>
#include <sys/uio.h>
#include <xcb/xcb.h>
#include <xcb/xcbext.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>

// Xlib (through gdkx.h) defines these as macros; they would rename the same words in the files that
// include this one.
#undef Bool
#undef False
#undef None
#undef Status
#undef Success
#undef True

namespace lumo::gtk::testing {

class XInput {
 public:
  XInput() : conn_(xcb_connect(nullptr, nullptr)) {
    if (xcb_connection_has_error(conn_) != 0) return;
    root_ = xcb_setup_roots_iterator(xcb_get_setup(conn_)).data->root;
    const xcb_query_extension_reply_t* ext = xcb_get_extension_data(conn_, &xtest_);
    usable_ = ext != nullptr && ext->present != 0;
  }
  ~XInput() { xcb_disconnect(conn_); }
  XInput(const XInput&) = delete;
  XInput& operator=(const XInput&) = delete;

  // Whether GDK runs on X11 and the server offers XTEST.
  [[nodiscard]] bool usable() const {
    return usable_ && GDK_IS_X11_DISPLAY(gdk_display_get_default());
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
        static_cast<xcb_window_t>(gdk_x11_surface_get_xid(gtk_native_get_surface(native)));
    xcb_translate_coordinates_reply_t* origin = xcb_translate_coordinates_reply(
        conn_, xcb_translate_coordinates(conn_, xid, root_, 0, 0), nullptr);
    if (origin == nullptr) return;
    const auto rx = static_cast<std::int16_t>(std::lround(origin->dst_x + at.x + sx));
    const auto ry = static_cast<std::int16_t>(std::lround(origin->dst_y + at.y + sy));
    std::free(origin);
    fake(XCB_MOTION_NOTIFY, 0, rx, ry);
    sync();
  }
  // Moves the pointer by (dx, dy) from where it is.
  void move_by(std::int16_t dx, std::int16_t dy) {
    fake(XCB_MOTION_NOTIFY, 1, dx, dy);
    sync();
  }
  // Presses (or releases) a pointer button where the pointer is.
  void press(std::uint8_t button) {
    fake(XCB_BUTTON_PRESS, button, 0, 0);
    sync();
  }
  void release(std::uint8_t button) {
    fake(XCB_BUTTON_RELEASE, button, 0, 0);
    sync();
  }
  // Presses and releases a pointer button where the pointer is.
  void click(std::uint8_t button) {
    fake(XCB_BUTTON_PRESS, button, 0, 0);
    fake(XCB_BUTTON_RELEASE, button, 0, 0);
    sync();
  }
  // Presses and releases the key that types `keyval` without modifiers.
  void type(guint keyval) {
    GdkKeymapKey* keys = nullptr;
    int n = 0;
    if (!gdk_display_map_keyval(gdk_display_get_default(), keyval, &keys, &n) || n == 0) return;
    const auto code = static_cast<std::uint8_t>(keys[0].keycode);
    g_free(keys);
    fake(XCB_KEY_PRESS, code, 0, 0);
    fake(XCB_KEY_RELEASE, code, 0, 0);
    sync();
  }

 private:
  // XTEST FakeInput, minor opcode 2.
  struct FakeInput {
    std::uint8_t major = 0, minor = 0;
    std::uint16_t length = 0;
    std::uint8_t type = 0, detail = 0;
    std::uint16_t pad0 = 0;
    std::uint32_t time = 0, root = 0, pad1 = 0, pad2 = 0;
    std::int16_t x = 0, y = 0;
    std::uint32_t pad3 = 0;
    std::uint16_t pad4 = 0;
    std::uint8_t pad5 = 0, device = 0;
  };
  static_assert(sizeof(FakeInput) == 36);

  void fake(std::uint8_t type, std::uint8_t detail, std::int16_t x, std::int16_t y) {
    if (!usable_) return;
    FakeInput request;
    request.type = type;
    request.detail = detail;
    // A motion with detail 1 is relative to where the pointer is.
    request.root = type == XCB_MOTION_NOTIFY ? root_ : 0;
    request.x = x;
    request.y = y;
    iovec parts[4] = {};
    parts[2].iov_base = &request;
    parts[2].iov_len = sizeof request;
    xcb_protocol_request_t info{.count = 2, .ext = &xtest_, .opcode = 2, .isvoid = 1};
    xcb_send_request(conn_, 0, parts + 2, &info);
  }
  // A round trip: the server has carried out every request sent before it.
  void sync() { std::free(xcb_get_input_focus_reply(conn_, xcb_get_input_focus(conn_), nullptr)); }

  xcb_connection_t* conn_;
  xcb_window_t root_ = 0;
  bool usable_ = false;
  xcb_extension_t xtest_{"XTEST", 0};
};

}  // namespace lumo::gtk::testing
