// A symbol's detail page in the real window at every width: its header, pickers and charts inside
// the window, the pickers on one line where the page has room and with whole words where it has
// not, and the analysis row staying under the pointer through a context menu and real clicks.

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
#include "lumo/gtk/application.hpp"
#include "lumo/gtk/window_capture.hpp"
#include "pages/common/pages.hpp"
#include "quotes/store.hpp"
#include "tests/app/harness.hpp"
#include "x_input.hpp"

namespace tickora::detail_layout {
namespace {

namespace gtk = lumo::gtk;
using namespace app_test;

struct DetailFitCase {
  const char* name;
  const char* window;  // LUMO_WINDOW
  bool narrow;         // below 840 points: the price and the chip go under the name
  bool rows_beside;    // the navigation's rows show beside the page
};

class ShellDetailHeader : public ::testing::TestWithParam<DetailFitCase> {};

// A symbol with a long name opens on the tabs' stack (480 points), beside the rows of the medium
// window (700 points) or of the sidebar (900 points), and its page lies inside the window: its
// header, pickers and charts start and end within the window's width, the chart keeps the page's
// 16-point margin, the page's scroll view is no wider than the window and has nothing to scroll
// sideways. The analysis picker lies inside the page at every width (no row of its own scrolls
// sideways), and the page reaches the window's bottom. Below 840 points the
// price and the chip sit under the name; beside the page, the navigation's rows fill their column.
TEST_P(ShellDetailHeader, FitsTheWindow) {
  const DetailFitCase& c = GetParam();
  static bool narrow = false;
  static bool rows_beside = false;
  narrow = c.narrow;
  rows_beside = c.rows_beside;
  std::vector<Stage> stages;
  stages.push_back(
      {[] { return quotes_settled() && box_of("wl_row:DIA"); }, [] { pages::open_symbol("DIA"); }});
  stages.push_back(
      {[] {
         return detail_of("DIA") && box_of("detail_chg").has_value() &&
                box_of("analysis_picker").has_value();
       },
       [name = std::string(c.name)] {
         (void)shot("detail_fit_" + name + ".png");
         GtkWidget* window = GTK_WIDGET(lumo::gtk::main_window());
         const int width = gtk_widget_get_width(window);
         auto bounds = [window](GtkWidget* w) {
           graphene_rect_t b{};
           EXPECT_TRUE(gtk_widget_compute_bounds(w, window, &b));
           return b;
         };
         GtkWidget* scroller =
             gtk_widget_get_ancestor(widget_of("detail_price"), GTK_TYPE_SCROLLED_WINDOW);
         ASSERT_NE(scroller, nullptr);
         const graphene_rect_t page = bounds(scroller);
         EXPECT_GT(page.size.width, 400);
         EXPECT_GE(page.origin.x, 0.0);
         EXPECT_LE(page.origin.x + page.size.width, width + 0.5);
         // The page reaches the window's bottom (a tab's stack once stopped at its natural height,
         // leaving a bare band under the page).
         EXPECT_GE(page.origin.y + page.size.height, gtk_widget_get_height(window) - 16.0);
         for (const char* id :
              {"detail_name", "detail_symbol", "detail_price", "detail_chg", "range_picker",
               "price_chart", "overlay_toggle", "range_day", "range_52w"}) {
           SCOPED_TRACE(id);
           ASSERT_NE(widget_of(id), nullptr);
           const graphene_rect_t b = bounds(widget_of(id));
           EXPECT_GE(b.origin.x, page.origin.x - 0.5);
           EXPECT_LE(b.origin.x + b.size.width, page.origin.x + page.size.width + 0.5);
         }
         const graphene_rect_t chart = bounds(widget_of("price_chart"));
         EXPECT_LE(chart.origin.x + chart.size.width, page.origin.x + page.size.width - 16.0 + 0.5);
         GtkAdjustment* h = gtk_scrolled_window_get_hadjustment(GTK_SCROLLED_WINDOW(scroller));
         EXPECT_LE(gtk_adjustment_get_upper(h), gtk_adjustment_get_page_size(h) + 0.5);

         // The analysis picker fits the page itself, with no row of its own to scroll sideways.
         EXPECT_EQ(gtk_widget_get_ancestor(widget_of("analysis_picker"), GTK_TYPE_SCROLLED_WINDOW),
                   scroller);
         const graphene_rect_t r = bounds(widget_of("analysis_picker"));
         EXPECT_GE(r.origin.x, page.origin.x - 0.5);
         EXPECT_LE(r.origin.x + r.size.width, page.origin.x + page.size.width - 16.0 + 0.5);

         // Beside the page the rows take the column's height below its header: the last row is
         // not cut off while the column goes on.
         if (GtkWidget* menu = widget_of("nav_menu"); menu != nullptr && rows_beside) {
           ASSERT_TRUE(GTK_IS_SCROLLED_WINDOW(menu));
           const graphene_rect_t m = bounds(menu);
           EXPECT_GE(m.origin.y + m.size.height, gtk_widget_get_height(window) - 16.0);
           GtkAdjustment* v = gtk_scrolled_window_get_vadjustment(GTK_SCROLLED_WINDOW(menu));
           EXPECT_LE(gtk_adjustment_get_upper(v), gtk_adjustment_get_page_size(v) + 0.5);
         } else {
           EXPECT_FALSE(rows_beside);
         }
         if (narrow) {
           const Box symbol = *box_of("detail_symbol");
           const Box price = *box_of("detail_price");
           EXPECT_GE(price.y, symbol.y + symbol.h);
           EXPECT_GT(box_of("detail_name")->w, price.w);  // the name has the page's width
         }
         // The page's scroll view brings the analysis row near its top.
         graphene_point_t at;
         const graphene_point_t zero = GRAPHENE_POINT_INIT(0, 0);
         ASSERT_TRUE(gtk_widget_compute_point(widget_of("analysis_picker"), scroller, &zero, &at));
         GtkAdjustment* v = gtk_scrolled_window_get_vadjustment(GTK_SCROLLED_WINDOW(scroller));
         gtk_adjustment_set_value(v, gtk_adjustment_get_value(v) + at.y - 40);
       }});
  // The analysis row on view, drawn inside the window.
  stages.push_back({[] { return scroll_offset("detail_price") > 0; },
                    [name = std::string(c.name)] {
                      (void)shot("detail_fit_" + name + "_analysis.png");
                      const Box box = *box_of("analysis_picker");
                      EXPECT_GE(box.x, 0);
                      EXPECT_LE(box.x + box.w,
                                gtk_widget_get_width(GTK_WIDGET(lumo::gtk::main_window())));
                    }});
  EXPECT_TRUE(
      run_stages({.locale = "en", .theme = "light", .window = maybe(c.window)}, std::move(stages)));
}

INSTANTIATE_TEST_SUITE_P(Windows, ShellDetailHeader,
                         ::testing::Values(DetailFitCase{"tabs_480", "480x800", true, false},
                                           DetailFitCase{"medium_700", "700x800", true, true},
                                           DetailFitCase{"sidebar_900", "900x800", false, true}),
                         [](const ::testing::TestParamInfo<DetailFitCase>& info) {
                           return std::string(info.param.name);
                         });

// In the default window the header is one line: the name at the start, the price and the chip at
// the page's end.
TEST(ShellDetailHeaderWide, IsOneLineInTheDefaultWindow) {
  std::vector<Stage> stages;
  stages.push_back({[] { return quotes_settled() && box_of("wl_row:SPY") && box_of("app_title"); },
                    [] { pages::open_symbol("SPY"); }});
  stages.push_back(
      {[] { return detail_of("SPY") && box_of("detail_chg").has_value(); },
       [] {
         GtkWidget* scroller =
             gtk_widget_get_ancestor(widget_of("detail_price"), GTK_TYPE_SCROLLED_WINDOW);
         ASSERT_NE(scroller, nullptr);
         graphene_rect_t name{}, price{}, chip{};
         ASSERT_TRUE(gtk_widget_compute_bounds(widget_of("detail_name"), scroller, &name));
         ASSERT_TRUE(gtk_widget_compute_bounds(widget_of("detail_price"), scroller, &price));
         ASSERT_TRUE(gtk_widget_compute_bounds(widget_of("detail_chg"), scroller, &chip));
         EXPECT_LT(price.origin.y, name.origin.y + name.size.height);
         EXPECT_GT(price.origin.x, name.origin.x + name.size.width);
         // A short name leaves the room between it and the price.
         EXPECT_GT(chip.origin.x + chip.size.width, gtk_widget_get_width(scroller) - 40.0);
       }});
  EXPECT_TRUE(run_stages({.locale = "en", .theme = "light"}, std::move(stages)));
}

// The buttons of a segmented picker, in order.
std::vector<GtkWidget*> segments_of(GtkWidget* picker) {
  std::vector<GtkWidget*> out;
  for (GtkWidget* c = gtk_widget_get_first_child(picker); c; c = gtk_widget_get_next_sibling(c)) {
    if (GTK_IS_TOGGLE_BUTTON(c)) out.push_back(c);
  }
  return out;
}

// Whether every line of the label's text starts at its beginning or after a space: no word,
// Chinese included, is broken over two lines.
bool words_whole(GtkLabel* label) {
  const std::string text = gtk_label_get_text(label);
  for (GSList* l = pango_layout_get_lines_readonly(gtk_label_get_layout(label)); l != nullptr;
       l = l->next) {
    const int start = static_cast<PangoLayoutLine*>(l->data)->start_index;
    if (start > 0 && text[static_cast<std::size_t>(start) - 1] != ' ') return false;
  }
  return true;
}

struct PickerPageCase {
  const char* locale;
  const char* window;
  bool wide;  // room for every picker on one line
};

class SymbolPagePickers : public ::testing::TestWithParam<PickerPageCase> {};

// The symbol page's segmented pickers (ranges and analyses) lie inside the page, under their
// title, with no row to scroll sideways. With room (1280 points) each takes its natural width:
// every segment's text is on one line, each picker one line high, the analysis picker as high as
// the range picker. At 480 points a segment's text may go on further lines where the page is
// narrower than the picker, but only between words and never cut.
TEST_P(SymbolPagePickers, OneLineWithRoomAndWholeWordsWithout) {
  static PickerPageCase c;
  c = GetParam();
  std::vector<Stage> stages;
  stages.push_back(
      {[] { return quotes_settled() && box_of("wl_row:DIA"); }, [] { pages::open_symbol("DIA"); }});
  stages.push_back({[] { return detail_of("DIA") && box_of("analysis_picker").has_value(); },
                    [] { scroll_to_top("analysis_picker"); }});
  stages.push_back(
      {[] { return in_view("analysis_picker"); },
       [] {
         (void)shot(std::string("symbol_pickers_") + c.locale + "_" + c.window + ".png");
         GtkWidget* page =
             gtk_widget_get_ancestor(widget_of("detail_price"), GTK_TYPE_SCROLLED_WINDOW);
         ASSERT_NE(page, nullptr);
         std::optional<double> one_line;
         for (const char* id : {"range_picker", "analysis_picker"}) {
           SCOPED_TRACE(id);
           GtkWidget* picker = widget_of(id);
           ASSERT_NE(picker, nullptr);
           // No scroll view of its own between the picker and the page, and inside the page's
           // margins.
           EXPECT_EQ(gtk_widget_get_ancestor(picker, GTK_TYPE_SCROLLED_WINDOW), page);
           graphene_rect_t b{};
           ASSERT_TRUE(gtk_widget_compute_bounds(picker, page, &b));
           EXPECT_GE(b.origin.x, 16.0 - 0.5);
           EXPECT_LE(b.origin.x + b.size.width, gtk_widget_get_width(page) - 16.0 + 0.5);
           if (c.wide) {
             if (!one_line) one_line = b.size.height;
             EXPECT_NEAR(b.size.height, *one_line, 0.5);
           }
           const std::vector<GtkWidget*> segments = segments_of(picker);
           ASSERT_EQ(segments.size(), std::string_view(id) == "range_picker" ? 5u : 4u);
           for (GtkWidget* segment : segments) {
             GtkLabel* label = label_in(segment);
             ASSERT_NE(label, nullptr);
             SCOPED_TRACE(gtk_label_get_text(label));
             const Shown shown = shown_text_of(label);
             EXPECT_FALSE(shown.ellipsized);
             EXPECT_TRUE(shown.fits);
             EXPECT_TRUE(words_whole(label));
             if (c.wide) {
               EXPECT_EQ(shown.lines, 1);
             }
             graphene_rect_t sb{};
             ASSERT_TRUE(gtk_widget_compute_bounds(segment, page, &sb));
             EXPECT_GE(sb.origin.x, b.origin.x - 0.5);
             EXPECT_LE(sb.origin.x + sb.size.width, b.origin.x + b.size.width + 0.5);
             EXPECT_NEAR(sb.size.height, b.size.height, 0.5);
           }
         }
       }});
  EXPECT_TRUE(
      run_stages({.locale = c.locale, .theme = "light", .window = c.window}, std::move(stages)));
}

INSTANTIATE_TEST_SUITE_P(Languages, SymbolPagePickers,
                         ::testing::Values(PickerPageCase{"en", "1280x800", true},
                                           PickerPageCase{"fr", "1280x800", true},
                                           PickerPageCase{"ar", "1280x800", true},
                                           PickerPageCase{"zh-CN", "1280x800", true},
                                           PickerPageCase{"en", "480x800", false},
                                           PickerPageCase{"fr", "480x800", false},
                                           PickerPageCase{"ar", "480x800", false},
                                           PickerPageCase{"zh-CN", "480x800", false}),
                         [](const ::testing::TestParamInfo<PickerPageCase>& info) {
                           std::string name =
                               std::string(info.param.locale) + "_" + info.param.window;
                           std::ranges::replace(name, '-', '_');
                           return name;
                         });

// ---- the analysis row stays under the pointer --------------------------------------------------

// A mapped menu popover in the main window (a context menu that is open).
GtkWidget* open_menu(GtkWidget* widget) {
  if (widget == nullptr) return nullptr;
  if (GTK_IS_POPOVER_MENU(widget) && gtk_widget_get_mapped(widget)) return widget;
  for (GtkWidget* c = gtk_widget_get_first_child(widget); c; c = gtk_widget_get_next_sibling(c)) {
    if (GtkWidget* found = open_menu(c)) return found;
  }
  return nullptr;
}
GtkWidget* open_menu() {
  return open_menu(GTK_WIDGET(lumo::gtk::main_window()));
}

// A right click on an analysis segment opens the page's menu where the page is: nothing scrolls
// (the page once jumped about 220 points up). Then each analysis chosen with a click leaves the
// picker where it was, the panel keeping one height, so the next click lands on a segment again.
TEST(RealInputAnalysisRow, MenuAndChoicesLeaveThePickerUnderThePointer) {
  gtk_init();
  auto input = std::make_shared<XInput>();
  if (!input->usable()) GTEST_SKIP() << "no XTEST on this display";
  struct Before {
    double offset = 0;
    int picker_y = 0;
  };
  auto before = std::make_shared<Before>();
  auto segment = [](std::size_t i) { return segments_of(widget_of("analysis_picker")).at(i); };
  std::vector<Stage> stages;
  stages.push_back(
      {[] { return quotes_settled() && box_of("wl_row:SPY"); }, [] { pages::open_symbol("SPY"); }});
  stages.push_back({[] { return detail_of("SPY") && box_of("analysis_picker").has_value(); },
                    [] {
                      scroll_to_top("analysis_picker");
                      // The picker a third of the way down the window: room above it to jump.
                      GtkWidget* page = gtk_widget_get_ancestor(widget_of("detail_price"),
                                                                GTK_TYPE_SCROLLED_WINDOW);
                      GtkAdjustment* v =
                          gtk_scrolled_window_get_vadjustment(GTK_SCROLLED_WINDOW(page));
                      gtk_adjustment_set_value(v, gtk_adjustment_get_value(v) - 160);
                    }});
  stages.push_back(
      {[] { return in_view("analysis_picker") && scroll_offset("detail_price") > 100; },
       [input, before, segment] {
         before->offset = scroll_offset("detail_price");
         before->picker_y = box_of("analysis_picker")->y;
         GtkWidget* monthly = segment(2);
         input->move_to(monthly, gtk_widget_get_width(monthly) / 2.0,
                        gtk_widget_get_height(monthly) / 2.0);
         input->click(3);
       }});
  stages.push_back({[] { return open_menu() != nullptr; },
                    [input, before] {
                      (void)shot("analysis_context_menu.png");
                      EXPECT_NEAR(scroll_offset("detail_price"), before->offset, 1.0);
                      EXPECT_NEAR(box_of("analysis_picker")->y, before->picker_y, 1);
                      input->type(GDK_KEY_Escape);
                    }});
  stages.push_back({[] { return open_menu() == nullptr; },
                    [before] { EXPECT_NEAR(scroll_offset("detail_price"), before->offset, 1.0); }});
  const std::array<const char*, 4> panels{"analysis_drawdown", "analysis_returns",
                                          "analysis_monthly", "analysis_profile"};
  for (const std::size_t i : {2u, 1u, 3u, 0u, 2u}) {
    stages.push_back({[] { return true; }, [input, segment, i] { click_at(*input, segment(i)); }});
    stages.push_back({[id = panels[i]] { return box_of(id).has_value(); },
                      [before, i] {
                        SCOPED_TRACE(i);
                        EXPECT_NEAR(box_of("analysis_picker")->y, before->picker_y, 1);
                        EXPECT_NEAR(box_of("analysis_panel")->h, charts::ANALYSIS_HEIGHT, 1);
                      }});
  }
  EXPECT_TRUE(
      run_stages({.locale = "en", .theme = "light", .window = "1280x800"}, std::move(stages)));
}

}  // namespace
}  // namespace tickora::detail_layout
