/*
 * Turns plain close lists into the state a chart reads, and inspects the marks that come out.
 * Closes, given directly or by ramp, pass through quote_of and then loaded; on the result side,
 * count_kind filters marks by the name series_of finds. Nothing here keeps state between calls.
 */
#pragma once
// Helpers of the chart and detail-page tests: quotes made from close lists, mark filters and a
// runner that gives each case a fresh thread in the "en" locale.

#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "chart_document.hpp"
#include "lumo/charts/series.hpp"
#include "lumo/l10n/locale.hpp"
#include "lumo/testing/isolated.hpp"
#include "quotes/quote.hpp"
#include "quotes/store.hpp"

namespace tickora::charts::testing {

// Sessions on consecutive days from 2024-01-01 (crossing months), volume 1000 + i.
inline quotes::Quote quote_of(std::vector<double> closes) {
  quotes::Quote q;
  q.symbol = "TST";
  q.name = "Test";
  for (std::size_t i = 0; i < closes.size(); ++i) {
    q.dates.push_back(quotes::utc_date(1704067200 + static_cast<std::int64_t>(i) * 86400));
    q.volumes.push_back(1000.0 + static_cast<double>(i));
  }
  // Moved only after the loop has read its size; from here on, read q.closes, not closes.
  q.closes = std::move(closes);
  q.price = q.closes.empty() ? 0 : q.closes.back();
  // Closes {10, 12} give price 12 and previous close 10; a single close is its own previous, and
  // an empty list gives 0 for both.
  q.previous_close = q.closes.size() > 1 ? q.closes[q.closes.size() - 2] : q.price;
  q.day_high = q.price;
  q.day_low = q.price;
  return q;
}

inline std::vector<double> ramp(std::size_t n, double from = 100, double step = 1) {
  std::vector<double> v;
  for (std::size_t i = 0; i < n; ++i) v.push_back(from + step * static_cast<double>(i));
  return v;
}

inline quotes::QuoteState loaded(quotes::Quote q) {
  return quotes::QuoteLoaded{std::make_shared<const quotes::Quote>(std::move(q))};
}

// A mark without a series yields an empty string, so count_kind with "" counts those too.
inline std::string series_of(const lumo::charts::ChartSeries& m) {
  return m.series ? m.series->value.text.str() : std::string();
}

// The default "*" matches marks with or without a series.
inline std::size_t count_kind(const std::vector<lumo::charts::ChartSeries>& marks,
                              lumo::charts::SeriesKind kind, const std::string& series = "*") {
  std::size_t n = 0;
  for (const auto& m : marks) {
    if (m.kind == kind && (series == "*" || series_of(m) == series)) ++n;
  }
  return n;
}

inline bool same_colour(const lumo::core::Color& a, const lumo::core::Color& b) {
  return std::fabs(a.r - b.r) < 1e-9 && std::fabs(a.g - b.g) < 1e-9 &&
         std::fabs(a.b - b.b) < 1e-9 && std::fabs(a.a - b.a) < 1e-9;
}

template <class F>
void in_english(F f) {
  // The body captures f by reference, so it must finish before in_english returns.
  lumo::testing::isolated([&] {
    lumo::l10n::set_locale_tag("en");
    f();
  });
}

}  // namespace tickora::charts::testing
