// The room of the time charts' edge labels: what is measured, the margins made of it, and that a
// chart view measures again only when the texts can have changed.

#include "charts/margins.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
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
#include "lumo/l10n/locale.hpp"
#include "lumo/testing/isolated.hpp"
#include "res/locales.hpp"

// A namespace of their own: the test files are compiled as one unit.
namespace tickora::charts::edge_tests {
namespace {

using lumo::charts::FontSpec;
using lumo::charts::PlotMargins;
using lumo::charts::TextMetrics;
using ::testing::Contains;
using testing::loaded;
using ::testing::Not;
using testing::quote_of;
using testing::ramp;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Measures by the estimate (0.6 x size per character, 1.2 x size high) and keeps every text.
struct Recorder {
  std::vector<std::string> texts;
  MeasureFn fn() {
    return [this](std::string_view text, const FontSpec& font) {
      texts.emplace_back(text);
      return lumo::charts::estimate_text_metrics(text, font.size);
    };
  }
};

double day(const char* iso) {
  return session_date(iso).number;
}

// The price chart's room over its quote, range and the locale: drawn again and again, resized,
// or with a reloaded quote of the same prices, it measures nothing more; a new range, new prices,
// another locale or font measure once more; inputs seen a little earlier are still kept.
TEST(EdgeRoom, MeasuresAgainOnlyWhenItsTextsCanChange) {
  testing::in_english([] {
    Recorder recorder;
    auto state = QuoteStateSignal::create(loaded(quote_of(ramp(300))));
    auto range = lumo::reactive::Signal<std::uint32_t>::create(3);
    FontSpec font;
    auto room = std::make_shared<EdgeRoom>(price_label, 4, recorder.fn());
    auto margins = [&](double width) {
      auto fn = edge_margins_fn(
          EdgeLayout{}, font,
          [&] { return std::pair{price_domain(state, range), volume_domain(state, range)}; }, room);
      return (*fn)(width, 280);
    };

    struct Step {
      const char* what;
      std::function<void()> change;
      double width;
      bool measures;
    };
    const Step steps[] = {
        {"first draw", [] {}, 900, true},
        {"drawn again", [] {}, 900, false},
        {"resized", [] {}, 480, false},
        {"range All", [&] { range.set(4); }, 480, true},
        {"range 1Y again", [&] { range.set(3); }, 480, false},
        {"same prices reloaded", [&] { state.set(loaded(quote_of(ramp(300)))); }, 480, false},
        {"new prices", [&] { state.set(loaded(quote_of(ramp(300, 10000, 7.5)))); }, 480, true},
        {"French", [] { lumo::l10n::set_locale_tag("fr"); }, 480, true},
        {"English again", [] { lumo::l10n::set_locale_tag("en"); }, 480, false},
        {"larger font", [&] { font.size = 14; }, 480, true},
        {"quote gone", [&] { state.set(quotes::QuoteLoading{}); }, 480, true},
        {"drawn empty again", [] {}, 900, false},
    };
    for (const Step& s : steps) {
      SCOPED_TRACE(s.what);
      s.change();
      recorder.texts.clear();
      EXPECT_TRUE(margins(s.width).has_value());
      if (s.measures) {
        EXPECT_FALSE(recorder.texts.empty());
      } else {
        EXPECT_EQ(recorder.texts, std::vector<std::string>{});
      }
    }
  });
}

// With room for one entry, two inputs taking turns measure at every turn; the kept entries never
// outgrow the capacity, so the least recently drawn inputs are measured again.
TEST(EdgeRoom, KeepsTheMostRecentInputs) {
  testing::in_english([] {
    Recorder recorder;
    auto inputs = [](double high) {
      return EdgeInputs{std::pair{1.0, high}, std::nullopt, "en", FontSpec{}};
    };
    EdgeRoom one(price_label, 4, recorder.fn(), 1);
    (void)one.measures(inputs(10));
    (void)one.measures(inputs(20));
    const std::size_t two = recorder.texts.size();
    (void)one.measures(inputs(10));
    EXPECT_EQ(recorder.texts.size(), 3 * two / 2);

    EdgeRoom room(price_label, 4, recorder.fn());
    for (std::size_t i = 0; i <= EdgeRoom::kCapacity; ++i) (void)room.measures(inputs(10.0 + i));
    recorder.texts.clear();
    (void)room.measures(inputs(10.0 + EdgeRoom::kCapacity));  // the most recent: kept
    EXPECT_TRUE(recorder.texts.empty());
    (void)room.measures(inputs(10));  // the oldest: dropped for the ninth
    EXPECT_FALSE(recorder.texts.empty());
  });
}

// The texts measured: every digit, the value axis's ends with each digit written as the widest
// (all alike under the estimate), the line, and the label of the first month tick the time axis
// draws, with where it stands along the axis.
TEST(EdgeRoom, MeasuresTheFirstMonthLabelWhereTheAxisPutsIt) {
  testing::in_english([] {
    struct Case {
      const char* name;
      double from, to;
      const char* first_label;
      double at;
    };
    const Case cases[] = {
        // Two years: six-month ticks, the first on the axis's left edge.
        {"two years", day("2024-07-01"), day("2026-07-01"), "Jul 2024", 0.0},
        // One year from mid-July: three-month ticks from 1 October, 78 of 365 days in.
        {"one year", day("2024-07-15"), day("2025-07-15"), "Oct 2024", 78.0 / 365.0},
        // A month: weekly ticks, written with their day.
        {"one month", day("2025-06-02"), day("2025-06-30"), nullptr, kNaN},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      Recorder recorder;
      const EdgeInputs in{std::pair{99.5, 1234.5}, std::pair{c.from, c.to}, "en", FontSpec{}};
      const EdgeMeasures m = measure_edges(in, price_label, 4, recorder.fn());
      EXPECT_NEAR(m.value_width, 0.6 * 11 * std::string("1,234.50").size(), 1e-9);
      EXPECT_NEAR(m.line, 1.2 * 11, 1e-9);
      ASSERT_FALSE(recorder.texts.empty());
      const std::string& last = recorder.texts.back();
      EXPECT_NEAR(m.first_date_width, 0.6 * 11 * static_cast<double>(last.size()), 1e-9);
      if (c.first_label != nullptr) {
        EXPECT_EQ(last, c.first_label);
        EXPECT_NEAR(m.first_date_at, c.at, 1e-9);
      } else {
        EXPECT_GT(m.first_date_at, 0.0);
        EXPECT_LT(m.first_date_at, 1.0);
      }
    }
    // Without a value extent or dates only the line is measured.
    Recorder recorder;
    const EdgeMeasures empty = measure_edges(EdgeInputs{std::nullopt, std::nullopt, "en", {}},
                                             price_label, 4, recorder.fn());
    EXPECT_EQ(recorder.texts, std::vector<std::string>{"0"});
    EXPECT_EQ(empty.value_width, 0);
    EXPECT_TRUE(std::isnan(empty.first_date_at));
  });
}

// The margins made of the measures on a canvas 900 wide, design room (8, 12, 20, 56).
TEST(EdgeMargins, WidenTheDesignWhereLabelsNeedIt) {
  struct Case {
    const char* name;
    EdgeMeasures m;
    bool date_labels;
    double width;
    PlotMargins expected;
  };
  const Case cases[] = {
      // Nothing measured: the design.
      {"empty", {0, 0, 0, kNaN}, true, 900, {8, 12, 20, 56}},
      // Labels 20 wide with a 13-point line fit the design's 56 on the right (20 + 14 + 13 + 2);
      // 30 wide they take 59.
      {"short values", {20, 13, 50, 0.4}, true, 900, {8, 12, 20, 56}},
      {"values past the design", {30, 13, 50, 0.4}, true, 900, {8, 12, 20, 59}},
      // Wide prices take what they need.
      {"wide values", {70.2, 13, 50, 0.4}, true, 900, {8, 12, 20, 100}},
      // A tall line pushes the month labels' line down.
      {"tall line", {20, 16, 50, 0.4}, true, 900, {8, 12, 22, 56}},
      {"no month labels", {20, 16, 50, 0.4}, false, 900, {8, 12, 20, 56}},
      // The first month tick on the left edge: half its label and 4 points.
      {"tick on the edge", {20, 13, 50, 0}, true, 900, {8, 29, 20, 56}},
      // Slightly in: the tick at left + 0.01 x (900 - left - 56) stands 29 from the edge.
      {"tick near the edge", {20, 13, 50, 0.01}, true, 900, {8, 21, 20, 56}},
      // Far in, or on the right edge: the design's left.
      {"tick far in", {20, 13, 50, 0.3}, true, 900, {8, 12, 20, 56}},
      {"tick on the right edge", {20, 13, 50, 1}, true, 900, {8, 12, 20, 56}},
      // A canvas with no room for a plot keeps the design's left.
      {"canvas too narrow", {20, 13, 50, 0}, true, 80, {8, 12, 20, 56}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EdgeLayout layout;
    layout.date_labels = c.date_labels;
    const PlotMargins m = edge_margins(c.m, layout, c.width);
    EXPECT_EQ(m.top, c.expected.top);
    EXPECT_EQ(m.left, c.expected.left);
    EXPECT_EQ(m.bottom, c.expected.bottom);
    EXPECT_EQ(m.right, c.expected.right);
  }
}

// The month labels as the chart draws them (centred under their ticks, not turned), at 900 x 280.
struct Label {
  std::string text;
  double left, right;
};
std::vector<Label> centred_labels(const lumo::charts::ChartDescription& d) {
  lumo::core::DrawList list;
  lumo::charts::chart_draw_static(d, d.interactions, list, false, 900, 280);
  using lumo::core::DrawCommand;
  std::vector<Label> out;
  std::vector<bool> saved;
  bool turned = false;  // under a transform: the value axis's title
  for (const DrawCommand& c : list) {
    if (c.get_if<DrawCommand::Save>() != nullptr) saved.push_back(turned);
    if (c.get_if<DrawCommand::Transform>() != nullptr) turned = true;
    if (c.get_if<DrawCommand::Restore>() != nullptr && !saved.empty()) {
      turned = saved.back();
      saved.pop_back();
    }
    const auto* t = c.get_if<DrawCommand::Text>();
    if (t == nullptr || turned || t->style.halign != lumo::core::TextHAlign::Center) continue;
    const double w = lumo::charts::measure_text(t->text, d.font()).width;
    out.push_back({t->text, t->x - w / 2, t->x + w / 2});
  }
  return out;
}

// The price and the drawdown chart of 300 falling sessions from 1 January, over range `range`.
std::pair<lumo::charts::ChartDescription, lumo::charts::ChartDescription> time_charts(
    std::uint32_t range) {
  auto state = QuoteStateSignal::create(loaded(quote_of(ramp(300, 100, -0.1))));
  auto chosen = lumo::reactive::Signal<std::uint32_t>::create(range);
  return {price_chart_description(state, chosen, lumo::reactive::Signal<bool>::create(false),
                                  lumo::charts::ReadOutSignal::create(std::nullopt)),
          drawdown_description(state, chosen)};
}

// Sessions from 1 January: over "All" the first month tick stands on the plot's left edge, and
// its label, centred there, is drawn whole inside the price and the drawdown chart; the plot
// moves right only as far as the label needs.
TEST(TimeCharts, FirstMonthLabelOnThePlotsLeftEdgeIsDrawnWhole) {
  testing::in_english([] {
    const auto [price, drawdown] = time_charts(4);
    for (const auto* d : {&price, &drawdown}) {
      const std::vector<Label> labels = centred_labels(*d);
      ASSERT_FALSE(labels.empty());
      EXPECT_EQ(labels.front().text, "Jan 2024");
      for (const Label& l : labels) {
        SCOPED_TRACE(l.text);
        EXPECT_GE(l.left, 0.0);
        EXPECT_LE(l.right, 900.0);
      }
      EXPECT_LT(labels.front().left, 6.0);
    }
  });
}

// Every text a chart draws at 900 x 280.
std::vector<std::string> drawn_texts(const lumo::charts::ChartDescription& d) {
  lumo::core::DrawList list;
  lumo::charts::chart_draw_static(d, d.interactions, list, false, 900, 280);
  std::vector<std::string> out;
  for (const lumo::core::DrawCommand& c : list) {
    if (const auto* t = c.get_if<lumo::core::DrawCommand::Text>()) out.push_back(t->text);
  }
  return out;
}

// The marks name their fields in English ("Price"); the value axis's title is the catalog's text
// in the language shown, and a change of language shows at the next draw of the same chart.
TEST(TimeCharts, AxisTitlesAreInTheLanguageShown) {
  lumo::testing::isolated([] {
    res::locales::install();
    const auto [price, drawdown] = time_charts(3);
    struct Case {
      const char* locale;
      const char* price;
      const char* drawdown;
    };
    for (const Case c : {Case{"fr", "Prix", "Repli"}, Case{"en", "Price", "Drawdown"},
                         Case{"zh-CN", "价格", "回撤"}}) {
      SCOPED_TRACE(c.locale);
      lumo::l10n::set_locale_tag(c.locale);
      const std::vector<std::string> price_texts = drawn_texts(price);
      const std::vector<std::string> drawdown_texts = drawn_texts(drawdown);
      EXPECT_THAT(price_texts, Contains(c.price));
      EXPECT_THAT(drawdown_texts, Contains(c.drawdown));
      if (std::string_view(c.locale) != "en") {
        EXPECT_THAT(price_texts, Not(Contains("Price")));
        EXPECT_THAT(drawdown_texts, Not(Contains("Drawdown")));
      }
    }
  });
}

// The drawdown chart's value axis, whose ends its labels are measured from: the deepest drawdown
// rounded down as the engine's nice domain rounds it, up to 0.
TEST(DrawdownExtent, RoundsTheDeepestPointDown) {
  struct Case {
    std::vector<double> closes;
    std::uint32_t range;
    Extent expected;
  };
  const Case cases[] = {
      {{100, 120, 90, 130}, 4, std::pair{-25.0, 0.0}},
      {{100, 80, 120, 110}, 4, std::pair{-20.0, 0.0}},
      {{100, 97, 96.5, 99}, 4, std::pair{-4.0, 0.0}},
      {{100, 5}, 4, std::pair{-100.0, 0.0}},
      {{100, 101, 102}, 4, std::pair{-1.0, 0.0}},  // never below its peak: two ticks still
      {{100}, 4, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.closes));
    EXPECT_EQ(drawdown_extent(loaded(quote_of(c.closes)), c.range), c.expected);
  }
  EXPECT_EQ(drawdown_extent(quotes::QuoteLoading{}, 3), std::nullopt);
}

}  // namespace
}  // namespace tickora::charts::edge_tests
