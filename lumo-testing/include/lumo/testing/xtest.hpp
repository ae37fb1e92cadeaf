#pragma once
// Real input for GUI tests under Xvfb: pointer motion, buttons and keys sent through the X server's
// XTEST extension on a connection of the test's own, so that the program under test receives them
// exactly as it receives a person's mouse and keyboard, with its whole event propagation. The test
// may be the program itself (a GTK test) or another process it started.
//
//   lumo::testing::XTest x;
//   if (!x.usable()) GTEST_SKIP() << "no XTEST";
//   x.move_to(120, 40);
//   x.click(1);
//
// No X headers here: windows are their 32-bit X ids.

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

struct xcb_connection_t;

namespace lumo::testing {

class XTest {
 public:
  // Connects to the display named by DISPLAY.
  XTest();
  ~XTest();
  XTest(const XTest&) = delete;
  XTest& operator=(const XTest&) = delete;

  // Whether the connection stands and the server offers XTEST. Without it every input call does
  // nothing.
  [[nodiscard]] bool usable() const { return usable_; }

  // Moves the pointer to (x, y) on the root window.
  void move_to(int x, int y);
  // Moves the pointer by (dx, dy) from where it is.
  void move_by(int dx, int dy);
  // Presses or releases a pointer button where the pointer is.
  void press(std::uint8_t button);
  void release(std::uint8_t button);
  // Presses and releases a pointer button where the pointer is.
  void click(std::uint8_t button = 1);
  // Presses and releases the key with this X key code.
  void tap_key(std::uint8_t keycode);
  // Presses (or releases) the key with this X key code and leaves it so: a modifier held for a
  // chord.
  void key_down(std::uint8_t keycode);
  void key_up(std::uint8_t keycode);
  // Types printable ASCII letters and digits (keys that need no modifier); false, having typed the
  // characters before it, at the first character no key types.
  bool type(std::string_view text);

  // The first key code whose unshifted keysym is `keysym` (Latin-1 keysyms equal the character).
  [[nodiscard]] std::optional<std::uint8_t> keycode_of(std::uint32_t keysym);
  // The top-level window whose _NET_WM_PID is `pid`, searched two levels below the root.
  [[nodiscard]] std::optional<std::uint32_t> window_of(pid_t pid);
  // The window's top-left corner on the root window.
  [[nodiscard]] std::optional<std::pair<int, int>> origin_of(std::uint32_t window);

  // A round trip: the server has carried out every request sent before it.
  void sync();

 private:
  void fake(std::uint8_t type, std::uint8_t detail, int x, int y);
  [[nodiscard]] std::vector<std::uint32_t> children(std::uint32_t window);

  xcb_connection_t* conn_ = nullptr;
  std::uint32_t root_ = 0;
  std::uint8_t min_keycode_ = 8, max_keycode_ = 255;
  bool usable_ = false;
};

}  // namespace lumo::testing
