/*
 * Exercises the raising of a panic and its containment by ffi_guard, which runs a body, catches
 * what it throws, logs an error record, calls the recovery hook and hands back the fallback value.
 * The guard cases share g_recoveries, which the hook raises by one for each contained throw. A
 * log::Capture has to exist before the guarded call whose records it collects.
 */
#include "lumo/base/panic.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <source_location>
#include <stdexcept>
#include <string>

#include "lumo/base/format.hpp"
#include "lumo/base/log.hpp"

namespace lumo {
namespace {

int g_recoveries = 0;
void count_recovery() {
  ++g_recoveries;
}

// The hook is process-wide and set once; every case installs the same counter (ctest runs each case
// in a process of its own).
class FfiGuard : public ::testing::Test {
 protected:
  void SetUp() override {
    // The result is not checked here: when cases share a process, a later call is refused, but the
    // hook in place is then already count_recovery.
    set_recovery_hook(count_recovery);
    g_recoveries = 0;
  }
};

TEST(Panic, ThrowsWithExactMessage) {
  try {
    panic("lumo: no tree installed on this thread");
    FAIL() << "panic returned";
  } catch (const Panic& p) {
    EXPECT_STREQ(p.what(), "lumo: no tree installed on this thread");
  }
}

TEST_F(FfiGuard, ContainsPanicLogsAndRecoversOnce) {
  EXPECT_FALSE(set_recovery_hook(+[] {})) << "the hook is set once";
  EXPECT_EQ(recovery_hook(), &count_recovery);

  log::Capture capture(log::Level::Info);
  g_recoveries = 0;
  // The return type is spelled out because the body never reaches a return; deduced, it would be
  // void and clash with the bool fallback.
  bool result = ffi_guard(false, []() -> bool { panic("lumo-reactive: boom"); });
  EXPECT_FALSE(result);
  EXPECT_EQ(g_recoveries, 1);
  auto entries = capture.entries();
  // Fatal, unlike EXPECT, so an empty capture ends the case before entries[0] is read.
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].level, log::Level::Error);
  EXPECT_EQ(entries[0].target, "lumo_support::ffi_guard");
  EXPECT_EQ(entries[0].message, "panic contained at an FFI boundary: lumo-reactive: boom");
}

// A panic that names its caller's location is logged with it, so the record says which call
// misused the API; one without a location keeps the bare message.
TEST_F(FfiGuard, LogsTheLocationThatAPanicNames) {
  // Taken once for both the thrower and the expected text, so line and column agree wherever this
  // statement moves.
  const std::source_location here = std::source_location::current();
  struct Case {
    const char* name;
    std::function<void()> thrower;
    std::string logged;
  };
  const Case cases[] = {
      {"located", [&] { throw Panic("lumo-reactive: misuse", here); },
       lumo::format("panic contained at an FFI boundary: lumo-reactive: misuse (at {}:{}:{})",
                    here.file_name(), here.line(), here.column())},
      {"plain", [] { panic("lumo-reactive: misuse"); },
       "panic contained at an FFI boundary: lumo-reactive: misuse"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    log::Capture capture(log::Level::Error);
    g_recoveries = 0;
    ffi_guard([&] { c.thrower(); });
    EXPECT_EQ(g_recoveries, 1);
    ASSERT_EQ(capture.entries().size(), 1u);
    EXPECT_EQ(capture.entries()[0].message, c.logged);
  }
}

TEST_F(FfiGuard, ReturnsBodyResultWithoutPanic) {
  g_recoveries = 0;
  EXPECT_EQ(ffi_guard(0, [] { return 7; }), 7);
  EXPECT_EQ(g_recoveries, 0);
}

TEST_F(FfiGuard, NamesOtherPayloads) {
  struct Case {
    void (*thrower)();
    const char* text;
  };
  // An int carries no text, so the record holds a fixed placeholder; a std::exception supplies its
  // what().
  const Case cases[] = {
      {+[] { throw 42; }, "<non-string panic>"},
      {+[] { throw std::runtime_error("bad"); }, "bad"},
  };
  for (const Case& c : cases) {
    log::Capture capture(log::Level::Error);
    ffi_guard([&] { c.thrower(); });
    ASSERT_EQ(capture.entries().size(), 1u);
    EXPECT_EQ(capture.entries()[0].message,
              std::string("panic contained at an FFI boundary: ") + c.text);
  }
}

// Recovery must not depend on the record being written: nothing is captured, yet the hook runs
// once.
TEST_F(FfiGuard, ErrorLoggingOffStillRecovers) {
  log::Capture capture(log::Level::Off);
  g_recoveries = 0;
  ffi_guard([] { panic("quiet"); });
  EXPECT_TRUE(capture.entries().empty());
  EXPECT_EQ(g_recoveries, 1);
}

}  // namespace
}  // namespace lumo
