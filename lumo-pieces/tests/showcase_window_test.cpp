// The showcase page in the real program's window, drawn by GTK: what a person sees of its texts,
// its link and its gauge, and how the same widgets follow the page's signals.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <string>

#include "lumo/core/tree.hpp"
#include "lumo/gtk/application.hpp"
#include "lumo/pieces/piece.hpp"
#include "showcase_page.hpp"
#include "window_run.hpp"

namespace lumo::pieces::showcase {
namespace {

using window_test::capture;
using window_test::origin_in;
using window_test::Step;
using window_test::widget_of_id;

bool green(const gtk::WindowPixels::Rgba& p) {
  // The gauge's colour is (51, 153, 76).
  return std::abs(p.r - 51) < 12 && std::abs(p.g - 153) < 12 && std::abs(p.b - 76) < 12;
}

// The pixel at (x, y) of `widget`, in the captured window.
gtk::WindowPixels::Rgba pixel_of(const gtk::WindowPixels& shot, GtkWidget* widget, double x,
                                 double y) {
  std::optional<graphene_point_t> at = origin_in(widget, GTK_WIDGET(gtk::main_window()));
  if (!at || shot.width == 0 || at->x + x >= shot.width || at->y + y >= shot.height) return {};
  return shot.at(static_cast<int>(at->x + x), static_cast<int>(at->y + y));
}

TEST(ShowcaseWindow, ShowsThePageAndFollowsItsSignalsInPlace) {
  static std::optional<PageState> state;
  static GtkWidget* symbol_before = nullptr;
  static GtkWidget* gauge_before = nullptr;
  window_test::run_window(
      720, 480,
      [](core::NodeId root) {
        state = make_state();
        build_page(root, *state);
      },
      {
          Step{"page shown",
               [] {
                 GtkWidget* title = widget_of_id("showcase_title");
                 return title != nullptr && gtk_widget_get_mapped(title) &&
                        gtk_widget_get_width(title) > 0;
               },
               [] {
                 const gtk::WindowPixels shot = capture("showcase_window.png");
                 GtkWidget* root = gtk::main_root_widget();
                 GtkWidget* title = widget_of_id("showcase_title");
                 ASSERT_TRUE(GTK_IS_LABEL(title));
                 EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(title)), "Pieces");
                 // The page's padding puts the title at the content's top-left corner, inset
                 // on both sides by the largest spacing step.
                 const double inset = spacing_points(SpacingStep::S4);
                 std::optional<graphene_point_t> at = origin_in(title, root);
                 ASSERT_TRUE(at.has_value());
                 EXPECT_NEAR(at->x, inset, 1.0);
                 EXPECT_NEAR(at->y, inset, 1.0);

                 // The link sits on the title's row, to its right, and opens the page's
                 // address.
                 GtkWidget* link = widget_of_id("showcase_link");
                 ASSERT_TRUE(GTK_IS_LABEL(link));
                 EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(link)), "Documentation");
                 EXPECT_NE(std::string(gtk_label_get_label(GTK_LABEL(link)))
                               .find("href=\"https://example.org/lumo\""),
                           std::string::npos)
                     << gtk_label_get_label(GTK_LABEL(link));
                 std::optional<graphene_point_t> link_at = origin_in(link, root);
                 ASSERT_TRUE(link_at.has_value());
                 EXPECT_GT(link_at->x, at->x + gtk_widget_get_width(title) + 100);
                 EXPECT_LT(std::abs((link_at->y + gtk_widget_get_height(link) / 2.0) -
                                    (at->y + gtk_widget_get_height(title) / 2.0)),
                           gtk_widget_get_height(title) / 2.0);

                 GtkWidget* symbol = widget_of_id("showcase_symbol");
                 ASSERT_TRUE(GTK_IS_LABEL(symbol));
                 EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(symbol)), "Tracking BTC-USD");
                 EXPECT_EQ(widget_of_id("showcase_notice"), nullptr);

                 // The gauge: a capsule scaled to 0.6 about its centre, 120 x 24.
                 GtkWidget* gauge = widget_of_id("showcase_gauge");
                 ASSERT_NE(gauge, nullptr);
                 EXPECT_EQ(gtk_widget_get_width(gauge), 120);
                 EXPECT_EQ(gtk_widget_get_height(gauge), 24);
                 EXPECT_TRUE(green(pixel_of(shot, gauge, 60, 12)));
                 EXPECT_TRUE(green(pixel_of(shot, gauge, 30, 12)));
                 EXPECT_FALSE(green(pixel_of(shot, gauge, 10, 12)));
                 // The logo beside it: the blue of its tile near a corner, the white of its
                 // rising line inside.
                 GtkWidget* logo = widget_of_id("showcase_logo");
                 ASSERT_NE(logo, nullptr);
                 const gtk::WindowPixels::Rgba tile = pixel_of(shot, logo, 12, 5);
                 EXPECT_TRUE(tile.b > 180 && tile.r < 90)
                     << tile.r << "," << tile.g << "," << tile.b;
                 int white = 0;
                 for (int y = 4; y < 20; ++y) {
                   for (int x = 4; x < 20; ++x) {
                     const gtk::WindowPixels::Rgba p = pixel_of(shot, logo, x, y);
                     if (std::min({p.r, p.g, p.b}) > 230) ++white;
                   }
                 }
                 EXPECT_GT(white, 8);
                 symbol_before = symbol;
                 gauge_before = gauge;

                 state->symbol.set("ETH-USD");
                 state->level.set(0.3);
                 state->notice.set(true);
               }},
          Step{"notice shown",
               [] {
                 GtkWidget* notice = widget_of_id("showcase_notice");
                 return notice != nullptr && gtk_widget_get_mapped(notice);
               },
               [] {
                 const gtk::WindowPixels shot = capture("showcase_window_changed.png");
                 // The same label and canvas widgets show the new values.
                 GtkWidget* symbol = widget_of_id("showcase_symbol");
                 EXPECT_EQ(symbol, symbol_before);
                 EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(symbol)), "Tracking ETH-USD");
                 GtkWidget* gauge = widget_of_id("showcase_gauge");
                 EXPECT_EQ(gauge, gauge_before);
                 EXPECT_TRUE(green(pixel_of(shot, gauge, 60, 12)));
                 EXPECT_FALSE(green(pixel_of(shot, gauge, 30, 12)));
                 // The notice appears below the gauge.
                 GtkWidget* notice = widget_of_id("showcase_notice");
                 ASSERT_TRUE(GTK_IS_LABEL(notice));
                 EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(notice)), "Showing demo data");
                 GtkWidget* root = gtk::main_root_widget();
                 EXPECT_GT(origin_in(notice, root)->y, origin_in(gauge, root)->y + 24);
                 state->notice.set(false);
               }},
          Step{"notice gone", [] { return widget_of_id("showcase_notice") == nullptr; }, {}},
      });
}

}  // namespace
}  // namespace lumo::pieces::showcase
