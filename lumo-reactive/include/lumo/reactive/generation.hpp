#pragma once
// Generation: a counter with a pending cancel callable, advanced to cancel superseded work.
//
//   auto gen = std::make_shared<Generation>();
//   std::uint64_t mine = gen->advance();           // cancels the previous load
//   gen->store_pending(spawn(load(gen, mine)));     // the load applies its result only if
//   ...                                              // gen->current() == mine
//
// Main thread only.

#include <cstdint>
#include <optional>

#include "lumo/reactive/runtime.hpp"

namespace lumo::reactive {

class Generation {
 public:
  Generation() = default;
  Generation(const Generation&) = delete;
  Generation& operator=(const Generation&) = delete;

  [[nodiscard]] std::uint64_t current() const { return counter_; }

  // Adds one to the counter, takes the pending cancel callable out and calls it; returns the new
  // value. Panics when the pending slot is borrowed (a re-entrant call from inside store_pending).
  std::uint64_t advance();

  // Stores the cancel callable of the task just started. A callable still stored is dropped without
  // being called (its task keeps running); it is dropped after the slot is released.
  void store_pending(CancelFn cancel);

  [[nodiscard]] bool has_pending() const { return pending_.has_value(); }

 private:
  std::uint64_t counter_ = 0;
  std::optional<CancelFn> pending_;
  bool borrowed_ = false;
};

}  // namespace lumo::reactive
