#include "lumo/http/http_date.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string_view>

namespace lumo::http {
namespace {

TEST(HttpDate, ReadsTheThreeFormsAndRefusesMalformedDates) {
  struct Case {
    std::string_view text;
    std::optional<std::int64_t> expected;
  };
  constexpr std::int64_t k1994 = 784111777;  // 1994-11-06 08:49:37 UTC
  const Case cases[] = {
      {"Sun, 06 Nov 1994 08:49:37 GMT", k1994},
      {"Sunday, 06-Nov-94 08:49:37 GMT", k1994},
      {"Sun Nov  6 08:49:37 1994", k1994},
      {"  Sun, 06 Nov 1994 08:49:37 GMT\t", k1994},
      {"Thu, 01 Jan 1970 00:00:00 GMT", 0},
      {"Wed, 31 Dec 1969 23:59:59 GMT", -1},
      {"Tue, 29 Feb 2000 12:00:00 GMT", 951825600},
      {"Thu, 01 Jan 2099 00:00:00 GMT", 4070908800},
      {"Sat, 31 Dec 2016 23:59:60 GMT", 1483228799},  // leap second read as :59
      {"Thursday, 01-Jan-70 00:00:00 GMT", 0},
      {"Tuesday, 01-Jan-69 00:00:00 GMT", 3124224000},  // two-digit 69 is 2069
      {"Sun Nov 16 08:49:37 1994", k1994 + 10 * 86400},
      // Malformed or out of range.
      {"", std::nullopt},
      {"Sun, 06 Nov 1994 08:49:37", std::nullopt},      // no GMT
      {"Sun, 06 Nov 1994 08:49:37 UTC", std::nullopt},  // other zone
      {"Sun, 6 Nov 1994 08:49:37 GMT", std::nullopt},   // day not two digits
      {"Sun, 06 nov 1994 08:49:37 GMT", std::nullopt},  // month case
      {"Xyz, 06 Nov 1994 08:49:37 GMT", std::nullopt},  // no such weekday
      {"Mon, 29 Feb 1900 00:00:00 GMT", std::nullopt},  // 1900 is no leap year
      {"Mon, 31 Apr 2024 00:00:00 GMT", std::nullopt},
      {"Sun, 06 Nov 1994 24:00:00 GMT", std::nullopt},
      {"Sun, 06 Nov 1994 08:60:00 GMT", std::nullopt},
      {"Sun, 06 Nov 1994 08:49:37 GMT x", std::nullopt},
      {"Sun Nov 6 08:49:37 1994", std::nullopt},  // asctime pads the day with a space
      {"Sunday, 06-Nov-1994 08:49:37 GMT", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parse_http_date(c.text), c.expected);
  }
}

TEST(HttpDate, FormatsThePreferredFormAndReadsItBack) {
  EXPECT_EQ(format_http_date(784111777), "Sun, 06 Nov 1994 08:49:37 GMT");
  EXPECT_EQ(format_http_date(-1), "Wed, 31 Dec 1969 23:59:59 GMT");
  for (const std::int64_t t : {std::int64_t{0}, std::int64_t{951825600}, std::int64_t{-86400 * 365},
                               std::int64_t{253402300799}}) {
    SCOPED_TRACE(t);
    EXPECT_EQ(parse_http_date(format_http_date(t)), t);
  }
}

TEST(CookieDate, ReadsTheFormsServersSendInAnyOrder) {
  struct Case {
    std::string_view text;
    std::optional<std::int64_t> expected;
  };
  constexpr std::int64_t k2021 = 1623233894;  // 2021-06-09 10:18:14 UTC
  constexpr std::int64_t k1994 = 784111777;   // 1994-11-06 08:49:37 UTC
  const Case cases[] = {
      // The three HTTP forms still read.
      {"Sun, 06 Nov 1994 08:49:37 GMT", k1994},
      {"Sunday, 06-Nov-94 08:49:37 GMT", k1994},
      {"Sun Nov  6 08:49:37 1994", k1994},
      // What the strict reader refuses.
      {"Wed, 09 Jun 2021 10:18:14 UTC", k2021},
      {"Wed, 09 Jun 2021 10:18:14 -0000", k2021},
      {"Wed, 9 Jun 2021 10:18:14 GMT", k2021},
      {"Wed, 09-Jun-2021 10:18:14 GMT", k2021},
      {"Wed, 09 Jun 21 10:18:14 GMT", k2021},
      {"wednesday 09 JUNE 2021 10:18:14", k2021},
      {"2021 Jun 09 10:18:14", k2021},
      {"10:18:14 9 jun 2021", k2021},
      {"Thu, 01 Jan 70 0:0:0 GMT", 0},
      {"Thu, 01 Jan 1970 00:00:00 GMT", 0},
      {"01 Jan 69 00:00:00", 3124224000},  // two-digit 69 is 2069
      {"Tue, 29 Feb 2000 12:00:00 GMT", 951825600},
      // Missing or impossible fields.
      {"", std::nullopt},
      {"yesterday", std::nullopt},
      {"Wed, 09 Jun 2021", std::nullopt},        // no time
      {"Wed, Jun 2021 10:18:14", std::nullopt},  // no day ("2021" is too long for one)
      {"Wed, 09 2021 10:18:14", std::nullopt},   // no month
      {"Wed, 09 Jun 10:18:14", std::nullopt},    // no year
      {"Mon, 31 Apr 2024 00:00:00", std::nullopt},
      {"Mon, 29 Feb 1900 00:00:00", std::nullopt},
      {"Mon, 01 Jan 1600 00:00:00", std::nullopt},  // before 1601
      {"Sun, 06 Nov 1994 24:00:00", std::nullopt},
      {"Sun, 06 Nov 1994 08:60:00", std::nullopt},
      {"Sun, 06 Nov 1994 08:49:60", std::nullopt},
      {"Sun, 00 Nov 1994 08:49:37", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parse_cookie_date(c.text), c.expected);
  }
}

}  // namespace
}  // namespace lumo::http
