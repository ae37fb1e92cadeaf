// Linked into every GUI test program: before the first test, the X display the test command names
// must accept a connection. A display that is slow to come up (a loaded machine) is waited for; one
// that never answers fails the program with one clear line instead of GTK's trap inside the first
// test. The line keeps GTK's words "Failed to open display" so that the test command recognises a
// failure of the machine rather than of the code.
//
// With LUMO_TEST_OWN_DISPLAY=1 the program first starts an X server of its own and runs its tests
// on it: tests that send real input (which moves the one pointer and keyboard focus of a display)
// can then run beside the others instead of one at a time. The server ends with the program, also
// when the program dies.

#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

#include "lumo/testing/process.hpp"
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

bool own_display_asked() {
  const char* flag = std::getenv("LUMO_TEST_OWN_DISPLAY");
  return flag != nullptr && std::string(flag) == "1";
}

// A display number alone on a line, as the server writes it to -displayfd.
bool is_display_number(const std::string& line) {
  return !line.empty() && line.size() <= 5 &&
         line.find_first_not_of("0123456789") == std::string::npos;
}

class DisplayReady : public ::testing::Environment {
 public:
  void SetUp() override {
    if (own_display_asked() && !start_own_display()) return;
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

  void TearDown() override {
    if (!server_) return;
    // SIGTERM lets the server remove its socket and lock file.
    server_->kill(SIGTERM);
    if (!server_->wait(std::chrono::seconds(10))) server_->kill(SIGKILL);
    server_.reset();
  }

 private:
  // The server picks a free display number itself (-displayfd), so programs starting servers at
  // the same time never race for one; it writes the number once it accepts connections. setpriv
  // ends it with this program, whatever way the program ends.
  bool start_own_display() {
    server_ = std::make_unique<Child>(
        std::vector<std::string>{"setpriv", "--pdeathsig", "TERM", "--", "Xvfb", "-displayfd", "1",
                                 "-screen", "0", "1920x1080x24", "-nolisten", "tcp", "-noreset"},
        std::vector<std::string>{}, Child::Errors::Inherited);
    const auto until = std::chrono::steady_clock::now() + display_deadline();
    std::optional<std::string> line;
    while ((line = server_->read_line(std::chrono::duration_cast<std::chrono::milliseconds>(
                until - std::chrono::steady_clock::now()))) &&
           !is_display_number(*line)) {
    }
    if (!line) {
      ADD_FAILURE() << "Failed to open display of its own: the X server (Xvfb) gave no display "
                       "number within "
                    << display_deadline().count() / 1000 << " s (its own words, if any, are above)";
      return false;
    }
    ::setenv("DISPLAY", (":" + *line).c_str(), 1);
    // Programs the tests start (the application, this program in another role) show their windows
    // on this server too.
    ::unsetenv("LUMO_TEST_OWN_DISPLAY");
    return true;
  }

  std::unique_ptr<Child> server_;
};

[[maybe_unused]] ::testing::Environment* const registered =
    ::testing::AddGlobalTestEnvironment(new DisplayReady);

}  // namespace
}  // namespace lumo::testing
