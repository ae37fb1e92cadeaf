#include <gtest/gtest.h>

#include <cstdint>
#include <string>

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
