/*
 * Lets a test find a started program's window by process id and drive it with fake input. The
 * usual path is to check usable(), get the window from window_of, turn it into screen coordinates
 * with origin_of, then call move_to, click and type. The input methods go through fake, which
 * queues an XTEST request, and sync, which waits for the server to have handled it. All of them
 * share one X connection, owned by the object from construction to destruction.
 */
#pragma once
// Real input for another program under Xvfb: pointer motion, clicks and typed keys sent through
// the X server's XTEST extension, as a person's mouse and keyboard would send them, to a program
// the test started. No GTK here: the test process only speaks X11.

#include <sys/types.h>
#include <sys/uio.h>
#include <xcb/xcb.h>
#include <xcb/xcbext.h>

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace lumo::script::testing {

class XDriver {
 public:
  XDriver() : conn_(xcb_connect(nullptr, nullptr)) {
    // xcb_connect returns a connection object even on failure, so the error has to be asked for.
    // Returning here leaves usable_ false, and the destructor still releases the object.
    if (xcb_connection_has_error(conn_) != 0) return;
    const xcb_setup_t* setup = xcb_get_setup(conn_);
    root_ = xcb_setup_roots_iterator(setup).data->root;
    min_keycode_ = setup->min_keycode;
    max_keycode_ = setup->max_keycode;
    // The extension reply and the setup data belong to the connection and must not be freed,
    // unlike the replies further down.
    const xcb_query_extension_reply_t* ext = xcb_get_extension_data(conn_, &xtest_);
    usable_ = ext != nullptr && ext->present != 0;
  }
  ~XDriver() { xcb_disconnect(conn_); }
  // A copy would disconnect the same connection a second time.
  XDriver(const XDriver&) = delete;
  XDriver& operator=(const XDriver&) = delete;

  [[nodiscard]] bool usable() const { return usable_; }

  // The top-level window whose _NET_WM_PID is `pid`, searched two levels below the root.
  [[nodiscard]] std::optional<xcb_window_t> window_of(pid_t pid) {
    const xcb_atom_t atom = intern("_NET_WM_PID");
    std::vector<xcb_window_t> level = children(root_);
    // Depth 0 looks at the root's children and depth 1 at theirs, which finds a program window
    // that a window manager has put inside its own frame.
    for (int depth = 0; depth < 2; ++depth) {
      std::vector<xcb_window_t> next;
      for (xcb_window_t w : level) {
        if (pid_of(w, atom) == pid && viewable(w)) return w;
        for (xcb_window_t c : children(w)) next.push_back(c);
      }
      level = std::move(next);
    }
    return std::nullopt;
  }
  // The window's top-left corner on the root window.
  [[nodiscard]] std::optional<std::pair<int, int>> origin_of(xcb_window_t window) {
    xcb_translate_coordinates_reply_t* reply = xcb_translate_coordinates_reply(
        conn_, xcb_translate_coordinates(conn_, window, root_, 0, 0), nullptr);
    if (reply == nullptr) return std::nullopt;
    std::pair<int, int> at{reply->dst_x, reply->dst_y};
    std::free(reply);
    return at;
  }

  void move_to(int x, int y) {
    fake(XCB_MOTION_NOTIFY, 0, static_cast<std::int16_t>(x), static_cast<std::int16_t>(y));
    sync();
  }
  void click(std::uint8_t button = 1) {
    fake(XCB_BUTTON_PRESS, button, 0, 0);
    sync();
    fake(XCB_BUTTON_RELEASE, button, 0, 0);
    sync();
  }
  // Types printable ASCII letters and digits (keys that need no modifier).
  bool type(std::string_view text) {
    // Stops at the first character without a key of its own; the characters before it have already
    // been typed.
    for (char c : text) {
      const std::optional<std::uint8_t> code = keycode_of(static_cast<std::uint32_t>(c));
      if (!code) return false;
      fake(XCB_KEY_PRESS, *code, 0, 0);
      fake(XCB_KEY_RELEASE, *code, 0, 0);
      sync();
    }
    return true;
  }

 private:
  xcb_atom_t intern(std::string_view name) {
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
        conn_, xcb_intern_atom(conn_, 0, static_cast<std::uint16_t>(name.size()), name.data()),
        nullptr);
    const xcb_atom_t atom = reply != nullptr ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
    std::free(reply);
    return atom;
  }
  std::vector<xcb_window_t> children(xcb_window_t window) {
    std::vector<xcb_window_t> out;
    xcb_query_tree_reply_t* reply =
        xcb_query_tree_reply(conn_, xcb_query_tree(conn_, window), nullptr);
    if (reply == nullptr) return out;
    const xcb_window_t* list = xcb_query_tree_children(reply);
    out.assign(list, list + xcb_query_tree_children_length(reply));
    std::free(reply);
    return out;
  }
  std::optional<pid_t> pid_of(xcb_window_t window, xcb_atom_t atom) {
    xcb_get_property_reply_t* reply = xcb_get_property_reply(
        conn_, xcb_get_property(conn_, 0, window, atom, XCB_ATOM_CARDINAL, 0, 1), nullptr);
    std::optional<pid_t> pid;
    // The length is in bytes, so 4 means exactly one 32-bit value; a window without the property
    // gives 0 and yields no pid.
    if (reply != nullptr && xcb_get_property_value_length(reply) == 4) {
      pid = static_cast<pid_t>(*static_cast<const std::uint32_t*>(xcb_get_property_value(reply)));
    }
    std::free(reply);
    return pid;
  }
  bool viewable(xcb_window_t window) {
    xcb_get_window_attributes_reply_t* reply =
        xcb_get_window_attributes_reply(conn_, xcb_get_window_attributes(conn_, window), nullptr);
    const bool shown = reply != nullptr && reply->map_state == XCB_MAP_STATE_VIEWABLE;
    std::free(reply);
    return shown;
  }
  // The first keycode whose unshifted keysym is the character (Latin-1 keysyms equal the code).
  std::optional<std::uint8_t> keycode_of(std::uint32_t keysym) {
    // With keycodes 8 to 255 this is 248, which still fits in eight bits.
    const std::uint8_t count = max_keycode_ - min_keycode_ + 1;
    xcb_get_keyboard_mapping_reply_t* reply = xcb_get_keyboard_mapping_reply(
        conn_, xcb_get_keyboard_mapping(conn_, min_keycode_, count), nullptr);
    if (reply == nullptr) return std::nullopt;
    const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(reply);
    const int per = reply->keysyms_per_keycode;
    std::optional<std::uint8_t> found;
    for (int i = 0; i < count && !found; ++i) {
      // The reply holds one row of `per` keysyms for each keycode, the unshifted one first. With 7
      // per row and a lowest keycode of 8, i = 30 reads entry 210 and stands for keycode 38.
      if (per > 0 && syms[i * per] == keysym) found = static_cast<std::uint8_t>(min_keycode_ + i);
    }
    std::free(reply);
    return found;
  }

  // XTEST FakeInput, minor opcode 2.
  struct FakeInput {
    // xcb fills in major, minor and length when it sends the request.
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
    // Only motion names a root window: x and y are absolute positions on it, as detail is 0.
    request.root = type == XCB_MOTION_NOTIFY ? root_ : 0;
    request.x = x;
    request.y = y;
    // xcb_send_request may use the two entries before the pointer it is given, so the request
    // starts at index 2. Entry 3 is the padding, empty because 36 is already a multiple of 4.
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
  std::uint8_t min_keycode_ = 8, max_keycode_ = 255;
  bool usable_ = false;
  xcb_extension_t xtest_{"XTEST", 0};
};

}  // namespace lumo::script::testing
