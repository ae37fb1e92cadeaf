/*
 * Sends synthetic pointer and keyboard input to an X server and looks up windows there, over an
 * XCB connection of its own. The constructor sets usable_ from whether the server offers XTEST;
 * while it is false, input calls do nothing and lookups return nullopt. Input goes through fake,
 * which queues a request, and then sync, which waits until the server has handled it.
 */
#include "lumo/testing/xtest.hpp"

#include <sys/uio.h>
#include <xcb/xcb.h>
#include <xcb/xcbext.h>

#include <cstdlib>
#include <memory>

namespace lumo::testing {
namespace {

// The extension's record, shared by every connection as XCB's own extension libraries share theirs.
xcb_extension_t xtest_extension{"XTEST", 0};

// XTEST FakeInput, minor opcode 2.
struct FakeInput {
  // XCB fills in major, minor and length when the request is sent.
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
// The struct is sent byte for byte, so it must hold no padding: 8 bytes before time, 16 for the
// next four fields, 4 for x and y and 8 for the rest make 36.
static_assert(sizeof(FakeInput) == 36);

// Replies are malloc'd by XCB.
template <class T>
using Reply = std::unique_ptr<T, decltype(&std::free)>;
template <class T>
Reply<T> reply(T* r) {
  return Reply<T>(r, &std::free);
}

}  // namespace

XTest::XTest() : conn_(xcb_connect(nullptr, nullptr)) {
  if (xcb_connection_has_error(conn_) != 0) return;
  const xcb_setup_t* setup = xcb_get_setup(conn_);
  root_ = xcb_setup_roots_iterator(setup).data->root;
  min_keycode_ = setup->min_keycode;
  max_keycode_ = setup->max_keycode;
  // This record belongs to the connection's cache and must not be freed, unlike the replies below.
  const xcb_query_extension_reply_t* ext = xcb_get_extension_data(conn_, &xtest_extension);
  usable_ = ext != nullptr && ext->present != 0;
}

XTest::~XTest() {
  xcb_disconnect(conn_);
}

void XTest::move_to(int x, int y) {
  fake(XCB_MOTION_NOTIFY, 0, x, y);
  sync();
}

void XTest::move_by(int dx, int dy) {
  // A motion with detail 1 is relative to where the pointer is.
  fake(XCB_MOTION_NOTIFY, 1, dx, dy);
  sync();
}

void XTest::press(std::uint8_t button) {
  fake(XCB_BUTTON_PRESS, button, 0, 0);
  sync();
}

void XTest::release(std::uint8_t button) {
  fake(XCB_BUTTON_RELEASE, button, 0, 0);
  sync();
}

void XTest::click(std::uint8_t button) {
  press(button);
  release(button);
}

void XTest::tap_key(std::uint8_t keycode) {
  fake(XCB_KEY_PRESS, keycode, 0, 0);
  fake(XCB_KEY_RELEASE, keycode, 0, 0);
  sync();
}

void XTest::key_down(std::uint8_t keycode) {
  fake(XCB_KEY_PRESS, keycode, 0, 0);
  sync();
}

void XTest::key_up(std::uint8_t keycode) {
  fake(XCB_KEY_RELEASE, keycode, 0, 0);
  sync();
}

bool XTest::type(std::string_view text) {
  for (char c : text) {
    // For printable Latin-1 characters the keysym equals the character code, so 'a' is looked up
    // as 0x61. A character without a key ends the call, with the ones before it already typed.
    const std::optional<std::uint8_t> code = keycode_of(static_cast<unsigned char>(c));
    if (!code) return false;
    tap_key(*code);
  }
  return true;
}

std::optional<std::uint8_t> XTest::keycode_of(std::uint32_t keysym) {
  if (!usable_) return std::nullopt;
  // A keycode range of 8 to 255 gives 248, which still fits the byte the request takes.
  const auto count = static_cast<std::uint8_t>(max_keycode_ - min_keycode_ + 1);
  auto r = reply(xcb_get_keyboard_mapping_reply(
      conn_, xcb_get_keyboard_mapping(conn_, min_keycode_, count), nullptr));
  if (!r) return std::nullopt;
  const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(r.get());
  const int per = r->keysyms_per_keycode;
  for (int i = 0; per > 0 && i < count; ++i) {
    // The table is flat, with per keysyms for each keycode, and only the first, unshifted one is
    // compared. With min_keycode_ 8 and per 7, i = 30 reads entry 210 and returns keycode 38.
    if (syms[i * per] == keysym) return static_cast<std::uint8_t>(min_keycode_ + i);
  }
  return std::nullopt;
}

std::optional<std::uint32_t> XTest::window_of(pid_t pid) {
  if (!usable_) return std::nullopt;
  constexpr std::string_view kName = "_NET_WM_PID";
  auto atom_reply = reply(xcb_intern_atom_reply(
      conn_, xcb_intern_atom(conn_, 0, static_cast<std::uint16_t>(kName.size()), kName.data()),
      nullptr));
  const xcb_atom_t atom = atom_reply ? atom_reply->atom : xcb_atom_t{XCB_ATOM_NONE};
  auto pid_of = [&](xcb_window_t w) -> std::optional<pid_t> {
    auto r = reply(xcb_get_property_reply(
        conn_, xcb_get_property(conn_, 0, w, atom, XCB_ATOM_CARDINAL, 0, 1), nullptr));
    // One 32-bit unit was requested, so a window without the property has length 0 here and counts
    // as having no pid.
    if (!r || xcb_get_property_value_length(r.get()) != 4) return std::nullopt;
    return static_cast<pid_t>(*static_cast<const std::uint32_t*>(xcb_get_property_value(r.get())));
  };
  auto viewable = [&](xcb_window_t w) {
    auto r =
        reply(xcb_get_window_attributes_reply(conn_, xcb_get_window_attributes(conn_, w), nullptr));
    return r && r->map_state == XCB_MAP_STATE_VIEWABLE;
  };
  std::vector<std::uint32_t> level = children(root_);
  // The root's children are checked first, then their children, because a window manager may wrap
  // a program's window in a frame. A matching window that is not viewable is passed over, but its
  // children are still searched.
  for (int depth = 0; depth < 2; ++depth) {
    std::vector<std::uint32_t> next;
    for (std::uint32_t w : level) {
      if (pid_of(w) == pid && viewable(w)) return w;
      for (std::uint32_t c : children(w)) next.push_back(c);
    }
    level = std::move(next);
  }
  return std::nullopt;
}

std::optional<std::pair<int, int>> XTest::origin_of(std::uint32_t window) {
  if (!usable_) return std::nullopt;
  auto r = reply(xcb_translate_coordinates_reply(
      conn_, xcb_translate_coordinates(conn_, window, root_, 0, 0), nullptr));
  if (!r) return std::nullopt;
  return std::pair<int, int>{r->dst_x, r->dst_y};
}

void XTest::sync() {
  if (!usable_) return;
  // The focus is not used: the server handles a connection's requests in order, so this reply
  // shows that the earlier ones are done.
  std::free(xcb_get_input_focus_reply(conn_, xcb_get_input_focus(conn_), nullptr));
}

void XTest::fake(std::uint8_t type, std::uint8_t detail, int x, int y) {
  if (!usable_) return;
  FakeInput request;
  request.type = type;
  request.detail = detail;
  request.root = type == XCB_MOTION_NOTIFY ? root_ : 0;
  // Coordinates are narrowed to 16 bits, so values outside -32768 to 32767 wrap: 70000 becomes
  // 4464.
  request.x = static_cast<std::int16_t>(x);
  request.y = static_cast<std::int16_t>(y);
  // XCB fills parts[0] and parts[1] itself; the request goes in parts[2].
  iovec parts[4] = {};
  parts[2].iov_base = &request;
  parts[2].iov_len = sizeof request;
  // The count covers parts[2] and parts[3]; the latter is for padding and stays empty, as 36 is
  // already a multiple of four.
  xcb_protocol_request_t info{.count = 2, .ext = &xtest_extension, .opcode = 2, .isvoid = 1};
  xcb_send_request(conn_, 0, parts + 2, &info);
}

std::vector<std::uint32_t> XTest::children(std::uint32_t window) {
  std::vector<std::uint32_t> out;
  auto r = reply(xcb_query_tree_reply(conn_, xcb_query_tree(conn_, window), nullptr));
  // A window destroyed since it was listed gives no reply and counts as childless, so window_of
  // can carry on.
  if (!r) return out;
  const xcb_window_t* list = xcb_query_tree_children(r.get());
  out.assign(list, list + xcb_query_tree_children_length(r.get()));
  return out;
}

}  // namespace lumo::testing
