// Chart engine hot paths: a two-year daily line chart and a 50 x 50 correlation heat map, resolved
// and rendered; and a hover frame (pointer move, then the redraw it causes).

#include <benchmark/benchmark.h>

#include <cmath>

#include "lumo/charts/chart_view.hpp"
#include "lumo/charts/passes.hpp"
#include "lumo/l10n/locale.hpp"
#include "lumo/reactive/runtime.hpp"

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

ChartDescription daily_line() {
  ChartDescription d(
      [] {
        std::vector<ChartSeries> marks;
        marks.reserve(500);
        const double start = *parse_iso_date("2023-01-02");
        for (int i = 0; i < 500; ++i) {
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

void resolve_and_render(benchmark::State& state, const ChartDescription& d) {
  set_locale();
  const ChartTheme theme = ChartTheme::automatic(false);
  for (auto _ : state) {
    ResolvedView view = resolve_pass(d, theme, 900, 500);
    DrawList list;
    auto legend = render_pass(d, list, view, view.chart, {});
    benchmark::DoNotOptimize(list);
    benchmark::DoNotOptimize(legend);
  }
}

void BM_ResolveRenderDailyLine(benchmark::State& state) {
  resolve_and_render(state, daily_line());
}
BENCHMARK(BM_ResolveRenderDailyLine)->Unit(benchmark::kMicrosecond);

void BM_ResolveRenderHeatMap(benchmark::State& state) {
  resolve_and_render(state, heat_map());
}
BENCHMARK(BM_ResolveRenderHeatMap)->Unit(benchmark::kMicrosecond);

// One hover frame of the line chart: the pointer moves, the read-out is written, and the chart
// draws again (resolve, render, hit model and read-out overlay).
void BM_HoverFrameDailyLine(benchmark::State& state) {
  set_locale();
  ChartDescription d = daily_line();
  auto read_out = ReadOutSignal::create(std::nullopt);
  d.interactions.push_back({Interaction::ReadOutEntry{read_out, HitMode::Column}});
  ChartState chart = ChartState::create(std::move(d));
  DrawList first;
  chart_draw(chart, first, 900, 500);
  const HitModel& m = *chart.hit_model;
  double x = m.plot_x;
  for (auto _ : state) {
    x = x + 7 > m.plot_x + m.plot_width ? m.plot_x : x + 7;
    chart_on_hover(chart, x, m.plot_y + m.plot_height / 2, 1);
    DrawList list;
    chart_draw(chart, list, 900, 500);
    benchmark::DoNotOptimize(list);
  }
}
BENCHMARK(BM_HoverFrameDailyLine)->Unit(benchmark::kMicrosecond);

// The render half alone after a hover move, with the resolved view reused.
void BM_HoverRenderOnly(benchmark::State& state) {
  set_locale();
  ChartDescription d = daily_line();
  const ResolvedView view = resolve_pass(d, ChartTheme::automatic(false), 900, 500);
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
  set_locale();
  const ChartDescription d = daily_line();
  const ChartTheme theme = ChartTheme::automatic(false);
  for (auto _ : state) benchmark::DoNotOptimize(resolve_pass(d, theme, 900, 500));
}
BENCHMARK(BM_ResolveOnlyDailyLine)->Unit(benchmark::kMicrosecond);
// The render pass alone, on a view resolved once.
void BM_RenderOnlyDailyLine(benchmark::State& state) {
  set_locale();
  const ChartDescription d = daily_line();
  const ResolvedView view = resolve_pass(d, ChartTheme::automatic(false), 900, 500);
  for (auto _ : state) {
    DrawList list;
    (void)render_pass(d, list, view, view.chart, {});
    benchmark::DoNotOptimize(list);
  }
}
BENCHMARK(BM_RenderOnlyDailyLine)->Unit(benchmark::kMicrosecond);
}  // namespace
