// The window in its language: the framework's standard menus beside the application's own, a load
// error's sentence, and French switched to English while the program runs.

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
#include "lumo/gtk/menus.hpp"
#include "lumo/gtk/window_capture.hpp"
#include "lumo/l10n/locale.hpp"
#include "lumo/l10n/message.hpp"
#include "lumo/localization_ui/text.hpp"
#include "pages/common/pages.hpp"
#include "tests/app/harness.hpp"

namespace tickora::window_language {
namespace {

namespace gtk = lumo::gtk;
using namespace app_test;

// The labels of the menu bar's entries and submenus, depth first.
void collect_menu_labels(GMenuModel* model, std::vector<std::string>& out) {
  for (int i = 0; i < g_menu_model_get_n_items(model); ++i) {
    gchar* text = nullptr;
    if (g_menu_model_get_item_attribute(model, i, G_MENU_ATTRIBUTE_LABEL, "s", &text)) {
      out.push_back(lumo::l10n::strip_bidi_isolates(text));
    }
    g_free(text);
    GMenuLinkIter* links = g_menu_model_iterate_item_links(model, i);
    GMenuModel* child = nullptr;
    while (g_menu_link_iter_get_next(links, nullptr, &child)) {
      collect_menu_labels(child, out);
      g_object_unref(child);
    }
    g_object_unref(links);
  }
}

// In Arabic the framework's standard menus (Edit, View, Help) and the commands they hold read in
// Arabic beside the application's own menu, as the application's texts do.
TEST(ShellMenuBar, StandardMenusReadInTheWindowsLanguage) {
  std::vector<Stage> stages;
  stages.push_back(
      {[] { return gtk::installed_menu_bar() != nullptr && box_of("wl_row:SPY"); },
       [] {
         std::vector<std::string> labels;
         collect_menu_labels(
             gtk_popover_menu_bar_get_menu_model(GTK_POPOVER_MENU_BAR(gtk::installed_menu_bar())),
             labels);
         for (const char* arabic : {"تحرير", "عرض", "مساعدة", "قص", "حول"}) {
           EXPECT_TRUE(std::ranges::contains(labels, std::string(arabic))) << arabic;
         }
         for (const char* english : {"Edit", "View", "Help", "Cut", "About"}) {
           EXPECT_FALSE(std::ranges::contains(labels, std::string(english))) << english;
         }
         EXPECT_TRUE(std::ranges::contains(labels, message_text("menu_remove_symbol")));
       }});
  EXPECT_TRUE(run_stages({.locale = "ar", .theme = "light"}, std::move(stages)));
}

// A symbol whose load fails: one sentence in the window's language, then the load's own text
// once, with no English lead-in ("Could not load: QQQ: ...").
TEST(ShellLoadError, OneSentenceInTheLanguageThenTheDetailOnce) {
  std::vector<Stage> stages;
  stages.push_back(
      {[] { return box_of("wl_row:SPY").has_value(); }, [] { pages::open_symbol("QQQ"); }});
  stages.push_back({[] { return box_of("detail_error") && box_of("detail_error_detail"); },
                    [] {
                      EXPECT_EQ(without_isolates(raw_text("detail_error")),
                                "Impossible de charger les cours de QQQ.");
                      EXPECT_EQ(without_isolates(raw_text("detail_error_detail")),
                                "QQQ: no demo data is bundled for this symbol");
                    }});
  EXPECT_TRUE(
      run_stages({.locale = "fr", .theme = "light", .saved = {{"tickora.symbols", "SPY,QQQ"}}},
                 std::move(stages)));
}

// ---- a language chosen while the program runs --------------------------------------------------

// The accelerator labels of the menu bar's items (GTK writes them in its own language).
std::vector<std::string> accel_labels(GtkWidget* widget) {
  std::vector<std::string> out;
  if (widget == nullptr) return out;
  if (GTK_IS_LABEL(widget) && std::string_view(gtk_widget_get_css_name(widget)) == "accelerator") {
    out.emplace_back(gtk_label_get_text(GTK_LABEL(widget)));
  }
  for (GtkWidget* c = gtk_widget_get_first_child(widget); c; c = gtk_widget_get_next_sibling(c)) {
    std::ranges::move(accel_labels(c), std::back_inserter(out));
  }
  return out;
}
bool any_contains(const std::vector<std::string>& texts, std::string_view part) {
  return std::ranges::any_of(texts, [part](const std::string& t) { return t.contains(part); });
}

// The difference between a widget's width and the natural width it asks for now.
int width_beyond_natural(GtkWidget* widget) {
  int natural = 0;
  gtk_widget_measure(widget, GTK_ORIENTATION_HORIZONTAL, -1, nullptr, &natural, nullptr, nullptr);
  return gtk_widget_get_width(widget) - natural;
}

// French, then English chosen while the program runs: the menu bar's accelerator labels, the
// header's sidebar button and the settings' controls take the new language's texts and sizes
// (the theme picker once kept French widths, leaving a gap; the language button the width of
// "Français").
TEST(ShellLanguageSwitch, TextsAndSizesFollowALiveChange) {
  auto toggle_tip = [] { return lumo::l10n::tr("lumo_toggle_sidebar"); };
  std::vector<Stage> stages;
  stages.push_back(
      {[] {
         return gtk::installed_menu_bar() != nullptr && box_of("wl_row:SPY") &&
                !accel_labels(gtk::installed_menu_bar()).empty();
       },
       [toggle_tip] {
         const std::vector<std::string> accels = accel_labels(gtk::installed_menu_bar());
         EXPECT_TRUE(any_contains(accels, "Maj")) << testing::PrintToString(accels);
         EXPECT_NE(header_button(GTK_WIDGET(lumo::gtk::main_window()), toggle_tip()), nullptr);
         EXPECT_TRUE(lumo::core::nav::open_route("settings/general"));
       }});
  stages.push_back({[] { return box_of("theme_picker") && box_of("language_picker"); },
                    [] {
                      EXPECT_LE(std::abs(width_beyond_natural(widget_of("theme_picker"))), 1);
                      lumo::l10n::set_locale_tag("en");
                    }});
  // A few frames after the change, for the window to take it.
  auto frames = std::make_shared<int>(0);
  stages.push_back(
      {[frames] { return lumo::l10n::current_locale() == "en" && ++*frames > 10; },
       [toggle_tip] {
         (void)shot("language_switched_to_english.png");
         const std::vector<std::string> accels = accel_labels(gtk::installed_menu_bar());
         EXPECT_FALSE(any_contains(accels, "Maj")) << testing::PrintToString(accels);
         EXPECT_FALSE(any_contains(accels, "Suppr")) << testing::PrintToString(accels);
         EXPECT_EQ(toggle_tip(), "Toggle Sidebar");
         EXPECT_NE(header_button(GTK_WIDGET(lumo::gtk::main_window()), toggle_tip()), nullptr);
         for (const char* id : {"theme_picker", "language_picker"}) {
           SCOPED_TRACE(id);
           EXPECT_LE(std::abs(width_beyond_natural(widget_of(id))), 1);
         }
       }});
  EXPECT_TRUE(
      run_stages({.locale = "fr", .theme = "light", .window = "1280x800"}, std::move(stages)));
}

// The mapped widgets of `type` under `widget`, depth first.
void collect_of_type(GtkWidget* widget, GType type, std::vector<GtkWidget*>& out) {
  if (widget == nullptr || !gtk_widget_get_mapped(widget)) return;
  if (G_TYPE_CHECK_INSTANCE_TYPE(widget, type)) out.push_back(widget);
  for (GtkWidget* c = gtk_widget_get_first_child(widget); c; c = gtk_widget_get_next_sibling(c)) {
    collect_of_type(c, type, out);
  }
}

// A widget's border box in the window's coordinates.
graphene_rect_t in_window(GtkWidget* widget) {
  graphene_rect_t b{};
  EXPECT_TRUE(gtk_widget_compute_bounds(widget, GTK_WIDGET(lumo::gtk::main_window()), &b));
  return b;
}

// The mapped label that shows a catalog message in the running language.
GtkWidget* label_showing(const char* message) {
  const std::string text = message_text(message);
  for (GtkWidget* label : labels_under(GTK_WIDGET(lumo::gtk::main_window()))) {
    if (without_isolates(gtk_label_get_text(GTK_LABEL(label))) == text) return label;
  }
  return nullptr;
}

struct GeneralStart {
  const char* name;
  const char* locale;  // LUMO_LOCALE; empty: the choice saved by an earlier run
  std::vector<std::pair<std::string, std::string>> saved;
  const char* shown;  // the language the window starts in
};

class SettingsGeneralAtStart : public ::testing::TestWithParam<GeneralStart> {};

// After a start in any language, named or saved, Settings > General lays out its two rows one
// under the other: the appearance row's title and picker above the separator, the language row's
// below it (after a start in Chinese they were once drawn over each other, the separator through
// their titles).
TEST_P(SettingsGeneralAtStart, RowsLieOneUnderTheOther) {
  static GeneralStart c;
  c = GetParam();
  std::vector<Stage> stages;
  stages.push_back(
      {[] { return box_of("theme_picker") && box_of("language_picker"); },
       [] {
         (void)shot(std::string("settings_general_") + c.name + ".png");
         EXPECT_EQ(lumo::l10n::current_locale(), c.shown);
         GtkWidget* theme_title = label_showing("lumo_settings_theme");
         GtkWidget* language_title = label_showing("lumo_settings_language");
         ASSERT_NE(theme_title, nullptr);
         ASSERT_NE(language_title, nullptr);
         const graphene_rect_t rows[2][2] = {
             {in_window(theme_title), in_window(widget_of("theme_picker"))},
             {in_window(language_title), in_window(widget_of("language_picker"))}};
         double first_bottom = 0;
         double second_top = 1e9;
         for (const graphene_rect_t& b : rows[0]) {
           first_bottom = std::max<double>(first_bottom, b.origin.y + b.size.height);
         }
         for (const graphene_rect_t& b : rows[1]) {
           second_top = std::min<double>(second_top, b.origin.y);
         }
         EXPECT_LE(first_bottom, second_top);
         // Each row's title and control share its line.
         for (const auto& row : rows) {
           EXPECT_LT(row[0].origin.y, row[1].origin.y + row[1].size.height);
           EXPECT_LT(row[1].origin.y, row[0].origin.y + row[0].size.height);
         }
         // One separator of the card between the two rows, across the first row
         // (its title and picker at either end, whichever the direction).
         const double left = std::min(rows[0][0].origin.x, rows[0][1].origin.x);
         const double right = std::max(rows[0][0].origin.x + rows[0][0].size.width,
                                       rows[0][1].origin.x + rows[0][1].size.width);
         std::vector<GtkWidget*> separators;
         collect_of_type(GTK_WIDGET(lumo::gtk::main_window()), GTK_TYPE_SEPARATOR, separators);
         const int between = static_cast<int>(std::ranges::count_if(separators, [&](GtkWidget* s) {
           const graphene_rect_t b = in_window(s);
           return b.origin.y >= first_bottom - 0.5 &&
                  b.origin.y + b.size.height <= second_top + 0.5 && b.origin.x <= left + 0.5 &&
                  b.origin.x + b.size.width >= right - 0.5;
         }));
         EXPECT_EQ(between, 1);
       }});
  EXPECT_TRUE(run_stages(
      {.locale = c.locale, .theme = "light", .deeplink = "settings/general", .saved = c.saved},
      std::move(stages)));
}

INSTANTIATE_TEST_SUITE_P(
    Languages, SettingsGeneralAtStart,
    ::testing::Values(GeneralStart{"en", "en", {}, "en"}, GeneralStart{"fr", "fr", {}, "fr"},
                      GeneralStart{"ar", "ar", {}, "ar"},
                      GeneralStart{"zh_CN", "zh-CN", {}, "zh-CN"},
                      GeneralStart{"zh_CN_saved", "", {{"lumo.locale", "zh-CN"}}, "zh-CN"}),
    [](const ::testing::TestParamInfo<GeneralStart>& info) {
      return std::string(info.param.name);
    });

}  // namespace
}  // namespace tickora::window_language
