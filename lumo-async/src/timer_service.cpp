/*
 * Runs delayed callbacks on one lazily started thread. The heap orders (deadline, id) entries
 * while the map owns the callbacks by id; one mutex guards both. Scheduling adds to both and wakes
 * the thread. Cancelling erases only the map entry, so the loop later pops a heap entry without a
 * callback and skips it.
 */
#include "lumo/async/timer_service.hpp"

#include <pthread.h>

#include <algorithm>
#include <system_error>

#include "lumo/base/log.hpp"
#include "lumo/base/panic.hpp"

namespace lumo::async {

TimerService& TimerService::global() {
  // Leaked on purpose: the thread may be waiting on its mutex and condition variable at process
  // exit.
  static TimerService* service = new TimerService();
  return *service;
}

TimerService::TimerService() = default;

TimerService::~TimerService() {
  {
    std::lock_guard guard(lock_);
    stopping_ = true;
    wakeup_.notify_all();
  }
  if (thread_.joinable()) thread_.join();
}

// The caller holds `lock_`, so the new thread blocks at the top of `run()` until the scheduling
// call has returned the lock.
void TimerService::start_thread_locked() {
  try {
    thread_ = std::thread([this] { run(); });
    thread_started_ = true;
  } catch (const std::system_error&) {
    thread_started_ =
        false;  // the next schedule tries again; pending timers run once a thread exists
  }
}

TimerId TimerService::schedule_boxed(Clock::duration delay, TimerCallback callback) {
  Clock::time_point now = Clock::now();
  if (delay < Clock::duration::zero()) delay = Clock::duration::zero();
  // Comparing with the room left before the clock's maximum avoids overflowing the sum: a delay of
  // `Clock::duration::max()` ends up at `time_point::max()`.
  Clock::time_point deadline =
      delay > Clock::time_point::max() - now ? Clock::time_point::max() : now + delay;
  return schedule_at_boxed(deadline, std::move(callback));
}

TimerId TimerService::schedule_at_boxed(Clock::time_point deadline, TimerCallback callback) {
  std::lock_guard guard(lock_);
  TimerId id = ++last_id_;
  heap_.push_back({deadline, id});
  std::push_heap(heap_.begin(), heap_.end(), Later{});
  callbacks_.emplace(id, std::move(callback));
  if (!thread_started_) start_thread_locked();
  wakeup_.notify_one();  // on every add, so a new earliest deadline is honoured
  return id;
}

void TimerService::take(TimerId id) {
  std::lock_guard guard(lock_);
  callbacks_.erase(id);
}

std::size_t TimerService::pending() const {
  std::lock_guard guard(lock_);
  return callbacks_.size();
}

TimerService::WaitState TimerService::wait_state() const {
  std::lock_guard guard(lock_);
  return wait_state_;
}

TimerService::WaitState TimerService::await_wait_state(
    const std::function<bool(const WaitState&)>& pred, Clock::duration limit) const {
  std::unique_lock guard(lock_);
  // `pred` is evaluated with `lock_` held, so it must not call back into the service.
  wait_state_changed_.wait_for(guard, limit, [&] { return pred(wait_state_); });
  return wait_state_;
}

void TimerService::enter_wait_locked(std::optional<Clock::time_point> until) {
  wait_state_.waiting = true;
  wait_state_.until = until;
  ++wait_state_.waits;
  wait_state_changed_.notify_all();
}

void TimerService::leave_wait_locked() {
  wait_state_.waiting = false;
  wait_state_changed_.notify_all();
}

void TimerService::run() {
  pthread_setname_np(pthread_self(), "lumo-timers");
  std::unique_lock guard(lock_);
  for (;;) {
    if (stopping_) return;
    if (heap_.empty()) {
      enter_wait_locked(std::nullopt);
      // No wakeup is lost: the lock is held from the checks above until the wait releases it, and
      // the loop repeats them after a spurious wakeup.
      wakeup_.wait(guard);
      leave_wait_locked();
      continue;
    }
    Clock::time_point deadline = heap_.front().deadline;
    if (deadline > Clock::now()) {
      enter_wait_locked(deadline);
      wakeup_.wait_until(guard, deadline);
      leave_wait_locked();
      continue;  // re-check however the wait ended
    }
    std::pop_heap(heap_.begin(), heap_.end(), Later{});
    TimerId id = heap_.back().id;
    heap_.pop_back();
    auto it = callbacks_.find(id);
    if (it == callbacks_.end()) continue;  // cancelled
    // Moved out and erased before unlocking, so a running timer no longer counts in `pending()`
    // and a `take()` of its id finds nothing.
    TimerCallback callback = std::move(it->second);
    callbacks_.erase(it);
    guard.unlock();
    try {
      callback();
    } catch (...) {
      log::error("lumo_async::timers", "lumo-async: timer {} callback failed: {}", id,
                 current_panic_text());
    }
    callback = nullptr;  // destroyed right after running, without the lock
    guard.lock();
  }
}

}  // namespace lumo::async
