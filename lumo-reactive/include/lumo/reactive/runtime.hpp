#pragma once
// The per-thread reactive runtime and the scopes that change its state for the length of a call.
//
// Each thread that uses reactive state owns one runtime, created on first use and destroyed at
// thread exit. It holds the thread's nodes (signals, effects) and owners, the observer stack that
// records dependencies, the pending-effect queue and the callbacks of the end of a turn. The
// runtime is held only for one bookkeeping step at a time: no user code (effect body, cleanup,
// turn-end callback, flush scheduler, spawner) ever runs while it is held, so every callback may
// read, write, create and dispose reactive state.
//
//   untrack([&] { return config.get(); });     // read without subscribing the running effect
//   with_owner(row_owner, [&] { build_row(); }); // create state under another owner
//   batch([&] { a.set(1); b.set(2); });         // effects run once, when the outermost batch ends

#include <cstdint>
#include <exception>
#include <functional>
#include <source_location>
#include <type_traits>
#include <utility>

#include "lumo/reactive/detail/core.hpp"
#include "lumo/reactive/keys.hpp"

namespace lumo {
template <class T>
class Task;  // lumo/reactive/task.hpp
}  // namespace lumo

namespace lumo::reactive {

// Cancels a spawned task when called; dropping it uncalled leaves the task running.
using CancelFn = std::move_only_function<void()>;
// The back end's spawner: starts a task on the main thread and returns its cancel callable.
using Spawner = std::function<CancelFn(lumo::Task<void>)>;
// The back end's flush scheduler: asks the main loop for a drain.
using FlushScheduler = std::function<void()>;
// A callback run once at the end of the current or next turn.
using TurnEndCallback = std::move_only_function<void()>;
// A hook run at the end of every turn.
using TurnEndHook = std::function<void()>;

// Operations on the calling thread's runtime.
class Runtime {
 public:
  Runtime() = delete;

  // Runs the queued effects in order (priority, owner depth, creation sequence), at most 100 times
  // each per round, then the one-shot turn-end callbacks and the turn-end hooks; repeats while
  // turn-end work queued more effects, at most 8 rounds. Returns at once when a drain is already
  // running on this thread.
  static void drain();
  // Drains with the batch depth set to 0 for the drain; the depth is put back afterwards (also on
  // unwind).
  static void flush_now();
  // Recovery after a contained panic: clears the draining and flush-scheduled flags and the batch
  // depth, drops the one-shot turn-end callbacks unrun, empties the queue (re-arming the effects it
  // held) and the observer stack, and makes the root owner current. Usable as the process-wide
  // recovery hook.
  static void reset();

  // Inside a batch or a drain: stores `callback` for the end of the turn and returns false.
  // Otherwise stores nothing and returns true: the caller does the work now.
  static bool defer_to_turn_end(TurnEndCallback callback);
  // Appends a hook called at every turn end from now on.
  static void add_turn_end_hook(TurnEndHook hook);

  // Replace the back end's hooks (the previous one is released); an empty function removes the
  // hook.
  static void set_flush_scheduler(FlushScheduler scheduler);
  static void set_spawner(Spawner spawner);

  [[nodiscard]] static OwnerKey current_owner();
  [[nodiscard]] static OwnerKey root_owner();
  // Writes the current owner (unchecked). Scope guards use it to restore the saved owner.
  // An owner key made on another thread panics.
  static void set_current_owner(OwnerKey owner,
                                std::source_location where = std::source_location::current());
  // Removes the top of the observer stack, whatever it is; nothing on an empty stack.
  static void pop_observer();
};

// Starts `task` (include lumo/reactive/task.hpp to make one) through the installed spawner and
// returns its cancel callable. Panics with "lumo-reactive: no spawner installed (backend not
// started)" when none is installed.
[[nodiscard]] CancelFn spawn(lumo::Task<void> task);

namespace detail {
// Scope guards: on a normal exit they restore with the checked operation (which may panic); while
// an exception unwinds they restore with the quiet form, since a destructor must not throw then.
class ObserverPop {
 public:
  ObserverPop() = default;
  ObserverPop(const ObserverPop&) = delete;
  ObserverPop& operator=(const ObserverPop&) = delete;
  ~ObserverPop() noexcept(false) {
    if (std::uncaught_exceptions() > exceptions_) {
      pop_observer_unwinding();
    } else {
      pop_observer();
    }
  }

 private:
  int exceptions_ = std::uncaught_exceptions();
};

class OwnerRestore {
 public:
  explicit OwnerRestore(OwnerKey saved) : saved_(saved) {}
  OwnerRestore(const OwnerRestore&) = delete;
  OwnerRestore& operator=(const OwnerRestore&) = delete;
  ~OwnerRestore() noexcept(false) {
    if (std::uncaught_exceptions() > exceptions_) {
      set_current_owner_unwinding(saved_);
    } else {
      Runtime::set_current_owner(saved_);
    }
  }

 private:
  OwnerKey saved_;
  int exceptions_ = std::uncaught_exceptions();
};

class BatchScope {
 public:
  BatchScope() { enter_batch(); }
  BatchScope(const BatchScope&) = delete;
  BatchScope& operator=(const BatchScope&) = delete;
  ~BatchScope() noexcept(false) {
    if (std::uncaught_exceptions() > exceptions_) {
      leave_batch_unwinding();
    } else {
      leave_batch();
    }
  }

 private:
  int exceptions_ = std::uncaught_exceptions();
};
}  // namespace detail

// Runs `f` with the untracked marker on top of the observer stack: its reads subscribe nothing. The
// marker is removed however `f` ends.
template <class F>
decltype(auto) untrack(F&& f) {
  detail::push_observer(kUntrackedMarker);
  detail::ObserverPop pop;
  return std::invoke(std::forward<F>(f));
}

// Runs `f` with `owner` as the current owner; the previous owner is current again however `f` ends.
// An owner key made on another thread panics (at the caller) before `f` runs.
template <class F>
decltype(auto) with_owner(OwnerKey owner, F&& f,
                          std::source_location where = std::source_location::current()) {
  detail::OwnerRestore restore(detail::exchange_current_owner(owner, where));
  return std::invoke(std::forward<F>(f));
}

// Runs `f` as a batch: writes queue their effects without running them; the end of the outermost
// batch drains when work is pending and no drain is running. A panic leaves the batch (depth
// restored, saturating at 0) without draining.
template <class F>
decltype(auto) batch(F&& f) {
  detail::BatchScope scope;
  return std::invoke(std::forward<F>(f));
}

}  // namespace lumo::reactive
