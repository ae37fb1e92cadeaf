// Chart engine hot paths: a two-year daily line chart and a 50 x 50 correlation heat map, resolved
// and rendered; a hover frame (pointer move, then the redraw it causes, compiled and painted into
// an image surface as the canvas paints it) beside plain cairo drawing the same picture, at 500 and
// at 5 000 points; and whole draws of charts of 100 000 bars and of 100 000 line points.
//
// Warm and cold figures are kept apart. Two things made a case's figure depend on the cases run
// before it. The first chart drawn in a process pays for the locale's ICU data and formatters and
// for fontconfig's font list and Pango's font map; each warm case now draws once before it is
// timed, and each Cold* case starts this program afresh per iteration (LUMO_BENCH_CHARTS_COLD=
// <case>) and times everything up to its first draw, with those parts as counters. The larger
// effect was glibc's malloc: a resolve allocates temporary buffers above the mmap threshold
// (128 KiB at start), which are mapped and unmapped on every call (page faults on fresh pages,
// about 3 ms per resolve of the line chart) until some free of a large block raises the dynamic
// threshold, as the heat map's does; from then on they come from the heap (about 0.2 ms). The warm
// cases fix the thresholds at start (as a long-running process ends up), so that no case depends on
// another; the cold runs keep glibc's defaults, as a freshly started program has them.

#include <benchmark/benchmark.h>
#include <cairo.h>
#include <glib.h>
#include <malloc.h>
#include <pango/pangocairo.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include "cairo_surface.hpp"
#include "lumo/charts/chart_view.hpp"
#include "lumo/charts/passes.hpp"
#include "lumo/l10n/format.hpp"
#include "lumo/l10n/locale.hpp"
#include "lumo/reactive/runtime.hpp"
#include "lumo/support/canvas.hpp"
#include "lumo/support/draw_ops.hpp"

extern char** environ;

namespace {

using namespace lumo::charts;

// The interface locale as the application has it after start-up: set, and the write drained.
void set_locale() {
  lumo::l10n::set_locale_tag("en");
  lumo::reactive::Runtime::flush_now();
}

Color palette(std::uint64_t i, const std::string&) {
  return Color{0.2 + 0.1 * static_cast<double>(i % 5), 0.4, 0.8, 1};
}

ChartDescription daily_line(int days = 500) {
  ChartDescription d(
      [days] {
        std::vector<ChartSeries> marks;
        marks.reserve(static_cast<std::size_t>(days));
        const double start = *parse_iso_date("2023-01-02");
        for (int i = 0; i < days; ++i) {
          ChartSeries m = ChartSeries::line(
              {"date", ChartValue::of_date(start + i * 86400.0)},
              {"close", ChartValue::of_number(150 + 20 * std::sin(i / 17.0) + i * 0.05)});
          m.series = Channel{"symbol", ChartValue::of_text("AAPL")};
          m.curve = Interpolation::Monotone;
          marks.push_back(std::move(m));
        }
        return marks;
      },
      palette);
  d.animation.reset();
  return d;
}

ChartDescription heat_map() {
  ChartDescription d(
      [] {
        std::vector<ChartSeries> marks;
        marks.reserve(2500);
        for (int i = 0; i < 50; ++i) {
          for (int j = 0; j < 50; ++j) {
            const std::string a = "S" + std::to_string(i), b = "S" + std::to_string(j);
            const double r = i == j ? 1.0 : std::cos(i * 0.37 + j * 0.11);
            ChartSeries m =
                ChartSeries::cells({"a", ChartValue::of_text(a)}, {"b", ChartValue::of_text(b)});
            m.color = diverging_color((r + 1) / 2);
            m.identifier = a + "/" + b;
            marks.push_back(std::move(m));
          }
        }
        return marks;
      },
      palette);
  d.animation.reset();
  return d;
}

// 100 000 bars, one per category (the x numbers become band categories).
ChartDescription many_bars(int count) {
  ChartDescription d(
      [count] {
        std::vector<ChartSeries> marks;
        marks.reserve(static_cast<std::size_t>(count));
        for (int i = 0; i < count; ++i) {
          marks.push_back(ChartSeries::bar({"n", ChartValue::of_number(i)},
                                           {"v", ChartValue::of_number(1 + (i * 7919) % 1000)}));
        }
        return marks;
      },
      palette);
  d.animation.reset();
  return d;
}

constexpr int kWidth = 900;
constexpr int kHeight = 500;

using lumo::core::DrawCommand;
using lumo::core::Shape;

// An image surface the size of the chart.
struct Surface : lumo::bench::CairoSurface {
  Surface() : CairoSurface(kWidth, kHeight) {}
};

// The canvas's way to the screen: compile the list, then replay it.
void compile_and_paint(const DrawList& list, Surface& s) {
  s.clear();
  lumo::support::paint_canvas(s.cr, lumo::support::render_drawing_list(list));
  cairo_surface_flush(s.surface);
}

// --- The same picture by plain cairo and Pango calls, straight from the commands. ---------------

void shape_path(cairo_t* cr, const Shape& shape) {
  std::visit(
      [cr](const auto& v) {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, Shape::Rect>) {
          cairo_rectangle(cr, v.x, v.y, v.width, v.height);
        } else if constexpr (std::is_same_v<T, Shape::RoundedRect>) {
          const double r = std::max(0.0, std::min({v.radius, v.width / 2, v.height / 2}));
          cairo_new_sub_path(cr);
          cairo_arc(cr, v.x + v.width - r, v.y + r, r, -M_PI / 2, 0);
          cairo_arc(cr, v.x + v.width - r, v.y + v.height - r, r, 0, M_PI / 2);
          cairo_arc(cr, v.x + r, v.y + v.height - r, r, M_PI / 2, M_PI);
          cairo_arc(cr, v.x + r, v.y + r, r, M_PI, 3 * M_PI / 2);
          cairo_close_path(cr);
        } else if constexpr (std::is_same_v<T, Shape::Ellipse>) {
          cairo_save(cr);
          cairo_translate(cr, v.x + v.width / 2, v.y + v.height / 2);
          cairo_scale(cr, v.width / 2, v.height / 2);
          cairo_new_sub_path(cr);
          cairo_arc(cr, 0, 0, 1, 0, 2 * M_PI);
          cairo_restore(cr);
        } else if constexpr (std::is_same_v<T, Shape::Arc>) {
          const double r = std::min(v.width, v.height) / 2;
          cairo_new_sub_path(cr);
          cairo_arc(cr, v.x + v.width / 2, v.y + v.height / 2, r, v.start, v.start + v.sweep);
        } else if constexpr (std::is_same_v<T, Shape::Line>) {
          cairo_move_to(cr, v.x1, v.y1);
          cairo_line_to(cr, v.x2, v.y2);
        } else if constexpr (std::is_same_v<T, Shape::Polygon>) {
          for (std::size_t i = 0; i < v.points.size(); ++i) {
            if (i == 0) {
              cairo_move_to(cr, v.points[i].x, v.points[i].y);
            } else {
              cairo_line_to(cr, v.points[i].x, v.points[i].y);
            }
          }
          cairo_close_path(cr);
        } else {
          using Seg = lumo::core::PathSegment;
          double cx = 0, cy = 0;
          for (const Seg& g : v.segments.segments) {
            const auto& a = g.values;
            switch (g.kind) {
              case Seg::MoveTo: cairo_move_to(cr, a[0], a[1]); break;
              case Seg::LineTo: cairo_line_to(cr, a[0], a[1]); break;
              case Seg::QuadTo:
                cairo_get_current_point(cr, &cx, &cy);
                cairo_curve_to(cr, cx + 2.0 / 3 * (a[0] - cx), cy + 2.0 / 3 * (a[1] - cy),
                               a[2] + 2.0 / 3 * (a[0] - a[2]), a[3] + 2.0 / 3 * (a[1] - a[3]), a[2],
                               a[3]);
                break;
              case Seg::CubicTo: cairo_curve_to(cr, a[0], a[1], a[2], a[3], a[4], a[5]); break;
              case Seg::Close: cairo_close_path(cr); break;
            }
          }
          cairo_set_fill_rule(cr,
                              v.even_odd != 0 ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
        }
      },
      shape.value);
}

// False for what a hand-written chart would not draw (gradients, images).
bool set_paint(cairo_t* cr, const lumo::core::Paint& paint) {
  const auto* solid = paint.get_if<lumo::core::Paint::Solid>();
  if (solid == nullptr) return false;
  cairo_set_source_rgba(cr, solid->color.r, solid->color.g, solid->color.b, solid->color.a);
  return true;
}

void set_stroke(cairo_t* cr, const lumo::core::StrokeStyle& style) {
  cairo_set_line_width(cr, style.width);
  cairo_set_miter_limit(cr, style.miter_limit);
  cairo_set_line_cap(cr, static_cast<cairo_line_cap_t>(style.cap));
  cairo_set_line_join(cr, static_cast<cairo_line_join_t>(style.join));
  cairo_set_dash(cr, style.dash.data(), static_cast<int>(style.dash.size()), style.dash_offset);
}

void plain_text(cairo_t* cr, const DrawCommand::Text& t) {
  PangoLayout* layout = pango_cairo_create_layout(cr);
  PangoFontDescription* desc = pango_font_description_new();
  if (t.style.family) pango_font_description_set_family(desc, t.style.family->c_str());
  if (t.style.weight) {
    pango_font_description_set_weight(desc, static_cast<PangoWeight>(*t.style.weight * 100 + 100));
  }
  if (t.style.italic) pango_font_description_set_style(desc, PANGO_STYLE_ITALIC);
  pango_font_description_set_absolute_size(desc, t.style.size * PANGO_SCALE);
  pango_layout_set_font_description(layout, desc);
  pango_font_description_free(desc);
  pango_layout_set_text(layout, t.text.data(), static_cast<int>(t.text.size()));
  PangoRectangle logical;
  pango_layout_get_extents(layout, nullptr, &logical);
  const double w = logical.width / double{PANGO_SCALE}, h = logical.height / double{PANGO_SCALE};
  const double baseline = pango_layout_get_baseline(layout) / double{PANGO_SCALE};
  const int hc = static_cast<int>(t.style.halign), vc = static_cast<int>(t.style.valign);
  const double dx = hc == 1 ? -w / 2 : hc == 2 ? -w : 0;
  const double dy = vc == 1 ? -h / 2 : vc == 2 ? -baseline : vc == 3 ? -h : 0;
  cairo_set_source_rgba(cr, t.style.color.r, t.style.color.g, t.style.color.b, t.style.color.a);
  cairo_move_to(cr, t.x + dx, t.y + dy);
  pango_cairo_show_layout(cr, layout);
  cairo_new_path(cr);
  g_object_unref(layout);
}

void plain_shape(cairo_t* cr, const Shape& shape, const lumo::core::StrokeStyle* stroke) {
  shape_path(cr, shape);
  if (stroke != nullptr || shape.get_if<Shape::Line>() != nullptr ||
      shape.get_if<Shape::Arc>() != nullptr) {
    if (stroke != nullptr) set_stroke(cr, *stroke);
    cairo_stroke(cr);
  } else {
    cairo_fill(cr);
  }
}

// Paints the commands with direct cairo calls; false when one of them is beyond such a painter.
bool plain_paint(cairo_t* cr, const DrawList& list) {
  for (const DrawCommand& c : list) {
    if (const auto* fill = c.get_if<DrawCommand::Fill>()) {
      if (!set_paint(cr, fill->paint)) return false;
      plain_shape(cr, fill->shape, nullptr);
    } else if (const auto* stroke = c.get_if<DrawCommand::Stroke>()) {
      if (!set_paint(cr, stroke->paint)) return false;
      plain_shape(cr, stroke->shape, &stroke->style);
    } else if (const auto* text = c.get_if<DrawCommand::Text>()) {
      plain_text(cr, *text);
    } else if (const auto* inst = c.get_if<DrawCommand::Instances>()) {
      if (!set_paint(cr, inst->paint)) return false;
      for (const lumo::core::Point& o : inst->offsets) {
        cairo_save(cr);
        cairo_translate(cr, o.x, o.y);
        plain_shape(cr, inst->shape, inst->stroke ? &*inst->stroke : nullptr);
        cairo_restore(cr);
      }
    } else if (const auto* clip = c.get_if<DrawCommand::Clip>()) {
      shape_path(cr, clip->shape);
      cairo_clip(cr);
    } else if (c.get_if<DrawCommand::Save>() != nullptr) {
      cairo_save(cr);
    } else if (c.get_if<DrawCommand::Restore>() != nullptr) {
      cairo_restore(cr);
    } else if (const auto* t = c.get_if<DrawCommand::Transform>()) {
      cairo_matrix_t m{t->xx, t->yx, t->xy, t->yy, t->x0, t->y0};
      cairo_transform(cr, &m);
    } else {
      return false;
    }
  }
  return true;
}

// --- The cases, each a body that the warm and the cold runs share. -----------------------------

using Body = std::function<void()>;

// Resolve and render one chart into a draw list.
Body resolve_and_render(const ChartDescription& d) {
  return [&d] {
    const ChartTheme theme = ChartTheme::automatic(false);
    ResolvedView view = resolve_pass(d, theme, kWidth, kHeight);
    DrawList list;
    auto legend = render_pass(d, list, view, view.chart, {});
    benchmark::DoNotOptimize(list);
    benchmark::DoNotOptimize(legend);
  };
}

const ChartDescription& daily_line_chart() {
  static const ChartDescription d = daily_line();
  return d;
}
const ChartDescription& heat_map_chart() {
  static const ChartDescription d = heat_map();
  return d;
}

// One hover frame of the line chart as the canvas shows it: the pointer moves, the read-out is
// written, the chart draws again (resolve, render, hit model and read-out overlay), and the new
// list is compiled and painted.
struct HoverFrame {
  ChartState chart;
  Surface surface;
  double x = 0;

  explicit HoverFrame(int days = 500) : chart(make(days)) {
    DrawList first;
    chart_draw(chart, first, kWidth, kHeight);
    x = chart.hit_model->plot_x;
  }

  static ChartState make(int days) {
    ChartDescription d = daily_line(days);
    auto read_out = ReadOutSignal::create(std::nullopt);
    d.interactions.push_back({Interaction::ReadOutEntry{read_out, HitMode::Column}});
    return ChartState::create(std::move(d));
  }

  DrawList move_and_draw() {
    const HitModel& m = *chart.hit_model;
    x = x + 7 > m.plot_x + m.plot_width ? m.plot_x : x + 7;
    chart_on_hover(chart, x, m.plot_y + m.plot_height / 2, lumo::core::GesturePhase::Changed);
    DrawList list;
    chart_draw(chart, list, kWidth, kHeight);
    return list;
  }

  void frame() { compile_and_paint(move_and_draw(), surface); }
};

HoverFrame& hover() {
  static HoverFrame h;
  return h;
}

HoverFrame& hover_5000() {
  static HoverFrame h(5000);
  return h;
}

struct Case {
  std::string_view name;
  Body body;
};

const std::vector<Case>& cases() {
  static const std::vector<Case> all = {
      {"resolve_render_daily_line", resolve_and_render(daily_line_chart())},
      {"resolve_render_heat_map", resolve_and_render(heat_map_chart())},
      {"hover_frame_daily_line", [] { hover().frame(); }},
      {"resolve_only_daily_line",
       [] {
         benchmark::DoNotOptimize(
             resolve_pass(daily_line_chart(), ChartTheme::automatic(false), kWidth, kHeight));
       }},
  };
  return all;
}

const Body& body_of(std::string_view name) {
  for (const Case& c : cases()) {
    if (c.name == name) return c.body;
  }
  std::fprintf(stderr, "bench_charts: no case %.*s\n", static_cast<int>(name.size()), name.data());
  std::exit(2);
}

// A warm figure: the locale set and the case drawn once before the timing starts.
void run_warm(benchmark::State& state, std::string_view name) {
  set_locale();
  const Body& body = body_of(name);
  body();
  for (auto _ : state) body();
}

// Runs in the fresh process of a cold iteration and prints, in microseconds, where the first draw's
// time goes: the locale set-up, the first number and date formats (ICU data and formatters), the
// first text layout (fontconfig and Pango's font map; 0 for a case that paints nothing), then the
// first and the second draw.
int run_cold_child(std::string_view name) {
  using Clock = std::chrono::steady_clock;
  std::vector<Clock::time_point> marks{Clock::now()};
  set_locale();
  const Body& body = body_of(name);
  marks.push_back(Clock::now());
  benchmark::DoNotOptimize(lumo::l10n::format_number(2, 1234.5));
  benchmark::DoNotOptimize(
      lumo::l10n::format_datetime(lumo::l10n::DateTimeStyle::YearMonthDay, 1.7e9));
  marks.push_back(Clock::now());
  // Only a case that paints text needs the fonts; the others would never load them.
  if (name == "hover_frame_daily_line") {
    Surface s;
    PangoLayout* layout = pango_cairo_create_layout(s.cr);
    pango_layout_set_text(layout, "0", 1);
    pango_cairo_show_layout(s.cr, layout);
    g_object_unref(layout);
  }
  marks.push_back(Clock::now());
  body();
  marks.push_back(Clock::now());
  body();
  marks.push_back(Clock::now());
  for (std::size_t i = 1; i < marks.size(); ++i) {
    std::printf("%f ", std::chrono::duration<double, std::micro>(marks[i] - marks[i - 1]).count());
  }
  std::printf("\n");
  return 0;
}

// A cold figure: each iteration starts this program afresh and times everything before and
// including its first draw of the case; the parts and the second draw are reported beside it.
void run_cold(benchmark::State& state, std::string_view name) {
  constexpr int kParts = 5;
  const char* const names[kParts] = {"locale_us", "first_formats_us", "first_layout_us",
                                     "first_draw_us", "second_draw_us"};
  double totals[kParts] = {};
  for (auto _ : state) {
    int fds[2];
    if (pipe(fds) != 0) {
      state.SkipWithError("pipe failed");
      return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    std::vector<std::string> env_text;
    for (char** e = environ; *e != nullptr; ++e) env_text.emplace_back(*e);
    env_text.push_back("LUMO_BENCH_CHARTS_COLD=" + std::string(name));
    std::vector<char*> envp;
    for (std::string& e : env_text) envp.push_back(e.data());
    envp.push_back(nullptr);
    char program[] = "/proc/self/exe";
    char* argv[] = {program, nullptr};
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, program, &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    double parts[kParts] = {};
    FILE* in = fdopen(fds[0], "r");
    bool read = in != nullptr;
    for (double& part : parts) read = read && std::fscanf(in, "%lf", &part) == 1;
    if (in != nullptr) std::fclose(in);
    int status = 0;
    if (rc == 0) waitpid(pid, &status, 0);
    if (rc != 0 || !read || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      state.SkipWithError("the cold run failed");
      return;
    }
    state.SetIterationTime((parts[0] + parts[1] + parts[2] + parts[3]) / 1e6);
    for (int i = 0; i < kParts; ++i) totals[i] += parts[i];
  }
  const auto n = static_cast<double>(state.iterations());
  for (int i = 0; i < kParts; ++i) state.counters[names[i]] = totals[i] / n;
}

void BM_ResolveRenderDailyLine(benchmark::State& state) {
  run_warm(state, "resolve_render_daily_line");
}
BENCHMARK(BM_ResolveRenderDailyLine)->Unit(benchmark::kMicrosecond);

void BM_ResolveRenderHeatMap(benchmark::State& state) {
  run_warm(state, "resolve_render_heat_map");
}
BENCHMARK(BM_ResolveRenderHeatMap)->Unit(benchmark::kMicrosecond);

void BM_HoverFrameDailyLine(benchmark::State& state) {
  run_warm(state, "hover_frame_daily_line");
}
BENCHMARK(BM_HoverFrameDailyLine)->Unit(benchmark::kMicrosecond);

// The hover frame's picture painted by plain cairo and Pango calls: what drawing the same chart by
// hand would cost on the same surface, without the list, its compile or its replay.
void plain_cairo_loop(benchmark::State& state, const DrawList& list) {
  Surface s;
  s.clear();
  if (!plain_paint(s.cr, list)) {
    state.SkipWithError("the hover picture uses a command plain cairo does not draw here");
    return;
  }
  for (auto _ : state) {
    s.clear();
    plain_paint(s.cr, list);
    cairo_surface_flush(s.surface);
  }
}

void BM_HoverPlainCairo(benchmark::State& state) {
  set_locale();
  plain_cairo_loop(state, hover().move_and_draw());
}
BENCHMARK(BM_HoverPlainCairo)->Unit(benchmark::kMicrosecond);

// The same pair at 5 000 points.
void BM_HoverFrameLine5000(benchmark::State& state) {
  set_locale();
  HoverFrame& h = hover_5000();
  h.frame();
  for (auto _ : state) h.frame();
}
BENCHMARK(BM_HoverFrameLine5000)->Unit(benchmark::kMicrosecond);

void BM_HoverPlainCairoLine5000(benchmark::State& state) {
  set_locale();
  plain_cairo_loop(state, hover_5000().move_and_draw());
}
BENCHMARK(BM_HoverPlainCairoLine5000)->Unit(benchmark::kMicrosecond);

// The compile and the replay alone of the 5 000-point picture.
void BM_HoverCompileAndPaintLine5000(benchmark::State& state) {
  set_locale();
  const DrawList list = hover_5000().move_and_draw();
  Surface s;
  compile_and_paint(list, s);
  for (auto _ : state) compile_and_paint(list, s);
}
BENCHMARK(BM_HoverCompileAndPaintLine5000)->Unit(benchmark::kMicrosecond);

// The draw alone (data, resolve, render, hit model, read-out) of a 5 000-point hover frame.
void BM_HoverDrawOnlyLine5000(benchmark::State& state) {
  set_locale();
  HoverFrame& h = hover_5000();
  for (auto _ : state) benchmark::DoNotOptimize(h.move_and_draw());
}
BENCHMARK(BM_HoverDrawOnlyLine5000)->Unit(benchmark::kMicrosecond);

// Large charts through the whole draw (resolve, driver, render, hit model), with a read-out so
// that the hit model is built: the first draw of a new chart, and a redraw of an unchanged one.
ChartState large_chart(ChartDescription d) {
  d.interactions.push_back(
      {Interaction::ReadOutEntry{ReadOutSignal::create(std::nullopt), HitMode::Column}});
  return ChartState::create(std::move(d));
}

void first_draw(benchmark::State& state, ChartDescription (*make)()) {
  set_locale();
  for (auto _ : state) {
    ChartState chart = large_chart(make());
    DrawList list;
    chart_draw(chart, list, kWidth, kHeight);
    benchmark::DoNotOptimize(list);
  }
  // The size of one mark record, which the data list holds 100 000 of.
  state.counters["record_bytes"] = static_cast<double>(sizeof(ChartSeries));
}

void redraw(benchmark::State& state, ChartDescription (*make)()) {
  set_locale();
  ChartState chart = large_chart(make());
  DrawList first;
  chart_draw(chart, first, kWidth, kHeight);
  const ChartRef resolved = chart.resolve_memo->chart;
  const SharedMarks marks = chart.resolve_memo->marks;
  for (auto _ : state) {
    DrawList list;
    chart_draw(chart, list, kWidth, kHeight);
    benchmark::DoNotOptimize(list);
  }
  // 1 when the redraws kept the first draw's marks and its resolved chart.
  state.counters["kept_marks"] = chart.resolve_memo->marks == marks ? 1 : 0;
  state.counters["kept_resolution"] = chart.resolve_memo->chart == resolved ? 1 : 0;
}

ChartDescription bars_100k() {
  return many_bars(100000);
}
ChartDescription line_100k() {
  return daily_line(100000);
}

// The parts of a large chart's first draw: the data alone, the resolve pass, the render pass and
// the hit model.
void large_parts(benchmark::State& state, ChartDescription (*make)(), int part) {
  set_locale();
  const ChartDescription d = make();
  const ChartTheme theme = ChartTheme::automatic(false);
  const ResolvedView view = resolve_pass(d, theme, kWidth, kHeight);
  const ChartContext ctx = chart_context(d, view.theme, view.x_axis, view.y_axis);
  for (auto _ : state) {
    if (part == 0) {
      benchmark::DoNotOptimize((*d.data)());
    } else if (part == 1) {
      benchmark::DoNotOptimize(resolve_pass(d, theme, kWidth, kHeight));
    } else if (part == 2) {
      DrawList list;
      (void)render_pass(d, list, view, view.chart, {});
      benchmark::DoNotOptimize(list);
    } else {
      benchmark::DoNotOptimize(build_hit_model(view.chart, ctx, {}));
    }
  }
}
#define LARGE_CASE(name, ...) \
  BENCHMARK_CAPTURE(__VA_ARGS__)->Name(name)->Unit(benchmark::kMillisecond)->Iterations(3)
LARGE_CASE("BM_Bars100kData", large_parts, bars, bars_100k, 0);
LARGE_CASE("BM_Bars100kResolve", large_parts, bars, bars_100k, 1);
LARGE_CASE("BM_Bars100kRender", large_parts, bars, bars_100k, 2);
LARGE_CASE("BM_Bars100kHitModel", large_parts, bars, bars_100k, 3);
LARGE_CASE("BM_Line100kData", large_parts, line, line_100k, 0);
LARGE_CASE("BM_Line100kResolve", large_parts, line, line_100k, 1);
LARGE_CASE("BM_Line100kRender", large_parts, line, line_100k, 2);
LARGE_CASE("BM_Line100kHitModel", large_parts, line, line_100k, 3);

LARGE_CASE("BM_FirstDrawBars100k", first_draw, bars, bars_100k);
LARGE_CASE("BM_RedrawBars100k", redraw, bars, bars_100k);
LARGE_CASE("BM_FirstDrawLine100k", first_draw, line, line_100k);
LARGE_CASE("BM_RedrawLine100k", redraw, line, line_100k);
#undef LARGE_CASE

// The compile and the replay alone of the same picture.
void BM_HoverCompileAndPaint(benchmark::State& state) {
  set_locale();
  const DrawList list = hover().move_and_draw();
  Surface s;
  compile_and_paint(list, s);
  for (auto _ : state) compile_and_paint(list, s);
}
BENCHMARK(BM_HoverCompileAndPaint)->Unit(benchmark::kMicrosecond);

// The render half alone after a hover move, with the resolved view reused.
void BM_HoverRenderOnly(benchmark::State& state) {
  set_locale();
  const ChartDescription& d = daily_line_chart();
  const ResolvedView view = resolve_pass(d, ChartTheme::automatic(false), kWidth, kHeight);
  const ChartContext ctx = chart_context(d, view.theme, view.x_axis, view.y_axis);
  HitModel model = build_hit_model(view.chart, ctx, {});
  double x = view.chart.plot_x;
  for (auto _ : state) {
    x = x + 7 > view.chart.plot_x + view.chart.plot_width ? view.chart.plot_x : x + 7;
    auto ro = read_out_at(model, HitMode::Column, x, view.chart.plot_y + 50);
    DrawList list;
    auto legend = render_pass(d, list, view, view.chart, {});
    if (ro) draw_read_out(list, view.chart, ctx, *ro, {}, false);
    benchmark::DoNotOptimize(list);
  }
}
BENCHMARK(BM_HoverRenderOnly)->Unit(benchmark::kMicrosecond);

// The resolve pass alone (data, scales, tick search, layout).
void BM_ResolveOnlyDailyLine(benchmark::State& state) {
  run_warm(state, "resolve_only_daily_line");
}
BENCHMARK(BM_ResolveOnlyDailyLine)->Unit(benchmark::kMicrosecond);

// The render pass alone, on a view resolved once.
void BM_RenderOnlyDailyLine(benchmark::State& state) {
  set_locale();
  const ChartDescription& d = daily_line_chart();
  const ResolvedView view = resolve_pass(d, ChartTheme::automatic(false), kWidth, kHeight);
  for (auto _ : state) {
    DrawList list;
    (void)render_pass(d, list, view, view.chart, {});
    benchmark::DoNotOptimize(list);
  }
}
BENCHMARK(BM_RenderOnlyDailyLine)->Unit(benchmark::kMicrosecond);

// Cold figures: a fresh process per iteration.
void BM_ColdResolveRenderDailyLine(benchmark::State& state) {
  run_cold(state, "resolve_render_daily_line");
}
void BM_ColdResolveRenderHeatMap(benchmark::State& state) {
  run_cold(state, "resolve_render_heat_map");
}
void BM_ColdHoverFrameDailyLine(benchmark::State& state) {
  run_cold(state, "hover_frame_daily_line");
}
void BM_ColdResolveOnlyDailyLine(benchmark::State& state) {
  run_cold(state, "resolve_only_daily_line");
}
BENCHMARK(BM_ColdResolveRenderDailyLine)
    ->UseManualTime()
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ColdResolveRenderHeatMap)
    ->UseManualTime()
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ColdHoverFrameDailyLine)
    ->UseManualTime()
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ColdResolveOnlyDailyLine)
    ->UseManualTime()
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  if (const char* cold = std::getenv("LUMO_BENCH_CHARTS_COLD")) return run_cold_child(cold);
  mallopt(M_MMAP_THRESHOLD, 64 * 1024 * 1024);
  mallopt(M_TRIM_THRESHOLD, 256 * 1024 * 1024);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
