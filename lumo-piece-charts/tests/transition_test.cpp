#include "lumo/charts/transition.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <map>

#include "chart_fixtures.hpp"
#include "lumo/charts/chart_view.hpp"
#include "lumo/core/app/ambient.hpp"

namespace lumo::charts {
namespace {

using testing::fresh_thread;

using testing::num;
using testing::text;

// A frame clock driven by the test: tick(t) runs every callback with frame time t.
class FakeClock : public FrameClock {
 public:
  std::uint64_t add_frame_callback(std::function<bool(double)> cb) override {
    callbacks_[++next_] = std::move(cb);
    return next_;
  }
  void cancel_frame_callback(std::uint64_t id) override { callbacks_.erase(id); }
  void tick(double t) {
    for (auto it = callbacks_.begin(); it != callbacks_.end();) {
      it = it->second(t) ? callbacks_.erase(it) : std::next(it);
    }
  }
  std::size_t pending() const { return callbacks_.size(); }

 private:
  std::map<std::uint64_t, std::function<bool(double)>> callbacks_;
  std::uint64_t next_ = 0;
};

using testing::resolve;

ChartSeries bar(const char* x, double y, const char* series = "A") {
  return ChartSeries::with_series(ChartSeries::bar(text("x", x), num("y", y)), text("s", series));
}

TEST(StartTransition, PairsByKeyInOrderAndPlacesNewMarks) {
  fresh_thread([] {
    // Three old and two new marks share one key: two pair in order, the third leaves.
    Transition t = start_transition(resolve({bar("a", 1), bar("a", 2), bar("a", 3)}),
                                    resolve({bar("a", 4), bar("a", 5), bar("b", 6)}));
    ASSERT_EQ(t.marks.size(), 4u);
    EXPECT_EQ(t.marks[0].phase, TransitionPhase::Update);
    EXPECT_EQ(t.marks[0].from.mark->y->value.number, 1);
    EXPECT_EQ(t.marks[1].from.mark->y->value.number, 2);
    EXPECT_EQ(t.marks[2].phase, TransitionPhase::Enter);
    // A new bar under a category the old scale lacks grows from its baseline at the nearest
    // preceding category's band.
    EXPECT_EQ(t.marks[2].from.y1, t.marks[2].from.y0);
    EXPECT_EQ(t.marks[2].from.x_center, t.from.marks[0].x_center);
    EXPECT_EQ(t.marks[3].phase, TransitionPhase::Exit);
    EXPECT_EQ(t.marks[3].to.mark->opacity, 0);
  });
}

TEST(StartTransition, NewLinePointStartsOnTheOldLine) {
  fresh_thread([] {
    auto pt = [](double x, double y) {
      return ChartSeries::with_series(ChartSeries::line(num("x", x), num("y", y)), text("s", "L"));
    };
    Transition t = start_transition(resolve({pt(0, 0), pt(10, 10)}),
                                    resolve({pt(0, 0), pt(5, 20), pt(10, 10), pt(20, 30)}));
    ASSERT_EQ(t.marks.size(), 4u);
    EXPECT_EQ(t.marks[1].phase, TransitionPhase::Enter);
    EXPECT_DOUBLE_EQ(t.marks[1].from.y1, 5);   // halfway along the old line
    EXPECT_DOUBLE_EQ(t.marks[3].from.y1, 10);  // past the end: the last old point
    ResolvedChart half = sample_transition(t, 0.5);
    EXPECT_DOUBLE_EQ(half.marks[1].y1, 12.5);
    EXPECT_TRUE(half.clip);
  });
}

TEST(SampleTransition, RestacksOverALeavingLowerLayer) {
  fresh_thread([] {
    Transition t = start_transition(resolve({bar("a", 2, "low"), bar("a", 3, "high")}),
                                    resolve({bar("a", 3, "high")}));
    ResolvedChart first = sample_transition(t, 0.0);
    ASSERT_EQ(first.marks.size(), 2u);
    // The remaining layer rests on 0 from the first frame; the leaving one sits on top of it.
    EXPECT_EQ(first.marks[0].y0, 0);
    EXPECT_EQ(first.marks[0].y1, 3);
    EXPECT_EQ(first.marks[1].y0, 3);
    EXPECT_EQ(first.marks[1].y1, 5);
    ResolvedChart last = sample_transition(t, 1.0);
    EXPECT_EQ(last.marks[1].y1 - last.marks[1].y0, 0);
    // A spring overshoot moves past the target but keeps opacities in range.
    ResolvedChart over = sample_transition(t, 1.2);
    EXPECT_GE(over.marks[1].mark->opacity, 0);
    EXPECT_LE(over.marks[1].mark->opacity, 1);
  });
}

// drive_transition on a chart handed over as a shared copy; answers the chart to display.
ResolvedChart drive(const std::shared_ptr<TransitionState>& state, const ResolvedChart& target,
                    const DriveInput& input, double width, double height) {
  return *drive_transition(state, std::make_shared<const ResolvedChart>(target), input, width,
                           height);
}

struct Driver {
  FakeClock clock;
  std::shared_ptr<TransitionState> state = std::make_shared<TransitionState>();
  reactive::Signal<std::uint64_t> redraw = reactive::Signal<std::uint64_t>::create(0);
  bool reduced = false;
  DriveInput input(bool intro = false) {
    return {AnimationSpec{{EasingCurve::Kind::Linear}, 1000, 0, 0, 0}, intro, &clock, redraw,
            [this] { return reduced; }};
  }
};

TEST(DriveTransition, StartsSamplesFinishesAndCancels) {
  fresh_thread([] {
    Driver d;
    const ResolvedChart a = resolve({bar("a", 1)});
    const ResolvedChart b = resolve({bar("a", 3)});
    // First draw without intro: the target, nothing registered.
    EXPECT_TRUE(resolved_chart_eq(drive(d.state, a, d.input(), 400, 300), a));
    EXPECT_EQ(d.clock.pending(), 0u);
    // Unchanged target: still nothing.
    (void)drive(d.state, a, d.input(), 400, 300);
    EXPECT_EQ(d.clock.pending(), 0u);
    // A new target starts a transition at progress 0 from what was shown.
    ResolvedChart shown = drive(d.state, b, d.input(), 400, 300);
    EXPECT_EQ(shown.marks[0].y1, 1);
    EXPECT_EQ(d.clock.pending(), 1u);
    d.clock.tick(10.0);
    d.clock.tick(10.5);
    EXPECT_EQ(d.redraw.get_untracked(), 2u);
    EXPECT_DOUBLE_EQ(drive(d.state, b, d.input(), 400, 300).marks[0].y1, 2);
    d.clock.tick(11.0);
    EXPECT_EQ(d.clock.pending(), 0u);
    EXPECT_FALSE(d.state->running.has_value());
    EXPECT_TRUE(resolved_chart_eq(drive(d.state, b, d.input(), 400, 300), b));
    // A size change cancels a running transition and shows the target at once.
    (void)drive(d.state, a, d.input(), 400, 300);
    EXPECT_EQ(d.clock.pending(), 1u);
    const ResolvedChart small = resolve({bar("a", 1)}, 200, 100);
    EXPECT_TRUE(resolved_chart_eq(drive(d.state, small, d.input(), 200, 100), small));
    EXPECT_EQ(d.clock.pending(), 0u);
    EXPECT_FALSE(d.state->running.has_value());
  });
}

TEST(DriveTransition, IntroReducedMotionAndNaN) {
  fresh_thread([] {
    Driver d;
    const ResolvedChart a = resolve({bar("a", 2)});
    ResolvedChart first = drive(d.state, a, d.input(true), 400, 300);
    ASSERT_EQ(first.marks.size(), 1u);
    EXPECT_EQ(first.marks[0].y1, 0);  // grows from its baseline
    EXPECT_EQ(first.y_scale, a.y_scale);
    // Reduced motion ends a bounded transition at its first tick.
    d.reduced = true;
    d.clock.tick(1.0);
    EXPECT_EQ(d.clock.pending(), 0u);
    EXPECT_EQ(d.state->progress, 1);
    EXPECT_TRUE(resolved_chart_eq(drive(d.state, a, d.input(true), 400, 300), a));
    // A target holding NaN is unchanged when it is drawn again: no restart.
    ResolvedChart with_nan = a;
    with_nan.marks[0].mark.edit().opacity = NAN;
    (void)drive(d.state, with_nan, d.input(), 400, 300);
    const auto started = d.state->frame_callback;
    ASSERT_TRUE(started.has_value());
    (void)drive(d.state, with_nan, d.input(), 400, 300);
    (void)drive(d.state, with_nan, d.input(), 400, 300);
    EXPECT_EQ(d.state->frame_callback, started);
  });
}

TEST(DriveTransition, TickOfADroppedChartChangesNothing) {
  fresh_thread([] {
    Driver d;
    (void)drive(d.state, resolve({}), d.input(), 400, 300);
    (void)drive(d.state, resolve({bar("a", 1)}), d.input(), 400, 300);
    d.state.reset();
    d.clock.tick(0);
    d.clock.tick(5);
    EXPECT_EQ(d.redraw.get_untracked(), 0u);
    EXPECT_EQ(d.clock.pending(), 0u);
  });
}

TEST(DriveTransition, AnUnchangedChartKeepsItsIdentity) {
  fresh_thread([] {
    Driver d;
    const ChartRef a = std::make_shared<const ResolvedChart>(resolve({bar("a", 1)}));
    EXPECT_EQ(drive_transition(d.state, a, d.input(), 400, 300), a);
    // An equal chart resolved again is answered with the one already shared, target and displayed
    // alike: nothing is copied.
    const ChartRef again = std::make_shared<const ResolvedChart>(resolve({bar("a", 1)}));
    EXPECT_EQ(drive_transition(d.state, again, d.input(), 400, 300), a);
    EXPECT_EQ(d.state->target, a);
    EXPECT_EQ(d.state->displayed, a);
    EXPECT_EQ(d.clock.pending(), 0u);
  });
}

// A chart with `count` copies of one bar's mark.
ResolvedChart with_marks(double y, std::size_t count) {
  ResolvedChart chart = resolve({bar("a", y)});
  chart.marks.resize(count, chart.marks.front());
  return chart;
}

// A change that moves more marks than the limit is shown at once, at the draw of the change, and
// registers no frame callback; one at the limit still moves, and a large change in the middle of a
// running transition ends it.
TEST(DriveTransition, ALargeChangeIsShownAtOnce) {
  fresh_thread([] {
    struct Case {
      std::size_t from, to;
      bool animated;
    };
    const std::size_t half = kTransitionMarkLimit / 2;
    const Case cases[] = {{half, half, true},
                          {half, half + 1, false},
                          {1, kTransitionMarkLimit, false},
                          {kTransitionMarkLimit, 1, false}};
    for (const Case& c : cases) {
      SCOPED_TRACE(std::to_string(c.from) + " -> " + std::to_string(c.to));
      Driver d;
      (void)drive(d.state, with_marks(1, c.from), d.input(), 400, 300);
      const ResolvedChart target = with_marks(3, c.to);
      const ResolvedChart shown = drive(d.state, target, d.input(), 400, 300);
      EXPECT_EQ(d.clock.pending(), c.animated ? 1u : 0u);
      EXPECT_EQ(d.state->running.has_value(), c.animated);
      if (c.animated) {
        EXPECT_EQ(shown.marks.front().y1, 1);
      } else {
        EXPECT_TRUE(resolved_chart_eq(shown, target));
      }
    }
    Driver d;
    (void)drive(d.state, with_marks(1, 10), d.input(), 400, 300);
    (void)drive(d.state, with_marks(2, 10), d.input(), 400, 300);
    ASSERT_EQ(d.clock.pending(), 1u);
    const ResolvedChart large = with_marks(3, kTransitionMarkLimit);
    EXPECT_TRUE(resolved_chart_eq(drive(d.state, large, d.input(), 400, 300), large));
    EXPECT_EQ(d.clock.pending(), 0u);
    EXPECT_FALSE(d.state->running.has_value());
  });
}

// A chart drawn during an animated update moves with that update's animation, not its own.
TEST(ChartDraw, FollowsTheAnimatedUpdateInProgress) {
  fresh_thread([] {
    auto value = reactive::Signal<double>::create(1);
    ChartDescription d([value] { return std::vector<ChartSeries>{bar("a", value.get())}; },
                       testing::palette_color);
    ASSERT_TRUE(d.animation.has_value());  // the chart's own: a 600 ms spring
    d.intro = 0;
    FakeClock clock;
    ChartState state = ChartState::create(std::move(d));
    state.clock = &clock;
    DrawList first;
    chart_draw(state, first, 400, 300);
    value.set(3);
    {
      core::motion::AnimatedUpdate update(
          core::Transition{.curve = core::Curve::Linear, .duration_ms = 100});
      DrawList list;
      chart_draw(state, list, 400, 300);
    }
    ASSERT_EQ(clock.pending(), 1u);
    clock.tick(20.0);
    clock.tick(20.05);
    EXPECT_NEAR(state.transition->progress, 0.5, 1e-9);
    DrawList mid;
    chart_draw(state, mid, 400, 300);  // after the update: the transition runs on as it started
    EXPECT_NEAR(state.transition->displayed->marks[0].y1, 2, 1e-9);
    clock.tick(20.1);
    EXPECT_EQ(clock.pending(), 0u);
    EXPECT_FALSE(state.transition->running.has_value());
    // Outside an update the chart's own animation is used again.
    value.set(5);
    DrawList next;
    chart_draw(state, next, 400, 300);
    clock.tick(30.0);
    clock.tick(30.05);
    EXPECT_LT(state.transition->progress, 0.2);
  });
}

TEST(AnimationOf, CurvesAndTiming) {
  const AnimationSpec spring = animation_of(core::Transition::spring(0.6, 0.86, 600));
  EXPECT_EQ(spring, (AnimationSpec{EasingCurve::spring(0.6, 0.86), 600, 0, 0, 0}));
  const AnimationSpec eased = animation_of(core::Transition{.curve = core::Curve::EaseOut,
                                                            .duration_ms = 200,
                                                            .delay_ms = 50,
                                                            .repeat = 2,
                                                            .autoreverse = 1});
  EXPECT_EQ(eased, (AnimationSpec{{EasingCurve::Kind::EaseOut}, 200, 50, 2, 1}));
  EXPECT_EQ(animation_of(core::Transition{.curve = static_cast<core::Curve>(9)}).curve.kind,
            EasingCurve::Kind::EaseInOut);
}

TEST(MixColor, EndsExactAndMidInOklab) {
  const Color a{1, 0, 0, 1}, b{0, 0, 1, 0};
  EXPECT_EQ(mix_color(a, b, 0), a);
  EXPECT_EQ(mix_color(a, b, 1), b);
  const Color mid = mix_color(a, b, 0.5);
  EXPECT_NEAR(mid.a, 0.5, 1e-12);
  EXPECT_GT(mid.r, 0.5);  // OKLab keeps the middle brighter than a plain sRGB average
  EXPECT_GT(mid.b, 0.5);
}

}  // namespace
}  // namespace lumo::charts
