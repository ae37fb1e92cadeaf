// The detail page's price and drawdown charts, and the watchlist's performance and risk charts, in
// the real window: every text they draw lies inside its chart, in the draw list at the chart's
// size and in the window's pixels.

#include <adwaita.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "charts/analysis.hpp"
#include "charts/price_chart.hpp"
#include "lumo/base/format.hpp"
#include "lumo/charts/chart_view.hpp"
#include "lumo/charts/text_measure.hpp"
#include "lumo/core/tree.hpp"
#include "lumo/gtk/window_capture.hpp"
#include "lumo/localization_ui/text.hpp"
#include "lumo/pieces/lists/scoped_key.hpp"
#include "pages/common/pages.hpp"
#include "pages/watchlist/watchlist.hpp"
#include "quotes/store.hpp"
#include "state/scene.hpp"
#include "tests/app/harness.hpp"

namespace tickora::detail_chart_fit {
namespace {

namespace gtk = lumo::gtk;
using namespace app_test;

// The ink extent of one drawn text in canvas coordinates, through the transforms in force.
struct TextBox {
  std::string text;
  double left = 0, top = 0, right = 0, bottom = 0;
};

std::vector<TextBox> text_boxes(const lumo::core::DrawList& list,
                                const lumo::charts::FontSpec& font) {
  using lumo::core::DrawCommand;
  using Matrix = DrawCommand::Transform;
  // Cairo's order: a transform applies to points before the matrix in force.
  auto apply = [](const Matrix& m, double x, double y) {
    return std::pair{m.xx * x + m.xy * y + m.x0, m.yx * x + m.yy * y + m.y0};
  };
  std::vector<Matrix> saved;
  Matrix now;
  std::vector<TextBox> out;
  for (const DrawCommand& c : list) {
    if (c.get_if<DrawCommand::Save>() != nullptr) saved.push_back(now);
    if (c.get_if<DrawCommand::Restore>() != nullptr && !saved.empty()) {
      now = saved.back();
      saved.pop_back();
    }
    if (const auto* t = c.get_if<Matrix>()) {
      const auto [x0, y0] = apply(now, t->x0, t->y0);
      now = Matrix{now.xx * t->xx + now.xy * t->yx,
                   now.yx * t->xx + now.yy * t->yx,
                   now.xx * t->xy + now.xy * t->yy,
                   now.yx * t->xy + now.yy * t->yy,
                   x0,
                   y0};
    }
    const auto* text = c.get_if<DrawCommand::Text>();
    if (text == nullptr) continue;
    const lumo::charts::TextMetrics m = lumo::charts::measure_text(text->text, font);
    using lumo::core::TextHAlign;
    using lumo::core::TextVAlign;
    const TextHAlign h = text->style.halign;
    const TextVAlign v = text->style.valign;
    const double x = h == TextHAlign::Start    ? text->x
                     : h == TextHAlign::Center ? text->x - m.width / 2
                                               : text->x - m.width;
    const double y = v == TextVAlign::Top      ? text->y
                     : v == TextVAlign::Center ? text->y - m.height / 2
                     : v == TextVAlign::Bottom ? text->y - m.height
                                               : text->y - m.baseline;
    // The ink, not the line box: a label's line may reach past the canvas below its glyphs.
    const double l = x + m.ink_x, t = y + m.ink_y, r = l + m.ink_width, b = t + m.ink_height;
    TextBox box{text->text, 1e9, 1e9, -1e9, -1e9};
    for (const auto& [cx, cy] :
         {std::pair{l, t}, std::pair{r, t}, std::pair{l, b}, std::pair{r, b}}) {
      const auto [px, py] = apply(now, cx, cy);
      box.left = std::min(box.left, px);
      box.right = std::max(box.right, px);
      box.top = std::min(box.top, py);
      box.bottom = std::max(box.bottom, py);
    }
    out.push_back(std::move(box));
  }
  return out;
}

struct ChartFitCase {
  const char* name;
  const char* window;  // LUMO_WINDOW; none: the default 960 x 640
  const char* symbol;
  const char* tracked;  // the saved symbol list
  const char* locale;
  // Whether the page fits the window's width. In a 480-point window the analysis picker's four
  // choices make the detail page wider than the window, which then cuts the page (and its charts)
  // on one side; there only the charts' own allocations are checked.
  bool page_fits = true;
};

// The chart's texts as drawn at its allocated size, each inside the chart; the rightmost reaches to
// within 16 points of its right edge (no wide empty band beyond the value axis's title).
std::vector<TextBox> expect_texts_inside(GtkWidget* chart, const lumo::charts::ChartDescription& d,
                                         const std::string& title) {
  const double w = gtk_widget_get_width(chart), h = gtk_widget_get_height(chart);
  lumo::core::DrawList list;
  lumo::charts::chart_draw_static(d, d.interactions, list, false, w, h);
  std::vector<TextBox> texts = text_boxes(list, d.font());
  EXPECT_GE(texts.size(), 4u);
  bool titled = false;
  double rightmost = 0;
  for (const TextBox& t : texts) {
    SCOPED_TRACE(t.text);
    titled = titled || t.text == title;
    rightmost = std::max(rightmost, t.right);
    EXPECT_GE(t.left, 0.0);
    EXPECT_LE(t.right, w);
    EXPECT_GE(t.top, 0.0);
    EXPECT_LE(t.bottom, h);
  }
  EXPECT_TRUE(titled) << title;
  EXPECT_GT(rightmost, w - 16);
  return texts;
}

// The window's pixels of a chart in view: its last three columns are the page's background, and
// its labels' ink reaches to within a few points of where its texts end.
void expect_ink_inside(const gtk::WindowPixels& px, const Box& box,
                       const std::vector<TextBox>& texts) {
  double rightmost = 0;
  for (const TextBox& t : texts) rightmost = std::max(rightmost, t.right);
  const gtk::WindowPixels::Rgba ground = px.at(box.x + box.w - 1, box.y + 1);
  auto ink = [&](int x, int y) {
    const gtk::WindowPixels::Rgba p = px.at(x, y);
    return std::abs(p.r - ground.r) + std::abs(p.g - ground.g) + std::abs(p.b - ground.b) > 60;
  };
  int edge_ink = 0, label_ink = 0;
  for (int y = box.y; y < box.y + box.h; ++y) {
    for (int x = box.x + box.w - 3; x < box.x + box.w; ++x) edge_ink += ink(x, y) ? 1 : 0;
    for (int x = box.x + static_cast<int>(rightmost) - 10; x < box.x + static_cast<int>(rightmost);
         ++x) {
      label_ink += ink(x, y) ? 1 : 0;
    }
  }
  EXPECT_EQ(edge_ink, 0);
  EXPECT_GT(label_ink, 10);
}

class ShellDetailChart : public ::testing::TestWithParam<ChartFitCase> {};

// On a symbol's detail page the price chart lies inside the page's 16-point content margin, and
// at every range every text that it and the drawdown chart draw (the value labels on the right
// with the rotated title, the month labels, the first of them where the plot starts) lies inside
// its chart: in the draw list at the chart's size, and in the window's pixels, where the chart's
// last columns stay bare while its labels have ink left of them. BTC-USD's six-digit prices have
// the widest labels of the demo data.
TEST_P(ShellDetailChart, LabelsAndTitleFitThePage) {
  const ChartFitCase& c = GetParam();
  static std::string symbol;
  symbol = c.symbol;
  static std::vector<TextBox> price_texts, drawdown_texts;
  auto price = [] {
    return charts::price_chart_description(quotes::quote_resource(symbol).state,
                                           find_scene()->range, quotes::quote_store().overlay,
                                           lumo::charts::ReadOutSignal::create(std::nullopt));
  };
  auto drawdown = [] {
    return charts::drawdown_description(quotes::quote_resource(symbol).state, find_scene()->range);
  };
  std::vector<Stage> stages;
  stages.push_back({[] {
                      return quotes_settled() &&
                             box_of(lumo::pieces::scoped_key(watchlist::ROW_ID, symbol).text);
                    },
                    [] { pages::open_symbol(symbol); }});
  stages.push_back(
      {[] { return detail_of(symbol) && box_of("price_chart").has_value(); },
       [fits = c.page_fits] {
         if (!fits) return;
         GtkWidget* chart = widget_of("price_chart");
         GtkWidget* scroller = gtk_widget_get_ancestor(chart, GTK_TYPE_SCROLLED_WINDOW);
         ASSERT_NE(scroller, nullptr);
         graphene_rect_t b{};
         ASSERT_TRUE(gtk_widget_compute_bounds(chart, scroller, &b));
         EXPECT_GE(b.origin.x, 16.0 - 0.5);
         EXPECT_LE(b.origin.x + b.size.width, gtk_widget_get_width(scroller) - 16.0 + 0.5);
       }});
  // Every range, ending on "1Y"; a picture of the page at each.
  for (const std::uint32_t range : {0u, 1u, 2u, 4u, 3u}) {
    stages.push_back({[] { return true; }, [range] { find_scene()->range.set(range); }});
    stages.push_back(
        {[] { return box_of("price_chart") && box_of("analysis_drawdown"); },
         [range, price, drawdown, name = std::string(c.name)] {
           SCOPED_TRACE(::testing::Message() << "range " << range);
           (void)shot(lumo::format("detail_{}_range{}.png", name, range));
           {
             SCOPED_TRACE("price chart");
             price_texts =
                 expect_texts_inside(widget_of("price_chart"), price(),
                                     lumo::l10n_ui::Text::message("axis_price").resolve());
           }
           SCOPED_TRACE("drawdown chart");
           GtkWidget* chart = widget_of("analysis_drawdown");
           EXPECT_EQ(gtk_widget_get_height(chart), 200);
           drawdown_texts = expect_texts_inside(
               chart, drawdown(), lumo::l10n_ui::Text::message("analysis_drawdown").resolve());
         }});
  }
  if (c.page_fits) {
    stages.push_back({[] { return true; }, [] { scroll_to_top("price_chart"); }});
    stages.push_back({[] { return in_view("price_chart"); },
                      [name = std::string(c.name)] {
                        const gtk::WindowPixels px = shot("detail_chart_" + name + ".png");
                        expect_ink_inside(px, *box_of("price_chart"), price_texts);
                      }});
    stages.push_back({[] { return true; }, [] { scroll_to_top("analysis_drawdown"); }});
    stages.push_back({[] { return in_view("analysis_drawdown"); },
                      [name = std::string(c.name)] {
                        const gtk::WindowPixels px = shot("detail_drawdown_" + name + ".png");
                        expect_ink_inside(px, *box_of("analysis_drawdown"), drawdown_texts);
                      }});
  }
  EXPECT_TRUE(run_stages({.locale = c.locale,
                          .theme = "light",
                          .window = maybe(c.window),
                          .saved = {{"tickora.symbols", c.tracked}}},
                         std::move(stages)));
}

INSTANTIATE_TEST_SUITE_P(
    Windows, ShellDetailChart,
    ::testing::Values(ChartFitCase{"default_btc", nullptr, "BTC-USD", "SPY,BTC-USD", "en"},
                      ChartFitCase{"default_spy", nullptr, "SPY", "SPY,DIA", "en"},
                      ChartFitCase{"narrow_btc", "480x800", "BTC-USD", "SPY,BTC-USD", "en", false},
                      ChartFitCase{"default_btc_ar", nullptr, "BTC-USD", "SPY,BTC-USD", "ar"},
                      ChartFitCase{"narrow_spy_ar", "480x800", "SPY", "SPY,DIA", "ar", false}),
    [](const ::testing::TestParamInfo<ChartFitCase>& info) {
      return std::string(info.param.name);
    });

struct LegendFitCase {
  const char* name;
  const char* locale;
};

class ShellWatchlistLegend : public ::testing::TestWithParam<LegendFitCase> {};

// In a 480-point window with twelve symbols tracked, the performance and risk charts' legends,
// one entry per symbol, wrap inside their charts: every symbol's entry is drawn, every text lies
// inside its chart, and in the window's pixels the charts' last columns stay bare.
TEST_P(ShellWatchlistLegend, TwelveSymbolsFitANarrowWindow) {
  const LegendFitCase& c = GetParam();
  static const char* const kTwelve =
      "SPY,DIA,IWM,EFA,TLT,GC=F,SI=F,CL=F,NG=F,HG=F,EURUSD=X,BTC-USD";
  struct Chart {
    const char* id;
    const char* axis_title;
    std::function<lumo::charts::ChartDescription()> description;
  };
  static const std::array<Chart, 2> kCharts{
      Chart{"performance_chart", "axis_indexed",
            [] {
              return charts::performance_description(quotes::quote_store().symbols,
                                                     find_scene()->range);
            }},
      Chart{"risk_return", "axis_annual_return", [] {
              return charts::risk_return_description(
                  quotes::quote_store().symbols, find_scene()->range,
                  lumo::charts::ReadOutSignal::create(std::nullopt));
            }}};
  static std::array<std::vector<TextBox>, 2> texts;
  std::vector<Stage> stages;
  for (std::size_t i = 0; i < kCharts.size(); ++i) {
    stages.push_back(
        {[i] {
           return quotes_settled() && box_of(kCharts[i].id).has_value() &&
                  quotes::quote_store().symbols.get_untracked().size() == 12;
         },
         [i] {
           const Chart& chart = kCharts[i];
           SCOPED_TRACE(chart.id);
           texts[i] = expect_texts_inside(widget_of(chart.id), chart.description(),
                                          lumo::l10n_ui::Text::message(chart.axis_title).resolve());
           for (const std::string& symbol : quotes::quote_store().symbols.get_untracked()) {
             EXPECT_TRUE(std::ranges::any_of(texts[i], [&](const TextBox& t) {
               return t.text == symbol;
             })) << symbol;
           }
           scroll_to_top(chart.id);
         }});
    stages.push_back({[i] { return in_view(kCharts[i].id); },
                      [i, name = std::string(c.name)] {
                        const gtk::WindowPixels px =
                            shot(lumo::format("watchlist_legend_{}_{}.png", name, kCharts[i].id));
                        expect_ink_inside(px, *box_of(kCharts[i].id), texts[i]);
                      }});
  }
  EXPECT_TRUE(run_stages({.locale = c.locale,
                          .theme = "light",
                          .window = "480x800",
                          .saved = {{"tickora.symbols", kTwelve}}},
                         std::move(stages)));
}

INSTANTIATE_TEST_SUITE_P(Windows, ShellWatchlistLegend,
                         ::testing::Values(LegendFitCase{"en", "en"}, LegendFitCase{"ar", "ar"}),
                         [](const ::testing::TestParamInfo<LegendFitCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace tickora::detail_chart_fit
