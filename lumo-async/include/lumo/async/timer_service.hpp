#pragma once
// The timer service: one-shot callbacks run after a delay on a thread of its own, "lumo-timers".
//
//   TimerId id = TimerService::global().schedule(std::chrono::seconds(15), [weak] { ... });
//   TimerService::global().take(id);   // cancel: the callback is destroyed unrun (if not taken
//   yet)
//
// Timers fire in deadline order; equal deadlines fire in the order they were scheduled. The thread
// sleeps until the earliest deadline (cancelled timers included) or until a timer is added.
// Callbacks run one at a time without the service's lock, so they may schedule and cancel timers; a
// callback that throws is caught and logged, and the thread goes on. Callbacks never run on the
// thread that scheduled them.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

namespace lumo::async {

// Timer ids count up from 1; 0 is never handed out.
using TimerId = std::uint64_t;
// A one-shot callback; it may be run and destroyed on another thread than the one that scheduled
// it.
using TimerCallback = std::move_only_function<void()>;

class TimerService {
 public:
  using Clock = std::chrono::steady_clock;

  // The process-wide service, created on first use and never destroyed.
  static TimerService& global();

  // A private service (tests, tools): its thread is stopped and joined when it is destroyed, and
  // timers still pending then never run.
  TimerService();
  ~TimerService();
  TimerService(const TimerService&) = delete;
  TimerService& operator=(const TimerService&) = delete;

  // Runs `callback` on the timer thread after `delay` (a negative delay counts as zero); returns
  // its id. Callable from any thread, including from a running callback.
  template <class F>
  TimerId schedule(Clock::duration delay, F&& callback) {
    return schedule_boxed(delay, TimerCallback(std::forward<F>(callback)));
  }
  TimerId schedule_boxed(Clock::duration delay, TimerCallback callback);

  // Runs `callback` at `deadline` (a reading of the monotonic clock); past deadlines run as soon as
  // the thread gets to them.
  template <class F>
  TimerId schedule_at(Clock::time_point deadline, F&& callback) {
    return schedule_at_boxed(deadline, TimerCallback(std::forward<F>(callback)));
  }
  TimerId schedule_at_boxed(Clock::time_point deadline, TimerCallback callback);

  // Cancels the timer when its callback has not been taken out yet: the callback is destroyed
  // unrun, on the calling thread, with the service's lock held (so its destructor must not call the
  // service). Does not wait for a callback that is already running. Unknown, finished and cancelled
  // ids are ignored.
  void take(TimerId id);

  // Timers that have neither run nor been cancelled.
  [[nodiscard]] std::size_t pending() const;

  // What the timer thread is doing, for tests of its sleeping: whether it is in a wait, the
  // deadline it waits for (none: without a time limit), and how many waits it has begun.
  struct WaitState {
    bool waiting = false;
    std::optional<Clock::time_point> until;
    std::uint64_t waits = 0;
  };
  [[nodiscard]] WaitState wait_state() const;
  // Blocks until the thread's wait state satisfies `pred` or `limit` has passed; returns the state
  // it last saw. The thread reports every change of its state, so nothing here polls.
  WaitState await_wait_state(const std::function<bool(const WaitState&)>& pred,
                             Clock::duration limit = std::chrono::seconds(10)) const;

 private:
  struct Entry {
    Clock::time_point deadline;
    TimerId id;
  };
  // Heap order: the earliest (deadline, id) at the front.
  struct Later {
    bool operator()(const Entry& a, const Entry& b) const {
      if (a.deadline != b.deadline) return a.deadline > b.deadline;
      return a.id > b.id;
    }
  };

  void run();
  void start_thread_locked();
  void enter_wait_locked(std::optional<Clock::time_point> until);
  void leave_wait_locked();

  mutable std::mutex lock_;
  std::condition_variable wakeup_;
  std::vector<Entry> heap_;
  std::unordered_map<TimerId, TimerCallback> callbacks_;
  TimerId last_id_ = 0;
  bool thread_started_ = false;
  bool stopping_ = false;
  WaitState wait_state_;
  mutable std::condition_variable wait_state_changed_;
  std::thread thread_;
};

}  // namespace lumo::async
