// Series with far more points than their plot has pixel columns are drawn from what each column
// shows of them. Painted into image surfaces, the reduced drawing and the drawing of every point
// must be the same picture; the reduced one must also be small (it costs the columns, not the
// points), and the hover read-out must still name the real session nearest to the pointer.

#include <cairo.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "chart_document.hpp"
#include "chart_test_support.hpp"
#include "charts/analysis.hpp"
#include "charts/price_chart.hpp"
#include "lumo/base/format.hpp"
#include "lumo/charts/chart_view.hpp"
#include "lumo/charts/passes.hpp"
#include "lumo/l10n/format.hpp"
#include "lumo/l10n/message.hpp"
#include "lumo/reactive/runtime.hpp"
#include "lumo/reactive/task.hpp"
#include "lumo/support/canvas.hpp"
#include "lumo/support/draw_ops.hpp"
#include "lumo/testing/environment.hpp"
#include "lumo/testing/temp_dir.hpp"
#include "quotes/json_reader.hpp"
#include "quotes/quote.hpp"
#include "res/locales.hpp"

namespace tickora::charts {
namespace {

using testing::in_english;
using testing::loaded;
using testing::quote_of;

constexpr int kWidth = 900;

// Closes that swing hard from one session to the next on a slow wave: tens of sessions to a pixel
// column, each column spanning many pixels, with lone spikes.
std::vector<double> jagged_closes(std::size_t n) {
  std::vector<double> v;
  v.reserve(n);
  std::uint64_t seed = 12345;
  for (std::size_t i = 0; i < n; ++i) {
    seed = seed * 6364136223846793005ull + 1442695040888963407ull;
    const double noise = static_cast<double>(seed >> 40) / static_cast<double>(1ull << 24);
    double close = 100 + 30 * std::sin(static_cast<double>(i) / 700.0) + 6 * (noise - 0.5);
    if (i % 997 == 0) close += 25;  // a spike one session wide
    v.push_back(close);
  }
  return v;
}

struct Picture {
  int width = 0, height = 0;
  std::vector<std::uint32_t> pixels;  // premultiplied ARGB
  std::size_t path_points = 0;        // points of every path drawn
  std::size_t commands = 0;

  [[nodiscard]] std::uint32_t at(int x, int y) const {
    return pixels[static_cast<std::size_t>(y * width + x)];
  }
};

// `list` painted on white.
Picture picture_of(const lumo::charts::DrawList& list, int width, int height) {
  Picture out{width, height, {}, 0, list.size()};
  for (const lumo::core::DrawCommand& command : list.commands) {
    const lumo::core::Shape* shape = nullptr;
    if (const auto* s = std::get_if<lumo::core::DrawCommand::Stroke>(&command.value)) {
      shape = &s->shape;
    } else if (const auto* f = std::get_if<lumo::core::DrawCommand::Fill>(&command.value)) {
      shape = &f->shape;
    }
    if (shape == nullptr) continue;
    if (const auto* p = std::get_if<lumo::core::Shape::Path>(&shape->value)) {
      out.path_points += p->segments.size();
    }
  }
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
  cairo_t* cr = cairo_create(surface);
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_paint(cr);
  lumo::support::paint_canvas(cr, lumo::support::render_drawing_list(list));
  cairo_surface_flush(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  const unsigned char* data = cairo_image_surface_get_data(surface);
  out.pixels.resize(static_cast<std::size_t>(width * height));
  for (int y = 0; y < height; ++y) {
    const auto* row = reinterpret_cast<const std::uint32_t*>(data + y * stride);
    std::copy(row, row + width, out.pixels.begin() + y * width);
  }
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
  return out;
}

// `d` resolved from all its marks at `width` x `height` and painted on white, reduced or every
// point drawn.
Picture paint(const lumo::charts::ChartDescription& d, int width, int height, bool every_point) {
  const lumo::charts::ResolvedView view =
      lumo::charts::resolve_pass(d, lumo::charts::ChartTheme::automatic(false), width, height);
  lumo::charts::ChartContext ctx =
      lumo::charts::chart_context(d, view.theme, view.x_axis, view.y_axis);
  ctx.every_point = every_point;
  lumo::charts::DrawList list;
  lumo::charts::render_chart(list, view.chart, ctx);
  return picture_of(list, width, height);
}

int channel_difference(std::uint32_t a, std::uint32_t b) {
  int most = 0;
  for (int shift = 0; shift < 32; shift += 8) {
    const int ca = static_cast<int>((a >> shift) & 0xff),
              cb = static_cast<int>((b >> shift) & 0xff);
    most = std::max(most, std::abs(ca - cb));
  }
  return most;
}

// A quote of `n` sessions with jagged closes and volumes.
QuoteStateSignal jagged_quote(std::size_t n) {
  quotes::Quote q = quote_of(jagged_closes(n));
  std::uint64_t seed = 99;
  for (double& v : q.volumes) {
    seed = seed * 6364136223846793005ull + 1442695040888963407ull;
    v = 1e6 + static_cast<double>(seed >> 44);
  }
  return QuoteStateSignal::create(loaded(std::move(q)));
}

lumo::charts::ChartDescription price_chart_of(const QuoteStateSignal& state,
                                              lumo::charts::ReadOutSignal hover) {
  return price_chart_description(state, lumo::reactive::Signal<std::uint32_t>::create(4),
                                 lumo::reactive::Signal<bool>::create(false), std::move(hover));
}

// The close line over its area, 36 sessions a pixel column. Drawn from four points a quarter
// column the line's rounded edges differ from the whole line's by antialiasing only: measured, no
// channel of any pixel by more than 45 of 255, and 367 pixels of 252 000 by more than 16.
// Dropping a column's highest point (a spike) or mixing up the order of its points differs by
// far more than that.
TEST(DenseDrawing, ThePriceChartOfTensOfSessionsAColumnIsThePictureOfEverySession) {
  in_english([] {
    const lumo::charts::ChartDescription d =
        price_chart_of(jagged_quote(30000), lumo::charts::ReadOutSignal::create(std::nullopt));
    const Picture full = paint(d, kWidth, 280, true);
    const Picture reduced = paint(d, kWidth, 280, false);
    // The line and the area's top keep at most four points a column, its flat base two.
    const auto columns = static_cast<std::size_t>(kWidth / lumo::charts::kDrawColumn);
    EXPECT_GT(full.path_points, 2u * 30000);
    EXPECT_LT(reduced.path_points, 10 * columns);
    std::size_t apart = 0;  // pixels more than 16 levels apart
    int largest = 0;
    for (std::size_t i = 0; i < full.pixels.size(); ++i) {
      const int c = channel_difference(full.pixels[i], reduced.pixels[i]);
      largest = std::max(largest, c);
      apart += c > 16;
    }
    EXPECT_LE(largest, 48);
    EXPECT_LT(apart, full.pixels.size() / 400);
  });
}

// The topmost drawn row of each pixel column of the plot, or -1.
std::vector<int> silhouette(const Picture& p) {
  std::vector<int> top(static_cast<std::size_t>(p.width), -1);
  for (int x = 0; x < p.width; ++x) {
    for (int y = 0; y < p.height; ++y) {
      if (p.at(x, y) != 0xffffffffu) {
        top[static_cast<std::size_t>(x)] = y;
        break;
      }
    }
  }
  return top;
}

// Volume bars a few hundredths of a pixel wide, tens to a column: each column is drawn as one bar
// as tall as its tallest session's (in that session's colour, where the whole drawing blends the
// colours of the bars drawn over each other), so the strip keeps its outline.
TEST(DenseDrawing, VolumeBarsNarrowerThanAColumnKeepTheOutlineOfEveryBar) {
  in_english([] {
    const lumo::charts::ChartDescription d = volume_chart_description(
        jagged_quote(30000), lumo::reactive::Signal<std::uint32_t>::create(4));
    const Picture full = paint(d, kWidth, 120, true);
    const Picture reduced = paint(d, kWidth, 120, false);
    EXPECT_GE(full.commands, 30000u);
    EXPECT_LT(reduced.commands, static_cast<std::size_t>(kWidth / lumo::charts::kDrawColumn));
    const std::vector<int> a = silhouette(full), b = silhouette(reduced);
    int drawn = 0, higher = 0;
    for (std::size_t x = 0; x < a.size(); ++x) {
      SCOPED_TRACE(x);
      EXPECT_EQ(a[x] < 0, b[x] < 0);
      if (a[x] < 0 || b[x] < 0) continue;
      ++drawn;
      // Every pixel the whole drawing reaches is reached. Its top may stand lower: there the
      // tallest bar's sliver of a pixel, drawn alone, rounds away.
      EXPECT_LE(b[x], a[x]);
      higher += a[x] - b[x] > 1;
    }
    EXPECT_LT(higher, drawn / 50);
    EXPECT_GT(drawn, kWidth / 2);
  });
}

// The drawing is reduced, the read-out is not: hovering names the session nearest to the pointer,
// with its own close.
TEST(DenseDrawing, TheReadOutOfADenseChartNamesTheNearestSession) {
  in_english([] {
    const QuoteStateSignal state = jagged_quote(30000);
    const quotes::Quote& quote = *quotes::loaded_quote(state.get_untracked());
    const lumo::charts::ReadOutSignal hover = lumo::charts::ReadOutSignal::create(std::nullopt);
    const lumo::charts::ChartState chart =
        lumo::charts::ChartState::create(price_chart_of(state, hover));
    lumo::reactive::Runtime::flush_now();
    lumo::charts::DrawList list;
    lumo::charts::chart_draw(chart, list, kWidth, 280);
    const lumo::charts::HitModel& m = *chart.hit_model;
    // First from the marks' anchors, before any item is made, then from the hit model's items.
    for (const bool items : {false, true}) {
      if (items) (void)lumo::charts::chart_hit_model(chart);
      for (const double x : {m.plot_x + 100.3, m.plot_x + 417.7, m.plot_x + m.plot_width - 5}) {
        SCOPED_TRACE(x);
        SCOPED_TRACE(items);
        lumo::charts::chart_on_hover(chart, x, m.plot_y + 20, lumo::core::GesturePhase::Changed);
        const std::optional<lumo::charts::ReadOut> read = hover.get_untracked();
        ASSERT_TRUE(read.has_value());
        std::size_t nearest = 0;
        double best = INFINITY;
        for (std::size_t i = 0; i < quote.dates.size(); ++i) {
          const double at = *m.x_scale->map_number(*lumo::charts::parse_iso_date(quote.dates[i]));
          if (std::fabs(at - x) < best) {
            best = std::fabs(at - x);
            nearest = i;
          }
        }
        const double t = *lumo::charts::parse_iso_date(quote.dates[nearest]);
        EXPECT_EQ(read->title,
                  lumo::l10n::format_datetime(lumo::l10n::DateTimeStyle::YearMonthDay, t));
        ASSERT_FALSE(read->rows.empty());
        EXPECT_EQ(read->rows[0].value_text, lumo::l10n::format_number(2, quote.closes[nearest]));
      }
    }
  });
}

// A chart's own draw asks its marks for the columns it draws: the price chart and the volume bars
// then build only what each column shows of the sessions, and draw the picture that all of them
// make, pixel for pixel.
TEST(DenseDrawing, ChartsBuiltPerColumnDrawThePictureOfAllTheirSessions) {
  in_english([] {
    const QuoteStateSignal state = jagged_quote(30000);
    const auto all = lumo::reactive::Signal<std::uint32_t>::create(4);
    struct Case {
      const char* chart;
      std::function<lumo::charts::ChartDescription()> describe;
      int height;
    };
    const Case cases[] = {
        {"price",
         [&] { return price_chart_of(state, lumo::charts::ReadOutSignal::create(std::nullopt)); },
         280},
        {"volume", [&] { return volume_chart_description(state, all); }, 120},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(c.chart);
      const lumo::charts::ChartState chart = lumo::charts::ChartState::create(c.describe());
      lumo::reactive::Runtime::flush_now();
      lumo::charts::DrawList list;
      lumo::charts::chart_draw(chart, list, kWidth, c.height);
      const Picture drawn = picture_of(list, kWidth, c.height);
      const Picture whole = paint(c.describe(), kWidth, c.height, false);

      const lumo::charts::ChartRef shown = chart.transition->displayed;
      ASSERT_TRUE(shown);
      EXPECT_TRUE(shown->reduced);
      // At most four sessions a column, and a few marks of their own.
      const auto columns = static_cast<std::size_t>(kWidth / lumo::charts::kDrawColumn);
      EXPECT_LT(shown->marks.size(), 4 * columns + 8);
      std::size_t apart = 0;
      for (std::size_t i = 0; i < whole.pixels.size(); ++i)
        apart += drawn.pixels[i] != whole.pixels[i];
      EXPECT_EQ(apart, 0u);
    }
  });
}

// On a valid document of 84 000 daily rows, drawn at the chart's own draw: the read-out names the
// real session nearest to the pointer, with its close, and the chart's description gives the
// figures of all the rows of the range.
TEST(DenseDrawing, AHugeDocumentReadsOutItsNearestSessionAndDescribesAllItsRows) {
  in_english([] {
    auto parsed = quotes::parse_chart(testing::chart_document(84000), "HUGE");
    ASSERT_TRUE(parsed.has_value()) << parsed.error();
    const QuoteStateSignal state = QuoteStateSignal::create(loaded(std::move(*parsed)));
    const quotes::Quote& quote = *quotes::loaded_quote(state.get_untracked());
    const lumo::charts::ReadOutSignal hover = lumo::charts::ReadOutSignal::create(std::nullopt);
    const lumo::charts::ChartState chart =
        lumo::charts::ChartState::create(price_chart_of(state, hover));
    lumo::reactive::Runtime::flush_now();
    lumo::charts::DrawList list;
    lumo::charts::chart_draw(chart, list, kWidth, 280);
    ASSERT_TRUE(chart.transition->displayed && chart.transition->displayed->reduced);
    const lumo::charts::HitModel& m = *chart.hit_model;

    std::vector<double> dates;
    dates.reserve(quote.dates.size());
    for (const std::string& d : quote.dates) dates.push_back(*lumo::charts::parse_iso_date(d));
    // Far apart, and moves of a few points from one another.
    for (const double x : {m.plot_x + 0.4, m.plot_x + 233.13, m.plot_x + 236.9, m.plot_x + 270.05,
                           m.plot_x + 611.9, m.plot_x + m.plot_width - 0.3}) {
      SCOPED_TRACE(x);
      lumo::charts::chart_on_hover(chart, x, m.plot_y + 40, lumo::core::GesturePhase::Changed);
      const std::optional<lumo::charts::ReadOut> read = hover.get_untracked();
      ASSERT_TRUE(read.has_value());
      std::size_t nearest = 0;
      double best = INFINITY;
      for (std::size_t i = 0; i < dates.size(); ++i) {
        const double d = std::fabs(*m.x_scale->map_number(dates[i]) - x);
        if (d < best) {
          best = d;
          nearest = i;
        }
      }
      EXPECT_EQ(read->title, lumo::l10n::format_datetime(lumo::l10n::DateTimeStyle::YearMonthDay,
                                                         dates[nearest]));
      ASSERT_EQ(read->rows.size(), 1u);
      EXPECT_EQ(read->rows[0].value_text, lumo::l10n::format_number(2, quote.closes[nearest]));
    }

    res::locales::install();
    const auto [low, high] = std::ranges::minmax(quote.closes);
    const auto figure = [](double v) { return lumo::format("{:.2f}", v); };
    EXPECT_EQ(lumo::l10n::strip_bidi_isolates(price_summary(state.get_untracked(), 4)),
              "All: first " + figure(quote.closes.front()) + ", last " +
                  figure(quote.closes.back()) + ", high " + figure(high) + ", low " + figure(low));
  });
}

// The watchlist's performance chart over symbols of tens of thousands of sessions, at "All". Its
// plot's edges follow its marks (its value labels, its legend), so its own draw offers it the
// columns it likely draws in and builds again when the plot has others: at either width the chart
// keeps at most four sessions a column of each line, the first, lowest, highest and last of every
// session of the column, and draws the picture of every session, pixel for pixel.
TEST(DenseDrawing, TheWatchlistPerformanceChartIsBuiltPerColumnAndDrawsEverySession) {
  lumo::testing::TempDir prefs("dense-performance");
  lumo::testing::ScopedEnv env{{"LUMO_PREFS_DIR", prefs.path().string()}};
  in_english([] {
    // The symbols' quotes without loads: the loads their resources start are dropped.
    lumo::reactive::Runtime::set_spawner(
        [](lumo::Task<void>) { return lumo::reactive::CancelFn{}; });
    const quotes::SymbolList list = {"AAA", "BBB", "CCC"};
    const std::size_t lengths[] = {30000, 24000, 30000};
    std::vector<SymbolState> states;
    for (std::size_t k = 0; k < list.size(); ++k) {
      std::vector<double> closes = jagged_closes(lengths[k]);
      for (std::size_t i = 0; i < closes.size(); ++i) {
        closes[i] *= 1 + 0.2 * static_cast<double>(k) * std::sin(static_cast<double>(i) / 900.0);
      }
      (void)quotes::quote_resource(list[k]);
      lumo::reactive::Runtime::flush_now();
      const quotes::QuoteState state = loaded(quote_of(std::move(closes)));
      quotes::quote_resource(list[k]).state.set(state);
      states.push_back({list[k], state});
    }
    lumo::reactive::Runtime::flush_now();
    const SymbolsSignal symbols = SymbolsSignal::create(list);
    const auto all = lumo::reactive::Signal<std::uint32_t>::create(4);
    const lumo::charts::ChartState chart =
        lumo::charts::ChartState::create(performance_description(symbols, all));
    lumo::reactive::Runtime::flush_now();

    for (const int width : {kWidth, 640}) {
      SCOPED_TRACE(width);
      lumo::charts::DrawList list_drawn;
      lumo::charts::chart_draw(chart, list_drawn, width, 240);
      const Picture drawn = picture_of(list_drawn, width, 240);
      // Every session's marks resolved, drawn with the legend as the chart's own draw has it.
      const lumo::charts::ChartDescription d = performance_description(symbols, all);
      const lumo::charts::ResolvedView view =
          lumo::charts::resolve_pass(d, lumo::charts::ChartTheme::automatic(false), width, 240);
      lumo::charts::DrawList list_whole;
      (void)lumo::charts::render_pass(d, list_whole, view, view.chart, {});
      const Picture whole = picture_of(list_whole, width, 240);
      ASSERT_FALSE(view.chart.reduced);
      const lumo::charts::ChartRef shown = chart.transition->displayed;
      ASSERT_TRUE(shown);
      EXPECT_TRUE(shown->reduced);
      std::size_t apart = 0;
      for (std::size_t i = 0; i < whole.pixels.size(); ++i)
        apart += drawn.pixels[i] != whole.pixels[i];
      EXPECT_EQ(apart, 0u);

      // Each line's sessions by the column of the plot drawn, of every session and of those the
      // chart keeps for it.
      lumo::charts::DrawnColumns columns;
      columns.from = shown->plot_x;
      columns.to = shown->plot_x + shown->plot_width;
      const Marks every = performance_marks(states, 4);
      const Marks kept = performance_marks(states, 4, &columns);
      // The columns a line's sessions fall in, its first and last column included.
      const auto plot_columns =
          static_cast<std::size_t>(shown->plot_width / lumo::charts::kDrawColumn) + 2;
      EXPECT_LE(kept.size(), 4 * plot_columns * list.size() + 1);
      EXPECT_EQ(shown->marks.size(), kept.size());
      struct Column {
        std::vector<std::pair<double, double>> points;  // (date, indexed) in order
      };
      const auto by_column = [&](const Marks& marks, const std::string& symbol) {
        double low = INFINITY, high = -INFINITY;
        for (const ChartSeries& m : every) {
          if (m.x && m.y && std::isfinite(m.y->value.number)) {
            low = std::min(low, m.x->value.number);
            high = std::max(high, m.x->value.number);
          }
        }
        const lumo::charts::Scale scale = *columns.x_scale(low, high);
        std::map<double, Column> out;
        for (const ChartSeries& m : marks) {
          if (testing::series_of(m) != symbol || !m.x) continue;
          const double c =
              lumo::charts::DrawnColumns::column_at(*scale.map_number(m.x->value.number));
          out[c].points.emplace_back(m.x->value.number, m.y->value.number);
        }
        return out;
      };
      for (const std::string& symbol : list) {
        SCOPED_TRACE(symbol);
        const std::map<double, Column> a = by_column(every, symbol);
        const std::map<double, Column> b = by_column(kept, symbol);
        ASSERT_EQ(a.size(), b.size());
        EXPECT_LE(a.size(), plot_columns);
        for (const auto& [c, full] : a) {
          SCOPED_TRACE(c);
          const auto found = b.find(c);
          ASSERT_NE(found, b.end());
          const auto& few = found->second.points;
          ASSERT_LE(few.size(), 4u);
          EXPECT_EQ(few.front(), full.points.front());
          EXPECT_EQ(few.back(), full.points.back());
          const auto by_value = [](const auto& p, const auto& q) { return p.second < q.second; };
          EXPECT_EQ(std::ranges::min(few, by_value).second,
                    std::ranges::min(full.points, by_value).second);
          EXPECT_EQ(std::ranges::max(few, by_value).second,
                    std::ranges::max(full.points, by_value).second);
          for (const auto& p : few) EXPECT_NE(std::ranges::find(full.points, p), full.points.end());
        }
      }
    }
  });
}

}  // namespace
}  // namespace tickora::charts
