#pragma once
// The per-thread slot pattern: one record per thread, built from its defaults on first access,
// destroyed at thread exit. The slot's state (uninitialised, alive, destroyed) is trivially
// destructible, so an access during or after the thread's exit destructors finds "destroyed" and
// panics instead of touching freed memory.
//
//   struct CoreState { ... };
//   CoreState& core = lumo::reactive::ThreadSlot<CoreState>::get();

#include <cstdint>
#include <utility>

#include "lumo/base/panic.hpp"

namespace lumo::reactive {

enum class SlotState : std::uint8_t { Uninitialised, Alive, Destroyed };

template <class T>
class ThreadSlot {
 public:
  // The thread's record, built with `T()` on first access. Panics after the thread destroyed it.
  static T& get() {
    if (state_ == SlotState::Alive) [[likely]]
      return *record_;
    return init();
  }
  [[nodiscard]] static SlotState state() { return state_; }

 private:
  struct Destroyer {
    ~Destroyer() {
      state_ = SlotState::Destroyed;
      delete std::exchange(record_, nullptr);
    }
  };

  static T& init() {
    if (state_ == SlotState::Destroyed) {
      panic("lumo-reactive: per-thread state used after this thread destroyed it");
    }
    T* record = new T();
    record_ = record;
    state_ = SlotState::Alive;
    static thread_local Destroyer destroyer;  // registers the exit destructor on first access
    (void)destroyer;
    return *record;
  }

  static inline thread_local SlotState state_ = SlotState::Uninitialised;
  static inline thread_local T* record_ = nullptr;
};

}  // namespace lumo::reactive
