/*
 * Turns a moment in time into the progress of a tween, and blends two colours by a given fraction.
 * Colours go from sRGB through linear light to Oklab, are interpolated there and are brought back
 * the same way. The functions keep no state between calls.
 */
#include "lumo/core/layout/tween.hpp"

#include <algorithm>
#include <cmath>

namespace lumo::core {

TweenProgress tween_progress(const Tween& tween, double seconds) {
  const double elapsed = seconds - tween.delay_ms / 1000.0;
  if (!std::isfinite(elapsed) || elapsed < 0) return {false, 0.0};
  const double d = tween.duration_ms / 1000.0;
  // Must come before the divisions by d below.
  if (d == 0) return {true, 1.0};
  // With 200 ms, one repeat and alternate set, 0.25 s after the delay is cycle 1 with t = 0.05;
  // the odd cycle mirrors it to 0.15, so progress without easing is 0.75.
  const double cycle = std::floor(elapsed / d);
  if (tween.repeat != Tween::kForever) {
    const double cycles = static_cast<double>(tween.repeat) + 1.0;
    if (cycle >= cycles) {
      // An even number of cycles ends on a backwards one, so an alternating tween with one repeat
      // comes to rest at 0.0.
      const bool ran_backwards = tween.alternate && (tween.repeat + 1ull) % 2 == 0;
      return {true, ran_backwards ? 0.0 : 1.0};
    }
  }
  double t = elapsed - d * cycle;
  if (tween.alternate && std::fmod(cycle, 2.0) == 1.0) t = d - t;
  return {false, tween.easing ? tween.easing(t, d) : t / d};
}

namespace {

double linearise(double c) {
  return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

double encode(double c) {
  return c <= 0.0031308 ? c * 12.92 : 1.055 * std::pow(c, 1.0 / 2.4) - 0.055;
}

double unit(double v) {
  return std::clamp(v, 0.0, 1.0);
}

}  // namespace

std::array<double, 3> srgb_to_oklab(const Rgba& colour) {
  const double r = linearise(colour.r);
  const double g = linearise(colour.g);
  const double b = linearise(colour.b);
  const double l = std::cbrt(0.4122214708 * r + 0.5363325363 * g + 0.0514459929 * b);
  const double m = std::cbrt(0.2119034982 * r + 0.6806995451 * g + 0.1073969566 * b);
  const double s = std::cbrt(0.0883024619 * r + 0.2817188376 * g + 0.6299787005 * b);
  return {0.2104542553 * l + 0.7936177850 * m - 0.0040720468 * s,
          1.9779984951 * l - 2.4285922050 * m + 0.4505937099 * s,
          0.0259040371 * l + 0.7827717662 * m - 0.8086757660 * s};
}

Rgba mix_oklab(const Rgba& a, const Rgba& b, double t) {
  // The end points are returned untouched, since the trip through Oklab would round and clamp
  // them.
  if (t == 0.0) return a;
  if (t == 1.0) return b;
  const auto x = srgb_to_oklab(a);
  const auto y = srgb_to_oklab(b);
  const double L = x[0] + t * (y[0] - x[0]);
  const double A = x[1] + t * (y[1] - x[1]);
  const double B = x[2] + t * (y[2] - x[2]);

  const double l = std::pow(L + 0.3963377774 * A + 0.2158037573 * B, 3);
  const double m = std::pow(L - 0.1055613458 * A - 0.0638541728 * B, 3);
  const double s = std::pow(L - 0.0894841775 * A - 1.2914855480 * B, 3);
  const double r = 4.0767416621 * l - 3.3077115913 * m + 0.2309699292 * s;
  const double g = -1.2684380046 * l + 2.6097574011 * m - 0.3413193965 * s;
  const double bl = -0.0041960863 * l - 0.7034186147 * m + 1.7076147010 * s;
  // A blend can leave the sRGB range, so negative light is cut before encoding and the result is
  // clamped to 0..1.
  auto channel = [](double c) { return unit(encode(std::max(c, 0.0))); };
  return {channel(r), channel(g), channel(bl), unit(a.a + t * (b.a - a.a))};
}

}  // namespace lumo::core
