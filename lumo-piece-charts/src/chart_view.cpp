// The chart's draw, cursor and input handlers.

#include "lumo/charts/chart_view.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>

#include "lumo/base/text.hpp"
#include "lumo/core/app/ambient.hpp"
#include "lumo/l10n/locale.hpp"
#include "numeric.hpp"

namespace lumo::charts {

// Draws an interactive chart and turns pointer, key, scroll and pinch input into changes of its
// signals. A draw resolves the description, picks the chart to display, which may be a frame of a
// transition, renders it, and leaves that chart's scales and plot in a shared hit model. The
// handlers read that model and write read-outs, selections and windows into signals, which the
// next draw reads back for its overlays. Mark items are built late, on the first request after a
// draw has marked them pending, so a draw has to come before any handler that needs them.
ChartState ChartState::create(ChartDescription description) {
  ChartState s;
  s.animation = description.animation;
  s.intro = description.intro != 0;
  s.interactions = std::make_shared<std::vector<Interaction>>(std::move(description.interactions));
  // A moved-from vector has unspecified contents, so it is cleared before the description is
  // frozen as const; from here on the interactions live in the state alone.
  description.interactions.clear();
  // One drag state per interaction, under the same index: `chart_on_drag` pairs `drags[n]` with
  // `list[n]`, so the interaction list must not change its length or order afterwards.
  s.interaction_state = std::make_shared<std::vector<DragState>>(s.interactions->size());
  s.description = std::make_shared<const ChartDescription>(std::move(description));
  s.redraw = reactive::Signal<std::uint64_t>::create(0);
  s.hand_cursor = reactive::Signal<bool>::create(false);
  return s;
}

namespace {

ChartTheme theme_of(const ChartDescription& d, bool dark) {
  return d.theme ? *d.theme : ChartTheme::automatic(dark);
}

// The brush rectangle of a window on the model's scales, or none.
std::optional<core::Shape::Rect> brush_rect(const Window2D& w, const HitModel& m) {
  if (!m.x_scale || !m.y_scale) return std::nullopt;
  auto xs = w.x.to_pixels(*m.x_scale, {m.plot_x, m.plot_x + m.plot_width});
  auto ys = w.y.to_pixels(*m.y_scale, {m.plot_y, m.plot_y + m.plot_height});
  if (!xs || !ys) return std::nullopt;
  // Gives the other bound when one is NaN. `std::min` alone would return a NaN first argument but
  // not a NaN second one.
  auto lower = [](double a, double b) {
    return std::isnan(a) ? b : (std::isnan(b) ? a : std::min(a, b));
  };
  // The pixel bounds may come in either order, as on an axis whose values grow upwards. Bounds of
  // 300 and 120 give a rectangle that starts at 120 and is 180 wide.
  return core::Shape::Rect{lower(xs->first, xs->second), lower(ys->first, ys->second),
                           std::fabs(xs->second - xs->first), std::fabs(ys->second - ys->first)};
}

}  // namespace

AnimationSpec animation_of(const core::Transition& t) {
  using Kind = EasingCurve::Kind;
  EasingCurve curve;
  switch (t.curve) {
    case core::Curve::Linear: curve.kind = Kind::Linear; break;
    case core::Curve::EaseIn: curve.kind = Kind::EaseIn; break;
    case core::Curve::EaseOut: curve.kind = Kind::EaseOut; break;
    // The spring is built whole from its period and damping; the other cases set just the kind.
    case core::Curve::Spring: curve = EasingCurve::spring(t.spring_period, t.spring_damping); break;
    // Any curve without a case of its own eases in and out.
    default: curve.kind = Kind::EaseInOut; break;
  }
  return AnimationSpec{curve, t.duration_ms, t.delay_ms, t.repeat, t.autoreverse};
}

namespace {

// Renews the hit model for the displayed chart. The mark items are kept when the chart and what
// their texts and colours come from are unchanged; otherwise only the scales and plot are set, and
// the items wait for the first handler that asks (most draws of a large chart are never hovered).
void update_hit_model(const ChartState& state, const ChartRef& displayed, const ChartContext& ctx,
                      std::vector<HoverItem> legend) {
  HitModelSource& source = *state.hit_source;
  HitModel& model = *state.hit_model;
  std::string locale = l10n::current_locale();
  // The chart is compared by identity, not by content. This works because `drive_transition` hands
  // back the previous chart when the target is equal to it. The locale counts because it can
  // change the texts while the chart stays the same.
  const bool same = source.chart == displayed && source.palette == ctx.palette &&
                    source.x_format == ctx.x_axis.format && source.y_format == ctx.y_axis.format &&
                    source.locale == locale;
  // The items are still waiting to be built, so there is nothing to patch: the newest legend
  // replaces the stored one and is used when the build happens.
  if (same && source.pending) {
    source.legend = std::move(legend);
    return;
  }
  // Mark items come first in `regions` and legend items last. With 200 marks and 3 legend entries,
  // the list is cut from 203 back to 200 and the new legend appended. The size check keeps
  // `resize` from growing the list with blank items.
  if (same && model.regions.size() >= source.mark_items) {
    model.regions.resize(source.mark_items);
    for (HoverItem& item : legend) model.regions.push_back(std::move(item));
    return;
  }
  const ResolvedChart& chart = *displayed;
  // Scales and plot are copied at once, since brushes, pans and zooms work from them without
  // asking for the mark items.
  model.x_scale = chart.x_scale;
  model.y_scale = chart.y_scale;
  model.plot_x = chart.plot_x;
  model.plot_y = chart.plot_y;
  model.plot_width = chart.plot_width;
  model.plot_height = chart.plot_height;
  model.regions.clear();
  // Replacing the whole source also drops the anchors and the marks built in full for the former
  // chart. `mark_items` stays 0 until `chart_hit_model` has built the items and clears the pending
  // flag.
  source = HitModelSource{
      displayed, ctx.palette, ctx.x_axis.format, ctx.y_axis.format, std::move(locale), 0,
      true,      ctx,         std::move(legend)};
}

}  // namespace

void chart_draw(const ChartState& state, DrawList& list, double width, double height) {
  // Written as negated comparisons so that a NaN size is turned away too. Nothing is updated in
  // that case, and the handlers keep working with the state of the last full draw.
  if (!(width > 2) || !(height > 2)) return;
  *state.size = std::pair{width, height};
  const ChartDescription& d = *state.description;
  // The dark setting is asked for only when the description brings no theme of its own; with its
  // own theme `dark` is false, for the read-out box as well.
  const bool dark = !d.theme && state.is_dark && state.is_dark();
  const ChartTheme theme = theme_of(d, dark);
  ResolvedView view;
  ChartRef target = resolve_pass_shared(d, theme, width, height, *state.resolve_memo, view);
  // Makes this draw depend on `redraw`, which the frames of a running transition bump. Without it
  // an animation would start but its later frames would not be drawn.
  state.redraw.track();
  std::optional<AnimationSpec> animation = state.animation;
  // An animation in force around the update takes precedence over the one in the description.
  if (const core::TransitionRef update = core::motion::current_animation()) {
    animation = animation_of(*update);
  }
  const ChartRef displayed = drive_transition(
      state.transition, std::move(target),
      DriveInput{animation, state.intro, state.clock, state.redraw, state.reduce_motion}, width,
      height);
  std::vector<HoverItem> legend =
      render_pass_memo(d, list, view, displayed, *state.interactions, *state.render_memo);
  // Without interactions no handler needs the hit model, so it is not renewed. Overlays are drawn
  // after the chart itself and therefore lie on top of it.
  if (state.interactions->empty()) return;
  const ChartContext ctx = chart_context(d, view.theme, view.x_axis, view.y_axis);
  // The model follows the displayed chart and not the target, so that in the middle of a
  // transition the pointer hits what is on screen.
  update_hit_model(state, displayed, ctx, std::move(legend));
  const HitModel& model = *state.hit_model;  // the brush needs only its scales and plot
  for (const Interaction& i : *state.interactions) {
    if (const auto* r = i.as<Interaction::ReadOutEntry>()) {
      // The tracked `get` ties the draw to the signal: when a handler changes the read-out, the
      // chart is drawn again.
      auto read_out = r->signal.get();
      if (!read_out) continue;
      draw_read_out(list, *displayed, ctx, *read_out,
                    {r->show_x_guide, r->show_y_guide, r->show_markers, r->show_box}, dark);
    } else if (const auto* b = i.as<Interaction::Brush>()) {
      auto window = b->window.get();
      if (!window) continue;
      auto rect = brush_rect(*window, model);
      if (!rect) continue;
      const Color l = ctx.theme.label;
      list.push(core::DrawCommand::Fill{*rect, Color{l.r, l.g, l.b, 0.1}});
      list.stroke(*rect, Color{l.r, l.g, l.b, 0.65}, 1.0);
    }
  }
}

// Builds the pending mark items on first use and returns the finished model on later calls, until
// a draw with a changed chart marks it pending again. While pending, the source must hold both its
// chart and its context.
const HitModel& chart_hit_model(const ChartState& state) {
  HitModelSource& source = *state.hit_source;
  HitModel& model = *state.hit_model;
  if (!source.pending) return model;
  // Counted before the legend is moved into the build, because its size cannot be relied on
  // afterwards. Subtracting it below leaves the number of mark items, such as 203 - 3 = 200, which
  // `update_hit_model` later cuts back to.
  const std::size_t legend_items = source.legend.size();
  model = build_hit_model(*source.chart, *source.context, std::move(source.legend));
  source.mark_items = model.regions.size() - legend_items;
  source.pending = false;
  source.context.reset();
  source.legend.clear();
  // The anchors served read-outs while the model was pending; from now on `chart_read_out` goes
  // through the finished model.
  source.anchors.reset();
  return model;
}

namespace {

// How far either side of the pointer a read-out on a chart built per drawn column needs its marks
// in full: past its own reach (its rows come from within a pixel of the nearest mark), so that
// every session it may name is there. They are built for a wider span at a time, which the
// pointer's next moves stay in.
constexpr double kReadOutReach = 4;
// A pointer at 200 builds the marks from 152 to 248. With a reach of 4 on either side, they are
// reused while the pointer stays between 156 and 244.
constexpr double kInFullSpan = 48;

}  // namespace

// Finds the read-out in the cheapest way that is exact enough: from marks built in full near the
// pointer for a reduced chart, from cached anchors while the mark items are pending, and otherwise
// from the full hit model. Shape mode needs the items' shapes and so goes to the hit model.
std::optional<ReadOut> chart_read_out(const ChartState& state, HitMode mode, double x, double y) {
  HitModelSource& source = *state.hit_source;
  // A chart built per drawn column holds a few of the sessions of each column: the read-out names
  // the session nearest to the pointer from the marks of its columns built in full.
  if (source.chart && source.chart->reduced && mode != HitMode::Shape && *state.size) {
    // The marks kept from an earlier call are used again only for the same chart and while the
    // pointer's reach lies inside their span.
    const std::shared_ptr<const HitModelSource::InFull>& kept = source.in_full;
    if (!kept || kept->of != source.chart || x - kReadOutReach < kept->from ||
        x + kReadOutReach > kept->to) {
      const auto [width, height] = **state.size;
      const ChartDescription& d = *state.description;
      const bool dark = !d.theme && state.is_dark && state.is_dark();
      const double from = x - kInFullSpan, to = x + kInFullSpan;
      std::optional<ResolvedView> view =
          resolve_pass_in_full(d, theme_of(d, dark), width, height, from, to, source.chart.get());
      if (view) {
        const ChartContext ctx = chart_context(d, view->theme, view->x_axis, view->y_axis);
        // The anchors are taken before the view is moved into the cache entry below; after that
        // move `view->chart` can no longer be read.
        std::vector<MarkAnchor> anchors = mark_anchors(view->chart, ctx);
        source.in_full = std::make_shared<const HitModelSource::InFull>(HitModelSource::InFull{
            source.chart, from, to, std::move(*view), ctx, std::move(anchors)});
      } else {
        // Drops marks that no longer fit, so that the check below fails and the read-out falls
        // back to the marks of the displayed chart.
        source.in_full.reset();
      }
    }
    if (const std::shared_ptr<const HitModelSource::InFull> near = source.in_full) {
      return read_out_from_anchors(near->view.chart, near->context, near->anchors, mode, x, y);
    }
  }
  if (!source.pending || mode == HitMode::Shape) {
    return read_out_at(chart_hit_model(state), mode, x, y);
  }
  // Computed once and kept until the chart changes or the full model is built, so moving the
  // pointer over a large chart does not build its mark items.
  if (!source.anchors) source.anchors = mark_anchors(*source.chart, *source.context);
  return read_out_from_anchors(*source.chart, *source.context, *source.anchors, mode, x, y);
}

void chart_draw_static(const ChartDescription& d, const std::vector<Interaction>& interactions,
                       DrawList& list, bool dark, double width, double height) {
  // Resolves and renders in one go, with no memo, transition or hit model. The resolved chart is
  // itself the displayed one.
  const ResolvedView view = resolve_pass(d, theme_of(d, dark), width, height);
  (void)render_pass(d, list, view, view.chart, interactions);
}

// The first match wins: the hand set by `chart_on_hover`, then the crosshair of a brush, then the
// grab of a pan. A brush comes before a pan here just as it does in `chart_on_drag`.
ChartCursor chart_cursor(const reactive::Signal<bool>& hand_cursor,
                         const std::vector<Interaction>& interactions) {
  if (hand_cursor.get()) return ChartCursor::Pointer;
  auto any = [&](auto pred) { return std::ranges::any_of(interactions, pred); };
  if (any([](const Interaction& i) { return i.as<Interaction::Brush>() != nullptr; })) {
    return ChartCursor::Crosshair;
  }
  if (any([](const Interaction& i) { return i.as<Interaction::PanZoom>() != nullptr; })) {
    return ChartCursor::Grab;
  }
  return ChartCursor::Default;
}

// Collects the kinds of input that the interactions use. A link alone needs hover, tap and keys
// but no drag; a pan and zoom alone needs drag, pan_zoom and keys but neither hover nor tap.
InteractionNeeds interaction_needs(const std::vector<Interaction>& list) {
  InteractionNeeds n;
  for (const Interaction& i : list) {
    if (i.as<Interaction::ReadOutEntry>() || i.as<Interaction::Link>()) n.hover = true;
    if (const auto* s = i.as<Interaction::Select>()) {
      n.hover = true;
      if (!s->on_tap_only) n.drag = true;
    }
    if (const auto* b = i.as<Interaction::Brush>(); b && b->clear_on_tap) n.tap = true;
    if (i.as<Interaction::ReadOutEntry>() || i.as<Interaction::Brush>() ||
        i.as<Interaction::PanZoom>()) {
      n.drag = true;
    }
    if (i.as<Interaction::PanZoom>()) n.pan_zoom = true;
  }
  // Whatever reacts to hovering has a branch in `chart_on_tap` too. Keys are wanted for any
  // interaction because Escape resets them.
  n.tap = n.tap || n.hover;
  n.keys = !list.empty();
  return n;
}

namespace {

// A miss becomes an empty list, which clears the selection when it is assigned.
std::vector<Datum> one_or_none(const std::optional<MarkHit>& hit) {
  if (!hit) return {};
  return {hit->datum};
}

// The predicate may return the pointer from `as` directly; a null pointer counts as no match.
bool has_kind(const std::vector<Interaction>& list, auto pred) {
  return std::ranges::any_of(list, pred);
}

std::pair<double, double> ordered(double a, double b) {
  return {std::min(a, b), std::max(a, b)};
}

// Whether a point lies in the brushed window, edges included. The window is read untracked, since
// a handler wants its present value and no dependency on it. Without a window, a scale or pixel
// bounds the answer is false.
bool brush_inside(const WindowSignal& window, const HitModel& m, double x, double y) {
  auto w = window.get_untracked();
  if (!w || !m.x_scale || !m.y_scale) return false;
  auto xs = w->x.to_pixels(*m.x_scale, {m.plot_x, m.plot_x + m.plot_width});
  auto ys = w->y.to_pixels(*m.y_scale, {m.plot_y, m.plot_y + m.plot_height});
  if (!xs || !ys) return false;
  auto within = [](std::pair<double, double> i, double p) {
    const double lo = std::min(i.first, i.second);
    return lo <= p && p <= lo + std::fabs(i.first - i.second);
  };
  return within(*xs, x) && within(*ys, y);
}

// An infinite or NaN result counts as none, so it cannot end up as a bound of a window.
std::optional<double> invert_finite(const Scale& s, double p) {
  auto v = s.invert(p);
  if (!v || !std::isfinite(*v)) return std::nullopt;
  return v;
}

// The window part of one brush axis from two pixel bounds clamped into the plot interval.
WindowPart brush_part(const std::optional<Scale>& scale, double a, double b, double lo,
                      double extent) {
  // An inverted plot interval is treated as empty at its start, so the clamp stays well formed.
  const double hi = lo + std::max(extent, 0.0);
  // A drag that leaves the plot stops at its edge: in a plot from 40 to 340, a pointer at 400
  // counts as 340.
  a = std::clamp(a, lo, hi);
  b = std::clamp(b, lo, hi);
  // The scale is dereferenced without a check, so the callers test it first. A categorical axis
  // stores the names of the covered categories instead of a numeric span.
  if (is_categorical(scale->kind)) return WindowPart::categories(brush_categories(*scale, a, b));
  auto va = invert_finite(*scale, a), vb = invert_finite(*scale, b);
  if (!va || !vb) return WindowPart::unrestricted();
  auto [l, h] = ordered(*va, *vb);
  return WindowPart::span(l, h);
}

// Carries one brush through a drag. Began decides whether the drag counts at all and whether it
// moves the present window or draws a new one; later events follow that decision, and Ended closes
// it.
void brush_drag(const Interaction::Brush& brush, DragState& s, const HitModel& m,
                core::GesturePhase phase, double x, double y) {
  const double x0 = m.plot_x, y0 = m.plot_y, w = m.plot_width, h = m.plot_height;
  bool move = false;
  if (phase == core::GesturePhase::Began) {
    // A drag that begins outside the plot stays inactive to its end, even if the pointer enters
    // the plot later.
    if (!(x0 <= x && x <= x0 + w && y0 <= y && y <= y0 + h)) {
      s.active = false;
      return;
    }
    s.active = true;
    s.start_x = s.last_x = x;
    s.start_y = s.last_y = y;
    s.has_last = true;
    // Decided once, at the start. Asking again on later events could switch between moving and
    // drawing as the window changes under the pointer.
    s.moving = brush.move_existing && brush_inside(brush.window, m, x, y);
    move = s.moving;
  } else {
    if (!s.active) {
      if (phase == core::GesturePhase::Ended) s.active = false;
      return;
    }
    move = s.moving;
  }
  if (move) {
    // The difference is taken as last minus current because `chart_pan` shifts a window against
    // its deltas. From 100 to 110 this gives -10, and the window moves 10 pixels right with the
    // pointer. At Began both positions are equal, so nothing moves.
    if (s.has_last) chart_pan(brush.window, brush.axes, m, s.last_x - x, s.last_y - y);
  } else {
    std::optional<Window2D> window =
        Window2D{WindowPart::unrestricted(), WindowPart::unrestricted()};
    // An axis the brush does not act on stays unrestricted. If an axis it does act on has no
    // scale, there is no window at all and the signal is cleared.
    if (acts_on_x(brush.axes)) {
      if (!m.x_scale) {
        window.reset();
      } else {
        window->x = brush_part(m.x_scale, s.start_x, x, x0, w);
      }
    }
    if (window && acts_on_y(brush.axes)) {
      if (!m.y_scale) {
        window.reset();
      } else {
        window->y = brush_part(m.y_scale, s.start_y, y, y0, h);
      }
    }
    brush.window.set_if_changed(window);
  }
  // Renewed on every event that gets this far, so that the next move sees only the step since this
  // one.
  s.last_x = x;
  s.last_y = y;
  s.has_last = true;
  if (phase == core::GesturePhase::Ended) s.active = false;
}

}  // namespace

bool is_openable_link(const std::string& caption) {
  const std::string lower = lumo::text::ascii_lower(std::string_view(caption).substr(0, 8));
  return caption.starts_with("#") || lower.starts_with("http://") || lower.starts_with("https://");
}

// Lists the categories whose mapped position lies between the two pixels, edges included, in the
// scale's order. With positions 50, 150 and 250, a brush from 200 back to 100 yields the second
// one.
std::vector<std::string> brush_categories(const Scale& scale, double a, double b) {
  auto [lo, hi] = ordered(a, b);
  std::vector<std::string> out;
  for (const std::string& c : scale.categories) {
    auto p = scale.map(ChartValue::of_text(c));
    if (p && lo <= *p && *p <= hi) out.push_back(c);
  }
  return out;
}

void chart_on_hover(const ChartState& state, double x, double y, core::GesturePhase phase) {
  const auto& list = *state.interactions;
  const bool link = has_kind(list, [](const Interaction& i) { return i.as<Interaction::Link>(); });
  const bool select =
      has_kind(list, [](const Interaction& i) { return i.as<Interaction::Select>(); });
  bool hand = false;
  // Only a caption under a link or a legend entry under a selection shows the hand: without
  // either, the items' shapes are not needed.
  if (phase != core::GesturePhase::Ended && (link || select)) {
    if (const HoverItem* item = hit_shape(chart_hit_model(state), x, y)) {
      hand = (item->caption && link) || (item->legend && select);
    }
  }
  // Set on every hover event, so that leaving the chart or moving off an item takes the hand away
  // again.
  state.hand_cursor.set_if_changed(hand);
  for (const Interaction& i : list) {
    if (const auto* r = i.as<Interaction::ReadOutEntry>()) {
      r->signal.set_if_changed(phase == core::GesturePhase::Ended
                                   ? std::nullopt
                                   : chart_read_out(state, r->hit_mode, x, y));
    } else if (const auto* s = i.as<Interaction::Select>(); s && !s->on_tap_only) {
      // The end of the hover empties the selection. A selection made by taps only is skipped, so
      // hovering does not disturb it.
      s->selection.values.set_if_changed(
          phase == core::GesturePhase::Ended
              ? std::vector<Datum>{}
              : one_or_none(select_hit(chart_hit_model(state), s->hit_mode, x, y)));
    }
  }
}

void chart_on_tap(const ChartState& state, double x, double y) {
  // The scales and plot are set at every draw; the mark items are made only for what needs them.
  const HitModel& m = *state.hit_model;
  for (const Interaction& i : *state.interactions) {
    if (const auto* r = i.as<Interaction::ReadOutEntry>()) {
      r->signal.set_if_changed(chart_read_out(state, r->hit_mode, x, y));
    } else if (const auto* s = i.as<Interaction::Select>()) {
      // The items are built into the same object that `m` refers to, so `m` stays valid for the
      // interactions that follow in this loop.
      auto hit = select_hit(chart_hit_model(state), s->hit_mode, x, y);
      const bool shift = state.modifiers && (state.modifiers() & kModShift);
      const bool adds =
          s->add_mode == AddMode::Toggle || (s->add_mode == AddMode::ToggleWithShift && shift);
      if (adds) {
        // When adding, a tap that misses leaves the selection as it is; otherwise a miss clears it
        // through the empty list.
        if (hit) toggle_selected(s->selection, hit->datum);
      } else {
        s->selection.values.set_if_changed(one_or_none(hit));
      }
    } else if (const auto* b = i.as<Interaction::Brush>(); b && b->clear_on_tap) {
      const bool in_plot = m.plot_x <= x && x <= m.plot_x + m.plot_width && m.plot_y <= y &&
                           y <= m.plot_y + m.plot_height;
      // A tap beside the window clears it, while a tap inside the window or outside the plot
      // leaves it alone.
      if (in_plot && !brush_inside(b->window, m, x, y)) b->window.set_if_changed(std::nullopt);
    } else if (const auto* l = i.as<Interaction::Link>()) {
      const HoverItem* item = hit_shape(chart_hit_model(state), x, y);
      if (!item || !item->caption) continue;
      // A callback receives any caption. Without one, the caption is opened only if it passes
      // `is_openable_link`.
      if (l->callback && *l->callback) {
        (*l->callback)(*item->caption);
      } else if (state.open_link && is_openable_link(*item->caption)) {
        state.open_link(*item->caption);
      }
    }
  }
}

void chart_on_drag(const ChartState& state, double x, double y, core::GesturePhase phase) {
  // Brushes and pans need only the scales and plot, which every draw sets.
  const HitModel& m = *state.hit_model;
  const auto& list = *state.interactions;
  auto& drags = *state.interaction_state;
  // A brush anywhere in the list claims the drag, and the pans in the same list then ignore it.
  const bool any_brush =
      has_kind(list, [](const Interaction& i) { return i.as<Interaction::Brush>(); });
  for (std::size_t n = 0; n < list.size(); ++n) {
    const Interaction& i = list[n];
    if (const auto* r = i.as<Interaction::ReadOutEntry>()) {
      // The phase is not looked at here or for selections, so the last values remain when the drag
      // ends.
      r->signal.set_if_changed(chart_read_out(state, r->hit_mode, x, y));
    } else if (const auto* s = i.as<Interaction::Select>(); s && !s->on_tap_only) {
      s->selection.values.set_if_changed(
          one_or_none(select_hit(chart_hit_model(state), s->hit_mode, x, y)));
    } else if (const auto* b = i.as<Interaction::Brush>()) {
      brush_drag(*b, drags[n], m, phase, x, y);
    } else if (const auto* p = i.as<Interaction::PanZoom>(); p && !any_brush) {
      DragState& d = drags[n];
      // The first event just records the position; panning starts with the second, when there is a
      // step to measure.
      if (phase == core::GesturePhase::Began) {
        d.has_last = true;
      } else if (d.has_last) {
        chart_pan(p->window, p->axes, m, x - d.last_x, y - d.last_y);
      }
      d.last_x = x;
      d.last_y = y;
    }
  }
}

// Escape empties read-outs and selections, those made by taps included, and removes the windows of
// brushes and pans. Other keys do nothing.
void chart_on_key(const ChartState& state, const std::string& key) {
  if (key != "Escape") return;
  for (const Interaction& i : *state.interactions) {
    if (const auto* r = i.as<Interaction::ReadOutEntry>()) {
      r->signal.set_if_changed(std::nullopt);
    } else if (const auto* s = i.as<Interaction::Select>()) {
      s->selection.values.set_if_changed({});
    } else if (const auto* b = i.as<Interaction::Brush>()) {
      b->window.set_if_changed(std::nullopt);
    } else if (const auto* p = i.as<Interaction::PanZoom>()) {
      p->window.set_if_changed(std::nullopt);
    }
  }
}

// Pans and zooms need only the scales and plot, which every draw sets: a wheel turn over a large
// chart makes none of its mark items.
void chart_on_scroll(const ChartState& state, double dx, double dy, double x, double y) {
  for (const Interaction& i : *state.interactions) {
    const auto* p = i.as<Interaction::PanZoom>();
    if (!p) continue;
    const std::uint32_t mods = state.modifiers ? state.modifiers() : 0;
    if (mods & kModPrimary) {
      // The exponential turns scroll distance into a positive factor: a dy of -100 zooms in by
      // about 2.72 and a dy of 100 zooms out by the same ratio, so equal turns back and forth
      // cancel out.
      chart_zoom(p->window, p->axes, *state.hit_model, x, y, std::exp(-0.01 * dy));
    } else {
      chart_pan(p->window, p->axes, *state.hit_model, dx, dy);
    }
  }
}

void chart_on_pinch(const ChartState& state, double scale, double x, double y,
                    core::GesturePhase phase) {
  // The gesture reports its scale since the start, but `chart_zoom` wants the step since the last
  // event. Scales of 1.2 and then 1.5 give factors of 1.2 and 1.25, which multiply to 1.5.
  const double previous = phase == core::GesturePhase::Began ? 1.0 : *state.zoom;
  const double factor = scale / previous;
  for (const Interaction& i : *state.interactions) {
    if (const auto* p = i.as<Interaction::PanZoom>()) {
      chart_zoom(p->window, p->axes, *state.hit_model, x, y, factor);
    }
  }
  *state.zoom = scale;
}

namespace {

// Shifts a numeric span by `d` pixels; categories and unrestricted parts come back unchanged. On a
// linear scale showing 0 to 100 over 500 pixels, the span 20 to 40 lies at 100 to 200, and a `d`
// of 50 gives 10 to 30. Working in pixels keeps the shift even on scales that are not linear.
WindowPart pan_part(const WindowPart& part, const std::optional<Scale>& scale, double d) {
  const WindowPart::Span* span = part.as_span();
  if (!span || !scale) return part;
  auto a = scale->map_number(span->lo), b = scale->map_number(span->hi);
  std::optional<double> lo, hi;
  if (a) lo = scale->invert(*a - d);
  if (b) hi = scale->invert(*b - d);
  if (!lo || !hi) return WindowPart::unrestricted();
  auto [l, h] = ordered(*lo, *hi);
  return WindowPart::span(l, h);
}

WindowPart zoom_part(const std::optional<Scale>& scale, double anchor, double c) {
  if (!scale || is_categorical(scale->kind)) return WindowPart::unrestricted();
  // Pulls both ends of the range towards the anchor by the factor. For a range of 0 to 400, an
  // anchor at 100 and a factor of 2, the new ends are 50 and 250: half as wide, with the anchor
  // still a quarter of the way in.
  auto lo = scale->invert(anchor + (scale->range_start - anchor) / c);
  auto hi = scale->invert(anchor + (scale->range_end - anchor) / c);
  if (!lo || !hi || !std::isfinite(*lo) || !std::isfinite(*hi) ||
      !(std::fabs(*hi - *lo) > kEpsilon)) {
    return WindowPart::unrestricted();
  }
  auto [l, h] = ordered(*lo, *hi);
  // Zooming in stops at the least span whose labels still differ.
  const double least = least_view_span(l, h);
  if (h - l < least) {
    // The smallest span, placed so that the value under the anchor stays where it is.
    std::optional<double> at = scale->invert(anchor);
    // The halves are added separately because l + h could overflow for very large bounds.
    const double a = at && std::isfinite(*at) ? std::clamp(*at, l, h) : l / 2 + h / 2;
    // The anchor's share of the span, from 0 to 1; the check above has ruled out a zero width.
    // With l = 10, h = 12, a = 10.5 and a least span of 4, the share is 0.25 and the result is 9.5
    // to 13.5.
    const double t = (a - l) / (h - l);
    l = a - t * least;
    h = l + least;
  }
  return WindowPart::span(l, h);
}

}  // namespace

void chart_pan(const WindowSignal& window, WindowAxes axes, const HitModel& m, double dx,
               double dy) {
  std::optional<Window2D> w = window.get_untracked();
  // With no window yet, the pan starts from the range the scales show. In this new window an axis
  // outside `axes` stays unrestricted, and `pan_part` hands it back untouched.
  if (!w) {
    w = Window2D{WindowPart::unrestricted(), WindowPart::unrestricted()};
    if (acts_on_x(axes) && m.x_scale) w->x = WindowPart::span(m.x_scale->low, m.x_scale->high);
    if (acts_on_y(axes) && m.y_scale) w->y = WindowPart::span(m.y_scale->low, m.y_scale->high);
  }
  w->x = pan_part(w->x, m.x_scale, dx);
  w->y = pan_part(w->y, m.y_scale, dy);
  window.set_if_changed(w);
}

void chart_zoom(const WindowSignal& window, WindowAxes axes, const HitModel& m, double ax,
                double ay, double factor) {
  // `zoom_part` divides by the factor, so zero, negative, infinite and NaN factors are ignored.
  // That also covers a pinch whose previous scale was 0.
  if (!std::isfinite(factor) || !(factor > 0)) return;
  // The window is made afresh from the range of the scales; the one stored in the signal is not
  // read, unlike in `chart_pan`.
  Window2D w{WindowPart::unrestricted(), WindowPart::unrestricted()};
  if (acts_on_x(axes)) w.x = zoom_part(m.x_scale, ax, factor);
  if (acts_on_y(axes)) w.y = zoom_part(m.y_scale, ay, factor);
  window.set_if_changed(w);
}

}  // namespace lumo::charts
