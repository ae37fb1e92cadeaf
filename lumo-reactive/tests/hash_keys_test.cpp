/*
 * Checks that successive key pairs differ in the first half and share the second, that the keyed
 * hash reacts to its keys, to each byte and to the length, and that the hasher built on it serves
 * unordered containers.
 */
#include "lumo/reactive/hash_keys.hpp"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <unordered_set>

namespace lumo::reactive {
namespace {

TEST(HashKeys, EachMapTakesTheCurrentPairAndTheFirstKeyAdvances) {
  HashKeys a = next_hash_keys();
  HashKeys b = next_hash_keys();
  EXPECT_EQ(b.k0, a.k0 + 1);
  EXPECT_EQ(b.k1, a.k1);

  HashKeys other{};
  // The join comes before the read of the pair, so the two threads do not race on it.
  std::thread([&] { other = next_hash_keys(); }).join();
  EXPECT_NE(other, b) << "another thread draws its own keys";
}

TEST(HashKeys, HashDependsOnTheKeysAndEveryByte) {
  HashKeys keys{1, 2};
  std::string text = "header:Funds";
  std::uint64_t h = keyed_hash(keys, text.data(), text.size());
  EXPECT_EQ(h, keyed_hash(keys, text.data(), text.size()));
  EXPECT_NE(h, keyed_hash(HashKeys{2, 2}, text.data(), text.size()));
  std::unordered_set<std::uint64_t> seen{h};
  for (std::size_t i = 0; i < text.size(); ++i) {
    std::string changed = text;
    // Flipping the lowest bit changes one byte and keeps the length: the leading 'h' becomes 'i'.
    changed[i] ^= 1;
    seen.insert(keyed_hash(keys, changed.data(), changed.size()));
  }
  seen.insert(keyed_hash(keys, text.data(), text.size() - 1));  // length counts too
  // The text has 12 characters: 12 altered copies, the original and the shortened one give 14
  // distinct hashes.
  EXPECT_EQ(seen.size(), text.size() + 2);
}

TEST(HashKeys, KeyedHashServesUnorderedContainers) {
  std::unordered_set<std::string, KeyedHash<std::string>> keys;
  for (int i = 0; i < 100; ++i) keys.insert("k" + std::to_string(i));
  EXPECT_EQ(keys.size(), 100u);
  EXPECT_TRUE(keys.contains("k42"));
  std::unordered_set<std::uint64_t, KeyedHash<std::uint64_t>> ids{1, 2, 3};
  EXPECT_TRUE(ids.contains(2));
}

}  // namespace
}  // namespace lumo::reactive
