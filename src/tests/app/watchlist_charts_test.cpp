// The watchlist's charts in the real root view, light and dark, left to right and right to left:
// the breadth donut, the performance card, the correlation grid and a sparkline in every row;
// then a row's symbol opens its detail page with the demo document's figures, and back.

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

#include "lumo/core/model/nav.hpp"
#include "lumo/gtk/application.hpp"
#include "lumo/gtk/window_capture.hpp"
#include "lumo/pieces/lists/scoped_key.hpp"
#include "pages/common/pages.hpp"
#include "pages/watchlist/watchlist.hpp"
#include "quotes/store.hpp"
#include "state/scene.hpp"
#include "tests/app/harness.hpp"

namespace tickora::watchlist_charts {
namespace {

namespace gtk = lumo::gtk;
using namespace app_test;

// Pixels of the box with a clear hue (the charts' colours; the cards and texts are grey).
int coloured_pixels(const gtk::WindowPixels& px, Box box) {
  int n = 0;
  for (int y = std::max(0, box.y); y < std::min(px.height, box.y + box.h); ++y) {
    for (int x = std::max(0, box.x); x < std::min(px.width, box.x + box.w); ++x) {
      const gtk::WindowPixels::Rgba p = px.at(x, y);
      if (std::max({p.r, p.g, p.b}) - std::min({p.r, p.g, p.b}) > 60) ++n;
    }
  }
  return n;
}

// Pixels of the box within 14 of the colour.
int pixels_near(const gtk::WindowPixels& px, Box box, int r, int g, int b) {
  int n = 0;
  for (int y = std::max(0, box.y); y < std::min(px.height, box.y + box.h); ++y) {
    for (int x = std::max(0, box.x); x < std::min(px.width, box.x + box.w); ++x) {
      const gtk::WindowPixels::Rgba p = px.at(x, y);
      if (std::abs(p.r - r) <= 14 && std::abs(p.g - g) <= 14 && std::abs(p.b - b) <= 14) ++n;
    }
  }
  return n;
}

// The chip text of a demo document in the default chip mode, isolated left to right in a
// right-to-left layout.
std::string demo_chip(const DemoFigures& f, bool rtl) {
  return rtl ? "\u2066" + f.chip_text() + "\u2069" : f.chip_text();
}

struct ChartsCase {
  const char* tag;
  const char* locale;
  const char* theme;
  bool rtl;
};

class RootViewCharts : public ::testing::TestWithParam<ChartsCase> {};

// The watchlist of the real root view draws its breadth donut, a sparkline in every row and the
// performance card; opening a row's symbol selects its sidebar row, whose page shows the demo
// document's figures; the watchlist row brings the watchlist back.
TEST_P(RootViewCharts, WatchlistChartsThenTheSymbolsDetailPageAndBack) {
  const ChartsCase c = GetParam();
  const std::string tag = c.tag;
  std::vector<Stage> stages;
  // 1. The watchlist with its charts.
  stages.push_back(
      {[] {
         return quotes_settled() && box_of("breadth_donut") && box_of("performance_chart") &&
                box_of("wl_row:TLT");
       },
       [c, tag] {
         const gtk::WindowPixels px = shot("charts_watchlist_" + tag + ".png");
         const Box donut = *box_of("breadth_donut");
         EXPECT_EQ(donut.w, 44);
         EXPECT_EQ(donut.h, 44);
         // The donut's advancing and declining arcs in the rise green and fall red.
         EXPECT_GT(pixels_near(px, donut, 52, 199, 89) + pixels_near(px, donut, 255, 59, 48), 80);
         // The donut leads the strip: left of the first tile, or right of it right to left.
         const Box up = *box_of("breadth_up");
         if (c.rtl) {
           EXPECT_GT(donut.x, up.x);
         } else {
           EXPECT_LT(donut.x, up.x);
         }
         // The performance card between the breadth strip and the sort row.
         const Box card = *box_of("performance");
         EXPECT_GT(card.y, donut.y + donut.h);
         EXPECT_GT(box_of("sort_picker")->y, card.y + card.h - 1);
         for (const char* chart : {"performance_chart", "risk_return"}) {
           SCOPED_TRACE(chart);
           EXPECT_GT(coloured_pixels(px, *box_of(chart)), 200);
         }
         // The rows are below the fold: bring the correlation grid to the top.
         scroll_to_top("correlation");
       }});
  // 2. Scrolled: the correlation grid and the rows with their sparklines.
  stages.push_back(
      {[] {
         const std::optional<Box> grid = box_of("correlation");
         return grid && grid->y < 200;
       },
       [c, tag] {
         const gtk::WindowPixels px = shot("charts_rows_" + tag + ".png");
         EXPECT_GT(coloured_pixels(px, *box_of("correlation")), 200);
         int drawn = 0;
         // Every row in view draws a coloured line between its name and its figures.
         for (const std::string& symbol : kDefaultSymbols) {
           SCOPED_TRACE(symbol);
           const Box row = *box_of(lumo::pieces::scoped_key(watchlist::ROW_ID, symbol).text);
           if (row.y + row.h > px.height) continue;
           ++drawn;
           const Box price = *box_of(lumo::pieces::scoped_key(watchlist::PRICE_ID, symbol).text);
           const Box chip = *box_of(lumo::pieces::scoped_key(watchlist::CHANGE_ID, symbol).text);
           const int column_lead = std::min(price.x, chip.x);
           const int column_end = std::max(price.x + price.w, chip.x + chip.w);
           // The 84-point sparkline sits 12 points before the figures' column.
           const Box spark = c.rtl ? Box{column_end + 12, row.y, 84, row.h}
                                   : Box{column_lead - 12 - 84, row.y, 84, row.h};
           EXPECT_GT(coloured_pixels(px, spark), 40);
           EXPECT_EQ(raw_text(lumo::pieces::scoped_key(watchlist::CHANGE_ID, symbol).text),
                     demo_chip(demo_figures(symbol), c.rtl));
         }
         EXPECT_GE(drawn, 4);
         // What a row's tap does: the sidebar selects the symbol's own row.
         pages::open_symbol("SPY");
         EXPECT_EQ(lumo::core::nav::current_route(), std::optional<std::string>("SPY"));
       }});
  // 3. The detail page of SPY.
  stages.push_back(
      {[] {
         return box_of("detail_price") && box_of("price_chart") &&
                raw_text("detail_price").find("\u2026") == std::string::npos;
       },
       [c, tag] {
         const gtk::WindowPixels px = shot("charts_detail_" + tag + ".png");
         const DemoFigures f = demo_figures("SPY");
         EXPECT_EQ(raw_text("detail_name"), f.name);
         const std::string price = f.price_text();
         EXPECT_EQ(raw_text("detail_price"), c.rtl ? "\u2066" + price + "\u2069" : price);
         // The watchlist's chip in the header, in the store's chip mode.
         EXPECT_EQ(raw_text("detail_chg"), demo_chip(f, c.rtl));
         EXPECT_TRUE(box_of("demo_notice").has_value());
         EXPECT_GT(coloured_pixels(px, *box_of("price_chart")), 300);
         // The watchlist is gone; the page opens at its top.
         EXPECT_EQ(widget_of("wl_row:SPY"), nullptr);
         EXPECT_FALSE(box_of("breadth_donut").has_value());
         EXPECT_EQ(scroll_offset("detail_price"), 0.0);
         // Opening the shown symbol again changes nothing.
         pages::open_symbol("SPY");
         EXPECT_EQ(lumo::core::nav::current_route(), std::optional<std::string>("SPY"));
         EXPECT_TRUE(find_scene()->watchlist_path.get_untracked().empty());
         EXPECT_TRUE(lumo::core::nav::open_route("watchlist"));
       }});
  // 4. Back on the watchlist.
  stages.push_back({[] { return box_of("wl_row:SPY") && widget_of("detail_price") == nullptr; },
                    [] { EXPECT_TRUE(box_of("breadth_donut").has_value()); }});
  EXPECT_TRUE(
      run_stages({.locale = c.locale, .theme = c.theme, .window = "1100x1000"}, std::move(stages)));
}

INSTANTIATE_TEST_SUITE_P(Locales, RootViewCharts,
                         ::testing::Values(ChartsCase{"en_light", "en", "light", false},
                                           ChartsCase{"en_dark", "en", "dark", false},
                                           ChartsCase{"ar_light", "ar", "light", true},
                                           ChartsCase{"ar_dark", "ar", "dark", true}),
                         [](const ::testing::TestParamInfo<ChartsCase>& info) {
                           return std::string(info.param.tag);
                         });

}  // namespace
}  // namespace tickora::watchlist_charts
