#pragma once
// The non-finite numbers that the drawing tests feed in.

#include <limits>

namespace lumo::support::testing {

inline constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
inline constexpr double kInf = std::numeric_limits<double>::infinity();

}  // namespace lumo::support::testing
