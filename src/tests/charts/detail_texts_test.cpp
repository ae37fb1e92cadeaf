// The detail page's texts and figures: the number formats, and for every demo document the
// figures the page shows, checked against values worked out here from the document itself.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>

#include "chart_test_support.hpp"
#include "charts/analysis.hpp"
#include "charts/price_chart.hpp"
#include "charts/ranges.hpp"
#include "lumo/localization_ui/text.hpp"
#include "pages/common/pages.hpp"
#include "pages/detail/detail_page.hpp"
#include "quotes/quote.hpp"

namespace tickora::detail_page {
namespace {

using charts::testing::in_english;
using charts::testing::loaded;

// Two tables share one struct, so in the volume rows `two` holds the whole expected text, unit
// included. The loops call the page's own formatters; the local fixed2 further down is not
// involved here.
TEST(DetailFormats, TwoDecimalsAndVolumes) {
  struct Case {
    double value;
    const char* two;
  };
  // The results follow the stored binary value: 2.675 is held slightly below itself and gives
  // 2.67, while 12.345 is held slightly above and gives 12.35. The last two rows fix where the
  // form changes: 999999999999.5 is still written out, a magnitude of 1e12 has an exponent.
  const Case decimals[] = {{2.675, "2.67"},
                           {12.345, "12.35"},
                           {-3.5, "-3.50"},
                           {0, "0.00"},
                           {1.7e308, "1.70e+308"},
                           {-1e12, "-1.00e+12"},
                           {999999999999.5, "999999999999.50"}};
  for (const Case& c : decimals) EXPECT_EQ(pages::fixed2(c.value), c.two);
  // The unit is picked before rounding, so 999999 stays in thousands and becomes 1000.0K instead
  // of 1.00M. K has one decimal, M and B have two. The huge negative value gets no unit, and the
  // smallest positive double prints 0.00 where an exact zero prints 0.
  const Case volumes[] = {{1234567, "1.23M"},
                          {999, "999"},
                          {1500, "1.5K"},
                          {2.5e9, "2.50B"},
                          {1000, "1.0K"},
                          {532.5, "532.5"},
                          {0, "0"},
                          {999999, "1000.0K"},
                          {1.7e308, "1.70e+299B"},
                          {-1.7e308, "-1.70e+308"},
                          {5e-324, "0.00"}};
  for (const Case& c : volumes) EXPECT_EQ(volume_text(c.value), c.two) << c.value;
}

TEST(DetailTexts, ByQuoteState) {
  in_english([] {
    const quotes::QuoteState loading = quotes::QuoteLoading{};
    const quotes::QuoteState failed =
        quotes::QuoteFailed{std::make_shared<const quotes::QuoteError>(
            quotes::QuoteError{"XYZ: no data (unknown symbol?)"})};
    // Neither state holds a quote, so the same placeholders are expected from both: an ellipsis
    // for the price and empty text for the rest. Pointers let the loop visit the two states
    // without copying them.
    for (const quotes::QuoteState* s : {&loading, &failed}) {
      EXPECT_EQ(price_text(*s), "\u2026");
      EXPECT_EQ(name_text(*s), "");
      EXPECT_EQ(stat_text(*s, Stat::Open), "");
      EXPECT_EQ(range_low_text(*s, charts::LevelForm::Day), "");
      EXPECT_EQ(change_text(*s, quotes::ChipMode::Both), "");
    }
    EXPECT_TRUE(is_loading(loading));
    EXPECT_FALSE(is_failed(loading));
    EXPECT_TRUE(is_failed(failed));
    EXPECT_EQ(error_text(loading), "");
    EXPECT_EQ(error_sentence("XYZ", loading), "");
    EXPECT_EQ(error_sentence("XYZ", failed),
              lumo::l10n_ui::Text::message("detail_error_sentence").arg("symbol", "XYZ").resolve());
    // The sentence says that the load failed; the detail is the load's own text, once.
    EXPECT_EQ(error_text(failed), "XYZ: no data (unknown symbol?)");

    // Twelve closes: both averages are the mean of all twelve.
    quotes::Quote q = charts::testing::quote_of(charts::testing::ramp(12, 10));
    // The expected 15.50 is the mean of twelve closes running from 10 to 21: 186 / 12. With fewer
    // than 20 sessions both averages fall back to what there is. Later checks call loaded(q) again
    // after editing q, so that they see the new fields.
    const quotes::QuoteState s = loaded(q);
    EXPECT_EQ(stat_text(s, Stat::Sma20), "15.50");
    EXPECT_EQ(stat_text(s, Stat::Sma50), "15.50");
    EXPECT_EQ(stat_text(s, Stat::Sessions), "12");
    // A price above every close: the 52-week high is the price.
    q.price = 99;
    EXPECT_EQ(range_high_text(loaded(q), charts::LevelForm::Week52), "99.00");
    // A zero previous close gives a 0 % change, not a division by zero.
    q.previous_close = 0;
    EXPECT_EQ(change_text(loaded(q), quotes::ChipMode::Percent), "+0.00%");
    q.previous_close = 100;
    // Price 99 against 100 is a change of -1, or 1 %. The sign is U+2212, not the ASCII hyphen,
    // and it stands once in front: the percentage in brackets has none.
    EXPECT_EQ(change_text(loaded(q), quotes::ChipMode::Both), "\u22121.00 (1.00%)");
    EXPECT_EQ(change_text(loaded(q), quotes::ChipMode::Absolute), "\u22121.00");
  });
}

// What the demo document says, read without the application's reader.
struct Raw {
  std::string name;
  double price = 0, day_high = 0, day_low = 0;
  std::vector<double> closes;
  std::vector<std::string> dates;
  double open = 0;
};

// Walks the JSON directly, so that a mistake in quotes::parse_chart can't hide in the expected
// values. The keys reached with [] must exist, because on a const json that operator inserts
// nothing; a missing shortName is allowed and reads as empty text.
Raw read_raw(const std::filesystem::path& path) {
  std::ifstream in(path);
  const nlohmann::json doc = nlohmann::json::parse(in);
  const nlohmann::json& result = doc["chart"]["result"][0];
  const nlohmann::json& meta = result["meta"];
  const nlohmann::json& quote = result["indicators"]["quote"][0];
  Raw raw;
  raw.name = meta.value("shortName", "");
  raw.price = meta["regularMarketPrice"].get<double>();
  raw.day_high = meta["regularMarketDayHigh"].get<double>();
  raw.day_low = meta["regularMarketDayLow"].get<double>();
  const auto& stamps = result["timestamp"];
  for (std::size_t i = 0; i < stamps.size(); ++i) {
    // A session without a numeric close is dropped from both vectors, which keeps closes[i] and
    // dates[i] about the same session. The month table below relies on that.
    if (!quote["close"][i].is_number()) continue;
    raw.closes.push_back(quote["close"][i].get<double>());
    const std::int64_t t = stamps[i].get<std::int64_t>();
    raw.dates.push_back(quotes::utc_date(t));
    // Overwritten on every kept session, so the value left at the end belongs to the last session
    // that has a close; if its open is not a number, the result is 0.
    raw.open = quote["open"][i].is_number() ? quote["open"][i].get<double>() : 0.0;
  }
  return raw;
}

// A plain two-decimal format, separate from pages::fixed2. It has no exponent form, so the two can
// be compared for magnitudes below 1e12 only, which also fit the buffer easily.
std::string fixed2(double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.2f", v);
  return buf;
}

// Takes at most the last n values: with 12 values and n = 20, k is 12 and the sum starts at index
// 0. The vector must not be empty, since 0 / 0 would give NaN.
double mean_of_last(const std::vector<double>& v, std::size_t n) {
  const std::size_t k = std::min(n, v.size());
  double sum = 0;
  for (std::size_t i = v.size() - k; i < v.size(); ++i) sum += v[i];
  return sum / static_cast<double>(k);
}

// Each document is read twice, by the application's parser and by read_raw, and the texts from the
// one are compared with figures from the other. A failed ASSERT returns from the closure, so the
// remaining documents and the final count are then not checked.
TEST(DetailDemo, FiguresOfEveryDemoSymbol) {
  in_english([] {
    std::size_t documents = 0;
    for (const auto& entry : std::filesystem::directory_iterator(TICKORA_DEMO_DIR)) {
      if (entry.path().extension() != ".json") continue;
      ++documents;
      SCOPED_TRACE(entry.path().filename().string());
      std::ifstream in(entry.path());
      std::stringstream text;
      text << in.rdbuf();
      const auto parsed = quotes::parse_chart(text.str(), "DEMO");
      ASSERT_TRUE(parsed.has_value()) << parsed.error();
      const quotes::QuoteState state = loaded(*parsed);
      const Raw raw = read_raw(entry.path());
      const std::size_t n = raw.closes.size();
      // Needed before the indexing below: closes[n - 2] and end() - 252 would otherwise reach in
      // front of the vector.
      ASSERT_GE(n, 252u);

      EXPECT_EQ(name_text(state), raw.name);
      EXPECT_EQ(price_text(state), fixed2(raw.price));
      EXPECT_EQ(stat_text(state, Stat::PrevClose), fixed2(raw.closes[n - 2]));
      EXPECT_EQ(stat_text(state, Stat::Open), fixed2(raw.open));
      EXPECT_EQ(stat_text(state, Stat::Sessions), std::to_string(n));
      const double diff = raw.price - raw.closes[n - 2];
      // The percentage is taken without its sign because the expected text puts the sign in front
      // itself. An unchanged price counts as a rise and gets a plus.
      const double pct = std::fabs(diff / raw.closes[n - 2] * 100);
      EXPECT_EQ(change_text(state, quotes::ChipMode::Percent),
                (diff >= 0 ? "+" : "\u2212") + fixed2(pct) + "%");
      EXPECT_EQ(range_low_text(state, charts::LevelForm::Day), fixed2(raw.day_low));
      EXPECT_EQ(range_high_text(state, charts::LevelForm::Day), fixed2(raw.day_high));
      // The 52-week window is the last 252 sessions. The current price is compared as well, since
      // it may lie outside every close in the window.
      const std::vector<double> year(raw.closes.end() - 252, raw.closes.end());
      EXPECT_EQ(range_low_text(state, charts::LevelForm::Week52),
                fixed2(std::min(raw.price, *std::min_element(year.begin(), year.end()))));
      EXPECT_EQ(range_high_text(state, charts::LevelForm::Week52),
                fixed2(std::max(raw.price, *std::max_element(year.begin(), year.end()))));
      EXPECT_EQ(stat_text(state, Stat::Sma20), fixed2(mean_of_last(raw.closes, 20)));
      EXPECT_EQ(stat_text(state, Stat::Sma50), fixed2(mean_of_last(raw.closes, 50)));

      // The chart's averages at the last session are the same means.
      const charts::Marks price = charts::price_marks(state, 0, true);
      // Later marks overwrite earlier ones of the same series, so the value of the last session
      // remains as long as marks run from old to new. A series that is missing would read as 0 and
      // fail the comparison.
      std::map<std::string, double> last_average;
      for (const auto& m : price) {
        if (m.series) last_average[m.series->value.text.str()] = m.y->value.number;
      }
      EXPECT_NEAR(last_average["20-day"], mean_of_last(raw.closes, 20), 1e-6);
      EXPECT_NEAR(last_average["50-day"], mean_of_last(raw.closes, 50), 1e-6);

      // The last whole month's return: its last close against the month before's.
      std::map<std::string, double> month_end;  // "YYYY-MM" -> last close
      // Overwriting leaves the last close of each month, and the "YYYY-MM" keys sort in order of
      // time.
      for (std::size_t i = 0; i < n; ++i) month_end[raw.dates[i].substr(0, 7)] = raw.closes[i];
      // Three months are needed: the newest, which may be unfinished, the whole month before it,
      // and one more whose last close is the base. Closes of 100 and then 110 give 10 %.
      ASSERT_GE(month_end.size(), 3u);
      auto it = std::prev(month_end.end(), 2);
      const double expected = (it->second / std::prev(it)->second - 1) * 100;
      const charts::Marks months = charts::monthly_returns_marks(state, false);
      const auto month_mark = std::prev(months.end(), 2);
      const std::string year_text = it->first.substr(0, 4);
      // Characters 5 and 6 hold the month: "2024-03" gives 3, which is index 2 in the labels.
      const unsigned month_number = static_cast<unsigned>(std::stoi(it->first.substr(5, 2)));
      EXPECT_EQ(month_mark->y->value.text, year_text);
      EXPECT_EQ(month_mark->x->value.text, charts::month_labels()[month_number - 1]);
      char label[32];
      // Only a gain gets a plus, so 1.26 becomes +1.3. A loss keeps the ASCII minus that snprintf
      // writes, unlike the change text above.
      std::snprintf(label, sizeof label, "%s%.1f", expected > 0 ? "+" : "", expected);
      EXPECT_EQ(month_mark->label->text, label);

      // The largest drawdown over the whole series.
      double peak = raw.closes[0], worst = 0;
      for (double c : raw.closes) {
        // The peak is raised before the fall is measured, so a new high counts as 0. A peak of 120
        // followed by 90 gives -25.
        peak = std::max(peak, c);
        worst = std::min(worst, (c / peak - 1) * 100);
      }
      double drawn = 0;
      for (const auto& m : charts::drawdown_marks(state, 4, charts::down())) {
        drawn = std::min(drawn, m.y->value.number);
      }
      EXPECT_NEAR(drawn, worst, 1e-9);
    }
    // Catches an empty or incomplete directory, over which the loop would pass with few checks or
    // none.
    EXPECT_EQ(documents, 12u);
  });
}

}  // namespace
}  // namespace tickora::detail_page
