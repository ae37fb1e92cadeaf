// Chart engine hot paths: a two-year daily line chart and a 50 x 50 correlation heat map, resolved
// and rendered; a hover frame (pointer move, then the redraw it causes, compiled and painted into
// an image surface as the canvas paints it) beside plain cairo drawing the same picture, at 500 and
// at 5 000 points; and whole draws of charts of 100 000 bars over named categories and over
// numbers, of 100 000 line points over dates and over numbers, and of 1 000 000 line points over
// numbers. Texts are measured by Pango as the program's window measures them
// (program_measurer.hpp).
//
// Warm and cold figures are kept apart. The first chart drawn in a process pays for the locale's
// ICU data and formatters and for fontconfig's font list and Pango's font map; each warm case draws
// once before it is timed, and each Cold* case starts this program afresh per iteration
// (LUMO_BENCH_CHARTS_COLD=<case>) and times everything up to its first draw, with those parts, the
// pages the first draw touched for the first time and the machine's load as counters. The large
// cases (100 000 and 1 000 000 marks) run in a process of their own each: in a shared process a
// case's figure depended on what ran before it (glibc's malloc maps blocks above its dynamic
// threshold afresh on every call until a large free raises the threshold, so the same render
// measured 53 ms after another case and 460-500 ms as the first). The program sets no allocator
// thresholds, and neither does this one.

#include <benchmark/benchmark.h>
#include <cairo.h>
#include <glib.h>
#include <pango/pangocairo.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <memory>
#include <optional>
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
#include "program_measurer.hpp"

extern char** environ;

namespace {

using namespace lumo::charts;

// The interface locale as the application has it after start-up: set, and the write drained; and
// the chart texts measured by Pango as the program's window measures them.
void set_locale() {
  lumo::l10n::set_locale_tag("en");
  lumo::reactive::Runtime::flush_now();
  lumo::bench::use_program_measurer();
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

// What bars are drawn from, as a program keeps them in its data source (a table's names and
// values): made once when the chart is described, outside any timed run, so that the data callable
// does what a program's does, read them into records.
struct BarSource {
  std::vector<std::string> names;  // empty for bars over numbers
  std::vector<double> values;
};

std::shared_ptr<const BarSource> bar_source(int count, bool named) {
  auto source = std::make_shared<BarSource>();
  for (int i = 0; i < count; ++i) {
    if (named) source->names.push_back("Item " + std::to_string(i + 1));
    source->values.push_back(1 + (i * 7919) % 1000);
  }
  return source;
}

// `count` bars, one per named category ("Item 1", "Item 2", ...).
ChartDescription category_bars(int count) {
  ChartDescription d(
      [source = bar_source(count, true)] {
        std::vector<ChartSeries> marks;
        marks.reserve(source->values.size());
        for (std::size_t i = 0; i < source->values.size(); ++i) {
          marks.push_back(ChartSeries::bar({"item", ChartValue::of_text(source->names[i])},
                                           {"v", ChartValue::of_number(source->values[i])}));
        }
        return marks;
      },
      palette);
  d.animation.reset();
  return d;
}

// `count` bars over numbers, one per category (the x numbers become band categories, labelled in
// the locale's number format).
ChartDescription many_bars(int count) {
  ChartDescription d(
      [source = bar_source(count, false)] {
        std::vector<ChartSeries> marks;
        marks.reserve(source->values.size());
        for (std::size_t i = 0; i < source->values.size(); ++i) {
          marks.push_back(ChartSeries::bar({"n", ChartValue::of_number(static_cast<double>(i))},
                                           {"v", ChartValue::of_number(source->values[i])}));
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

// The pages the process has touched for the first time so far (minor and major faults).
double process_faults() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_minflt + u.ru_majflt);
}

// The machine's load now: the mean number of runnable tasks over the last minute (/proc/loadavg),
// or -1 where it cannot be read.
double machine_load() {
  FILE* in = std::fopen("/proc/loadavg", "r");
  if (in == nullptr) return -1;
  double load = -1;
  if (std::fscanf(in, "%lf", &load) != 1) load = -1;
  std::fclose(in);
  return load;
}

// Runs in the fresh process of a cold iteration and prints, in microseconds, where the first draw's
// time goes: the locale set-up, the first number and date formats (ICU data and formatters), the
// first text layout (fontconfig and Pango's font map), then the first and the second draw; then the
// pages the first and the second draw touched for the first time.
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
  // Every case measures its texts, and the hover frame paints them too.
  {
    Surface s;
    PangoLayout* layout = pango_cairo_create_layout(s.cr);
    pango_layout_set_text(layout, "0", 1);
    pango_cairo_show_layout(s.cr, layout);
    g_object_unref(layout);
  }
  marks.push_back(Clock::now());
  const double faults_before = process_faults();
  body();
  marks.push_back(Clock::now());
  const double faults_first = process_faults();
  body();
  marks.push_back(Clock::now());
  const double faults_second = process_faults();
  for (std::size_t i = 1; i < marks.size(); ++i) {
    std::printf("%f ", std::chrono::duration<double, std::micro>(marks[i] - marks[i - 1]).count());
  }
  std::printf("%f %f\n", faults_first - faults_before, faults_second - faults_first);
  return 0;
}

// Starts this program afresh with `env` added and reads `count` numbers from its output.
std::optional<std::vector<double>> run_child(const std::string& env, int count) {
  int fds[2];
  if (pipe(fds) != 0) return std::nullopt;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  std::vector<std::string> env_text;
  for (char** e = environ; *e != nullptr; ++e) env_text.emplace_back(*e);
  env_text.push_back(env);
  std::vector<char*> envp;
  for (std::string& e : env_text) envp.push_back(e.data());
  envp.push_back(nullptr);
  char program[] = "/proc/self/exe";
  char* argv[] = {program, nullptr};
  pid_t pid = 0;
  const int rc = posix_spawn(&pid, program, &actions, nullptr, argv, envp.data());
  posix_spawn_file_actions_destroy(&actions);
  close(fds[1]);
  std::vector<double> parts(static_cast<std::size_t>(count));
  FILE* in = fdopen(fds[0], "r");
  bool read = in != nullptr;
  for (double& part : parts) read = read && std::fscanf(in, "%lf", &part) == 1;
  if (in != nullptr) {
    std::fclose(in);
  } else {
    close(fds[0]);
  }
  int status = 0;
  if (rc == 0) waitpid(pid, &status, 0);
  if (rc != 0 || !read || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  return parts;
}

// A cold figure: each iteration starts this program afresh and times everything before and
// including its first draw of the case; the parts and the second draw are reported beside it.
// The first and second draws' first touches of pages are counted beside them, and the machine's
// load (load_1m, /proc/loadavg as each process starts) beside the figure.
void run_cold(benchmark::State& state, std::string_view name) {
  constexpr int kParts = 7;
  const char* const names[kParts] = {"locale_us",         "first_formats_us", "first_layout_us",
                                     "first_draw_us",     "second_draw_us",   "first_draw_faults",
                                     "second_draw_faults"};
  double totals[kParts] = {};
  double load = 0;
  for (auto _ : state) {
    load += machine_load();
    auto parts = run_child("LUMO_BENCH_CHARTS_COLD=" + std::string(name), kParts);
    if (!parts) {
      state.SkipWithError("the cold run failed");
      return;
    }
    const std::vector<double>& p = *parts;
    state.SetIterationTime((p[0] + p[1] + p[2] + p[3]) / 1e6);
    for (int i = 0; i < kParts; ++i) totals[i] += p[static_cast<std::size_t>(i)];
  }
  const auto n = static_cast<double>(state.iterations());
  for (int i = 0; i < kParts; ++i) state.counters[names[i]] = totals[i] / n;
  state.counters["load_1m"] = load / n;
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

// Large charts, each case in a process of its own (LUMO_BENCH_CHARTS_LARGE=<case>): a case's
// figure then depends neither on the cases run before it nor on their leftover heap. The process
// sets up the case as a running program would be (locale, number and date formats, fonts and a
// small chart drawn), runs it once, then repeats it. A first draw's figure is that first run, with
// the text measure cache holding none of the chart's labels, averaged over three processes (the
// mean of the repeats beside it, repeat_ms); every other figure is the mean of the repeats (the
// first run beside it, first_ms); cpu_ms is the figure's processor time, which a loaded machine
// does not stretch as it does the wall time; faults is the figure's count of pages the process
// touched for the first time (each costs a trip through the kernel, tens of microseconds on a
// virtual machine, so a large draw's time follows the memory it writes); load_1m is the machine's
// load (/proc/loadavg's last minute) as each process started, which a figure is read beside. Every
// case is drawn with a read-out, as the program's charts are, so that a hover has its search to
// make. The anchor of each chart is its data alone (the callable making the records), measured the
// same way.
ChartState large_chart(ChartDescription d) {
  d.interactions.push_back(
      {Interaction::ReadOutEntry{ReadOutSignal::create(std::nullopt), HitMode::Column}});
  return ChartState::create(std::move(d));
}

// The values a numeric line is drawn from, as a program keeps them in its data source (a quote's
// closes, a file's samples): made once when the chart is described, outside any timed run, so
// that the data callable does what a program's does, read them into records.
struct NumericSource {
  std::vector<double> n, v;
};

std::shared_ptr<const NumericSource> numeric_source(int count) {
  auto source = std::make_shared<NumericSource>();
  source->n.reserve(static_cast<std::size_t>(count));
  source->v.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) {
    source->n.push_back(i * 0.5);
    source->v.push_back(150 + 20 * std::sin(i / 17.0));
  }
  return source;
}

// A line over a numeric x axis (a linear scale, not dates): `count` points of one series.
ChartDescription numeric_line(int count) {
  ChartDescription d(
      [source = numeric_source(count)] {
        std::vector<ChartSeries> marks;
        marks.reserve(source->n.size());
        for (std::size_t i = 0; i < source->n.size(); ++i) {
          ChartSeries m = ChartSeries::line({"n", ChartValue::of_number(source->n[i])},
                                            {"v", ChartValue::of_number(source->v[i])});
          m.series = Channel{"series", ChartValue::of_text("A")};
          marks.push_back(std::move(m));
        }
        return marks;
      },
      palette);
  d.animation.reset();
  return d;
}

ChartDescription bars_100k() {
  return category_bars(100000);
}
ChartDescription numeric_bars_100k() {
  return many_bars(100000);
}
ChartDescription line_100k() {
  return daily_line(100000);
}
ChartDescription numeric_line_100k() {
  return numeric_line(100000);
}
ChartDescription numeric_line_1m() {
  return numeric_line(1000000);
}

enum class Part : std::uint8_t { Data, Resolve, Render, HitModel, FirstDraw, Redraw, FirstHover };

struct LargeCase {
  std::string_view name;
  ChartDescription (*make)();
  Part part;
  int runs;  // timed runs after the untimed one
};

const std::vector<LargeCase>& large_cases() {
  static const std::vector<LargeCase> all = {
      {"BM_Bars100kData", bars_100k, Part::Data, 3},
      {"BM_Bars100kResolve", bars_100k, Part::Resolve, 3},
      {"BM_Bars100kRender", bars_100k, Part::Render, 3},
      {"BM_Bars100kHitModel", bars_100k, Part::HitModel, 3},
      {"BM_FirstDrawBars100k", bars_100k, Part::FirstDraw, 3},
      {"BM_RedrawBars100k", bars_100k, Part::Redraw, 3},
      {"BM_FirstHoverBars100k", bars_100k, Part::FirstHover, 3},
      {"BM_NumericBars100kData", numeric_bars_100k, Part::Data, 3},
      {"BM_NumericBars100kResolve", numeric_bars_100k, Part::Resolve, 3},
      {"BM_NumericBars100kRender", numeric_bars_100k, Part::Render, 3},
      {"BM_FirstDrawNumericBars100k", numeric_bars_100k, Part::FirstDraw, 3},
      {"BM_FirstHoverNumericBars100k", numeric_bars_100k, Part::FirstHover, 3},
      {"BM_Line100kData", line_100k, Part::Data, 3},
      {"BM_Line100kResolve", line_100k, Part::Resolve, 3},
      {"BM_Line100kRender", line_100k, Part::Render, 3},
      {"BM_Line100kHitModel", line_100k, Part::HitModel, 3},
      {"BM_FirstDrawLine100k", line_100k, Part::FirstDraw, 3},
      {"BM_RedrawLine100k", line_100k, Part::Redraw, 3},
      {"BM_FirstHoverLine100k", line_100k, Part::FirstHover, 3},
      {"BM_NumericLine100kData", numeric_line_100k, Part::Data, 3},
      {"BM_NumericLine100kResolve", numeric_line_100k, Part::Resolve, 3},
      {"BM_NumericLine100kRender", numeric_line_100k, Part::Render, 3},
      {"BM_NumericLine100kHitModel", numeric_line_100k, Part::HitModel, 3},
      {"BM_FirstDrawNumericLine100k", numeric_line_100k, Part::FirstDraw, 3},
      {"BM_FirstHoverNumericLine100k", numeric_line_100k, Part::FirstHover, 3},
      {"BM_NumericLine1mData", numeric_line_1m, Part::Data, 1},
      {"BM_FirstDrawNumericLine1m", numeric_line_1m, Part::FirstDraw, 1},
      {"BM_FirstHoverNumericLine1m", numeric_line_1m, Part::FirstHover, 1},
  };
  return all;
}

// Runs in the process of one large case: prints the untimed first run's time and the mean of the
// timed runs, in milliseconds.
int run_large_child(std::string_view name) {
  const auto found = std::ranges::find(large_cases(), name, &LargeCase::name);
  if (found == large_cases().end()) {
    std::fprintf(stderr, "bench_charts: no large case %.*s\n", static_cast<int>(name.size()),
                 name.data());
    return 2;
  }
  const LargeCase& lc = *found;
  set_locale();
  {
    ChartState warm = large_chart(daily_line(30));
    DrawList list;
    chart_draw(warm, list, kWidth, kHeight);
  }
  const ChartDescription d = lc.make();
  const ChartTheme theme = ChartTheme::automatic(false);
  std::optional<ResolvedView> view;
  std::optional<ChartContext> ctx;
  if (lc.part == Part::Render || lc.part == Part::HitModel) {
    view = resolve_pass(d, theme, kWidth, kHeight);
    ctx = chart_context(d, view->theme, view->x_axis, view->y_axis);
  }
  std::optional<ChartState> kept;  // the chart a redraw draws again
  if (lc.part == Part::Redraw) {
    kept = large_chart(lc.make());
    DrawList first;
    chart_draw(*kept, first, kWidth, kHeight);
  }
  using Clock = std::chrono::steady_clock;
  // The thread's processor time beside the wall time: on a loaded machine the wall time also
  // counts the time the process waited for a processor, which the draw did not cause.
  auto cpu_now = [] {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
  };
  double cpu_ms = 0;  // of the last run
  double faults = 0;  // of the last run
  auto faults_now = [] {
    rusage u{};
    getrusage(RUSAGE_THREAD, &u);
    return static_cast<double>(u.ru_minflt + u.ru_majflt);
  };
  auto one_run = [&]() -> double {
    std::optional<ChartState> fresh;
    if (lc.part == Part::FirstDraw || lc.part == Part::FirstHover) fresh = large_chart(lc.make());
    if (lc.part == Part::FirstHover) {
      DrawList first;
      chart_draw(*fresh, first, kWidth, kHeight);
    }
    const double faults_start = faults_now();
    const double cpu_start = cpu_now();
    const auto start = Clock::now();
    switch (lc.part) {
      case Part::Data: benchmark::DoNotOptimize((*d.data)()); break;
      case Part::Resolve: benchmark::DoNotOptimize(resolve_pass(d, theme, kWidth, kHeight)); break;
      case Part::Render: {
        DrawList list;
        (void)render_pass(d, list, *view, view->chart, {});
        benchmark::DoNotOptimize(list);
        break;
      }
      case Part::HitModel: benchmark::DoNotOptimize(build_hit_model(view->chart, *ctx, {})); break;
      case Part::FirstDraw: {
        DrawList list;
        chart_draw(*fresh, list, kWidth, kHeight);
        benchmark::DoNotOptimize(list);
        break;
      }
      case Part::Redraw: {
        DrawList list;
        chart_draw(*kept, list, kWidth, kHeight);
        benchmark::DoNotOptimize(list);
        break;
      }
      case Part::FirstHover: {
        // The pointer enters the plot (what finds the read-out's marks is made for it) and the
        // chart draws again with its read-out.
        const HitModel& m = *fresh->hit_model;
        chart_on_hover(*fresh, m.plot_x + m.plot_width / 2, m.plot_y + m.plot_height / 2,
                       lumo::core::GesturePhase::Changed);
        DrawList list;
        chart_draw(*fresh, list, kWidth, kHeight);
        benchmark::DoNotOptimize(list);
        break;
      }
    }
    const auto end = Clock::now();
    cpu_ms = cpu_now() - cpu_start;
    faults = faults_now() - faults_start;
    return std::chrono::duration<double, std::milli>(end - start).count();
  };
  const double first = one_run();
  const double first_cpu = cpu_ms;
  const double first_faults = faults;
  double total = 0, total_cpu = 0, total_faults = 0;
  for (int i = 0; i < lc.runs; ++i) {
    total += one_run();
    total_cpu += cpu_ms;
    total_faults += faults;
  }
  std::printf("%f %f %f %f %f %f\n", first, total / lc.runs, first_cpu, total_cpu / lc.runs,
              first_faults, total_faults / lc.runs);
  return 0;
}

void run_large(benchmark::State& state, const LargeCase& lc) {
  const bool first_is_figure = lc.part == Part::FirstDraw;
  double other = 0, cpu = 0, faults = 0, load = 0;
  for (auto _ : state) {
    load += machine_load();
    auto parts = run_child("LUMO_BENCH_CHARTS_LARGE=" + std::string(lc.name), 6);
    if (!parts) {
      state.SkipWithError("the large case's process failed");
      return;
    }
    const std::vector<double>& p = *parts;
    state.SetIterationTime((first_is_figure ? p[0] : p[1]) / 1e3);
    other += first_is_figure ? p[1] : p[0];
    cpu += first_is_figure ? p[2] : p[3];
    faults += first_is_figure ? p[4] : p[5];
  }
  const auto n = static_cast<double>(state.iterations());
  state.counters[first_is_figure ? "repeat_ms" : "first_ms"] = other / n;
  state.counters["cpu_ms"] = cpu / n;     // the figure's processor time
  state.counters["faults"] = faults / n;  // the figure's first touches of memory pages
  state.counters["load_1m"] = load / n;   // the machine's load as each process started
}

void register_large_cases() {
  for (const LargeCase& lc : large_cases()) {
    benchmark::RegisterBenchmark(std::string(lc.name),
                                 [&lc](benchmark::State& s) { run_large(s, lc); })
        ->UseManualTime()
        ->Iterations(lc.part == Part::FirstDraw ? 3 : 1)
        ->Unit(benchmark::kMillisecond);
  }
}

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
  if (const char* large = std::getenv("LUMO_BENCH_CHARTS_LARGE")) return run_large_child(large);
  register_large_cases();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
