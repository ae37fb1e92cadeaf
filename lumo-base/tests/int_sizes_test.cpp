// The two conversions of doubles to 32-bit ints.

#include "lumo/base/int_sizes.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string_view>

namespace lumo {
namespace {

constexpr int kMax = std::numeric_limits<int>::max();
constexpr int kMin = std::numeric_limits<int>::min();
constexpr double kInf = std::numeric_limits<double>::infinity();

struct IntSizeCase {
  std::string_view name;
  double value;
  int rounded;
  int truncated;
};

// Halves go away from zero when rounding; truncation drops the fraction either way. Both give 0 for
// NaN and stop at the ends of the int range, also just past them and at the infinities.
TEST(IntSizes, RoundAndTruncateAgreeOnNanAndSaturation) {
  const IntSizeCase cases[] = {
      {"zero", 0.0, 0, 0},
      {"negative zero", -0.0, 0, 0},
      {"below a half", 2.49, 2, 2},
      {"a half", 2.5, 3, 2},
      {"above a half", 2.51, 3, 2},
      {"negative half", -2.5, -3, -2},
      {"small negative", -0.4, 0, 0},
      {"NaN", std::nan(""), 0, 0},
      {"positive infinity", kInf, kMax, kMax},
      {"negative infinity", -kInf, kMin, kMin},
      {"just below the maximum", 2147483646.5, kMax, kMax - 1},
      {"the maximum", 2147483647.0, kMax, kMax},
      {"past the maximum", 2147483648.0, kMax, kMax},
      {"far past the maximum", 1e20, kMax, kMax},
      {"just above the minimum", -2147483647.5, kMin, kMin + 1},
      {"the minimum", -2147483648.0, kMin, kMin},
      {"past the minimum", -2147483649.0, kMin, kMin},
      {"far past the minimum", -1e20, kMin, kMin},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(round_i32(c.value), c.rounded);
    EXPECT_EQ(truncate_i32(c.value), c.truncated);
  }
}

}  // namespace
}  // namespace lumo
