#pragma once
// The chart's shared state, its draw, its cursor and the pointer and key handlers that write the
// application's read-out, selection and window signals.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "lumo/charts/description.hpp"
#include "lumo/charts/hit.hpp"
#include "lumo/charts/passes.hpp"
#include "lumo/charts/transition.hpp"
#include "lumo/core/event_payload.hpp"
#include "lumo/core/transition.hpp"
#include "lumo/reactive/signal.hpp"

namespace lumo::charts {

// The gesture record of one interaction; only brushes and pan-zoom use theirs.
struct DragState {
  bool active = false;
  double start_x = 0, start_y = 0;
  bool has_last = false;
  double last_x = 0, last_y = 0;
  bool moving = false;
};

// Modifier bits of key and pointer input.
inline constexpr std::uint32_t kModShift = 1u << 0;
inline constexpr std::uint32_t kModPrimary = 1u << 8;

// What the mark items of the hit model are built from: a draw that displays the same chart with
// the same palette, label formats and locale keeps them and only renews the legend's items. A draw
// of anything else leaves the items pending (the scales and plot are set at once): the first
// handler that needs them builds them from `context` and appends `legend`.
struct HitModelSource {
  ChartRef chart;
  std::shared_ptr<const PaletteFn> palette;
  std::shared_ptr<const LabelFormat> x_format, y_format;
  std::string locale;
  std::size_t mark_items = 0;
  bool pending = false;
  std::optional<ChartContext> context;  // while pending
  std::vector<HoverItem> legend;        // while pending
  // While pending, the anchors of the mark items, made for the first read-out that needs no
  // shapes: a chart whose handlers only place read-outs never makes its items.
  std::optional<std::vector<MarkAnchor>> anchors;
  // For a chart built per drawn column (ResolvedChart::reduced): the chart resolved again with the
  // columns between `from` and `to` built in full, and its anchors, which answer the read-outs
  // that follow near the last one.
  struct InFull {
    ChartRef of;  // the displayed chart it stands for
    double from = 0, to = 0;
    ResolvedView view;
    ChartContext context;
    std::vector<MarkAnchor> anchors;
  };
  std::shared_ptr<const InFull> in_full;
};

// One chart's cells, shared by its draw, its handlers and its transition tick.
struct ChartState {
  std::shared_ptr<const ChartDescription> description;
  std::optional<AnimationSpec> animation;
  bool intro = false;
  std::shared_ptr<TransitionState> transition = std::make_shared<TransitionState>();
  reactive::Signal<std::uint64_t> redraw;
  std::shared_ptr<std::vector<Interaction>> interactions;
  std::shared_ptr<HitModel> hit_model = std::make_shared<HitModel>();
  std::shared_ptr<HitModelSource> hit_source = std::make_shared<HitModelSource>();
  std::shared_ptr<ResolveMemo> resolve_memo = std::make_shared<ResolveMemo>();
  std::shared_ptr<RenderMemo> render_memo = std::make_shared<RenderMemo>();
  std::shared_ptr<std::vector<DragState>> interaction_state;
  std::shared_ptr<double> zoom = std::make_shared<double>(1.0);
  std::shared_ptr<std::optional<std::pair<double, double>>> size =
      std::make_shared<std::optional<std::pair<double, double>>>();
  reactive::Signal<bool> hand_cursor;

  // Services of the window the chart lives in.
  FrameClock* clock = nullptr;
  std::function<bool()> is_dark;             // absent: light
  std::function<bool()> reduce_motion;       // absent: not reduced
  std::function<std::uint32_t()> modifiers;  // absent: none held
  // Opens a caption tapped under a Link without a callback of its own: in-app routes ("#...") and
  // http(s) URLs only, see is_openable_link.
  std::function<void(const std::string&)> open_link;

  // Makes the state of a description under the current owner: the interactions move out of it.
  [[nodiscard]] static ChartState create(ChartDescription description);
};

// The canvas draw closure: resolve, transition, render, hit model and overlays. The animation of
// an animated update in progress (core::motion::AnimatedUpdate) takes the place of the chart's own.
void chart_draw(const ChartState& state, DrawList& list, double width, double height);
// The hit model of the last draw, its mark items built first if that draw left them pending.
[[nodiscard]] const HitModel& chart_hit_model(const ChartState& state);
// The read-out at a point, as `read_out_at` on `chart_hit_model(state)` answers it; while the mark
// items are pending, a read-out that needs no shapes is found from their anchors without them.
[[nodiscard]] std::optional<ReadOut> chart_read_out(const ChartState& state, HitMode mode, double x,
                                                    double y);
// One draw at any size and appearance, without transition, hit model or overlays (export).
void chart_draw_static(const ChartDescription& description,
                       const std::vector<Interaction>& interactions, DrawList& list, bool dark,
                       double width, double height);

enum class ChartCursor : std::uint8_t { Default = 0, Pointer = 1, Crosshair = 4, Grab = 6 };
// The chart's form of a framework transition.
[[nodiscard]] AnimationSpec animation_of(const core::Transition& transition);

[[nodiscard]] ChartCursor chart_cursor(const reactive::Signal<bool>& hand_cursor,
                                       const std::vector<Interaction>& interactions);

// Which gestures the interaction list needs.
struct InteractionNeeds {
  bool hover = false, tap = false, drag = false, pan_zoom = false, keys = false;
};
[[nodiscard]] InteractionNeeds interaction_needs(const std::vector<Interaction>& interactions);

// Handlers. A hover or drag begins (enter), changes (move) and ends (leave).
void chart_on_hover(const ChartState& state, double x, double y, core::GesturePhase phase);
void chart_on_tap(const ChartState& state, double x, double y);
void chart_on_drag(const ChartState& state, double x, double y, core::GesturePhase phase);
void chart_on_key(const ChartState& state, const std::string& key);
void chart_on_scroll(const ChartState& state, double dx, double dy, double x, double y);
void chart_on_pinch(const ChartState& state, double scale, double x, double y,
                    core::GesturePhase phase);

// Window operations.
void chart_pan(const WindowSignal& window, WindowAxes axes, const HitModel& model, double dx,
               double dy);
void chart_zoom(const WindowSignal& window, WindowAxes axes, const HitModel& model, double ax,
                double ay, double factor);
// Captions come from application data that may come from a remote party: only in-app routes and
// web links are handed to the desktop, never file: or custom schemes.
[[nodiscard]] bool is_openable_link(const std::string& caption);

[[nodiscard]] std::vector<std::string> brush_categories(const Scale& scale, double a, double b);

}  // namespace lumo::charts
