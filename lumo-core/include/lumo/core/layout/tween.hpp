#pragma once
// Tween timing (eased progress over delayed, repeated and alternating cycles) and colour mixing
// through the Oklab colour space, for the framework's animations.

#include <array>
#include <cstdint>
#include <functional>

namespace lumo::core {

// An easing curve evaluated at (t, d): the time t into a cycle of length d, both in seconds,
// answering the eased progress. The chart engine supplies its curves; absent means linear (t / d).
using EasingCurve = std::function<double(double t, double d)>;

struct Tween {
  static constexpr std::uint32_t kForever = 0xFFFFFFFFu;

  EasingCurve easing;
  std::uint32_t duration_ms = 0;
  std::uint32_t delay_ms = 0;
  std::uint32_t repeat = 0;  // extra cycles after the first; kForever repeats forever
  bool alternate = false;    // odd cycles (counting from 0) run backwards
};

struct TweenProgress {
  bool finished = false;
  double progress = 0;
  friend bool operator==(const TweenProgress&, const TweenProgress&) = default;
};

// The tween's state `seconds` after its start.
[[nodiscard]] TweenProgress tween_progress(const Tween& tween, double seconds);

// sRGB colour with alpha, each component 0..1.
struct Rgba {
  double r = 0;
  double g = 0;
  double b = 0;
  double a = 1;
  friend bool operator==(const Rgba&, const Rgba&) = default;
};

// The Oklab (L, a, b) of a colour's r, g, b; alpha is not used.
[[nodiscard]] std::array<double, 3> srgb_to_oklab(const Rgba& colour);

// Mixes two colours in Oklab; t = 0 and t = 1 return the inputs unchanged, other values (also
// outside 0..1) interpolate or extrapolate before each component is limited to 0..1.
[[nodiscard]] Rgba mix_oklab(const Rgba& a, const Rgba& b, double t);

}  // namespace lumo::core
