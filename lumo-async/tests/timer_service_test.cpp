#include "lumo/async/timer_service.hpp"

#include <gtest/gtest.h>
#include <pthread.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "lumo/base/log.hpp"

namespace lumo::async {
namespace {

using namespace std::chrono_literals;
using Clock = TimerService::Clock;

// Collects labels from callbacks on the timer thread; waits for a given count.
class Recorder {
 public:
  void add(std::string label) {
    std::lock_guard guard(mutex_);
    labels_.push_back(std::move(label));
    changed_.notify_all();
  }
  // The labels once `count` have arrived (or after 5 s, whatever arrived).
  std::vector<std::string> wait_for(std::size_t count) {
    std::unique_lock guard(mutex_);
    changed_.wait_for(guard, 5s, [&] { return labels_.size() >= count; });
    return labels_;
  }
  std::vector<std::string> now() {
    std::lock_guard guard(mutex_);
    return labels_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> labels_;
};

std::string thread_name() {
  char name[16] = {};
  pthread_getname_np(pthread_self(), name, sizeof name);
  return name;
}

TEST(TimerService, RunsInDeadlineOrderAndEqualDeadlinesInScheduleOrder) {
  TimerService service;
  Recorder rec;
  Clock::time_point base = Clock::now() + 80ms;
  service.schedule_at(base + 20ms, [&] { rec.add("late"); });
  service.schedule_at(base, [&] { rec.add("tie-1"); });
  service.schedule_at(base, [&] { rec.add("tie-2"); });
  service.schedule_at(base, [&] { rec.add("tie-3"); });
  service.schedule_at(base - 40ms, [&] { rec.add("early"); });
  EXPECT_EQ(rec.wait_for(5),
            (std::vector<std::string>{"early", "tie-1", "tie-2", "tie-3", "late"}));
}

TEST(TimerService, IdsCountFromOneAndACallbackCanScheduleTheNext) {
  TimerService service;
  Recorder rec;
  TimerId inner = 0;
  TimerId first = service.schedule(0ms, [&] {
    inner = service.schedule(0ms, [&] { rec.add("inner"); });
    std::this_thread::sleep_for(20ms);  // the new timer is due, but runs only after this callback
    rec.add("outer end");
  });
  EXPECT_EQ(first, 1u);
  EXPECT_EQ(rec.wait_for(2), (std::vector<std::string>{"outer end", "inner"}));
  EXPECT_EQ(inner, 2u);
  EXPECT_EQ(service.schedule(1h, [] {}), 3u);
}

TEST(TimerService, ZeroDelayRunsOnTheTimerThreadNotInsideSchedule) {
  TimerService service;
  Recorder rec;
  std::thread::id caller = std::this_thread::get_id();
  std::thread::id ran_on;
  service.schedule(0ms, [&] {
    ran_on = std::this_thread::get_id();
    rec.add(thread_name());
  });
  EXPECT_EQ(rec.wait_for(1), std::vector<std::string>{"lumo-timers"});
  EXPECT_NE(ran_on, caller);
}

TEST(TimerService, CancelDestroysTheCallbackAtOnceAndItNeverRuns) {
  TimerService service;
  Recorder rec;
  auto alive = std::make_shared<int>(0);
  std::weak_ptr<int> watch = alive;
  TimerId cancelled = service.schedule(60ms, [&, alive] { rec.add("cancelled"); });
  alive.reset();
  service.schedule(120ms, [&] { rec.add("kept"); });

  service.take(cancelled);
  EXPECT_TRUE(watch.expired()) << "the cancelled callback is destroyed on the cancelling thread";
  service.take(cancelled);  // twice: harmless
  service.take(999);        // never issued: harmless
  EXPECT_EQ(rec.wait_for(1), std::vector<std::string>{"kept"});
  EXPECT_EQ(service.pending(), 0u);
}

TEST(TimerService, CancellingAFinishedTimerChangesNothing) {
  TimerService service;
  Recorder rec;
  TimerId done = service.schedule(0ms, [&] { rec.add("done"); });
  rec.wait_for(1);
  service.take(done);
  service.schedule(0ms, [&] { rec.add("next"); });
  EXPECT_EQ(rec.wait_for(2), (std::vector<std::string>{"done", "next"}));
}

TEST(TimerService, AnEarlierTimerAddedWhileWaitingFiresAtItsOwnDeadline) {
  TimerService service;
  Recorder rec;
  service.schedule(1h, [&] { rec.add("hour"); });
  std::this_thread::sleep_for(30ms);  // the thread now waits for the hour
  Clock::time_point start = Clock::now();
  service.schedule(20ms, [&] { rec.add("soon"); });
  EXPECT_EQ(rec.wait_for(1), std::vector<std::string>{"soon"});
  EXPECT_LT(Clock::now() - start, 2s);
}

TEST(TimerService, SleepsUntilTheEarliestDeadlineOrAnAdd) {
  TimerService service;
  Recorder rec;
  service.schedule(0ms, [&] { rec.add("first"); });
  rec.wait_for(1);
  std::this_thread::sleep_for(20ms);
  std::uint64_t idle = service.wakeups();
  std::this_thread::sleep_for(150ms);
  EXPECT_EQ(service.wakeups(), idle) << "with nothing queued the thread sleeps without a limit";

  service.schedule(250ms, [&] { rec.add("later"); });
  std::this_thread::sleep_for(20ms);
  std::uint64_t waiting = service.wakeups();
  std::this_thread::sleep_for(120ms);
  EXPECT_EQ(service.wakeups(), waiting) << "no wake before the earliest deadline";
  EXPECT_EQ(rec.wait_for(2), (std::vector<std::string>{"first", "later"}));
}

TEST(TimerService, AThrowingCallbackIsLoggedAndTheThreadGoesOn) {
  log::Capture capture(log::Level::Error);
  TimerService service;
  Recorder rec;
  TimerId bad = service.schedule(0ms, [] { throw std::runtime_error("boom"); });
  service.schedule(10ms, [&] { rec.add("after"); });
  EXPECT_EQ(rec.wait_for(1), std::vector<std::string>{"after"});
  EXPECT_EQ(capture.count("lumo-async: timer " + std::to_string(bad) + " callback failed: boom"),
            1u);
}

TEST(TimerService, GlobalServiceIsOneInstance) {
  EXPECT_EQ(&TimerService::global(), &TimerService::global());
  Recorder rec;
  TimerService::global().schedule(0ms, [&] { rec.add("global"); });
  EXPECT_EQ(rec.wait_for(1), std::vector<std::string>{"global"});
}

}  // namespace
}  // namespace lumo::async
