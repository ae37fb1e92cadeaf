#pragma once
// Small numeric helpers of the layout objects. `fmax`/`fmin` ignore a NaN operand, so a NaN that
// reaches a layout from a bad proposal or a broken child collapses to the other operand instead of
// spreading through every position.

#include <cmath>

namespace lumo::core::layout_math {

[[nodiscard]] inline double max(double a, double b) {
  return std::fmax(a, b);
}
[[nodiscard]] inline double min(double a, double b) {
  return std::fmin(a, b);
}

// Reading-order placement 0..8: horizontal factor of (value mod 3), vertical of (value div 3).
[[nodiscard]] inline double factor(unsigned value) {
  constexpr double kFactors[3] = {0.0, 0.5, 1.0};
  return kFactors[value % 3];
}

}  // namespace lumo::core::layout_math
