// Numbers, percentages and dates per locale, and their plain fallbacks.

#include "lumo/l10n/format.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <string_view>

#include "lumo/l10n/locale.hpp"
#include "test_support.hpp"

using namespace lumo::l10n;

namespace {
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr std::string_view kNarrowNbsp = "\u202F";
constexpr std::string_view kNbsp = "\u00A0";
}  // namespace

TEST(FormatDecimal, LocaleTextsAndPlainFallback) {
  struct Case {
    std::string_view locale;
    std::size_t digits;
    double value;
    std::string_view expected;
  };
  const Case cases[] = {
      {"en", 2, 1234.5, "1,234.50"},
      {"en", 2, 0.125, "0.12"},
      {"en", 2, 0.375, "0.38"},
      {"en", 0, 2.5, "2"},
      {"en", 2, -0.0, "-0.00"},
      {"en", 2, 0.0, "0.00"},
      {"en", 25, 0.1, "0.10000000000000000000"},  // limited to 20 digits
      {"en", 2, 1e21, "1,000,000,000,000,000,000,000.00"},
      {"fr", 2, 1234.5, "1\u202F234,50"},
      {"de", 1, -1234.56, "-1.234,6"},
      {"zh-CN", 2, 1234.5, "1,234.50"},
      {"ar-EG", 1, 12.25, "12.2"},      // Latin digits in every Arabic locale
      {"fr_FR", 2, 1234.5, "1234.50"},  // underscore tags are not locale data tags
      {"", 2, 1234.5, "1234.50"},
      {"", 2, 0.125, "0.12"},
      {"", 2, -0.0, "-0.00"},
      // The plain fallback rounds the binary value and honours more than 20 digits.
      {"", 25, 0.1, "0.1000000000000000055511151"},
      {"", 2, 2.675, "2.67"},    // 2.675 is stored as 2.67499999...
      {"en", 2, 2.675, "2.68"},  // the locale path rounds the shortest text, a tie going to even 8
      {"en", 2, kNaN, "NaN"},
      {"fr", 2, kInf, "inf"},
      {"", 0, -kInf, "-inf"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.locale) + " " + std::string(c.expected));
    EXPECT_EQ(format_decimal(c.locale, c.digits, c.value), c.expected);
  }
}

TEST(FormatPercent, SignPlacementFollowsTheLocale) {
  struct Case {
    std::string_view locale;
    std::size_t digits;
    double ratio;
    std::string expected;
  };
  const Case cases[] = {
      {"en", 1, 0.125, "12.5%"},
      {"fr", 1, 0.125, "12,5" + std::string(kNarrowNbsp) + "%"},
      {"fr-CH", 1, 0.125, "12,5%"},
      {"de", 1, 0.125, "12,5" + std::string(kNbsp) + "%"},
      {"de-LI", 1, 0.125, "12.5%"},
      {"tr", 1, 0.125, "%12,5"},
      {"eu", 1, 0.125, "%" + std::string(kNbsp) + "12,5"},
      {"ar-EG", 0, 0.5, "50%"},
      {"zh", 2, -0.0312, "-3.12%"},
      {"en", 0, 0.005, "0%"},
      {"en", 1, kNaN, "NaN"},
      {"en", 1, -kInf, "-inf"},
      {"en", 1, 1e308, "inf%"},  // finite, but not once multiplied by 100
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.locale) + " " + c.expected);
    EXPECT_EQ(format_percent_value(c.locale, c.digits, c.ratio), c.expected);
  }
}

TEST(FormatPercent, AffixRules) {
  struct Case {
    std::string_view tag;
    std::string_view digits;
    std::string prefix;
    std::string suffix;
  };
  const Case cases[] = {
      {"fr-CA", "5", "", std::string(kNarrowNbsp) + "%"},
      {"fr_CH", "5", "", "%"},
      {"fr-ch", "5", "", std::string(kNarrowNbsp) + "%"},       // case-sensitive
      {"fr-Latn-CH", "5", "", std::string(kNarrowNbsp) + "%"},  // region must be the second subtag
      {"de-CH", "5", "", "%"},
      {"de-AT", "5", "", std::string(kNbsp) + "%"},
      {"sk", "5", "", std::string(kNbsp) + "%"},
      {"nb-NO", "5", "", std::string(kNbsp) + "%"},
      {"tr-CY", "5", "%", ""},
      {"eu", "5", "%" + std::string(kNbsp), ""},
      {"fil", "5", "", "%"},
      {"", "5", "", "%"},
      {"fr", "\u0665", "", "\u066A"},  // Arabic-Indic digits decide first
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tag);
    EXPECT_EQ(percent_affixes(c.tag, c.digits), std::pair(c.prefix, c.suffix));
  }
}

TEST(FormatDatetime, StylesInLocalesAndFallbacks) {
  struct Case {
    std::string_view locale;
    DateTimeStyle style;
    double seconds;
    std::string_view expected;
  };
  using S = DateTimeStyle;
  const DateTimeStyle unnamed{9};  // codes without a name show the year
  const Case cases[] = {
      {"en", S::YearMonthDay, -1, "Dec 31, 1969"},
      {"en", S::HourMinuteSecond, -1, "11:59:59\u202FPM"},
      {"en", S::HourMinuteSecond, 59.9,
       "12:00:59\u202FAM"},  // fractions are dropped before the date is computed
      {"en", S::HourMinuteSecond, -0.5, "11:59:59\u202FPM"},  // rounded down, not towards zero
      {"en", S::Year, 0, "1970"},
      {"en", S::YearMonth, 0, "Jan 1970"},
      {"en", S::MonthDay, 86400 * 59, "Mar 1"},
      {"fr", S::YearMonthDay, 0, "1 janv. 1970"},
      {"fr", S::HourMinute, 3600 * 13 + 60 * 7, "13:07"},
      {"zh", S::YearMonthDay, 951782400, "2000\u5E742\u670829\u65E5"},  // 2000-02-29
      {"", S::YearMonthDay, -1, "1969-12-31"},
      {"", S::HourMinuteSecond, -1, "23:59:59"},
      {"", S::Year, 0, "1970"},
      {"", S::YearMonth, 0, "1970-01"},
      {"", S::Month, 0, "01"},
      {"", S::MonthDay, 0, "01-01"},
      {"", S::HourMinute, 0, "00:00"},
      {"", unnamed, 0, "1970"},
      {"en", unnamed, 0, "1970"},
      // Years outside 1..9999 always use the plain texts.
      {"en", S::YearMonthDay, -62135596801.0, "0000-12-31"},
      {"en", S::YearMonthDay, 253402300800.0, "10000-01-01"},
      {"en", S::Year, -1e13, "-314918"},
      {"en", S::YearMonthDay, kNaN, "NaN"},
      {"en", S::YearMonthDay, -kInf, "-inf"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.locale) + " " + std::string(c.expected));
    EXPECT_EQ(civil_datetime(c.locale, c.style, c.seconds), c.expected);
  }
}

TEST(FormatDatetime, CivilCalendarAtTheExtremes) {
  EXPECT_EQ(civil_from_seconds(0), (CivilDateTime{1970, 1, 1, 0, 0, 0}));
  EXPECT_EQ(civil_from_seconds(-1), (CivilDateTime{1969, 12, 31, 23, 59, 59}));
  EXPECT_EQ(civil_from_seconds(951868800), (CivilDateTime{2000, 3, 1, 0, 0, 0}));
  EXPECT_EQ(civil_from_seconds(-62135596800), (CivilDateTime{1, 1, 1, 0, 0, 0}));
  // Saturated inputs stay well defined.
  const auto max = civil_from_seconds(std::numeric_limits<std::int64_t>::max());
  EXPECT_EQ(max.second, 7u);
  const auto min = civil_from_seconds(std::numeric_limits<std::int64_t>::min());
  EXPECT_LT(min.year, 0);
  EXPECT_EQ(civil_datetime("en", DateTimeStyle::HourMinuteSecond, 1e300), "15:30:07");
}

// The locale data a window's first dates need may be loading on another thread when they are
// formatted: the texts are those of the locale all the same. The locales are ones no other case
// here formats, so that both threads make their data for the first time together.
TEST(FormatDatetime, SameTextsWhileTheLocaleDataLoadsBesideThem) {
  struct Case {
    std::string_view locale;
    DateTimeStyle style;
    std::string_view expected;
  };
  const Case cases[] = {
      {"de", DateTimeStyle::YearMonthDay, "1. Jan. 1970"},
      {"ja", DateTimeStyle::YearMonthDay, "1970\u5E741\u67081\u65E5"},
      {"es", DateTimeStyle::YearMonth, "ene 1970"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.locale));
    prepare_locale_data(std::string(c.locale));
    EXPECT_EQ(civil_datetime(c.locale, c.style, 0), c.expected);
  }
}

TEST(FormatCurrentLocale, FollowsTheLocaleSetting) {
  auto env = test_support::clean_locale_env();
  lumo::testing::isolated([] {
    EXPECT_EQ(format_number(2, 1234.5), "1,234.50");
    set_locale_tag("fr");
    EXPECT_EQ(format_number(2, 1234.5), "1\u202F234,50");
    EXPECT_EQ(format_percent(0, 0.5), "50\u202F%");
    EXPECT_EQ(format_datetime(DateTimeStyle::YearMonthDay, 0), "1 janv. 1970");
    set_locale_tag("");
    EXPECT_EQ(format_number(1, 1234.5), "1234.5");
    EXPECT_EQ(format_datetime(DateTimeStyle::YearMonthDay, 0), "1970-01-01");
  });
}

// Every Arabic locale numbers as "ar" does, in Latin digits, whichever region the desktop names
// (ICU's own data gives ar-EG and ar-SA Arabic-Indic digits, and an explicit "-u-nu-" keyword asks
// for them): numbers, percentages and dates.
TEST(FormatArabic, EveryRegionWritesLatinDigits) {
  const auto arabic_indic = [](std::string_view text) {
    // U+0660..U+0669 (D9 A0..A9) and U+06F0..U+06F9 (DB B0..B9).
    for (std::size_t i = 0; i + 1 < text.size(); ++i) {
      const auto lead = static_cast<unsigned char>(text[i]);
      const auto next = static_cast<unsigned char>(text[i + 1]);
      if ((lead == 0xD9 && next >= 0xA0 && next <= 0xA9) ||
          (lead == 0xDB && next >= 0xB0 && next <= 0xB9)) {
        return true;
      }
    }
    return false;
  };
  constexpr double kJuly20th2026 = 1784505600;
  for (std::string_view tag : {"ar", "ar-EG", "ar-SA", "ar-AE", "ar-EG-u-nu-arab"}) {
    SCOPED_TRACE(tag);
    const std::string number = format_decimal(tag, 2, 629.15);
    const std::string negative = format_decimal(tag, 2, -1234.5);
    const std::string percent = format_percent_value(tag, 1, 0.125);
    const std::string date = civil_datetime(tag, DateTimeStyle::YearMonthDay, kJuly20th2026);
    const std::string time = civil_datetime(tag, DateTimeStyle::HourMinute, 3600 * 13 + 60 * 7);
    EXPECT_EQ(number, "629.15");
    EXPECT_TRUE(negative.ends_with("1,234.50")) << negative;
    EXPECT_EQ(percent, "12.5%");
    EXPECT_TRUE(date.contains("2026") && date.contains("20")) << date;
    EXPECT_TRUE(time.contains("07")) << time;
    for (const std::string& text : {number, negative, percent, date, time}) {
      EXPECT_FALSE(arabic_indic(text)) << text;
    }
    // The same texts as "ar" gives, region or not.
    EXPECT_EQ(negative, format_decimal("ar", 2, -1234.5));
  }
}
