// Easing curves and animation progress.

#include "lumo/charts/easing.hpp"

#include <algorithm>
#include <cmath>

namespace lumo::charts {

// Turns elapsed seconds into an eased fraction: progress takes off the delay, finds the current
// pass and hands its local time to value, which evaluates a spring or a polynomial. The spring
// ignores d and can pass 1 when its damping is below 1.
double EasingCurve::value(double t, double d) const {
  if (kind == Kind::Spring) {
    if (t <= 0) return 0.0;
    if (period <= 0) return 1.0;
    const double omega = 6.283185307179586 / period;
    const double zeta = std::max(damping, 0.0);
    if (zeta >= 1.0) return 1.0 - (1.0 + omega * t) * std::exp(-omega * t);
    const double omega_d = omega * std::sqrt(1.0 - zeta * zeta);
    return 1.0 - std::exp(-zeta * omega * t) *
                     (std::cos(omega_d * t) + (zeta * omega / omega_d) * std::sin(omega_d * t));
  }
  if (d <= 0) return 1.0;
  const double u = std::min(std::max(t / d, 0.0), 1.0);
  switch (kind) {
    case Kind::EaseIn: return u * u;
    case Kind::EaseOut: return 1.0 - (1.0 - u) * (1.0 - u);
    case Kind::EaseInOut: return u * u * (3.0 - 2.0 * u);
    default: return u;
  }
}

std::pair<bool, double> AnimationSpec::progress(double elapsed) const {
  double local = elapsed - delay_ms / 1000.0;
  if (!(local >= 0) || std::isinf(local)) return {false, 0.0};
  const double d = duration_ms / 1000.0;
  if (!(d > 0)) return {true, 1.0};
  // i counts passes from zero: 2.5 s into passes of 1 s gives i = 2 and leaves 0.5 s.
  const double i = std::floor(local / d);
  if (repeat != -1 && i >= static_cast<double>(repeat) + 1.0) {
    // With autoreverse an odd repeat ends on a backward pass: repeat 1 plays forward, then back to
    // 0.
    return {true, (autoreverse && repeat % 2 != 0) ? 0.0 : 1.0};
  }
  local -= d * i;
  if (autoreverse && std::fmod(i, 2.0) != 0) local = d - local;
  return {false, curve.value(local, d)};
}

}  // namespace lumo::charts
