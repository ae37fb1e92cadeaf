#pragma once
// Randomly keyed hashing for the hash maps of the per-thread records (and of anything else that
// hashes text it does not control): each thread draws two 64-bit keys once from the operating
// system's random source; every new map takes the thread's current pair, and the first key then
// advances by one.
//
//   std::unordered_map<std::string, Entry, KeyedHash<std::string>> map;  // the hasher draws its
//   keys

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>

namespace lumo::reactive {

struct HashKeys {
  std::uint64_t k0;
  std::uint64_t k1;
  friend bool operator==(const HashKeys&, const HashKeys&) = default;
};

// The calling thread's current pair; the thread's first key then advances by one.
[[nodiscard]] HashKeys next_hash_keys();

// SipHash-1-3 of `size` bytes under `keys`.
[[nodiscard]] std::uint64_t keyed_hash(const HashKeys& keys, const void* data, std::size_t size);

// A hasher with its own keys (drawn at construction) for texts, integers and enumerations.
template <class T>
struct KeyedHash {
  HashKeys keys = next_hash_keys();

  std::size_t operator()(const T& value) const {
    if constexpr (std::is_convertible_v<const T&, std::string_view>) {
      std::string_view text = value;
      return static_cast<std::size_t>(keyed_hash(keys, text.data(), text.size()));
    } else {
      static_assert(std::is_integral_v<T> || std::is_enum_v<T>,
                    "KeyedHash: texts, integers, enums");
      return static_cast<std::size_t>(keyed_hash(keys, &value, sizeof value));
    }
  }
};

}  // namespace lumo::reactive
