// Remembered frames, lifecycle phases with the clean-exit line, and the memory profile.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "lumo/base/log.hpp"
#include "lumo/core/app/frames.hpp"
#include "lumo/core/app/lifecycle.hpp"
#include "lumo/core/tasks.hpp"
#include "lumo/core/testing/manual_loop.hpp"
#include "lumo/reactive/runtime.hpp"
#include "lumo/testing/environment.hpp"
#include "lumo/testing/isolated.hpp"
#include "lumo/testing/process.hpp"
#include "lumo/testing/temp_dir.hpp"

namespace lumo::core {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// ---- Frames

TEST(Frames, ParsesLinesByTheirFields) {
  constexpr double kInf = std::numeric_limits<double>::infinity();
  struct Case {
    std::string_view line;
    std::optional<RememberedFrame> expected;
  };
  // A line needs six tab-separated fields: five give nothing, an empty sixth reads as 0 and a
  // seventh is ignored. Width and height must be above zero, while x and y may be negative. The
  // last field turns into 1 for "1" and into 0 for "true", so a word there does not spoil the
  // line, but a stray space or letter in a number does.
  const Case cases[] = {
      {"main\t100\t50\t960\t640\t0", RememberedFrame{"main", 100, 50, 960, 640, 0}},
      {"main\t100\t50\t960\t640", std::nullopt},
      {"main\t100\t50\t960\t640\t", RememberedFrame{"main", 100, 50, 960, 640, 0}},
      {"main\t100\t50\t960\t640\t1\tmore", RememberedFrame{"main", 100, 50, 960, 640, 1}},
      {"main\t100\t50\t0\t640\t0", std::nullopt},
      {"main\t100\t50\t960\t-1\t0", std::nullopt},
      {"main\t-20\t-5\t960\t640\t0", RememberedFrame{"main", -20, -5, 960, 640, 0}},
      {"main\t1e2\t50\t960\t640\ttrue", RememberedFrame{"main", 100, 50, 960, 640, 0}},
      {"main\t+1.5\t.5\t960\t640\t1", RememberedFrame{"main", 1.5, 0.5, 960, 640, 1}},
      {"main\t1 \t50\t960\t640\t0", std::nullopt},
      {"main\tx\t50\t960\t640\t0", std::nullopt},
      {"main\t--1\t50\t960\t640\t0", std::nullopt},
      // C's "nan(...)" and hexadecimal forms are not numbers of the file; past the range a number
      // reads as its nearest end.
      {"main\tnan(1)\t50\t960\t640\t0", std::nullopt},
      {"main\t100\t50\tnan()\t640\t0", std::nullopt},
      {"main\t0x10\t50\t960\t640\t0", std::nullopt},
      {"main\t-1e999\t1e-999\t960\t640\t0", RememberedFrame{"main", -kInf, 0, 960, 640, 0}},
      {"no tabs at all", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(frames::parse_line(c.line), c.expected);
  }
}

TEST(Frames, WritesNumbersInTheirShortestForm) {
  struct Case {
    double value;
    std::string_view text;
  };
  const Case cases[] = {{1280.0, "1280"}, {12.5, "12.5"}, {-12.5, "-12.5"},
                        {0.1, "0.1"},     {0.0, "0"},     {1e21, "1000000000000000000000"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(frames::format_number(c.value), c.text);
    // Puts the text back into the x field of an otherwise valid line, so writing and reading are
    // checked as exact inverses; a form the parser refused would leave no frame to take x from.
    EXPECT_EQ(frames::parse_line(lumo::format("k\t{}\t0\t1\t1\t0", c.text))->x, c.value);
  }
}

// Points the frames code at a config folder inside a fresh temporary directory. SetUp does not
// create that folder, so a test starts with neither folder nor file until write() or a save makes
// them.
class FramesFile : public ::testing::Test {
 protected:
  void SetUp() override {
    frames::set_config_dir_provider([dir = dir_.path() / "config"] { return dir; });
  }
  // The provider is set through a free function and outlives the fixture object, so it is cleared
  // before a later test can inherit this folder.
  void TearDown() override { frames::set_config_dir_provider(nullptr); }
  std::string file() const { return dir_.read("config/lumo-windows.txt"); }
  void write(std::string_view contents) const {
    std::filesystem::create_directories(dir_.path() / "config");
    dir_.write("config/lumo-windows.txt", contents);
  }
  lumo::testing::TempDir dir_{"frames"};
};

TEST_F(FramesFile, MissingOrEmptyFilesRememberNothing) {
  EXPECT_EQ(frames::remembered_frame("main"), std::nullopt);
  for (std::string_view contents : {"", "\n", "\xff\xfe\tbad"}) {
    write(contents);
    EXPECT_EQ(frames::remembered_frame("main"), std::nullopt);
  }
}

TEST_F(FramesFile, SaveKeepsOtherAndInvalidLinesAndReplacesEveryLineOfItsKey) {
  // The input mixes a CRLF ending, a line that does not parse, two lines for main, a blank line
  // and a last line without a newline.
  write(
      "b\t0\t0\t10\t10\t0\r\ngarbage\nmain\t1\t1\t5\t5\t0\nmain\t2\t2\t6\t6\t1\n\nc\t1\t2\t3\t4\t"
      "1");
  // With duplicate keys the first line wins, so 1,1 is read and not 2,2.
  EXPECT_EQ(frames::remembered_frame("main"), (RememberedFrame{"main", 1, 1, 5, 5, 0}));
  frames::save_frame("main", 0, 0, 1280, 720, 1);
  // The rewrite drops the carriage return, keeps the unparsable and the blank line where they
  // were, ends the c line with a newline, and puts one new main line at the end in place of the
  // two old ones.
  EXPECT_EQ(file(), "b\t0\t0\t10\t10\t0\ngarbage\n\nc\t1\t2\t3\t4\t1\nmain\t0\t0\t1280\t720\t1\n");
  EXPECT_EQ(frames::remembered_frame("main"), (RememberedFrame{"main", 0, 0, 1280, 720, 1}));
  EXPECT_FALSE(std::filesystem::exists(dir_.path() / "config/lumo-windows.txt.tmp"));
}

TEST_F(FramesFile, SaveCreatesTheFolderAndTheFile) {
  frames::save_frame("a", 10.5, -3, 800, 600, 0);
  EXPECT_EQ(file(), "a\t10.5\t-3\t800\t600\t0\n");
}

TEST_F(FramesFile, ReadOnlyFolderCostsAWarningAndKeepsTheOldFile) {
  if (::geteuid() == 0) GTEST_SKIP() << "root writes into read-only folders";
  write("main\t1\t1\t5\t5\t0\n");
  // Mode 0500 still lets the file be read but no entry be created or renamed in the folder, so the
  // failure comes while saving. The mode goes back to 0700 straight after the save, since the
  // files inside could not be deleted without write permission.
  const auto folder = dir_.path() / "config";
  ::chmod(folder.c_str(), 0500);
  log::Capture capture(log::Level::Warn);
  frames::save_frame("main", 0, 0, 10, 10, 0);
  ::chmod(folder.c_str(), 0700);
  EXPECT_EQ(capture.count("remembered window frame not saved: "), 1u);
  EXPECT_EQ(file(), "main\t1\t1\t5\t5\t0\n");
}

TEST_F(FramesFile, UnwritableTargetCostsAWarningAndKeepsTheOldFile) {
  // A directory squatting on the temporary name makes the write fail even for root.
  write("main\t1\t1\t5\t5\t0\n");
  std::filesystem::create_directories(dir_.path() / "config/lumo-windows.txt.tmp/x");
  log::Capture capture(log::Level::Warn);
  frames::save_frame("main", 0, 0, 10, 10, 0);
  EXPECT_EQ(capture.count("remembered window frame not saved: "), 1u);
  EXPECT_EQ(file(), "main\t1\t1\t5\t5\t0\n");
}

// Each window kind adds a line; the file keeps the newest kMaxFileLines and a save drops the
// oldest, so a look-up never reads an ever-growing file.
TEST_F(FramesFile, KeepsTheNewestLinesAndDropsTheOldest) {
  // The keys run from k0 to k(kMaxFileLines + 43). Dropping the 44 oldest makes k44 the first one
  // remembered and k43 the last one forgotten.
  const std::size_t extra = 44;
  std::string contents;
  for (std::size_t i = 0; i < frames::kMaxFileLines + extra; ++i) {
    contents += lumo::format("k{}\t0\t0\t10\t10\t0\n", i);
  }
  write(contents);
  EXPECT_EQ(frames::load_lines().size(), frames::kMaxFileLines);
  EXPECT_EQ(frames::remembered_frame(lumo::format("k{}", extra - 1)), std::nullopt);
  EXPECT_NE(frames::remembered_frame(lumo::format("k{}", extra)), std::nullopt);

  frames::save_frame("new", 0, 0, 800, 600, 0);
  const std::vector<std::string> lines = frames::load_lines();
  ASSERT_EQ(lines.size(), frames::kMaxFileLines);
  EXPECT_EQ(lines.front(), lumo::format("k{}\t0\t0\t10\t10\t0", extra + 1));
  EXPECT_EQ(lines.back(), "new\t0\t0\t800\t600\t0");
  // Counts newlines in the file itself, because load_lines trims what it returns and would hide a
  // file that had kept too many lines.
  EXPECT_EQ(std::ranges::count(file(), '\n'), static_cast<std::ptrdiff_t>(frames::kMaxFileLines));

  // A key already in the file moves to the end without dropping anything else.
  frames::save_frame(lumo::format("k{}", extra + 1), 1, 1, 20, 20, 0);
  EXPECT_EQ(frames::load_lines().size(), frames::kMaxFileLines);
  EXPECT_EQ(frames::load_lines().front(), lumo::format("k{}\t0\t0\t10\t10\t0", extra + 2));
}

// A file grown past kMaxFileBytes is read from its tail: lines of 256 bytes put a line start
// exactly kMaxFileBytes before the end, and that line is read whole while the one before it is not
// read.
TEST_F(FramesFile, AFileGrownPastItsByteCapIsReadFromItsTail) {
  constexpr std::size_t kLine = 256;
  // Forty lines more than the byte cap can hold, so k0 to k39 lie before the tail and k40 is the
  // first line read.
  const std::size_t count = frames::kMaxFileBytes / kLine + 40;
  std::string contents;
  for (std::size_t i = 0; i < count; ++i) {
    std::string line = lumo::format("k{}\t0\t0\t10\t10\t0", i);
    // Underscores go in before the first tab, which lengthens the key and leaves the other fields
    // valid. For k7 the line has 14 characters and gets 241 underscores, making 255, and the
    // newline added next makes 256.
    line.insert(line.find('\t'), kLine - 1 - line.size(), '_');
    contents += line + "\n";
  }
  ASSERT_EQ(contents.size(), count * kLine);
  write(contents);
  const std::vector<std::string> lines = frames::load_lines();
  // This count holds only while kMaxFileBytes / 256 is no more than kMaxFileLines; with other
  // constants the line cap would trim the list first.
  ASSERT_EQ(lines.size(), frames::kMaxFileBytes / kLine);
  EXPECT_TRUE(lines.front().starts_with("k40_")) << lines.front();
  EXPECT_TRUE(lines.back().starts_with(lumo::format("k{}_", count - 1))) << lines.back();
  frames::save_frame("main", 0, 0, 10, 10, 0);
  EXPECT_LE(file().size(), frames::kMaxFileBytes);
}

TEST(Frames, NoConfigFolderTurnsTheFeatureOff) {
  frames::set_config_dir_provider([] { return std::nullopt; });
  frames::save_frame("main", 0, 0, 10, 10, 0);
  EXPECT_TRUE(frames::load_lines().empty());
  frames::set_config_dir_provider(nullptr);
}

// ---- Lifecycle

TEST(Lifecycle, DurationsAndMegabytes) {
  // 3725 seconds are 1 hour, 2 minutes and 5 seconds. Hours do not roll over into days: 360000
  // seconds show as 100 hours, with the field growing past two digits.
  EXPECT_EQ(lifecycle::format_duration(3725), "01:02:05");
  EXPECT_EQ(lifecycle::format_duration(0), "00:00:00");
  EXPECT_EQ(lifecycle::format_duration(360000), "100:00:00");
  EXPECT_EQ(lifecycle::format_duration(std::nullopt), "an unknown time");
  // Megabytes are decimal: 1536000 / 1000000 is 1.536, rounded to 1.54, where dividing by 1048576
  // would give 1.46.
  EXPECT_EQ(memory_profile::megabytes(1536000), "1.54");
  EXPECT_EQ(memory_profile::megabytes(0), "0.00");
  EXPECT_EQ(memory_profile::megabytes(std::nullopt), "unknown");
}

TEST(Lifecycle, ResidentSizeFromStatm) {
  struct Case {
    std::string_view text;
    std::optional<std::uint64_t> bytes;
  };
  // The second field counts resident pages, so 25 pages of 4096 bytes are 102400 bytes. A leading
  // plus is allowed, but a lone plus, a trailing letter, a missing field or a number beyond 64
  // bits gives no value.
  const Case cases[] = {{"100 25 3 1 0 20 0\n", 25 * 4096},
                        {"100 +7 3", 7 * 4096},
                        {"100", std::nullopt},
                        {"100 + 3", std::nullopt},
                        {"100 2x 3", std::nullopt},
                        {"1 99999999999999999999", std::nullopt}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(memory_profile::parse_statm(c.text, 4096), c.bytes);
  }
  EXPECT_GT(memory_profile::resident_bytes().value_or(0), 0u);
}

TEST(Lifecycle, HandlersRunInOrderAndAPanicIsContained) {
  lumo::testing::isolated([] {
    std::vector<std::string> ran;
    lifecycle::on_lifecycle(LifecyclePhase::DidLaunch, [&](LifecyclePhase) { ran.push_back("a"); });
    lifecycle::on_lifecycle(LifecyclePhase::DidLaunch,
                            [&](LifecyclePhase) { lumo::panic("handler broke"); });
    lifecycle::on_lifecycle(LifecyclePhase::DidLaunch,
                            [&](LifecyclePhase p) { ran.push_back(std::string(phase_name(p))); });
    log::Capture capture(log::Level::Warn);
    lifecycle::dispatch(LifecyclePhase::DidLaunch);
    EXPECT_THAT(ran, ElementsAre("a", "DidLaunch"));
    EXPECT_EQ(capture.count("an on_lifecycle(DidLaunch) handler panicked and was contained — the "
                            "app continues."),
              1u);
    lifecycle::dispatch(LifecyclePhase::WillResignActive);  // no handlers: nothing happens
    EXPECT_EQ(ran.size(), 2u);
  });
}

TEST(Lifecycle, NeverDeliveredPhasesWarnOncePerPhase) {
  lumo::testing::isolated([] {
    // Two handlers for the same undeliverable phase and two checks must still add up to one
    // warning; the WillTerminate handler must add none.
    for (int i = 0; i < 2; ++i) {
      lifecycle::on_lifecycle(LifecyclePhase::DidEnterBackground, [](LifecyclePhase) {});
    }
    lifecycle::on_lifecycle(LifecyclePhase::WillTerminate, [](LifecyclePhase) {});
    log::Capture capture(log::Level::Warn);
    lifecycle::check_registered_phases();
    lifecycle::check_registered_phases();
    EXPECT_EQ(capture.count("never delivers"), 1u);
    EXPECT_EQ(capture.count("on_lifecycle(DidEnterBackground)"), 1u);
  });
}

TEST(Lifecycle, WillTerminateEndsPendingTasksBeforeItsHandlers) {
  lumo::testing::isolated([] {
    testing::ManualLoop loop;
    const std::uint64_t task = spawn_task([]() -> Task<void> { co_await sleep(1000); }());
    ASSERT_NE(task, 0u);
    int terminated = 0;
    lifecycle::on_lifecycle(LifecyclePhase::WillTerminate, [&](LifecyclePhase) {
      ++terminated;
      // An id of 0 means the spawn was refused: by the time the handlers run, no new task is
      // accepted.
      EXPECT_EQ(spawn_task([]() -> Task<void> { co_return; }()), 0u);
    });
    lifecycle::dispatch(LifecyclePhase::WillTerminate);
    lifecycle::dispatch(LifecyclePhase::WillTerminate);
    EXPECT_EQ(terminated, 2);
  });
}

// The child role: launches, delivers DidExit from the main path and exits, so that the exit
// handler asks for DidExit a second time.
TEST(LifecycleChild, CleanExit) {
  const char* role = std::getenv("LUMO_LIFECYCLE_CHILD");
  if (role == nullptr) GTEST_SKIP() << "runs as a child of CleanExitLine";
  log::init_logging();
  int did_exit = 0;
  lifecycle::on_lifecycle(LifecyclePhase::DidExit, [&](LifecyclePhase) { ++did_exit; });
  // Three cases matter to the exit line: no version at all, a version that is present but empty,
  // and 0.1.7 for every other role, exit-only included.
  std::optional<std::string> version;
  if (std::string_view(role) != "no-version")
    version = std::string(role == std::string_view("empty") ? "" : "0.1.7");
  lifecycle::record_launch("Tickora", version);
  lifecycle::install_exit_handler();
  // "exit-only": the main loop never returns normally; only the exit handler delivers DidExit,
  // after this thread's state is gone, so no handler runs but the line is still written.
  if (std::string_view(role) != "exit-only") lifecycle::dispatch(LifecyclePhase::DidExit);
  // Printed before std::exit, so this line follows the exit line when DidExit was dispatched above
  // and precedes it when only the exit handler writes it.
  std::fprintf(stderr, "handlers ran %d\n", did_exit);
  std::fflush(stderr);
  // std::exit runs the exit handler without unwinding this function, so did_exit, which the
  // handler lambda refers to, still exists. It also keeps the test runner from printing more or
  // choosing another status.
  std::exit(0);
}

// Runs this executable again with only the child test selected and returns, in order, the exit
// line and the handler count from its output. The test runner's own lines are filtered out.
std::vector<std::string> child_lines(std::string role, std::vector<std::string> env) {
  env.push_back("LUMO_LIFECYCLE_CHILD=" + role);
  // sh takes the argument after the script as $0, here the path of this executable. exec replaces
  // the shell, so the status waited for is the child's own, and 2>&1 puts standard error into the
  // stream that is read.
  lumo::testing::Child child(
      {"sh", "-c", "exec \"$0\" --gtest_filter=LifecycleChild.CleanExit 2>&1",
       lumo::testing::self_executable()},
      env);
  // Reads to the end before waiting, since a child blocked on a full pipe would never exit.
  std::string out = child.read_all(std::chrono::seconds(60));
  EXPECT_EQ(child.wait(std::chrono::seconds(60)), 0);
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < out.size()) {
    std::size_t end = out.find('\n', start);
    if (end == std::string::npos) end = out.size();
    std::string line = out.substr(start, end - start);
    if (line.find("Clean exit for") != std::string::npos || line.starts_with("handlers ran")) {
      lines.push_back(line);
    }
    start = end + 1;
  }
  return lines;
}

TEST(Lifecycle, CleanExitLineIsWrittenOnce) {
  const std::string pattern =
      R"(INFO  lumo_core::lifecycle: Clean exit for Tickora v0\.1\.7 \(release\) after 00:00:0[0-9]\. )"
      R"(Memory usage: [0-9]+\.[0-9][0-9] MB)";
  std::vector<std::string> lines = child_lines("0.1.7", {"LUMO_LOG=info", "NO_COLOR=1"});
  ASSERT_EQ(lines.size(), 2u) << ::testing::PrintToString(lines);
  EXPECT_THAT(lines[0], ::testing::MatchesRegex(pattern));
  EXPECT_EQ(lines[1], "handlers ran 1");
}

TEST(Lifecycle, CleanExitLineNamesTheVersionItHas) {
  struct Case {
    std::string role;
    std::string env;
    std::string expected;
  };
  // LUMO_APP_VERSION fills in only when launch recorded no version. A recorded 0.1.7 wins over it,
  // and a recorded empty string also counts as given, so the line then shows no version at all.
  const Case cases[] = {
      {"no-version", "LUMO_APP_VERSION=2.0", "Clean exit for Tickora v2.0 (release)"},
      {"0.1.7", "LUMO_APP_VERSION=2.0", "Clean exit for Tickora v0.1.7 (release)"},
      {"empty", "LUMO_APP_VERSION=2.0", "Clean exit for Tickora (release)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.role);
    std::vector<std::string> lines = child_lines(c.role, {"NO_COLOR=1", c.env});
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_THAT(lines[0], HasSubstr(c.expected));
  }
}

TEST(Lifecycle, MemoryProfileSuffixOnlyWithExactlyOne) {
  struct Case {
    std::string value;
    bool suffix;
  };
  const Case cases[] = {{"1", true}, {"11", false}, {"yes", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    std::vector<std::string> lines =
        child_lines("0.1.7", {"NO_COLOR=1", "LUMO_MEMORY_PROFILE=" + c.value});
    ASSERT_EQ(lines.size(), 2u);
    if (c.suffix) {
      // The pattern fixes the number of samples at 2, so it also relies on the child ending before
      // the 1s interval adds another.
      EXPECT_THAT(
          lines[0],
          ::testing::MatchesRegex(
              R"(.* MB\. Memory profile: min [0-9]+\.[0-9][0-9] MB, max [0-9]+\.[0-9][0-9] MB, )"
              R"(avg [0-9]+\.[0-9][0-9] MB, end [0-9]+\.[0-9][0-9] MB \(2 samples; 1s interval\))"));
    } else {
      EXPECT_THAT(lines[0], ::testing::Not(HasSubstr("Memory profile")));
    }
  }
}

TEST(Lifecycle, ExitHandlerAloneWritesTheLine) {
  std::vector<std::string> lines = child_lines("exit-only", {"NO_COLOR=1"});
  ASSERT_EQ(lines.size(), 2u) << ::testing::PrintToString(lines);
  // The order is reversed from the other roles: the count is printed first, then the exit handler
  // writes its line with no handler run.
  EXPECT_EQ(lines[0], "handlers ran 0");
  EXPECT_THAT(lines[1], HasSubstr("Clean exit for Tickora v0.1.7 (release) after 00:00:0"));
}

TEST(Lifecycle, NoSummaryBelowInfo) {
  std::vector<std::string> lines = child_lines("0.1.7", {"LUMO_LOG=warn"});
  EXPECT_THAT(lines, ElementsAre("handlers ran 1"));
}

}  // namespace
}  // namespace lumo::core

namespace lumo::core {
namespace {

TEST_F(FramesFile, UnreadableFileIsNeverOverwritten) {
  // A folder in the file's place opens but cannot be read, for root as for anyone.
  std::filesystem::create_directories(dir_.path() / "config/lumo-windows.txt");
  dir_.write("config/lumo-windows.txt/keep", "x");
  log::Capture capture(log::Level::Warn);
  frames::save_frame("main", 0, 0, 10, 10, 0);
  // Saving has to read the old lines first to keep them; when that read fails it gives up before
  // writing, so no temporary file appears either.
  EXPECT_EQ(capture.count("remembered window frame not saved: lumo-windows.txt cannot be read"),
            1u);
  EXPECT_EQ(dir_.read("config/lumo-windows.txt/keep"), "x");
  EXPECT_FALSE(std::filesystem::exists(dir_.path() / "config/lumo-windows.txt.tmp"));
}

}  // namespace
}  // namespace lumo::core
