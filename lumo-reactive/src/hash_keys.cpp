/*
 * Hashes byte ranges with SipHash under a pair of 64-bit keys. Each thread draws one random pair
 * on first use and derives later pairs from it; hashes made under different pairs can't be
 * compared.
 */
#include "lumo/reactive/hash_keys.hpp"

#include <sys/random.h>

#include <cstring>
#include <random>

namespace lumo::reactive {
namespace {

HashKeys draw_keys() {
  std::uint64_t words[2];
  if (getrandom(words, sizeof words, 0) != static_cast<ssize_t>(sizeof words)) {
    std::random_device device;  // the kernel source failed: fall back to the library's
    for (std::uint64_t& w : words) w = (std::uint64_t{device()} << 32) | device();
  }
  return {words[0], words[1]};
}

// b must lie in 1 to 63, since a shift by 64 is undefined.
constexpr std::uint64_t rotl(std::uint64_t x, int b) {
  return (x << b) | (x >> (64 - b));
}

struct SipState {
  std::uint64_t v0, v1, v2, v3;
  void round() {
    v0 += v1;
    v1 = rotl(v1, 13);
    v1 ^= v0;
    v0 = rotl(v0, 32);
    v2 += v3;
    v3 = rotl(v3, 16);
    v3 ^= v2;
    v0 += v3;
    v3 = rotl(v3, 21);
    v3 ^= v0;
    v2 += v1;
    v1 = rotl(v1, 17);
    v1 ^= v2;
    v2 = rotl(v2, 32);
  }
  void absorb(std::uint64_t m) {
    v3 ^= m;
    round();  // one compression round
    v0 ^= m;
  }
};

}  // namespace

HashKeys next_hash_keys() {
  thread_local HashKeys keys = draw_keys();
  HashKeys out = keys;
  // The thread's next call gets a different pair without another draw; overflow wraps.
  ++keys.k0;
  return out;
}

std::uint64_t keyed_hash(const HashKeys& keys, const void* data, std::size_t size) {
  SipState s{keys.k0 ^ 0x736f6d6570736575ull, keys.k1 ^ 0x646f72616e646f6dull,
             keys.k0 ^ 0x6c7967656e657261ull, keys.k1 ^ 0x7465646279746573ull};
  const auto* bytes = static_cast<const unsigned char*>(data);
  std::size_t full = size & ~std::size_t{7};
  for (std::size_t i = 0; i < full; i += 8) {
    std::uint64_t m;
    std::memcpy(&m, bytes + i, 8);
    s.absorb(m);
  }
  // Length's low byte on top, the 0 to 7 leftover bytes below: for size 11, bytes 8 to 10 fill
  // bits 0 to 23. Absorbed even without leftovers, so zero padding can't hide the length.
  std::uint64_t last = static_cast<std::uint64_t>(size) << 56;
  for (std::size_t i = full; i < size; ++i) last |= std::uint64_t{bytes[i]} << (8 * (i - full));
  s.absorb(last);
  s.v2 ^= 0xff;
  for (int i = 0; i < 3; ++i) s.round();  // three finalisation rounds
  return s.v0 ^ s.v1 ^ s.v2 ^ s.v3;
}

}  // namespace lumo::reactive
