#pragma once
// The fixed orders the application model puts its collections in. Every order is a stable sort
// (equal keys keep their input order); numbers compare unsigned, node ids by slot then version,
// and texts by their bytes (no case folding, no locale: "Z" < "a", a prefix before its extensions).

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "lumo/core/node_id.hpp"

namespace lumo::core::sort_orders {

// Byte-wise text order.
[[nodiscard]] inline bool text_less(std::string_view a, std::string_view b) {
  return a < b;  // std::string_view compares with char_traits<char>, which compares as unsigned
}

// Route handlers offered a back navigation or a route of at most one segment: given newest first,
// by priority (activation) descending, then depth descending. `Key(h)` answers {priority, depth}.
template <class T, class Key>
void for_dispatch(std::vector<T>& handlers, Key key) {
  std::vector<std::pair<std::pair<std::uint64_t, std::uint64_t>, T>> keyed;
  keyed.reserve(handlers.size());
  for (T& h : handlers) keyed.emplace_back(key(h), std::move(h));
  std::ranges::stable_sort(keyed, std::greater<>(), [](const auto& p) { return p.first; });
  handlers.clear();
  for (auto& [k, h] : keyed) handlers.push_back(std::move(h));
}

// Route handlers that build the current route, and those after a matched handler: depth ascending.
template <class T, class Depth>
void by_depth(std::vector<T>& handlers, Depth depth) {
  std::ranges::stable_sort(handlers, std::less<>(), depth);
}

// Toolbar owners: node id ascending, each owner once.
inline void toolbar_owners(std::vector<NodeId>& owners) {
  std::ranges::sort(owners);
  auto [first, last] = std::ranges::unique(owners);
  owners.erase(first, last);
}

// Toolbar groups of one owner: group id ascending (registration order).
template <class T>
void toolbar_groups(std::vector<std::pair<std::uint64_t, T>>& groups) {
  std::ranges::stable_sort(groups, std::less<>(), [](const auto& g) { return g.first; });
}

// The start side of the header bar first: placements 1, 2, 0, 3, then 4 and 5 together.
[[nodiscard]] inline std::uint8_t placement_rank(std::uint8_t placement) {
  switch (placement) {
    case 1: return 0;
    case 2: return 1;
    case 0: return 2;
    case 3: return 3;
    default: return 4;
  }
}

// Entries of one toolbar bar, by placement rank. `Placement(e)` answers the placement byte.
template <class T, class Placement>
void toolbar_entries(std::vector<T>& entries, Placement placement) {
  std::ranges::stable_sort(entries, std::less<>(),
                           [&](const T& e) { return placement_rank(placement(e)); });
}

// Conformance tests by public name, symbols in name order: texts ascending by bytes.
template <class T, class Name>
void by_text(std::vector<T>& items, Name name) {
  std::ranges::stable_sort(items,
                           [&](const T& a, const T& b) { return text_less(name(a), name(b)); });
}

// Keys of failed preference writes: the key is added once and the list sorted again.
inline void add_failed_key(std::vector<std::string>& keys, std::string key) {
  if (std::ranges::find(keys, key) != keys.end()) return;
  keys.push_back(std::move(key));
  std::ranges::stable_sort(keys, text_less);
}

// The texts of one element id: sorted by bytes, equal neighbours merged.
inline void element_id_texts(std::vector<std::string>& texts) {
  std::ranges::stable_sort(texts, text_less);
  auto [first, last] = std::ranges::unique(texts);
  texts.erase(first, last);
}

// Running animations of a node: animation id ascending (the order they were started).
template <class T, class Id>
void animations(std::vector<T>& running, Id id) {
  std::ranges::stable_sort(running, std::less<>(), id);
}

}  // namespace lumo::core::sort_orders
