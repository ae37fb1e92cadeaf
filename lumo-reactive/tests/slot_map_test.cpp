#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "lumo/reactive/keys.hpp"
#include "slot_map_internal.hpp"

namespace lumo::reactive {
namespace {

using Map = SlotMap<std::string, ReactiveKey>;

TEST(SlotMap, FirstKeyIsIndexOneVersionOne) {
  Map map;
  ReactiveKey a = map.insert("a");
  EXPECT_EQ(a, (ReactiveKey{1, 1}));
  EXPECT_EQ(map.insert("b"), (ReactiveKey{1, 2}));
  EXPECT_EQ(map.get(ReactiveKey{0, 0}), nullptr) << "the reserved slot names nothing";
  EXPECT_EQ(map.get(ReactiveKey{0, 1}), nullptr) << "version 0 names nothing";
}

TEST(SlotMap, StaleKeysNeverNameTheEntryThatReusesTheirSlot) {
  Map map;
  ReactiveKey old_key = map.insert("old");
  ASSERT_EQ(map.remove(old_key), "old");
  EXPECT_EQ(map.get(old_key), nullptr);

  ReactiveKey new_key = map.insert("new");
  EXPECT_EQ(new_key.index, old_key.index) << "the freed slot is reused";
  EXPECT_NE(new_key.version, old_key.version);
  EXPECT_EQ(map.get(old_key), nullptr);
  EXPECT_FALSE(map.remove(old_key).has_value()) << "removal through a stale key changes nothing";
  ASSERT_NE(map.get(new_key), nullptr);
  EXPECT_EQ(*map.get(new_key), "new");

  // Every later generation of the slot is fresh as well.
  for (int i = 0; i < 5; ++i) {
    ASSERT_TRUE(map.remove(new_key).has_value());
    ReactiveKey next = map.insert("gen");
    EXPECT_EQ(next.index, old_key.index);
    EXPECT_GT(next.version, new_key.version);
    EXPECT_EQ(map.get(new_key), nullptr);
    new_key = next;
  }
  EXPECT_EQ(map.size(), 1u);
}

// A key names an entry only with the version the map issued for it: made-up keys with the version
// that a vacant slot carries, or with neighbouring versions of a live one, name nothing.
// A slot array grows past the size where it is aligned and advised for huge pages (2 MiB): the
// entries move into each new array intact, through the growth on both sides of that size and
// after the array shrinks back through removals and reuse.
TEST(SlotMap, EntriesSurviveGrowthIntoAHugePageArray) {
  Map map;
  std::vector<ReactiveKey> keys;
  constexpr int kCount = 200000;  // 40-byte slots: 8 MB, several growths past 2 MiB
  for (int i = 0; i < kCount; ++i) keys.push_back(map.insert(std::to_string(i)));
  for (int i = 0; i < kCount; i += 997) {
    ASSERT_NE(map.get(keys[i]), nullptr) << i;
    EXPECT_EQ(*map.get(keys[i]), std::to_string(i));
  }
  for (int i = 0; i < kCount; i += 2) ASSERT_TRUE(map.remove(keys[i]).has_value());
  EXPECT_EQ(map.size(), std::size_t{kCount / 2});
  for (int i = 0; i < kCount; i += 2) keys[i] = map.insert("again " + std::to_string(i));
  EXPECT_EQ(map.slot_count(), std::size_t{kCount} + 1) << "freed slots are reused";
  for (int i = 0; i < kCount; ++i) {
    const std::string* v = map.get(keys[i]);
    ASSERT_NE(v, nullptr) << i;
    EXPECT_EQ(*v, i % 2 == 0 ? "again " + std::to_string(i) : std::to_string(i));
  }
}

TEST(SlotMap, MadeUpVersionsNameNothing) {
  Map map;
  ReactiveKey gone = map.insert("gone");
  ReactiveKey live = map.insert("live");
  ASSERT_TRUE(map.remove(gone).has_value());
  for (std::uint32_t delta : {1u, 2u, 3u}) {
    EXPECT_EQ(map.get(ReactiveKey{gone.version + delta, gone.index}), nullptr) << delta;
    EXPECT_EQ(map.get(ReactiveKey{live.version + delta, live.index}), nullptr) << delta;
  }
  EXPECT_FALSE(map.remove(ReactiveKey{gone.version + 1, gone.index}).has_value());
  ASSERT_NE(map.get(live), nullptr);
  EXPECT_EQ(*map.get(live), "live");
  EXPECT_EQ(map.size(), 1u);
}

TEST(SlotMap, OutOfRangeIndexNamesNothing) {
  Map map;
  map.insert("x");
  EXPECT_EQ(map.get(ReactiveKey{1, 99}), nullptr);
  EXPECT_FALSE(map.remove(ReactiveKey{1, 99}).has_value());
}

}  // namespace
}  // namespace lumo::reactive
