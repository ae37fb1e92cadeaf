/*
 * Checks the timer service's ordering, ids, cancelling, sleeping and error handling against its
 * real thread. Callbacks append labels to a recorder, and the test thread blocks until enough have
 * arrived, then compares the whole list. Where the order of queueing matters, a gate keeps the
 * timer thread busy inside a first callback while the test fills the queue. Tests of sleeping
 * watch the service's reported wait state instead of guessing with pauses.
 */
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
    // A missing callback shows up as a failed comparison after the limit instead of a hang. The
    // labels are never cleared, so a second call must count the earlier ones too.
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

// Holds the timer thread inside a callback until released, so that a test can arrange the queue
// behind it without racing the clock.
class Gate {
 public:
  // The callback that holds the thread.
  void hold() {
    std::unique_lock guard(mutex_);
    entered_ = true;
    changed_.notify_all();
    // The wait gives up `mutex_`, which lets `release()` take it. Both flags only ever turn true,
    // so a gate serves once, and a release that comes before the hold lets the callback straight
    // through.
    changed_.wait(guard, [&] { return open_; });
  }
  void wait_entered() {
    std::unique_lock guard(mutex_);
    changed_.wait(guard, [&] { return entered_; });
  }
  void release() {
    std::lock_guard guard(mutex_);
    open_ = true;
    changed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool entered_ = false;
  bool open_ = false;
};

std::string thread_name() {
  // Linux limits thread names to 16 bytes with the terminator, and `pthread_getname_np` fails on a
  // smaller buffer; "lumo-timers" needs 12.
  char name[16] = {};
  pthread_getname_np(pthread_self(), name, sizeof name);
  return name;
}

TEST(TimerService, RunsInDeadlineOrderAndEqualDeadlinesInScheduleOrder) {
  TimerService service;
  Recorder rec;
  Gate gate;
  service.schedule(0ms, [&] { gate.hold(); });
  gate.wait_entered();  // everything below is queued before any of it can run
  // One shared base makes the three ties exactly equal; separate `schedule()` calls would each
  // read the clock anew. The ties get ids 3, 4 and 5 (the gate has 1, "late" 2), and the lower id
  // goes first.
  Clock::time_point base = Clock::now();
  service.schedule_at(base + 2ms, [&] { rec.add("late"); });
  service.schedule_at(base + 1ms, [&] { rec.add("tie-1"); });
  service.schedule_at(base + 1ms, [&] { rec.add("tie-2"); });
  service.schedule_at(base + 1ms, [&] { rec.add("tie-3"); });
  service.schedule_at(base, [&] { rec.add("early"); });
  gate.release();
  EXPECT_EQ(rec.wait_for(5),
            (std::vector<std::string>{"early", "tie-1", "tie-2", "tie-3", "late"}));
}

TEST(TimerService, IdsCountFromOneAndACallbackCanScheduleTheNext) {
  TimerService service;
  Recorder rec;
  TimerId inner = 0;
  TimerId first = service.schedule(0ms, [&] {
    // `inner` is written before `rec.add`, and the test reads it only after `wait_for` has seen
    // the label under the same mutex, so the two threads do not race on it.
    inner = service.schedule(0ms, [&] { rec.add("inner"); });
    rec.add("outer end");  // the new timer is due at once, but runs only after this callback
  });
  EXPECT_EQ(first, 1u);
  EXPECT_EQ(rec.wait_for(2), (std::vector<std::string>{"outer end", "inner"}));
  EXPECT_EQ(inner, 2u);
  // Never runs here: the service is destroyed long before the hour is up, and its destructor does
  // not wait for pending timers.
  EXPECT_EQ(service.schedule(1h, [] {}), 3u);
}

TEST(TimerService, ZeroDelayRunsOnTheTimerThreadNotInsideSchedule) {
  TimerService service;
  Recorder rec;
  std::thread::id caller = std::this_thread::get_id();
  std::thread::id ran_on;
  service.schedule(0ms, [&] {
    // Stored before the label is added, so the recorder's mutex also orders this write before the
    // comparison below.
    ran_on = std::this_thread::get_id();
    rec.add(thread_name());
  });
  EXPECT_EQ(rec.wait_for(1), std::vector<std::string>{"lumo-timers"});
  EXPECT_NE(ran_on, caller);
}

TEST(TimerService, CancelDestroysTheCallbackAtOnceAndItNeverRuns) {
  TimerService service;
  Recorder rec;
  Gate gate;
  service.schedule(0ms, [&] { gate.hold(); });
  gate.wait_entered();
  auto alive = std::make_shared<int>(0);
  std::weak_ptr<int> watch = alive;
  TimerId cancelled = service.schedule(0ms, [&, alive] { rec.add("cancelled"); });
  // From here on the callback's copy is the sole owner, so `watch` expires exactly when the
  // callback is destroyed.
  alive.reset();
  service.schedule(0ms, [&] { rec.add("kept"); });

  service.take(cancelled);
  EXPECT_TRUE(watch.expired()) << "the cancelled callback is destroyed on the cancelling thread";
  service.take(cancelled);  // twice: harmless
  service.take(999);        // never issued: harmless
  gate.release();
  EXPECT_EQ(rec.wait_for(1), std::vector<std::string>{"kept"});
  // A later timer gives the cancelled one time to show up: had it run, its label would stand in
  // the list before "last".
  service.schedule(0ms, [&] { rec.add("last"); });
  EXPECT_EQ(rec.wait_for(2), (std::vector<std::string>{"kept", "last"}))
      << "the cancelled one never ran before the later timers";
  // Already zero once "last" is recorded, because a callback leaves the map before it runs.
  EXPECT_EQ(service.pending(), 0u);
}

TEST(TimerService, CancellingAFinishedTimerChangesNothing) {
  TimerService service;
  Recorder rec;
  TimerId done = service.schedule(0ms, [&] { rec.add("done"); });
  rec.wait_for(1);
  // The id left the map before its callback ran, so this erases nothing and the next timer is
  // unaffected.
  service.take(done);
  service.schedule(0ms, [&] { rec.add("next"); });
  EXPECT_EQ(rec.wait_for(2), (std::vector<std::string>{"done", "next"}));
}

TEST(TimerService, AnEarlierTimerAddedWhileWaitingFiresAtItsOwnDeadline) {
  TimerService service;
  Recorder rec;
  Clock::time_point hour = Clock::now() + 1h;
  service.schedule_at(hour, [&] { rec.add("hour"); });
  // Makes sure the thread is already asleep until the hour, so the timer added next has to wake
  // it. Otherwise "soon" would not arrive within the recorder's 5 s.
  service.await_wait_state([&](const auto& s) { return s.waiting && s.until == hour; });
  service.schedule(20ms, [&] { rec.add("soon"); });
  EXPECT_EQ(rec.wait_for(1), std::vector<std::string>{"soon"});
  // The thread leaves its wait before it runs a callback, so once "soon" has been recorded, a
  // waiting state can only be a newer wait.
  EXPECT_EQ(service.await_wait_state([&](const auto& s) { return s.waiting; }).until, hour)
      << "then it waits for the hour again";
}

// The thread only ever waits for the earliest deadline (a cancelled one included), or without a
// limit when nothing is queued; an add makes it look again.
TEST(TimerService, SleepsUntilTheEarliestDeadlineOrAnAdd) {
  TimerService service;
  Recorder rec;
  using State = TimerService::WaitState;
  service.schedule(0ms, [&] { rec.add("first"); });
  rec.wait_for(1);
  // `waiting` is false while "first" runs, so this returns the wait that follows it, with an empty
  // heap.
  State idle = service.await_wait_state([](const State& s) { return s.waiting; });
  EXPECT_FALSE(idle.until.has_value()) << "with nothing queued the thread sleeps without a limit";

  Clock::time_point later = Clock::now() + 1h;
  service.schedule_at(later, [&] { rec.add("later"); });
  // The old unlimited wait stays on display until the thread wakes up; asking for a higher count
  // than `idle.waits` skips it.
  State waiting =
      service.await_wait_state([&](const State& s) { return s.waiting && s.waits > idle.waits; });
  EXPECT_EQ(waiting.until, later) << "it sleeps until the earliest deadline";

  Clock::time_point soon = Clock::now() + 30ms;
  TimerId cancelled = service.schedule_at(soon, [&] { rec.add("cancelled"); });
  // Only the callback goes; the heap entry stays in front, so the thread still wakes at `soon`,
  // finds nothing to run and moves on to `later`.
  service.take(cancelled);
  State first_wait =
      service.await_wait_state([&](const State& s) { return s.waiting && s.until == soon; });
  EXPECT_EQ(first_wait.until, soon) << "the cancelled timer's deadline still counts";
  State after =
      service.await_wait_state([&](const State& s) { return s.waiting && s.until == later; });
  EXPECT_EQ(after.until, later) << "after the cancelled deadline it waits for the next one";
  // Neither the cancelled timer nor the one an hour away has added a label.
  EXPECT_EQ(rec.now(), std::vector<std::string>{"first"});
}

TEST(TimerService, AThrowingCallbackIsLoggedAndTheThreadGoesOn) {
  log::Capture capture(log::Level::Error);
  TimerService service;
  Recorder rec;
  TimerId bad = service.schedule(0ms, [] { throw std::runtime_error("boom"); });
  // Due after the throwing timer, so its label proves the thread survived. The error is logged
  // before the loop continues, so the count below is complete by then.
  service.schedule(10ms, [&] { rec.add("after"); });
  EXPECT_EQ(rec.wait_for(1), std::vector<std::string>{"after"});
  EXPECT_EQ(capture.count("lumo-async: timer " + std::to_string(bad) + " callback failed: boom"),
            1u);
}

TEST(TimerService, GlobalServiceIsOneInstance) {
  EXPECT_EQ(&TimerService::global(), &TimerService::global());
  Recorder rec;
  // The thread starts with the first timer, not in `global()`, so this also shows that the shared
  // instance really runs callbacks.
  TimerService::global().schedule(0ms, [&] { rec.add("global"); });
  EXPECT_EQ(rec.wait_for(1), std::vector<std::string>{"global"});
}

}  // namespace
}  // namespace lumo::async
