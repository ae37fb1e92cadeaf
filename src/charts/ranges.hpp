#pragma once
// What every chart of the application shares: the range table and the window cut, the colours of
// rise and fall, the series palette, the date of a session and the axis label formatters.

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "lumo/charts/chart_value.hpp"
#include "lumo/charts/series.hpp"
#include "lumo/core/draw_list.hpp"
#include "lumo/pieces/text_value.hpp"

namespace tickora::charts {

using lumo::core::Color;

struct RangeRow {
  std::string_view label;
  std::size_t sessions;  // the unsigned maximum for "All"
};

// The chart ranges; a range index is a row number, and any index above 4 counts as 4.
inline constexpr std::array<RangeRow, 5> RANGES{{{"1M", 22},
                                                 {"3M", 66},
                                                 {"6M", 132},
                                                 {"1Y", 252},
                                                 {"All", std::numeric_limits<std::size_t>::max()}}};

// The picker label of a range: "All" in the interface language, the others as the table writes
// them ("1M"); follows the language.
[[nodiscard]] lumo::pieces::TextValue range_label(std::uint32_t range);

// The index clamped into the table.
[[nodiscard]] std::uint32_t clamp_range(std::uint32_t range);

// The last min(N, n) sessions of a series of n: [start, start + length).
struct Window {
  std::size_t start = 0;
  std::size_t length = 0;
  // Fewer than two sessions draw nothing.
  [[nodiscard]] bool drawable() const { return length >= 2; }
};
[[nodiscard]] Window range_window(std::size_t count, std::uint32_t range);
// The last min(sessions, count) sessions.
[[nodiscard]] Window last_sessions(std::size_t count, std::size_t sessions);

// Colours (components 0..1). Rise and fall are the one palette of the charts and the pages (the
// change chips, the breadth tiles): a quote rises when quotes::day_change says so.
inline constexpr Color RISE{52.0 / 255.0, 199.0 / 255.0, 89.0 / 255.0, 1.0};  // #34C759
inline constexpr Color FALL{1.0, 59.0 / 255.0, 48.0 / 255.0, 1.0};            // #FF3B30
// RISE and FALL with the given opacity.
[[nodiscard]] Color up(double alpha = 1.0);
[[nodiscard]] Color down(double alpha = 1.0);
[[nodiscard]] Color average20(double alpha = 0.95);
[[nodiscard]] Color average50(double alpha = 0.95);
[[nodiscard]] Color reference_grey(double alpha = 0.55);
// The dashed grey reference look (line width 1, dash 5 on 5 off) given to `rule`.
[[nodiscard]] lumo::charts::ChartSeries reference_rule(lumo::charts::ChartSeries rule);

// The colour of the n-th series (index modulo 8).
[[nodiscard]] Color palette(std::uint64_t index);

// A session's date as a chart value: seconds at the start of its UTC day, NaN when the text holds
// no date.
[[nodiscard]] lumo::charts::ChartValue session_date(std::string_view date);

// Label formatters: numeric values (numbers and dates alike) in the locale's formats, texts empty.
[[nodiscard]] std::string price_label(const lumo::charts::ChartValue& value);    // 2 digits
[[nodiscard]] std::string index_label(const lumo::charts::ChartValue& value);    // 0 digits
[[nodiscard]] std::string percent_label(const lumo::charts::ChartValue& value);  // v / 100
[[nodiscard]] std::string move_label(const lumo::charts::ChartValue& value);     // signed, 1 digit
// v / 100 with `digits` fraction digits.
[[nodiscard]] std::string percent_label(const lumo::charts::ChartValue& value, int digits);

// The ticks of a percent axis from `low` to `high`: every multiple of the smallest step of 1, 2
// or 5 times a power of ten (0.01 at the least) of which at most `most` fall in the range, and
// the fraction digits that step needs. Nothing when the range is not finite or is reversed.
struct PercentTicks {
  std::vector<double> values;
  int digits = 0;
};
[[nodiscard]] PercentTicks percent_ticks(double low, double high, std::size_t most);

// The twelve months as the locale writes a month alone, January first.
[[nodiscard]] std::array<std::string, 12> month_labels();

}  // namespace tickora::charts
