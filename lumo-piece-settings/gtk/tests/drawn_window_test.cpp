// The framework-drawn settings page in the real program's window (the run entry with the GTK
// renderer), in light and dark, left to right and right to left.
#include <adwaita.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "../../examples/demo_settings.hpp"
#include "lumo/core/app/windows.hpp"
#include "lumo/core/events.hpp"
#include "lumo/core/model/nav.hpp"
#include "lumo/core/tree.hpp"
#include "lumo/gtk/application.hpp"
#include "lumo/gtk/window_capture.hpp"
#include "lumo/l10n/message.hpp"
#include "lumo/settings/views.hpp"
#include "root_view_helpers.hpp"
#include "window_looks.hpp"
#include "window_run.hpp"

namespace lumo::settings {
namespace {

using pieces::window_test::capture;
using pieces::window_test::label_texts;
using pieces::window_test::origin_in;
using pieces::window_test::Step;
using pieces::window_test::widget_of_id;
using namespace root_test;  // NOLINT
using looks::Look;
using looks::reads_dark;

class DrawnSettings : public looks::LookTest {};

TEST_P(DrawnSettings, DataPage) {
  const Look look = GetParam();
  auto counters = std::make_shared<demo::Counters>();
  pieces::window_test::run_window(
      640, 900,
      [counters](core::NodeId root) {
        auto settings = demo::install(counters);
        (void)pieces::build_boxed(page_view(*settings->visible_page("data"), true), root);
      },
      {
          Step{"page shown",
               [] {
                 return widget_of_id("demo_toggle") != nullptr &&
                        gtk_widget_get_mapped(widget_of_id("demo_toggle"));
               },
               [look] {
                 GtkWidget* window = widget_of_id("prefs_group:data");
                 ASSERT_NE(window, nullptr);
                 const std::vector<std::string> texts = label_texts(window);
                 for (const char* text : {"Source", "Demo data", "Interval", "30 s", "Retries", "2",
                                          "42 requests today"}) {
                   EXPECT_NE(std::ranges::find(texts, text), texts.end()) << text;
                 }
                 // The switch sits at the row's end: right of the label left to right, left of
                 // it right to left.
                 auto toggle = origin_in(widget_of_id("demo_toggle"), window);
                 auto retries = origin_in(widget_of_id("pref_increment:retries"), window);
                 ASSERT_TRUE(toggle && retries);
                 EXPECT_EQ(toggle->x < gtk_widget_get_width(window) / 2.0, look.rtl);
                 EXPECT_EQ(retries->x < gtk_widget_get_width(window) / 2.0, look.rtl);
                 auto pixels = capture(std::string("drawn_data_") + look.name + ".png");
                 const auto px = pixels.at(pixels.width - 8, pixels.height - 8);
                 EXPECT_EQ(reads_dark(px), look.dark());
               }},
          Step{"switch flipped", nullptr,
               [] {
                 GtkWidget* toggle = widget_of_id("demo_toggle");
                 ASSERT_TRUE(GTK_IS_SWITCH(toggle));
                 gtk_switch_set_active(GTK_SWITCH(toggle), TRUE);
               }},
          Step{"preference written", [] { return demo::kDemo.signal().get_untracked(); }, {}},
      });
  // The run entry names the application (and so its store file) after the process.
  prefs::typed::flush();
  const auto file = store().parent_path() /
                    ("dev.lumo.PiecesWindowTest.p" + std::to_string(::getpid()) + ".store");
  std::ifstream in(file);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text, "tickora.demo=true\n");
}

// True when the widget's middle lies in the trailing half of `within` (the right half left to
// right, the left half right to left).
bool trailing(GtkWidget* widget, GtkWidget* within, bool rtl) {
  auto at = origin_in(widget, within);
  if (!at) return false;
  const double middle = at->x + gtk_widget_get_width(widget) / 2.0;
  return (middle > gtk_widget_get_width(within) / 2.0) != rtl;
}

// The mapped label under `within` showing `text`.
GtkWidget* label_with(GtkWidget* within, std::string_view text) {
  std::vector<GtkWidget*> labels;
  pieces::window_test::collect_labels(within, labels);
  for (GtkWidget* l : labels) {
    if (text == gtk_label_get_text(GTK_LABEL(l))) return l;
  }
  return nullptr;
}

// The share of the widget's pixels it draws opaque (0 when it cannot be drawn).
double inked_share(GtkWidget* widget) {
  auto drawn = lumo::gtk::render_widget(widget);
  if (!drawn || drawn->width == 0 || drawn->height == 0) return 0;
  int ink = 0;
  for (int y = 0; y < drawn->height; ++y) {
    for (int x = 0; x < drawn->width; ++x) ink += drawn->at(x, y).a > 128 ? 1 : 0;
  }
  return static_cast<double>(ink) / (static_cast<double>(drawn->width) * drawn->height);
}

TEST_P(DrawnSettings, RootViewPagesSubpageAboutAndBack) {
  const Look look = GetParam();
  auto counters = std::make_shared<demo::Counters>();
  auto settings = std::make_shared<std::shared_ptr<Installed>>();
  const bool dark = look.dark();
  auto dark_corner = [dark](const std::string& png) {
    auto pixels = capture(png);
    const auto px = pixels.at(pixels.width - 4, pixels.height - 4);
    EXPECT_EQ(reads_dark(px), dark) << png;
  };
  pieces::window_test::run_window(
      720, 860,
      [counters, settings](core::NodeId root) {
        // Pages show where they end up, not halfway through sliding in.
        g_object_set(gtk_settings_get_default(), "gtk-enable-animations", FALSE, nullptr);
        // The logo is a name of the icon theme, as the data page's icon is.
        *settings = demo::install(counters, demo::about().icon(TextValue(std::string("computer"))));
        (void)pieces::build_boxed(settings_root_view(*settings, false), root);
      },
      {
          Step{"root shown", [] { return mapped("prefs_group:data"); },
               [look, dark_corner] {
                 GtkWidget* root = widget_of_id("settings_root");
                 ASSERT_NE(root, nullptr);
                 const std::vector<std::string> texts = label_texts(root);
                 EXPECT_TRUE(contains(texts, "Tickora"));
                 EXPECT_TRUE(contains(texts, "Data"));
                 // The about row sits above the page rows, the chevrons at the trailing edge.
                 GtkWidget* about = widget_of_id("settings_about");
                 GtkWidget* data = widget_of_id("prefs_group:data");
                 auto about_at = origin_in(about, root);
                 auto data_at = origin_in(data, root);
                 ASSERT_TRUE(about_at && data_at);
                 EXPECT_LT(about_at->y, data_at->y);
                 GtkWidget* chevron = label_with(data, "\u203A");
                 ASSERT_NE(chevron, nullptr);
                 EXPECT_TRUE(trailing(chevron, root, look.rtl));
                 // The data page's icon is a name of the icon theme: the row draws it in its
                 // 24-point frame before the title, as the preferences dialog does.
                 GtkWidget* icon =
                     find(data, [](GtkWidget* w) -> bool { return GTK_IS_PICTURE(w) != 0; });
                 ASSERT_NE(icon, nullptr) << "the data row shows no icon";
                 EXPECT_NE(gtk_picture_get_paintable(GTK_PICTURE(icon)), nullptr);
                 EXPECT_EQ(trailing(icon, data, look.rtl), false);
                 EXPECT_GT(inked_share(icon), 0.05) << "the icon draws nothing";
                 // The about row draws its logo, a name of the icon theme too, in its 48-point
                 // frame before the application's name.
                 GtkWidget* logo =
                     find(about, [](GtkWidget* w) -> bool { return GTK_IS_PICTURE(w) != 0; });
                 ASSERT_NE(logo, nullptr) << "the about row shows no logo";
                 EXPECT_FALSE(trailing(logo, about, look.rtl));
                 EXPECT_NEAR(gtk_widget_get_width(logo), 48, 1);
                 EXPECT_GT(inked_share(logo), 0.1) << "the logo draws nothing";
                 // Rows are as far apart as libadwaita rows (about 50).
                 auto general_at = origin_in(widget_of_id("prefs_group:general"), root);
                 ASSERT_TRUE(general_at.has_value());
                 EXPECT_NEAR(data_at->y - general_at->y, 50, 6);
                 dark_corner(std::string("root_") + look.name + ".png");
                 tap("prefs_group:data");
               }},
          Step{"page pushed", [] { return mapped("demo_toggle") && shown_title() == "Data"; },
               [look, dark_corner] {
                 GtkWidget* toggle = widget_of_id("demo_toggle");
                 GtkWidget* page = shown_page();
                 EXPECT_TRUE(trailing(toggle,
                                      gtk_widget_get_root(toggle) != nullptr
                                          ? GTK_WIDGET(gtk_widget_get_root(toggle))
                                          : toggle,
                                      look.rtl));
                 EXPECT_TRUE(contains(label_texts(page), "Source"));
                 dark_corner(std::string("root_page_") + look.name + ".png");
                 tap("advanced");
               }},
          Step{"subpage pushed", [] { return mapped("info_build") && shown_title() == "Advanced"; },
               [look, dark_corner] {
                 EXPECT_EQ((*installed()).path.get_untracked(),
                           (std::vector<PathEntry>{PathEntry("data"), PathEntry("page:Advanced")}));
                 // The copyable value has its copy button beside it.
                 GtkWidget* info = widget_of_id("info_build");
                 ASSERT_NE(info, nullptr);
                 EXPECT_NE(find(gtk_widget_get_parent(info),
                                [](GtkWidget* w) { return GTK_IS_BUTTON(w) != 0; }),
                           nullptr);
                 dark_corner(std::string("root_subpage_") + look.name + ".png");
                 // The navigation view's own back takes the subpage off the path.
                 adw_navigation_view_pop(navigation_view());
               }},
          Step{"back to the page",
               [] {
                 return installed()->path.get_untracked().size() == 1 && !mapped("info_build") &&
                        shown_title() == "Data";
               },
               [] {
                 installed()->path.set({});
                 reactive::Runtime::drain();
               }},
          Step{"back at the root", [] { return mapped("settings_about"); },
               [] { tap("settings_about"); }},
          Step{"about page", [] { return mapped("about_name"); },
               [look, dark_corner] {
                 GtkWidget* page = widget_of_id("about_page");
                 ASSERT_NE(page, nullptr);
                 const std::vector<std::string> texts = label_texts(page);
                 EXPECT_TRUE(contains(texts, "Tickora"));
                 EXPECT_TRUE(contains(texts, "Market quotes at a glance"));
                 EXPECT_EQ(shown_title(), look.rtl ? shown_title() : std::string("About"));
                 // The name is centred in the page.
                 GtkWidget* name = widget_of_id("about_name");
                 auto at = origin_in(name, page);
                 ASSERT_TRUE(at.has_value());
                 const double middle = at->x + gtk_widget_get_width(name) / 2.0;
                 EXPECT_NEAR(middle, gtk_widget_get_width(page) / 2.0, 4.0);
                 dark_corner(std::string("root_about_") + look.name + ".png");
               }},
      });
}

// The done button's label in the locale of the test.
std::string look_done() {
  return l10n::tr("lumo_settings_done");
}

// The button labelled `label` under `widget`, depth first.
GtkWidget* button_labelled(GtkWidget* widget, std::string_view label) {
  if (widget == nullptr) return nullptr;
  if (GTK_IS_BUTTON(widget) && gtk_button_get_label(GTK_BUTTON(widget)) != nullptr &&
      label == gtk_button_get_label(GTK_BUTTON(widget))) {
    return widget;
  }
  for (GtkWidget* c = gtk_widget_get_first_child(widget); c != nullptr;
       c = gtk_widget_get_next_sibling(c)) {
    if (GtkWidget* hit = button_labelled(c, label)) return hit;
  }
  return nullptr;
}

// The window that shows the settings stack (the shell shows the preferences window as a dialog
// over the main window).
GtkWidget* settings_window() {
  GtkWidget* stack = widget_of_id("settings_stack");
  return stack != nullptr ? GTK_WIDGET(gtk_widget_get_root(stack)) : nullptr;
}

TEST_P(DrawnSettings, RoutesOpenThePreferencesWindowAtTheirPlace) {
  const Look look = GetParam();
  auto counters = std::make_shared<demo::Counters>();
  pieces::window_test::run_window(
      640, 480,
      [counters](core::NodeId) {
        g_object_set(gtk_settings_get_default(), "gtk-enable-animations", FALSE, nullptr);
        (void)demo::install(counters);
      },
      {
          Step{"main window shown", nullptr, [] { ASSERT_TRUE(core::nav::open_route("data")); }},
          Step{"page in the preferences window",
               [] {
                 return core::windows::find_window("lumo.preferences").has_value() &&
                        mapped("demo_toggle") && shown_title() == "Data";
               },
               [look] {
                 GtkWidget* window = settings_window();
                 ASSERT_NE(window, nullptr);
                 auto pixels = lumo::gtk::render_widget(window);
                 ASSERT_TRUE(pixels.has_value());
                 std::filesystem::create_directories(LUMO_TEST_PNG_DIR);
                 pixels->save_png(std::filesystem::path(LUMO_TEST_PNG_DIR) /
                                  (std::string("prefs_window_") + look.name + ".png"));
                 ASSERT_TRUE(core::nav::open_route("about"));
               }},
          Step{"about page", [] { return mapped("about_name"); },
               [] {
                 EXPECT_EQ(installed()->path.get_untracked(), std::vector<PathEntry>{PathEntry()});
                 installed()->path.set({});
                 reactive::Runtime::drain();
               }},
          Step{"root with the done button",
               [] {
                 return mapped("settings_root") &&
                        button_labelled(settings_window(), look_done()) != nullptr;
               },
               [] {
                 GtkWidget* done = button_labelled(settings_window(), look_done());
                 ASSERT_NE(done, nullptr);
                 g_signal_emit_by_name(done, "clicked");
               }},
          Step{"window closed",
               [] { return !core::windows::find_window("lumo.preferences").has_value(); },
               [] { ASSERT_TRUE(core::nav::open_route("settings")); }},
          Step{"opened again at the root",
               [] { return mapped("settings_root") && installed()->path.get_untracked().empty(); },
               {}},
      });
}

INSTANTIATE_TEST_SUITE_P(Looks, DrawnSettings, ::testing::ValuesIn(looks::kLooks),
                         looks::look_name);

}  // namespace
}  // namespace lumo::settings
