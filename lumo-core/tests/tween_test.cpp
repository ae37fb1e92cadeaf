// Tween timing and Oklab colour mixing.

#include "lumo/core/layout/tween.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>

namespace lumo::core {
namespace {

// Durations and delays are in milliseconds, while the time asked about and the easing's arguments
// are in seconds. A repeat count of 1 means two cycles.
TEST(Tween, ProgressOverDelayRepeatAndAlternate) {
  // A recognisable easing: the progress is t itself, so backwards cycles show as d - t.
  const EasingCurve seconds = [](double t, double) { return t; };
  struct Case {
    const char* name;
    Tween tween;
    double at;
    TweenProgress expected;
  };
  // With a 1000 ms cycle, one repeat and alternation, 1.25 s is 0.25 s into the backward cycle, so
  // the progress is 1 - 0.25 = 0.75. Once finished, the value is the end of the last cycle: 0
  // after two alternating cycles, 1 after three. NaN and infinite times count as not started.
  const Case cases[] = {
      {"before the delay", {seconds, 300, 100, 0, false}, 0.05, {false, 0.0}},
      {"done after delay and cycle", {seconds, 300, 100, 0, false}, 0.4, {true, 1.0}},
      {"inside the cycle", {seconds, 300, 100, 0, false}, 0.25, {false, 0.15}},
      {"alternate runs the second cycle backwards",
       {seconds, 1000, 0, 1, true},
       1.25,
       {false, 0.75}},
      {"alternate ends at the start", {seconds, 1000, 0, 1, true}, 2.0, {true, 0.0}},
      {"alternate with an odd cycle count ends at the end",
       {seconds, 1000, 0, 2, true},
       3.5,
       {true, 1.0}},
      {"repeat without alternate", {seconds, 1000, 0, 1, false}, 1.25, {false, 0.25}},
      {"zero duration finishes once the delay passed",
       {seconds, 0, 100, 0, false},
       0.1,
       {true, 1.0}},
      {"zero duration waits for the delay", {seconds, 0, 100, 0, false}, 0.09, {false, 0.0}},
      {"forever never finishes", {seconds, 100, 0, Tween::kForever, 0}, 1e9 + 0.05, {false, 0.05}},
      {"NaN time", {seconds, 100, 0, 0, false}, std::nan(""), {false, 0.0}},
      {"infinite time",
       {seconds, 100, 0, 0, false},
       std::numeric_limits<double>::infinity(),
       {false, 0.0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TweenProgress p = tween_progress(c.tween, c.at);
    EXPECT_EQ(p.finished, c.expected.finished);
    // Near 1e9 neighbouring doubles lie about 1.2e-7 apart, so the repeat-forever case cannot be
    // held to a much tighter tolerance.
    EXPECT_NEAR(p.progress, c.expected.progress, 1e-6);
  }
}

// An empty easing gives the plain fraction of the cycle: 50 ms of 200 ms is 0.25.
TEST(Tween, LinearWithoutEasing) {
  EXPECT_NEAR(tween_progress(Tween{{}, 200, 0, 0, false}, 0.05).progress, 0.25, 1e-12);
}

// Compares bit patterns because == on doubles would let -0.0 pass for 0.0.
bool same_bits(const Rgba& a, const Rgba& b) {
  return std::bit_cast<std::uint64_t>(a.r) == std::bit_cast<std::uint64_t>(b.r) &&
         std::bit_cast<std::uint64_t>(a.g) == std::bit_cast<std::uint64_t>(b.g) &&
         std::bit_cast<std::uint64_t>(a.b) == std::bit_cast<std::uint64_t>(b.b) &&
         std::bit_cast<std::uint64_t>(a.a) == std::bit_cast<std::uint64_t>(b.a);
}

TEST(Oklab, EndsReturnTheInputsBitForBit) {
  // Values a round trip through Oklab would not reproduce exactly, and out-of-range ones.
  const Rgba a{0.1234567891, 0.7, 0.3333333333, 0.25};
  // Red above 1 and green below 0 must come back unclamped at t = 1.
  const Rgba b{1.5, -0.2, 0.9, 0.8};
  EXPECT_TRUE(same_bits(mix_oklab(a, b, 0.0), a));
  EXPECT_TRUE(same_bits(mix_oklab(a, b, 1.0), b));
}

TEST(Oklab, MixesPerceptually) {
  struct Case {
    const char* name;
    Rgba a, b;
    double t;
    Rgba expected;
    // Set per case: the grey is a value rounded to three digits, while clamped ends and alpha
    // should be nearly exact.
    double tolerance;
  };
  const Rgba black{0, 0, 0, 1}, white{1, 1, 1, 1}, red{1, 0, 0, 1};
  // The midpoint of black and white has Oklab lightness 0.5, which is 0.5 cubed = 0.125 in linear
  // light and about 0.389 once encoded as sRGB; mixing the sRGB values directly would give 0.5. A
  // t of 2 or -1 is limited to the nearer end.
  const Case cases[] = {
      {"black-white midpoint is a grey near 0.39",
       black,
       white,
       0.5,
       {0.389, 0.389, 0.389, 1},
       0.005},
      {"a colour with itself", red, red, 0.37, red, 1e-9},
      {"alpha is linear", {0, 0, 0, 0}, {0, 0, 0, 1}, 0.25, {0, 0, 0, 0.25}, 1e-12},
      {"extrapolation is limited", black, white, 2.0, white, 1e-12},
      {"extrapolation below is limited", black, white, -1.0, {0, 0, 0, 1}, 1e-12},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rgba m = mix_oklab(c.a, c.b, c.t);
    EXPECT_NEAR(m.r, c.expected.r, c.tolerance);
    EXPECT_NEAR(m.g, c.expected.g, c.tolerance);
    EXPECT_NEAR(m.b, c.expected.b, c.tolerance);
    EXPECT_NEAR(m.a, c.expected.a, c.tolerance);
  }
}

TEST(Oklab, WhiteHasLightnessOne) {
  // The result holds lightness first, then the two colour axes, which are zero for a neutral
  // colour.
  auto lab = srgb_to_oklab({1, 1, 1, 1});
  EXPECT_NEAR(lab[0], 1.0, 1e-6);
  EXPECT_NEAR(lab[1], 0.0, 1e-6);
  EXPECT_NEAR(lab[2], 0.0, 1e-6);
}

}  // namespace
}  // namespace lumo::core
