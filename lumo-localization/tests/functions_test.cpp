// NUMBER, DATETIME and numbers written into messages, through bundles built like the catalogs'
// bundles.

#include "lumo/l10n/functions.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "lumo/l10n/catalog.hpp"
#include "lumo/l10n/message.hpp"
#include "test_support.hpp"

using namespace lumo::l10n;
namespace ftl = lumo::l10n::ftl;

namespace {

// Formats message "m" of `source` in a bundle for `tag`, isolation marks removed.
std::string format(std::string_view tag, std::string source, const ftl::Arguments& args = {}) {
  // A single record is passed as a catalog of one, so the text takes the same path through bundle
  // building and lookup as a real catalog.
  const CatalogRecord record{tag, source};
  auto bundles = build_bundles(std::span(&record, 1));
  auto text = lookup_in_bundles(bundles, tag, "m", args);
  // A message that cannot be found gives a text that no case expects, so the failure shows plainly
  // in the comparison. The isolation marks are stripped to let the expected texts be written
  // without them.
  return text ? strip_bidi_isolates(*text) : "<missing>";
}

}  // namespace

TEST(FluentNumber, OptionsRoundAndPad) {
  struct Case {
    std::string_view tag;
    std::string_view pattern;
    double n;
    std::string_view expected;
  };
  // Ties round to the even digit: 2.5 gives "2", 3.5 gives "4", and 0.25 at one digit gives 0.2.
  // Without options at most three fraction digits are shown. A larger minimum raises that maximum,
  // so 1.123456 with a minimum of 5 gives "1.12346". Fraction digits stop at 20 and integer digits
  // at 21, and a significant-digit count of 0 acts as 1. Significant digits win over fraction
  // digits, hence "1.00" despite a maximum of 0. The currency style leaves a plain number.
  const Case cases[] = {
      {"en", "{ $n }", 1234.5678, "1,234.568"},
      {"en", "{ $n }", 2.5, "2.5"},
      {"en", "{ NUMBER($n, maximumFractionDigits: 0) }", 2.5, "2"},
      {"en", "{ NUMBER($n, maximumFractionDigits: 0) }", 3.5, "4"},
      {"en", "{ NUMBER($n, minimumFractionDigits: 2) }", 3, "3.00"},
      {"en", "{ NUMBER($n, minimumFractionDigits: 5) }", 1.123456, "1.12346"},
      {"en", "{ NUMBER($n, minimumFractionDigits: 30) }", 0.5, "0.50000000000000000000"},
      // Rounded at the maximum, then padded to the minimum.
      {"en", "{ NUMBER($n, maximumFractionDigits: 1, minimumFractionDigits: 3) }", 0.25, "0.200"},
      {"en", "{ NUMBER($n, style: \"percent\") }", 0.256, "26%"},
      {"en", "{ NUMBER($n, style: \"percent\", minimumFractionDigits: 1) }", 0.2567, "25.7%"},
      {"fr", "{ NUMBER($n, style: \"percent\") }", 0.256, "26\u202F%"},
      {"tr", "{ NUMBER($n, style: \"percent\") }", 0.5, "%50"},
      {"en", "{ NUMBER($n, minimumIntegerDigits: 3) }", 7, "007"},
      {"en", "{ NUMBER($n, minimumIntegerDigits: 30, useGrouping: \"false\") }", 7,
       "000000000000000000007"},
      {"en", "{ NUMBER($n, useGrouping: \"false\") }", 1234567, "1234567"},
      {"en", "{ NUMBER($n, maximumSignificantDigits: 2) }", 1234.5, "1,200"},
      {"en", "{ NUMBER($n, maximumSignificantDigits: 0) }", 0.25, "0.2"},
      {"en", "{ NUMBER($n, minimumSignificantDigits: 3, maximumFractionDigits: 0) }", 1, "1.00"},
      // Rounding that carries into a new leading digit shows no extra zero.
      {"en", "{ NUMBER($n, maximumSignificantDigits: 2) }", 9.99, "10"},
      {"en", "{ NUMBER($n, maximumSignificantDigits: 2) }", 0.0999, "0.1"},
      {"en", "{ NUMBER($n, maximumSignificantDigits: 1) }", 0.96, "1"},
      // Significant-digit counts are clamped to 21.
      {"en", "{ NUMBER($n, minimumSignificantDigits: 1000000) }", 1, "1.00000000000000000000"},
      {"en", "{ NUMBER($n, maximumSignificantDigits: 1000000) }", 0.1, "0.1"},
      {"en", "{ NUMBER($n, style: \"currency\", currency: \"EUR\") }", 12.5, "12.5"},
      {"en", "{ NUMBER(\"12.5\") }", 0, "12.5"},
      {"en", "{ NUMBER(\"abc\") }", 0, "{NUMBER()}"},
      {"en", "{ NUMBER() }", 0, "{NUMBER()}"},
      {"en", "{ 1.50 }", 0, "1.50"},  // a literal keeps the digits it is written with
      {"en", "{ $n }", -0.0, "-0"},
      {"en", "{ $n }", NAN, "NaN"},
      {"en", "{ $n }", -INFINITY, "-inf"},
      // Every Arabic locale writes Latin digits and "%", as "ar" does.
      {"ar-EG", "{ $n }", 12.5, "12.5"},
      {"ar-SA", "{ NUMBER($n, style: \"percent\") }", 0.5, "50%"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.tag) + " " + std::string(c.pattern));
    // $n is passed for every pattern; those that do not use it have 0 in the table.
    EXPECT_EQ(format(c.tag, "m = " + std::string(c.pattern) + "\n", {{"n", c.n}}), c.expected);
  }
}

TEST(FluentNumber, PluralCategoriesComeFromTheLocaleAndTheShownDigits) {
  // Has a variant for each of the six plural categories, so the word that comes out names the
  // category the locale chose.
  const std::string source =
      "m = { $n ->\n"
      "    [zero] zero\n    [one] one\n    [two] two\n    [few] few\n    [many] many\n"
      "   *[other] other\n}\n";
  const std::string with_fraction =
      "m = { NUMBER($n, minimumFractionDigits: 1) ->\n    [one] one\n   *[other] other\n}\n";
  struct Case {
    std::string_view tag;
    double n;
    std::string_view expected;
  };
  const Case cases[] = {
      {"en", 1, "one"},   {"en", 0, "other"},
      {"en", 2, "other"}, {"fr", 0, "one"},
      {"fr", 1.5, "one"}, {"ar", 0, "zero"},
      {"ar", 2, "two"},   {"ar", 3, "few"},
      {"ar", 11, "many"}, {"ar", 100, "other"},
      {"zh", 1, "other"}, {"not a tag", 1, "one"},  // an unparsable tag gives an English bundle
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.tag) + " " + std::to_string(c.n));
    EXPECT_EQ(format(c.tag, source, {{"n", c.n}}), c.expected);
  }
  // One visible fraction digit is enough to leave "one": the value is still 1, but it is shown as
  // "1.0".
  EXPECT_EQ(format("en", with_fraction, {{"n", 1.0}}), "other");  // 1.0 is not "one" in English
  // A number written by the variant its plural category chose shows as it would anywhere else.
  const std::string counted = "m = { $n ->\n    [one] { $n } item\n   *[other] { $n } items\n}\n";
  // The number inside the variant must keep its locale form: grouping in English, a decimal comma
  // in French. French also counts 1.5 as "one", hence the singular "item".
  EXPECT_EQ(format("en", counted, {{"n", 1234.5}}), "1,234.5 items");
  EXPECT_EQ(format("fr", counted, {{"n", 1.5}}), "1,5 item");
  // Arabic puts 12 in "many", which this message does not have, so the default variant is used.
  EXPECT_EQ(format("ar-EG", counted, {{"n", 12.0}}), "12 items");
  const std::string percent =
      "m = { NUMBER($n, style: \"percent\", minimumIntegerDigits: 3) ->\n"
      "    [one] one\n"
      "   *[other] { NUMBER($n, style: \"percent\", minimumIntegerDigits: 3) }\n}\n";
  // The category comes from the 26 that is shown. The raw 0.256 would be "one" in French, whose
  // rule goes by the integer part, here 0. The inner call has the same options as the selector and
  // must show the same padded text.
  EXPECT_EQ(format("fr", percent, {{"n", 0.256}}), "026\u202F%");
  // The category is that of the digits shown: 0.96 rounded to one digit shows "1".
  const std::string rounded =
      "m = { NUMBER($n, maximumSignificantDigits: 1) ->\n    [one] one\n   *[other] other\n}\n";
  // The raw 0.96 would be "other" in English.
  EXPECT_EQ(format("en", rounded, {{"n", 0.96}}), "one");
}

TEST(FluentDateTime, ArgumentsOptionsAndLocaleTexts) {
  struct Case {
    std::string_view pattern;
    ftl::Value n;
    std::string_view expected;
  };
  // Numbers are seconds since the start of 1970 in UTC, with the fraction cut off: 86399.9 is the
  // last second of the first day, and -0.5 becomes 0 and not the day before. An unknown style name
  // falls back to the default. Text holding just a date or just a time shows that part alone, and
  // text that does not parse is given back as it is. With both styles "none" nothing is left to
  // show, so the fallback text is written.
  const Case cases[] = {
      {"{ DATETIME($n) }", 0.0, "Jan 1, 1970, 12:00\u202FAM"},
      {"{ DATETIME($n, timeStyle: \"none\") }", 0.0, "Jan 1, 1970"},
      {"{ DATETIME($n, dateStyle: \"long\", timeStyle: \"medium\") }", 86399.9,
       "January 1, 1970 at 11:59:59\u202FPM"},
      {"{ DATETIME($n, dateStyle: \"short\", timeStyle: \"none\") }", -0.5,
       "1/1/1970"},  // towards 0
      {"{ DATETIME($n, dateStyle: \"none\", timeStyle: \"none\") }", 0.0, "1970-01-01 00:00"},
      {"{ DATETIME($n, dateStyle: \"bogus\") }", 0.0, "Jan 1, 1970, 12:00\u202FAM"},
      {"{ DATETIME(\"2024-02-31\") }", 0.0,
       "Mar 2, 2024"},  // the day is not checked against the month
      {"{ DATETIME(\"2024-05-06T07:08\") }", 0.0, "May 6, 2024, 7:08\u202FAM"},
      {"{ DATETIME(\"2024-05-06 07:08:09\", timeStyle: \"medium\") }", 0.0,
       "May 6, 2024, 7:08:09\u202FAM"},
      {"{ DATETIME(\"07:08:09\") }", 0.0, "7:08\u202FAM"},
      {"{ DATETIME(\"07:08:09\", timeStyle: \"long\") }", 0.0, "7:08:09\u202FAM"},
      {"{ DATETIME(\"2024-2-01\") }", 0.0, "2024-2-01"},  // given back unchanged
      {"{ DATETIME(\"24:00\") }", 0.0, "24:00"},
      {"{ DATETIME(\"12:30:60\") }", 0.0, "12:30:60"},
      {"{ DATETIME(\"2024-05-06Tx\") }", 0.0, "2024-05-06Tx"},
      {"{ DATETIME($n) }", INFINITY, "inf"},
      {"{ DATETIME() }", 0.0, "{DATETIME()}"},
      {"{ DATETIME(\"0000-01-01\") }", 0.0, "0000-01-01"},  // outside the locale data's years
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pattern);
    EXPECT_EQ(format("en", "m = " + std::string(c.pattern) + "\n", {{"n", c.n}}), c.expected);
  }
  // The French long date also shows that a number literal works as the argument.
  EXPECT_EQ(format("fr", "m = { DATETIME(0, timeStyle: \"none\", dateStyle: \"long\") }\n"),
            "1 janvier 1970");
}

TEST(FluentDateTime, FallbackTextShowsEveryPartHeld) {
  FluentDateTime value;
  value.date = CivilDate{2024, 5, 6};
  value.time = CivilTime{7, 8, 0};
  // Seconds equal to 0 are left out of the fallback; once they are set to 9 below they appear.
  EXPECT_EQ(datetime_fallback_text(value), "2024-05-06 07:08");
  value.time->second = 9;
  value.date_style.reset();  // styles play no part in the fallback
  EXPECT_EQ(datetime_fallback_text(value), "2024-05-06 07:08:09");
  value.date.reset();
  EXPECT_EQ(datetime_fallback_text(value), "07:08:09");
  // A bundle without locale data writes the fallback.
  ftl::Bundle plain("en");
  // The time is still 07:08:09 from the steps above. A negative year is written as a sign and at
  // least four digits, so -5 becomes "-0005", and the Medium style has no effect without locale
  // data.
  value.date = CivilDate{-5, 1, 2};
  value.date_style = DateTimeLength::Medium;
  EXPECT_EQ(value.format(plain), "-0005-01-02 07:08:09");
}

TEST(FluentDateTime, TextParsersAndStyleOption) {
  EXPECT_EQ(parse_date_text("2024-12-31"), (CivilDate{2024, 12, 31}));
  // Widths are fixed at four, two and two ASCII digits, with month 1 to 12 and day 1 to 31 and
  // nothing after them. The last entry uses full-width digits, which take several bytes each in
  // UTF-8.
  for (std::string_view bad : {"2024-13-01", "2024-00-10", "2024-01-32", "2024-01-00", "24-01-01",
                               "2024-1-01", "2024/01/01", "2024-01-01 ", "２０２４-01-01"}) {
    EXPECT_FALSE(parse_date_text(bad)) << bad;
  }
  EXPECT_EQ(parse_time_text("23:59"), (CivilTime{23, 59, 0}));
  EXPECT_EQ(parse_time_text("00:00:59"), (CivilTime{0, 0, 59}));
  // Seconds may be left out, but a second colon must be followed by exactly two digits and then
  // the end of the text.
  for (std::string_view bad : {"24:00", "12:60", "1:00", "12:00:", "12:00:5", "12:00:00:00"}) {
    EXPECT_FALSE(parse_time_text(bad)) << bad;
  }
  const ftl::NamedValues named{{"a", "full"}, {"b", "none"}, {"c", 2.0}, {"d", "huge"}};
  // "full" has no length of its own here and maps to Long.
  EXPECT_EQ(parse_style_option(named, "a", DateTimeLength::Short), DateTimeLength::Long);
  // "none" gives an empty optional, meaning that the part is not shown. That differs from a
  // missing option, which gives the fallback.
  EXPECT_EQ(parse_style_option(named, "b", DateTimeLength::Short), std::nullopt);
  EXPECT_EQ(parse_style_option(named, "c", DateTimeLength::Short), DateTimeLength::Short);
  // A number, an unknown name and a missing option all return the fallback passed in. Medium here
  // against Short around it shows that the result follows the argument and is not fixed.
  EXPECT_EQ(parse_style_option(named, "d", DateTimeLength::Medium), DateTimeLength::Medium);
  EXPECT_EQ(parse_style_option(named, "e", DateTimeLength::Short), DateTimeLength::Short);
}
