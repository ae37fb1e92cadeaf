// The detail page's price chart over two years of daily data (a demo document): switching the
// range between "1Y" and "All", timed to the next painted frame (draw, compile and paint into an
// image surface as the canvas does), and a hover frame; beside them the floor, plain cairo and
// Pango drawing the same series, axes and labels by hand on the same surface.
//
// Read the ratios BM_PriceRangeSwitch / BM_PriceRangeSwitchPlainCairo and BM_PriceHoverFrame /
// BM_PriceHoverPlainCairo (each alternates the same two pictures).
//
// The chart keeps the room its edge labels measured for the inputs they come from; the
// "MeasuringMargins" variants draw the same chart with a room that keeps nothing, measuring the
// edge labels at every draw as the chart did before, and BM_PriceMargins* time the margins
// callable alone, kept and measuring.

#include <benchmark/benchmark.h>
#include <cairo.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "cairo_surface.hpp"
#include "charts/margins.hpp"
#include "charts/price_chart.hpp"
#include "charts/ranges.hpp"
#include "lumo/charts/chart_view.hpp"
#include "lumo/l10n/format.hpp"
#include "lumo/l10n/locale.hpp"
#include "lumo/reactive/runtime.hpp"
#include "lumo/support/canvas.hpp"
#include "lumo/support/draw_ops.hpp"
#include "quotes/quote.hpp"
#include "ratio_reporter.hpp"
#include "stepped_clock.hpp"
#include "tests/charts/chart_document.hpp"

namespace {

using namespace tickora;

constexpr int kWidth = 900;
constexpr int kHeight = 280;

struct Surface : lumo::bench::CairoSurface {
  Surface() : CairoSurface(kWidth, kHeight) {}
};

quotes::Quote demo_quote() {
  std::ifstream in(TICKORA_DEMO_DOCUMENT);
  std::stringstream text;
  text << in.rdbuf();
  return *quotes::parse_chart(text.str(), "SPY");
}

// Chart texts measured by Pango, as the program's tree measures them, behind the chart's
// per-thread cache of measurements.
void use_pango_measurer() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  static PangoFontMap* map = pango_cairo_font_map_get_default();
  static PangoContext* context = pango_font_map_create_context(map);
  static PangoLayout* layout = pango_layout_new(context);
  lumo::charts::set_text_measurer(
      [](std::string_view text,
         const lumo::charts::FontSpec& font) -> std::optional<lumo::charts::TextMetrics> {
        PangoFontDescription* desc =
            pango_font_description_from_string(font.family ? font.family->c_str() : "Sans");
        pango_font_description_set_absolute_size(desc, font.size * PANGO_SCALE);
        pango_layout_set_font_description(layout, desc);
        pango_font_description_free(desc);
        pango_layout_set_text(layout, text.data(), static_cast<int>(text.size()));
        PangoRectangle ink, logical;
        pango_layout_get_pixel_extents(layout, &ink, &logical);
        const double baseline = pango_layout_get_baseline(layout) / double(PANGO_SCALE);
        return lumo::charts::TextMetrics{
            double(ink.x),         double(ink.y),          double(ink.width), double(ink.height),
            double(logical.width), double(logical.height), baseline,          0.7 * font.size};
      });
}

enum class Margins : std::uint8_t { Kept, MeasuredEveryDraw };

// The chart as the detail page holds it: quote state, range and overlay signals.
struct PriceChart {
  charts::QuoteStateSignal state = charts::QuoteStateSignal::create(
      quotes::QuoteLoaded{std::make_shared<quotes::Quote>(demo_quote())});
  lumo::reactive::Signal<std::uint32_t> range = lumo::reactive::Signal<std::uint32_t>::create(3);
  lumo::reactive::Signal<bool> overlay = lumo::reactive::Signal<bool>::create(false);
  lumo::charts::ChartDescription description;
  lumo::charts::ChartState chart;
  Surface surface;

  explicit PriceChart(Margins margins = Margins::Kept)
      : description(charts::price_chart_description(
            state, range, overlay, lumo::charts::ReadOutSignal::create(std::nullopt))),
        chart(lumo::charts::ChartState::create(with_margins(description, margins))) {
    use_pango_measurer();
    lumo::l10n::set_locale_tag("en");
    lumo::reactive::Runtime::flush_now();
    paint();
  }

  std::size_t commands = 0;

  void paint() {
    lumo::charts::DrawList list;
    lumo::charts::chart_draw(chart, list, kWidth, kHeight);
    commands = list.size();
    surface.clear();
    lumo::support::paint_canvas(surface.cr, lumo::support::render_drawing_list(list));
    cairo_surface_flush(surface.surface);
  }

  // The price chart's own margins, or the same margins from a room that keeps nothing.
  lumo::charts::ChartDescription& with_margins(lumo::charts::ChartDescription& d, Margins margins) {
    if (margins == Margins::MeasuredEveryDraw) {
      d.margins_fn = charts::edge_margins_fn(
          charts::EdgeLayout{8, 12, 20, 56, true, 4}, d.font(),
          [s = state, r = range] {
            return std::pair{charts::price_domain(s, r), charts::volume_domain(s, r)};
          },
          std::make_shared<charts::EdgeRoom>(charts::price_label, 4, &lumo::charts::measure_text,
                                             0));
    }
    return d;
  }
};

PriceChart& price_chart() {
  static PriceChart c;
  return c;
}

PriceChart& measuring_price_chart() {
  static PriceChart c(Margins::MeasuredEveryDraw);
  return c;
}

// Range switches: each draw resolves a new window of the quote.
void range_switch_loop(benchmark::State& state, PriceChart& c) {
  c.overlay.set(false);
  for (auto _ : state) {
    c.range.set(c.range.get_untracked() == 3 ? 4 : 3);
    c.paint();
  }
  state.counters["commands"] = static_cast<double>(c.commands);
}

// Hover frames: the read-out moves 7 points along the plot at each draw.
void hover_loop(benchmark::State& state, PriceChart& c) {
  c.range.set(4);
  c.paint();
  const lumo::charts::HitModel& m = *c.chart.hit_model;
  double x = m.plot_x;
  for (auto _ : state) {
    x = x + 7 > m.plot_x + m.plot_width ? m.plot_x : x + 7;
    lumo::charts::chart_on_hover(c.chart, x, m.plot_y + m.plot_height / 2,
                                 lumo::core::GesturePhase::Changed);
    c.paint();
  }
}

void BM_PriceRangeSwitch(benchmark::State& state) {
  range_switch_loop(state, price_chart());
}
void BM_PriceHoverFrame(benchmark::State& state) {
  hover_loop(state, price_chart());
}
// The same with the edge labels measured at every draw.
void BM_PriceHoverFrameMeasuringMargins(benchmark::State& state) {
  hover_loop(state, measuring_price_chart());
}
void BM_PriceRangeSwitchMeasuringMargins(benchmark::State& state) {
  range_switch_loop(state, measuring_price_chart());
}
BENCHMARK(BM_PriceRangeSwitch)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PriceHoverFrame)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PriceHoverFrameMeasuringMargins)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PriceRangeSwitchMeasuringMargins)->Unit(benchmark::kMicrosecond);

// The margins callable alone, as each draw asks it: kept, and measuring.
void price_margins_loop(benchmark::State& state, PriceChart& c) {
  c.range.set(4);
  const lumo::charts::MarginsFn& margins = *c.chart.description->margins_fn;
  for (auto _ : state) benchmark::DoNotOptimize(margins(kWidth, kHeight));
}
void BM_PriceMarginsKept(benchmark::State& state) {
  price_margins_loop(state, price_chart());
}
void BM_PriceMarginsMeasuring(benchmark::State& state) {
  price_margins_loop(state, measuring_price_chart());
}
BENCHMARK(BM_PriceMarginsKept);
BENCHMARK(BM_PriceMarginsMeasuring);

// --- The floor: the same picture drawn by hand. -------------------------------------------------

struct Hand {
  quotes::Quote quote = demo_quote();
  Surface surface;
  PangoLayout* layout = pango_cairo_create_layout(surface.cr);
  Hand() {
    lumo::l10n::set_locale_tag("en");
    PangoFontDescription* font = pango_font_description_from_string("Sans 11px");
    pango_layout_set_font_description(layout, font);
    pango_font_description_free(font);
  }
  ~Hand() { g_object_unref(layout); }

  void text(const std::string& s, double x, double y) {
    pango_layout_set_text(layout, s.c_str(), static_cast<int>(s.size()));
    cairo_move_to(surface.cr, x, y);
    pango_cairo_show_layout(surface.cr, layout);
  }

  // The close area and line, the first-close rule, grid lines with price labels on the right,
  // four date labels under the plot, the last-price dot; then, with `guide_x`, the read-out's
  // guide, marker and box with its two lines.
  void draw(std::uint32_t range, std::optional<double> guide_x = std::nullopt) {
    cairo_t* cr = surface.cr;
    surface.clear();
    const charts::Window win = charts::range_window(quote.closes.size(), range);
    const charts::PriceFrame f = *charts::price_frame(quote, range);
    const double lo = f.min - f.pad, hi = f.max + f.pad;
    const double left = 12, top = 8, width = kWidth - 12 - 56, height = kHeight - 8 - 20;
    auto px = [&](std::size_t i) {
      return left + width * static_cast<double>(i) / static_cast<double>(win.length - 1);
    };
    auto py = [&](double v) { return top + height * (1 - (v - lo) / (hi - lo)); };
    const lumo::core::Color trend = f.rising ? charts::up() : charts::down();
    // Grid and labels.
    cairo_set_line_width(cr, 1);
    for (int k = 0; k <= 4; ++k) {
      const double v = lo + (hi - lo) * k / 4;
      cairo_set_source_rgba(cr, 0.5, 0.5, 0.5, 0.2);
      cairo_move_to(cr, left, py(v));
      cairo_line_to(cr, left + width, py(v));
      cairo_stroke(cr);
      cairo_set_source_rgba(cr, 0.3, 0.3, 0.3, 1);
      text(lumo::l10n::format_number(2, v), left + width + 4, py(v) - 6);
    }
    for (int k = 0; k < 4; ++k) {
      const std::size_t i = win.start + (win.length - 1) * k / 3;
      const double t = *lumo::charts::parse_iso_date(quote.dates[i]);
      text(lumo::l10n::format_datetime(lumo::l10n::DateTimeStyle::YearMonth, t),
           px(i - win.start) - 20, top + height + 4);
    }
    // Area with its gradient, then the line.
    cairo_move_to(cr, px(0), py(lo));
    for (std::size_t i = 0; i < win.length; ++i)
      cairo_line_to(cr, px(i), py(quote.closes[win.start + i]));
    cairo_line_to(cr, px(win.length - 1), py(lo));
    cairo_close_path(cr);
    cairo_pattern_t* g = cairo_pattern_create_linear(0, top, 0, top + height);
    cairo_pattern_add_color_stop_rgba(g, 0, trend.r, trend.g, trend.b, 0.3);
    cairo_pattern_add_color_stop_rgba(g, 1, trend.r, trend.g, trend.b, 0.02);
    cairo_set_source(cr, g);
    cairo_fill(cr);
    cairo_pattern_destroy(g);
    const double dashes[] = {5, 5};
    cairo_set_dash(cr, dashes, 2, 0);
    cairo_set_source_rgba(cr, 0.5, 0.5, 0.5, 0.55);
    cairo_move_to(cr, left, py(f.first));
    cairo_line_to(cr, left + width, py(f.first));
    cairo_stroke(cr);
    cairo_set_dash(cr, nullptr, 0, 0);
    cairo_set_line_width(cr, 2);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    cairo_set_source_rgba(cr, trend.r, trend.g, trend.b, 1);
    for (std::size_t i = 0; i < win.length; ++i)
      cairo_line_to(cr, px(i), py(quote.closes[win.start + i]));
    cairo_stroke(cr);
    cairo_arc(cr, px(win.length - 1), py(f.last), 3.5, 0, 2 * M_PI);
    cairo_fill(cr);
    if (guide_x) {
      const auto i = static_cast<std::size_t>(
          std::clamp((*guide_x - left) / width * static_cast<double>(win.length - 1), 0.0,
                     static_cast<double>(win.length - 1)));
      const double close = quote.closes[win.start + i];
      cairo_set_line_width(cr, 1);
      cairo_set_source_rgba(cr, 0, 0, 0, 0.5);
      cairo_move_to(cr, px(i), top);
      cairo_line_to(cr, px(i), top + height);
      cairo_stroke(cr);
      cairo_arc(cr, px(i), py(close), 4, 0, 2 * M_PI);
      cairo_stroke(cr);
      cairo_rectangle(cr, px(i) + 10, top + 10, 110, 40);
      cairo_set_source_rgba(cr, 1, 1, 1, 0.95);
      cairo_fill_preserve(cr);
      cairo_set_source_rgba(cr, 0, 0, 0, 0.3);
      cairo_stroke(cr);
      cairo_set_source_rgba(cr, 0.2, 0.2, 0.2, 1);
      const double t = *lumo::charts::parse_iso_date(quote.dates[win.start + i]);
      text(lumo::l10n::format_datetime(lumo::l10n::DateTimeStyle::YearMonthDay, t), px(i) + 16,
           top + 14);
      text("Price  " + lumo::l10n::format_number(2, close), px(i) + 16, top + 30);
    }
    cairo_surface_flush(surface.surface);
  }
};

Hand& hand() {
  static Hand h;
  return h;
}

void BM_PriceRangeSwitchPlainCairo(benchmark::State& state) {
  Hand& h = hand();
  std::uint32_t range = 3;
  h.draw(range);
  for (auto _ : state) {
    range = range == 3 ? 4 : 3;
    h.draw(range);
  }
}
BENCHMARK(BM_PriceRangeSwitchPlainCairo)->Unit(benchmark::kMicrosecond);

void BM_PriceHoverPlainCairo(benchmark::State& state) {
  Hand& h = hand();
  const double left = 12, width = kWidth - 12 - 56;
  double x = left;
  for (auto _ : state) {
    x = x + 7 > left + width ? left : x + 7;
    h.draw(4, x);
  }
}
BENCHMARK(BM_PriceHoverPlainCairo)->Unit(benchmark::kMicrosecond);

}  // namespace

namespace {

// The two halves of a range switch: the chart's draw into a list (marks, resolve, render, hit
// model), and the compile and replay of a list already drawn.
void BM_PriceRangeSwitchDrawOnly(benchmark::State& state) {
  PriceChart& c = price_chart();
  c.overlay.set(false);
  for (auto _ : state) {
    c.range.set(c.range.get_untracked() == 3 ? 4 : 3);
    lumo::charts::DrawList list;
    lumo::charts::chart_draw(c.chart, list, kWidth, kHeight);
    benchmark::DoNotOptimize(list);
  }
}
BENCHMARK(BM_PriceRangeSwitchDrawOnly)->Unit(benchmark::kMicrosecond);

void BM_PricePaintOnly(benchmark::State& state) {
  PriceChart& c = price_chart();
  c.overlay.set(false);
  c.range.set(4);
  lumo::charts::DrawList list;
  lumo::charts::chart_draw(c.chart, list, kWidth, kHeight);
  for (auto _ : state) {
    c.surface.clear();
    lumo::support::paint_canvas(c.surface.cr, lumo::support::render_drawing_list(list));
    cairo_surface_flush(c.surface.surface);
  }
}
BENCHMARK(BM_PricePaintOnly)->Unit(benchmark::kMicrosecond);

// The marks alone, as the chart's data closure computes them at a range switch.
void BM_PriceMarksOnly(benchmark::State& state) {
  const tickora::quotes::QuoteState quote =
      tickora::quotes::QuoteLoaded{std::make_shared<tickora::quotes::Quote>(demo_quote())};
  std::uint32_t range = 3;
  for (auto _ : state) {
    range = range == 3 ? 4 : 3;
    benchmark::DoNotOptimize(tickora::charts::price_marks(quote, range, false));
  }
}
BENCHMARK(BM_PriceMarksOnly)->Unit(benchmark::kMicrosecond);

}  // namespace

// --- A range switch on a huge document. ---------------------------------------------------------
//
// The price chart and the volume bars under it, animated as in the program's window (the
// transition of the chart, a frame clock), switched from "1Y" to "All" and back: on the demo
// document (two years, the anchor) and on a valid document of 84 000 daily rows (about 7 MiB,
// under the document cap). BM_*Answer times a switch to its first painted frame, what a person
// waits for after the tap; BM_*Whole times the switch with every frame of its transition after it
// (the frames of a virtual clock 1/60 s apart, until the transition ends), what the window spends.
// Read x_over_normal_data (huge over demo). The huge document's switch moves more marks than a
// transition is shown for, so it is drawn at once: one frame against the demo's transition of many.
// So that the whole switches compare like with like, BM_RangeSwitchWholeDemoStill switches the demo
// with the charts' transition off, one frame too, and is the anchor of the whole switch's
// x_over_normal_data; x_per_frame_over_normal_data puts the huge switch beside the mean frame of
// the demo's animated one. Each whole case's label says how its switch was shown.

namespace {

struct AnimatedCharts {
  charts::QuoteStateSignal state;
  lumo::reactive::Signal<std::uint32_t> range = lumo::reactive::Signal<std::uint32_t>::create(3);
  lumo::reactive::Signal<bool> overlay = lumo::reactive::Signal<bool>::create(false);
  SteppedClock clock;
  lumo::charts::ChartState price;
  lumo::charts::ChartState volume;
  Surface surface;

  // `still`: the charts have no transition, so a change is shown at once.
  static lumo::charts::ChartState animated(lumo::charts::ChartDescription d, SteppedClock& clock,
                                           bool still) {
    lumo::charts::ChartState s = lumo::charts::ChartState::create(std::move(d));
    if (!still) {
      s.animation = lumo::charts::AnimationSpec{{lumo::charts::EasingCurve::Kind::EaseInOut}, 300};
    } else {
      s.animation.reset();
    }
    s.clock = &clock;
    return s;
  }

  AnimatedCharts(quotes::Quote quote, bool still)
      : state(charts::QuoteStateSignal::create(
            quotes::QuoteLoaded{std::make_shared<quotes::Quote>(std::move(quote))})),
        price(
            animated(charts::price_chart_description(
                         state, range, overlay, lumo::charts::ReadOutSignal::create(std::nullopt)),
                     clock, still)),
        volume(animated(charts::volume_chart_description(state, range), clock, still)) {
    use_pango_measurer();
    lumo::l10n::set_locale_tag("en");
    lumo::reactive::Runtime::flush_now();
    paint();
  }

  // One frame of both charts, painted.
  void paint() {
    surface.clear();
    for (const lumo::charts::ChartState* chart : {&price, &volume}) {
      lumo::charts::DrawList list;
      lumo::charts::chart_draw(*chart, list, kWidth, chart == &price ? kHeight : 56);
      lumo::support::paint_canvas(surface.cr, lumo::support::render_drawing_list(list));
    }
    cairo_surface_flush(surface.surface);
  }

  std::size_t switch_range(bool whole) {
    range.set(range.get_untracked() == 3 ? 4 : 3);
    paint();
    std::size_t frames = 1;
    if (!whole) return frames;
    while (clock.frame()) {
      lumo::reactive::Runtime::flush_now();
      paint();
      ++frames;
    }
    return frames;
  }

  // Ends whatever the last switch left running, outside the timed part.
  void settle() {
    while (clock.frame()) {
      lumo::reactive::Runtime::flush_now();
      paint();
    }
  }
};

quotes::Quote huge_quote() {
  return *quotes::parse_chart(charts::testing::chart_document(84000, 10), "HUGE");
}

void switch_loop(benchmark::State& state, quotes::Quote (*make)(), bool whole, bool still = false) {
  AnimatedCharts charts(make(), still);
  std::size_t frames = 0;
  for (auto _ : state) {
    frames = charts.switch_range(whole);
    state.PauseTiming();
    charts.settle();
    state.ResumeTiming();
  }
  state.counters["frames"] = static_cast<double>(frames);
  if (whole) {
    const std::string shown = frames > 1
                                  ? "with its transition, " + std::to_string(frames) + " frames"
                                  : "at once, 1 frame";
    state.SetLabel(std::string(still ? "transitions off: " : "") + shown);
  }
  state.counters["rows"] =
      static_cast<double>(quotes::loaded_quote(charts.state.get_untracked())->closes.size());
}

void BM_RangeSwitchAnswerDemo(benchmark::State& state) {
  switch_loop(state, demo_quote, false);
}
void BM_RangeSwitchAnswerHuge(benchmark::State& state) {
  switch_loop(state, huge_quote, false);
}
void BM_RangeSwitchWholeDemo(benchmark::State& state) {
  switch_loop(state, demo_quote, true);
}
void BM_RangeSwitchWholeDemoStill(benchmark::State& state) {
  switch_loop(state, demo_quote, true, true);
}
void BM_RangeSwitchWholeHuge(benchmark::State& state) {
  switch_loop(state, huge_quote, true);
}
BENCHMARK(BM_RangeSwitchAnswerDemo)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RangeSwitchAnswerHuge)->Unit(benchmark::kMillisecond)->Iterations(6);
BENCHMARK(BM_RangeSwitchWholeDemo)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RangeSwitchWholeDemoStill)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RangeSwitchWholeHuge)->Unit(benchmark::kMillisecond)->Iterations(4);

// The parts of a switch to "All" on the huge document: the marks of both charts for every session
// (as a draw that gives no columns, an export, has them made) and per drawn column (as the charts'
// own draws have them made); both charts' marks of every session, resolve and render into lists;
// and the compile and paint of the lists drawn.
void BM_HugeMarksAll(benchmark::State& state) {
  const quotes::QuoteState quote =
      quotes::QuoteLoaded{std::make_shared<quotes::Quote>(huge_quote())};
  for (auto _ : state) {
    benchmark::DoNotOptimize(charts::price_marks(quote, 4, false));
    benchmark::DoNotOptimize(charts::volume_marks(quote, 4));
  }
}
BENCHMARK(BM_HugeMarksAll)->Unit(benchmark::kMillisecond);

void BM_HugeMarksAllPerColumn(benchmark::State& state) {
  const quotes::QuoteState quote =
      quotes::QuoteLoaded{std::make_shared<quotes::Quote>(huge_quote())};
  // The plot between the price chart's margins; the volume bars' time axis is their own extent.
  lumo::charts::DrawnColumns price;
  price.from = 12;
  price.to = kWidth - 56;
  lumo::charts::DrawnColumns volume = price;
  if (const charts::Extent e = charts::volume_extent(quote, 4)) {
    volume.x_options = volume.x_options.with_domain(e->first, e->second);
  }
  for (auto _ : state) {
    benchmark::DoNotOptimize(charts::price_marks(quote, 4, false, {}, &price));
    benchmark::DoNotOptimize(charts::volume_marks(quote, 4, &volume));
  }
}
BENCHMARK(BM_HugeMarksAllPerColumn)->Unit(benchmark::kMillisecond);

void BM_HugeRenderAll(benchmark::State& state) {
  AnimatedCharts charts(huge_quote(), false);
  charts.range.set(4);
  charts.settle();
  const auto draw = [](const lumo::charts::ChartState& c, double height) {
    lumo::charts::DrawList list;
    const lumo::charts::ResolvedView view = lumo::charts::resolve_pass(
        *c.description, lumo::charts::ChartTheme::automatic(false), kWidth, height);
    (void)lumo::charts::render_pass(*c.description, list, view, view.chart, {});
    return list;
  };
  for (auto _ : state) {
    benchmark::DoNotOptimize(draw(charts.price, kHeight));
    benchmark::DoNotOptimize(draw(charts.volume, 56));
  }
}
BENCHMARK(BM_HugeRenderAll)->Unit(benchmark::kMillisecond);

void BM_HugePaintAll(benchmark::State& state) {
  AnimatedCharts charts(huge_quote(), false);
  charts.range.set(4);
  charts.settle();
  std::vector<lumo::charts::DrawList> lists(2);
  lumo::charts::chart_draw(charts.price, lists[0], kWidth, kHeight);
  lumo::charts::chart_draw(charts.volume, lists[1], kWidth, 56);
  for (auto _ : state) {
    charts.surface.clear();
    for (const lumo::charts::DrawList& list : lists)
      lumo::support::paint_canvas(charts.surface.cr, lumo::support::render_drawing_list(list));
    cairo_surface_flush(charts.surface.surface);
  }
  state.counters["commands"] = static_cast<double>(lists[0].size() + lists[1].size());
}
BENCHMARK(BM_HugePaintAll)->Unit(benchmark::kMillisecond);

// Hover frames on the huge document at "All", the read-out moving 7 points along the plot at each:
// the price chart is built per drawn column, and its read-out from the columns around the pointer
// built in full.
void BM_HugeHoverFrame(benchmark::State& state) {
  AnimatedCharts charts(huge_quote(), false);
  charts.range.set(4);
  charts.settle();
  const lumo::charts::HitModel& m = *charts.price.hit_model;
  double x = m.plot_x;
  for (auto _ : state) {
    x = x + 7 > m.plot_x + m.plot_width ? m.plot_x : x + 7;
    lumo::charts::chart_on_hover(charts.price, x, m.plot_y + m.plot_height / 2,
                                 lumo::core::GesturePhase::Changed);
    charts.paint();
  }
}
BENCHMARK(BM_HugeHoverFrame)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  return lumo::bench::run_with_ratios(
      argc, argv,
      {{"BM_PriceRangeSwitch", "BM_PriceRangeSwitchPlainCairo", "x_over_plain_cairo"},
       {"BM_PriceHoverFrame", "BM_PriceHoverPlainCairo", "x_over_plain_cairo"},
       {"BM_RangeSwitchAnswerHuge", "BM_RangeSwitchAnswerDemo", "x_over_normal_data"},
       // Both shown at once, one frame each.
       {"BM_RangeSwitchWholeHuge", "BM_RangeSwitchWholeDemoStill", "x_over_normal_data"},
       // The huge switch's frame beside the mean frame of the demo's transition.
       {"BM_RangeSwitchWholeHuge", "BM_RangeSwitchWholeDemo", "x_per_frame_over_normal_data", false,
        "frames"}});
}
