// The fixed orders of the application model's collections.
#include "lumo/core/model/sort_orders.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>

namespace lumo::core::sort_orders {
namespace {

using ::testing::ElementsAre;

// Items carry a name so that the result shows both the order and the stability.
struct Item {
  std::string name;
  // Two general sort keys. Their meaning comes from the accessor a case uses: a serves as
  // priority, placement or id, and b as depth.
  std::uint64_t a = 0;
  std::uint64_t b = 0;
};

// Reduces the sorted items to their names, which is enough to tell apart items with equal keys.
std::vector<std::string> names(const std::vector<Item>& items) {
  std::vector<std::string> out;
  for (const Item& i : items) out.push_back(i.name);
  return out;
}

TEST(ModelSortOrders, OrderTable) {
  const auto priority_depth = [](const Item& i) { return std::pair(i.a, i.b); };
  const auto depth = [](const Item& i) { return i.b; };
  // The placement is a single byte, so the wider test field is narrowed to match.
  const auto placement = [](const Item& i) { return static_cast<std::uint8_t>(i.a); };
  // The return type is spelled out because a deduced one would be a string, copied for each
  // comparison.
  const auto name = [](const Item& i) -> std::string_view { return i.name; };
  const auto id = [](const Item& i) { return i.a; };
  struct Case {
    const char* collection;
    // Holds each sort behind one signature, although the functions under test take different
    // accessors.
    std::function<void(std::vector<Item>&)> sort;
    std::vector<Item> input;
    std::vector<std::string> expected;
  };
  const std::uint64_t kBig = std::uint64_t{1} << 63;  // would be negative if compared signed
  // Dispatch order is descending by priority and then by depth: "hot" leads with its large
  // priority, "deep" follows with depth 2, and the equal "new" and "old" keep their input order.
  // The other numeric orders ascend, except toolbar placement, which follows a fixed sequence of
  // 1, 2, 0, 3, 5, 4. Texts compare by bytes, so capitals come before small letters and "é" comes
  // last.
  const std::vector<Case> cases = {
      {"route handlers for back (newest first in)",
       [&](auto& v) { for_dispatch(v, priority_depth); },
       {{"new", 0, 1}, {"old", 0, 1}, {"deep", 0, 2}, {"hot", kBig, 0}},
       {"hot", "deep", "new", "old"}},
      {"route handlers for one segment",
       [&](auto& v) { for_dispatch(v, priority_depth); },
       {{"x", 1, 0}, {"y", 2, 0}},
       {"y", "x"}},
      {"route handlers building the current route",
       [&](auto& v) { by_depth(v, depth); },
       {{"r1", 0, 1}, {"r2", 0, 0}, {"r3", 0, 1}, {"r4", 0, kBig}},
       {"r2", "r1", "r3", "r4"}},
      {"route handlers after a matched handler",
       [&](auto& v) { by_depth(v, depth); },
       {{"p0", 0, 2}, {"p1", 0, 1}},
       {"p1", "p0"}},
      {"toolbar groups of one owner",
       [&](auto& v) {
         // This function sorts pairs of group id and content, so the items are wrapped for the
         // call and unwrapped afterwards.
         std::vector<std::pair<std::uint64_t, Item>> groups;
         for (Item& i : v) groups.emplace_back(i.a, i);
         toolbar_groups(groups);
         // The pairs hold copies of the items, so the input can be emptied and refilled in the new
         // order.
         v.clear();
         for (auto& [gid, i] : groups) v.push_back(i);
       },
       {{"g3", 3}, {"g1", 1}, {"g2", 2}},
       {"g1", "g2", "g3"}},
      {"entries of one toolbar bar",
       [&](auto& v) { toolbar_entries(v, placement); },
       {{"p5", 5}, {"p0", 0}, {"p4", 4}, {"p3", 3}, {"p2", 2}, {"p1", 1}, {"p1b", 1}},
       {"p1", "p1b", "p2", "p0", "p3", "p5", "p4"}},
      {"conformance tests by public name",
       [&](auto& v) { by_text(v, name); },
       {{"b-test"}, {"a-test"}, {"B"}},
       {"B", "a-test", "b-test"}},
      {"symbols in name order",
       [&](auto& v) { by_text(v, name); },
       {{"aapl"}, {"\xc3\xa9"}, {"ZZ"}, {"AAPL.X"}, {"AAPL"}},
       {"AAPL", "AAPL.X", "ZZ", "aapl", "\xc3\xa9"}},
      {"running animations of a node",
       [&](auto& v) { animations(v, id); },
       {{"a9", 9}, {"a2", 2}, {"aBig", kBig}},
       {"a2", "a9", "aBig"}},
      {"nothing to sort", [&](auto& v) { by_depth(v, depth); }, {}, {}},
      {"one element", [&](auto& v) { toolbar_entries(v, placement); }, {{"only", 3}}, {"only"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.collection);
    // The sorts work in place and the table is constant, so each case sorts a copy.
    std::vector<Item> items = c.input;
    c.sort(items);
    EXPECT_EQ(names(items), c.expected);
  }
}

TEST(ModelSortOrders, OwnersKeysAndTextsMergeEqualOnes) {
  // Ordered by the first number and then by the second. The repeated (3, 1) is reduced to one,
  // while (1, 1) and (1, 2) count as different owners.
  std::vector<NodeId> owners = {NodeId(3, 1), NodeId(1, 2), NodeId(1, 1), NodeId(3, 1)};
  toolbar_owners(owners);
  EXPECT_THAT(owners, ElementsAre(NodeId(1, 1), NodeId(1, 2), NodeId(3, 1)));

  std::vector<std::string> keys;
  // Keys are added one at a time and the list is sorted after each call. The second "quotes.sort"
  // changes nothing, and "Z" lands in front because capitals sort before small letters.
  for (const char* k : {"quotes.sort", "a.b", "quotes.sort", "Z"}) add_failed_key(keys, k);
  EXPECT_THAT(keys, ElementsAre("Z", "a.b", "quotes.sort"));

  std::vector<std::string> texts = {"b", "a", "b", "ab", "a"};
  // Five texts become three. "ab" goes between "a" and "b" because a prefix sorts before the
  // longer text.
  element_id_texts(texts);
  EXPECT_THAT(texts, ElementsAre("a", "ab", "b"));
}

}  // namespace
}  // namespace lumo::core::sort_orders
