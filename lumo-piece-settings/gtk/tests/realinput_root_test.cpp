// The settings root view in the real program's window, driven with real pointer input through the
// X server: a page row pushes its page, a navigation row its subpage, the header's back button
// goes back, and the about row shows the about page. Runs alone (RealInput*).
#include <adwaita.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <memory>
#include <string>

#include "../../examples/demo_settings.hpp"
#include "lumo/core/tree.hpp"
#include "lumo/settings/views.hpp"
#include "root_view_helpers.hpp"
#include "store_fixture.hpp"
#include "window_run.hpp"
#include "x_input.hpp"

namespace lumo::settings {
namespace {

using pieces::window_test::capture;
using pieces::window_test::Step;
using pieces::window_test::widget_of_id;
using namespace root_test;  // NOLINT

class RealInputRootView : public prefs::testing::StoreTest {};

// Each step pairs a condition with an action, and that action brings about the next step's
// condition, so the order of the steps is the route through the view: root, Data, Advanced, back
// to Data, back to the root, About.
TEST_F(RealInputRootView, RowsPushPagesAndTheHeaderGoesBack) {
  set_env("LUMO_THEME", "light");
  // The steps compare page titles with English text such as "Data" and "About", so the locale is
  // pinned.
  set_env("LUMO_LOCALE", "en");
  auto input = std::make_shared<lumo::gtk::testing::XInput>();
  auto counters = std::make_shared<demo::Counters>();
  // Aims at the widget's centre, so a 400 by 40 row is hit at (200, 20). A failed ASSERT leaves
  // only this lambda, not the test.
  auto click = [input](std::string_view id) {
    GtkWidget* w = widget_of_id(id);
    ASSERT_NE(w, nullptr) << id;
    input->move_to(w, gtk_widget_get_width(w) / 2.0, gtk_widget_get_height(w) / 2.0);
    input->click(1);
  };
  // Dereferences installed(), so it may run only after demo::install in the build callback below.
  auto path = [] { return installed()->path.get_untracked(); };
  pieces::window_test::run_window(
      720, 900,
      [counters, input](core::NodeId root) {
        // Returns from the build callback before the view is built when input can't be sent.
        ASSERT_TRUE(input->usable()) << "needs X11 with XTEST (run under Xvfb)";
        // With animations on, a page could still be sliding when a click's position is worked out.
        g_object_set(gtk_settings_get_default(), "gtk-enable-animations", FALSE, nullptr);
        (void)pieces::build_boxed(settings_root_view(demo::install(counters), false), root);
      },
      {
          Step{"root shown", [] { return mapped("prefs_group:data"); },
               [click] { click("prefs_group:data"); }},
          Step{"page pushed", [] { return mapped("advanced") && shown_title() == "Data"; },
               [click, path] {
                 EXPECT_EQ(path(), std::vector<PathEntry>{PathEntry("data")});
                 click("advanced");
               }},
          Step{"subpage pushed", [] { return mapped("info_build") && shown_title() == "Advanced"; },
               [input] {
                 capture("realinput_root_subpage.png");
                 GtkWidget* back = back_button();
                 ASSERT_NE(back, nullptr);
                 input->move_to(back, gtk_widget_get_width(back) / 2.0,
                                gtk_widget_get_height(back) / 2.0);
                 input->click(1);
               }},
          Step{"back on the page",
               [path] {
                 // The path alone could change before the widgets do, so the title and the mapped
                 // row are checked too.
                 return path().size() == 1 && shown_title() == "Data" && mapped("advanced");
               },
               [input] {
                 // Looked up again because back_button() searches the visible page, which is now
                 // Data and no longer the subpage.
                 GtkWidget* back = back_button();
                 ASSERT_NE(back, nullptr);
                 input->move_to(back, gtk_widget_get_width(back) / 2.0,
                                gtk_widget_get_height(back) / 2.0);
                 input->click(1);
               }},
          Step{"back at the root", [path] { return path().empty() && mapped("settings_about"); },
               [click] { click("settings_about"); }},
          Step{"about page", [] { return mapped("about_name"); },
               [path] {
                 // The about page is a default-constructed entry, unlike "data" above, which
                 // carries an id.
                 EXPECT_EQ(path(), std::vector<PathEntry>{PathEntry()});
                 EXPECT_EQ(shown_title(), "About");
               }},
      });
}

}  // namespace
}  // namespace lumo::settings
