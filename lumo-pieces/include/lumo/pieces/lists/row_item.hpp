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
#include <optional>
#include <string>
#include <utility>

#include "lumo/pieces/conditional.hpp"
#include "lumo/pieces/shared_fn.hpp"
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

// ---- readers of navigation rows
//
// Closures over a row that a navigation sidebar hangs on its row pieces: conditions of
// conditional children (which way the row's icon is shown, whether it shows one) and label texts.
// Each reads the row once, tracked, so it follows the row when the row is rebound; presence tests
// never copy a text.

// A navigation row record: a title, two optional icon texts (leading and trailing) and an optional
// badge. A record may also carry an optional progress key.
template <class T>
concept NavRowRecord = requires(const T& r) {
  { r.title } -> std::convertible_to<const std::string&>;
  { r.icon } -> std::convertible_to<const std::optional<std::string>&>;
  { r.trailing_icon } -> std::convertible_to<const std::optional<std::string>&>;
  { r.badge } -> std::convertible_to<const std::optional<std::string>&>;
};

// Which of a row's two icon texts a reader looks at.
enum class RowIcon : std::uint8_t { Leading = 0, Trailing = 1 };

namespace list_detail {
template <NavRowRecord T>
[[nodiscard]] const std::optional<std::string>& icon_text(const T& r, RowIcon which) {
  return which == RowIcon::Leading ? r.icon : r.trailing_icon;
}
}  // namespace list_detail

// True when the chosen icon text is present and begins with "/" (an absolute file path, shown as
// an image file rather than a named icon).
template <NavRowRecord T, class K>
[[nodiscard]] SharedFn<bool()> icon_is_file(RowItem<T, K> row, RowIcon which) {
  return [row, which] {
    return row.with([which](const T& r) {
      const std::optional<std::string>& text = list_detail::icon_text(r, which);
      return text.has_value() && !text->empty() && text->front() == '/';
    });
  };
}

template <NavRowRecord T, class K>
[[nodiscard]] SharedFn<bool()> row_has_icon(RowItem<T, K> row) {
  return [row] { return row.with([](const T& r) { return r.icon.has_value(); }); };
}

template <NavRowRecord T, class K>
[[nodiscard]] SharedFn<bool()> row_has_alt_icon(RowItem<T, K> row) {
  return [row] { return row.with([](const T& r) { return r.trailing_icon.has_value(); }); };
}

// True when the row has no progress key; a record without that field never has one.
template <NavRowRecord T, class K>
[[nodiscard]] SharedFn<bool()> row_lacks_progress_key(RowItem<T, K> row) {
  return [row] {
    return row.with([](const T& r) {
      if constexpr (requires { r.progress_key.has_value(); }) {
        return !r.progress_key.has_value();
      } else {
        return true;
      }
    });
  };
}

template <NavRowRecord T, class K>
[[nodiscard]] SharedFn<std::string()> row_title_text(RowItem<T, K> row) {
  return [row] { return row.with([](const T& r) { return r.title; }); };
}

// The row's badge, or the empty text when it has none.
template <NavRowRecord T, class K>
[[nodiscard]] SharedFn<std::string()> row_optional_text(RowItem<T, K> row) {
  return [row] { return row.with([](const T& r) { return r.badge.value_or(std::string()); }); };
}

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
