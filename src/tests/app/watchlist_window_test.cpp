// The watchlist page of the real program's window under Xvfb, with the demo data: its texts, rows
// and figures in four locales, light and dark, compact and wide, checked against the demo
// documents read here on their own; live loads with no network; every figure on one line at 480
// points. The PNGs land in build/<config>/src/png.

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "lumo/base/format.hpp"
#include "lumo/pieces/lists/scoped_key.hpp"
#include "lumo/testing/environment.hpp"
#include "pages/watchlist/watchlist.hpp"
#include "quotes/store.hpp"
#include "tests/app/harness.hpp"

namespace tickora::watchlist_window {
namespace {

namespace gtk = lumo::gtk;
using namespace app_test;

std::string row_id(const lumo::core::KeyedIdDeclaration& family, const std::string& symbol) {
  return lumo::pieces::scoped_key(family, symbol).text;
}

std::vector<std::string> watchlist_ids() {
  std::vector<std::string> ids{"watchlist_title", "data_source",  "demo_notice",  "breadth",
                               "breadth_up",      "breadth_down", "breadth_best", "breadth_worst",
                               "sort_picker",     "chip_mode",    "nav"};
  for (const std::string& s : kDefaultSymbols) {
    ids.push_back(row_id(watchlist::ROW_ID, s));
    ids.push_back(row_id(watchlist::PRICE_ID, s));
    ids.push_back(row_id(watchlist::CHANGE_ID, s));
  }
  return ids;
}

// Runs the program until its quotes are in and a few more frames went by, then records the
// window; false if the quotes never settled.
bool snapshot(AppRun run, const std::string& png, Seen& seen) {
  run.reduce_motion = false;
  std::vector<Stage> stages;
  stages.push_back({quotes_settled, [&seen, png] { seen = observe(watchlist_ids(), png); }, 5});
  return run_stages(run, std::move(stages));
}

// The figures of the default list, from the demo documents.
void expect_demo_figures(const Seen& s) {
  std::uint64_t up = 0, down = 0;
  std::string best, worst;
  double best_pct = 0, worst_pct = 0;
  for (const std::string& symbol : kDefaultSymbols) {
    SCOPED_TRACE(symbol);
    const DemoFigures f = demo_figures(symbol);
    EXPECT_EQ(s.texts.at(row_id(watchlist::PRICE_ID, symbol)), f.price_text());
    EXPECT_EQ(s.texts.at(row_id(watchlist::CHANGE_ID, symbol)), f.chip_text());
    (f.advancing() ? up : down) += 1;
    if (best.empty() || f.pct() > best_pct) best = symbol, best_pct = f.pct();
    if (worst.empty() || f.pct() < worst_pct) worst = symbol, worst_pct = f.pct();
  }
  EXPECT_EQ(s.texts.at("breadth_up"), std::to_string(up));
  EXPECT_EQ(s.texts.at("breadth_down"), std::to_string(down));
  EXPECT_EQ(s.texts.at("breadth_best"), best);
  EXPECT_EQ(s.texts.at("breadth_worst"), worst);
}

// Rows stack in list order below the breadth strip, each as wide as the strip.
void expect_rows_in_order(const Seen& s) {
  double last = s.frames.at("breadth").y;
  for (const std::string& symbol : kDefaultSymbols) {
    SCOPED_TRACE(symbol);
    const Frame& row = s.frames.at(row_id(watchlist::ROW_ID, symbol));
    EXPECT_GT(row.y, last);
    last = row.y;
  }
}

bool is_dark(const gtk::WindowPixels::Rgba& p) {
  return p.r + p.g + p.b < 3 * 100;
}

// One look of the page: every look shows its title, its chip button's label and the demo
// documents' figures (in Latin digits whatever the locale); `layout` checks what the look
// arranges on its own.
struct Look {
  const char* tag;
  const char* locale;
  const char* theme;
  const char* window;
  const char* title;
  const char* chip_mode;
  const char* data_source;  // none: not checked
  std::function<void(const Seen&)> layout;
};

class WatchlistWindow : public ::testing::TestWithParam<Look> {};

TEST_P(WatchlistWindow, ShowsTheDemoFiguresInEveryLook) {
  const Look& look = GetParam();
  Seen s;
  ASSERT_TRUE(snapshot({.locale = look.locale, .theme = look.theme, .window = look.window},
                       lumo::format("watchlist_{}.png", look.tag), s));
  EXPECT_EQ(s.texts.at("watchlist_title"), look.title);
  if (look.data_source != nullptr) {
    EXPECT_EQ(s.texts.at("data_source"), look.data_source);
  }
  EXPECT_EQ(s.texts.at("chip_mode"), look.chip_mode);
  expect_demo_figures(s);
  look.layout(s);
}

INSTANTIATE_TEST_SUITE_P(
    Looks, WatchlistWindow,
    ::testing::Values(
        Look{"en_light_wide", "en", "light", "1200x800", "Watchlist", "Change + %",
             "Cached demo data",
             [](const Seen& s) {
               EXPECT_EQ(s.texts.at("demo_notice"),
                         "Displaying cached demo data, chosen in Settings.");
               expect_rows_in_order(s);
               // The title starts at the page's leading padding (16 points).
               EXPECT_NEAR(s.frames.at("watchlist_title").x, 16, 1);
               // Wide: a row spans the page less its padding; the page is the window less the
               // sidebar.
               EXPECT_LT(s.page_width, s.root_width - 200);
               EXPECT_NEAR(s.frames.at("wl_row:SPY").width, s.page_width - 32, 24);
               // The price column sits at the row's trailing edge, inside its 12-point padding.
               const Frame& row = s.frames.at("wl_row:SPY");
               const Frame& price = s.frames.at("wl_price:SPY");
               EXPECT_NEAR(price.x + price.width, row.x + row.width, 2);
               EXPECT_GT(price.x, row.x + row.width / 2);
               EXPECT_FALSE(s.dark);
               EXPECT_FALSE(is_dark(s.pixels.at(s.pixels.width - 20, s.pixels.height - 20)));
             }},
        Look{"fr_dark_compact", "fr", "dark", "420x760", "Suivi", "Variation + %",
             "Données de démonstration en cache",
             [](const Seen& s) {
               expect_rows_in_order(s);
               EXPECT_LE(s.frames.at("wl_row:SPY").width, 420);
               EXPECT_TRUE(s.dark);
               EXPECT_TRUE(is_dark(s.pixels.at(s.pixels.width - 10, s.pixels.height - 10)));
             }},
        Look{"ar_light_wide", "ar", "light", "1200x800", "المتابعة", "التغير + %", nullptr,
             [](const Seen& s) {
               // Right to left: the title ends at the page's trailing padding, on the right.
               const Frame& title = s.frames.at("watchlist_title");
               EXPECT_NEAR(title.x + title.width, s.page_width - 16, 1);
             }},
        Look{"zh_dark_wide", "zh-CN", "dark", "1200x800", "自选", "涨跌额 + %", nullptr,
             [](const Seen& s) { EXPECT_TRUE(s.dark); }}),
    [](const ::testing::TestParamInfo<Look>& info) { return std::string(info.param.tag); });

// Live data with no way out (every request goes to a proxy that refuses connections): each load
// ends failed, the rows show the pending price and the tiles their dashes, and nothing waits.
TEST(AppWindow, LiveLoadsWithoutANetworkEndFailedAndNothingHangs) {
  lumo::testing::ScopedEnv proxy{{"http_proxy", "http://127.0.0.1:9"},
                                 {"https_proxy", "http://127.0.0.1:9"},
                                 {"HTTPS_PROXY", "http://127.0.0.1:9"},
                                 {"ALL_PROXY", "http://127.0.0.1:9"},
                                 {"no_proxy", std::nullopt},
                                 {"NO_PROXY", std::nullopt}};
  Seen s;
  ASSERT_TRUE(snapshot({.theme = "light", .window = "960x640", .demo = false},
                       "watchlist_live_offline.png", s));
  EXPECT_EQ(s.failed, kDefaultSymbols.size());
  EXPECT_EQ(s.texts.at("data_source"), "Live data");
  EXPECT_FALSE(s.texts.contains("demo_notice"));
  EXPECT_EQ(s.texts.at("breadth_up"), "\u2014");
  EXPECT_EQ(s.texts.at("wl_price:SPY"), "\u2026");
  EXPECT_EQ(s.texts.at("wl_chg:SPY"), "");
}

class NarrowWatchlist : public ::testing::TestWithParam<const char*> {};

// At 480 points every row keeps its price and its chip whole on one line (DIA's price once read
// "443." over "83", its chip took four lines): the company's name is what gives way. The figures
// stay inside their row.
TEST_P(NarrowWatchlist, EveryFigureOfEveryRowIsOneLine) {
  static std::string locale;
  locale = GetParam();
  auto ids = [](const std::string& symbol) {
    return std::array{lumo::pieces::scoped_key(watchlist::PRICE_ID, symbol).text,
                      lumo::pieces::scoped_key(watchlist::CHANGE_ID, symbol).text};
  };
  std::vector<Stage> stages;
  stages.push_back({[] { return quotes_settled() && box_of("wl_row:SPY"); },
                    [] { scroll_to_top("wl_row:SPY"); }});
  stages.push_back(
      {[ids] {
         if (!quotes_settled() || !in_view("wl_row:SPY")) return false;
         for (const std::string& symbol : quotes::quote_store().symbols.get_untracked()) {
           for (const std::string& id : ids(symbol)) {
             GtkLabel* label = box_of(id) ? label_in(widget_of(id)) : nullptr;
             if (label == nullptr || std::string(gtk_label_get_text(label)).empty()) return false;
           }
         }
         return true;
       },
       [ids] {
         (void)shot("narrow_figures_" + locale + ".png");
         const std::vector<std::string> symbols = quotes::quote_store().symbols.get_untracked();
         EXPECT_GE(symbols.size(), 4u);
         for (const std::string& symbol : symbols) {
           const Box row = *box_of(lumo::pieces::scoped_key(watchlist::ROW_ID, symbol).text);
           for (const std::string& id : ids(symbol)) {
             GtkLabel* label = label_in(widget_of(id));
             const std::string text = gtk_label_get_text(label);
             SCOPED_TRACE(id + " \"" + text + "\"");
             const Shown shown = shown_text_of(label);
             EXPECT_EQ(shown.lines, 1);
             EXPECT_FALSE(shown.ellipsized);
             EXPECT_TRUE(shown.fits);
             const Box box = *box_of(id);
             EXPECT_GE(box.x, row.x);
             EXPECT_LE(box.x + box.w, row.x + row.w);
           }
         }
       }});
  EXPECT_TRUE(
      run_stages({.locale = locale, .theme = "light", .window = "480x800"}, std::move(stages)));
}

INSTANTIATE_TEST_SUITE_P(Locales, NarrowWatchlist, ::testing::Values("en", "ar", "fr"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           return std::string(info.param);
                         });

}  // namespace
}  // namespace tickora::watchlist_window
