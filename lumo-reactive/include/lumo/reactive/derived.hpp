#pragma once
// Derived<T>: a value computed from tracked reads and kept until one of the signals it read
// changes.
//
//   Derived<std::vector<Row>> rows;
//   Effect::create([=, &rows] {
//     const std::vector<Row>& r = rows.get([&] { return build_rows(source.get()); });
//     show(r);                   // runs again when `source` changes; build_rows only then
//   });
//
// `get` runs the closure when nothing is kept, or when a signal that its last complete run read has
// been written or disposed since; otherwise it answers the kept value and runs nothing. Either way
// the running observer (an effect body) ends up subscribed to what the closure read, as if it had
// run it itself. Only tracked reads count: a closure whose result depends on anything else
// (untracked reads, plain variables that change) must not be kept this way, or must be
// `invalidate`d when that changes.
//
// The node that records the reads is made on the first `get`, under the owner current then, and
// goes with that owner; a Derived whose node is gone makes a new one at its next `get`. A Derived
// belongs to the thread that uses it.

#include <optional>
#include <source_location>
#include <utility>

#include "lumo/reactive/keys.hpp"

namespace lumo::reactive {
namespace detail {

// The recording core under Derived. A recorder is a derived node without a body of its own.
struct Recording {
  ReactiveKey recorder;  // version 0: none yet
  std::uint32_t sources = 0;
};
// Whether the recorder's last run still holds (it ran, and none of what it read has been written or
// disposed since); when it does, the running observer is subscribed to those sources.
[[nodiscard]] bool recording_holds(const Recording& r);
// Starts a run: the recorder (made under the current owner when it has none or it is gone) becomes
// the observer of the reads that follow.
void begin_recording(Recording& r, const std::source_location& where);
// Ends a run that returned: stamps it and subscribes the observer below to what it read.
void end_recording(Recording& r);
// Ends a run that threw (the runtime may be held or gone then): only the observer stack is
// restored.
void end_recording_unwinding(const Recording& r) noexcept;

}  // namespace detail

template <class T>
class Derived {
 public:
  explicit Derived(std::source_location where = std::source_location::current()) : where_(where) {}
  // One recorder, one kept value: a copy would answer a value that another copy's run stamped.
  Derived(const Derived&) = delete;
  Derived& operator=(const Derived&) = delete;

  // The kept value, or the result of `compute` run anew (see above).
  template <class F>
  const T& get(F&& compute) {
    if (value_ && detail::recording_holds(recording_)) return *value_;
    value_.reset();
    detail::begin_recording(recording_, where_);
    try {
      value_.emplace(std::forward<F>(compute)());
    } catch (...) {
      detail::end_recording_unwinding(recording_);
      throw;
    }
    detail::end_recording(recording_);
    return *value_;
  }

  // Drops the kept value: the next `get` runs its closure.
  void invalidate() { value_.reset(); }

  // The kept value, if any (nothing is checked).
  [[nodiscard]] const std::optional<T>& kept() const { return value_; }

 private:
  detail::Recording recording_;
  std::optional<T> value_;
  std::source_location where_;
};

}  // namespace lumo::reactive
