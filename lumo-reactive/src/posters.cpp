#include "lumo/reactive/posters.hpp"

#include <atomic>
#include <mutex>

#include "lumo/base/panic.hpp"

namespace lumo::reactive {
namespace {

// A set-once slot: written once under the mutex, then read without locking through the atomic
// pointer (the release store orders the poster's construction before any reader sees it).
template <class Fn>
class OnceSlot {
 public:
  bool set(Fn fn) {
    std::lock_guard lock(mutex_);
    if (ptr_.load(std::memory_order_relaxed) != nullptr) return false;
    storage_ = std::move(fn);
    ptr_.store(&storage_, std::memory_order_release);
    return true;
  }
  const Fn* get() const { return ptr_.load(std::memory_order_acquire); }

 private:
  std::mutex mutex_;
  Fn storage_;
  std::atomic<const Fn*> ptr_{nullptr};
};

// The slots live for the whole process and are never destroyed: detached worker threads may still
// post while exit() runs the static destructors.
OnceSlot<MainPosterFn>& main_slot() {
  static auto* slot = new OnceSlot<MainPosterFn>();
  return *slot;
}
OnceSlot<DelayedPosterFn>& delayed_slot() {
  static auto* slot = new OnceSlot<DelayedPosterFn>();
  return *slot;
}

}  // namespace

void install_main_poster(MainPosterFn poster) {
  main_slot().set(std::move(poster));
}
void install_delayed_poster(DelayedPosterFn poster) {
  delayed_slot().set(std::move(poster));
}

bool main_poster_installed() {
  return main_slot().get() != nullptr;
}

void post_to_main(Job job) {
  const MainPosterFn* poster = main_slot().get();
  if (poster == nullptr) panic("lumo-reactive: no main poster installed (backend not started)");
  (*poster)(std::move(job));
}

void post_delayed(std::uint32_t delay_ms, Job job) {
  const DelayedPosterFn* poster = delayed_slot().get();
  if (poster == nullptr) panic("lumo-reactive: no delayed poster installed (backend not started)");
  (*poster)(delay_ms, std::move(job));
}

}  // namespace lumo::reactive
