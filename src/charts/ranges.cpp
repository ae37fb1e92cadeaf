/*
 * Turns a range index into a label and a window of trailing sessions, and supplies the colours,
 * date conversion and axis texts that charts share. Label and window both pass the index through
 * clamp_range, so they agree even for an index past the end. The value labels return an empty
 * string for text values and format numbers through the localization library; percent_ticks
 * returns its positions together with the number of decimals they need.
 */
#include "charts/ranges.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "lumo/l10n/format.hpp"
#include "lumo/l10n/message.hpp"

namespace tickora::charts {

// The result indexes RANGES directly, so the table must have at least five entries; an index of 7,
// for example, becomes 4.
std::uint32_t clamp_range(std::uint32_t range) {
  return range > 4 ? 4 : range;
}

lumo::pieces::TextValue range_label(std::uint32_t range) {
  const std::uint32_t at = clamp_range(range);
  // The label is a function, so the translation is looked up when the text is read. It captures
  // the clamped index, which keeps the table access in bounds.
  return lumo::pieces::TextValue(lumo::pieces::SharedFn<std::string()>([at]() -> std::string {
    // The largest size_t marks the range without a limit, whose label is translated; the others
    // use the table's label as it stands.
    if (RANGES[at].sessions == std::numeric_limits<std::size_t>::max()) {
      return lumo::l10n::tr("range_all");
    }
    return std::string(RANGES[at].label);
  }));
}

Window last_sessions(std::size_t count, std::size_t sessions) {
  // The comparison keeps the unsigned subtraction from wrapping. With 300 sessions and 252 wanted,
  // the window starts at 48 and has 252; with 10 it starts at 0 and has 10.
  const std::size_t start = count >= sessions ? count - sessions : 0;
  return {start, count - start};
}

Window range_window(std::size_t count, std::uint32_t range) {
  return last_sessions(count, RANGES[clamp_range(range)].sessions);
}

Color up(double alpha) {
  Color colour = RISE;
  colour.a = alpha;
  return colour;
}
Color down(double alpha) {
  Color colour = FALL;
  colour.a = alpha;
  return colour;
}
Color average20(double alpha) {
  return {0.25, 0.55, 1.0, alpha};
}
Color average50(double alpha) {
  return {0.98, 0.68, 0.12, alpha};
}
Color reference_grey(double alpha) {
  return {0.5, 0.5, 0.5, alpha};
}

lumo::charts::ChartSeries reference_rule(lumo::charts::ChartSeries rule) {
  rule.color = reference_grey(0.55);
  rule.stroke_width = 1.0;
  rule.dash = {5, 5};
  return rule;
}

Color palette(std::uint64_t index) {
  // Indexes wrap after eight colours, so 8 gets the same colour as 0. Each entry packs red, green
  // and blue into one byte apiece: 0xE69F00 splits into 230, 159 and 0, then is scaled to about
  // 0.90, 0.62 and 0.
  static constexpr std::uint32_t kColours[8] = {0x0072B2, 0xE69F00, 0x009E73, 0xCC79A7,
                                                0x56B4E9, 0xD55E00, 0xF0E442, 0x787878};
  const std::uint32_t c = kColours[index % 8];
  return {((c >> 16) & 0xFF) / 255.0, ((c >> 8) & 0xFF) / 255.0, (c & 0xFF) / 255.0, 1.0};
}

lumo::charts::ChartValue session_date(std::string_view date) {
  // A date that does not parse becomes NaN, which callers can filter out with a finite check.
  return lumo::charts::ChartValue::of_date(
      lumo::charts::parse_iso_date(date).value_or(std::nan("")));
}

std::string price_label(const lumo::charts::ChartValue& value) {
  return value.is_text() ? std::string() : lumo::l10n::format_number(2, value.number);
}

std::string index_label(const lumo::charts::ChartValue& value) {
  return value.is_text() ? std::string() : lumo::l10n::format_number(0, value.number);
}

std::string percent_label(const lumo::charts::ChartValue& value) {
  // Values are in percent while the formatter takes a fraction, so 12 is passed as 0.12.
  return value.is_text() ? std::string() : lumo::l10n::format_percent(0, value.number / 100);
}

std::string percent_label(const lumo::charts::ChartValue& value, int digits) {
  if (value.is_text()) return {};
  // A value that rounds to zero at these digits is written as zero, never as "-0%".
  const double shown = std::round(value.number * std::pow(10.0, digits)) == 0 ? 0.0 : value.number;
  return lumo::l10n::format_percent(static_cast<std::size_t>(std::max(digits, 0)), shown / 100);
}

PercentTicks percent_ticks(double low, double high, std::size_t most) {
  if (!std::isfinite(low) || !std::isfinite(high) || low > high || most == 0) return {};
  // Steps run upward through 0.01, 0.02, 0.05, 0.1 and so on, and the first that gives no more
  // than the allowed ticks wins. For 0 to 10 with at most five, step 2 gives six and is passed
  // over; step 5 gives 0, 5 and 10.
  for (int exponent = -2; exponent <= 300; ++exponent) {
    for (const double multiple : {1.0, 2.0, 5.0}) {
      const double step = multiple * std::pow(10.0, exponent);
      // A small tolerance keeps a bound that is a multiple up to rounding.
      const double first = std::ceil(low / step - 1e-9);
      const double last = std::floor(high / step + 1e-9);
      if (last - first + 1 > static_cast<double>(most)) continue;
      PercentTicks ticks;
      // Steps below 1 need as many decimals as their negative exponent: 0.05 has exponent -2 and
      // so gets two digits.
      ticks.digits = exponent < 0 ? -exponent : 0;
      for (double k = first; k <= last; ++k) ticks.values.push_back(k * step + 0.0);  // no -0
      return ticks;
    }
  }
  return {};
}

std::string move_label(const lumo::charts::ChartValue& value) {
  if (value.is_text()) return {};
  const double v = value.number;
  // Values this close to zero are written without a sign. Beyond that, only a plus has to be
  // added, as the formatter writes the minus itself.
  if (std::fabs(v) < 1e-9) return lumo::l10n::format_percent(0, 0.0);
  std::string text = lumo::l10n::format_percent(1, v / 100);
  return v > 0 ? "+" + text : text;
}

std::array<std::string, 12> month_labels() {
  std::array<std::string, 12> labels;
  for (unsigned m = 1; m <= 12; ++m) {
    char date[16];
    // A day in the middle of the month keeps a time zone shift of some hours from moving the date
    // into a neighbouring month.
    std::snprintf(date, sizeof date, "2026-%02u-15", m);
    const double seconds = lumo::charts::parse_iso_date(date).value_or(0.0);
    labels[m - 1] = lumo::l10n::format_datetime(lumo::l10n::DateTimeStyle::Month, seconds);
  }
  return labels;
}

}  // namespace tickora::charts
