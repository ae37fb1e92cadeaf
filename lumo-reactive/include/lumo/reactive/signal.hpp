#pragma once
// Signal<T>: a copyable handle to a reactive value of type T, made of the node's key and the
// location of the code that created it.
//
//   Signal<int> count = Signal<int>::create(0);
//   Effect::create([=] { show(count.get()); });  // tracked read: the effect re-runs on changes
//   count.set(1);                                // marks and queues the effect; one flush request
//   count.with([](const int& v) { show(v); });   // read in place, no copy
//   count.update([](int& v) { v += 2; });        // edit in place; always counts as a change
//
// (tests/examples_test.cpp compiles this example.)
//
// Reads of a disposed signal panic with "lumo-reactive: read of disposed Signal created at
// <file:line:col> (use try_with in closures that can outlive their scope)"; `try_with` returns none
// instead. Writes to a disposed signal are silently dropped. Writing a signal from inside its own
// with()/try_with() closure panics (the write would be lost). A handle belongs to the thread that
// created it: using it on another thread panics instead of reaching that thread's nodes. Panics are
// LocatedPanic, naming the caller's location.

#include <concepts>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <source_location>
#include <type_traits>
#include <utility>

#include "lumo/reactive/detail/core.hpp"
#include "lumo/reactive/keys.hpp"
#include "lumo/reactive/runtime.hpp"

namespace lumo::reactive {

template <class T>
class Signal {
  static_assert(std::is_same_v<T, std::remove_cvref_t<T>>, "Signal<T> holds plain values");

 public:
  using value_type = T;

  // A handle that names nothing (reads fail, writes do nothing).
  Signal() = default;
  // `runtime` is the number of the runtime that created the node (see detail::create_signal).
  Signal(ReactiveKey key, std::uint32_t runtime, std::source_location location)
      : h_{key, runtime, detail::kNoSerial, location} {}

  // Creates a signal holding `value` under the current owner.
  [[nodiscard]] static Signal create(T value,
                                     std::source_location loc = std::source_location::current()) {
    return create_in(Runtime::current_owner(), std::move(value), loc);
  }
  // Creates a signal under `owner` (the root owner for state that lives as long as the thread's
  // runtime).
  [[nodiscard]] static Signal create_in(
      OwnerKey owner, T value, std::source_location loc = std::source_location::current()) {
    auto cell = detail::CellRef::adopt(new detail::TypedCell<T>(std::move(value)));
    Signal s;
    s.h_.location = loc;
    detail::create_signal(owner, std::move(cell), s.h_);
    return s;
  }

  [[nodiscard]] ReactiveKey key() const { return h_.key; }
  [[nodiscard]] std::uint32_t runtime() const { return h_.runtime; }
  [[nodiscard]] const std::source_location& location() const { return h_.location; }
  friend bool operator==(const Signal& a, const Signal& b) {
    return a.h_.key == b.h_.key && a.h_.runtime == b.h_.runtime;
  }

  // Tracked read: runs `f` with a reference to the value and returns its result.
  template <class F>
    requires std::invocable<F&&, const T&>
  auto with(F&& f, std::source_location loc = std::source_location::current()) const {
    detail::CellRef cell = detail::is_last_read(h_)
                               ? detail::CellRef::share(&detail::last_read_cell<T>())
                               : detail::value_cell(h_, &loc);
    if (!cell || cell->type() != detail::type_tag<T>()) detail::disposed_read(h_.location, loc);
    detail::ReadBorrow borrow(*cell.get(), loc);
    return std::invoke(std::forward<F>(f),
                       static_cast<const detail::TypedCell<T>&>(*cell.get()).value);
  }

  // Like `with`, but none (false for a closure without result) when the signal is gone.
  template <class F>
    requires std::invocable<F&&, const T&>
  auto try_with(F&& f) const {
    using R = std::invoke_result_t<F&&, const T&>;
    detail::CellRef cell = detail::value_cell(h_, nullptr);
    bool ok = cell && cell->type() == detail::type_tag<T>();
    if constexpr (std::is_void_v<R>) {
      if (!ok) return false;
      detail::ReadBorrow borrow(*cell.get(), h_.location);
      std::invoke(std::forward<F>(f), static_cast<const detail::TypedCell<T>&>(*cell.get()).value);
      return true;
    } else {
      using Out = std::optional<std::remove_cvref_t<R>>;
      if (!ok) return Out();
      detail::ReadBorrow borrow(*cell.get(), h_.location);
      return Out(std::invoke(std::forward<F>(f),
                             static_cast<const detail::TypedCell<T>&>(*cell.get()).value));
    }
  }

  // Tracked read of a copy of the value.
  T get(std::source_location loc = std::source_location::current()) const {
    if constexpr (kCopiedInPlace) {
      // A plain copy runs no code of the value's own, so nothing can dispose the cell between the
      // look-up and the copy: no reference needs to be taken.
      if (detail::is_last_read(h_)) {
        return detail::last_read_cell<T>().value;  // a repeated read: nothing changed since
      }
      // The first read of this signal in a row: one call into the runtime.
      return static_cast<const detail::TypedCell<T>&>(
                 detail::read_cell(h_, detail::type_tag<T>(), loc))
          .value;
    } else {
      return with([](const T& v) { return T(v); }, loc);
    }
  }

  // A copy of the value without subscribing the running observer.
  [[nodiscard]] T get_untracked() const {
    return untrack([this] { return get(); });
  }

  // Subscribes the running observer without reading the value.
  void track() const { detail::track(h_); }

  // Stores `value`; always counts as a change.
  void set(T value, std::source_location loc = std::source_location::current()) const {
    detail::write(h_, detail::type_tag<T>(), detail::EditRef{&value, &set_edit}, loc);
  }

  // Stores `value` only when it differs from the stored one by T's equality.
  void set_if_changed(T value, std::source_location loc = std::source_location::current()) const
    requires std::equality_comparable<T>
  {
    detail::write(h_, detail::type_tag<T>(), detail::EditRef{&value, &set_if_changed_edit}, loc);
  }

  // Runs `edit` on the stored value in place; always counts as a change, also when the edit throws
  // part way (what it changed is announced, then the exception reaches the caller). The edit runs
  // while the runtime is held: it must not use reactive state.
  template <class F>
    requires std::invocable<F&, T&>
  void update(F&& edit, std::source_location loc = std::source_location::current()) const {
    auto call = [](void* object, detail::ValueCell& cell) {
      std::invoke(*static_cast<std::remove_reference_t<F>*>(object),
                  static_cast<detail::TypedCell<T>&>(cell).value);
      return true;
    };
    detail::write(
        h_, detail::type_tag<T>(),
        detail::EditRef{const_cast<void*>(static_cast<const void*>(std::addressof(edit))), call},
        loc);
  }

  // Adds one to a counter signal (wrapping at the largest value).
  void bump(std::source_location loc = std::source_location::current()) const
    requires std::same_as<T, std::uint64_t>
  {
    update([](std::uint64_t& v) { ++v; }, loc);
  }

 private:
  static constexpr bool kCopiedInPlace = std::is_trivially_copyable_v<T>;

  // The edits swap the new value in and leave the old one in the caller's argument, which is
  // destroyed after the runtime is released: a destructor of a replaced value may then use reactive
  // state.
  static bool set_edit(void* object, detail::ValueCell& cell) {
    using std::swap;
    swap(static_cast<detail::TypedCell<T>&>(cell).value, *static_cast<T*>(object));
    return true;
  }
  static bool set_if_changed_edit(void* object, detail::ValueCell& cell) {
    T& stored = static_cast<detail::TypedCell<T>&>(cell).value;
    T& incoming = *static_cast<T*>(object);
    if (stored == incoming) return false;
    using std::swap;
    swap(stored, incoming);
    return true;
  }

  detail::Handle h_;
};

}  // namespace lumo::reactive
