#pragma once
// Timing curves and the animation specification that drives chart transitions.

#include <cstdint>
#include <utility>

namespace lumo::charts {

// The timing curve of an animation. Only the spring reads its two parameters.
struct EasingCurve {
  enum class Kind : std::uint64_t {
    Linear = 0,
    EaseIn = 1,
    EaseOut = 2,
    EaseInOut = 3,
    Spring = 4
  };

  Kind kind = Kind::Linear;
  double period = 0.0;   // Spring: seconds
  double damping = 0.0;  // Spring: damping ratio

  [[nodiscard]] static EasingCurve spring(double period, double damping) {
    return {Kind::Spring, period, damping};
  }
  // Progress at `t` seconds into an iteration of `d` seconds. The spring works on the absolute time
  // and may exceed 1 before it settles.
  [[nodiscard]] double value(double t, double d) const;

  friend bool operator==(const EasingCurve&, const EasingCurve&) = default;
};

// How an animated change runs: curve, one iteration's duration, a delay, extra iterations (-1
// repeats for ever) and whether every second iteration runs backwards.
struct AnimationSpec {
  EasingCurve curve;
  std::uint32_t duration_ms = 0;
  std::uint32_t delay_ms = 0;
  std::int32_t repeat = 0;
  std::uint8_t autoreverse = 0;

  // (finished, progress) at `elapsed` seconds after the start.
  [[nodiscard]] std::pair<bool, double> progress(double elapsed) const;

  friend bool operator==(const AnimationSpec&, const AnimationSpec&) = default;
};

}  // namespace lumo::charts
