// Linked into every GUI test program: before the first test, the X display the test command names
// must accept a connection. A display that is slow to come up (a loaded machine) is waited for; one
// that never answers fails the program with one clear line instead of GTK's trap inside the first
// test. The line keeps GTK's words "Failed to open display" so that the test command recognises a
// failure of the machine rather than of the code.

#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include "lumo/testing/wait.hpp"

namespace lumo::testing {
namespace {

const char* connection_error_text(int code) {
  switch (code) {
    case XCB_CONN_ERROR: return "the connection failed (no server on the socket)";
    case XCB_CONN_CLOSED_PARSE_ERR: return "the display name cannot be parsed";
    case XCB_CONN_CLOSED_INVALID_SCREEN: return "the display has no such screen";
    case XCB_CONN_CLOSED_EXT_NOTSUPPORTED: return "an extension is not supported";
    case XCB_CONN_CLOSED_MEM_INSUFFICIENT: return "out of memory";
    case XCB_CONN_CLOSED_REQ_LEN_EXCEED: return "request too long";
    case XCB_CONN_CLOSED_FDPASSING_FAILED: return "passing a file descriptor failed";
    default: return "unknown connection error";
  }
}

// Seconds to wait for the display: LUMO_TEST_DISPLAY_WAIT, else the shared test deadline.
std::chrono::milliseconds display_deadline() {
  if (const char* text = std::getenv("LUMO_TEST_DISPLAY_WAIT")) {
    char* end = nullptr;
    const long seconds = std::strtol(text, &end, 10);
    if (end != text && *end == '\0' && seconds >= 0) return std::chrono::seconds(seconds);
  }
  return kDefaultDeadline;
}

class DisplayReady : public ::testing::Environment {
 public:
  void SetUp() override {
    const char* name = std::getenv("DISPLAY");
    if (name == nullptr || *name == '\0') return;  // no X display asked for: tests decide alone
    int last_error = 0;
    const bool ready = eventually(
        [&] {
          xcb_connection_t* conn = xcb_connect(name, nullptr);
          last_error = xcb_connection_has_error(conn);
          xcb_disconnect(conn);
          return last_error == 0;
        },
        display_deadline());
    if (!ready) {
      FAIL() << "Failed to open display \"" << name
             << "\" before the tests: " << connection_error_text(last_error) << ", still after "
             << display_deadline().count() / 1000
             << " s; the test command's virtual display died or never came up";
    }
  }
};

[[maybe_unused]] ::testing::Environment* const registered =
    ::testing::AddGlobalTestEnvironment(new DisplayReady);

}  // namespace
}  // namespace lumo::testing
