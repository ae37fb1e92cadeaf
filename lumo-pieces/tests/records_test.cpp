// List operations on piece records: one table per group.

#include "lumo/pieces/records.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>

#include "lumo/base/panic.hpp"
#include "lumo/core/testing/tree_harness.hpp"
#include "lumo/l10n/locale.hpp"
#include "lumo/localization_ui/text.hpp"
#include "lumo/pieces/lists/list.hpp"
#include "lumo/pieces/nav/model.hpp"
#include "lumo/reactive/effect.hpp"
#include "lumo/reactive/signal.hpp"
#include "lumo/testing/environment.hpp"
#include "lumo/testing/isolated.hpp"

namespace lumo::pieces {
namespace {

using core::testing::TreeHarness;
using reactive::Signal;
using ::testing::ElementsAre;
using ::testing::UnorderedElementsAre;
using Positions = std::vector<std::uint64_t>;

// The label signal is read in two ways: resolving the actions turns it into plain text, while
// cloning the picker options keeps it as a function.
TEST(RecordConversions, CopyAndConvertInOrder) {
  TreeHarness h;
  auto label = Signal<std::string>::create("Delete");
  std::vector<SwipeAction> actions(2);
  actions[0].word = 7;
  actions[0].label = SharedFn<std::string()>([label] { return label.get(); });
  actions[0].flag_b = 1;
  actions[1].label = "Pin";
  // Counts one run when the effect is created and one after the label changes. The second run
  // depends on resolve_action_labels calling the label function inside the effect, since nothing
  // else there reads the signal.
  int runs = 0;
  (void)reactive::Effect::create([&] {
    ++runs;
    (void)resolve_action_labels(actions);
  });
  // The computed label is evaluated, the fixed one passes through, and word and flag_b are carried
  // over beside them. Fields that were not set come out empty or 0.
  EXPECT_EQ(resolve_action_labels(actions),
            (std::vector<RowActionDisplay>{{{}, 7, "Delete", 0, 1}, {{}, 0, "Pin", 0, 0}}));
  label.set("Remove");
  reactive::Runtime::drain();
  EXPECT_EQ(runs, 2) << "a reactive label subscribes the running effect";

  struct Case {
    const char* name;
    std::vector<std::string> got;
    std::vector<std::string> expected;
  };
  // In texts_or_empty the missing entry becomes "" and keeps its place, so positions still line
  // up. Here "about" is ordinary text, unlike in the row id conversions below.
  const std::vector<std::optional<std::string>> optional{"a", std::nullopt, "about"};
  const std::vector<std::string_view> segments{"detail", "AAPL"};
  const Case cases[] = {
      {"texts_or_empty", texts_or_empty(optional), {"a", "", "about"}},
      {"clone_string_list", clone_string_list({"x", "y"}), {"x", "y"}},
      {"own_segments", own_segments(segments), {"detail", "AAPL"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.got, c.expected);
  }
  // This copy keeps the missing entry missing, where texts_or_empty would fill it in.
  EXPECT_EQ(clone_optional_texts(optional), optional);

  PickerOptions<int> options{
      {1, "One"}, {2, TextValue(SharedFn<std::string()>([label] { return label.get(); }))}};
  PickerOptions<int> copy = clone_options(options);
  ASSERT_EQ(copy.size(), 2u);
  EXPECT_EQ(copy[1].value, 2);
  EXPECT_TRUE(copy[1].label.function()->same_function(*options[1].label.function()))
      << "a computed label shares its callable";
}

TEST(RecordPositions, EvaluationsAndPositionLists) {
  TreeHarness h;
  const std::vector<std::uint8_t> rows{0, 1, 2};
  const SharedFn<std::uint8_t(const std::uint8_t&)> mobility = [](const std::uint8_t& m) {
    return m;
  };
  // Each row is its own mobility value. Only 2 counts as sorted, while both 1 and 2 count as
  // movable, so a sorted row is movable as well.
  EXPECT_THAT(eval_row_flags(rows, mobility, RowFlag::Sorted), ElementsAre(false, false, true));
  EXPECT_THAT(eval_row_flags(rows, mobility, RowFlag::Movable), ElementsAre(false, true, true));

  // "AAPL" stands at 0 and 2 so that a lookup has a duplicate to resolve: just position 0 is
  // reported. "IBM" and "none" find nothing and are skipped, and "ibm" gives 3.
  core::BorrowCell<std::vector<std::string>> entries(
      std::vector<std::string>{"AAPL", "MSFT", "AAPL", "ibm"});
  auto id_of = [](const std::string& s) -> const std::string& { return s; };
  core::BorrowCell<std::vector<int>> items(std::vector<int>{10, 20, 30});
  // The callback borrows the list while items_at_positions works on it, so that function may hold
  // no exclusive borrow during the call. It adds the list's size, 3, to show that the read took
  // place.
  const SharedFn<int(const int&)> twice = [&items](const int& v) {
    return v * 2 + static_cast<int>(items.borrow()->size());  // may read the same list
  };
  struct Case {
    const char* name;
    Positions got;
    Positions expected;
  };
  // Ranges include the start and leave out the end: 2 to 6 without 4 is 2, 3, 5. An excluded
  // position outside the range removes nothing, and a reversed range is empty instead of wrapping
  // around in unsigned arithmetic. In the last case 5 is not in the set and 7 is turned down by
  // the predicate, which leaves 6 and 8 at positions 1 and 3.
  const Case cases[] = {
      {"except inside", positions_except(2, 6, 4), {2, 3, 5}},
      {"except outside", positions_except(2, 5, 9), {2, 3, 4}},
      {"except reversed", positions_except(5, 2, 3), {}},
      {"ids: first of duplicates, case matters",
       positions_of_ids({"AAPL", "IBM", "ibm", "none"}, entries, id_of),
       {0, 3}},
      {"range", eval_over_range(3, 6, [](std::uint64_t p) { return p * p; }), {9, 16, 25}},
      {"empty range", eval_over_range(4, 4, [](std::uint64_t p) { return p; }), {}},
      {"reversed range", eval_over_range(6, 3, [](std::uint64_t p) { return p; }), {}},
      {"in set unless",
       positions_in_set_unless<int>({5, 6, 7, 8}, {6, 7, 8}, [](const int& v) { return v == 7; }),
       {1, 3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.got, c.expected);
  }
  // Results follow the order of the positions asked for: position 2 gives 30 * 2 + 3 = 63,
  // position 7 is past the end and is skipped, and position 0 gives 10 * 2 + 3 = 23.
  const std::vector<int> mapped = items_at_positions<int, int>({2, 7, 0}, items, twice);
  EXPECT_THAT(mapped, ElementsAre(63, 23));
  EXPECT_THAT(set_intersection({1, 2, 3}, {2, 3, 4}), UnorderedElementsAre(2u, 3u));
}

TEST(RecordPositions, TakeAtPositionsEmptiesTheSlotsAndRefusesATakenOne) {
  std::vector<std::optional<std::string>> slots{"a", "b", "c"};
  // Values come out in the order of the positions, "c" before "a", and each taken slot is left as
  // nullopt while the others stay put.
  EXPECT_THAT(take_at_positions<std::string>({2, 0}, slots), ElementsAre("c", "a"));
  EXPECT_EQ(slots, (std::vector<std::optional<std::string>>{std::nullopt, "b", std::nullopt}));
  // Slot 0 was emptied by the call above, and 3 is one past the last slot. Both must panic;
  // neither is skipped the way items_at_positions skips a missing position.
  for (Positions bad : {Positions{0}, Positions{3}}) {
    EXPECT_THROW((void)take_at_positions<std::string>(bad, slots), lumo::Panic);
  }
}

TEST(RecordCopies, DeepCopiesLeaveTheSourceAlone) {
  core::MenuItem leaf;
  leaf.label = "Inner";
  core::MenuItem inner;
  inner.kind = core::MenuItem::Kind::Submenu;
  inner.label = "Level 2";
  inner.children = {leaf};
  core::MenuItem outer;
  outer.kind = core::MenuItem::Kind::Submenu;
  outer.label = "Level 1";
  outer.children = {inner};
  core::MenuItem separator;
  separator.kind = core::MenuItem::Kind::Separator;
  const std::vector<core::MenuItem> source{outer, separator};
  std::vector<core::MenuItem> copy = clone_menu_items(source);
  ASSERT_EQ(copy, source);
  // The edit is made at the innermost of three levels, so a copy that shared children at any level
  // would change the source too.
  copy[0].children[0].children[0].label = "Changed";
  EXPECT_EQ(source[0].children[0].children[0].label, "Inner");
  std::vector<std::vector<core::MenuItem>> sections = clone_menu_sections({source, {leaf}});
  EXPECT_EQ(sections.size(), 2u);
  EXPECT_EQ(sections[0], source);
  EXPECT_THAT(clone_event_values({1, 2}), ElementsAre(1u, 2u));
  EXPECT_THAT(clone_event_bytes({3}), ElementsAre(3));
}

// Route segments and row keys: "about" stands for the built-in about row, both ways.
TEST(RecordConversions, RowIdsRoundTripThroughRouteSegments) {
  struct Case {
    const char* name;
    std::vector<std::string_view> segments;
    std::vector<RowKey> keys;
  };
  // Only the exact text "about" turns into a key without a value. Another case, a trailing slash
  // or an empty segment stays an ordinary id, which is what lets the way back give the same
  // segments.
  const Case cases[] = {
      {"plain ids", {"watchlist", "manage"}, {"watchlist", "manage"}},
      {"about", {"settings", "about"}, {"settings", std::nullopt}},
      {"only the exact text", {"About", "about/", ""}, {"About", "about/", ""}},
      {"none", {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(parse_row_ids(c.segments), c.keys);
    // Owns the texts that the views in the next comparison point into, so it has to outlive them.
    const std::vector<std::string> back = collect_row_ids(c.keys);
    EXPECT_EQ(std::vector<std::string_view>(back.begin(), back.end()), c.segments);
  }
  const SharedFn<NavRow<std::string>(const std::string&)> make = [](const std::string& symbol) {
    NavRow<std::string> row;
    row.key = "item:" + symbol;
    row.row_id = symbol;
    row.title = symbol + " Inc.";
    return row;
  };
  // The rows keep the order of the texts, B before A; nothing is sorted.
  const std::vector<NavRow<std::string>> rows = rows_from_texts<std::string>({"B", "A"}, make);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].title, "B Inc.");
  EXPECT_EQ(rows[1].row_id, std::optional<std::string>("A"));
}

TEST(RecordPositions, ChangedRowPositionsWithinBothColumnSets) {
  TreeHarness h;
  auto columns = [](std::vector<std::string> titles) {
    NavColumns<RowKey> c;
    for (const std::string& t : titles) c.push_item(t, t, NavRowFields<RowKey>{});
    return c;
  };
  const NavColumns<RowKey> before = columns({"a", "b", "c", "d"});
  NavColumns<RowKey> now = columns({"a", "B", "c", "D", "e"});
  // The sets now differ in row 0 by its badge alone, in row 1 by b and B, and in row 3 by d and D.
  // Row 2 is equal, and row 4 exists in `now` only.
  now.badges[0] = "1";
  struct Case {
    const char* name;
    std::uint64_t start;
    std::uint64_t end;
    Positions expected;
  };
  // The end is exclusive, so 1 to 3 looks at rows 1 and 2 and reports 1. With an end of 9 the
  // comparison stops after the four rows both sets have, so the added "e" is not reported as
  // changed.
  const Case cases[] = {
      {"every row", 0, 4, {0, 1, 3}},
      {"a part", 1, 3, {1}},
      {"past the shorter set", 2, 9, {3}},
      {"empty", 2, 2, {}},
      {"reversed", 3, 1, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(changed_row_positions(before, now, c.start, c.end), c.expected);
  }
}

TEST(RecordCopies, NavigationRecordsCopyWhatTheyOwnAndShareTheRest) {
  TreeHarness h;
  core::MenuItem pin;
  pin.label = "Pin";
  NavRow<RowKey> row;
  row.key = "item:";
  row.row_id = RowKey();
  row.menu = {pin};
  row.icon_tint = core::Color{0.5, 0.5, 0.5, 1};
  const std::vector<NavRow<RowKey>> rows{row};
  std::vector<NavRow<RowKey>> rows_copy = clone_row_records(rows);
  ASSERT_TRUE(nav_rows_equal(rows_copy, rows));
  // The menu belongs to the copied row, so renaming its entry must not reach the source row.
  rows_copy[0].menu[0].label = "Unpin";
  EXPECT_EQ(rows[0].menu[0].label, "Pin");

  auto title = Signal<std::string>::create("Live");
  NavRowFields<std::string> live;
  live.id = "live";
  live.title = SharedFn<std::string()>([title] { return title.get(); });
  NavGroup<std::string>::Source source = [] { return std::vector<NavRowSpec<std::string>>{}; };
  NavRowSpec<std::string> deep;
  deep.id = "deep";
  deep.page = [] { return PiecePtr(); };
  NavGroup<std::string> nested{std::vector<NavGroupEntry<std::string>>{{deep}}};
  // Two entries: a group holding a group's worth of fixed rows, here just "deep", and a group that
  // gets its rows from `source`. With the second item below, `source` thus occurs twice in the
  // list, once at the top level and once nested.
  NavGroup<std::string> owned{
      std::vector<NavGroupEntry<std::string>>{{nested}, {NavGroup<std::string>{source}}}};
  const std::vector<NavItem<std::string>> items{NavItem<std::string>::row(live),
                                                NavItem<std::string>::group({source}),
                                                NavItem<std::string>::group(owned)};
  // Taken once the items are complete, so the references they hold are already counted and the
  // difference comes from the clone alone.
  const long sources_before = source.use_count();
  std::vector<NavItem<std::string>> copy = clone_nav_items(items);
  ASSERT_EQ(copy.size(), 3u);
  EXPECT_EQ(source.use_count(), sources_before + 2) << "each copied source gains one reference";
  EXPECT_TRUE(copy[0].as_row()->title.function()->same_function(*live.title.function()));

  // The row two groups deep in the third item.
  auto deepest = [](auto& v) -> auto& {
    // Alternative 1 of `rows` is the fixed entry list, as opposed to a source function; std::get
    // throws if a group holds the other one. Taking `v` as auto& lets the same lambda read the
    // const items and edit the copy.
    auto& outer = std::get<1>(std::get<NavGroup<std::string>>(v[2].value).rows);
    auto& inner = std::get<1>(std::get<NavGroup<std::string>>(outer[0].value).rows);
    return std::get<NavRowSpec<std::string>>(inner[0].value);
  };
  deepest(copy).id = "changed";
  EXPECT_EQ(deepest(items).id, "deep") << "the group's entries are copied to any depth";
  EXPECT_TRUE(deepest(copy).page.same_function(deepest(items).page)) << "its builder is shared";
}

// Sort choices as the application declares them: fixed values with message ids.
TEST(RecordConversions, SharedOptionLabelsFollowTheLocale) {
  lumo::testing::isolated([] {
    static constexpr std::array<l10n::CatalogRecord, 2> kCatalog{{
        {"en", "sort_name = Name\nsort_change = Change\n"},
        {"fr", "sort_name = Nom\nsort_change = Variation\n"},
    }};
    // Set before the catalogs are installed, so that the first labels are read in English.
    lumo::testing::ScopedEnv env{{"LUMO_LOCALE", "en"}};
    l10n_ui::install_catalogs("en", kCatalog);
    using l10n_ui::Text;
    const std::vector<std::pair<std::uint8_t, Text>> table{{3, Text::message("sort_name")},
                                                           {7, Text::message("sort_change")}};
    PickerOptions<std::uint8_t> options = share_option_labels(table);
    ASSERT_EQ(options.size(), 2u);
    EXPECT_EQ(options[0].value, 3);
    EXPECT_EQ(options[1].value, 7);
    // The label looks its message up on each read: the same option gives "Name" now and "Nom" once
    // the locale changes, without a second call to share_option_labels.
    EXPECT_EQ(options[0].label.get_untracked(), "Name");
    l10n::set_locale_tag("fr");
    EXPECT_EQ(options[0].label.get_untracked(), "Nom");
    EXPECT_EQ(options[1].label.get_untracked(), "Variation");
    EXPECT_EQ(table[0].second.id(), "sort_name") << "the table is left as it is";
  });
}

// Equality covers all three fields, so a node with a known id but another parent or pin counts as
// a different item.
struct Node {
  std::string id;
  std::optional<std::string> parent;
  bool pinned = false;
  friend bool operator==(const Node&, const Node&) = default;
};

// The tree's key of an item while the tree holds it; items it does not hold are skipped.
TEST(RecordPositions, ItemKeysAreTheTreesKeysOfTheItemsItHolds) {
  auto items = Signal<std::vector<Node>>::create(
      {Node{"a", std::nullopt}, Node{"b", "a", true}, Node{"c", "a"}});
  // The three functions supply the items, an item's key and its parent's id. The prefix in "key-"
  // keeps keys distinct from ids, so a result built from the id alone would not pass.
  TreePieceState<Node> state([items] { return items.get(); },
                             [](const Node& n) { return "key-" + n.id; },
                             [](const Node& n) { return n.parent; });
  (void)state.index_items();
  // The keys come back in the order asked, not in the tree's order. "gone" is not in the tree, and
  // the last node has the id "c" but the parent "b" where the tree's copy has "a", so both are
  // skipped.
  const std::vector<Node> asked{Node{"c", "a"}, Node{"gone", std::nullopt}, Node{"a", std::nullopt},
                                Node{"b", "a", true}, Node{"c", "b"}};
  EXPECT_THAT(item_keys(asked, state), ElementsAre("key-c", "key-a", "key-b"))
      << "an item that differs from the tree's copy is not the tree's";
  // The predicate removes items the tree does hold: "b" is pinned, so its key drops out and the
  // other two keep their order.
  EXPECT_THAT(item_keys_unless(asked, state,
                               SharedFn<bool(const Node&)>([](const Node& n) { return n.pinned; })),
              ElementsAre("key-c", "key-a"));
  EXPECT_TRUE(item_keys(std::vector<Node>{}, state).empty());
}

}  // namespace
}  // namespace lumo::pieces
