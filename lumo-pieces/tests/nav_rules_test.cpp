// The reorder and regroup rules over small layouts, one table per rule.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>

#include "lumo/core/testing/tree_harness.hpp"
#include "lumo/pieces/nav/rules.hpp"

namespace lumo::pieces {
namespace {

using ::testing::ElementsAre;
using Plan = RegroupPlan<std::string>;
using Result = RegroupResult<std::string>;

// One row of a layout: its key, and the section it opens (none; a section without key; a key).
struct RowDesc {
  // The row's key, which the tables also use to name it in the guard map and in the expected
  // plans.
  std::string id;
  // Together with key this gives three cases: false with no key continues the section above or the
  // leading group, true with no key opens a section without a key, and true with a key opens that
  // section.
  bool starts = false;
  std::optional<std::string> key;
};

// Splits the rows into three parallel columns in which index i always means row i. Headers get no
// index of their own: a section exists only as a true in section_starts at its first row. For
// kTwoSections this gives starts {true, false, true} and keys {A, none, B}.
NavLayout<std::string> layout_of(const std::vector<RowDesc>& rows) {
  NavLayout<std::string> out;
  for (const RowDesc& r : rows) {
    out.ids.push_back(r.id);
    out.section_starts.push_back(r.starts);
    out.section_keys.push_back(r.key);
  }
  return out;
}

// Every row Free unless named.
SharedFn<RowMobility(const std::string&)> mobility(std::map<std::string, RowMobility> rows = {}) {
  // The map is captured by copy because the returned function outlives the parameter it came from.
  return [rows](const std::string& id) {
    auto it = rows.find(id);
    return it == rows.end() ? RowMobility::Free : it->second;
  };
}

// A move that should go ahead. No section means the row lands in a group without a key, such as
// the leading one; no before means it lands at the end of its section.
Result plan(std::string row, std::optional<std::string> section,
            std::optional<std::string> before) {
  return std::optional<Plan>(Plan{std::move(row), std::move(section), std::move(before)});
}
// A success that holds an empty optional: the move is allowed, but the row already stands there.
// This differs from a refusal, which is the error side of the result.
const Result kNothing = std::optional<Plan>();
Result refused(std::string_view text) {
  return std::unexpected(text);
}

// Turns a result into one line of text so that a failing case prints both outcomes in words. The
// order of the checks matters: the optional may be read only once the error is ruled out, and the
// plan only once the optional is known to be filled.
std::string describe(const Result& r) {
  if (!r) return "refused: " + std::string(r.error());
  if (!*r) return "nothing to do";
  const Plan& p = **r;
  return "plan " + p.row + " section=" + p.section.value_or("<none>") +
         " before=" + p.before.value_or("<end>");
}

// r0 opens section A, r2 section B: header A (0), r0 (1), r1 (2), header B (3), r2 (4).
const std::vector<RowDesc> kTwoSections{{"r0", true, "A"}, {"r1"}, {"r2", true, "B"}};
// A leading group, then section B: r0 (0), header B (1), r1 (2).
const std::vector<RowDesc> kLeading{{"r0"}, {"r1", true, "B"}};

TEST(NavRegroup, DisplayPositions) {
  struct Case {
    const char* name;
    std::vector<RowDesc> rows;
    std::map<std::string, RowMobility> guard;
    // Both from and to count display entries, headers included. The target is the row's position
    // in the list after it has been taken out: moving r0 from 1 to 4 in kTwoSections first leaves
    // header A, r1, header B, r2, and position 4 is then behind r2, the end of section B.
    std::uint64_t from;
    std::uint64_t to;
    Result expected;
  };
  const auto fixed = RowMobility::Fixed;
  // A sorted row may change its section but not its place within one. Even dropping it on its own
  // position is refused, where a free row gets a success with nothing to do.
  const auto sorted = RowMobility::Sorted;
  // A place just in front of a header belongs to the section above it. Moving r0 from 1 to 2
  // leaves header A, r1, header B, r2 and puts it between r1 and header B, so it ends section A. A
  // fixed row closes its whole section to moves, even when the landing place is behind it, as for
  // r0 going to 4 while r2 is fixed.
  const Case cases[] = {
      {"to the end of the next section", kTwoSections, {}, 1, 4, plan("r0", "B", std::nullopt)},
      {"up before the first row", kTwoSections, {}, 4, 1, plan("r2", "A", "r0")},
      {"first row below the last of its section",
       kTwoSections,
       {},
       1,
       2,
       plan("r0", "A", std::nullopt)},
      {"free row on its own place", kTwoSections, {}, 2, 2, kNothing},
      {"sorted row on its own place",
       kTwoSections,
       {{"r1", sorted}},
       2,
       2,
       refused("regroup denied: the row keeps its section's sorted order")},
      {"sorted row within its section",
       kTwoSections,
       {{"r1", sorted}},
       2,
       1,
       refused("regroup denied: the row keeps its section's sorted order")},
      {"sorted row into another section",
       kTwoSections,
       {{"r1", sorted}},
       2,
       4,
       plan("r1", "B", std::nullopt)},
      {"no rows",
       {},
       {},
       0,
       0,
       refused("regroup denied: the row is a section header or out of range")},
      {"dragging a header",
       kTwoSections,
       {},
       3,
       1,
       refused("regroup denied: the row is a section header or out of range")},
      {"from past the end",
       kTwoSections,
       {},
       5,
       1,
       refused("regroup denied: the row is a section header or out of range")},
      {"to past the end",
       kTwoSections,
       {},
       1,
       5,
       refused("regroup denied: the target is out of range")},
      {"above the first header",
       kTwoSections,
       {},
       4,
       0,
       refused("regroup denied: no section above the first header")},
      {"dragging a fixed row",
       kTwoSections,
       {{"r2", fixed}},
       4,
       1,
       refused("regroup denied: the row is fixed or out of range")},
      {"into a section a fixed row holds",
       kTwoSections,
       {{"r2", fixed}},
       1,
       4,
       refused("regroup denied: a fixed row holds that section")},
      {"within a section a fixed row holds",
       kTwoSections,
       {{"r1", fixed}},
       1,
       2,
       refused("regroup denied: a fixed row holds that section")},
      {"to the top of a leading group", kLeading, {}, 2, 0, plan("r1", std::nullopt, "r0")},
      {"to the end of a leading group", kLeading, {}, 2, 1, plan("r1", std::nullopt, std::nullopt)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(describe(NavLayout<std::string>::regroup(layout_of(c.rows), mobility(c.guard), c.from,
                                                       c.to)),
              describe(c.expected));
  }
}

// The same rules addressed by row number, where headers don't count: in kTwoSections r0, r1 and r2
// are rows 0, 1 and 2.
TEST(NavRegroup, RowNumbers) {
  struct Case {
    const char* name;
    std::vector<RowDesc> rows;
    std::map<std::string, RowMobility> guard;
    std::uint64_t row;
    // Names the target section by the number of its first row. Row 0 is accepted even when no
    // header opens it, since it then stands for the leading group.
    std::uint64_t section_start;
    // The row to land in front of, numbered while the moved row is still in the list; none means
    // the end of the section.
    std::optional<std::uint64_t> before;
    Result expected;
  };
  // Staying in place is recognised in two ways: r0 before r1, its next row, and r1 to the end of
  // the section it already ends. Naming the moved row itself as before is refused instead. So is a
  // before outside the chosen section, whether it lies below it (row 2 for section A) or above it
  // (row 1 for section B).
  const Case cases[] = {
      {"into another section before a row", kTwoSections, {}, 2, 0, 1, plan("r2", "A", "r1")},
      {"to the end of its own section",
       kTwoSections,
       {},
       0,
       0,
       std::nullopt,
       plan("r0", "A", std::nullopt)},
      {"before the next row: stays", kTwoSections, {}, 0, 0, 1, kNothing},
      {"last row to the end: stays", kTwoSections, {}, 1, 0, std::nullopt, kNothing},
      {"row 0 starts the leading group",
       kLeading,
       {},
       1,
       0,
       std::nullopt,
       plan("r1", std::nullopt, std::nullopt)},
      {"row past the end",
       kTwoSections,
       {},
       3,
       0,
       std::nullopt,
       refused("regroup denied: the row is fixed or out of range")},
      {"fixed row",
       kTwoSections,
       {{"r0", RowMobility::Fixed}},
       0,
       2,
       std::nullopt,
       refused("regroup denied: the row is fixed or out of range")},
      {"start past the end",
       kTwoSections,
       {},
       0,
       3,
       std::nullopt,
       refused("regroup denied: no section starts at that row")},
      {"start inside a section",
       kTwoSections,
       {},
       2,
       1,
       std::nullopt,
       refused("regroup denied: no section starts at that row")},
      {"before itself",
       kTwoSections,
       {},
       1,
       0,
       1,
       refused("regroup denied: the row it lands before is not in that section")},
      {"before a row of another section",
       kTwoSections,
       {},
       0,
       0,
       2,
       refused("regroup denied: the row it lands before is not in that section")},
      {"before a row above the section",
       kTwoSections,
       {},
       0,
       2,
       1,
       refused("regroup denied: the row it lands before is not in that section")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(describe(NavLayout<std::string>::regroup_rows(layout_of(c.rows), mobility(c.guard),
                                                            c.row, c.section_start, c.before)),
              describe(c.expected));
  }
}

// In the optional form the row landed before may have no key: a present `before` holding none.
TEST(NavRegroup, AKeylessRowIsCarriedIntoThePlan) {
  NavLayout<RowKey> layout;
  layout.ids = {RowKey("a"), RowKey("b"), RowKey()};
  // No row opens a section, so all three form one leading group, which the calls below address as
  // section start 0.
  layout.section_starts = {false, false, false};
  layout.section_keys = {std::nullopt, std::nullopt, std::nullopt};
  const SharedFn<RowMobility(const RowKey&)> free = [](const RowKey&) { return RowMobility::Free; };
  // Row 0 moves in front of row 2, the one without a key.
  RegroupResult<RowKey> before_about = NavLayout<RowKey>::regroup_rows(layout, free, 0, 0, 2);
  ASSERT_TRUE(before_about && *before_about);
  // The last field is a filled optional around an empty key. Were it flattened to std::nullopt,
  // the plan would say "to the end of the section" instead of "before the keyless row".
  EXPECT_EQ(**before_about, (RegroupPlan<RowKey>{RowKey("a"), std::nullopt, RowKey()}));
  RegroupResult<RowKey> about_to_end =
      NavLayout<RowKey>::regroup_rows(layout, free, 2, 0, std::nullopt);
  EXPECT_EQ(about_to_end, RegroupResult<RowKey>(std::optional<RegroupPlan<RowKey>>()))
      << "the last row to the end of its section stays";
  // Now the keyless row is the one that moves, to the front of the group, so the plan's row is the
  // empty key.
  RegroupResult<RowKey> about_first = NavLayout<RowKey>::regroup_rows(layout, free, 2, 0, 0);
  ASSERT_TRUE(about_first && *about_first);
  EXPECT_EQ((*about_first)->row, RowKey());
  EXPECT_FALSE((*about_first)->section.has_value());
}

TEST(NavReorder, WithinSection) {
  // (titles: a title marks a row that opens a section)
  struct Case {
    const char* name;
    std::vector<std::string> ids;
    std::vector<std::optional<std::string>> titles;
    std::vector<std::string> fixed;
    std::uint64_t from;
    std::uint64_t to;
    // On success this is the position the row ends up at, otherwise the text of the refusal.
    std::expected<std::uint64_t, std::string_view> expected;
    // Stays empty for refusals and for a row dropped onto itself, which checks that the handler
    // isn't called then.
    std::vector<std::string> reordered;  // the keys on_reorder got
  };
  // These two names are refusal texts, not the rows "r0" to "r2" in the tables. This first one
  // covers the row being dragged and positions outside the list; the second covers what the move
  // would pass or land on.
  const std::string_view r1 = "reorder denied: the row is fixed or the target is out of range";
  const std::string_view r2 = "reorder denied: a fixed row or a section header is in the way";
  // header (0), r0 (1), r1 (2)
  const std::vector<std::string> two{"r0", "r1"};
  const std::vector<std::optional<std::string>> titled{"S", std::nullopt};
  // r0 (0), r1 (1), header (2), r2 (3)
  const std::vector<std::string> three{"r0", "r1", "r2"};
  const std::vector<std::optional<std::string>> leading{std::nullopt, std::nullopt, "S"};
  // A reorder never crosses a header, so with leading, 1 to 0 swaps r1 and r0 while 1 to 3 is
  // refused at the header on 2. In the last case the titles end after the first row and the
  // missing ones count as no title: there are no headers, so positions 0 and 2 are r0 and r2.
  const Case cases[] = {
      {"down within the section", two, titled, {}, 1, 2, 2, {"r0", "r1"}},
      {"up onto the header", two, titled, {}, 1, 0, std::unexpected(r2), {}},
      {"onto itself", two, titled, {}, 2, 2, 2, {}},
      {"no rows", {}, {}, {}, 0, 0, std::unexpected(r1), {}},
      {"dragging the header", two, titled, {}, 0, 1, std::unexpected(r1), {}},
      {"from past the end", two, titled, {}, 3, 1, std::unexpected(r1), {}},
      {"to past the end", two, titled, {}, 1, 3, std::unexpected(r1), {}},
      {"dragging a fixed row", two, titled, {"r0"}, 1, 2, std::unexpected(r1), {}},
      {"onto a fixed row", two, titled, {"r1"}, 1, 2, std::unexpected(r2), {}},
      {"within the leading group", three, leading, {}, 1, 0, 0, {"r1", "r0"}},
      {"past the first header", three, leading, {}, 1, 3, std::unexpected(r2), {}},
      {"a title column shorter than the ids", three, {std::nullopt}, {}, 0, 2, 2, {"r0", "r2"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> got;
    // The first function says whether a row may move, the second records the key of the moved row
    // and then the key of the row at the target. Both capture by reference, so c and got must live
    // as long as handlers does.
    ReorderHandlers<std::string> handlers{
        [&c](const std::string& id) { return std::ranges::find(c.fixed, id) == c.fixed.end(); },
        [&got](std::string from, std::string to) {
          got.push_back(std::move(from));
          got.push_back(std::move(to));
        }};
    EXPECT_EQ(reorder_within_section<std::string>(c.ids, c.titles, handlers, c.from, c.to),
              c.expected);
    EXPECT_EQ(got, c.reordered);
  }
}

NavRow<std::string> header(std::optional<std::string> key) {
  NavRow<std::string> r;
  // The key text is built before the next line moves the section key away. With no key given,
  // section_key stays empty and row_id is left unset as well, so section_key alone can't tell such
  // a header from a row.
  r.key = "header:" + key.value_or("?");
  r.section_key = std::move(key);
  return r;
}
NavRow<std::string> row(std::string id) {
  NavRow<std::string> r;
  // Built first, because id is moved from on the next line.
  r.key = "item:" + id;
  r.row_id = std::move(id);
  return r;
}

TEST(NavLayoutFromEntries, ReadsTheDisplayListBackIntoRows) {
  struct Case {
    const char* name;
    std::vector<NavRow<std::string>> entries;
    std::vector<std::string> ids;
    std::vector<bool> starts;
    std::vector<std::optional<std::string>> keys;
  };
  // A header leaves a trace only through the row that follows it. With headers A and B in front of
  // x, A has no rows and disappears, and x opens B; a header behind the last row is dropped too. A
  // header without a key still marks y as a start, though its key column reads the same as that of
  // z.
  const Case cases[] = {
      {"two headers in a row", {header("A"), header("B"), row("x")}, {"x"}, {true}, {"B"}},
      {"a header at the end", {row("x"), header("A")}, {"x"}, {false}, {std::nullopt}},
      {"a header without key",
       {row("x"), header(std::nullopt), row("y"), row("z")},
       {"x", "y", "z"},
       {false, true, false},
       {std::nullopt, std::nullopt, std::nullopt}},
      {"no entries", {}, {}, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NavLayout<std::string> layout = collect_nav_entries<std::string>(c.entries);
    EXPECT_EQ(layout.ids, c.ids);
    EXPECT_EQ(layout.section_starts, c.starts);
    EXPECT_EQ(layout.section_keys, c.keys);
  }
}

// The sidebar reads its display entries back, the menu builds from the columns: both see the
// same rows, so a drag means the same in either.
TEST(NavLayoutFromEntries, AgreesWithTheLayoutOfTheColumns) {
  core::testing::TreeHarness h;
  NavPages<std::string> pages;
  std::vector<NavItem<std::string>> items;
  // Covers a leading row, a section without a key opened by b, a row that continues it, and a
  // section with the key D.
  const std::vector<std::pair<std::string, std::optional<NavSection>>> rows{
      {"a", std::nullopt},
      {"b", NavSection{std::nullopt, "Untitled key"}},
      {"c", std::nullopt},
      {"d", NavSection{"D", ""}},
  };
  for (const auto& [id, section] : rows) {
    NavRowFields<std::string> f;
    f.id = id;
    f.title = id;
    f.section = section;
    items.push_back(NavItem<std::string>::row(f));
  }
  pages.items = NavItems<std::string>(std::move(items));
  NavLayout<std::string> from_columns =
      NavLayout<std::string>::from_columns(NavColumns<std::string>::from_items(pages));
  // The second route goes through the display list, where sections have become header entries, and
  // reads the rows back from it.
  const auto entries = NavColumns<std::string>::from_items(pages).display_entries();
  NavLayout<std::string> from_entries = collect_nav_entries<std::string>(entries);
  EXPECT_EQ(from_columns.ids, from_entries.ids);
  EXPECT_EQ(from_columns.section_starts, from_entries.section_starts);
  EXPECT_EQ(from_columns.section_keys, from_entries.section_keys);
  // Checks the starts against fixed values as well, since both routes could agree and still be
  // wrong in the same way.
  EXPECT_THAT(from_columns.section_starts, ElementsAre(false, true, false, true));
}

}  // namespace
}  // namespace lumo::pieces
