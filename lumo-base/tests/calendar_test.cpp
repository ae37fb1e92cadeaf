/*
 * Checks the conversions between civil dates and day counts from 1970-01-01, and the split of
 * seconds into days and second of day. Fixed tables pin known values, while round trips through
 * civil_from_days and days_from_civil show that the two stay inverse around the std::chrono year
 * limits and at the ends of the 64-bit range.
 */
#include "lumo/base/calendar.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "lumo/base/format.hpp"
#include "lumo/base/panic.hpp"

namespace lumo::calendar {
namespace {

constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();

// Dates on both sides of the years std::chrono holds, so both ways of counting are checked.
TEST(Calendar, DaysAndDatesAgree) {
  struct Case {
    Date date;
    std::int64_t days;
  };
  // Year 0 exists and is a leap year: from -1-12-31 to 0-3-1 is 1 + 31 + 29 = 61 days, hence
  // -719529 and -719468.
  const Case cases[] = {
      {{1970, 1, 1}, 0},           {{1969, 12, 31}, -1},          {{2000, 2, 29}, 11016},
      {{2000, 3, 1}, 11017},       {{1900, 3, 1}, -25508},        {{1, 1, 1}, -719162},
      {{0, 3, 1}, -719468},        {{-1, 12, 31}, -719529},       {{9999, 12, 31}, 2932896},
      {{-32767, 1, 1}, -12687428}, {{-32768, 12, 31}, -12687429}, {{32767, 12, 31}, 11248737},
      {{32768, 1, 1}, 11248738},   {{32768, 2, 29}, 11248797},    {{40000, 3, 1}, 13890232},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.date.year << "-" << c.date.month << "-" << c.date.day);
    EXPECT_EQ(days_from_civil(c.date.year, c.date.month, c.date.day), c.days);
    EXPECT_EQ(civil_from_days(c.days), c.date);
  }
}

TEST(Calendar, RoundTripsAcrossTheEdgesOfTheChronoRange) {
  // The day counts of -32767-01-01 and 32767-12-31. Going 800 days each way takes in the leap days
  // of -32768 and 32768.
  for (const std::int64_t edge : {std::int64_t{-12687428}, std::int64_t{11248737}}) {
    for (std::int64_t days = edge - 800; days <= edge + 800; ++days) {
      const Date date = civil_from_days(days);
      ASSERT_EQ(days_from_civil(date.year, date.month, date.day), days) << days;
    }
  }
}

TEST(Calendar, DayPastTheMonthEndCountsOnInBothRanges) {
  for (const std::int64_t year : {std::int64_t{2023}, std::int64_t{1'000'001}}) {
    SCOPED_TRACE(year);
    // Neither year is a leap year, so February has 28 days and day 31 lands on 3 March.
    EXPECT_EQ(days_from_civil(year, 2, 31), days_from_civil(year, 3, 3));
    EXPECT_EQ(days_from_civil(year, 4, 31), days_from_civil(year, 5, 1));
  }
}

TEST(Calendar, SixtyFourBitYearsDoNotOverflow) {
  // 146097 days per 400 years: the count grows by exactly that over any era.
  EXPECT_EQ(days_from_civil(kMax - 400, 3, 1) + 146097, days_from_civil(kMax, 3, 1));
  EXPECT_EQ(days_from_civil(kMin, 3, 1) + 146097, days_from_civil(kMin + 400, 3, 1));
  // At about 365 days a year, the count for year kMax is far beyond 64 bits, so the comparison is
  // made in WideDays.
  EXPECT_GT(days_from_civil(kMax, 12, 31), WideDays{kMax});
  EXPECT_LT(days_from_civil(kMin, 1, 1), WideDays{kMin});
  // Every 64-bit day count is a date whose count comes back.
  for (const std::int64_t days : {kMax, kMin, kMax - 1, kMin + 1}) {
    const Date date = civil_from_days(days);
    EXPECT_EQ(days_from_civil(date.year, date.month, date.day), days) << days;
  }
}

TEST(Calendar, SplitSecondsRoundsTowardsMinusInfinity) {
  struct Case {
    std::int64_t seconds, days;
    std::uint32_t second;
  };
  // The second stays in 0..86399 for negative input too: -86401 is -2 * 86400 + 86399. C++
  // division truncates towards zero, so the kMin row takes one day off the quotient and adds 86400
  // to the remainder.
  const Case cases[] = {
      {0, 0, 0},
      {86399, 0, 86399},
      {86400, 1, 0},
      {-1, -1, 86399},
      {-86400, -1, 0},
      {-86401, -2, 86399},
      {kMax, kMax / 86400, static_cast<std::uint32_t>(kMax % 86400)},
      {kMin, kMin / 86400 - 1, static_cast<std::uint32_t>(kMin % 86400 + 86400)},
  };
  for (const Case& c : cases) {
    const DaySecond split = split_seconds(c.seconds);
    EXPECT_EQ(split.days, c.days) << c.seconds;
    EXPECT_EQ(split.second, c.second) << c.seconds;
  }
}

TEST(Calendar, MonthOutsideTheYearPanics) {
  for (const unsigned month : {0u, 13u}) {
    // Catching the Panic by hand, rather than with EXPECT_THROW, lets its exact message be
    // compared.
    try {
      (void)days_from_civil(2024, month, 1);
      ADD_FAILURE() << "no panic for month " << month;
    } catch (const Panic& p) {
      EXPECT_STREQ(p.what(), lumo::format("lumo-base: month {} is not 1..12", month).c_str());
    }
  }
}

}  // namespace
}  // namespace lumo::calendar
