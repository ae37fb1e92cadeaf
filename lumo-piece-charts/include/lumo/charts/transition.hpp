#pragma once
// Animated transitions between two resolved charts, and the driver that starts, samples, retargets
// and cancels them at every draw.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "lumo/charts/easing.hpp"
#include "lumo/charts/resolve.hpp"
#include "lumo/reactive/signal.hpp"

namespace lumo::charts {

enum class TransitionPhase : std::uint8_t { Update = 0, Enter = 1, Exit = 2 };

struct MarkTransition {
  ResolvedMark from, to;
  TransitionPhase phase;
};

struct TickTransition {
  Tick from, to;
  TransitionPhase phase;
};

struct StackSpan {
  bool restack = false;
  double from_span = 0, to_span = 0;
};

struct Transition {
  ResolvedChart from;
  ResolvedChart to;
  std::vector<MarkTransition> marks;
  std::vector<StackSpan> spans;
  std::vector<TickTransition> x_ticks;
  std::vector<TickTransition> y_ticks;
  std::vector<std::string> series_keys;
};

[[nodiscard]] Transition start_transition(ResolvedChart from, ResolvedChart to);
[[nodiscard]] ResolvedChart sample_transition(const Transition& t, double progress);

// The lines and areas of each series of a chart as functions of x.
struct SeriesAnchors {
  struct AnchorPoint {
    double x, y0, y1;
  };
  std::vector<std::string> series_keys;
  std::unordered_map<std::string, std::size_t> category_positions;
  std::unordered_map<std::uint64_t, std::vector<AnchorPoint>> points;  // (kind << 56) | series

  [[nodiscard]] static SeriesAnchors build(const ResolvedChart& chart);
  [[nodiscard]] std::optional<std::pair<double, double>> at(SeriesKind kind, const std::string& key,
                                                            const ChartValue& x) const;
};

[[nodiscard]] ResolvedMark placeholder_mark(const ResolvedMark& mark, const ResolvedChart& own,
                                            const ResolvedChart& other,
                                            const SeriesAnchors& anchors);
[[nodiscard]] std::optional<double> neighbour_position(const std::string& text, const Scale& own,
                                                       const Scale& other);
[[nodiscard]] Scale lerp_scale(const Scale& from, const Scale& to, double p);
// Colours are mixed in OKLab; exactly `from` at 0 and `to` at 1.
[[nodiscard]] Color mix_color(const Color& from, const Color& to, double t);

// The frame clock of a window: per-frame callbacks that report when they are finished.
class FrameClock {
 public:
  virtual ~FrameClock() = default;
  // Registers a callback (frame time in seconds -> finished) and returns its id.
  virtual std::uint64_t add_frame_callback(std::function<bool(double)> callback) = 0;
  virtual void cancel_frame_callback(std::uint64_t id) = 0;
};

struct TransitionState {
  std::optional<std::pair<double, double>> last_size;
  std::optional<std::uint64_t> frame_callback;
  ChartRef target;     // null before the first draw
  ChartRef displayed;  // null before the first draw
  std::optional<Transition> running;
  double progress = 0;
};

// A chart change moving more marks than this (the shown chart's and the new one's together)
// is drawn at once: every frame of a transition pairs, samples and draws each mark again, which
// past this many marks no longer keeps up with the frames.
inline constexpr std::size_t kTransitionMarkLimit = 20000;

// Whether a change from `from` to `to` is small enough to be animated, and of marks that move
// (neither chart built per drawn column).
[[nodiscard]] bool transition_fits(const ResolvedChart& from, const ResolvedChart& to);

struct DriveInput {
  std::optional<AnimationSpec> animation;  // absent: no transition
  bool intro = false;
  FrameClock* clock = nullptr;             // absent: transitions are not animated
  reactive::Signal<std::uint64_t> redraw;  // bumped by every frame of a running transition
  std::function<bool()> reduce_motion;     // absent: motion is not reduced
};

// The chart to display this draw: the target, or a frame of a transition towards it. A target
// equal to the previous one is answered with the previous one, so that an unchanged chart keeps
// its identity from draw to draw. A change too large to animate (`transition_fits`) shows the
// target at once, as a change without an animation does.
[[nodiscard]] ChartRef drive_transition(const std::shared_ptr<TransitionState>& state,
                                        ChartRef target, const DriveInput& input, double width,
                                        double height);

}  // namespace lumo::charts
