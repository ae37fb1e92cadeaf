#pragma once
// Numbers, percentages and dates in a locale.
//
// The first three read the current locale; the rest take the tag. Numbers are rounded half to even
// from their shortest decimal text; values that are not finite read "NaN", "inf" and "-inf". Locale
// data that cannot serve a tag (an empty tag, for example) gives plain texts. Every Arabic locale
// writes Latin digits, as "ar" does: "ar-EG" formats as "ar-EG-u-nu-latn" ("12.5", "50%").

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

namespace lumo::l10n {

// Fields shown by format_datetime (fallback pattern in parentheses).
enum class DateTimeStyle : std::uint8_t {
  Year = 0,              // YYYY
  YearMonth = 1,         // YYYY-MM
  Month = 2,             // MM
  MonthDay = 3,          // MM-DD
  YearMonthDay = 4,      // YYYY-MM-DD
  HourMinute = 5,        // hh:mm
  HourMinuteSecond = 6,  // hh:mm:ss
  // Other codes show the year, like Year.
};

// A date and time of the proleptic Gregorian calendar, in UTC.
struct CivilDateTime {
  std::int64_t year = 1970;
  unsigned month = 1;  // 1..12
  unsigned day = 1;    // 1..31
  unsigned hour = 0;
  unsigned minute = 0;
  unsigned second = 0;
  bool operator==(const CivilDateTime&) const = default;
};

// Grouped number with exactly `digits` fraction digits (at most 20 through the locale data).
[[nodiscard]] std::string format_number(std::size_t digits, double value);
// The ratio times 100 with the locale's percent sign: 0.125 with 1 digit is "12.5%" in "en".
[[nodiscard]] std::string format_percent(std::size_t digits, double ratio);
// A time in seconds since 1970-01-01 00:00:00 UTC, with the fields of `style`.
[[nodiscard]] std::string format_datetime(DateTimeStyle style, double seconds);

[[nodiscard]] std::string format_decimal(std::string_view locale, std::size_t digits, double value);
[[nodiscard]] std::string format_percent_value(std::string_view locale, std::size_t digits,
                                               double value);
[[nodiscard]] std::string civil_datetime(std::string_view locale, DateTimeStyle style,
                                         double seconds);

// The plain text of a style: YYYY-MM-DD, hh:mm:ss and their parts; an unknown code gives YYYY.
[[nodiscard]] std::string format_datetime_fallback(DateTimeStyle style, const CivilDateTime& value);

// The date and time of whole seconds since 1970-01-01 00:00:00 UTC.
[[nodiscard]] CivilDateTime civil_from_seconds(std::int64_t seconds);

// Prefix and suffix of the percent sign around formatted digits in a locale.
[[nodiscard]] std::pair<std::string, std::string> percent_affixes(std::string_view tag,
                                                                  std::string_view digits);

}  // namespace lumo::l10n
