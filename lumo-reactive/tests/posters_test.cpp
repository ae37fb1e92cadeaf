#include "lumo/reactive/posters.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <thread>
#include <vector>

#include "lumo/base/panic.hpp"

namespace lumo::reactive {
namespace {

// The slots are process-wide and set once, so the whole story runs in one case.
TEST(Posters, RefuseBeforeInstallThenFirstInstallWins) {
  EXPECT_FALSE(main_poster_installed());
  try {
    post_to_main([] {});
    FAIL();
  } catch (const Panic& p) {
    EXPECT_STREQ(p.what(), "lumo-reactive: no main poster installed (backend not started)");
  }
  try {
    post_delayed(5, [] {});
    FAIL();
  } catch (const Panic& p) {
    EXPECT_STREQ(p.what(), "lumo-reactive: no delayed poster installed (backend not started)");
  }

  std::vector<int> first, second;
  std::vector<std::uint32_t> delays;
  install_main_poster([&](Job job) {
    first.push_back(1);
    job();
  });
  install_main_poster([&](Job job) {
    second.push_back(1);
    job();
  });
  install_delayed_poster([&](std::uint32_t ms, Job job) {
    delays.push_back(ms);
    job();
  });
  EXPECT_TRUE(main_poster_installed());

  int ran = 0;
  post_to_main([&] { ++ran; });
  std::thread other([&] { post_to_main([&] { ++ran; }); });
  other.join();
  post_delayed(800, [&] { ++ran; });
  EXPECT_EQ(ran, 3);
  EXPECT_EQ(first.size(), 2u);
  EXPECT_TRUE(second.empty());
  EXPECT_EQ(delays, std::vector<std::uint32_t>{800});
}

// Detached workers may still post while exit() runs the static destructors: the installed posters
// (and what they capture) are never destroyed.
TEST(Posters, OutliveTheStaticDestructorsAtExit) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");  // a fresh process, with empty slots
  EXPECT_EXIT(
      {
        struct Captured {
          ~Captured() { std::fputs("poster destroyed\n", stderr); }
        };
        auto captured = std::make_shared<Captured>();
        install_main_poster([captured](Job job) { job(); });
        install_delayed_poster([captured](std::uint32_t, Job job) { job(); });
        captured.reset();
        std::atomic<bool> posting{false};
        std::thread([&posting] {
          for (;;) {
            post_to_main([] {});
            post_delayed(1, [] {});
            posting = true;
          }
        }).detach();
        while (!posting) std::this_thread::yield();
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), ::testing::Not(::testing::HasSubstr("poster destroyed")));
}

}  // namespace
}  // namespace lumo::reactive
