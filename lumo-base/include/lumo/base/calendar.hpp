#pragma once
// The proleptic Gregorian calendar counted in days from 1970-01-01, the one conversion between
// civil dates and day numbers in the system. Within the years std::chrono covers (-32767..32767)
// std::chrono does the work; beyond them the era arithmetic runs in 128 bits, so no year of a
// 64-bit value overflows.

#include <cstdint>

namespace lumo::calendar {

// A day count that holds the days of every 64-bit year.
__extension__ typedef __int128 WideDays;

struct Date {
  std::int64_t year = 1970;
  unsigned month = 1;  // 1..12
  unsigned day = 1;    // 1..31
  bool operator==(const Date&) const = default;
};

// Days from 1970-01-01 to the date (negative before it). `month` must be 1..12 (else a panic);
// `day` counts on from the first of the month, so day 31 of a 30-day month is the next month's 1st.
[[nodiscard]] WideDays days_from_civil(std::int64_t year, unsigned month, unsigned day);

// The date `days` days after 1970-01-01.
[[nodiscard]] Date civil_from_days(std::int64_t days) noexcept;

// Whole days of `seconds` since 1970-01-01 00:00 UTC, rounded towards minus infinity, and the
// second of that day (0..86399).
struct DaySecond {
  std::int64_t days;
  std::uint32_t second;
};
[[nodiscard]] DaySecond split_seconds(std::int64_t seconds) noexcept;

}  // namespace lumo::calendar
