#include "lumo/charts/ticks.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include "lumo/charts/chart_value.hpp"
#include "lumo/l10n/locale.hpp"

namespace lumo::charts {
namespace {

std::vector<double> values_of(const std::vector<Tick>& ticks) {
  std::vector<double> out;
  for (const Tick& t : ticks) out.push_back(t.value);
  return out;
}

std::vector<std::string> labels_of(const std::vector<Tick>& ticks) {
  std::vector<std::string> out;
  for (const Tick& t : ticks) out.push_back(t.label);
  return out;
}

Scale numeric_scale(ScaleKind kind, double lo, double hi, double parameter = 0) {
  Scale s;
  s.kind = kind;
  s.parameter = parameter;
  s.low = lo;
  s.high = hi;
  return s;
}

LabelMeasure fixed_width(double width, double length, double gap) {
  return {[width](std::string_view) { return width; }, length, gap};
}

TEST(StepDecimals, Table) {
  struct Case {
    double step;
    std::uint64_t digits;
  };
  const Case cases[] = {{0.5, 1},   {0.25, 2},       {2.5e-7, 8},   {3, 0},   {5e-10, 0},
                        {-0.5, 0},  {NAN, 0},        {INFINITY, 0}, {0.1, 1}, {0.3, 1},
                        {1e-12, 0}, {1.2345e-9, 12}, {0.125, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.step);
    EXPECT_EQ(step_decimals(c.step), c.digits);
  }
}

TEST(NiceTicks, PicksRoundValues) {
  struct Case {
    double lo, hi;
    std::uint64_t count;
    double length;
    std::vector<double> expected;
  };
  const Case cases[] = {
      {0, 100, 5, 400, {0, 25, 50, 75, 100}},
      {0, 20, 5, 400, {0, 5, 10, 15, 20}},
      {400, 480, 5, 400, {400, 420, 440, 460, 480}},
      {-1, 1, 5, 400, {-1, -0.5, 0, 0.5, 1}},
      {0, 100, 5, 0, {0, 100}},  // no room: the fit is 2, m = 2
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.lo << ".." << c.hi << " length " << c.length);
    TickValues t = nice_ticks(c.lo, c.hi, c.count, fixed_width(20, c.length, 8));
    EXPECT_EQ(t.values, c.expected);
  }
}

TEST(NiceTicks, DegenerateDomainsGiveOneValue) {
  auto m = fixed_width(20, 300, 8);
  EXPECT_EQ(nice_ticks(3, 3, 5, m).values, std::vector<double>{3});
  EXPECT_EQ(nice_ticks(5, 1, 5, m).values, std::vector<double>{5});
  EXPECT_EQ(nice_ticks(0, INFINITY, 5, m).values, std::vector<double>{0});
  EXPECT_EQ(time_ticks(7, 7, 5).values, std::vector<double>{7});
}

TEST(LogTicks, OneToThousand) {
  // Wide axis: no thinning.
  TickValues t = log_ticks(1, 1000, 10, 5, fixed_width(10, 2000, 5));
  EXPECT_EQ(t.values, (std::vector<double>{1, 2, 5, 10, 20, 50, 100, 200, 500, 1000}));
  // Five decades: only the powers of ten.
  t = log_ticks(1, 100000, 10, 5, fixed_width(10, 2000, 5));
  EXPECT_EQ(t.values, (std::vector<double>{1, 10, 100, 1000, 10000, 100000}));
  // Room for 4 labels (200 / (40 + 10)): every third value is kept.
  t = log_ticks(1, 1000, 10, 5, fixed_width(40, 200, 10));
  EXPECT_EQ(t.values, (std::vector<double>{1, 10, 100, 1000}));
}

TEST(LogTicks, BadBasesStayBounded) {
  for (double base : {1.0, 0.0, -10.0, 1.0000001, static_cast<double>(NAN)}) {
    SCOPED_TRACE(base);
    TickValues t = log_ticks(1, 1e300, base, 5, fixed_width(10, 300, 5));
    EXPECT_LE(t.values.size(), 64u);
  }
}

TEST(TimeTicks, OneYearGivesQuarters) {
  const double start = *parse_iso_date("2023-01-01");
  TickValues t = time_ticks(start, start + 365 * 86400.0, 5);
  EXPECT_EQ(t.values, (std::vector<double>{
                          start, *parse_iso_date("2023-04-01"), *parse_iso_date("2023-07-01"),
                          *parse_iso_date("2023-10-01"), *parse_iso_date("2024-01-01")}));
  EXPECT_EQ(t.step, 0);
  // Starting mid-quarter skips the quarter start before the domain.
  t = time_ticks(*parse_iso_date("2023-02-10"), *parse_iso_date("2024-02-10"), 5);
  EXPECT_EQ(t.values.front(), *parse_iso_date("2023-04-01"));
}

TEST(TimeTicks, SecondsYearsAndBounds) {
  EXPECT_EQ(time_ticks(0, 10, 5).values, (std::vector<double>{0, 5, 10}));
  const double y1990 = *parse_iso_date("1990-06-01");
  TickValues decades = time_ticks(y1990, *parse_iso_date("2040-01-01"), 5);
  EXPECT_EQ(decades.values.front(), *parse_iso_date("2000-01-01"));
  EXPECT_EQ(decades.values.back(), *parse_iso_date("2040-01-01"));
  EXPECT_LE(time_ticks(-1e300, 1e300, 5).values.size(), 1000u);
  EXPECT_EQ(time_ticks(0, 1e9, 100000000).values.size(), 1000u);  // one-second steps, capped
}

// Four centuries and a bit tick every century when five ticks are asked for. Asked for two, the
// step past the table (500 years) would leave one tick inside, or none: the next finer step is
// taken.
TEST(TimeTicks, CenturiesKeepTheirTicks) {
  const double lo = *parse_iso_date("1600-06-01");
  const double hi = lo + 430 * 365.2425 * 86400.0;
  EXPECT_EQ(time_ticks(lo, hi, 5).values,
            (std::vector<double>{*parse_iso_date("1700-01-01"), *parse_iso_date("1800-01-01"),
                                 *parse_iso_date("1900-01-01"), *parse_iso_date("2000-01-01")}));
  EXPECT_EQ(time_ticks(lo, hi, 2).values,
            (std::vector<double>{*parse_iso_date("1800-01-01"), *parse_iso_date("2000-01-01")}));
}

// Every time axis, from a second to half a million years and for any tick count, keeps at least
// two ticks inside its domain, never more than 1000, in increasing order.
TEST(TimeTicks, EveryDomainKeepsTwoTicksInside) {
  const double starts[] = {*parse_iso_date("2023-01-17"), *parse_iso_date("1600-06-01"),
                           *parse_iso_date("1969-12-31") + 43210.5, -4.2e12};
  const std::uint64_t counts[] = {0, 2, 3, 4, 5, 8};
  int cases = 0;
  for (double span = 1.3; span < 1.6e13; span *= 1.37) {
    for (double lo : starts) {
      for (std::uint64_t count : counts) {
        const double hi = lo + span;
        const std::vector<double> v = time_ticks(lo, hi, count).values;
        ++cases;
        const auto inside = std::ranges::count_if(v, [&](double t) { return lo <= t && t <= hi; });
        ASSERT_GE(inside, 2) << "span " << span << " from " << lo << ", count " << count;
        ASSERT_LE(v.size(), 1000u);
        ASSERT_TRUE(std::ranges::is_sorted(v));
      }
    }
  }
  EXPECT_GT(cases, 1000);
}

// Labels go through the localisation package; each case runs on a thread of its own so that the
// locale state is fresh.
template <class F>
void in_locale(const char* tag, F f) {
  std::thread([&] {
    l10n::set_locale_tag(tag);
    f();
  }).join();
}

TEST(TickLabels, FormattedInEachLocale) {
  struct Case {
    const char* locale;
    std::vector<std::string> linear;  // 0..2500 by 500
    std::string fraction;             // 0.5 with one digit
    std::string quarter;              // the one-year time axis's first label
  };
  const Case cases[] = {
      {"en", {"0", "500", "1,000", "1,500", "2,000", "2,500"}, "0.5", "Jan 2023"},
      {"fr",
       {"0", "500", "1\u202F000", "1\u202F500", "2\u202F000", "2\u202F500"},
       "0,5",
       "janv. 2023"},
      {"zh", {"0", "500", "1,000", "1,500", "2,000", "2,500"}, "0.5", "2023\u5E741\u6708"},
      {"ar", {"0", "500", "1,000", "1,500", "2,000", "2,500"}, "0.5", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.locale);
    in_locale(c.locale, [&] {
      AxisOptions axis;
      axis.ticks = std::vector<double>{0, 500, 1000, 1500, 2000, 2500};
      Scale linear = numeric_scale(ScaleKind::Linear, 0, 2500);
      std::vector<Tick> ticks = ticks_for_axis(linear, axis, FontSpec{}, true, 400);
      EXPECT_EQ(labels_of(ticks), c.linear);
      EXPECT_EQ(format_tick_label(linear, AxisOptions{}, 0.5, 0.5), c.fraction);
      const double start = *parse_iso_date("2023-01-01");
      Scale time = numeric_scale(ScaleKind::Time, start, start + 365 * 86400.0);
      std::vector<Tick> quarters = ticks_for_axis(time, AxisOptions{}, FontSpec{}, true, 600);
      ASSERT_EQ(quarters.size(), 5u);
      if (!c.quarter.empty()) {
        EXPECT_EQ(quarters[0].label, c.quarter);
      }
      EXPECT_FALSE(quarters[0].label.empty());
    });
  }
}

TEST(TickLabels, NegativeZeroAndLogForms) {
  in_locale("en", [] {
    Scale linear = numeric_scale(ScaleKind::Linear, -1, 1);
    EXPECT_EQ(format_tick_label(linear, AxisOptions{}, -0.0, 0.5), "0.0");
    Scale log = numeric_scale(ScaleKind::Log, 0.01, 1, 10);
    EXPECT_EQ(format_tick_label(log, AxisOptions{}, 0.05, 0), "0.05");
    EXPECT_EQ(format_tick_label(log, AxisOptions{}, 200, 0), "200");
    Scale wide = numeric_scale(ScaleKind::Log, 1, 1e13, 10);
    EXPECT_EQ(format_tick_label(wide, AxisOptions{}, 1e13, 0), "1e13");
    EXPECT_EQ(format_tick_label(wide, AxisOptions{}, 100, 0), "1e2");
    Scale seconds = numeric_scale(ScaleKind::Time, 0, 10);
    EXPECT_EQ(format_tick_label(seconds, AxisOptions{}, 5, 0), "12:00:05\u202FAM");
  });
}

// The read-out names the hovered point at the data's precision while the axis labels keep the
// step's: over two years of daily data a session keeps its day and a price its cents.
TEST(TickLabels, ReadOutKeepsTheDataPrecision) {
  in_locale("en", [] {
    const double start = *parse_iso_date("2023-01-02");
    const double session = *parse_iso_date("2023-11-14");
    Scale two_years = numeric_scale(ScaleKind::Time, start, start + 730 * 86400.0);
    EXPECT_EQ(format_tick_label(two_years, AxisOptions{}, session, 0), "Nov 2023");
    EXPECT_EQ(format_read_out_label(two_years, AxisOptions{}, session, 0), "Nov 14, 2023");
    Scale prices = numeric_scale(ScaleKind::Linear, 120, 180);
    struct Case {
      double value, step;
      const char* tick;
      const char* read_out;
    };
    const Case cases[] = {
        {156.37, 10, "156", "156.37"},
        {156.3, 10, "156", "156.3"},
        {156, 10, "156", "156"},
        {156.123456, 0.5, "156.1", "156.12"},
        {156.125, 0.001, "156.125", "156.125"},
    };
    for (const Case& c : cases) {
      EXPECT_EQ(format_tick_label(prices, AxisOptions{}, c.value, c.step), c.tick);
      EXPECT_EQ(format_read_out_label(prices, AxisOptions{}, c.value, c.step), c.read_out);
    }
    AxisOptions custom;
    custom.format = std::make_shared<const LabelFormat>(
        [](const ChartValue& v) { return "P" + number_display_text(v.number); });
    EXPECT_EQ(format_read_out_label(prices, custom, 156.37, 10), "P156.37");
    Scale seconds = numeric_scale(ScaleKind::Time, 0, 10);
    EXPECT_EQ(format_read_out_label(seconds, AxisOptions{}, 5, 0), "12:00:05\u202FAM");
  });
}

// The room for labels is judged from a sample label; a range that is not round must not make that
// sample look like a long decimal. With labels of a few characters, an axis of 150 to 400 px gets
// the ticks of a very wide one, and the price range of the daily chart keeps at least four labels.
TEST(TicksForAxis, NonRoundRangesKeepTheirLabels) {
  in_locale("en", [] {
    struct Range {
      double lo, hi;
      bool four_or_more;
    };
    const Range ranges[] = {{83.98, 125.57, true},  {0.61803, 1.41421, true},
                            {-17.3, 42.9, false},   {151.37, 188.92, false},
                            {36.6, 39.9, false},    {3.14159, 27.1828, false},
                            {0.0123, 0.0789, false}};
    for (const Range& r : ranges) {
      const Scale scale = numeric_scale(ScaleKind::Linear, r.lo, r.hi);
      const std::vector<std::string> wide =
          labels_of(ticks_for_axis(scale, AxisOptions{}, FontSpec{}, true, 2000));
      for (double length : {150.0, 200.0, 300.0, 400.0}) {
        SCOPED_TRACE(::testing::Message() << r.lo << ".." << r.hi << " at " << length << " px");
        const std::vector<std::string> labels =
            labels_of(ticks_for_axis(scale, AxisOptions{}, FontSpec{}, true, length));
        EXPECT_EQ(labels, wide);
        if (r.four_or_more) {
          EXPECT_GE(labels.size(), 4u);
        }
      }
    }
  });
}

TEST(TicksForAxis, Generators) {
  in_locale("en", [] {
    AxisOptions hidden;
    hidden.hidden = 1;
    EXPECT_TRUE(
        ticks_for_axis(numeric_scale(ScaleKind::Linear, 0, 1), hidden, {}, true, 300).empty());

    Scale band;
    band.kind = ScaleKind::Band;
    band.categories = {"a", "b"};
    AxisOptions upper;
    std::vector<std::string> seen;
    upper.format = std::make_shared<LabelFormat>([&seen](const ChartValue& v) {
      seen.push_back(v.is_text() ? "text" : "number");
      return "<" + v.text + ">";
    });
    EXPECT_EQ(labels_of(ticks_for_axis(band, upper, {}, true, 300)),
              (std::vector<std::string>{"<a>", "<b>"}));
    EXPECT_EQ(seen, (std::vector<std::string>{"text", "text"}));

    // Explicit values are kept as given, even outside the domain.
    AxisOptions explicit_ticks;
    explicit_ticks.ticks = std::vector<double>{5, -3, 0.25};
    EXPECT_EQ(values_of(ticks_for_axis(numeric_scale(ScaleKind::Linear, 0, 1), explicit_ticks, {},
                                       false, 300)),
              (std::vector<double>{5, -3, 0.25}));

    // One value, padded by the scale, gives a tick at the value.
    const std::vector<std::string> one = labels_of(ticks_for_axis(
        numeric_scale(ScaleKind::Linear, 4.75, 5.25), AxisOptions{}, {}, false, 200));
    EXPECT_EQ(one, (std::vector<std::string>{"4.8", "4.9", "5.0", "5.1", "5.2"}));
  });
}

// Numeric and log axes too: a search whose best candidate reaches past the domain, or a log
// domain between two of its 1, 2 and 5 marks, falls back on ticks of 1, 2 or 5 times a power of
// ten inside the domain, labelled apart.
TEST(TicksForAxis, EveryNumericAxisKeepsTwoDistinctTicks) {
  in_locale("en", [] {
    struct Case {
      ScaleKind kind;
      double lo, hi;
      std::vector<std::string> labels;  // empty: only checked for two distinct labels
    };
    const Case cases[] = {
        {ScaleKind::Log, 6, 9, {"6", "8"}},
        {ScaleKind::Log, 2, 4.9, {"2", "4"}},
        {ScaleKind::Log, 2.05, 2.5, {"2.2", "2.4"}},
        {ScaleKind::Log, 0.3, 0.45, {"0.3", "0.4"}},
        {ScaleKind::Linear, 0.1, 0.9, {}},
        {ScaleKind::Linear, 1e15, 1e15 + 3e11, {}},
        {ScaleKind::Linear, -7.3e-8, 2.1e-8, {}},
        {ScaleKind::Linear, 123456.789, 123456.7891, {}},
    };
    for (const Case& c : cases) {
      for (double length : {0.0, 40.0, 120.0, 600.0}) {
        for (bool is_x : {true, false}) {
          SCOPED_TRACE(::testing::Message() << c.lo << ".." << c.hi << " at " << length << " px"
                                            << (is_x ? " x" : " y"));
          const Scale scale = numeric_scale(c.kind, c.lo, c.hi, 10);
          const std::vector<Tick> ticks = ticks_for_axis(scale, AxisOptions{}, {}, is_x, length);
          ASSERT_GE(ticks.size(), 2u);
          for (const Tick& t : ticks) {
            EXPECT_GE(t.value, c.lo - 1e-9);
            EXPECT_LE(t.value, c.hi + 1e-9);
          }
          std::vector<std::string> labels = labels_of(ticks);
          if (!c.labels.empty()) {
            EXPECT_EQ(labels, c.labels);
          }
          std::ranges::sort(labels);
          EXPECT_EQ(std::ranges::adjacent_find(labels), labels.end())
              << ::testing::PrintToString(labels);
        }
      }
    }
  });
}

// From 1e15 on a linear axis is labelled in exponent form; the mantissa keeps the digits its
// step needs, so a narrow window on a huge value still reads apart.
TEST(TickLabels, ExponentFormKeepsTheStepsDigits) {
  in_locale("en", [] {
    const Scale huge = numeric_scale(ScaleKind::Linear, 1e16, 3e16);
    EXPECT_EQ(format_tick_label(huge, AxisOptions{}, 1e16, 5e15), "1.0e16");
    EXPECT_EQ(format_tick_label(huge, AxisOptions{}, 1.5e16, 5e15), "1.5e16");
    EXPECT_EQ(format_tick_label(huge, AxisOptions{}, 2e16, 1e16), "2e16");
    EXPECT_EQ(format_tick_label(huge, AxisOptions{}, -0.0, 1e16), "0");
    EXPECT_EQ(
        format_tick_label(numeric_scale(ScaleKind::Linear, 0, 9e307), AxisOptions{}, 8e307, 1e307),
        "8e307");
    const Scale narrow = numeric_scale(ScaleKind::Linear, 1e16, 1e16 + 4e12);
    const std::vector<std::string> labels =
        labels_of(ticks_for_axis(narrow, AxisOptions{}, {}, false, 300));
    ASSERT_GE(labels.size(), 2u);
    EXPECT_EQ(labels.front(), "1.0000e16");
    EXPECT_EQ(std::ranges::adjacent_find(labels), labels.end()) << ::testing::PrintToString(labels);
  });
  in_locale("fr", [] {
    const Scale huge = numeric_scale(ScaleKind::Linear, 1e16, 3e16);
    EXPECT_EQ(format_tick_label(huge, AxisOptions{}, 1.5e16, 5e15), "1,5e16");
  });
}

}  // namespace
}  // namespace lumo::charts
