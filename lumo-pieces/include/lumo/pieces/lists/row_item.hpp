#pragma once
// The handle a row factory receives: the row's item signal and key signal. Everything a row shows
// that depends on its item reads it through this handle, so that pointing the row at another item
// (two signal writes, key first) updates the row without rebuilding it.
//
//   [](RowItem<Quote> row) { return boxed(Label::plain(SharedFn<std::string()>(
//                                [row] { return row.with([](const Quote& q) { return q.name; });
//                                })));
//   }

#include <concepts>
#include <cstdint>
#include <string>
#include <utility>

#include "lumo/pieces/conditional.hpp"
#include "lumo/reactive/signal.hpp"

namespace lumo::pieces {

template <class T, class K = std::string>
struct RowItem {
  reactive::Signal<T> item;
  reactive::Signal<K> key_signal;

  // Tracked reads: a binding or effect that reads a row re-runs after the row is rebound.
  [[nodiscard]] T get() const { return item.get(); }
  template <class F>
  decltype(auto) with(F&& f) const {
    return item.with(std::forward<F>(f));
  }
  [[nodiscard]] K key() const { return key_signal.get(); }
};

// The 64-bit identity of a row key: a text is hashed as text, a number as a number.
template <class K>
[[nodiscard]] std::uint64_t row_key_hash(const K& key) {
  if constexpr (std::integral<K>) {
    return key_hash_u64(static_cast<std::uint64_t>(key));
  } else {
    return key_hash(std::string_view(key));
  }
}

namespace list_detail {

// Writes a row's signal when it is re-pointed: a value that compares equal to the one it holds
// notifies nobody, so a reload re-points every realized row and recomputes only the changed ones.
template <class S, class V>
void write_row_signal(const S& signal, V value) {
  if constexpr (std::equality_comparable<V>) {
    signal.set_if_changed(std::move(value));
  } else {
    signal.set(std::move(value));
  }
}

}  // namespace list_detail

}  // namespace lumo::pieces
