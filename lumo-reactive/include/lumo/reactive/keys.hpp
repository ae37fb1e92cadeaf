#pragma once
// Keys of the reactive runtime: a node or an owner is named by a slot index and the slot's version
// in a generational slot map. A key names its entry only while that entry lives; afterwards it is
// stale, even when the slot is reused (the reused slot has another version).

#include <cstddef>
#include <cstdint>
#include <functional>

namespace lumo::reactive {

// Key of a node (signal, memo, effect) in the runtime's node map. Version 0 is never issued: on the
// observer stack a key with version 0 is the untracked marker.
struct ReactiveKey {
  std::uint32_t version = 0;
  std::uint32_t index = 0;

  friend constexpr bool operator==(ReactiveKey, ReactiveKey) = default;
  [[nodiscard]] constexpr bool is_untracked_marker() const { return version == 0; }
};

// Key of an owner (scope) in the runtime's owner map, with the number of the runtime (thread) that
// made it: another thread's runtime refuses the key instead of reaching its own owner in that slot.
// Runtime 0 names no runtime (the null owner, a default key): such a key names no owner anywhere.
struct OwnerKey {
  std::uint32_t version = 0;
  std::uint32_t index = 0;
  std::uint32_t runtime = 0;

  friend constexpr bool operator==(OwnerKey, OwnerKey) = default;
};

// Names no owner: the parent of the root owner and of detached owners.
inline constexpr OwnerKey kNullOwner{1, 0xFFFF'FFFFu};

// The untracked marker pushed by `untrack`; its index carries no meaning.
inline constexpr ReactiveKey kUntrackedMarker{0, 0};

enum class NodeKind : std::uint8_t { Signal = 0, Memo = 1, Effect = 2 };

// Clean: up to date. Check: a derived source may have changed. Dirty: a source changed, run again.
enum class NodeState : std::uint8_t { Clean = 0, Check = 1, Dirty = 2 };

}  // namespace lumo::reactive

template <>
struct std::hash<lumo::reactive::ReactiveKey> {
  std::size_t operator()(lumo::reactive::ReactiveKey k) const noexcept {
    return std::hash<std::uint64_t>{}((std::uint64_t{k.version} << 32) | k.index);
  }
};

template <>
struct std::hash<lumo::reactive::OwnerKey> {
  std::size_t operator()(lumo::reactive::OwnerKey k) const noexcept {
    return std::hash<std::uint64_t>{}((std::uint64_t{k.version} << 32) | k.index);
  }
};
