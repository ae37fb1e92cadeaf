/*
 * Checks logging from the parsing of a level name to the bytes that reach standard error. The pure
 * helpers for levels, line format, colour choice and escape removal are tested on plain values;
 * CoreLogger is then run with standard error redirected to a file, and the logging functions with
 * a Capture in place. The maximum level and the installed logger are shared by the whole process,
 * so tests that depend on them set the level themselves.
 */
#include "lumo/base/log.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>

#include "lumo/testing/environment.hpp"
#include "lumo/testing/temp_dir.hpp"

namespace lumo::log {
namespace {

TEST(LogLevel, ParsesLumoLogValues) {
  struct Case {
    const char* value;
    Level expected;
  };
  // Case is ignored but spaces are not trimmed, so " debug" is an unknown word. Unset, empty and
  // unknown values all fall back to Info.
  const Case cases[] = {
      {nullptr, Level::Info},  {"", Level::Info},         {"verbose", Level::Info},
      {" debug", Level::Info}, {"debug ", Level::Info},   {"DEBUG", Level::Debug},
      {"debug", Level::Debug}, {"Trace", Level::Trace},   {"off", Level::Off},
      {"OFF", Level::Off},     {"error", Level::Error},   {"wArN", Level::Warn},
      {"info", Level::Info},   {"\xff\xfe", Level::Info},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value ? c.value : "(unset)");
    EXPECT_EQ(parse_level(c.value), c.expected);
  }
}

TEST(LogFormat, PadsLevelWordToFiveColumns) {
  EXPECT_EQ(format_line(Level::Warn, "lumo_core::frames", "x"), "WARN  lumo_core::frames: x");
  EXPECT_EQ(format_line(Level::Info, "t", "m"), "INFO  t: m");
  EXPECT_EQ(format_line(Level::Error, "lumo_core::tree", "boom"), "ERROR lumo_core::tree: boom");
  EXPECT_EQ(format_line(Level::Debug, "a", ""), "DEBUG a: ");
  EXPECT_EQ(format_line(Level::Trace, "a", "b"), "TRACE a: b");
}

TEST(LogColour, FollowsTerminalConventionsInOrder) {
  struct Case {
    const char* name;
    ColourEnv env;
    bool expected;
  };
  // Fields left out of a row keep their defaults. An empty NO_COLOR or CLICOLOR_FORCE counts as
  // unset, while an empty CI still counts as set. Without CLICOLOR_FORCE, colour needs a terminal,
  // and there CLICOLOR=1 or CI outweighs TERM=dumb.
  const Case cases[] = {
      {"nothing, pipe", {}, false},
      {"nothing, terminal", {.is_terminal = true}, false},
      {"NO_COLOR beats CLICOLOR_FORCE",
       {.no_color = "1", .clicolor_force = "1", .is_terminal = true},
       false},
      {"empty NO_COLOR is ignored", {.no_color = "", .clicolor_force = "1"}, true},
      {"CLICOLOR_FORCE into a file", {.clicolor_force = "1"}, true},
      {"empty CLICOLOR_FORCE is ignored", {.clicolor_force = "", .term = "xterm"}, false},
      {"CLICOLOR=0 on a terminal", {.clicolor = "0", .term = "xterm", .is_terminal = true}, false},
      {"TERM on a terminal", {.term = "xterm-256color", .is_terminal = true}, true},
      {"TERM=dumb on a terminal", {.term = "dumb", .is_terminal = true}, false},
      {"TERM into a pipe", {.term = "xterm"}, false},
      {"CLICOLOR=1 with dumb TERM", {.clicolor = "1", .term = "dumb", .is_terminal = true}, true},
      {"CI set but empty", {.term = "dumb", .ci = "", .is_terminal = true}, true},
      {"CI into a pipe", {.ci = "true"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(wants_colour(c.env), c.expected);
  }
}

TEST(LogStrip, RemovesEscapeSequences) {
  EXPECT_EQ(strip_ansi("\x1b[33mWARN \x1b[0m t: m"), "WARN  t: m");
  // The literal is split because a hex escape takes in every hex digit after it: "\x07b" would be
  // read as one escape, not as BEL followed by "b". BEL ends this title sequence; the link below
  // ends with ESC and a backslash.
  EXPECT_EQ(strip_ansi("a\x1b]0;title\x07"
                       "b"),
            "ab");
  EXPECT_EQ(strip_ansi("a\x1b]8;;http://x\x1b\\link"), "alink");
  EXPECT_EQ(strip_ansi("plain"), "plain");
  // Text cut off inside a sequence loses the unfinished part, so no stray escape is left behind.
  EXPECT_EQ(strip_ansi("cut\x1b"), "cut");
  EXPECT_EQ(strip_ansi("\x1b[1;31"), "");
}

// Runs `body` with standard error redirected to a file and returns what was written.
template <class F>
std::string capture_stderr(F&& body) {
  // Anything already buffered must go to the real standard error before the descriptor is
  // switched, or it would end up in the captured text.
  std::fflush(stderr);
  lumo::testing::TempDir dir("log");
  const std::string path = (dir / "stderr").string();
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  EXPECT_GE(fd, 0);
  // Keeps a second descriptor for the original standard error, since dup2 closes the one it
  // replaces.
  int saved = dup(STDERR_FILENO);
  dup2(fd, STDERR_FILENO);
  body();
  // Flushed while descriptor 2 still points to the file, so that late output is captured too.
  std::fflush(stderr);
  dup2(saved, STDERR_FILENO);
  close(saved);
  close(fd);
  std::ifstream in(path);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

using lumo::testing::ScopedEnv;

TEST(CoreLogger, WritesPlainLinesToAFileAndColourWhenForced) {
  // These variables are pinned so that the environment the tests run in cannot change the result.
  // CI is set on purpose: the output is a file, not a terminal, so it must not turn colour on.
  ScopedEnv no_color{{"NO_COLOR", std::nullopt}};
  ScopedEnv clicolor{{"CLICOLOR", std::nullopt}};
  ScopedEnv ci{{"CI", "true"}};
  CoreLogger logger;
  set_max_level(Level::Info);
  {
    ScopedEnv force{{"CLICOLOR_FORCE", std::nullopt}};
    std::string out = capture_stderr([&] {
      logger.log(Record{Level::Warn, "lumo_core::frames", "x \x1b[1mbold\x1b[0m"});
      logger.log(Record{Level::Debug, "lumo_core::frames", "hidden"});
    });
    EXPECT_EQ(out, "WARN  lumo_core::frames: x bold\n");
  }
  {
    ScopedEnv force{{"CLICOLOR_FORCE", "1"}};
    std::string out = capture_stderr([&] { logger.log(Record{Level::Error, "t", "m"}); });
    EXPECT_EQ(out, "\x1b[31mERROR\x1b[0m t: m\n");
    // CLICOLOR_FORCE is still set here, so the plain output shows NO_COLOR winning. The same
    // logger object now writes without colour, so the choice cannot be fixed when it is
    // constructed.
    ScopedEnv nc{{"NO_COLOR", "1"}};
    out = capture_stderr([&] { logger.log(Record{Level::Error, "t", "m"}); });
    EXPECT_EQ(out, "ERROR t: m\n");
  }
}

TEST(LogFacade, DisabledLevelsAreNotFormattedAndOffSilencesAll) {
  int formatted = 0;
  auto expensive = [&] {
    ++formatted;
    return 1;
  };
  {
    Capture capture(Level::Info);
    debug("t", "{}", formatted);  // level check first: no record
    // C++ evaluates arguments before the call, so a costly one is spared only by asking enabled
    // first.
    if (enabled(Level::Debug)) expensive();
    info("t", "shown {}", 1);
    EXPECT_EQ(formatted, 0);
    ASSERT_EQ(capture.entries().size(), 1u);
    EXPECT_EQ(capture.entries()[0].message, "shown 1");
  }
  {
    Capture capture(Level::Off);
    error("t", "nothing");
    EXPECT_TRUE(capture.entries().empty());
  }
}

TEST(LogFacade, SecondLoggerIsRefused) {
  init_logging();
  const Logger* first = logger();
  ASSERT_NE(first, nullptr);
  ScopedEnv env{{"LUMO_LOG", "trace"}};
  init_logging();  // changes the level, keeps the logger
  EXPECT_EQ(logger(), first);
  EXPECT_EQ(max_level(), Level::Trace);
  // With a logger already installed, set_logger returns false and the first one stays.
  EXPECT_FALSE(set_logger(std::make_unique<CoreLogger>()));
  // The level outlives this test, so Trace must not leak into those that run later in the process.
  set_max_level(Level::Info);
}

}  // namespace
}  // namespace lumo::log
