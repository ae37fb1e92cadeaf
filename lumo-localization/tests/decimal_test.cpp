// Exact decimal rounding: the digits shown are those of the shortest text of the double, rounded
// half to even, never the binary expansion (0.15 is a tie here although the double is slightly
// below it).

#include "decimal.hpp"

#include <gtest/gtest.h>

#include <limits>

using lumo::l10n::Decimal;

namespace {

// Checks how a double becomes decimal digits, how those digits are rounded and how they are
// padded. The helper runs the steps behind a fixed number of fraction digits in the order round,
// strip, pad, while the last test drives the significant-digit steps itself. Expected values are
// texts, so signs and trailing zeros count too.
std::string shown(double value, std::size_t fraction) {
  auto d = Decimal::from_double(value);
  d->round_fraction(fraction);
  d->strip_fraction_zeros();
  // Padding comes last, so the result has exactly the requested number of digits: 1234.5 with two
  // gives "1234.50".
  d->pad_fraction(fraction);
  return d->to_string();
}

}  // namespace

TEST(Decimal, ShortestTextOfTheDouble) {
  struct Case {
    double value;
    std::string_view expected;
  };
  const Case cases[] = {
      {0.1, "0.1"},
      {-0.0, "-0"},
      {0.0, "0"},
      {1e21, "1000000000000000000000"},
      {1.5e-7, "0.00000015"},
      {123.456, "123.456"},
      {-2.5, "-2.5"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected);
    EXPECT_EQ(Decimal::from_double(c.value)->to_string(), c.expected);
  }
  // The smallest positive double has the shortest text 5e-324, so 323 zeros stand between the
  // point and the 5.
  EXPECT_EQ(Decimal::from_double(std::numeric_limits<double>::denorm_min())->to_string(),
            "0." + std::string(323, '0') + "5");
  EXPECT_FALSE(Decimal::from_double(std::numeric_limits<double>::quiet_NaN()));
  EXPECT_FALSE(Decimal::from_double(-std::numeric_limits<double>::infinity()));
}

TEST(Decimal, RoundsHalfToEvenAtTheFractionDigit) {
  struct Case {
    double value;
    std::size_t digits;
    std::string_view expected;
  };
  // A tie goes to the even neighbour: 0.125 lies between 0.12 and 0.13 and gives 0.12, while 0.375
  // gives 0.38. For 9.995 the even neighbour is 10.00, so the carry runs through to a new integer
  // digit. The sign stays even when only zeros remain.
  const Case cases[] = {
      {0.125, 2, "0.12"},
      {0.375, 2, "0.38"},
      {2.5, 0, "2"},
      {3.5, 0, "4"},
      {0.5, 0, "0"},
      {1.5, 0, "2"},
      {0.15, 1, "0.2"},
      {0.25, 1, "0.2"},
      {0.05, 1, "0.0"},
      {0.051, 1, "0.1"},
      {9.995, 2, "10.00"},
      {999.5, 0, "1000"},
      {0.0004, 2, "0.00"},
      {0.005, 2, "0.00"},
      {0.0051, 2, "0.01"},
      {-2.5, 0, "-2"},
      {-0.001, 2, "-0.00"},
      {1234.5, 2, "1234.50"},
      {1e21, 2, "1000000000000000000000.00"},
      {0.1, 20, "0.10000000000000000000"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.expected));
    EXPECT_EQ(shown(c.value, c.digits), c.expected);
  }
}

TEST(Decimal, SignificantDigitsAndIntegerPadding) {
  struct Case {
    double value;
    std::size_t max_significant;  // 0: none
    std::size_t min_significant;  // 0: none
    std::string_view expected;
  };
  const Case cases[] = {
      {1234.5, 2, 0, "1200"},
      {0.012345, 3, 0, "0.0123"},
      {999.0, 1, 0, "1000"},
      {2.5, 1, 0, "2"},
      {1.0, 0, 3, "1.00"},
      {0.0, 0, 3, "0.00"},
      {1200.0, 0, 2, "1200"},
      {0.5, 0, 2, "0.50"},
      {12.0, 0, 0, "12"},
      // A carry into a new leading digit leaves no zero behind that was not asked for.
      {9.99, 2, 0, "10"},
      {0.0999, 2, 0, "0.1"},
      {0.96, 1, 0, "1"},
      {-9.96, 2, 0, "-10"},
      {99.5, 2, 0, "100"},
      {9.99, 2, 3, "10.0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.expected));
    auto d = Decimal::from_double(c.value);
    // Rounding has to precede padding: 9.99 with at most two digits becomes 10, and a minimum of
    // three then makes it "10.0".
    if (c.max_significant) d->round_significant(c.max_significant);
    if (c.min_significant) d->pad_significant(c.min_significant);
    EXPECT_EQ(d->to_string(), c.expected);
  }
  // The argument is a minimum for the integer digits alone: the sign and the fraction do not
  // count, and a longer number is not cut.
  EXPECT_EQ(Decimal::from_double(7)->to_string(3), "007");
  EXPECT_EQ(Decimal::from_double(-7.5)->to_string(3), "-007.5");
  EXPECT_EQ(Decimal::from_double(1234)->to_string(2), "1234");
}
