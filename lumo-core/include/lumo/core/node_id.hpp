#pragma once
// Identity of an element-tree node: a slot index and the slot's version, packed into 64 bits
// (index low, version high). Live versions are odd; the all-ones value names no node.

#include <compare>
#include <cstdint>
#include <functional>
#include <string>

namespace lumo::core {

// The packed value that names no node; an event with this target goes to the first root.
inline constexpr std::uint64_t kNoNodeBits = ~std::uint64_t{0};

class NodeId {
 public:
  constexpr NodeId() = default;
  constexpr NodeId(std::uint32_t index, std::uint32_t version) : index_(index), version_(version) {}

  // Splits a packed value: index in the low half, version in the high half.
  [[nodiscard]] static constexpr NodeId from_bits(std::uint64_t bits) {
    return NodeId(static_cast<std::uint32_t>(bits), static_cast<std::uint32_t>(bits >> 32));
  }
  // The parent field of a node without parent: index 0xFFFFFFFF, version 1. It never names a slot.
  [[nodiscard]] static constexpr NodeId null() { return NodeId(0xFFFFFFFFu, 1); }

  [[nodiscard]] constexpr std::uint64_t bits() const {
    return (static_cast<std::uint64_t>(version_) << 32) | index_;
  }
  [[nodiscard]] constexpr std::uint32_t index() const { return index_; }
  [[nodiscard]] constexpr std::uint32_t version() const { return version_; }
  [[nodiscard]] constexpr bool is_null() const { return index_ == 0xFFFFFFFFu; }

  // "NodeId(4294967297)" for index 1, version 1.
  [[nodiscard]] std::string debug() const { return "NodeId(" + std::to_string(bits()) + ")"; }

  friend constexpr bool operator==(NodeId, NodeId) = default;
  // Slot number first, then version.
  friend constexpr std::strong_ordering operator<=>(NodeId a, NodeId b) {
    if (auto c = a.index_ <=> b.index_; c != 0) return c;
    return a.version_ <=> b.version_;
  }

 private:
  std::uint32_t index_ = 0;
  std::uint32_t version_ = 0;
};

}  // namespace lumo::core

template <>
struct std::hash<lumo::core::NodeId> {
  std::size_t operator()(lumo::core::NodeId id) const noexcept {
    return std::hash<std::uint64_t>{}(id.bits());
  }
};
