// The display check of the GUI test programs: with a display that answers, the tests run; with one
// that never answers, no test runs and the program fails with one line naming the display.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <string>

#include "lumo/testing/process.hpp"

namespace lumo::testing {
namespace {

// The role this program plays when a test below starts it again.
TEST(DisplayReadyProbe, RunsOnlyAfterTheCheck) {
  if (std::getenv("LUMO_DISPLAY_PROBE") == nullptr) GTEST_SKIP() << "run by DisplayReady's tests";
  std::puts("probe ran");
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

}  // namespace
}  // namespace lumo::testing
