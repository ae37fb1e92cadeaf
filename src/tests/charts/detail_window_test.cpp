// The detail page in the real program's window under Xvfb: built on the demo documents, shown at
// every range, with and without the averages, with each analysis chart, with the price chart's
// read-out, in light and dark and in Arabic; a failed symbol; and real pointer input.

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>

#include "charts/performance_card.hpp"
#include "charts/price_chart.hpp"
#include "charts/ranges.hpp"
#include "lumo/core/events.hpp"
#include "lumo/core/tree.hpp"
#include "lumo/localization_ui/text.hpp"
#include "lumo/pieces/containers.hpp"
#include "lumo/reactive/owner.hpp"
#include "lumo/reactive/runtime.hpp"
#include "lumo/testing/environment.hpp"
#include "lumo/testing/temp_dir.hpp"
#include "pages/common/pages.hpp"
#include "pages/detail/detail_page.hpp"
#include "quotes/quote.hpp"
#include "state/scene.hpp"
#include "window_run.hpp"
#include "x_input.hpp"

namespace tickora::detail_page {
namespace {

using lumo::pieces::window_test::capture;
using lumo::pieces::window_test::origin_in;
using lumo::pieces::window_test::run_window;
using lumo::pieces::window_test::Step;

// The widget that shows the node with this element id (a layout node shows through the first
// native node under it); null when there is none.
GtkWidget* widget_of_id(std::string_view id) {
  // Three lookups in a row, any of which can come back empty: the element id to its node, the node
  // to a native node, and that one to its widget. Callers use the null result to check that
  // something is not on the page.
  std::optional<lumo::core::NodeId> node = lumo::core::tree::find_by_element_id(id);
  if (!node) return nullptr;
  std::optional<lumo::core::NodeId> native = lumo::core::tree::native_node(*node);
  if (!native) return nullptr;
  std::optional<lumo::core::WidgetRef> ref = lumo::core::tree::native_widget(*native);
  return ref ? lumo::gtk::gtk_widget_of(*ref) : nullptr;
}

// The page's window state, reached by the steps.
struct Shown {
  // Holds the scene and store that belong to the running page, so a step can set the range or the
  // averages through the same signals the page reads.
  Scene scene;
  quotes::QuoteStore store;
};
// Filled while run_page builds the window and emptied when the run is over. Steps may dereference
// it in between; nothing outside a run may.
std::optional<Shown> shown;

// Goes through the application's own parser, so tests can compute the expected figures from the
// same document the page shows. The result is dereferenced unchecked: the file must exist and
// parse.
quotes::Quote demo_quote(const std::string& file) {
  std::ifstream in(std::string(TICKORA_DEMO_DIR) + "/" + file);
  std::stringstream text;
  text << in.rdbuf();
  return *quotes::parse_chart(text.str(), "SPY");
}

// Runs the page of `symbol` on the demo data, with the extra environment given.
void run_page(const std::string& symbol, std::vector<lumo::testing::ScopedEnv::Entry> extra,
              std::vector<Step> steps) {
  // Preferences go to a temporary directory, so a stored range or overlay from elsewhere has no
  // influence. It is declared before the environment and so is destroyed after it, when the
  // variable naming it is no longer needed.
  lumo::testing::TempDir prefs("detail-window");
  lumo::testing::ScopedEnv env{{"TICKORA_DEMO", "1"},
                               {"TICKORA_MOCK", std::nullopt},
                               {"LUMO_ASSET_ROOT", TICKORA_ASSET_DIR},
                               {"LUMO_PREFS_DIR", prefs.path().string()},
                               {"LUMO_REDUCE_MOTION", "1"},
                               {"LUMO_LOCALE", "en"}};
  // Applied after the defaults, so an entry in `extra` wins: the Arabic test passes LUMO_LOCALE=ar
  // and replaces the "en" above.
  for (auto& [name, value] : extra) env.set(name, value);
  run_window(
      960, 1000,
      [symbol](lumo::core::NodeId root) {
        const Scene scene = Scene::create();
        // The context must be in place before detail_page is built. The same scene is then stored
        // in `shown`, so a later set() in a step acts on the page's own range.
        lumo::reactive::provide_context(lumo::reactive::Runtime::current_owner(), scene);
        shown = Shown{scene, quotes::quote_store()};
        lumo::pieces::build_piece(lumo::pieces::Scroll{pages::detail_page(symbol)}, root);
      },
      std::move(steps));
  // Drops the handles once the window has closed, so none is carried over into the next test.
  shown.reset();
}

// A missing widget, a widget that is not a label and an empty label all give empty text. Where
// absence itself matters, the tests ask widget_of_id instead.
std::string text_of(const char* id) {
  GtkWidget* w = widget_of_id(id);
  return w != nullptr && GTK_IS_LABEL(w) ? gtk_label_get_text(GTK_LABEL(w)) : std::string();
}

// The condition most tests wait for before their opening step. The ellipsis is the price's
// placeholder, empty text means there is no label yet, and a chart without width has not been laid
// out and can't be measured.
bool loaded() {
  GtkWidget* chart = widget_of_id("price_chart");
  return text_of("detail_price") != "\u2026" && !text_of("detail_price").empty() &&
         chart != nullptr && gtk_widget_get_width(chart) > 0;
}

// A rectangle in window pixels, measured from the main window's top left corner. The default has
// no area, so counting pixels in it gives 0.
struct Box {
  int x = 0, y = 0, w = 0, h = 0;
};
// A widget that is missing or has no place in the window gives the empty box. A check that expects
// more than some number of pixels therefore also proves that the widget is there.
Box box_of(const char* id) {
  GtkWidget* w = widget_of_id(id);
  if (w == nullptr) return {};
  auto at = origin_in(w, GTK_WIDGET(lumo::gtk::main_window()));
  if (!at) return {};
  return {static_cast<int>(at->x), static_cast<int>(at->y), gtk_widget_get_width(w),
          gtk_widget_get_height(w)};
}

// Pixels of `box` within `tolerance` of the colour (components 0..255).
int count_near(const lumo::gtk::WindowPixels& px, Box box, int r, int g, int b,
               int tolerance = 14) {
  int n = 0;
  // Both loops are cut to the picture, so a box that reaches past its edge, such as a chart
  // scrolled partly out of view, doesn't index outside the pixel data.
  for (int y = std::max(0, box.y); y < std::min(px.height, box.y + box.h); ++y) {
    for (int x = std::max(0, box.x); x < std::min(px.width, box.x + box.w); ++x) {
      // Rows follow each other with four bytes per pixel: at a width of 960, x = 10 and y = 2
      // start at byte (1920 + 10) * 4 = 7720. The fourth byte, alpha, is not compared. With a
      // tolerance of 14, a red of 52 accepts 38 to 66.
      const std::uint8_t* p = &px.rgba[(static_cast<std::size_t>(y) * px.width + x) * 4];
      if (std::abs(p[0] - r) <= tolerance && std::abs(p[1] - g) <= tolerance &&
          std::abs(p[2] - b) <= tolerance) {
        ++n;
      }
    }
  }
  return n;
}
int rise_pixels(const lumo::gtk::WindowPixels& px, Box box) {
  return count_near(px, box, 52, 199, 89);
}
int fall_pixels(const lumo::gtk::WindowPixels& px, Box box) {
  return count_near(px, box, 255, 59, 48);
}
// Uses a wider tolerance than the trend colours: 40 to 88 for red, 116 to 164 for green and 231
// upwards for blue.
int average20_pixels(const lumo::gtk::WindowPixels& px, Box box) {
  return count_near(px, box, 64, 140, 255, 24);
}

// Clicks the picker's option at `position` as GTK would.
void choose(const char* picker, int position) {
  // Options are the picker's direct children, counted from 0. The ASSERTs return from this helper
  // alone, so the calling step goes on after a failure. Activation needs no pointer; the real
  // clicks are tested at the end.
  GtkWidget* w = widget_of_id(picker);
  ASSERT_NE(w, nullptr);
  GtkWidget* option = gtk_widget_get_first_child(w);
  for (int i = 0; i < position && option != nullptr; ++i)
    option = gtk_widget_get_next_sibling(option);
  ASSERT_NE(option, nullptr);
  gtk_widget_activate(option);
}

// The canvas node of the chart with this element id.
lumo::core::NodeId canvas_of(const char* id) {
  // The id may belong to a layout node, so the native node beneath it is returned, which is where
  // hover events have to go. EXPECT is used because ASSERT can't return from a function with a
  // result; the node must exist for the dereference below.
  auto outer = lumo::core::tree::find_by_element_id(id);
  EXPECT_TRUE(outer.has_value());
  return *lumo::core::tree::native_node(*outer);
}

// Each step checks the range chosen by the step before and then chooses the next one, so the page
// has been drawn again by the time it is captured. `variant` goes into the picture names and keeps
// the light and dark runs apart.
std::vector<Step> range_steps(const std::string& variant) {
  std::vector<Step> steps;
  steps.push_back({"page loaded", loaded, [] {
                     // The demo document's figures.
                     const quotes::Quote q = demo_quote("SPY.json");
                     EXPECT_EQ(text_of("detail_price"), pages::fixed2(q.price));
                     EXPECT_EQ(widget_of_id("detail_loading"), nullptr);
                     EXPECT_EQ(widget_of_id("detail_error"), nullptr);
                     // Sets the starting range explicitly, so the sequence doesn't depend on which
                     // range the page opens with.
                     shown->scene.range.set(0);
                   }});
  for (std::uint32_t r = 0; r < 5; ++r) {
    // Captured by value, because the step runs after range_steps has returned and its loop
    // variable is gone.
    steps.push_back({"range " + std::string(charts::RANGES[r].label), {}, [variant, r] {
                       const auto shot = capture("detail_" + variant + "_range_" +
                                                 std::string(charts::RANGES[r].label) + ".png");
                       const quotes::Quote q = demo_quote("SPY.json");
                       // Whether the price rose depends on the window, so the same quote may be
                       // drawn in the rise colour at one range and in the fall colour at another.
                       // The frame for this range tells which colour to count.
                       const bool rising = charts::price_frame(q, r)->rising;
                       const Box chart = box_of("price_chart");
                       // The close line and its area are drawn in the window's trend colour.
                       EXPECT_GT(rising ? rise_pixels(shot, chart) : fall_pixels(shot, chart), 50)
                           << "range " << r;
                       if (r + 1 < 5) shown->scene.range.set(r + 1);
                     }});
  }
  return steps;
}

TEST(DetailWindow, RangesInLight) {
  run_page("SPY", {{"LUMO_THEME", "light"}}, range_steps("light"));
}

TEST(DetailWindow, RangesInDark) {
  // The steps are built by a closure called on the spot, so one more step can be added after the
  // five ranges.
  run_page("SPY", {{"LUMO_THEME", "dark"}}, [] {
    std::vector<Step> steps = range_steps("dark");
    steps.push_back({"dark surface", {}, [] {
                       const auto shot = capture("detail_dark_check.png");
                       // The pixel at x = 10, y = 10. A sum below 300 means the three components
                       // average less than 100 out of 255.
                       const std::uint8_t* p = &shot.rgba[(10 * shot.width + 10) * 4];
                       EXPECT_LT(p[0] + p[1] + p[2], 3 * 100) << "a dark background";
                     }});
    return steps;
  }());
}

TEST(DetailWindow, ArabicIsMirrored) {
  run_page("SPY", {{"LUMO_LOCALE", "ar"}},
           {{"page loaded", loaded, [] {
               capture("detail_arabic.png");
               // Right to left: the name block starts at the right, the price stands left of it.
               EXPECT_GT(box_of("detail_name").x, box_of("detail_price").x);
               EXPECT_GT(box_of("range_day").x, box_of("range_52w").x);
               // The level bars are not mirrored, nor are the texts of their ends: the low end's
               // text stays at the left, under the bar's low end.
               std::vector<GtkWidget*> labels;
               // The texts at the ends of the bar are not inside range_day but beside it, so the
               // search starts from its parent.
               lumo::pieces::window_test::collect_labels(
                   gtk_widget_get_parent(widget_of_id("range_day")), labels);
               const quotes::Quote q = demo_quote("SPY.json");
               // -1 stands for "not found". The ASSERTs below reject it before the positions are
               // compared, since otherwise a missing low label would pass as lying further left.
               double low_x = -1, high_x = -1;
               for (GtkWidget* l : labels) {
                 const std::string t = gtk_label_get_text(GTK_LABEL(l));
                 auto at = origin_in(l, GTK_WIDGET(lumo::gtk::main_window()));
                 // The figures are isolated left to right here.
                 if (t == "\u2066" + pages::fixed2(q.day_low) + "\u2069") low_x = at->x;
                 // U+2066 and U+2069 are the Unicode marks that open and close a left-to-right
                 // isolate. They are part of the label's text, so a comparison with the bare
                 // figure would not match.
                 if (t == "\u2066" + pages::fixed2(q.day_high) + "\u2069") high_x = at->x;
               }
               ASSERT_GE(low_x, 0);
               ASSERT_GE(high_x, 0);
               EXPECT_LT(low_x, high_x);
             }}});
}

TEST(DetailWindow, AveragesOnAndOff) {
  // The averages are switched on explicitly, whatever the store held before. Every change is made
  // at the end of one step and checked in the next, when the window has been drawn again.
  run_page("SPY", {},
           {{"page loaded", loaded, [] { shown->store.overlay.set(true); }},
            {"averages on",
             {},
             [] {
               const auto shot = capture("detail_averages_on.png");
               EXPECT_NE(widget_of_id("overlay_legend"), nullptr);
               EXPECT_GT(average20_pixels(shot, box_of("price_chart")), 20);
               shown->store.overlay.set(false);
             }},
            {"averages off", {}, [] {
               const auto shot = capture("detail_averages_off.png");
               EXPECT_EQ(widget_of_id("overlay_legend"), nullptr);
               // Exactly 0 is demanded, so nothing else in the chart's box may come within the
               // tolerance of the average's blue.
               EXPECT_EQ(average20_pixels(shot, box_of("price_chart")), 0);
             }}});
}

TEST(DetailWindow, EachAnalysisChart) {
  struct Analysis {
    int position;
    const char* id;
  };
  // The drawdown is the chart the page opens with, so it is visited last, which also proves that
  // the picker can return to it. The table is static, so the steps can use it without capturing
  // it.
  static const Analysis analyses[] = {{1, "analysis_returns"},
                                      {2, "analysis_monthly"},
                                      {3, "analysis_profile"},
                                      {0, "analysis_drawdown"}};
  std::vector<Step> steps;
  steps.push_back({"page loaded", loaded, [] {
                     EXPECT_NE(widget_of_id("analysis_drawdown"), nullptr);
                     choose("analysis_picker", 1);
                   }});
  for (std::size_t i = 0; i < 4; ++i) {
    steps.push_back({analyses[i].id,
                     [i] {
                       // The chart replaces the former one after the picker is activated, so the
                       // step waits until the widget exists and has a height.
                       GtkWidget* w = widget_of_id(analyses[i].id);
                       return w != nullptr && gtk_widget_get_height(w) > 0;
                     },
                     [i] {
                       const auto shot = capture(std::string("detail_") + analyses[i].id + ".png");
                       const Box chart = box_of(analyses[i].id);
                       EXPECT_GT(chart.h, 100);
                       // Only the chosen chart is on the page.
                       for (const Analysis& other : analyses) {
                         // Compares addresses, not characters. That is enough here because both
                         // pointers come from the same table, so an entry equals itself.
                         if (other.id != analyses[i].id) {
                           EXPECT_EQ(widget_of_id(other.id), nullptr);
                         }
                       }
                       // Mixing with the background moves the colour, hence the tolerance of 40:
                       // over white, the red component 52 becomes 52 * 0.85 + 255 * 0.15, about
                       // 82, which is 30 away and outside the default of 14.
                       if (analyses[i].position == 1) {
                         // Bars at alpha 0.85 over the window's background.
                         EXPECT_GT(count_near(shot, chart, 52, 199, 89, 40) +
                                       count_near(shot, chart, 255, 59, 48, 40),
                                   50);
                       }
                       if (analyses[i].position == 0) {
                         EXPECT_GT(fall_pixels(shot, chart), 50);
                       }
                       // The table's position is the picker's option, not the loop index: the last
                       // move goes from option 3 back to option 0.
                       if (i + 1 < 4) choose("analysis_picker", analyses[i + 1].position);
                     }});
  }
  run_page("SPY", {}, std::move(steps));
}

TEST(DetailWindow, HoverReadOutAtAPoint) {
  // Static, so the picture taken in one step can be compared in the next without a capture.
  static lumo::gtk::WindowPixels before;
  run_page("SPY", {},
           {{"page loaded", loaded,
             [] {
               before = capture("detail_hover_before.png");
               const Box chart = box_of("price_chart");
               // The event goes straight to the canvas node, so the X pointer is not involved. Its
               // coordinates count from the chart's own corner: half the width and 40 % of the
               // height, without the box's x and y.
               lumo::core::dispatch_event(
                   canvas_of("price_chart").bits(),
                   lumo::core::ev::Hovered{chart.w * 0.5, chart.h * 0.4,
                                           lumo::core::GesturePhase::Changed});
             }},
            {"read-out shown", {}, [] {
               const auto shot = capture("detail_hover.png");
               const Box chart = box_of("price_chart");
               int changed = 0;
               // Unlike count_near, these loops are not cut to the picture, so the chart must lie
               // fully inside the window, and both pictures must have the same size because one
               // index serves for both. Just the red byte is compared, so the count is a lower
               // bound.
               for (int y = chart.y; y < chart.y + chart.h; ++y) {
                 for (int x = chart.x; x < chart.x + chart.w; ++x) {
                   const std::size_t at = (static_cast<std::size_t>(y) * shot.width + x) * 4;
                   if (shot.rgba[at] != before.rgba[at]) ++changed;
                 }
               }
               EXPECT_GT(changed, 200) << "the guide and the read-out box are drawn";
             }}});
}

TEST(DetailWindow, FailedSymbolShowsTheReason) {
  // Waits for the error text instead of loaded(), which can't become true here because the price
  // keeps its ellipsis.
  run_page(
      "XYZ", {},
      {{"error shown", [] { return !text_of("detail_error").empty(); },
        [] {
          capture("detail_failed.png");
          // Reads the state of the same symbol the page asked for, so the detail is compared with
          // the reason actually stored and not with a copy of its wording.
          const quotes::QuoteState state = quotes::quote_resource("XYZ").state.get_untracked();
          const std::string* reason = quotes::failure_text(state);
          ASSERT_NE(reason, nullptr);
          // The sentence names the symbol; the reason follows it as the detail, once.
          EXPECT_EQ(
              text_of("detail_error"),
              lumo::l10n_ui::Text::message("detail_error_sentence").arg("symbol", "XYZ").resolve());
          EXPECT_EQ(text_of("detail_error_detail"), *reason);
          EXPECT_EQ(text_of("detail_price"), "\u2026");
          EXPECT_EQ(widget_of_id("detail_loading"), nullptr);
        }}});
}

// The watchlist's performance card over four demo symbols, with the risk read-out following the
// pointer over a point.
TEST(PerformanceCardWindow, ChartsAndRiskReadout) {
  // Sets up the same environment as run_page, which can't be used here because it builds the
  // detail page.
  lumo::testing::TempDir prefs("card-window");
  lumo::testing::ScopedEnv env{{"TICKORA_DEMO", "1"},
                               {"TICKORA_MOCK", std::nullopt},
                               {"LUMO_ASSET_ROOT", TICKORA_ASSET_DIR},
                               {"LUMO_PREFS_DIR", prefs.path().string()},
                               {"LUMO_REDUCE_MOTION", "1"},
                               {"LUMO_LOCALE", "en"}};
  // Static, because the signal is created while the window is built and has to stay available to
  // the card after that closure returns. It is reset after the run.
  static std::optional<charts::SymbolsSignal> symbols;
  run_window(
      960, 1000,
      [](lumo::core::NodeId root) {
        lumo::reactive::provide_context(lumo::reactive::Runtime::current_owner(), Scene::create());
        symbols = charts::SymbolsSignal::create({"SPY", "TLT", "GC=F", "BTC-USD"});
        lumo::pieces::build_piece(lumo::pieces::Scroll{watchlist::performance_card(*symbols)},
                                  root);
      },
      {{"charts drawn",
        [] {
          // All four quotes have to be loaded, not just one, since the card compares them. The
          // risk chart must also have a width before points on it can be hovered.
          for (const char* s : {"SPY", "TLT", "GC=F", "BTC-USD"}) {
            if (quotes::loaded_quote(quotes::quote_resource(s).state.get_untracked()) == nullptr) {
              return false;
            }
          }
          GtkWidget* risk = widget_of_id("risk_return");
          return risk != nullptr && gtk_widget_get_width(risk) > 0;
        },
        [] {
          capture("performance_card.png");
          EXPECT_EQ(text_of("risk_readout"),
                    lumo::l10n_ui::Text::message("wl_risk_none").resolve());
          // Hover every few points until one of the four symbols is under the pointer.
          const Box risk = box_of("risk_return");
          const lumo::core::NodeId canvas = canvas_of("risk_return");
          // Scans in steps of 3 pixels, starting at 4. The break ends the current row, and the row
          // loop then stops by its own condition, so the last hover sent is the one that hit and
          // the read-out is still showing in the next step.
          for (double y = 4;
               y < risk.h &&
               text_of("risk_readout") == lumo::l10n_ui::Text::message("wl_risk_none").resolve();
               y += 3) {
            for (double x = 4; x < risk.w; x += 3) {
              lumo::core::dispatch_event(
                  canvas.bits(), lumo::core::ev::Hovered{x, y, lumo::core::GesturePhase::Changed});
              // Runs the pending reactive updates now. Without this the label could still show the
              // text from before the hover, and the scan would move past the point it had found.
              lumo::reactive::Runtime::drain();
              if (text_of("risk_readout") !=
                  lumo::l10n_ui::Text::message("wl_risk_none").resolve()) {
                break;
              }
            }
          }
        }},
       {"risk read-out", {}, [] {
          capture("performance_card_hover.png");
          const std::string line = text_of("risk_readout");
          // Which symbol is hit depends on where the scan meets a point, so any of the four is
          // accepted.
          bool named = false;
          for (const char* s : {"SPY", "TLT", "GC=F", "BTC-USD"}) {
            named = named || line.find(s) != std::string::npos;
          }
          EXPECT_NE(line, lumo::l10n_ui::Text::message("wl_risk_none").resolve());
          // With the application's catalog installed the line names the symbol and its figures
          // as whole percentages.
          if (watchlist::risk_readout_text("1%", "SYM", "2%").resolve().find("SYM") !=
              std::string::npos) {
            // Reached when the probe with "SYM" shows that the message puts in its arguments.
            // Otherwise the line could not contain a symbol, and the check above, that it differs
            // from the empty read-out, has to do.
            EXPECT_TRUE(named) << line;
            EXPECT_NE(line.find('%'), std::string::npos) << line;
          }
        }}});
  // Releases the signal now that the window is gone, instead of leaving it to the end of the
  // program.
  symbols.reset();
}

// Real pointer input through the X server: the range picker, the averages toggle, hovering the
// chart and the analysis picker.
TEST(DetailWindow, RealInputRangeAveragesHoverAnalysis) {
  // The pointer gives click_on, which captures nothing, access to the local input object. It is
  // set back to null at the end, before that object is destroyed.
  static lumo::gtk::testing::XInput* input = nullptr;
  static bool overlay_before = false;
  lumo::gtk::testing::XInput x;
  input = &x;
  auto click_on = [](GtkWidget* w) {
    input->move_to(w, gtk_widget_get_width(w) / 2.0, gtk_widget_get_height(w) / 2.0);
    input->click(1);
  };
  // Returns the child at index n, counted from 0. The element must exist and have more than n
  // children, as there is no null check on the way.
  auto nth = [](const char* id, int n) {
    GtkWidget* c = gtk_widget_get_first_child(widget_of_id(id));
    for (int i = 0; i < n; ++i) c = gtk_widget_get_next_sibling(c);
    return c;
  };
  // Each step's condition waits for the effect of the previous click, so a click is not sent
  // before the page has answered the last one. The steps capture local closures by reference,
  // which works because run_page returns only after the window has run.
  run_page("SPY", {},
           {{"page loaded", loaded,
             [&] {
               // Pointer events can't be made without the XTEST extension, so the test is marked
               // as skipped before anything is clicked.
               if (!input->usable()) GTEST_SKIP() << "no XTEST";
               click_on(nth("range_picker", 4));
             }},
            {"range All chosen", [] { return shown->scene.range.get_untracked() == 4; },
             [&] {
               // The averages may be on or off at this point. Remembering the value lets the next
               // condition wait for a change in either direction.
               overlay_before = shown->store.overlay.get_untracked();
               click_on(widget_of_id("overlay_toggle"));
             }},
            {"averages toggled",
             [] {
               // Waits for the stored value to flip and for the legend to agree with it: present
               // when on, absent when off. The flip alone could be seen before the page has
               // followed.
               const bool now = shown->store.overlay.get_untracked();
               return now != overlay_before && (widget_of_id("overlay_legend") != nullptr) == now;
             },
             [&] {
               GtkWidget* chart = widget_of_id("price_chart");
               input->move_to(chart, gtk_widget_get_width(chart) * 0.3, 100);
             }},
            {"hovered",
             {},
             [&] {
               capture("detail_real_hover.png");
               // Option 2 is the monthly chart, as in the table of EachAnalysisChart, and the last
               // step waits for that widget.
               click_on(nth("analysis_picker", 2));
             }},
            {"monthly shown", [] { return widget_of_id("analysis_monthly") != nullptr; },
             [] { capture("detail_real_monthly.png"); }}});
  input = nullptr;
}

}  // namespace
}  // namespace tickora::detail_page
