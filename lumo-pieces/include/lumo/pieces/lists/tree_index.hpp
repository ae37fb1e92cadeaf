#pragma once
// The tree index: a flat item list with parent keys turned into roots, children, parents and
// positions, all by 64-bit item ids (the key hash of an item's key). It is rebuilt from scratch on
// every indexing, never patched.
//
//   items  A  B(parent A)  C(parent B)  D(parent "gone")     roots A, D; children A: B; B: C

#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "lumo/core/borrow_cell.hpp"
#include "lumo/pieces/lists/row_item.hpp"
#include "lumo/pieces/shared_fn.hpp"

namespace lumo::pieces {

struct TreeIndex {
  std::vector<std::uint64_t> order;
  std::vector<std::uint64_t> roots;
  std::unordered_map<std::uint64_t, std::vector<std::uint64_t>> children;
  std::unordered_map<std::uint64_t, std::optional<std::uint64_t>> parent_of;
  std::unordered_map<std::uint64_t, std::size_t> index_of;

  [[nodiscard]] const std::vector<std::uint64_t>* children_of(
      std::optional<std::uint64_t> parent) const {
    if (!parent) return &roots;
    auto it = children.find(*parent);
    return it != children.end() ? &it->second : nullptr;
  }
};

struct TreeEntry {
  std::uint64_t id = 0;
  std::optional<std::uint64_t> parent;
  friend bool operator==(const TreeEntry&, const TreeEntry&) = default;
};

struct VisibleRow {
  std::uint64_t id = 0;
  std::uint16_t depth = 0;
  friend bool operator==(const VisibleRow&, const VisibleRow&) = default;
};

// What the index says of an item's parent.
struct ParentAnswer {
  enum class Kind : std::uint8_t { Absent, Root, Parent };
  Kind kind = Kind::Absent;
  std::uint64_t parent = 0;
};

template <class T>
struct TreePieceState {
  using Row = RowItem<T, std::string>;

  TreePieceState(SharedFn<std::vector<T>()> s, SharedFn<std::string(const T&)> k,
                 SharedFn<std::optional<std::string>(const T&)> p)
      : source(std::move(s)), key(std::move(k)), parent(std::move(p)) {}

  // Re-reads the source (every application function runs before a cell is written).
  std::vector<TreeEntry> index_items() {
    std::vector<T> fresh = source();
    std::vector<std::uint64_t> ids;
    ids.reserve(fresh.size());
    for (const T& item : fresh) ids.push_back(key_hash(key(item)));
    std::unordered_set<std::uint64_t> present(ids.begin(), ids.end());
    TreeIndex next;
    next.order.reserve(fresh.size());
    for (std::size_t k = 0; k < fresh.size(); ++k) {
      std::uint64_t id = ids[k];
      std::optional<std::uint64_t> p;
      if (std::optional<std::string> parent_key = parent(fresh[k])) {
        std::uint64_t h = key_hash(*parent_key);
        if (present.contains(h)) p = h;
      }
      next.order.push_back(id);
      next.parent_of[id] = p;
      if (p) {
        next.children[*p].push_back(id);
      } else {
        next.roots.push_back(id);
      }
      next.index_of[id] = k;
    }
    *items.borrow_mut() = std::move(fresh);
    std::vector<TreeEntry> entries;
    entries.reserve(next.order.size());
    for (std::uint64_t id : next.order) entries.push_back({id, next.parent_of[id]});
    *index.borrow_mut() = std::move(next);
    return entries;
  }

  [[nodiscard]] std::uint64_t child_count(std::optional<std::uint64_t> p) {
    auto idx = index.borrow();
    const auto* v = idx->children_of(p);
    return v != nullptr ? v->size() : 0;
  }
  [[nodiscard]] std::uint64_t child_at(std::optional<std::uint64_t> p, std::uint64_t i) {
    auto idx = index.borrow();
    const auto* v = idx->children_of(p);
    return v != nullptr && i < v->size() ? (*v)[i] : 0;
  }
  [[nodiscard]] ParentAnswer parent_of(std::uint64_t id) {
    auto idx = index.borrow();
    auto it = idx->parent_of.find(id);
    if (it == idx->parent_of.end()) return {};
    if (!it->second) return {ParentAnswer::Kind::Root, 0};
    return {ParentAnswer::Kind::Parent, *it->second};
  }
  [[nodiscard]] std::size_t item_count() { return items.borrow()->size(); }
  [[nodiscard]] bool contains(std::uint64_t id) { return index.borrow()->index_of.contains(id); }
  [[nodiscard]] std::vector<std::uint64_t> order() { return index.borrow()->order; }

  // A copy of the item with this id; the cells are released before the copy is used.
  [[nodiscard]] std::optional<T> item_copy(std::uint64_t id) {
    std::size_t at = 0;
    {
      auto idx = index.borrow();
      auto it = idx->index_of.find(id);
      if (it == idx->index_of.end()) return std::nullopt;
      at = it->second;
    }
    auto v = items.borrow();
    if (at >= v->size()) return std::nullopt;
    return (*v)[at];
  }
  // The key is computed from a copy, so a key function that reads the tree cannot find a cell held.
  [[nodiscard]] std::optional<std::string> key_of(std::uint64_t id) {
    std::optional<T> item = item_copy(id);
    if (!item) return std::nullopt;
    return key(*item);
  }
  [[nodiscard]] std::optional<Row> row_signals(std::uint64_t id) {
    std::optional<T> item = item_copy(id);
    if (!item) return std::nullopt;
    std::string k = key(*item);
    auto item_signal = reactive::Signal<T>::create(std::move(*item));
    auto key_signal = reactive::Signal<std::string>::create(std::move(k));
    return Row{item_signal, key_signal};
  }
  void rebind_row(const Row& row, std::uint64_t id) {
    std::optional<T> item = item_copy(id);
    if (!item) return;
    std::string k = key(*item);
    list_detail::write_row_signal(row.key_signal, std::move(k));
    list_detail::write_row_signal(row.item, std::move(*item));
  }

  // The ancestors of an id, nearest first. The walk never enters an id it has already met (the id
  // itself included), so a parent cycle or a self-parented shared key ends it.
  [[nodiscard]] std::vector<std::uint64_t> ancestors(std::uint64_t id) {
    std::vector<std::uint64_t> out;
    std::unordered_set<std::uint64_t> seen{id};
    for (ParentAnswer a = parent_of(id);
         a.kind == ParentAnswer::Kind::Parent && seen.insert(a.parent).second;
         a = parent_of(a.parent)) {
      out.push_back(a.parent);
    }
    return out;
  }
  [[nodiscard]] std::size_t depth(std::uint64_t id) { return ancestors(id).size(); }

  // The visible rows below `p`, each row followed by its expanded subtree (a pre-order walk).
  // The walk keeps its own stack, so a deep chain cannot exhaust the thread's stack, and it never
  // enters an id that is already on its current path: a row whose id is one of its own ancestors
  // (a parent cycle through shared keys) is listed but not opened again. Depths past the range of
  // the row's depth field stay at its maximum.
  template <class Expanded>
  void flatten_visible(const Expanded& expanded, std::optional<std::uint64_t> p,
                       std::uint16_t depth, std::vector<VisibleRow>& out) {
    struct Frame {
      std::optional<std::uint64_t> parent;
      std::uint64_t count = 0;
      std::uint64_t next = 0;
      std::uint16_t depth = 0;
    };
    std::vector<Frame> stack;
    std::unordered_set<std::uint64_t> path;
    if (p) path.insert(*p);
    stack.push_back({p, child_count(p), 0, depth});
    while (!stack.empty()) {
      Frame& top = stack.back();
      if (top.next >= top.count) {
        if (top.parent) path.erase(*top.parent);
        stack.pop_back();
        continue;
      }
      std::uint64_t c = child_at(top.parent, top.next++);
      std::uint16_t d = top.depth;
      out.push_back({c, d});
      if (path.contains(c) || !expanded(c)) continue;
      std::uint64_t count = child_count(c);
      if (count == 0) continue;
      path.insert(c);
      std::uint16_t below =
          d == std::numeric_limits<std::uint16_t>::max() ? d : static_cast<std::uint16_t>(d + 1);
      stack.push_back({c, count, 0, below});
    }
  }

  // Parents before children: a stable sort of `ids` by depth.
  void sort_tree_order(std::vector<std::uint64_t>& ids) {
    std::ranges::stable_sort(
        ids, [this](std::uint64_t a, std::uint64_t b) { return depth(a) < depth(b); });
  }

  SharedFn<std::vector<T>()> source;
  SharedFn<std::string(const T&)> key;
  SharedFn<std::optional<std::string>(const T&)> parent;
  core::BorrowCell<std::vector<T>> items;
  core::BorrowCell<TreeIndex> index;
};

}  // namespace lumo::pieces
