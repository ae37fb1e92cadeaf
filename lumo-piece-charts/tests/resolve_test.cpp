/*
 * Checks how a list of chart series becomes a resolved chart of scales, titles, series keys and
 * positioned marks. Tables of inputs go straight to nice_bound, stack_marks and series_keys_of.
 * The other tests pass whole series through the fixture's resolve inside fresh_thread and read
 * scales and marks off the result. The stacking and rounding rules fixed by the first tables show
 * up again there, for example as bar ends and as a y domain niced from 17 to 20.
 */
#include "lumo/charts/resolve.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "chart_fixtures.hpp"

namespace lumo::charts {
namespace {

using testing::fresh_thread;

using testing::num;
using testing::text;

using testing::resolve;

// Rounding follows the number line, not the magnitude: Down takes -7 to -8 but 7 to 6, and Up
// takes -0.7 to -0.6. The result scales with the power of ten, so 0.0032 goes to 0.004 as 480 goes
// to 500. Zero and values that are already round, such as 10, stay put.
TEST(NiceBound, Table) {
  struct Case {
    double x;
    Round dir;
    double expected;
  };
  const Case cases[] = {{0.0032, Round::Up, 0.004}, {-7, Round::Down, -8}, {7, Round::Down, 6},
                        {17, Round::Up, 20},        {480, Round::Up, 500}, {-0.7, Round::Up, -0.6},
                        {0, Round::Up, 0},          {10, Round::Up, 10}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.x);
    EXPECT_NEAR(nice_bound(c.x, c.dir), c.expected, 1e-12);
  }
  // NaN compares unequal to itself, so it needs isnan instead of a row in the table. Infinity
  // comes back unchanged even when rounding down.
  EXPECT_TRUE(std::isnan(nice_bound(NAN, Round::Up)));
  EXPECT_EQ(nice_bound(INFINITY, Round::Down), INFINITY);
}

// Each key yields one pair of start and end, in input order. Marks pile up only on others of the
// same kind and x text, and negative values grow down from zero apart from the positive ones, so 2
// and -3 both start at 0. Normalized divides by the total: 2 and 3 become 0 to 0.4 and 0.4 to 1.
// Center shifts the pile by half its total, so 2 and 2 start at -2. A zero total must give 0 to 0,
// as 0/0 would be NaN.
TEST(StackMarks, StandardNormalizedAndCenter) {
  struct Case {
    const char* name;
    std::vector<StackKey> keys;
    std::vector<std::pair<double, double>> expected;
  };
  const Case cases[] = {
      {"positive",
       {{SeriesKind::Bar, "1.0", 2, StackMethod::Standard},
        {SeriesKind::Bar, "1.0", 3, StackMethod::Standard}},
       {{0, 2}, {2, 5}}},
      {"mixed signs",
       {{SeriesKind::Bar, "1.0", 2, StackMethod::Standard},
        {SeriesKind::Bar, "1.0", -3, StackMethod::Standard}},
       {{0, 2}, {0, -3}}},
      {"normalized",
       {{SeriesKind::Bar, "1.0", 2, StackMethod::Normalized},
        {SeriesKind::Bar, "1.0", 3, StackMethod::Normalized}},
       {{0, 0.4}, {0.4, 1}}},
      {"center",
       {{SeriesKind::Area, "a", 2, StackMethod::Center},
        {SeriesKind::Area, "a", 2, StackMethod::Center}},
       {{-2, 0}, {0, 2}}},
      {"separate x and kind",
       {{SeriesKind::Bar, "1.0", 2, StackMethod::Standard},
        {SeriesKind::Bar, "2.0", 3, StackMethod::Standard},
        {SeriesKind::Area, "1.0", 4, StackMethod::Standard}},
       {{0, 2}, {0, 3}, {0, 4}}},
      {"normalized zero total", {{SeriesKind::Bar, "1.0", 0, StackMethod::Normalized}}, {{0, 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = stack_marks(c.keys);
    // The loop indexes both lists by the same i, so a size mismatch has to stop the test here.
    ASSERT_EQ(got.size(), c.expected.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
      EXPECT_NEAR(got[i].first, c.expected[i].first, 1e-12);
      EXPECT_NEAR(got[i].second, c.expected[i].second, 1e-12);
    }
  }
}

TEST(ResolveChart, BarDomainsAndNiceBounds) {
  fresh_thread([] {
    ResolvedChart bars = resolve(
        {ChartSeries::bar(num("x", 1), num("y", 3)), ChartSeries::bar(num("x", 2), num("y", 17))});
    // Numeric x values on bars become categories named by their display text, where the same
    // values on lines below keep a linear scale.
    EXPECT_EQ(bars.x_scale.kind, ScaleKind::Band);
    EXPECT_EQ(bars.x_scale.categories, (std::vector<std::string>{"1", "2"}));
    // Bars are drawn from zero, so their y domain includes 0 although the smallest value is 3.
    // Lines have no such base and keep exactly 400 to 480.
    EXPECT_EQ(bars.y_scale.low, 0);
    EXPECT_EQ(bars.y_scale.high, 20);  // 17 niced up
    EXPECT_EQ(bars.x_title, "x");
    ResolvedChart lines = resolve({ChartSeries::line(num("x", 1), num("y", 400)),
                                   ChartSeries::line(num("x", 2), num("y", 480))});
    EXPECT_EQ(lines.x_scale.kind, ScaleKind::Linear);
    EXPECT_EQ(lines.y_scale.low, 400);
    EXPECT_EQ(lines.y_scale.high, 480);
    // A vertical rule adds the number 0 to the y values.
    ResolvedChart rule = resolve({ChartSeries::line(num("x", 1), num("y", 400)),
                                  ChartSeries::line(num("x", 2), num("y", 480)),
                                  ChartSeries::x_rule(num("x", 1.5))});
    EXPECT_EQ(rule.y_scale.low, 0);
    ResolvedChart arcs = resolve({ChartSeries::arc(num("v", 1)), ChartSeries::arc(num("v", 2))});
    // Arcs leave the y scale at 0 to 1; their values are stacked instead, so the second arc starts
    // where the first ends and runs from 1 to 1 + 2 = 3.
    EXPECT_EQ(arcs.y_scale.low, 0);
    EXPECT_EQ(arcs.y_scale.high, 1);
    EXPECT_EQ(arcs.marks[1].y0, 1);
    EXPECT_EQ(arcs.marks[1].y1, 3);
    // Dates on bars give a time scale with the bar spacing.
    ResolvedChart dated =
        resolve({ChartSeries::bar({"d", ChartValue::of_date(0)}, num("y", 1)),
                 ChartSeries::bar({"d", ChartValue::of_date(86400)}, num("y", 2)),
                 ChartSeries::bar({"d", ChartValue::of_date(3 * 86400)}, num("y", 2))});
    EXPECT_EQ(dated.x_scale.kind, ScaleKind::Time);
    // The gaps between the dates are one day and two days; the spacing is the smaller one, in
    // seconds, so bars on neighbouring days have room.
    EXPECT_EQ(dated.bar_spacing, 86400);
  });
}

// Series keys are the distinct display texts in order of first appearance, whether a series comes
// back after another or runs on; marks without a series add none.
TEST(ResolveChart, SeriesKeysInFirstOrder) {
  // A missing series leaves the mark's series field unset, which differs from a series with an
  // empty text.
  auto mark = [](std::optional<ChartValue> series) {
    ChartSeries m = ChartSeries::line(num("x", 0), num("y", 0));
    if (series) m.series = Channel{"s", *series};
    return m;
  };
  const auto t = [](const char* s) { return std::optional(ChartValue::of_text(s)); };
  const auto n = [](double v) { return std::optional(ChartValue::of_number(v)); };
  struct Case {
    std::vector<std::optional<ChartValue>> series;
    std::vector<std::string> keys;
  };
  // Keys are compared by display text and not by value type, so the number 2 and the text "2" in
  // the last case share one key.
  const std::vector<Case> cases = {
      {{}, {}},
      {{std::nullopt, std::nullopt}, {}},
      {{t("a"), t("a"), t("a")}, {"a"}},
      {{t("b"), t("a"), t("b"), std::nullopt, t("a"), t("c"), t("b")}, {"b", "a", "c"}},
      {{n(2), t("2"), n(1.5)}, {"2", "1.5"}},
  };
  for (const Case& c : cases) {
    std::vector<ChartSeries> marks;
    for (const auto& s : c.series) marks.push_back(mark(s));
    EXPECT_EQ(series_keys_of(marks), c.keys);
  }
}

TEST(ResolveChart, StackCapsAndGroups) {
  fresh_thread([] {
    auto bar = [](double y, const char* series) {
      return ChartSeries::with_series(ChartSeries::bar(num("x", 1), num("y", y)),
                                      text("s", series));
    };
    // Three bars pile up at x = 1 and a fourth stands alone at x = 2 without a series.
    ResolvedChart stack = resolve(
        {bar(1, "a"), bar(2, "b"), bar(3, "c"), ChartSeries::bar(num("x", 2), num("y", 4))});
    ASSERT_EQ(stack.marks.size(), 4u);
    // The second bar has the value 2 and sits on the first, which ends at 1, so it spans 1 to 3.
    EXPECT_EQ(std::pair(stack.marks[1].y0, stack.marks[1].y1), std::pair(1.0, 3.0));
    // The flags are read as start and end pairs, mark by mark. Only the outer ends of a pile carry
    // a cap: the first bar at its start, the last at its end, the middle one at neither. The lone
    // bar is both first and last and has both.
    EXPECT_EQ(std::vector<int>({stack.marks[0].start_cap, stack.marks[0].end_cap,
                                stack.marks[1].start_cap, stack.marks[1].end_cap,
                                stack.marks[2].start_cap, stack.marks[2].end_cap,
                                stack.marks[3].start_cap, stack.marks[3].end_cap}),
              std::vector<int>({1, 0, 0, 0, 0, 1, 1, 1}));
    EXPECT_EQ(stack.series_keys, (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(stack.legend.size(), 3u);

    // Two groups split a band into halves a quarter band either side of its centre.
    auto grouped = [](const char* g, double y) {
      ChartSeries m = ChartSeries::bar(text("x", "A"), num("y", y));
      m.group = text("g", g);
      m.stack = StackMethod::Unstacked;
      return m;
    };
    ResolvedChart groups = resolve({grouped("g1", 1), grouped("g2", 2)});
    // Both bars use the category "A", so the lookup has a value to dereference.
    const double centre = *groups.x_scale.map(ChartValue::of_text("A"));
    const double band = groups.x_scale.band_width();
    EXPECT_NEAR(groups.marks[0].x_center, centre - band / 4, 1e-9);
    EXPECT_NEAR(groups.marks[1].x_center, centre + band / 4, 1e-9);
    EXPECT_NEAR(groups.marks[0].x_width, band / 2, 1e-9);
    EXPECT_EQ(groups.marks[1].group_count, 2u);
  });
}

TEST(ResolveChart, BadInputDrawsWhatItCan) {
  fresh_thread([] {
    // With nothing to draw, the y domain still falls back to 0 to 1, which keeps its width
    // nonzero.
    ResolvedChart empty = resolve({});
    EXPECT_TRUE(empty.marks.empty());
    EXPECT_EQ(empty.y_scale.low, 0);
    EXPECT_EQ(empty.y_scale.high, 1);
    EXPECT_TRUE(empty.series_keys.empty());

    // One bad coordinate is enough to drop a mark: the first has a NaN x, the second a NaN y.
    ResolvedChart nan = resolve({ChartSeries::line(num("x", NAN), num("y", 1)),
                                 ChartSeries::line(num("x", 1), num("y", NAN))});
    EXPECT_TRUE(nan.marks.empty());
    EXPECT_EQ(nan.x_title, "x");  // titles are taken before marks are dropped

    // Sizes that are zero or negative, or too small for the space around the plot, must not
    // produce a negative plot area.
    for (auto [w, h] : {std::pair{0.0, 0.0}, std::pair{-50.0, 300.0}, std::pair{400.0, -1.0}}) {
      ResolvedChart r = resolve({ChartSeries::bar(num("x", 1), num("y", 2))}, w, h);
      EXPECT_GE(r.plot_width, 0);
      EXPECT_GE(r.plot_height, 0);
    }

    std::vector<ChartSeries> million;
    million.reserve(1000000);
    for (int i = 0; i < 1000000; ++i)
      million.push_back(ChartSeries::line(num("x", i), num("y", i % 97)));
    // The list is moved in to avoid another copy of a million series.
    ResolvedChart big = resolve(std::move(million));
    EXPECT_EQ(big.marks.size(), 1000000u);
    // Every mark is kept, but the tick count has to stay bounded whatever the number of marks.
    EXPECT_LE(big.x_ticks.size(), 20u);
  });
}

TEST(ResolvedChartEq, NaNEqualsNaN) {
  fresh_thread([] {
    ResolvedChart a = resolve({ChartSeries::line(num("x", 1), num("y", 2))});
    // The NaN is set before the copy, so both charts hold it. Plain comparison of doubles would
    // call them different, and a chart would then never equal its own copy.
    a.marks[0].mark.edit().opacity = NAN;
    ResolvedChart b = a;
    EXPECT_TRUE(resolved_chart_eq(a, b));
    // Changing one coordinate in the copy shows that the comparison still notices real
    // differences.
    b.marks[0].y1 = 3;
    EXPECT_FALSE(resolved_chart_eq(a, b));
  });
}

}  // namespace
}  // namespace lumo::charts
