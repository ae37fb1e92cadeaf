#pragma once
// Flag and number sources of the basic pieces: a fixed value, or a shared callable that computes
// it from signals (the callable wins when present).
//
//   BoolValue always{true, {}};
//   BoolValue when_ready{false, [ready] { return ready.get(); }};

#include "lumo/pieces/shared_fn.hpp"
#include "lumo/reactive/runtime.hpp"

namespace lumo::pieces {

struct BoolValue {
  bool fixed = false;
  SharedFn<bool()> reactive;

  [[nodiscard]] bool is_reactive() const { return static_cast<bool>(reactive); }
  // Called directly, so a running effect subscribes to what the callable reads.
  [[nodiscard]] bool read() const { return reactive ? reactive() : fixed; }
  // Called with tracking off.
  [[nodiscard]] bool read_untracked() const {
    if (reactive) return reactive::untrack([&] { return reactive(); });
    return fixed;
  }
};

struct NumberValue {
  double fixed = 0.0;
  SharedFn<double()> reactive;

  [[nodiscard]] bool is_reactive() const { return static_cast<bool>(reactive); }
  [[nodiscard]] double read() const { return reactive ? reactive() : fixed; }
  [[nodiscard]] double read_untracked() const {
    if (reactive) return reactive::untrack([&] { return reactive(); });
    return fixed;
  }
};

}  // namespace lumo::pieces
