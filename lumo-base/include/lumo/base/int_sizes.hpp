#pragma once
// Doubles to 32-bit ints (GTK's and Pango's sizes and coordinates, drawing-list words). Both
// conversions give 0 for NaN and saturate at the ends of the int range (infinities included)
// instead of overflowing.

#include <cmath>
#include <limits>

namespace lumo {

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

}  // namespace lumo
