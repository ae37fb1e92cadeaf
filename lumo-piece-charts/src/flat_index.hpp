#pragma once
// Dense ids for distinct keys: an open-addressing table of ids over the caller's own key storage.
//
// A chart of 100 000 categories or stacks looks each mark's key up once; a node-based hash map
// allocated a node per key and followed a pointer per probe. Here a probe reads a 32-bit slot and
// the key's stored hash, and compares keys only when the hashes agree.

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>
#include <utility>
#include <vector>

namespace lumo::charts {

// The table itself: the caller keeps key i at id i and says whether a stored id holds a key.
class FlatIds {
 public:
  FlatIds() = default;
  explicit FlatIds(std::size_t expected) { reserve(expected); }

  [[nodiscard]] std::size_t size() const { return hashes_.size(); }

  void reserve(std::size_t expected) {
    hashes_.reserve(expected);
    const std::size_t want = std::bit_ceil(std::max<std::size_t>(16, expected * 2));
    if (want > slots_.size()) rehash(want);
  }

  // The id of the key with hash `hash` for which `is_key(id)` holds, or the next id (size()) when
  // none does; the flag tells whether the key was added. The caller stores a new key at its id.
  template <class IsKey>
  std::pair<std::uint32_t, bool> insert(std::uint64_t hash, IsKey&& is_key) {
    if ((hashes_.size() + 1) * 2 > slots_.size())
      rehash(std::max<std::size_t>(16, slots_.size() * 2));
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
      const std::uint32_t slot = slots_[i];
      if (slot == 0) {
        const auto id = static_cast<std::uint32_t>(hashes_.size());
        slots_[i] = id + 1;
        hashes_.push_back(hash);
        return {id, true};
      }
      if (hashes_[slot - 1] == hash && is_key(slot - 1)) return {slot - 1, false};
    }
  }

  // Adds a key as the next id whether or not an equal one is stored; a look-up of an equal key
  // finds the earliest id (probes pass the slots in the order the ids were given).
  void push(std::uint64_t hash) {
    if ((hashes_.size() + 1) * 2 > slots_.size())
      rehash(std::max<std::size_t>(16, slots_.size() * 2));
    const std::size_t mask = slots_.size() - 1;
    std::size_t i = hash & mask;
    while (slots_[i] != 0) i = (i + 1) & mask;
    slots_[i] = static_cast<std::uint32_t>(hashes_.size() + 1);
    hashes_.push_back(hash);
  }

  // The id of the key with `hash` for which `is_key(id)` holds; npos when there is none.
  template <class IsKey>
  [[nodiscard]] std::uint32_t find(std::uint64_t hash, IsKey&& is_key) const {
    if (slots_.empty()) return npos;
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
      const std::uint32_t slot = slots_[i];
      if (slot == 0) return npos;
      if (hashes_[slot - 1] == hash && is_key(slot - 1)) return slot - 1;
    }
  }

  static constexpr std::uint32_t npos = 0xffffffffU;

 private:
  void rehash(std::size_t count) {
    slots_.assign(count, 0);
    const std::size_t mask = count - 1;
    for (std::size_t id = 0; id < hashes_.size(); ++id) {
      std::size_t i = hashes_[id] & mask;
      while (slots_[i] != 0) i = (i + 1) & mask;
      slots_[i] = static_cast<std::uint32_t>(id + 1);
    }
  }

  std::vector<std::uint32_t> slots_;   // id + 1; 0 is free
  std::vector<std::uint64_t> hashes_;  // by id
};

inline std::uint64_t text_hash(std::string_view text) {
  return std::hash<std::string_view>{}(text);
}

// A 64-bit key spread over all bits (the low bits pick the slot).
inline std::uint64_t mix_hash(std::uint64_t x) {
  x ^= x >> 33;
  x *= 0xff51afd7ed558ccdULL;
  x ^= x >> 33;
  x *= 0xc4ceb9fe1a85ec53ULL;
  x ^= x >> 33;
  return x;
}

}  // namespace lumo::charts
