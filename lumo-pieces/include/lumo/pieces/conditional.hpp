#pragma once
// Conditional content, item sources and stable item keys.
//
//   Conditional(demo_only, [] { return boxed(demo_notice()); })
//       .otherwise([] { return boxed(Spacer{}); })
//
// A conditional builds one transparent "lumo.layout" slot and builds the content (or the
// alternative) into it under an owner of its own. It rebuilds only when the condition's value
// changes: the old content's owner is disposed first, then its nodes are removed.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lumo/pieces/piece.hpp"
#include "lumo/pieces/shared_fn.hpp"
#include "lumo/reactive/keys.hpp"

namespace lumo::pieces {

class Conditional {
 public:
  Conditional(SharedFn<bool()> condition, SharedFn<PiecePtr()> content)
      : condition_(std::move(condition)), content_(std::move(content)) {}

  // The content shown while the condition is false; a second call replaces the first.
  Conditional otherwise(SharedFn<PiecePtr()> alternative) && {
    alternative_ = std::move(alternative);
    return std::move(*this);
  }

  NodeId build(NodeId parent) &&;

 private:
  SharedFn<bool()> condition_;
  SharedFn<PiecePtr()> content_;
  SharedFn<PiecePtr()> alternative_;
};

// Builds `make()`'s piece under `parent` with a new child owner of `parent_owner` current; answers
// the new owner (the caller disposes it to tear the content down).
reactive::OwnerKey build_in_child_owner(reactive::OwnerKey parent_owner,
                                        const SharedFn<PiecePtr()>& make, NodeId parent);

// The stable 64-bit key of an item key: zero-keyed SipHash-1-3 of the text's bytes followed by
// 0xFF, or of the integer's eight little-endian bytes. Equal in every run of the program.
[[nodiscard]] std::uint64_t key_hash(std::string_view key);
[[nodiscard]] std::uint64_t key_hash_u64(std::uint64_t key);

// The items of a list and the key text of an item.
template <class Item>
struct ListSource {
  SharedFn<std::vector<Item>()> items;
  SharedFn<std::string(const Item&)> key;
};

// The items of a tree: as a list, plus the key of an item's parent (none for a root).
template <class Item>
struct TreeSource {
  SharedFn<std::vector<Item>()> items;
  SharedFn<std::string(const Item&)> key;
  SharedFn<std::optional<std::string>(const Item&)> parent;
};

// One key per item, in item order, allocated once at its final size.
template <class Item, class KeyFn>
[[nodiscard]] std::vector<std::uint64_t> collect_keys(const std::vector<Item>& items,
                                                      const KeyFn& key) {
  std::vector<std::uint64_t> keys;
  keys.reserve(items.size());
  for (const Item& item : items) {
    auto k = key(item);
    if constexpr (std::is_integral_v<decltype(k)>) {
      keys.push_back(key_hash_u64(static_cast<std::uint64_t>(k)));
    } else {
      keys.push_back(key_hash(k));
    }
  }
  return keys;
}

}  // namespace lumo::pieces
