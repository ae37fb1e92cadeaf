// The chart builders over plain values: windows, extents, averages, colours, pads, level positions
// and the analysis charts' edge cases.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "chart_test_support.hpp"
#include "charts/analysis.hpp"
#include "charts/price_chart.hpp"
#include "charts/ranges.hpp"
#include "lumo/charts/chart_view.hpp"
#include "lumo/l10n/format.hpp"
#include "lumo/l10n/message.hpp"
#include "res/locales.hpp"

namespace tickora::charts {
namespace {

using lumo::charts::ChartSeries;
using lumo::charts::SeriesKind;
using testing::count_kind;
using testing::loaded;
using testing::quote_of;
using testing::ramp;
using testing::same_colour;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The close line's marks: one per session of the window.
std::size_t price_sessions(const Marks& marks) {
  return count_kind(marks, SeriesKind::Line, "Price");
}

TEST(PriceChart, WindowFollowsTheRangeTable) {
  struct Case {
    std::size_t sessions;
    std::uint32_t range;
    std::size_t drawn;  // 0: an empty chart
  };
  const Case cases[] = {
      {30, 0, 22},   {30, 1, 30},   {30, 3, 30}, {30, 4, 30}, {30, 7, 30},
      {300, 3, 252}, {300, 2, 132}, {1, 4, 0},   {2, 4, 2},   {23, 0, 22},
  };
  testing::in_english([&] {
    for (const Case& c : cases) {
      SCOPED_TRACE(::testing::Message() << c.sessions << " sessions, range " << c.range);
      const quotes::QuoteState state = loaded(quote_of(ramp(c.sessions)));
      const Marks price = price_marks(state, c.range, false);
      EXPECT_EQ(price_sessions(price), c.drawn);
      // The close line fills the plot under it: no area marks of their own.
      EXPECT_EQ(count_kind(price, SeriesKind::Area), 0u);
      EXPECT_EQ(volume_marks(state, c.range).size(), c.drawn);
      EXPECT_EQ(price_extent(state, c.range).has_value(), c.drawn > 0);
      EXPECT_EQ(volume_extent(state, c.range).has_value(), c.drawn > 0);
      if (c.drawn == 0) {
        EXPECT_TRUE(price.empty());
      }
    }
  });
}

TEST(PriceChart, NotLoadedDrawsNothing) {
  const quotes::QuoteState states[] = {
      quotes::QuoteLoading{},
      quotes::QuoteFailed{std::make_shared<const quotes::QuoteError>(quotes::QuoteError{"x"})}};
  for (const quotes::QuoteState& s : states) {
    EXPECT_TRUE(price_marks(s, 4, true).empty());
    EXPECT_TRUE(volume_marks(s, 4).empty());
    EXPECT_TRUE(level_marks(s, LevelForm::Day, false).empty());
    EXPECT_FALSE(price_extent(s, 4).has_value());
    EXPECT_TRUE(drawdown_marks(s, 4, down()).empty());
    EXPECT_TRUE(daily_price_marks(s).empty());
  }
}

TEST(PriceChart, ExtentPadsBySpreadOrByPriceLevel) {
  struct Case {
    std::vector<double> closes;
    double low, high;
  };
  const Case cases[] = {
      {{100, 100, 100}, 99.8, 100.2},     // flat: 0.002 x max
      {{100, 110, 105}, 99.2, 110.8},     // 0.08 x spread wins
      {{100, kNaN, 104}, 99.68, 104.32},  // a gap is ignored
  };
  for (const Case& c : cases) {
    const auto extent = price_extent(loaded(quote_of(c.closes)), 4);
    ASSERT_TRUE(extent.has_value());
    EXPECT_NEAR(extent->first, c.low, 1e-9);
    EXPECT_NEAR(extent->second, c.high, 1e-9);
  }
  // Only gaps: no extent rather than infinities.
  EXPECT_FALSE(price_extent(loaded(quote_of({kNaN, kNaN, kNaN})), 4).has_value());
  EXPECT_TRUE(price_marks(loaded(quote_of({kNaN, kNaN})), 4, true).empty());
}

TEST(PriceChart, TheCloseLineFillsThePlotUnderItInItsTrendColour) {
  const quotes::QuoteState state = loaded(quote_of({100, 101, 102}));
  const Marks marks = price_marks(state, 4, false);
  EXPECT_EQ(count_kind(marks, SeriesKind::Line, "Price"), 3u);
  for (const ChartSeries& m : marks) {
    if (m.kind != SeriesKind::Line) continue;
    ASSERT_TRUE(m.gradient.has_value());
    EXPECT_TRUE(same_colour(m.gradient->first, Color{up().r, up().g, up().b, 0.3}));
    EXPECT_TRUE(same_colour(m.gradient->second, Color{up().r, up().g, up().b, 0.02}));
  }
  // The plot's bottom is the extent's.
  EXPECT_NEAR(price_extent(loaded(quote_of({100, 100, 100})), 4)->first, 99.8, 1e-9);
}

TEST(PriceChart, TrendColour) {
  struct Case {
    std::vector<double> closes;
    bool rising;
  };
  const Case cases[] = {
      {{100, 90, 100}, true},  // last equal to first
      {{100, 101}, true},      //
      {{100, 99}, false},      //
      {{kNaN, 100}, false},    // a first close that is not a number
  };
  for (const Case& c : cases) {
    const Marks marks = price_marks(loaded(quote_of(c.closes)), 4, false);
    const ChartSeries& dot = marks.back();
    ASSERT_EQ(dot.kind, SeriesKind::Points);
    EXPECT_TRUE(same_colour(*dot.color, c.rising ? up() : down()));
    EXPECT_DOUBLE_EQ(dot.symbol_area, 38.5);
    EXPECT_DOUBLE_EQ(marks[marks.size() - 2].symbol_area, 154);
  }
}

TEST(PriceChart, AveragesRunOverTheWholeSeries) {
  struct Case {
    std::size_t sessions;
    std::uint32_t range;
    std::size_t twenty, fifty;
  };
  const Case cases[] = {
      {40, 4, 21, 0},    // from the 20th session on; none of 50
      {300, 0, 22, 22},  // older sessions define both at the window's start
      {60, 0, 22, 11},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sessions);
    const quotes::QuoteState state = loaded(quote_of(ramp(c.sessions)));
    const Marks on = price_marks(state, c.range, true);
    const Marks off = price_marks(state, c.range, false);
    EXPECT_EQ(count_kind(on, SeriesKind::Line, "20-day"), c.twenty);
    EXPECT_EQ(count_kind(on, SeriesKind::Line, "50-day"), c.fifty);
    // Turning the overlay off removes exactly the average marks.
    EXPECT_EQ(on.size() - off.size(), c.twenty + c.fifty);
    EXPECT_EQ(count_kind(off, SeriesKind::Line, "20-day"), 0u);
    EXPECT_LE(on.size(), 4 * std::min<std::size_t>(c.sessions, 252) + 4);
  }
  // The 20-day value at the last session is the mean of the last 20 closes.
  const Marks on = price_marks(loaded(quote_of(ramp(40))), 4, true);
  double last20 = 0;
  for (const ChartSeries& m : on) {
    if (testing::series_of(m) == "20-day") last20 = m.y->value.number;
  }
  EXPECT_DOUBLE_EQ(last20, 100 + (20 + 39) / 2.0);
}

TEST(VolumeChart, BarColoursFollowTheCloses) {
  // The session before the window is higher: the first bar is still up.
  const quotes::QuoteState state = loaded(quote_of({200, 100, 99, 99, 101}));
  const Marks marks = volume_marks(state, 0 /* 22 sessions: all five */);
  ASSERT_EQ(marks.size(), 5u);
  const bool expected_up[] = {true, false, false, true, true};
  for (std::size_t i = 0; i < 5; ++i) {
    EXPECT_TRUE(same_colour(*marks[i].color, expected_up[i] ? up(0.55) : down(0.55))) << i;
  }
  quotes::Quote q = quote_of(ramp(30));
  q.volumes.assign(30, 0.0);  // zero volume still gives bars of height 0
  const Marks zero = volume_marks(loaded(q), 0);
  ASSERT_EQ(zero.size(), 22u);
  EXPECT_EQ(zero[0].y->value.number, 0.0);
  // The extent runs from the window's first date to its last.
  const auto extent = volume_extent(loaded(quote_of(ramp(30))), 0);
  ASSERT_TRUE(extent.has_value());
  EXPECT_DOUBLE_EQ(extent->second - extent->first, 21 * 86400.0);
}

TEST(VolumeChart, UnparsableDatesGiveNoExtent) {
  quotes::Quote q = quote_of(ramp(5));
  q.dates.back() = "garbage";
  EXPECT_FALSE(volume_extent(loaded(q), 4).has_value());
  const Marks marks = price_marks(loaded(q), 4, false);
  EXPECT_TRUE(std::isnan(marks.back().x->value.number));
}

TEST(LevelBars, MarkerPositionAndColour) {
  struct Case {
    double low, high, price, previous;
    double marker;
    bool rising;
  };
  const Case cases[] = {
      {10, 10, 10, 10, 10, true},     // no span: the middle (of nothing)
      {10, 20, 15, 14, 15, true},     //
      {10, 20, 25, 14, 20, true},     // above the high: the high end
      {10, 20, 5, 14, 10, false},     // below the low: the low end
      {10, 20, 12, kNaN, 12, false},  // no previous close: the fall colour
      {10, 20, 12, 12, 12, true},     // price equal to the previous close
  };
  for (const Case& c : cases) {
    quotes::Quote q = quote_of({c.previous, c.price});
    q.day_low = c.low;
    q.day_high = c.high;
    q.price = c.price;
    q.previous_close = c.previous;
    const Marks marks = level_marks(loaded(q), LevelForm::Day, false);
    ASSERT_EQ(marks.size(), 4u);
    EXPECT_DOUBLE_EQ(marks[0].x->value.number, c.low);
    EXPECT_DOUBLE_EQ(marks[0].x_end->value.number, c.high);
    EXPECT_DOUBLE_EQ(marks[1].x_end->value.number, c.marker);
    EXPECT_DOUBLE_EQ(marks[3].x->value.number, c.marker);
    EXPECT_TRUE(same_colour(*marks[3].color, c.rising ? up() : down()));
    EXPECT_TRUE(same_colour(*marks[0].color, {0, 0, 0, 0.10}));
  }
}

TEST(LevelBars, FiftyTwoWeeksWidenToThePrice) {
  std::vector<double> closes = ramp(300, 1);  // 1 .. 300
  closes[10] = 1000;                          // older than 252 sessions: ignored
  quotes::Quote q = quote_of(closes);
  q.price = 400;
  const LevelEnds ends = level_ends(q, LevelForm::Week52);
  EXPECT_DOUBLE_EQ(ends.low, 49);
  EXPECT_DOUBLE_EQ(ends.high, 400);
  const Marks marks = level_marks(loaded(q), LevelForm::Week52, true);
  EXPECT_DOUBLE_EQ(marks[3].x->value.number, 400);
  EXPECT_TRUE(same_colour(*marks[0].color, {1, 1, 1, 0.12}));
}

TEST(Drawdown, PeakResetsAtEveryHighAndAtTheWindow) {
  const Marks marks = drawdown_marks(loaded(quote_of({100, 120, 90, 130})), 4, down());
  ASSERT_EQ(marks.size(), 8u);
  const double expected[] = {0, 0, -25, 0};
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_DOUBLE_EQ(marks[i].y->value.number, expected[i]);
    EXPECT_EQ(marks[i].kind, SeriesKind::Area);
    EXPECT_EQ(marks[4 + i].kind, SeriesKind::Line);
  }
  // A higher close before the 22-session window does not count.
  std::vector<double> closes(30, 100);
  closes[0] = 500;
  closes[29] = 90;
  const Marks month = drawdown_marks(loaded(quote_of(closes)), 0, down());
  EXPECT_DOUBLE_EQ(month[0].y->value.number, 0);
  EXPECT_DOUBLE_EQ(month[21].y->value.number, -10);
  // A gap keeps the level and never gives NaN.
  const Marks gap = drawdown_marks(loaded(quote_of({100, 80, kNaN, 100})), 4, down());
  EXPECT_DOUBLE_EQ(gap[2].y->value.number, -20);
}

TEST(DailyMoves, BinsAroundZeroWithARule) {
  // Moves +3.1 %, -1 %, +0.5 %.
  const std::vector<double> closes{100, 103.1, 103.1 * 0.99, 103.1 * 0.99 * 1.005};
  const Marks marks = daily_moves_marks(loaded(quote_of(closes)), 4);
  ASSERT_EQ(marks.size(), 9u);
  EXPECT_DOUBLE_EQ(marks[0].x->value.number, -4);
  EXPECT_DOUBLE_EQ(marks[7].x_end->value.number, 4);
  for (std::size_t i = 0; i < 8; ++i) {
    const double lower = marks[i].x->value.number;
    EXPECT_DOUBLE_EQ(marks[i].x_end->value.number - lower, 1);
    EXPECT_TRUE(same_colour(*marks[i].color, lower >= 0 ? up(0.85) : down(0.85))) << lower;
  }
  EXPECT_EQ(marks[8].kind, SeriesKind::Rule);
  EXPECT_EQ(marks[8].dash, (std::vector<double>{4, 4}));
}

TEST(MonthlyReturns, ColourScaleAndLabels) {
  testing::in_english([] {
    quotes::Quote q = quote_of({100, 102, 101.49});
    q.dates = {"2024-01-31", "2024-02-29", "2024-03-28"};
    const Marks marks = monthly_returns_marks(loaded(q), false);
    ASSERT_EQ(marks.size(), 2u);
    // +2 % is the largest: g = 1, dark red, white label.
    EXPECT_TRUE(same_colour(*marks[0].color, lumo::charts::diverging_color(1)));
    EXPECT_EQ(marks[0].label->text, "+2.0");
    EXPECT_TRUE(same_colour(*marks[0].label->color, {1, 1, 1, 1}));
    EXPECT_EQ(marks[0].x->value.text, month_labels()[1]);
    EXPECT_EQ(marks[0].y->value.text, "2024");
    // -0.5 %: g = 0.375, a dark label.
    EXPECT_TRUE(same_colour(*marks[1].color, lumo::charts::diverging_color(0.375)));
    EXPECT_EQ(marks[1].label->text, "-0.5");
    EXPECT_TRUE(same_colour(*marks[1].label->color, {0, 0, 0, 0.75}));

    // All within 0.4 %: the scale stays at 1.
    quotes::Quote small = quote_of({100, 100.4});
    small.dates = {"2024-01-31", "2024-02-29"};
    const Marks flat = monthly_returns_marks(loaded(small), true);
    ASSERT_EQ(flat.size(), 1u);
    EXPECT_TRUE(same_colour(*flat[0].color, lumo::charts::diverging_color(0.4 / 2 + 0.5)));
    EXPECT_TRUE(same_colour(*flat[0].label->color, {0, 0, 0, 0.8}));
  });
}

TEST(VolumeProfile, BucketsWithVolumeOnly) {
  testing::in_english([] {
    EXPECT_TRUE(volume_by_price_marks(loaded(quote_of({10, 10, 10})), 4).empty());
    const Marks two = volume_by_price_marks(loaded(quote_of({10, 20})), 4);
    ASSERT_EQ(two.size(), 2u);
    EXPECT_EQ(two[0].y->value.text, "10");  // the first bucket's middle, 10.36, rounded
    EXPECT_EQ(two[1].y->value.text, "20");
    EXPECT_GT(two[1].color->a, two[0].color->a);  // the larger volume is more opaque
    EXPECT_DOUBLE_EQ(two[1].color->a, 0.85);
    // Horizontal bars from 0 to the bucket's volume (the last session's 1001).
    EXPECT_DOUBLE_EQ(two[1].x->value.number, 0);
    EXPECT_DOUBLE_EQ(two[1].x_end->value.number, 1001);
  });
}

std::vector<SymbolState> symbols(std::vector<std::pair<std::string, std::vector<double>>> list) {
  std::vector<SymbolState> out;
  for (auto& [name, closes] : list) {
    quotes::Quote q = quote_of(closes);
    q.symbol = name;
    out.push_back({name, loaded(std::move(q))});
  }
  return out;
}

TEST(WatchlistCharts, BreadthPerformanceRiskCorrelation) {
  EXPECT_TRUE(breadth_marks({{"A", quotes::QuoteLoading{}}}).empty());
  const Marks breadth = breadth_marks(symbols({{"A", {100, 100}}}));
  ASSERT_EQ(breadth.size(), 2u);
  EXPECT_DOUBLE_EQ(breadth[0].y->value.number, 1);
  EXPECT_DOUBLE_EQ(breadth[1].y->value.number, 0);

  // A first close of 0 leaves the symbol out, and with it the rule at 100.
  EXPECT_TRUE(performance_marks(symbols({{"Z", {0, 1, 2}}}), 4).empty());
  const Marks perf = performance_marks(symbols({{"A", {50, 100}}, {"Z", {0, 1}}}), 4);
  ASSERT_EQ(perf.size(), 3u);
  EXPECT_DOUBLE_EQ(perf[1].y->value.number, 200);
  EXPECT_EQ(perf[2].kind, SeriesKind::Rule);

  // Two closes give no risk figures.
  EXPECT_TRUE(risk_return_marks(symbols({{"A", {1, 2}}}), 4).empty());
  EXPECT_EQ(risk_return_marks(symbols({{"A", {1, 2, 1.5}}}), 4).size(), 2u);

  const Marks cells =
      correlation_marks(symbols({{"A", {1, 2, 1.5, 3, 2}}, {"B", {5, 4, 6, 5, 7}}}), 4);
  ASSERT_EQ(cells.size(), 4u);
  EXPECT_TRUE(same_colour(*cells[0].color, up(0.9)));  // a symbol against itself: r = 1
}

// Every correlation cell reads its own coefficient with two decimals; the cells of a pair, (a, b)
// and (b, a), read the same, and a symbol against itself reads 1.
TEST(Correlation, EveryCellReadsItsCoefficient) {
  testing::in_english([] {
    const Marks cells = correlation_marks(symbols({{"A", {1, 2, 1.5, 3, 2, 2.5}},
                                                   {"B", {5, 4, 6, 5, 7, 6.5}},
                                                   {"C", {3, 3.5, 3.2, 4, 3.9, 4.4}}}),
                                          4);
    ASSERT_EQ(cells.size(), 9u);
    auto text_of = [&cells](std::string_view a, std::string_view b) {
      for (const ChartSeries& m : cells) {
        if (m.x->value.text == a && m.y->value.text == b) return m.label_channel->name.str();
      }
      return std::string("missing");
    };
    for (const ChartSeries& m : cells) {
      EXPECT_EQ(m.label_channel->name, lumo::l10n::format_number(2, m.label_channel->value.number));
      EXPECT_EQ(text_of(m.x->value.text, m.y->value.text),
                text_of(m.y->value.text, m.x->value.text));
    }
    EXPECT_EQ(text_of("B", "B"), "1.00");
    EXPECT_NE(text_of("A", "B"), text_of("A", "C"));
  });
}

TEST(Sparkline, LastTwentyTwoCloses) {
  EXPECT_EQ(daily_price_marks(loaded(quote_of(ramp(10)))).size(), 20u);
  EXPECT_EQ(daily_price_marks(loaded(quote_of(ramp(40)))).size(), 44u);
  EXPECT_TRUE(daily_price_marks(loaded(quote_of({5}))).empty());
  EXPECT_FALSE(sparkline_extent(loaded(quote_of({5}))).has_value());
  const Marks marks = daily_price_marks(loaded(quote_of(ramp(10))));
  EXPECT_EQ(marks[0].curve, lumo::charts::Interpolation::CatmullRom);
}

TEST(Ranges, PaletteAndLabels) {
  EXPECT_TRUE(same_colour(palette(0), {0, 0x72 / 255.0, 0xB2 / 255.0, 1}));
  EXPECT_TRUE(same_colour(palette(9), palette(1)));
  testing::in_english([] {
    using lumo::charts::ChartValue;
    EXPECT_EQ(move_label(ChartValue::of_number(1.26)), "+1.3%");
    EXPECT_EQ(move_label(ChartValue::of_number(-2)), "-2.0%");
    EXPECT_EQ(move_label(ChartValue::of_number(1e-12)), "0%");
    EXPECT_EQ(percent_label(ChartValue::of_number(12.3)), "12%");
    EXPECT_EQ(price_label(ChartValue::of_number(156.5)), "156.50");
    EXPECT_EQ(price_label(ChartValue::of_text("x")), "");
    EXPECT_EQ(index_label(ChartValue::of_number(104.6)), "105");
  });
}

}  // namespace
}  // namespace tickora::charts

namespace tickora::charts {
namespace {

// Every number a mark carries is finite for the awkward quotes a feed gives: one bar, sessions with
// gaps between their dates (the reader drops rows without a close, so closes are numbers), no
// volume, a previous close of 0.
TEST(EdgeQuotes, MarksNeverCarryNaN) {
  struct Case {
    const char* name;
    quotes::Quote quote;
  };
  std::vector<Case> cases;
  cases.push_back({"single bar", testing::quote_of({100})});
  quotes::Quote gaps = testing::quote_of(testing::ramp(30));
  for (std::size_t i = 10; i < 30; ++i) {
    gaps.dates[i] = quotes::utc_date(1704067200 + static_cast<std::int64_t>(i * 3) * 86400);
  }
  cases.push_back({"date gaps", gaps});
  quotes::Quote silent = testing::quote_of(testing::ramp(40));
  silent.volumes.assign(40, 0.0);
  silent.day_volume = 0;
  cases.push_back({"zero volume", silent});
  quotes::Quote zero_prev = testing::quote_of(testing::ramp(40));
  zero_prev.previous_close = 0;
  cases.push_back({"zero previous close", zero_prev});
  auto finite = [](const std::optional<lumo::charts::Channel>& c) {
    return !c || c->value.is_text() || std::isfinite(c->value.number);
  };
  testing::in_english([&] {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      const quotes::QuoteState state = testing::loaded(c.quote);
      std::vector<Marks> all = {price_marks(state, 4, true),
                                volume_marks(state, 4),
                                level_marks(state, LevelForm::Day, false),
                                level_marks(state, LevelForm::Week52, false),
                                drawdown_marks(state, 4, down()),
                                daily_moves_marks(state, 4),
                                monthly_returns_marks(state, false),
                                volume_by_price_marks(state, 4),
                                daily_price_marks(state),
                                performance_marks({{"A", state}}, 4),
                                risk_return_marks({{"A", state}}, 4),
                                breadth_marks({{"A", state}})};
      for (const Marks& marks : all) {
        for (const ChartSeries& m : marks) {
          EXPECT_TRUE(finite(m.x) && finite(m.x_end) && finite(m.y) && finite(m.y_end));
          if (m.color) {
            EXPECT_TRUE(std::isfinite(m.color->a));
          }
        }
      }
      if (const auto e = price_extent(state, 4)) {
        EXPECT_TRUE(std::isfinite(e->first) && std::isfinite(e->second));
      }
    }
  });
}

// A percent axis's ticks stand at whole steps of 1, 2 or 5 times a power of ten, at most six of
// them, and the labels carry the digits the step needs, so no two read alike.
TEST(Ranges, PercentTicksAreStepsTheLabelsShowExactly) {
  struct Case {
    const char* name;
    double low, high;
    std::vector<double> values;
    int digits;
    std::vector<std::string> labels;
  };
  const std::vector<Case> cases = {
      {"a narrow spread of volatilities", 6.26, 6.94, {6.4, 6.6, 6.8}, 1, {"6.4%", "6.6%", "6.8%"}},
      {"returns across zero", -2.4, 6.4, {-2, 0, 2, 4, 6}, 0, {"-2%", "0%", "2%", "4%", "6%"}},
      {"a wide range", 0, 140, {0, 50, 100}, 0, {"0%", "50%", "100%"}},
      {"tenths around zero", -0.3, 0.3, {-0.2, 0, 0.2}, 1, {"-0.2%", "0.0%", "0.2%"}},
      {"one value", 5, 5, {5}, 2, {"5.00%"}},
      {"reversed", 5, 4, {}, 0, {}},
      {"not a number", std::nan(""), 1, {}, 0, {}},
  };
  testing::in_english([&] {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      const PercentTicks ticks = percent_ticks(c.low, c.high, 6);
      ASSERT_EQ(ticks.values.size(), c.values.size());
      std::vector<std::string> labels;
      for (std::size_t i = 0; i < c.values.size(); ++i) {
        EXPECT_NEAR(ticks.values[i], c.values[i], 1e-9);
        EXPECT_FALSE(std::signbit(ticks.values[i]) && ticks.values[i] == 0) << "no -0";
        labels.push_back(
            percent_label(lumo::charts::ChartValue::of_number(ticks.values[i]), ticks.digits));
      }
      if (!c.values.empty()) {
        EXPECT_EQ(ticks.digits, c.digits);
      }
      EXPECT_EQ(labels, c.labels);
    }
  });
}

// The risk chart's axes reach past the outermost points, so that no point is cut at the edge.
TEST(RiskChart, AxesReachPastTheOutermostPoints) {
  Marks marks;
  for (const auto& [vol, ret] : {std::pair{6.3, -1.5}, {6.9, 6.1}, {6.5, 0.2}}) {
    marks.push_back(lumo::charts::ChartSeries::points(
        lumo::charts::Channel{"Volatility", lumo::charts::ChartValue::of_number(vol)},
        lumo::charts::Channel{"Return", lumo::charts::ChartValue::of_number(ret)}));
  }
  const Extent x = risk_axis_extent(marks, true);
  const Extent y = risk_axis_extent(marks, false);
  ASSERT_TRUE(x && y);
  EXPECT_NEAR(x->first, 6.3 - 0.048, 1e-9);
  EXPECT_NEAR(x->second, 6.9 + 0.048, 1e-9);
  EXPECT_NEAR(y->first, -1.5 - 0.608, 1e-9);
  EXPECT_NEAR(y->second, 6.1 + 0.608, 1e-9);
  const Extent single = risk_axis_extent({marks[0]}, true);
  ASSERT_TRUE(single);
  EXPECT_NEAR(single->first, 6.3 - 0.63, 1e-9);
  EXPECT_NEAR(single->second, 6.3 + 0.63, 1e-9);
  EXPECT_FALSE(risk_axis_extent({}, true));
}

}  // namespace
}  // namespace tickora::charts

namespace tickora::charts {
namespace {

// The labels of the drawdown chart's value axis as drawn at the analysis panel's size: every text
// that ends in "%".
std::vector<std::string> drawdown_labels(const std::vector<double>& closes) {
  const auto state = QuoteStateSignal::create(loaded(quote_of(closes)));
  const auto range = lumo::reactive::Signal<std::uint32_t>::create(4);
  const lumo::charts::ChartDescription d = drawdown_description(state, range);
  lumo::core::DrawList list;
  lumo::charts::chart_draw_static(d, {}, list, false, 600, 200);
  std::vector<std::string> labels;
  for (const lumo::core::DrawCommand& c : list) {
    if (const auto* t = c.get_if<lumo::core::DrawCommand::Text>(); t && t->text.ends_with("%")) {
      labels.push_back(t->text);
    }
  }
  return labels;
}

// The drawdown axis ticks at 1, 2 or 5 times a power of ten, labelled with the digits that step
// needs, from a shallow dip to a deep fall: no label repeats, none reads "-0%", and the deepest
// tick reaches the bottom of the axis.
TEST(DrawdownChart, PercentTicksFromShallowToDeep) {
  struct Case {
    double depth;  // percent
    std::vector<std::string> labels;
  };
  const Case cases[] = {
      {-0.3, {"-0.3%", "-0.2%", "-0.1%", "0.0%"}},
      {-0.8, {"-0.8%", "-0.6%", "-0.4%", "-0.2%", "0.0%"}},
      {-1.7, {"-2.0%", "-1.5%", "-1.0%", "-0.5%", "0.0%"}},
      {-3.2, {"-4%", "-3%", "-2%", "-1%", "0%"}},
      {-9, {"-10%", "-8%", "-6%", "-4%", "-2%", "0%"}},
      {-12, {"-15%", "-10%", "-5%", "0%"}},
      {-23, {"-25%", "-20%", "-15%", "-10%", "-5%", "0%"}},
      {-40, {"-40%", "-30%", "-20%", "-10%", "0%"}},
  };
  testing::in_english([&] {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.depth);
      // A rise, a fall of the given depth from the peak, a recovery to it.
      const std::vector<double> closes = {100, 110, 110 * (1 + c.depth / 100), 110};
      std::vector<std::string> labels = drawdown_labels(closes);
      std::ranges::sort(labels);
      std::vector<std::string> expected = c.labels;
      std::ranges::sort(expected);
      EXPECT_EQ(labels, expected);
      for (const std::string& l : labels) EXPECT_FALSE(l.starts_with("-0%")) << l;
    }
  });
}

// What a screen reader hears of the price chart: the range, the window's first and last closes
// and their extremes; nothing while the window draws nothing.
TEST(ChartSummaries, PriceChartSaysItsRangeEndsAndExtremes) {
  testing::in_english([] {
    res::locales::install();
    const std::vector<double> closes{110, 104.5, 121.25, 99.75, 118};
    const quotes::QuoteState state = testing::loaded(testing::quote_of(closes));
    EXPECT_EQ(lumo::l10n::strip_bidi_isolates(price_summary(state, 0)),
              "1M: first 110.00, last 118.00, high 121.25, low 99.75");
    EXPECT_EQ(price_summary(testing::loaded(testing::quote_of({100})), 0), "");
    EXPECT_EQ(price_summary(quotes::QuoteLoading{}, 0), "");
  });
}

// The summary writes its prices as the detail page does: past a trillion with an exponent, not
// with a run of digits no one reads out.
TEST(ChartSummaries, PriceChartWritesHugePricesAsThePagesDo) {
  testing::in_english([] {
    res::locales::install();
    const quotes::QuoteState state = testing::loaded(testing::quote_of({2e12, 1.5e12, 3.25e12}));
    EXPECT_EQ(lumo::l10n::strip_bidi_isolates(price_summary(state, 0)),
              "1M: first 2.00e+12, last 3.25e+12, high 3.25e+12, low 1.50e+12");
  });
}

// The correlation chart's summary names the pair that moves most alike and the one that moves
// least alike, whatever the order of the cells; a symbol's cell with itself and cells without a
// coefficient do not count.
TEST(ChartSummaries, CorrelationNamesTheStrongestAndWeakestPairs) {
  testing::in_english([] {
    res::locales::install();
    struct Case {
      std::vector<quotes::CorrelationCell> cells;
      std::string said;
    };
    const Case cases[] = {
        {{{"SPY", "SPY", 1.0},
          {"SPY", "DIA", 0.93},
          {"SPY", "GC=F", -0.2},
          {"DIA", "GC=F", 0.05},
          {"GC=F", "GC=F", 1.0}},
         "Most alike: SPY and DIA (0.93). Least alike: SPY and GC=F (\u22120.20)."},
        {{{"TLT", "SPY", std::nan("")}, {"TLT", "DIA", 0.4}},
         "Most alike: TLT and DIA (0.40). Least alike: TLT and DIA (0.40)."},
        {{{"SPY", "SPY", 1.0}}, ""},
        {{}, ""},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(c.said);
      EXPECT_EQ(lumo::l10n::strip_bidi_isolates(correlation_summary(c.cells)), c.said);
    }
  });
}

// What a screen reader hears of the other charts: the figures a sighted reader takes from each,
// over the chart's range, and nothing while a chart draws nothing. Dates and months are written
// by the locale's own formats.
TEST(ChartSummaries, EachChartSaysWhatAReaderTakesFromIt) {
  testing::in_english([] {
    res::locales::install();
    const auto day = [](const char* date) {
      return lumo::l10n::format_datetime(lumo::l10n::DateTimeStyle::YearMonthDay,
                                         session_date(date).number);
    };
    const auto said = [](const std::string& text) { return lumo::l10n::strip_bidi_isolates(text); };
    // A rise to a peak, a fall of a tenth, half of it won back, the peak again.
    quotes::Quote q = testing::quote_of({100, 110, 99, 104.5, 110});
    q.volumes[3] = 1e6;
    q.day_low = 99;
    q.day_high = 110;
    q.price = 104.5;
    const quotes::QuoteState state = testing::loaded(q);
    EXPECT_EQ(said(drawdown_summary(state, 0)),
              "1M: deepest drawdown -10.0% on " + day("2024-01-03") + ", now 0%");
    EXPECT_EQ(said(daily_moves_summary(state, 0)),
              "1M, 4 sessions: largest rise +10.0% on " + day("2024-01-02") +
                  ", largest fall -10.0% on " + day("2024-01-03"));
    EXPECT_EQ(said(volume_summary(state, 0)),
              "1M: 200,801 a session on average, busiest 1,000,000 on " + day("2024-01-04"));
    const std::string profile = said(volume_profile_summary(state, 0));
    EXPECT_TRUE(profile.starts_with("1M: most volume traded between ")) << profile;
    EXPECT_TRUE(profile.ends_with(", 100% of the total")) << profile;
    EXPECT_EQ(said(level_summary(state, LevelForm::Day)),
              "From 99.00 to 110.00, price 104.50 at 50% of the range");
    EXPECT_EQ(said(drawdown_summary(testing::loaded(testing::quote_of({100, 101, 102})), 0)),
              "1M: never below its peak");

    // January flat, February up a fifth, March down a quarter.
    std::vector<double> closes(31, 100.0);
    for (int i = 0; i < 29; ++i) closes.push_back(120);
    closes.push_back(95);
    closes.push_back(90);
    const auto month = [](const char* date) {
      return lumo::l10n::format_datetime(lumo::l10n::DateTimeStyle::YearMonth,
                                         session_date(date).number);
    };
    EXPECT_EQ(said(monthly_summary(testing::loaded(testing::quote_of(closes)))),
              "Best month " + month("2024-02-15") + " (+20.0%), worst month " +
                  month("2024-03-15") + " (-25.0%)");

    const std::vector<SymbolState> symbols{
        {"SPY", testing::loaded(testing::quote_of({100, 105, 110}))},
        {"TLT", testing::loaded(testing::quote_of({50, 56, 45}))},
        {"QQQ", quotes::QuoteLoading{}}};
    EXPECT_EQ(said(performance_summary(symbols, 0)), "1M: best SPY +10.0%, worst TLT -10.0%");
    const std::string risk = said(risk_return_summary(symbols, 0));
    EXPECT_TRUE(risk.starts_with("1M: highest return SPY (")) << risk;
    EXPECT_NE(risk.find("lowest volatility SPY ("), std::string::npos) << risk;

    const quotes::QuoteState loading = quotes::QuoteLoading{};
    for (const std::string& nothing :
         {drawdown_summary(loading, 0), daily_moves_summary(loading, 0), monthly_summary(loading),
          volume_profile_summary(loading, 0), volume_summary(loading, 0),
          level_summary(loading, LevelForm::Week52),
          drawdown_summary(testing::loaded(testing::quote_of({100})), 0),
          performance_summary(std::vector<SymbolState>{{"QQQ", loading}}, 0)}) {
      EXPECT_EQ(nothing, "");
    }
  });
}

}  // namespace
}  // namespace tickora::charts
