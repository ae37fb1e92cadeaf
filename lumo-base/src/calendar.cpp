/*
 * Converts between Gregorian dates and day counts from 1970-01-01, and splits seconds into a day
 * and a second of that day. Both date conversions use std::chrono for years -32767 to 32767 and
 * integer arithmetic beyond, so the two paths must agree where they meet. Only a month outside
 * 1..12 panics.
 */
#include "lumo/base/calendar.hpp"

#include <chrono>

#include "lumo/base/format.hpp"
#include "lumo/base/panic.hpp"

namespace lumo::calendar {
namespace {

namespace chr = std::chrono;

constexpr std::int64_t kChronoMinYear = -32767;
constexpr std::int64_t kChronoMaxYear = 32767;
// The day numbers of -32767-01-01 and 32767-12-31: the dates std::chrono::year_month_day holds.
constexpr std::int64_t kChronoMinDays = -12687428;
constexpr std::int64_t kChronoMaxDays = 11248737;

// Eras of 400 years that start on 0000-03-01, so that the leap day ends each year of the era.
WideDays wide_days_from_civil(WideDays y, WideDays m, WideDays d) {
  y -= m <= 2 ? 1 : 0;
  // Subtracting 399 makes the division round down for negative years: -1 gives era -1 and yoe 399.
  const WideDays era = (y >= 0 ? y : y - 399) / 400;
  const WideDays yoe = y - era * 400;
  const WideDays doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const WideDays doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

Date wide_civil_from_days(WideDays days) {
  const WideDays z = days + 719468;
  const WideDays era = (z >= 0 ? z : z - 146096) / 146097;
  const WideDays doe = z - era * 146097;
  // The last term keeps the era's final day in year 399: 146096 - 100 + 4 - 1 = 145999, and 145999
  // / 365 = 399.
  const WideDays yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const WideDays doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const WideDays mp = (5 * doy + 2) / 153;
  Date out;
  out.day = static_cast<unsigned>(doy - (153 * mp + 2) / 5 + 1);
  out.month = static_cast<unsigned>(mp < 10 ? mp + 3 : mp - 9);
  out.year = static_cast<std::int64_t>(yoe + era * 400 + (out.month <= 2 ? 1 : 0));
  return out;
}

}  // namespace

WideDays days_from_civil(std::int64_t year, unsigned month, unsigned day) {
  if (month < 1 || month > 12) lumo::panic(lumo::format("lumo-base: month {} is not 1..12", month));
  if (year >= kChronoMinYear && year <= kChronoMaxYear) {
    // Counting on from the first lets a day past the month's end carry over: 2023-02-30 counts as
    // March 2.
    const chr::sys_days first{chr::year{static_cast<int>(year)} / chr::month{month} / chr::day{1}};
    return static_cast<WideDays>(first.time_since_epoch().count()) + day - 1;
  }
  return wide_days_from_civil(year, month, day);
}

Date civil_from_days(std::int64_t days) noexcept {
  if (days >= kChronoMinDays && days <= kChronoMaxDays) {
    const chr::year_month_day date{chr::sys_days{chr::days{days}}};
    return {static_cast<int>(date.year()), static_cast<unsigned>(date.month()),
            static_cast<unsigned>(date.day())};
  }
  return wide_civil_from_days(days);
}

DaySecond split_seconds(std::int64_t seconds) noexcept {
  std::int64_t days = seconds / 86400;
  std::int64_t second = seconds % 86400;
  // Division truncates toward zero, so -1 arrives as day 0, second -1 and becomes day -1, second
  // 86399.
  if (second < 0) {
    second += 86400;
    days -= 1;
  }
  return {days, static_cast<std::uint32_t>(second)};
}

}  // namespace lumo::calendar
