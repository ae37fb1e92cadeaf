#pragma once
// Small numeric helpers shared by the chart sources.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace lumo::charts {

// Equality for change checks: NaN equals NaN, so that an unchanged chart with gaps compares equal.
inline bool same(double a, double b) {
  return a == b || (std::isnan(a) && std::isnan(b));
}

inline double lerp(double a, double b, double p) {
  return a + p * (b - a);
}

inline double clamp01(double v) {
  return v < 0 ? 0.0 : (v > 1 ? 1.0 : v);
}

// A double converted to an integer type with saturation; NaN becomes 0.
template <class I>
I saturating_cast(double v) {
  if (std::isnan(v)) return 0;
  if (v <= static_cast<double>(std::numeric_limits<I>::min())) return std::numeric_limits<I>::min();
  if (v >= static_cast<double>(std::numeric_limits<I>::max())) return std::numeric_limits<I>::max();
  return static_cast<I>(v);
}

// Tick labels tell values apart only down to a span relative to their magnitude, and, near zero,
// down to steps that their fraction digits can show (a step below 1e-9 counts as whole): a view
// window, zoomed or set by the application, is never narrower than this.
constexpr double kMinRelativeSpan = 1e-9;
constexpr double kMinAbsoluteSpan = 1e-7;

inline double least_view_span(double lo, double hi) {
  return std::max(kMinRelativeSpan * std::fabs(lo / 2 + hi / 2), kMinAbsoluteSpan);
}

constexpr double kPi = 3.141592653589793;
constexpr double kEpsilon = 2.220446049250313e-16;

}  // namespace lumo::charts
