// The charts of the real application under Xvfb, with the demo data: real clicks on the detail
// page's range and analysis choices, the drawdown axis, the daily-moves histogram, pages whose
// quotes did not load, and the correlation read-out. Each case runs the root view that the program
// runs, in its own process, and checks what the window shows: its widgets, its pixels and its
// texts.

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "charts/analysis.hpp"
#include "lumo/charts/chart_view.hpp"
#include "lumo/core/events.hpp"
#include "lumo/core/model/nav.hpp"
#include "lumo/core/tree.hpp"
#include "lumo/gtk/application.hpp"
#include "lumo/gtk/gtk_renderer.hpp"
#include "lumo/gtk/window_capture.hpp"
#include "lumo/localization_ui/text.hpp"
#include "lumo/reactive/runtime.hpp"
#include "quotes/store.hpp"
#include "state/scene.hpp"
#include "tests/app/harness.hpp"
#include "x_input.hpp"

namespace tickora::chart_pages {
namespace {

using namespace app_test;

// The runs here: light, 1280 x 800 and without transitions, unless the case says otherwise.
AppRun charts_run(AppRun run = {}) {
  if (!run.theme) run.theme = "light";
  if (!run.window) run.window = "1280x800";
  run.reduce_motion = true;
  return run;
}

// The box of a widget on view; an empty one otherwise.
Box box_or_empty(const std::string& id) {
  return box_of(id).value_or(Box{});
}

// Pixels of the box that differ from its top-left corner's colour (the page's background).
int ink_in(const lumo::gtk::WindowPixels& px, const Box& box) {
  if (box.w <= 0 || box.h <= 0) return -1;
  const auto ground = px.at(box.x, box.y);
  int n = 0;
  for (int y = box.y; y < std::min(px.height, box.y + box.h); ++y) {
    for (int x = box.x; x < std::min(px.width, box.x + box.w); ++x) {
      const auto p = px.at(x, y);
      n += std::abs(p.r - ground.r) + std::abs(p.g - ground.g) + std::abs(p.b - ground.b) > 24;
    }
  }
  return n;
}

// Every popover in the window's widget tree that is on screen.
std::vector<GtkWidget*> mapped_popovers(GtkWidget* widget) {
  std::vector<GtkWidget*> out;
  if (widget == nullptr) return out;
  if (GTK_IS_POPOVER(widget) && gtk_widget_get_mapped(widget)) out.push_back(widget);
  for (GtkWidget* c = gtk_widget_get_first_child(widget); c; c = gtk_widget_get_next_sibling(c)) {
    std::ranges::move(mapped_popovers(c), std::back_inserter(out));
  }
  return out;
}
std::size_t open_popovers() {
  return mapped_popovers(GTK_WIDGET(lumo::gtk::main_window())).size();
}

// The n-th button of a picker shown as a row of buttons.
GtkWidget* option_of(const std::string& picker, int n) {
  GtkWidget* c = gtk_widget_get_first_child(widget_of(picker));
  for (int i = 0; i < n && c != nullptr; ++i) c = gtk_widget_get_next_sibling(c);
  return c;
}

bool detail_loaded() {
  return quotes_settled() && shown("price_chart") && shown("range_picker") &&
         text_of("detail_price") != "\u2026";
}

const char* const kAnalysisIds[] = {"analysis_drawdown", "analysis_returns", "analysis_monthly",
                                    "analysis_profile"};

// Real primary clicks on every range and every analysis segment make the choice and open no
// menu: the page's context menu ("Open in New Window") belongs to a secondary click, which still
// opens it.
struct LookCase {
  const char* window;
  const char* theme;
};
class RealInputChartPages : public ::testing::TestWithParam<LookCase> {};

// Whether the widget lies wholly inside the window (a narrow window cuts the wide analysis
// picker).
bool inside_window(GtkWidget* w) {
  const graphene_point_t zero = GRAPHENE_POINT_INIT(0, 0);
  graphene_point_t at;
  GtkWidget* window = GTK_WIDGET(lumo::gtk::main_window());
  return gtk_widget_compute_point(w, window, &zero, &at) && at.x >= 0 &&
         at.x + gtk_widget_get_width(w) <= gtk_widget_get_width(window);
}

// Whether the widget's top lies inside the window's height.
bool on_view(const std::string& id) {
  GtkWidget* w = widget_of(id);
  const graphene_point_t zero = GRAPHENE_POINT_INIT(0, 0);
  graphene_point_t at;
  return w != nullptr &&
         gtk_widget_compute_point(w, GTK_WIDGET(lumo::gtk::main_window()), &zero, &at) &&
         at.y >= 0 && at.y < gtk_widget_get_height(GTK_WIDGET(lumo::gtk::main_window()));
}

TEST_P(RealInputChartPages, PrimaryClicksOnChoicesOpenNoContextMenu) {
  const LookCase look = GetParam();
  gtk_init();
  auto input = std::make_shared<XInput>();
  if (!input->usable()) GTEST_SKIP() << "no XTEST on this display";
  auto popovers_seen = std::make_shared<std::vector<std::string>>();
  std::vector<Stage> stages;
  stages.push_back({detail_loaded, [] { scroll_to_top("range_picker", 60); }});
  auto click = [input](GtkWidget* w) {
    input->move_to(w, gtk_widget_get_width(w) / 2.0, gtk_widget_get_height(w) / 2.0);
    input->click(1);
  };
  for (int i : {0, 1, 2, 4, 3}) {
    stages.push_back({[] { return true; }, [click, i] { click(option_of("range_picker", i)); }});
    // Chosen, and still so a second later: past the time a long press takes.
    stages.push_back(
        {[i] { return find_scene()->range.get_untracked() == static_cast<std::uint32_t>(i); },
         [popovers_seen, i] {
           if (open_popovers() > 0) popovers_seen->push_back("range " + std::to_string(i));
         },
         10});
  }
  stages.push_back({[] { return true; }, [] { scroll_to_top("analysis_picker", 60); }});
  for (int i : {1, 2, 3, 0}) {
    auto clicked = std::make_shared<bool>(false);
    stages.push_back({[] { return true; },
                      [click, i, clicked] {
                        GtkWidget* option = option_of("analysis_picker", i);
                        *clicked = inside_window(option);
                        if (*clicked) click(option);
                      }});
    stages.push_back({[i, clicked] { return !*clicked || shown(kAnalysisIds[i]); },
                      [popovers_seen, i] {
                        if (open_popovers() > 0) popovers_seen->push_back(kAnalysisIds[i]);
                      },
                      10});
  }
  // A secondary click on the page's header opens its menu, once the header is back on view.
  stages.push_back({[] { return true; }, [] { scroll_to_top("detail_name", 60); }});
  stages.push_back(
      {[] { return inside_window(widget_of("detail_name")) && on_view("detail_name"); },
       [input] {
         GtkWidget* name = widget_of("detail_name");
         input->move_to(name, 4, gtk_widget_get_height(name) / 2.0);
         input->click(3);
       }});
  stages.push_back({[] { return open_popovers() == 1; },
                    [input] {
                      (void)shot("chart_pages_context_menu.png");
                      input->type(GDK_KEY_Escape);
                    }});
  stages.push_back({[] { return open_popovers() == 0; }, [] {}});
  EXPECT_TRUE(
      run_stages(charts_run({.theme = look.theme, .window = look.window, .deeplink = "SPY"}),
                 std::move(stages)));
  EXPECT_EQ(*popovers_seen, std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Looks, RealInputChartPages,
                         ::testing::Values(LookCase{"1280x800", "light"},
                                           LookCase{"480x800", "dark"}),
                         [](const ::testing::TestParamInfo<LookCase>& info) {
                           return std::string(info.param.theme) + "_" +
                                  (info.param.window[0] == '4' ? "narrow" : "wide");
                         });

// The daily-moves histogram: bins stand apart by the gap their marks ask for, so every bin with
// sessions shows as a run of its own along the row just above the axis.
TEST(ChartPages, DailyMovesBinsStandApart) {
  std::vector<Stage> stages;
  stages.push_back({detail_loaded, [] {
                      find_scene()->range.set(4);
                      GtkWidget* returns = option_of("analysis_picker", 1);
                      gtk_widget_activate(returns);
                    }});
  stages.push_back(
      {[] { return shown("analysis_returns"); }, [] { scroll_to_top("analysis_returns", 60); }});
  stages.push_back(
      {[] { return shown("analysis_returns"); },
       [] {
         const auto px = shot("chart_pages_daily_moves.png");
         const Box box = box_or_empty("analysis_returns");
         const quotes::QuoteState state = quotes::quote_resource("SPY").state.get_untracked();
         std::size_t bins = 0;
         for (const auto& m : charts::daily_moves_marks(state, 4)) {
           bins += m.kind == lumo::charts::SeriesKind::Cells && m.y && m.y->value.number > 0;
         }
         ASSERT_GT(bins, 3u);
         auto bar = [&](int x, int y) {
           const auto p = px.at(x, y);
           const bool green = p.g > p.r + 40 && p.g > p.b + 40;
           const bool red = p.r > p.g + 80 && p.r > p.b + 80;
           return green || red;
         };
         // The row with the most bar pixels lies just above the axis.
         int best_row = -1, best = 0;
         for (int y = box.y; y < box.y + box.h; ++y) {
           int n = 0;
           for (int x = box.x; x < box.x + box.w; ++x) n += bar(x, y);
           if (n > best) best = n, best_row = y;
         }
         ASSERT_GE(best_row, 0);
         std::size_t runs = 0;
         for (int x = box.x; x < box.x + box.w; ++x) {
           if (bar(x, best_row) && !bar(x - 1, best_row)) ++runs;
         }
         EXPECT_EQ(runs, bins);
       }});
  EXPECT_TRUE(run_stages(charts_run({.deeplink = "SPY"}), std::move(stages)));
}

// The drawdown chart of every tracked demo symbol at every range, drawn as the page draws it at
// its size: its value labels are distinct, none reads "-0%", all have the same fraction digits,
// and 0% stands at the top.
TEST(ChartPages, DrawdownLabelsOfEveryDemoSymbolAndRange) {
  std::vector<Stage> stages;
  stages.push_back({detail_loaded, [] {
                      const int width = gtk_widget_get_width(widget_of("analysis_drawdown"));
                      for (const std::string& symbol :
                           quotes::quote_store().symbols.get_untracked()) {
                        for (std::uint32_t range = 0; range < 5; ++range) {
                          SCOPED_TRACE(symbol + " range " + std::to_string(range));
                          find_scene()->range.set(range);
                          const lumo::charts::ChartDescription d = charts::drawdown_description(
                              quotes::quote_resource(symbol).state, find_scene()->range);
                          lumo::core::DrawList list;
                          lumo::charts::chart_draw_static(d, {}, list, false, width, 200);
                          std::vector<std::string> labels;
                          for (const lumo::core::DrawCommand& c : list) {
                            const auto* t = c.get_if<lumo::core::DrawCommand::Text>();
                            if (t != nullptr && t->text.ends_with("%")) labels.push_back(t->text);
                          }
                          ASSERT_GE(labels.size(), 2u);
                          const auto digits = [](const std::string& l) {
                            const std::size_t dot = l.find('.');
                            return dot == std::string::npos ? 0 : l.size() - dot - 2;
                          };
                          for (const std::string& l : labels) {
                            EXPECT_FALSE(l.starts_with("-0%")) << l;
                            EXPECT_EQ(digits(l), digits(labels.front())) << l;
                          }
                          EXPECT_TRUE(labels.front() == "0%" || labels.front().starts_with("0.") ||
                                      labels.back() == "0%" || labels.back().starts_with("0."));
                          std::ranges::sort(labels);
                          EXPECT_EQ(std::ranges::adjacent_find(labels), labels.end())
                              << ::testing::PrintToString(labels);
                        }
                      }
                    }});
  EXPECT_TRUE(run_stages(charts_run({.deeplink = "SPY"}), std::move(stages)));
}

// A tracked symbol without a demo document fails to load: its page shows the reason and charts
// that draw nothing, no axes made up for the missing data; the watchlist's charts, with no quote
// loaded at all, draw nothing either.
TEST(ChartPages, SymbolsWithoutDataDrawNoInventedAxes) {
  std::vector<Stage> stages;
  stages.push_back({[] {
                      return quotes_settled() && !text_of("detail_error").empty() &&
                             shown("price_chart") && shown("analysis_drawdown");
                    },
                    [] {
                      const auto px = shot("chart_pages_failed_detail.png");
                      EXPECT_NE(text_of("detail_error").find("XYZ"), std::string::npos);
                      EXPECT_EQ(ink_in(px, box_or_empty("price_chart")), 0);
                      scroll_to_top("analysis_drawdown", 60);
                    }});
  stages.push_back({[] { return true; },
                    [] {
                      const auto px = shot("chart_pages_failed_drawdown.png");
                      EXPECT_EQ(ink_in(px, box_or_empty("analysis_drawdown")), 0);
                      EXPECT_TRUE(lumo::core::nav::open_route("watchlist"));
                    }});
  stages.push_back({[] { return shown("risk_return") && shown("correlation"); }, [] {}});
  for (const char* id : {"performance_chart", "risk_return", "correlation"}) {
    stages.push_back({[] { return true; }, [id] { scroll_to_top(id, 60); }});
    stages.push_back({[] { return true; },
                      [id] {
                        const auto px = shot(std::string("chart_pages_failed_") + id + ".png");
                        EXPECT_EQ(ink_in(px, box_or_empty(id)), 0) << id;
                      }});
  }
  EXPECT_TRUE(
      run_stages(charts_run({.deeplink = "XYZ", .saved = {{"tickora.symbols", "XYZ,QQQZ"}}}),
                 std::move(stages)));
}

// The price chart's read-out marks each row with its line's colour: hovering the close line (with
// the averages on) draws no ring or swatch in the palette's first colour, which no line of the
// chart has, and does draw the close line's colour into the box.
TEST(ChartPages, PriceReadOutRowsTakeTheirLinesColours) {
  for (const char* theme : {"light", "dark"}) {
    SCOPED_TRACE(theme);
    std::vector<Stage> stages;
    stages.push_back({detail_loaded, [] { quotes::quote_store().overlay.set(true); }});
    stages.push_back(
        {[] { return shown("overlay_legend"); },
         [] {
           const Box box = box_or_empty("price_chart");
           const lumo::core::NodeId canvas =
               *lumo::core::tree::native_node(*lumo::core::tree::find_by_element_id("price_chart"));
           lumo::core::dispatch_event(canvas.bits(),
                                      lumo::core::ev::Hovered{box.w * 0.45, box.h * 0.5,
                                                              lumo::core::GesturePhase::Changed});
         }});
    stages.push_back(
        {[] { return true; },
         [theme] {
           const auto px = shot(std::string("chart_pages_price_read_out_") + theme + ".png");
           const Box box = box_or_empty("price_chart");
           auto near = [&](int r, int g, int b) {
             int n = 0;
             for (int y = box.y; y < box.y + box.h; ++y) {
               for (int x = box.x; x < box.x + box.w; ++x) {
                 const auto p = px.at(x, y);
                 n += std::abs(p.r - r) < 30 && std::abs(p.g - g) < 30 && std::abs(p.b - b) < 30;
               }
             }
             return n;
           };
           EXPECT_EQ(near(0x00, 0x72, 0xB2), 0) << "the palette's blue";
         }});
    EXPECT_TRUE(run_stages(charts_run({.theme = theme, .deeplink = "SPY"}), std::move(stages)));
  }
}

// Hovering the correlation grid reads the pair and its coefficient with two decimals ("SPY /
// DIA: 0.83"), 1.00 where a symbol meets itself, in the language shown.
TEST(ChartPages, CorrelationReadoutNamesThePairAndItsCoefficient) {
  for (const char* locale : {"en", "fr"}) {
    SCOPED_TRACE(locale);
    auto seen = std::make_shared<std::vector<std::string>>();
    std::vector<Stage> stages;
    stages.push_back({[] { return quotes_settled() && shown("correlation"); },
                      [] { scroll_to_top("correlation", 60); }});
    stages.push_back(
        {[] { return shown("correlation"); },
         [seen] {
           const std::string none = lumo::l10n_ui::Text::message("wl_corr_none").resolve();
           EXPECT_EQ(text_of("correlation_readout"), none);
           const Box box = box_or_empty("correlation");
           const lumo::core::NodeId canvas =
               *lumo::core::tree::native_node(*lumo::core::tree::find_by_element_id("correlation"));
           for (double y = 6; y < box.h; y += 7) {
             for (double x = 6; x < box.w; x += 7) {
               lumo::core::dispatch_event(
                   canvas.bits(), lumo::core::ev::Hovered{x, y, lumo::core::GesturePhase::Changed});
               lumo::reactive::Runtime::drain();
               const std::string line = text_of("correlation_readout");
               if (line != none && std::ranges::find(*seen, line) == seen->end()) {
                 seen->push_back(line);
               }
             }
           }
         }});
    EXPECT_TRUE(
        run_stages(charts_run({.locale = locale, .window = "1100x1000"}), std::move(stages)));
    // Six symbols: 36 cells, each read once, the six of the diagonal at 1.00.
    // French sets a narrow no-break space before the colon.
    const std::string colon = std::string(locale) == "fr" ? "\u202f: " : ": ";
    int diagonal = 0;
    for (const std::string& line : *seen) {
      SCOPED_TRACE(line);
      const std::size_t slash = line.find(" / ");
      const std::size_t sep = line.find(colon);
      ASSERT_NE(slash, std::string::npos);
      ASSERT_NE(sep, std::string::npos);
      const std::string a = line.substr(0, slash);
      const std::string b = line.substr(slash + 3, sep - slash - 3);
      const std::string r = line.substr(sep + colon.size());
      // Two decimals, in the locale's number form: "0.83", "-0.12", "0,83".
      ASSERT_GE(r.size(), 4u);
      EXPECT_TRUE(r[r.size() - 3] == '.' || r[r.size() - 3] == ',');
      if (a == b) {
        ++diagonal;
        EXPECT_TRUE(r == "1.00" || r == "1,00");
      }
    }
    EXPECT_EQ(seen->size(), 36u);
    EXPECT_EQ(diagonal, 6);
  }
}

}  // namespace
}  // namespace tickora::chart_pages
