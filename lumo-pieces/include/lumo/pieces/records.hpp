#pragma once
// List operations on piece records: conversions, per-row evaluations and position lists, and deep
// copies. Apart from take_at_positions, which empties the slots it takes, they leave their inputs
// unchanged; those whose result size is known allocate it once at that size, the filtering ones
// grow it as they find entries.

#include <algorithm>
#include <array>
#include <concepts>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "lumo/base/panic.hpp"
#include "lumo/core/backend_types.hpp"
#include "lumo/core/borrow_cell.hpp"
#include "lumo/core/draw_list.hpp"
#include "lumo/pieces/lists/tree_index.hpp"
#include "lumo/pieces/nav/key.hpp"
#include "lumo/pieces/picker.hpp"
#include "lumo/pieces/shared_fn.hpp"
#include "lumo/pieces/text_value.hpp"

namespace lumo::pieces {

// ---- conversions

// A row action as shown: its fixed data, its label's current text and its two flag bytes,
// without the handler.
struct RowActionDisplay {
  std::array<std::uint8_t, 32> display{};
  std::uint64_t word = 0;
  std::string label;
  std::uint8_t flag_a = 0;
  std::uint8_t flag_b = 0;
  friend bool operator==(const RowActionDisplay&, const RowActionDisplay&) = default;
};

// Each label is read once with TextValue::get, so a running effect subscribes to it.
template <class RowAction>
[[nodiscard]] std::vector<RowActionDisplay> resolve_action_labels(
    const std::vector<RowAction>& actions) {
  std::vector<RowActionDisplay> out;
  out.reserve(actions.size());
  for (const RowAction& a : actions) {
    out.push_back({a.display, a.word, a.label.get(), a.flag_a, a.flag_b});
  }
  return out;
}

// Values copied, labels copied with TextValue::clone (a computed label shares its callable).
template <class V>
[[nodiscard]] PickerOptions<V> clone_options(const PickerOptions<V>& options) {
  PickerOptions<V> out;
  out.reserve(options.size());
  for (const PickerOption<V>& o : options) out.push_back({o.value, o.label.clone()});
  return out;
}

// A localisable text that can become a computed text value (the localisation's Text).
template <class T>
concept ShareableText = std::copy_constructible<T> && requires(T text) {
  { std::move(text).into_shared() } -> std::same_as<TextValue>;
};

// Picker options from a fixed table of (value, text) pairs: each text becomes a computed label, so
// a picker showing them follows the locale. The table is left as it is.
template <ShareableText Text>
[[nodiscard]] PickerOptions<std::uint8_t> share_option_labels(
    const std::vector<std::pair<std::uint8_t, Text>>& options) {
  PickerOptions<std::uint8_t> out;
  out.reserve(options.size());
  for (const auto& [value, text] : options) out.push_back({value, Text(text).into_shared()});
  return out;
}

[[nodiscard]] std::vector<std::string> clone_string_list(const std::vector<std::string>& texts);
[[nodiscard]] std::vector<std::optional<std::string>> clone_optional_texts(
    const std::vector<std::optional<std::string>>& texts);
// An absent entry gives the empty text.
[[nodiscard]] std::vector<std::string> texts_or_empty(
    const std::vector<std::optional<std::string>>& texts);
[[nodiscard]] std::vector<std::string> own_segments(const std::vector<std::string_view>& segments);
// Row keys of a route's segments: "about" becomes the built-in about key, any other text is copied.
[[nodiscard]] std::vector<RowKey> parse_row_ids(const std::vector<std::string_view>& ids);
// The route segments of row keys: the built-in about key gives "about", any other key its text.
[[nodiscard]] std::vector<std::string> collect_row_ids(const std::vector<RowKey>& keys);
// One navigation row per text, in order, made by `make`.
template <class K>
[[nodiscard]] std::vector<NavRow<K>> rows_from_texts(
    const std::vector<std::string>& texts, const SharedFn<NavRow<K>(const std::string&)>& make);

// ---- per-row evaluations and position lists

// Row mobility codes: 0 fixed, 1 free, 2 sorted.
enum class RowFlag : std::uint8_t { Sorted, Movable };

// One flag per row: Sorted is true for mobility 2, Movable for any mobility but 0.
template <class Row>
[[nodiscard]] std::vector<bool> eval_row_flags(const std::vector<Row>& rows,
                                               const SharedFn<std::uint8_t(const Row&)>& mobility,
                                               RowFlag flag) {
  std::vector<bool> out;
  out.reserve(rows.size());
  for (const Row& row : rows) {
    const std::uint8_t m = mobility(row);
    out.push_back(flag == RowFlag::Sorted ? m == 2 : m != 0);
  }
  return out;
}

// The positions of [start, end), ascending, whose row shows differently in `now` than in `before`
// (NavColumns::row_changed); positions past either column set are not compared.
template <class K>
[[nodiscard]] std::vector<std::uint64_t> changed_row_positions(const NavColumns<K>& before,
                                                               const NavColumns<K>& now,
                                                               std::uint64_t start,
                                                               std::uint64_t end);

// Every position from `start` up to but not including `end`, ascending, except `excluded`.
[[nodiscard]] std::vector<std::uint64_t> positions_except(std::uint64_t start, std::uint64_t end,
                                                          std::uint64_t excluded);

// For each id in order, the position of the first entry whose id text is byte-equal to it; ids
// without an entry are skipped. The entries are borrowed once, for reading.
template <class Entry, class IdOf>
[[nodiscard]] std::vector<std::uint64_t> positions_of_ids(
    const std::vector<std::string>& ids, core::BorrowCell<std::vector<Entry>>& entries,
    const IdOf& id_of) {
  std::vector<std::uint64_t> out;
  auto held = entries.borrow();
  for (const std::string& id : ids) {
    for (std::size_t i = 0; i < held->size(); ++i) {
      if (std::string_view(id_of((*held)[i])) == id) {
        out.push_back(i);
        break;
      }
    }
  }
  return out;
}

// The entries moved out of `slots` at `positions`, in the order of the positions. A position past
// the slots or of a slot already taken is a programming error.
template <class T>
[[nodiscard]] std::vector<T> take_at_positions(const std::vector<std::uint64_t>& positions,
                                               std::vector<std::optional<T>>& slots) {
  std::vector<T> out;
  out.reserve(positions.size());
  for (std::uint64_t p : positions) {
    if (p >= slots.size() || !slots[p]) {
      panic("lumo-pieces: take_at_positions: position " + std::to_string(p) +
            " names no entry (each position at most once, within the list)");
    }
    out.push_back(std::move(*slots[p]));
    slots[p].reset();
  }
  return out;
}

// For each position below the list's length, the mapping's result for that item. The list is
// borrowed once per position and released before the mapping runs, so the mapping may read it.
template <class Item, class R>
[[nodiscard]] std::vector<R> items_at_positions(const std::vector<std::uint64_t>& positions,
                                                core::BorrowCell<std::vector<Item>>& items,
                                                const SharedFn<R(const Item&)>& map) {
  std::vector<R> out;
  for (std::uint64_t p : positions) {
    std::optional<Item> item;
    {
      auto held = items.borrow();
      if (p < held->size()) item = (*held)[p];
    }
    if (item) out.push_back(map(*item));
  }
  return out;
}

// The positions of the items that are in `set` and on which `predicate` is false.
template <class Item, class Hash = std::hash<Item>>
[[nodiscard]] std::vector<std::uint64_t> positions_in_set_unless(
    const std::vector<Item>& items, const std::unordered_set<Item, Hash>& set,
    const SharedFn<bool(const Item&)>& predicate) {
  std::vector<std::uint64_t> out;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (set.contains(items[i]) && !predicate(items[i])) out.push_back(i);
  }
  return out;
}

// The tree's key text of `item` while an equal item is in the tree's item list, none otherwise.
// The key function runs on a copy with the list released, so it may read the tree.
template <class T>
  requires std::equality_comparable<T>
[[nodiscard]] std::optional<std::string> tree_item_key(TreePieceState<T>& state, const T& item) {
  std::optional<T> held;
  {
    auto items = state.items.borrow();
    auto it = std::ranges::find(*items, item);
    if (it == items->end()) return std::nullopt;
    held = *it;
  }
  return state.key(*held);
}

// Each item's key text in the tree, in item order; items the tree does not hold are skipped.
template <class T>
  requires std::equality_comparable<T>
[[nodiscard]] std::vector<std::string> item_keys(const std::vector<T>& items,
                                                 TreePieceState<T>& state) {
  std::vector<std::string> out;
  for (const T& item : items) {
    if (std::optional<std::string> k = tree_item_key(state, item)) out.push_back(std::move(*k));
  }
  return out;
}

// As item_keys, for the items on which `predicate` is false.
template <class T>
  requires std::equality_comparable<T>
[[nodiscard]] std::vector<std::string> item_keys_unless(const std::vector<T>& items,
                                                        TreePieceState<T>& state,
                                                        const SharedFn<bool(const T&)>& predicate) {
  std::vector<std::string> out;
  for (const T& item : items) {
    if (predicate(item)) continue;
    if (std::optional<std::string> k = tree_item_key(state, item)) out.push_back(std::move(*k));
  }
  return out;
}

// The callable's result for every position of [start, end), in order; empty when end <= start.
[[nodiscard]] std::vector<std::uint64_t> eval_over_range(
    std::uint64_t start, std::uint64_t end, const SharedFn<std::uint64_t(std::uint64_t)>& fn);

// The keys of `a` that are also in `b`, in no particular order.
[[nodiscard]] std::vector<std::uint64_t> set_intersection(
    const std::unordered_set<std::uint64_t>& a, const std::unordered_set<std::uint64_t>& b);

// ---- deep copies (owned texts and lists copied, callables shared)

[[nodiscard]] std::vector<core::MenuItem> clone_menu_items(
    const std::vector<core::MenuItem>& items);
[[nodiscard]] std::vector<std::vector<core::MenuItem>> clone_menu_sections(
    const std::vector<std::vector<core::MenuItem>>& sections);
// Display entries with their menus.
template <class K>
[[nodiscard]] std::vector<NavRow<K>> clone_row_records(const std::vector<NavRow<K>>& rows);
// Navigation items: a group with a source shares it (one more reference), a group owning its
// entries gets copies of them, nested groups to any depth.
template <class K>
[[nodiscard]] std::vector<NavItem<K>> clone_nav_items(const std::vector<NavItem<K>>& items);
[[nodiscard]] std::shared_ptr<const core::DrawList> clone_draw_list(const core::DrawList& list);
[[nodiscard]] std::vector<std::uint64_t> clone_event_values(const std::vector<std::uint64_t>& v);
[[nodiscard]] std::vector<std::uint8_t> clone_event_bytes(const std::vector<std::uint8_t>& v);

}  // namespace lumo::pieces
