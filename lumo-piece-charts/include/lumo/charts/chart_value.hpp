#pragma once
// The values a chart mark carries: categories, quantities and instants, and the texts derived from
// them.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace lumo::charts {

// One channel value of a mark. Dates are seconds since 1970-01-01 00:00 UTC; a date that failed to
// parse travels as NaN.
struct ChartValue {
  enum class Kind : std::uint8_t { Text = 0, Number = 1, Date = 2 };

  Kind kind = Kind::Number;
  std::string text;     // Text only
  double number = 0.0;  // Number and Date

  [[nodiscard]] static ChartValue of_text(std::string t) { return {Kind::Text, std::move(t), 0.0}; }
  [[nodiscard]] static ChartValue of_number(double v) { return {Kind::Number, {}, v}; }
  [[nodiscard]] static ChartValue of_date(double v) { return {Kind::Date, {}, v}; }

  [[nodiscard]] bool is_text() const { return kind == Kind::Text; }
  // Number or Date.
  [[nodiscard]] bool is_numeric() const { return kind != Kind::Text; }
  // A text, or a number or date that is neither infinite nor NaN.
  [[nodiscard]] bool is_finite() const;
  // The number of a Number or Date, none for a Text.
  [[nodiscard]] std::optional<double> as_number() const;

  // Same kind and equal value; numbers compare as doubles, so NaN is never equal.
  friend bool operator==(const ChartValue& a, const ChartValue& b);
};

// The shortest decimal text that reads back as the same double, without exponent and without a
// fraction part when integral: 2, 0.5, 86400.
[[nodiscard]] std::string number_display_text(double v);
// The shortest round-trip text that always keeps a fraction part (2.0) and switches to exponent
// form (1e16, 1.5e-5) when the magnitude is at least 1e16 or below 1e-4 and not zero.
[[nodiscard]] std::string number_key_text(double v);

// A Number or Date as number_display_text, a Text as itself. Series keys, group keys and band
// categories are display texts.
[[nodiscard]] std::string display_text(const ChartValue& v);
// A Number or Date as number_key_text, a Text as itself: how marks are grouped by x.
[[nodiscard]] std::string x_key(const ChartValue& v);

// Seconds since 1970-01-01 00:00 UTC of the calendar date at the start of `text` ("2023-02-31"
// counts as 2023-03-03; a time part after "T" is ignored). None when the text holds no date.
[[nodiscard]] std::optional<double> parse_iso_date(std::string_view text);

}  // namespace lumo::charts
