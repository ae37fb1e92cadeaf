/*
 * Checks the test helpers against real threads, environment variables, folders and child
 * processes. Where a helper undoes its work at the end of its scope, an inner block ends it early
 * so that the checks after the block see what is left. The child processes need sh, cat and sleep,
 * and the 30-second limits only bound how long a stuck one can hold up a test.
 */
#include <gtest/gtest.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "lumo/testing/environment.hpp"
#include "lumo/testing/isolated.hpp"
#include "lumo/testing/process.hpp"
#include "lumo/testing/temp_dir.hpp"
#include "lumo/testing/wait.hpp"

namespace lumo::testing {
namespace {

using namespace std::chrono_literals;

TEST(Isolated, RunsOnAnotherThreadAndRethrows) {
  thread_local int per_thread = 0;
  per_thread = 7;
  // A new thread starts with its own zero copy, so reading 0 rather than 7 proves that the body
  // left the calling thread.
  isolated([] { EXPECT_EQ(per_thread, 0); });
  EXPECT_EQ(per_thread, 7);
  // The panic starts on the inner thread and must reach the caller with its text intact.
  EXPECT_EQ(panic_text([] { isolated([] { lumo::panic("inner"); }); }), "inner");
  EXPECT_EQ(panic_text([] {}), "<no panic>");
}

TEST(ScopedEnv, RestoresSetAndUnsetValues) {
  ::setenv("LUMO_TESTING_A", "old", 1);
  ::unsetenv("LUMO_TESTING_B");
  {
    ScopedEnv env{{"LUMO_TESTING_A", std::nullopt}, {"LUMO_TESTING_B", "new"}};
    // This second change must not replace the remembered original: after the block the value has
    // to be "old".
    env.set("LUMO_TESTING_A", "again");
    EXPECT_STREQ(std::getenv("LUMO_TESTING_A"), "again");
    EXPECT_STREQ(std::getenv("LUMO_TESTING_B"), "new");
  }
  EXPECT_STREQ(std::getenv("LUMO_TESTING_A"), "old");
  EXPECT_EQ(std::getenv("LUMO_TESTING_B"), nullptr);
}

TEST(TempDir, IsPrivateAndRemovedEvenWhenReadOnly) {
  std::filesystem::path kept;
  {
    TempDir dir("support");
    kept = dir.path();
    EXPECT_EQ(std::filesystem::status(kept).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_all);
    dir.write("a/b.txt", "hello");
    EXPECT_EQ(dir.read("a/b.txt"), "hello");
    // Without write and search permission on this folder, an ordinary user cannot delete b.txt, so
    // the destructor has to restore access first.
    std::filesystem::permissions(dir / "a", std::filesystem::perms::owner_read);
  }
  EXPECT_FALSE(std::filesystem::exists(kept));
}

TEST(Child, EchoesLinesAndReportsExitStatus) {
  Child cat({"cat"});
  ASSERT_TRUE(cat.write("one\ntwo\n"));
  EXPECT_EQ(cat.read_line(30s), "one");
  EXPECT_EQ(cat.read_line(30s), "two");
  cat.close_input();
  // Closing the input makes cat exit, and the end of its output reads as nullopt rather than as an
  // empty line.
  EXPECT_EQ(cat.read_line(30s), std::nullopt);
  EXPECT_EQ(cat.wait(30s), 0);

  Child failing({"sh", "-c", "echo -n partial; exit 3"});
  EXPECT_EQ(failing.read_all(30s), "partial");
  EXPECT_EQ(failing.wait(30s), 3);

  Child sleeper({"sleep", "1000"});
  // A zero limit only polls, and nullopt means that the child is still running.
  EXPECT_EQ(sleeper.wait(0ms), std::nullopt);
  sleeper.kill(SIGTERM);
  // Death by a signal is reported as 128 plus its number, so SIGTERM, 15, gives 143.
  EXPECT_EQ(sleeper.wait(30s), 128 + SIGTERM);

  Child env({"sh", "-c", "echo $LUMO_TESTING_CHILD"}, {"LUMO_TESTING_CHILD=seen"});
  EXPECT_EQ(env.read_line(30s), "seen");

  // An extra entry wins over the variable the test process has.
  ScopedEnv inherited{{"LUMO_TESTING_CHILD", "inherited"}};
  Child replaced({"sh", "-c", "echo $LUMO_TESTING_CHILD"}, {"LUMO_TESTING_CHILD=given"});
  EXPECT_EQ(replaced.read_line(30s), "given");
}

TEST(Child, WaitsForTextAndKeepsTheWholeOutput) {
  // Errors join the output only when asked; the transcript keeps lines that were read one by one.
  Child joined({"sh", "-c", "echo first; echo oops >&2; echo ready; cat"}, {},
               Child::Errors::IntoOutput);
  EXPECT_EQ(joined.read_line(30s), "first");
  ASSERT_TRUE(joined.wait_for_output("ready\n", 30s));
  EXPECT_EQ(joined.output(), "first\noops\nready\n");
  // Waiting for text does not consume it, so the line after "first" can still be read.
  EXPECT_EQ(joined.read_line(30s), "oops");
  joined.close_input();
  EXPECT_FALSE(joined.wait_for_output("never", 30s));  // the output ended first

  Child apart({"sh", "-c", "echo oops >&2; echo out"});
  EXPECT_EQ(apart.read_all(30s), "out\n");
  EXPECT_EQ(apart.output(), "out\n");
}

TEST(Eventually, DecidedByThePredicate) {
  // The worker writes the flag while this thread polls it, hence the atomic.
  std::atomic<bool> done{false};
  std::thread worker([&] { done = true; });
  EXPECT_TRUE(eventually([&] { return done.load(); }));
  worker.join();
  EXPECT_FALSE(eventually([] { return false; }, 1ms));
}

}  // namespace
}  // namespace lumo::testing
