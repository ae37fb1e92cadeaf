/*
 * Exercises the job-posting functions against GLib's default main context, with no window
 * involved. A test posts a job, then iterates the context itself until the job's effect shows, so
 * nothing runs between posting and iterating. The tests share that one context, so a source left
 * behind by one could still be dispatched in a later one.
 */
#include "lumo/gtk/main_loop.hpp"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace lumo::gtk {
namespace {

// Runs the default main context until `done` holds; each iteration blocks until a source is ready.
template <class P>
void iterate_until(P done) {
  while (!done()) g_main_context_iteration(nullptr, TRUE);
}

// Dispatches whatever is ready without blocking.
void drain_ready() {
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
}

TEST(MainLoopJobs, JobPostedFromAnotherThreadRunsOnceOnTheLoopThread) {
  std::atomic<int> runs{0};
  std::thread::id ran_on;
  std::thread poster([&] {
    post_main_idle([&] {
      ran_on = std::this_thread::get_id();
      ++runs;
    });
  });
  poster.join();
  iterate_until([&] { return runs.load() > 0; });
  // The wait stops at the first run; draining what is still ready lets a repeated run show up in
  // the count.
  drain_ready();
  EXPECT_EQ(runs.load(), 1);
  EXPECT_EQ(ran_on, std::this_thread::get_id());
}

TEST(MainLoopJobs, RemovedSourceFreesItsJobUnrun) {
  auto owned = std::make_shared<int>(7);
  std::weak_ptr<int> watch = owned;
  bool ran = false;
  // Moving `owned` into the closure leaves the job as sole owner, so `watch` expires exactly when
  // the job is destroyed.
  const unsigned id = post_main_idle([owned = std::move(owned), &ran] { ran = true; });
  ASSERT_FALSE(watch.expired());
  ASSERT_TRUE(g_source_remove(id));
  EXPECT_TRUE(watch.expired());
  drain_ready();
  EXPECT_FALSE(ran);
}

TEST(MainLoopJobs, RanJobIsFreedAndItsSourceGone) {
  auto owned = std::make_shared<int>(1);
  std::weak_ptr<int> watch = owned;
  int runs = 0;
  const unsigned id = post_idle_job([owned = std::move(owned), &runs] { ++runs; });
  iterate_until([&] { return runs > 0; });
  EXPECT_TRUE(watch.expired());
  EXPECT_EQ(g_main_context_find_source_by_id(nullptr, id), nullptr);
}

TEST(MainLoopJobs, DefaultPriorityJobsRunBeforeEarlierIdleJobs) {
  std::vector<std::string> order;
  post_idle_job([&] { order.push_back("idle-1"); });
  post_idle_job([&] { order.push_back("idle-2"); });
  post_main_idle([&] { order.push_back("main-1"); });
  post_idle_job_at(kPriorityDefault, [&] { order.push_back("scroll"); });
  post_main_idle([&] { order.push_back("main-2"); });
  iterate_until([&] { return order.size() == 5; });
  // GLib dispatches by priority first, then in the order added within one priority, so "scroll"
  // stays between the two main jobs although both idle jobs were posted earlier.
  EXPECT_EQ(order, (std::vector<std::string>{"main-1", "scroll", "main-2", "idle-1", "idle-2"}));
}

TEST(MainLoopJobs, DelayedJobFiresNoEarlierThanItsDeadline) {
  const gint64 start = g_get_monotonic_time();
  gint64 fired = 0;
  post_main_timeout(40, [&] { fired = g_get_monotonic_time(); });
  iterate_until([&] { return fired != 0; });
  EXPECT_GE(fired - start, 40'000);
}

TEST(MainLoopJobs, TimeoutJobConvertsSecondsAndNanosecondsToMilliseconds) {
  struct Case {
    std::uint64_t seconds;
    std::uint32_t nanos;
    gint64 expected_ms;
  };
  // Expected values drop any part below a millisecond: 2 s and 1'999'999 ns give 2000 + 1 = 2001.
  const Case cases[] = {{1, 500'000'000, 1500}, {0, 999'999, 0}, {2, 1'999'999, 2001}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected_ms);
    const gint64 before = g_get_monotonic_time();
    const unsigned id = post_timeout_job(c.seconds, c.nanos, [] {});
    GSource* source = g_main_context_find_source_by_id(nullptr, id);
    ASSERT_NE(source, nullptr);
    // The ready time is an absolute monotonic time in microseconds, so the delay can be checked
    // without waiting for the timer.
    const gint64 delay_us = g_source_get_ready_time(source) - before;
    // The ready time is taken after `before`, by at most the few microseconds of the call.
    EXPECT_GE(delay_us, c.expected_ms * 1000);
    EXPECT_LT(delay_us, c.expected_ms * 1000 + 50'000);
    g_source_remove(id);
  }
}

}  // namespace
}  // namespace lumo::gtk
