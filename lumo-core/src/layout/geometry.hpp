#pragma once
// Small numeric helpers of the layout objects. `max` and `min` ignore a NaN operand, as `fmax` and
// `fmin` do, so that a NaN that reaches a layout from a bad proposal or a broken child collapses to
// the other operand instead of spreading through every position. They are written out because the
// library calls are not inlined, and the layouts call them for every child.

#include <cmath>

namespace lumo::core::layout_math {

[[nodiscard]] inline double max(double a, double b) {
  if (std::isnan(a)) return b;
  if (std::isnan(b)) return a;
  return a > b ? a : b;
}
[[nodiscard]] inline double min(double a, double b) {
  if (std::isnan(a)) return b;
  if (std::isnan(b)) return a;
  return a < b ? a : b;
}

// Reading-order placement 0..8: horizontal factor of (value mod 3), vertical of (value div 3).
[[nodiscard]] inline double factor(unsigned value) {
  constexpr double kFactors[3] = {0.0, 0.5, 1.0};
  return kFactors[value % 3];
}

}  // namespace lumo::core::layout_math
