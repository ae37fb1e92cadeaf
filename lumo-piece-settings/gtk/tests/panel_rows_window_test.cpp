// The rows of the settings panel in the preferences window of the real program's window: their
// controls write their preferences and show the stored values, a stored value that does not fit
// shows the default and stays in the file, a confirmed action runs only once accepted, a link row
// opens its URL, the about route presents the about dialog with the description, and the data page
// shows in light and dark, left to right and right to left.
#include <adwaita.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "../../examples/demo_settings.hpp"
#include "lumo/core/model/nav.hpp"
#include "lumo/gtk/application.hpp"
#include "lumo/prefs/file.hpp"
#include "lumo/prefs/typed.hpp"
#include "lumo/settings/gtk/native.hpp"
#include "root_view_helpers.hpp"
#include "store_fixture.hpp"
#include "window_looks.hpp"
#include "window_run.hpp"

namespace lumo::settings::panel_rows_test {
namespace {

using pieces::window_test::Step;
using pieces::window_test::widget_of_id;
using root_test::find;

// The libadwaita row titled `title` in the main window.
GtkWidget* row_titled(std::string_view title) {
  return find(GTK_WIDGET(lumo::gtk::main_window()), [title](GtkWidget* w) -> bool {
    return ADW_IS_PREFERENCES_ROW(w) && gtk_widget_get_mapped(w) &&
           title == adw_preferences_row_get_title(ADW_PREFERENCES_ROW(w));
  });
}

// The dialog shown on top in the main window.
AdwDialog* top_dialog() {
  return adw_application_window_get_visible_dialog(
      ADW_APPLICATION_WINDOW(lumo::gtk::main_window()));
}

std::string label_of(std::string_view id) {
  GtkWidget* w = widget_of_id(id);
  GtkWidget* label =
      w == nullptr ? nullptr : find(w, [](GtkWidget* c) -> bool { return GTK_IS_LABEL(c); });
  return label != nullptr ? gtk_label_get_text(GTK_LABEL(label)) : "";
}

GtkWidget* switch_of(std::string_view id) {
  GtkWidget* w = widget_of_id(id);
  return w == nullptr ? nullptr : find(w, [](GtkWidget* c) -> bool { return GTK_IS_SWITCH(c); });
}

void click(std::string_view id) {
  GtkWidget* w = widget_of_id(id);
  ASSERT_NE(w, nullptr) << id;
  GtkWidget* button =
      GTK_IS_BUTTON(w) ? w : find(w, [](GtkWidget* c) -> bool { return GTK_IS_BUTTON(c); });
  ASSERT_NE(button, nullptr) << id;
  g_signal_emit_by_name(button, "clicked");
}

class PanelRows : public prefs::testing::StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    set_env("LUMO_THEME", "light");
    set_env("LUMO_LOCALE", "en");
  }
};

// How a test shows the demo settings with the native panel.
struct PanelWindow {
  std::shared_ptr<demo::Counters> counters = std::make_shared<demo::Counters>();
  double height = 1100;          // of the 900 wide main window
  bool sized = true;             // the preferences window 620 by 1000, room for every row
  std::function<void()> before;  // in the root view, before the panel and settings are installed
};

// Runs `steps` in the main window with the native panel and the demo settings installed, and
// animations off so that dialogs and pages show where they end up.
void run_panel(PanelWindow w, std::vector<Step> steps) {
  pieces::window_test::run_window(
      900, w.height,
      [w](core::NodeId) {
        g_object_set(gtk_settings_get_default(), "gtk-enable-animations", FALSE, nullptr);
        if (w.before) w.before();
        gtk::install_native_panel();
        const auto installed = demo::install(w.counters);
        if (w.sized) installed->size = {620.0, 1000.0};
      },
      std::move(steps));
}

TEST_F(PanelRows, ControlsActionsAndLinksReachTheSettings) {
  auto counters = std::make_shared<demo::Counters>();
  auto opened = std::make_shared<std::vector<std::string>>();
  run_panel(
      {.counters = counters,
       .before =
           [opened] {
             gtk::set_link_opener([opened](const std::string& url) { opened->push_back(url); });
           }},
      {
          Step{"main window shown", nullptr, [] { ASSERT_TRUE(open_page("data")); }},
          Step{"panel shown",
               [] {
                 GtkWidget* plus = widget_of_id("pref_increment:retries");
                 return plus != nullptr && gtk_widget_get_mapped(plus);
               },
               [] {
                 EXPECT_EQ(label_of("retries"), "2");
                 // The stepper stops at its bound: "+" three times reaches 5 and is refused then.
                 for (int i = 0; i < 3; ++i) click("pref_increment:retries");
               }},
          Step{"stepper at its bound",
               [] { return demo::kRetries.signal().get_untracked() == 5.0; },
               [counters] {
                 EXPECT_FALSE(gtk_widget_get_sensitive(widget_of_id("pref_increment:retries")));
                 EXPECT_TRUE(gtk_widget_get_sensitive(widget_of_id("pref_decrement:retries")));
                 // The switch in its row.
                 GtkWidget* sw = switch_of("demo_toggle");
                 ASSERT_NE(sw, nullptr);
                 gtk_switch_set_active(GTK_SWITCH(sw), TRUE);
                 // A confirmed action asks first.
                 g_signal_emit_by_name(row_titled("Clear cache"), "activated");
                 EXPECT_EQ(counters->cleared, 0);
               }},
          Step{"confirmation shown", [] { return ADW_IS_ALERT_DIALOG(top_dialog()); },
               [counters] {
                 EXPECT_TRUE(demo::kDemo.signal().get_untracked());
                 AdwDialog* alert = top_dialog();
                 EXPECT_STREQ(adw_alert_dialog_get_heading(ADW_ALERT_DIALOG(alert)), "Clear cache");
                 EXPECT_STREQ(adw_alert_dialog_get_response_label(ADW_ALERT_DIALOG(alert), "ok"),
                              "Clear");
                 g_signal_emit_by_name(alert, "response", "cancel");
                 adw_dialog_force_close(alert);
                 EXPECT_EQ(counters->cleared, 0);
               }},
          Step{"declined", [] { return !ADW_IS_ALERT_DIALOG(top_dialog()); },
               [] { g_signal_emit_by_name(row_titled("Clear cache"), "activated"); }},
          Step{"asked again", [] { return ADW_IS_ALERT_DIALOG(top_dialog()); },
               [counters, opened] {
                 AdwDialog* alert = top_dialog();
                 g_signal_emit_by_name(alert, "response", "ok");
                 adw_dialog_force_close(alert);
                 EXPECT_EQ(counters->cleared, 1);
                 // A link row opens its URL.
                 g_signal_emit_by_name(row_titled("Data provider"), "activated");
                 EXPECT_EQ(*opened, (std::vector<std::string>{"https://example.com/quotes"}));
               }},
          Step{"accepted", [] { return !ADW_IS_ALERT_DIALOG(top_dialog()); },
               [] {
                 prefs::typed::flush();
                 const auto stored = prefs::file::load();
                 EXPECT_EQ(stored.at("tickora.demo"), "true");
                 EXPECT_EQ(stored.at("tickora.retries"), "5");
                 close_preferences_window();
                 gtk::set_link_opener(nullptr);
                 uninstall();
               }},
      });
}

TEST_F(PanelRows, StoredValuesShowAndOnesThatDoNotFitStayInTheFile) {
  run_panel({.before =
                 [] {
                   // What a previous run left: a proxy, the demo switched on, retries past the
                   // stepper's end.
                   ASSERT_TRUE(prefs::file::set("tickora.demo", "true").has_value());
                   ASSERT_TRUE(prefs::file::set("tickora.proxy", "socks5://p").has_value());
                   ASSERT_TRUE(prefs::file::set("tickora.retries", "99").has_value());
                 }},
            {
                Step{"main window shown", nullptr, [] { ASSERT_TRUE(open_page("data")); }},
                Step{"panel shown",
                     [] {
                       GtkWidget* field = widget_of_id("proxy_field");
                       return field != nullptr && gtk_widget_get_mapped(field);
                     },
                     [] {
                       GtkWidget* sw = switch_of("demo_toggle");
                       ASSERT_NE(sw, nullptr);
                       EXPECT_TRUE(gtk_switch_get_active(GTK_SWITCH(sw)));
                       GtkWidget* field = widget_of_id("proxy_field");
                       GtkWidget* entry =
                           GTK_IS_EDITABLE(field) ? field : find(field, [](GtkWidget* c) -> bool {
                             return GTK_IS_EDITABLE(c);
                           });
                       ASSERT_NE(entry, nullptr);
                       EXPECT_STREQ(gtk_editable_get_text(GTK_EDITABLE(entry)), "socks5://p");
                       EXPECT_EQ(label_of("retries"), "2");  // the default
                       prefs::typed::flush();
                       EXPECT_EQ(prefs::file::load().at("tickora.retries"), "99");
                       close_preferences_window();
                       uninstall();
                     }},
            });
}

TEST_F(PanelRows, AboutRouteShowsTheDescriptionInTheAboutDialog) {
  run_panel(
      {.height = 900, .sized = false},
      {
          Step{"main window shown", nullptr, [] { ASSERT_TRUE(core::nav::open_route("about")); }},
          Step{"about shown", [] { return ADW_IS_ABOUT_DIALOG(top_dialog()); },
               [] {
                 AdwAboutDialog* about = ADW_ABOUT_DIALOG(top_dialog());
                 EXPECT_STREQ(adw_about_dialog_get_application_name(about), "Tickora");
                 EXPECT_STREQ(adw_about_dialog_get_version(about), "0.1.7 (9)");
                 EXPECT_STREQ(adw_about_dialog_get_comments(about), "Market quotes at a glance");
                 EXPECT_STREQ(adw_about_dialog_get_website(about), "https://example.com/lumo");
                 EXPECT_STREQ(adw_about_dialog_get_copyright(about),
                              "© 2026 The Tickora developers");
                 pieces::window_test::capture("panel_about_dialog.png");
                 adw_dialog_force_close(top_dialog());
               }},
          Step{"about closed", [] { return top_dialog() == nullptr; }, [] { uninstall(); }},
      });
}

class PanelLooks : public looks::LookTest {};

// The data page in light and dark, left to right and right to left: the page's titles in the
// language, the controls at the rows' ends, the surface as light or dark as the theme.
TEST_P(PanelLooks, DataPage) {
  const looks::Look look = GetParam();
  run_panel({}, {
                    Step{"main window shown", nullptr, [] { ASSERT_TRUE(open_page("data")); }},
                    Step{"panel shown",
                         [] {
                           GtkWidget* toggle = widget_of_id("demo_toggle");
                           return toggle != nullptr && gtk_widget_get_mapped(toggle);
                         },
                         [look] {
                           GtkWidget* row = gtk_widget_get_ancestor(widget_of_id("demo_toggle"),
                                                                    ADW_TYPE_ACTION_ROW);
                           ASSERT_NE(row, nullptr);
                           GtkWidget* stack = gtk_widget_get_ancestor(row, ADW_TYPE_VIEW_STACK);
                           ASSERT_NE(stack, nullptr);
                           AdwViewStackPage* general = adw_view_stack_get_page(
                               ADW_VIEW_STACK(stack),
                               adw_view_stack_get_child_by_name(ADW_VIEW_STACK(stack), "general"));
                           ASSERT_NE(general, nullptr);
                           EXPECT_STREQ(adw_view_stack_page_get_title(general), look.general);
                           // The switch and the stepper stand at their rows' end.
                           for (const char* id : {"demo_toggle", "pref_increment:retries"}) {
                             SCOPED_TRACE(id);
                             GtkWidget* control = widget_of_id(id);
                             GtkWidget* in = gtk_widget_get_ancestor(control, ADW_TYPE_ACTION_ROW);
                             auto at = pieces::window_test::origin_in(control, in);
                             ASSERT_TRUE(at.has_value());
                             EXPECT_EQ(at->x < gtk_widget_get_width(in) / 2.0, look.rtl);
                           }
                           auto pixels = pieces::window_test::capture(std::string("panel_data_") +
                                                                      look.name + ".png");
                           // The page's surface beside its rows, near the window's bottom.
                           GtkWidget* main = GTK_WIDGET(lumo::gtk::main_window());
                           graphene_rect_t page{};
                           ASSERT_TRUE(gtk_widget_compute_bounds(stack, main, &page));
                           const auto px =
                               pixels.at(static_cast<int>(page.origin.x) + 24,
                                         static_cast<int>(page.origin.y + page.size.height) - 12);
                           EXPECT_EQ(looks::reads_dark(px), look.dark())
                               << px.r << "," << px.g << "," << px.b;
                           close_preferences_window();
                           uninstall();
                         }},
                });
}

INSTANTIATE_TEST_SUITE_P(Looks, PanelLooks, ::testing::ValuesIn(looks::kLooks), looks::look_name);

}  // namespace
}  // namespace lumo::settings::panel_rows_test
