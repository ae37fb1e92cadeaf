#include "state/figures.hpp"

#include <cmath>

#include "lumo/base/format.hpp"

namespace tickora {

std::string fixed2(double value) {
  // An infinity or a NaN has no digits to show: such a figure reads as the placeholder.
  if (!std::isfinite(value)) return std::string(NO_FIGURE);
  // From a trillion up the cents tell nothing and a double can carry 309 digits, which would
  // crowd everything else off a row: such a figure keeps three significant digits and an exponent.
  constexpr double kFixedLimit = 1e12;
  if (std::fabs(value) >= kFixedLimit) {
    return lumo::format("{:.2e}", value);
  }
  return lumo::format("{:.2f}", value);
}

}  // namespace tickora
