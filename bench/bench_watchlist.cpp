// The watchlist's range switch: its performance card's three charts over the tracked symbols (the
// indexed performance, the risk and return scatter and the correlation grid), animated as in the
// program's window, with the accessible descriptions that the chart pieces keep current, switched
// from "1Y" to "All" and back, each switch timed to its first painted frame (what a person waits
// for after the tap; a transition's later frames are not counted, so a chart shown at once and an
// animated one are timed alike).
//
// Six symbols of the demo documents (500 sessions each), the anchor, against six valid documents
// of 84 000 daily rows each. Read x_over_demo (huge over demo).
//
// BM_HugePerformanceMarksAll / BM_HugePerformanceMarksAllPerColumn time the performance chart's
// marks alone at "All", for every session (as a draw that gives no columns, an export, has them
// made) and per drawn column (the chart's own draw); BM_HugeRiskReturnAll and
// BM_HugeCorrelationAll the other two charts' marks, whose figures read every session.

#include <benchmark/benchmark.h>
#include <cairo.h>
#include <pango/pangocairo.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "cairo_surface.hpp"
#include "charts/analysis.hpp"
#include "lumo/charts/chart_view.hpp"
#include "lumo/charts/passes.hpp"
#include "lumo/charts/text_measure.hpp"
#include "lumo/l10n/locale.hpp"
#include "lumo/reactive/runtime.hpp"
#include "lumo/reactive/task.hpp"
#include "lumo/support/canvas.hpp"
#include "lumo/support/draw_ops.hpp"
#include "quotes/quote.hpp"
#include "quotes/store.hpp"
#include "ratio_reporter.hpp"
#include "res/locales.hpp"
#include "stepped_clock.hpp"
#include "tests/charts/chart_document.hpp"

namespace {

using namespace tickora;

constexpr int kWidth = 900;
constexpr std::size_t kHugeRows = 84000;
// The watchlist's first six symbols (the default list) and the demo documents' file names.
constexpr std::pair<const char*, const char*> kDemo[] = {{"SPY", "SPY"},   {"DIA", "DIA"},
                                                         {"GC=F", "GC_F"}, {"SI=F", "SI_F"},
                                                         {"CL=F", "CL_F"}, {"TLT", "TLT"}};

struct Surface : lumo::bench::CairoSurface {
  Surface() : CairoSurface(kWidth, 260) {}
};

// Chart texts measured by Pango, as the program's tree measures them.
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

quotes::Quote demo_quote(const char* symbol, const char* file) {
  std::ifstream in(std::string(TICKORA_DEMO_DIR) + "/" + file + ".json");
  std::stringstream text;
  text << in.rdbuf();
  return *quotes::parse_chart(text.str(), symbol);
}

// A document of 84 000 rows; each symbol's closes bent by a wave of its own, so that the lines
// and their moves differ.
quotes::Quote huge_quote(std::size_t k) {
  static const std::string document = charts::testing::chart_document(kHugeRows, 10);
  quotes::Quote q = *quotes::parse_chart(document, "HUGE");
  for (std::size_t i = 0; i < q.closes.size(); ++i) {
    const double t = static_cast<double>(i);
    q.closes[i] *= 1 + 0.05 * static_cast<double>(k) * std::sin(t / (400.0 + 37.0 * k));
  }
  return q;
}

// The symbols' quote resources, loaded with `quotes` without a load: their reload effects have
// run once, and the loads they started are dropped.
void load(const quotes::SymbolList& symbols, std::vector<quotes::Quote> quotes) {
  for (const std::string& symbol : symbols) (void)quotes::quote_resource(symbol);
  lumo::reactive::Runtime::flush_now();
  for (std::size_t i = 0; i < symbols.size(); ++i) {
    quotes::quote_resource(symbols[i])
        .state.set(
            quotes::QuoteLoaded{std::make_shared<const quotes::Quote>(std::move(quotes[i]))});
  }
  lumo::reactive::Runtime::flush_now();
}

// The performance card's charts over `symbols`, as the watchlist holds them.
struct Card {
  charts::SymbolsSignal symbols;
  lumo::reactive::Signal<std::uint32_t> range = lumo::reactive::Signal<std::uint32_t>::create(3);
  SteppedClock clock;
  struct Chart {
    lumo::charts::ChartState state;
    double height;
    std::shared_ptr<const std::function<std::string()>> summary;
  };
  std::vector<Chart> charts;
  Surface surface;
  std::size_t said = 0;  // the descriptions' length, kept so that they are not optimised away

  Chart animated(lumo::charts::ChartDescription d, double height) {
    auto summary = d.accessible_summary;
    lumo::charts::ChartState s = lumo::charts::ChartState::create(std::move(d));
    s.animation = lumo::charts::AnimationSpec{{lumo::charts::EasingCurve::Kind::EaseInOut}, 300};
    s.clock = &clock;
    return Chart{std::move(s), height, std::move(summary)};
  }

  explicit Card(const quotes::SymbolList& list) : symbols(charts::SymbolsSignal::create(list)) {
    const auto none = [] { return lumo::charts::ReadOutSignal::create(std::nullopt); };
    charts.push_back(animated(charts::performance_description(symbols, range), 240));
    charts.push_back(animated(charts::risk_return_description(symbols, range, none()), 260));
    charts.push_back(animated(charts::correlation_description(symbols, range, none()), 260));
    paint();
  }

  // One frame of the three charts, painted, and their descriptions.
  void paint() {
    for (const Chart& c : charts) {
      surface.clear();
      lumo::charts::DrawList list;
      lumo::charts::chart_draw(c.state, list, kWidth, c.height);
      lumo::support::paint_canvas(surface.cr, lumo::support::render_drawing_list(list));
      cairo_surface_flush(surface.surface);
    }
  }
  void describe() {
    for (const Chart& c : charts) said += (*c.summary)().size();
  }

  // A switch: the range set, the first frame painted and the descriptions made anew.
  void switch_range() {
    range.set(range.get_untracked() == 3 ? 4 : 3);
    lumo::reactive::Runtime::flush_now();
    paint();
    describe();
  }

  // Ends whatever the last switch left running, outside the timed part.
  void settle() {
    while (clock.frame()) {
      lumo::reactive::Runtime::flush_now();
      paint();
    }
  }
};

void set_up() {
  static bool done = false;
  if (done) return;
  done = true;
  // A preference store of the benchmark's own; the store reads it for its settings.
  static const std::filesystem::path prefs =
      std::filesystem::temp_directory_path() / ("bench_watchlist." + std::to_string(getpid()));
  std::filesystem::create_directories(prefs);
  setenv("LUMO_PREFS_DIR", prefs.c_str(), 1);
  setenv("LUMO_APP_ID", "org.example.BenchWatchlist", 1);
  std::atexit([] { std::filesystem::remove_all(prefs); });
  lumo::reactive::Runtime::set_spawner([](lumo::Task<void>) { return lumo::reactive::CancelFn{}; });
  use_pango_measurer();
  lumo::l10n::set_locale_tag("en");
  res::locales::install();
}

Card& demo_card() {
  static Card* card = [] {
    set_up();
    quotes::SymbolList symbols;
    std::vector<quotes::Quote> quotes;
    for (const auto& [symbol, file] : kDemo) {
      symbols.emplace_back(symbol);
      quotes.push_back(demo_quote(symbol, file));
    }
    load(symbols, std::move(quotes));
    return new Card(symbols);
  }();
  return *card;
}

Card& huge_card() {
  static Card* card = [] {
    set_up();
    quotes::SymbolList symbols;
    std::vector<quotes::Quote> quotes;
    for (std::size_t k = 0; k < 6; ++k) {
      symbols.push_back("HUGE" + std::to_string(k + 1));
      quotes.push_back(huge_quote(k));
    }
    load(symbols, std::move(quotes));
    return new Card(symbols);
  }();
  return *card;
}

// One iteration: to "All" and back to "1Y".
void switch_loop(benchmark::State& state, Card& card) {
  card.settle();
  for (auto _ : state) {
    for (int i = 0; i < 2; ++i) {
      card.switch_range();
      state.PauseTiming();
      card.settle();
      state.ResumeTiming();
    }
  }
  const quotes::QuoteState first =
      quotes::quote_resource(card.symbols.get_untracked().front()).state.get_untracked();
  state.counters["rows"] = static_cast<double>(quotes::loaded_quote(first)->closes.size());
}

void BM_WatchlistRangeSwitchDemo(benchmark::State& state) {
  switch_loop(state, demo_card());
}
void BM_WatchlistRangeSwitchHuge(benchmark::State& state) {
  switch_loop(state, huge_card());
}
BENCHMARK(BM_WatchlistRangeSwitchDemo)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WatchlistRangeSwitchHuge)->Unit(benchmark::kMillisecond)->MinTime(1.0);

std::vector<charts::SymbolState> huge_states() {
  Card& card = huge_card();
  std::vector<charts::SymbolState> out;
  for (const std::string& symbol : card.symbols.get_untracked()) {
    out.push_back({symbol, quotes::quote_resource(symbol).state.get_untracked()});
  }
  return out;
}

void BM_HugePerformanceMarksAll(benchmark::State& state) {
  const std::vector<charts::SymbolState> symbols = huge_states();
  for (auto _ : state) benchmark::DoNotOptimize(charts::performance_marks(symbols, 4));
}
BENCHMARK(BM_HugePerformanceMarksAll)->Unit(benchmark::kMillisecond);

void BM_HugePerformanceMarksAllPerColumn(benchmark::State& state) {
  const std::vector<charts::SymbolState> symbols = huge_states();
  lumo::charts::DrawnColumns columns;  // about the performance chart's plot
  columns.from = 12;
  columns.to = kWidth - 56;
  for (auto _ : state) benchmark::DoNotOptimize(charts::performance_marks(symbols, 4, &columns));
}
BENCHMARK(BM_HugePerformanceMarksAllPerColumn)->Unit(benchmark::kMillisecond);

// The other two charts' figures at "All", which read every session.
void BM_HugeRiskReturnAll(benchmark::State& state) {
  const std::vector<charts::SymbolState> symbols = huge_states();
  for (auto _ : state) benchmark::DoNotOptimize(charts::risk_return_marks(symbols, 4));
}
BENCHMARK(BM_HugeRiskReturnAll)->Unit(benchmark::kMillisecond);

void BM_HugeCorrelationAll(benchmark::State& state) {
  const std::vector<charts::SymbolState> symbols = huge_states();
  for (auto _ : state) benchmark::DoNotOptimize(charts::correlation_marks(symbols, 4));
}
BENCHMARK(BM_HugeCorrelationAll)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  return lumo::bench::run_with_ratios(
      argc, argv, {{"BM_WatchlistRangeSwitchHuge", "BM_WatchlistRangeSwitchDemo", "x_over_demo"}});
}
