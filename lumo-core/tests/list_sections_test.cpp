// Sectioned layouts, the list driver and event translation.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "list_fixture.hpp"
#include "lumo/base/format.hpp"
#include "lumo/core/events.hpp"

namespace lumo::core {
namespace {

using list::Entry;
using list_test::ListFixture;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

// A list model whose rows carry section keys; records the calls of its callbacks.
struct Model {
  // One section key per row. The callbacks read this vector on each call, so a test changes the
  // list by editing it after the config has been handed over.
  std::vector<std::uint64_t> keys;
  std::vector<std::string> calls;
  std::int64_t guard_answer = -2;  // -2: accept the target as given

  // The callbacks capture this, so the model has to outlive the config and stay at the same
  // address. With sectioned false, section_key and build_header stay unset and the list has plain
  // rows.
  std::shared_ptr<ListConfig> config(bool sectioned = true) {
    auto c = std::make_shared<ListConfig>();
    c->row_count = [this] { return keys.size(); };
    c->row_id = [](std::uint64_t row) { return 1000 + row; };
    c->build_row = [this](std::uint64_t row) {
      calls.push_back(lumo::format("build row {}", row));
      // A row hands back a rebind function, so a reused cell logs "rebind" instead of a second
      // "build row". Headers return an empty BuiltRow and have none.
      return BuiltRow{
          .rebind = std::make_shared<const std::function<void(std::uint64_t)>>(
              [this](std::uint64_t i) { calls.push_back(lumo::format("rebind {}", i)); })};
    };
    if (sectioned) {
      c->section_key = [this](std::uint64_t row) { return keys.at(row); };
      c->build_header = [this](std::uint64_t row) {
        calls.push_back(lumo::format("build header {}", row));
        return BuiltRow{};
      };
    }
    c->reorder = ListConfig::Reorder{
        .guard = [this](std::uint64_t from, std::uint64_t to) -> std::int64_t {
          calls.push_back(lumo::format("guard {} {}", from, to));
          return guard_answer == -2 ? static_cast<std::int64_t>(to) : guard_answer;
        },
        .commit =
            [this](std::uint64_t from, std::uint64_t to) {
              calls.push_back(lumo::format("commit {} {}", from, to));
            }};
    return c;
  }
};

constexpr std::uint64_t A = 7, B = 9;

TEST(ListSections, LaysRowsOutInSectionsWithDistinctIdentities) {
  // An entry is {is header, row}, and a header carries the first row of its section.
  // row_to_display gives the display position of each row: for keys A A B A, row 2 sits at 4,
  // behind two headers and two rows.
  struct Case {
    std::vector<std::uint64_t> keys;
    std::vector<Entry> entries;
    std::vector<std::uint64_t> row_to_display;
  };
  const Case cases[] = {
      {{}, {}, {}},
      {{A}, {{true, 0}, {false, 0}}, {1}},
      {{A, A, B, A},
       {{true, 0}, {false, 0}, {false, 1}, {true, 2}, {false, 2}, {true, 3}, {false, 3}},
       {1, 2, 4, 6}},
      {{B, B, B}, {{true, 0}, {false, 0}, {false, 1}, {false, 2}}, {1, 2, 3}},
  };
  for (const Case& c : cases) {
    Model model{.keys = c.keys};
    ListSections sections(NodeId(5, 1), model.config());
    sections.rebuild();
    EXPECT_EQ(sections.entries(), c.entries) << c.keys.size() << " rows";
    EXPECT_EQ(sections.row_to_display(), c.row_to_display) << c.keys.size() << " rows";
    EXPECT_FALSE(sections.dirty());
  }

  Model model{.keys = {A, A, B, A}};
  ListSections sections(NodeId(5, 1), model.config());
  sections.rebuild();
  const auto& s = sections.sections();
  ASSERT_EQ(s.size(), 3u);
  EXPECT_EQ(s[0].first, 0u);
  EXPECT_EQ(s[1].first, 3u);
  EXPECT_EQ(s[2].first, 5u);
  EXPECT_NE(s[0].second, s[2].second) << "a key that comes back opens a section of its own";
  // The second argument counts the earlier sections with the same key, so A gets 0 at first and 1
  // when it returns after B.
  EXPECT_EQ(s[0].second, list::section_id(A, 0));
  EXPECT_EQ(s[2].second, list::section_id(A, 1));
}

TEST(ListSections, SectionIdentityIsStableAndMixesTheKey) {
  // rotl((0 * golden) ^ 1, 29) ^ constant
  EXPECT_EQ(list::section_id(1, 0), (1ULL << 29) ^ 0xD1B54A32D192ED03ULL);
  EXPECT_NE(list::section_id(1, 1), list::section_id(1, 0));
  EXPECT_NE(list::section_id(2, 0), list::section_id(1, 0));
}

TEST(ListSections, SectionRangeAndRowLookups) {
  Model model{.keys = {A, A, B, A}};
  // No rebuild() here: the first lookup has to lay the sections out itself.
  ListSections sections(NodeId(5, 1), model.config());
  // Positions: H0 R0 R1 | H2 R2 | H3 R3
  EXPECT_EQ(sections.section_range(0), std::nullopt) << "a header has no row window";
  // A range holds the first and last display position of the section's rows, then the distance
  // from position to row. Position 4 is row 2, so its range is {4, 4, 2}.
  EXPECT_EQ(sections.section_range(1), (list::SectionRange{1, 2, 1}));
  EXPECT_EQ(sections.section_range(2), (list::SectionRange{1, 2, 1}));
  EXPECT_EQ(sections.section_range(4), (list::SectionRange{4, 4, 2}));
  EXPECT_EQ(sections.section_range(6), (list::SectionRange{6, 6, 3}));
  EXPECT_EQ(sections.section_range(7), std::nullopt);
  EXPECT_EQ(sections.display_index_of_row(3), 6u);
  EXPECT_EQ(sections.display_index_of_row(4), std::nullopt);

  // A new row is noticed through the row count; a key change alone only after a reload marks it.
  model.keys.push_back(B);
  EXPECT_EQ(sections.display_index_of_row(4), 8u);
  model.keys[4] = A;
  // The row count is still five, so the old layout with four headers stays in use until
  // mark_dirty(). After that, rows 3 and 4 share a section and row 4 moves up from 8 to 7.
  EXPECT_EQ(sections.entries().size(), 9u);
  sections.mark_dirty();
  EXPECT_EQ(sections.display_index_of_row(4), 7u);
}

TEST(ListDriver, MapsPositionsThroughSections) {
  ListFixture f;
  Model model{.keys = {A, A, B, A}};
  NodeId node = f.add("lumo.list");
  list::configure(node, model.config());
  ASSERT_TRUE(f.sent->list_driver);
  ListDriver& d = *f.sent->list_driver;
  // Four rows plus three headers.
  EXPECT_EQ(d.row_count(), 7u);
  EXPECT_EQ(d.item_id(1), 1000u);
  EXPECT_EQ(d.item_id(4), 1002u);
  EXPECT_EQ(d.item_id(0), list::section_id(A, 0));
  EXPECT_EQ(d.item_id(5), list::section_id(A, 1));
  EXPECT_EQ(d.item_id(9), 1009u) << "out of range: the row id of the position";
  EXPECT_TRUE(d.is_header(3));
  EXPECT_FALSE(d.is_header(4));
  EXPECT_FALSE(d.is_header(70));
  EXPECT_FALSE(d.can_delete) << "a sectioned list offers no native deletion";

  // Without rows there are no headers either, and position 0 falls back to the plain row id, 1000
  // + 0.
  model.keys.clear();
  EXPECT_EQ(d.row_count(), 0u);
  EXPECT_FALSE(d.is_header(0));
  EXPECT_EQ(d.item_id(0), 1000u);
}

TEST(ListDriver, ReorderStaysInsideTheDraggedRowsSection) {
  ListFixture f;
  Model model{.keys = {A, A, A, B, B}};
  NodeId node = f.add("lumo.list");
  list::configure(node, model.config());
  ListDriver& d = *f.sent->list_driver;
  // Positions: H R0 R1 R2 | H R3 R4
  EXPECT_EQ(d.reorder_target(1, 3), 3);
  // Position 6 is row 4 of the next section. The target is cut to position 3, which is row 2; the
  // guard accepts that row and it comes back as a position.
  EXPECT_EQ(d.reorder_target(1, 6), 3) << "a target past the section is pulled to its end";
  EXPECT_EQ(d.reorder_target(0, 2), -1) << "a header is not dragged";
  // The guard answers in rows. Row 3 is shown at position 5, outside the section's positions 1 to
  // 3, and such an answer refuses the move instead of being pulled back like a target.
  model.guard_answer = 3;  // row 3 lies in the next section
  EXPECT_EQ(d.reorder_target(1, 2), -1);
  model.guard_answer = -1;
  EXPECT_EQ(d.reorder_target(1, 2), -1);
  model.calls.clear();
  model.guard_answer = -2;
  // Position 6 is row 4, and target 0 is pulled up to position 5, the first row of that section,
  // which is row 3. The commit does not ask the guard again.
  d.reorder_commit(6, 0);
  EXPECT_THAT(model.calls, ElementsAre("commit 4 3"));
}

TEST(ListDriver, FirstVisibleIsReportedOncePerChange) {
  ListFixture f;
  Model model{.keys = {A, A, B}};
  NodeId node = f.add("lumo.list");
  std::vector<double> seen;
  set_event_observer([&](std::uint64_t target, const EventPayload& event) {
    const auto* custom = event.get_if<ev::Custom>();
    if (target == node.bits() && custom && custom->name == "lumo-list-first-visible") {
      seen.push_back(custom->value);
    }
  });
  auto config = model.config();
  config->report_first_visible = true;
  list::configure(node, config);
  ListDriver& d = *f.sent->list_driver;
  // Positions: H R0 R1 | H R2
  for (std::uint64_t position : {1, 1, 0, 2, 3, 40, 4}) d.first_visible(position);
  // Position 3 is the header of the second section and counts as its first row, 2; position 4 is
  // that same row and adds nothing.
  EXPECT_THAT(seen, ElementsAre(0.0, 1.0, 2.0)) << "0 once for 1 and the header at 0; 40 ignored";
}

TEST(ListDriver, BindsCellsByKindAndRebindsReusedOnes) {
  ListFixture f;
  Model model{.keys = {A, A, B}};
  NodeId node = f.add("lumo.list");
  list::configure(node, model.config());
  ListDriver& d = *f.sent->list_driver;
  WidgetRef cell = f.cell_widget();
  d.bind_cell(1, cell);
  // The cell already holds row content, so row 1 is shown by calling rebind with 1. The host sees
  // a refresh but no second mount.
  d.bind_cell(2, cell);
  d.bind_marked_cell(0, cell);  // a header now: the row content is not reused
  EXPECT_THAT(model.calls, ElementsAre("build row 0", "rebind 1", "build header 0"));
  EXPECT_THAT(f.host->calls,
              ElementsAre("mount row", "refresh", "refresh", "mount header", "refresh", "mark 44"));

  // While a tree call is running the cell is left as it was.
  model.calls.clear();
  f.host->calls.clear();
  {
    // The mutable borrow plays the running tree call and lasts to the closing brace. Both driver
    // calls have to return without touching the cell, so the height of 12 is not recorded.
    auto slot = thread_state().tree.borrow_mut();
    d.bind_cell(1, cell);
    d.cell_height(cell, 12);
  }
  EXPECT_TRUE(model.calls.empty());
  EXPECT_TRUE(f.host->calls.empty());
  EXPECT_EQ(d.recorded_height(cell), 0.0);
}

TEST(ListDriver, ReleasedCellsWaitForTheTreeAndGoInOrder) {
  ListFixture f;
  Model model{.keys = {A}};
  NodeId node = f.add("lumo.list");
  list::configure(node, model.config(false));
  ListDriver& d = *f.sent->list_driver;
  WidgetRef first = f.cell_widget();
  WidgetRef second = f.cell_widget();
  d.bind_cell(0, first);
  d.bind_cell(0, second);
  f.host->calls.clear();
  {
    auto slot = thread_state().tree.borrow_mut();
    d.cell_released(first);
    d.cell_released(second);
    EXPECT_TRUE(f.host->calls.empty()) << "released only once the tree call has returned";
  }
  // The flush has to come after the borrow has ended; it then passes the waiting cells to the host
  // in the order they were released.
  run_pending_flush();
  EXPECT_THAT(f.host->calls, ElementsAre("release w3", "release w4"));
  EXPECT_TRUE(f.host->cells.empty());
}

TEST(ListEvents, TranslatesDisplayPositionsToRows) {
  ListFixture f;
  Model model{.keys = {A, A, B, A}};
  NodeId node = f.add("lumo.list");
  list::configure(node, model.config());
  // Positions: H0 R0 R1 | H2 R2 | H3 R3
  auto translate = [&](EventPayload e) { return list::translate_event(node, std::move(e)); };
  struct Case {
    std::int64_t selected;
    std::optional<std::int64_t> row;
  };
  // Position 0 is a header and 7 lies past the end, so their events are dropped. The -1 of an
  // empty selection passes through unchanged.
  for (Case c : {Case{1, 0}, Case{4, 2}, Case{6, 3}, Case{0, std::nullopt}, Case{7, std::nullopt},
                 Case{-1, -1}}) {
    std::optional<EventPayload> out = translate(ev::Selected{c.selected});
    ASSERT_EQ(out.has_value(), c.row.has_value()) << c.selected;
    if (out) {
      EXPECT_EQ(out->get_if<ev::Selected>()->selected, *c.row) << c.selected;
    }
  }
  EXPECT_FALSE(translate(ev::Activated{3}).has_value());
  EXPECT_EQ(translate(ev::Activated{2})->get_if<ev::Activated>()->position, 1u);
  // Positions are translated one by one and keep their order: 6, 2 and 1 become rows 3, 1 and 0,
  // while the header at 0 and the two positions out of range are left out.
  std::optional<EventPayload> multi =
      translate(ev::MultiSelected{{6, 0, 2, static_cast<std::uint64_t>(-1), 99, 1}});
  EXPECT_THAT(multi->get_if<ev::MultiSelected>()->positions, ElementsAre(3, 1, 0));
  EXPECT_EQ(translate(ev::Clicked{})->tag(), EventPayload(ev::Clicked{}).tag());

  NodeId plain = f.add("lumo.list");
  list::configure(plain, model.config(false));
  // Without sections a position is already the row, so 0 passes, where a sectioned list would drop
  // it as a header.
  EXPECT_EQ(list::translate_event(plain, ev::Selected{0})->get_if<ev::Selected>()->selected, 0);
}

TEST(ListSections, RegistryHoldsOnlyLiveLayouts) {
  Model model{.keys = {A}};
  ListFixture f;
  auto sections = ListSections::create(NodeId(3, 1), model.config());
  EXPECT_EQ(list::sections_of(NodeId(3, 1)), sections);
  // This was the last owner. The registry does not keep a layout alive, so the lookup below finds
  // nothing.
  sections.reset();
  EXPECT_EQ(list::sections_of(NodeId(3, 1)), nullptr);

  // A configured list keeps its layout while the node lives, whoever else lets go of it.
  NodeId node = f.add("lumo.list");
  list::configure(node, model.config());
  f.sent->list_driver.reset();
  EXPECT_NE(list::sections_of(node), nullptr);
  tree::remove(node);
  // The removed list's widget (whose last props hold the driver) goes at the next layout pass.
  f.tree->layout_if_needed();
  EXPECT_EQ(list::sections_of(node), nullptr);
}

}  // namespace
}  // namespace lumo::core
