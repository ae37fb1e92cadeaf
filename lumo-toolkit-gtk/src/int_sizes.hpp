#pragma once
// Doubles to the 32-bit ints GTK takes for sizes and coordinates. Both conversions give 0 for NaN
// and saturate at the ends of the int range (infinities included) instead of overflowing.

#include <cmath>
#include <limits>

namespace lumo::gtk {

// Toward zero, as a plain cast would within range.
[[nodiscard]] inline int truncate_i32(double value) noexcept {
  if (std::isnan(value)) return 0;
  if (value >= static_cast<double>(std::numeric_limits<int>::max())) {
    return std::numeric_limits<int>::max();
  }
  if (value <= static_cast<double>(std::numeric_limits<int>::min())) {
    return std::numeric_limits<int>::min();
  }
  return static_cast<int>(value);
}

// To the nearest int, halves away from zero.
[[nodiscard]] inline int round_i32(double value) noexcept {
  return truncate_i32(std::round(value));
}

}  // namespace lumo::gtk
