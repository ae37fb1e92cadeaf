// The display check of the GUI test programs: with a display that answers, the tests run; with one
// that never answers, no test runs and the program fails with one line naming the display. A
// program asked for a display of its own runs on a server that it started and that ends with it.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <xcb/xcb.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>

#include "lumo/testing/process.hpp"
#include "lumo/testing/wait.hpp"

namespace lumo::testing {
namespace {

// The role this program plays when a test below starts it again.
TEST(DisplayReadyProbe, RunsOnlyAfterTheCheck) {
  if (std::getenv("LUMO_DISPLAY_PROBE") == nullptr) GTEST_SKIP() << "run by DisplayReady's tests";
  std::printf("probe ran on %s\n", std::getenv("DISPLAY"));
  std::fflush(stdout);
  // Asked to hold on: stays until its input closes (or it is killed).
  if (std::getenv("LUMO_DISPLAY_PROBE_HOLD") != nullptr) {
    std::string ignored;
    while (std::getline(std::cin, ignored)) {
    }
  }
}

bool display_answers(const std::string& name) {
  xcb_connection_t* conn = xcb_connect(name.c_str(), nullptr);
  const bool answers = xcb_connection_has_error(conn) == 0;
  xcb_disconnect(conn);
  return answers;
}

// The display a probe ran on, from its "probe ran on :N" line.
std::string probe_display(Child& probe) {
  const std::string marker = "probe ran on ";
  while (const std::optional<std::string> line = probe.read_line(std::chrono::seconds(60))) {
    if (line->starts_with(marker)) return line->substr(marker.size());
  }
  return {};
}

TEST(DisplayReady, TestsStartOnlyOnceTheDisplayAnswers) {
  const char* real = std::getenv("DISPLAY");
  if (real == nullptr) GTEST_SKIP() << "needs the test command's X display";
  struct stat st{};
  ASSERT_NE(::stat("/tmp/.X11-unix/X4242", &st), 0) << "display :4242 is in use here";

  struct Case {
    std::string display;
    bool runs;
  };
  for (const Case& c : {Case{real, true}, Case{":4242", false}}) {
    SCOPED_TRACE(c.display);
    Child probe({self_executable(), "--gtest_filter=DisplayReadyProbe.*"},
                {"DISPLAY=" + c.display, "LUMO_DISPLAY_PROBE=1", "LUMO_TEST_DISPLAY_WAIT=0"},
                Child::Errors::IntoOutput);
    const std::string out = probe.read_all(std::chrono::seconds(60));
    const std::optional<int> status = probe.wait(std::chrono::seconds(30));
    ASSERT_TRUE(status.has_value());
    if (c.runs) {
      EXPECT_EQ(*status, 0) << out;
      EXPECT_NE(out.find("probe ran"), std::string::npos) << out;
    } else {
      EXPECT_NE(*status, 0) << out;
      EXPECT_EQ(out.find("probe ran"), std::string::npos) << out;
      EXPECT_NE(out.find("Failed to open display \":4242\" before the tests"), std::string::npos)
          << out;
    }
  }
}

// Each program asked for its own display gets a server of its own, which is gone once the program
// has ended, whether it finished or was killed.
TEST(DisplayReady, AProgramMayRunOnAServerOfItsOwnThatEndsWithIt) {
  const char* shared = std::getenv("DISPLAY");
  if (shared == nullptr) GTEST_SKIP() << "needs the test command's X display";
  for (const bool killed : {false, true}) {
    SCOPED_TRACE(killed ? "killed" : "finished");
    Child probe({self_executable(), "--gtest_filter=DisplayReadyProbe.*"},
                {"LUMO_DISPLAY_PROBE=1", "LUMO_TEST_OWN_DISPLAY=1", "LUMO_DISPLAY_PROBE_HOLD=1"},
                Child::Errors::IntoOutput);
    const std::string own = probe_display(probe);
    ASSERT_FALSE(own.empty()) << probe.output();
    EXPECT_NE(own, shared);
    EXPECT_TRUE(display_answers(own));

    if (killed) {
      probe.kill(SIGKILL);
    } else {
      probe.close_input();
    }
    const std::optional<int> status = probe.wait(std::chrono::seconds(30));
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(*status, killed ? 128 + SIGKILL : 0) << probe.output();
    EXPECT_TRUE(eventually([&] { return !display_answers(own); })) << own << " still answers";
  }
}

}  // namespace
}  // namespace lumo::testing
