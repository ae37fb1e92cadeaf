/*
 * Checks how a scale gets its kind, domain and category list from options and values, and how it
 * turns values into positions and back. Scale::create takes the options, the values, a preferred
 * kind and the two range ends, and the tests then read the fields or call map, map_number and
 * invert. Lookups that have no answer return nullopt. Categories is also tested on its own, since
 * its first-place rule decides where category values and ticks land, and one log scale is filled
 * in by hand to reach a domain that has zero as its low end.
 */
#include "lumo/charts/scale.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "lumo/charts/resolve.hpp"

namespace lumo::charts {
namespace {

std::vector<ChartValue> numbers(std::initializer_list<double> vs) {
  std::vector<ChartValue> out;
  for (double v : vs) out.push_back(ChartValue::of_number(v));
  return out;
}

TEST(ChartScale, KindAndDomainFromValues) {
  struct Case {
    const char* name;
    std::vector<ChartValue> values;
    ScaleKind preferred;
    ScaleOptions options;
    ScaleKind kind;
    double low, high;
  };
  // Setting the kind in the options overrides the preferred kind, so the log cases below pass
  // Linear as the preference and still expect Log.
  ScaleOptions log;
  log.kind = ScaleKind::Log;
  log.parameter = 10;
  ScaleOptions zero;
  zero.include_zero = true;
  // A domain of no width is widened: 5 by 5 % to 4.75 and 5.25, and 0, where 5 % would be nothing,
  // by 0.5 each way. No usable value gives 0 to 1. Dates turn a preferred Band into Time. Zero has
  // no logarithm, so the log domain starts at 1 instead. In the reversed case 5 % of 8 is 0.4, so
  // the ends 8 and 2 become 7.6 and 2.4 before they are swapped.
  const Case cases[] = {
      {"single value", numbers({5}), ScaleKind::Linear, {}, ScaleKind::Linear, 4.75, 5.25},
      {"single zero", numbers({0}), ScaleKind::Linear, {}, ScaleKind::Linear, -0.5, 0.5},
      {"no values", {}, ScaleKind::Linear, {}, ScaleKind::Linear, 0, 1},
      {"all NaN", numbers({NAN, NAN}), ScaleKind::Linear, {}, ScaleKind::Linear, 0, 1},
      {"include zero", numbers({400, 480}), ScaleKind::Linear, zero, ScaleKind::Linear, 0, 480},
      {"dates",
       {ChartValue::of_date(10), ChartValue::of_date(20)},
       ScaleKind::Band,
       {},
       ScaleKind::Time,
       10,
       20},
      {"log with zero", numbers({0, 3, 250}), ScaleKind::Linear, log, ScaleKind::Log, 1, 250},
      {"log of zero only", numbers({0}), ScaleKind::Linear, log, ScaleKind::Log, 1, 10},
      {"explicit reversed domain", numbers({1}), ScaleKind::Linear,
       ScaleOptions{}.with_domain(8, 2), ScaleKind::Linear, 2.4,
       7.6},  // padded by 5 % of the low end, then put in order
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Scale s = Scale::create(c.options, c.values, c.preferred, 0, 100);
    EXPECT_EQ(s.kind, c.kind);
    EXPECT_DOUBLE_EQ(s.low, c.low);
    EXPECT_DOUBLE_EQ(s.high, c.high);
  }
}

TEST(ChartScale, BandFromNumbersUsesDisplayTextsInFirstAppearanceOrder) {
  Scale s = Scale::create({}, numbers({3, 1, 3, 2.5}), ScaleKind::Band, 0, 300);
  EXPECT_EQ(s.kind, ScaleKind::Band);
  EXPECT_EQ(s.categories, (std::vector<std::string>{"3", "1", "2.5"}));
  // step 300 / (0.2 + 3 - 0.2) = 100, band width 80, first centre 10 + 40.
  EXPECT_DOUBLE_EQ(s.band_width(), 80);
  // On a band scale a number is looked up by its display text. The third category lies two steps
  // after the first, at 50 + 2 * 100 = 250, and 7 is no category, so it has no position.
  EXPECT_EQ(s.map_number(3), 50);
  EXPECT_EQ(s.map_number(2.5), 250);
  EXPECT_EQ(s.map_number(7), std::nullopt);
  // A position on a band scale does not lead back to a number, even at the exact centre of a
  // category.
  EXPECT_EQ(s.invert(50), std::nullopt);
}

// Many categories: each is found at its own place through the index, duplicates keep their first
// place, and copies of the scale share the list instead of copying its texts.
TEST(ChartScale, ManyCategoriesAreIndexedAndShared) {
  std::vector<ChartValue> values;
  constexpr int kCount = 20000;
  for (int i = 0; i < kCount; ++i) values.push_back(ChartValue::of_text("c" + std::to_string(i)));
  values.push_back(ChartValue::of_text("c7"));  // a repeat keeps the first place
  ScaleOptions no_padding;
  no_padding.padding = ScalePadding{0, 0, 0.5};
  // The range is as long as the 19999 gaps between 20000 points, so without padding the step is 1
  // and each category's position equals its index.
  const Scale s = Scale::create(no_padding, values, ScaleKind::Point, 0, kCount - 1);
  // The list of values is one longer than this, because the repeated "c7" adds no category.
  ASSERT_EQ(s.categories.size(), static_cast<std::size_t>(kCount));
  for (int i = 0; i < kCount; i += 997) {
    EXPECT_NEAR(*s.map(ChartValue::of_text("c" + std::to_string(i))), i, 1e-6) << i;
  }
  EXPECT_EQ(s.categories.find("c7"), 7u);
  // "c" begins every category text but equals none, so a match has to cover the whole text.
  EXPECT_EQ(s.categories.find("c"), std::nullopt);
  const Scale copy = s;
  // Comparing addresses shows that both scales refer to one list; equal contents alone would not
  // prove it.
  EXPECT_EQ(&copy.categories.texts(), &s.categories.texts());
  EXPECT_EQ(copy, s);
  // Explicit categories keep their order and repeats; the first of equal texts is the one found.
  ScaleOptions explicit_categories;
  // The given list takes the place of the categories in the values, none of which appear in the
  // result.
  explicit_categories.categories = std::vector<std::string>{"b", "a", "b"};
  const Scale e = Scale::create(explicit_categories, values, ScaleKind::Band, 0, 300);
  EXPECT_EQ(e.categories, (std::vector<std::string>{"b", "a", "b"}));
  EXPECT_EQ(e.categories.find("b"), 0u);
}

// Distinct categories of lists with few or many repeats, short texts (kept inside the string) and
// long ones: every category is found at its first place, and no other text is.
TEST(ChartScale, DistinctCategoriesFindEveryTextAtItsFirstPlace) {
  struct Case {
    const char* name;
    int distinct;
    int repeats;
    std::string prefix;
  };
  const Case cases[] = {
      {"all different", 5000, 1, "c"},
      {"few, repeated", 3, 4000, "c"},
      {"half repeated", 1000, 2, "c"},
      {"long texts repeated", 50, 100, std::string(40, 'x')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> texts;
    // The whole sequence is appended once per repeat, so the first pass fixes the order and later
    // passes add only duplicates. With 3 texts and 4000 repeats, 12000 entries must shrink to 3.
    for (int r = 0; r < c.repeats; ++r) {
      for (int i = 0; i < c.distinct; ++i) texts.push_back(c.prefix + std::to_string(i));
    }
    const Categories cats = Categories::distinct(texts);
    ASSERT_EQ(cats.size(), static_cast<std::size_t>(c.distinct));
    for (int i = 0; i < c.distinct; ++i) {
      const std::string t = c.prefix + std::to_string(i);
      // Stops at the first wrong place, as a broken index would otherwise report thousands of
      // failures.
      ASSERT_EQ(cats.find(t), static_cast<std::size_t>(i)) << t;
      EXPECT_EQ(cats[static_cast<std::size_t>(i)], t);
    }
    // The numbering starts at 0, so this text is absent although it shares the prefix.
    EXPECT_EQ(cats.find(c.prefix + "-1"), std::nullopt);
  }
}

// Categories given by the application may repeat a text: every text is found at its first place,
// and a tick labelled with a repeated text stands at that place, as does a tick whose label is
// no category's text.
TEST(ChartScale, RepeatedGivenCategoriesPlaceTicksAtTheFirst) {
  // Unlike Categories::distinct, this constructor keeps repeats, so the size stays 5 while find
  // returns only first places.
  const Categories given(std::vector<std::string>{"c", "b", "a", "b", "c"});
  EXPECT_FALSE(given.is_distinct());
  EXPECT_TRUE(Categories(std::vector<std::string>{"a", "b"}).is_distinct());
  EXPECT_EQ(given.size(), 5u);
  EXPECT_EQ(given.find("b"), 1u);
  EXPECT_EQ(given.find("c"), 0u);
  ScaleOptions options;
  options.categories = given.texts();
  // No values are needed here, because the categories come from the options.
  const Scale s = Scale::create(options, {}, ScaleKind::Band, 0, 500);
  std::vector<Tick> ticks;
  for (const char* label : {"c", "b", "a", "b", "none"}) ticks.push_back(Tick{{}, label, 0, 1});
  band_tick_positions(ticks, s);
  // The fourth tick repeats "b" and goes back to place 1; "none" matches nothing and goes to place
  // 0.
  const std::size_t expected[] = {0, 1, 2, 1, 0};
  for (std::size_t i = 0; i < ticks.size(); ++i) {
    SCOPED_TRACE(i);
    ASSERT_TRUE(ticks[i].position.has_value());
    EXPECT_EQ(*ticks[i].position, s.category_position(expected[i]));
  }
}

TEST(ChartScale, CategoriesRunFromTheSmallerEndEvenReversed) {
  ScaleOptions reversed;
  reversed.reversed = true;
  std::vector<ChartValue> values = {ChartValue::of_text("a"), ChartValue::of_text("b"),
                                    ChartValue::of_text("c")};
  // Reversing swaps the range ends, so the range starts at 300, but "a" still takes the first slot
  // from the smaller end. Three categories over 300 give a step of 100 and a first centre of 50.
  Scale s = Scale::create(reversed, values, ScaleKind::Band, 0, 300);
  EXPECT_EQ(s.range_start, 300);
  EXPECT_EQ(s.map(ChartValue::of_text("a")), 50);
  const std::vector<ChartValue> only = {ChartValue::of_text("only")};
  Scale point = Scale::create({}, only, ScaleKind::Point, 0, 300);
  EXPECT_EQ(point.kind, ScaleKind::Point);
  // A single point has no neighbour to set a step against and stands in the middle of the range.
  EXPECT_EQ(point.map(ChartValue::of_text("only")), 150);
  Scale empty = Scale::create({}, {}, ScaleKind::Band, 0, 300);
  // Without categories there is nothing to find, so the result is nullopt and not some default
  // position.
  EXPECT_EQ(empty.map(ChartValue::of_text("a")), std::nullopt);
}

TEST(ChartScale, MapInvertRoundTrip) {
  struct Case {
    const char* name;
    ScaleKind kind;
    double parameter, low, high;
  };
  // The power case has a domain from -100 to 400 with exponent 0.5, where a plain power of a
  // negative number is NaN, so the round trip holds only if the sign is handled separately.
  const Case cases[] = {
      {"linear", ScaleKind::Linear, 0, -20, 80},   {"time", ScaleKind::Time, 0, 1.6e9, 1.7e9},
      {"log", ScaleKind::Log, 10, 1, 1e5},         {"log base 2", ScaleKind::Log, 2, 0.5, 64},
      {"power", ScaleKind::Power, 0.5, -100, 400},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScaleOptions o = ScaleOptions{}.with_domain(c.low, c.high);
    o.kind = c.kind;
    o.parameter = c.parameter;
    // The range runs downwards from 500 to 20, so inverting must also work with a negative span.
    // The single value 1 has no effect on the domain, which is given explicitly.
    Scale s = Scale::create(o, numbers({1}), ScaleKind::Linear, 500, 20);
    for (double t : {0.0, 0.1, 0.37, 0.5, 0.99, 1.0}) {
      const double v = c.low + t * (c.high - c.low);
      auto p = s.map_number(v);
      ASSERT_TRUE(p.has_value());
      // The tolerance grows with the value, since rounding errors do: near 1.7e9 it allows about
      // 1.7 seconds, while below 1 it stays at 1e-9.
      EXPECT_NEAR(*s.invert(*p), v, 1e-9 * std::max(1.0, std::fabs(v)));
    }
    // Neither NaN nor a text has a place on a continuous scale, and both must give nullopt instead
    // of a NaN position.
    EXPECT_EQ(s.map_number(NAN), std::nullopt);
    EXPECT_EQ(s.map(ChartValue::of_text("x")), std::nullopt);
  }
}

TEST(ChartScale, LogWithNonPositiveLowInvertsFromSmallestNormal) {
  // The fields are set directly because Scale::create would raise the low end, as the "log with
  // zero" case shows, and a low of 0 would never reach map and invert.
  Scale s;
  s.kind = ScaleKind::Log;
  s.parameter = 10;
  s.low = 0;
  s.high = 100;
  s.range_start = 0;
  s.range_end = 100;
  EXPECT_NEAR(*s.invert(100), 100, 1e-9);
  // The start of the range stands for the smallest normal double, which replaces the low of 0. The
  // tolerance has to be far below that number, or a result of 0 would pass as well.
  EXPECT_NEAR(*s.invert(0), 2.2250738585072014e-308, 1e-320);
  EXPECT_TRUE(std::isfinite(*s.map_number(-5)));  // raised to the smallest normal
}

}  // namespace
}  // namespace lumo::charts
