#pragma once
// The two values of animated changes: Transition, how an animated change runs (its timing curve,
// duration, delay and repetition), and Transform, the placement of a node's widget relative to its
// frame (translation, scale and rotation about a pivot).
//
//   motion::AnimatedUpdate scope(Transition{.curve = Curve::EaseOut, .duration_ms = 200});
//   tree::animate_transform(node, Transform{.translation_x = 100});   // slides, 200 ms

#include <cstdint>

namespace lumo::core {

// The timing curve of a transition. A code outside 0..4 acts as EaseInOut.
enum class Curve : std::uint8_t { Linear = 0, EaseIn = 1, EaseOut = 2, EaseInOut = 3, Spring = 4 };

// How an animated change runs. The toolkit reads the curve and the duration; the delay, the
// repetition and the spring's parameters are there for animations the framework drives itself
// (they describe the same animation, so one record serves both).
struct Transition {
  Curve curve = Curve::EaseInOut;
  double spring_period = 0;   // Spring: seconds per oscillation
  double spring_damping = 0;  // Spring: damping ratio (below 1 overshoots)
  std::uint32_t duration_ms = 250;
  std::uint32_t delay_ms = 0;
  std::int32_t repeat = 0;       // extra iterations; -1 repeats for ever
  std::uint8_t autoreverse = 0;  // set: every second iteration runs backwards

  [[nodiscard]] static Transition spring(double period, double damping, std::uint32_t duration_ms) {
    return {.curve = Curve::Spring,
            .spring_period = period,
            .spring_damping = damping,
            .duration_ms = duration_ms};
  }
  friend bool operator==(const Transition&, const Transition&) = default;
};

// A widget's transform: translation in pixels, scale factors and rotation in degrees, about a pivot
// given as fractions of the widget's frame (0.5, 0.5 is its centre). The default value is the
// identity (0, 0, 1, 1, 0, 0.5, 0.5).
struct Transform {
  double translation_x = 0;
  double translation_y = 0;
  double scale_x = 1;
  double scale_y = 1;
  double rotation = 0;
  double pivot_x = 0.5;
  double pivot_y = 0.5;

  // Whether every number equals the identity's; a NaN never does.
  [[nodiscard]] bool is_identity() const { return *this == Transform{}; }
  // The value at progress p from `from` to `to`: translation, scale and rotation interpolated
  // (p is not limited, so a curve that overshoots moves past the target); the pivot is `to`'s.
  [[nodiscard]] static Transform interpolate(const Transform& from, const Transform& to, double p) {
    auto mix = [p](double a, double b) { return a + (b - a) * p; };
    return {mix(from.translation_x, to.translation_x),
            mix(from.translation_y, to.translation_y),
            mix(from.scale_x, to.scale_x),
            mix(from.scale_y, to.scale_y),
            mix(from.rotation, to.rotation),
            to.pivot_x,
            to.pivot_y};
  }
  friend bool operator==(const Transform&, const Transform&) = default;
};

}  // namespace lumo::core
