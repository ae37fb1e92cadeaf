// The shell around the pages: tabs with their stacks in a compact window, the sidebar with a row
// per symbol in a wide one, driven by real clicks; the settings on their own stack; the
// preferences window's panel.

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
#include "lumo/core/tree.hpp"
#include "lumo/gtk/application.hpp"
#include "lumo/gtk/window_capture.hpp"
#include "lumo/prefs/file.hpp"
#include "lumo/settings/settings.hpp"
#include "pages/common/pages.hpp"
#include "quotes/store.hpp"
#include "state/scene.hpp"
#include "tests/app/harness.hpp"
#include "x_input.hpp"

namespace tickora::shell_layout {
namespace {

namespace gtk = lumo::gtk;
using namespace app_test;

// The sidebar row reading `title`.
GtkWidget* menu_row(const std::string& title) {
  for (GtkWidget* label : labels_under(widget_of("nav_menu"))) {
    if (gtk_label_get_text(GTK_LABEL(label)) == title) return label;
  }
  return nullptr;
}

// The header's add button (the symbols stack's).
GtkWidget* add_symbol_button() {
  return header_button(GTK_WIDGET(lumo::gtk::main_window()), message_text("menu_add_symbol"));
}

struct ShellCase {
  const char* tag;
  const char* locale;
  const char* theme;
  bool rtl;
};

class RealInputShell : public ::testing::TestWithParam<ShellCase> {};

// A window narrower than 600 points: three tabs over the Scene's route. Real clicks switch tabs;
// a tapped row pushes its symbol on the stack of the tab it was tapped on, once; the view's back
// (Escape) pops it.
TEST_P(RealInputShell, CompactWindowShowsTabsWithTheirStacks) {
  const ShellCase c = GetParam();
  const std::string tag = c.tag;
  gtk_init();
  auto input = std::make_shared<XInput>();
  if (!input->usable()) GTEST_SKIP() << "no XTEST on this display";
  std::vector<Stage> stages;
  stages.push_back(
      {[] { return quotes_settled() && box_of("wl_row:SPY") && tab_labels().size() == 3; },
       [input, tag] {
         (void)shot("shell_tabs_" + tag + ".png");
         for (const char* id : {"tab_watchlist", "tab_symbols", "tab_settings", "watchlist_stack",
                                "symbols_stack", "nav"}) {
           EXPECT_TRUE(lumo::core::tree::find_by_element_id(id).has_value()) << id;
         }
         EXPECT_FALSE(lumo::core::tree::find_by_element_id("nav_menu").has_value());
         EXPECT_EQ(
             texts_of(tab_labels()),
             (std::vector<std::string>{message_text("nav_watchlist"), message_text("nav_symbols"),
                                       message_text("nav_settings")}));
         EXPECT_EQ(add_symbol_button(), nullptr);
         // Each tab's id is on the tab a person clicks: the switcher's button with its title.
         const std::vector<std::string> tab_texts{message_text("nav_watchlist"),
                                                  message_text("nav_symbols"),
                                                  message_text("nav_settings")};
         const char* tab_ids[] = {"tab_watchlist", "tab_symbols", "tab_settings"};
         for (std::size_t i = 0; i < 3; ++i) {
           SCOPED_TRACE(tab_ids[i]);
           GtkWidget* tab = widget_of(tab_ids[i]);
           ASSERT_NE(tab, nullptr);
           EXPECT_TRUE(GTK_IS_BUTTON(tab));
           EXPECT_EQ(texts_of(labels_under(tab)), std::vector<std::string>{tab_texts[i]});
         }
         click_at(*input, widget_of("tab_symbols"));
       }});
  stages.push_back(
      {[] { return find_scene()->route.get_untracked() == "manage" && box_of("sym_row:DIA"); },
       [input, c, tag] {
         (void)shot("shell_tabs_manage_" + tag + ".png");
         // The symbols stack's add button shows with its tab.
         EXPECT_NE(add_symbol_button(), nullptr);
         click_at(*input, widget_of("sym_row:DIA"), c.rtl ? 0.8 : 0.2);
       }});
  stages.push_back(
      {[] { return paths(true) == std::vector<std::string>{"DIA"} && detail_of("DIA"); },
       [input, tag] {
         (void)shot("shell_tabs_symbol_" + tag + ".png");
         EXPECT_TRUE(paths(false).empty());
         // The symbol on top is not pushed a second time; another one goes above.
         pages::open_symbol("DIA");
         EXPECT_EQ(paths(true), std::vector<std::string>{"DIA"});
         EXPECT_EQ(add_symbol_button(), nullptr);
         input->type(GDK_KEY_Escape);
       }});
  stages.push_back({[] { return paths(true).empty() && box_of("sym_field"); },
                    [input] {
                      EXPECT_EQ(widget_of("detail_price"), nullptr);
                      click_at(*input, widget_of("tab_watchlist"));
                    }});
  stages.push_back(
      {[] { return find_scene()->route.get_untracked() == "watchlist" && box_of("wl_row:SPY"); },
       [] { scroll_to_top("wl_row:SPY"); }});
  stages.push_back({[] { return in_view("wl_row:SPY"); },
                    [input] { click_at(*input, widget_of("wl_row:SPY"), 0.3); }});
  stages.push_back(
      {[] { return paths(false) == std::vector<std::string>{"SPY"} && detail_of("SPY"); },
       [] {
         EXPECT_TRUE(paths(true).empty());
         EXPECT_EQ(lumo::core::nav::current_route(), std::optional<std::string>("watchlist/SPY"));
       }});
  EXPECT_TRUE(
      run_stages({.locale = c.locale, .theme = c.theme, .window = "480x800"}, std::move(stages)));
}

// The default window (960 x 640): the sidebar with the title block, the watchlist row, one row per
// tracked symbol in list order, then the symbols and settings rows. A symbol's row shows its
// detail page; a tapped watchlist row selects its symbol's row; the rows follow the list.
TEST_P(RealInputShell, DefaultWindowShowsTheSidebarWithARowPerSymbol) {
  const ShellCase c = GetParam();
  const std::string tag = c.tag;
  gtk_init();
  auto input = std::make_shared<XInput>();
  if (!input->usable()) GTEST_SKIP() << "no XTEST on this display";
  auto rows_with = [](std::vector<std::string> symbols) {
    std::vector<std::string> rows{message_text("nav_watchlist")};
    std::ranges::move(symbols, std::back_inserter(rows));
    rows.push_back(message_text("nav_symbols"));
    rows.push_back(message_text("nav_settings"));
    return rows;
  };
  std::vector<Stage> stages;
  stages.push_back({[] { return quotes_settled() && box_of("wl_row:SPY") && box_of("app_title"); },
                    [input, c, tag, rows_with] {
                      (void)shot("shell_sidebar_" + tag + ".png");
                      EXPECT_FALSE(
                          lumo::core::tree::find_by_element_id("tab_watchlist").has_value());
                      // The symbol rows read the same in every language.
                      EXPECT_EQ(menu_titles(), rows_with(kDefaultSymbols));
                      // The title block: "Tickora" above the tagline, both at the column's leading
                      // edge.
                      EXPECT_EQ(raw_text("app_title"), "Tickora");
                      std::vector<std::string> side = texts_of(labels_under(widget_of("nav")));
                      auto title = std::ranges::find(side, "Tickora");
                      ASSERT_NE(title, side.end());
                      ASSERT_NE(title + 1, side.end());
                      EXPECT_EQ(*(title + 1), message_text("app_tagline"));
                      const Box name = *box_of("app_title");
                      const Box menu = *box_of("nav_menu");
                      EXPECT_LT(name.y + name.h, menu.y);
                      // The sidebar keeps the page's room: a column of about 300 points beside the
                      // page.
                      EXPECT_GE(menu.w, 200);
                      EXPECT_LE(menu.w, 360);
                      if (c.rtl) {
                        EXPECT_GT(menu.x, 960 / 2);
                      } else {
                        EXPECT_LT(menu.x, 960 / 2);
                      }
                      click_at(*input, menu_row("DIA"));
                    }});
  stages.push_back({[] { return detail_of("DIA"); },
                    [input, tag] {
                      (void)shot("shell_sidebar_symbol_" + tag + ".png");
                      EXPECT_EQ(lumo::core::nav::current_route(),
                                std::optional<std::string>("DIA"));
                      EXPECT_EQ(widget_of("wl_row:SPY"), nullptr);
                      // The selection is saved for the next start.
                      lumo::prefs::file::flush();
                      EXPECT_EQ(lumo::prefs::file::load()["lumo.nav.tickora.page"], "DIA");
                      click_at(*input, menu_row(message_text("nav_watchlist")));
                    }});
  stages.push_back({[] { return box_of("wl_row:SPY") && widget_of("detail_price") == nullptr; },
                    [] { scroll_to_top("wl_row:SPY"); }});
  stages.push_back({[] { return in_view("wl_row:SPY"); },
                    [input] { click_at(*input, widget_of("wl_row:SPY"), 0.3); }});
  stages.push_back({[] { return detail_of("SPY"); },
                    [] {
                      // The sidebar took the symbol: no stack path grew.
                      EXPECT_EQ(lumo::core::nav::current_route(),
                                std::optional<std::string>("SPY"));
                      EXPECT_TRUE(paths(false).empty());
                      EXPECT_TRUE(quotes::add_symbol("QQQ"));
                    }});
  stages.push_back({[] { return std::ranges::contains(menu_titles(), "QQQ"); },
                    [tag, rows_with] {
                      std::vector<std::string> with = kDefaultSymbols;
                      with.emplace_back("QQQ");
                      EXPECT_EQ(menu_titles(), rows_with(with));
                      quotes::remove_symbol("QQQ");
                    }});
  stages.push_back({[] { return !std::ranges::contains(menu_titles(), "QQQ"); },
                    [rows_with] {
                      EXPECT_EQ(menu_titles(), rows_with(kDefaultSymbols));
                      // The shown symbol's page stayed.
                      EXPECT_TRUE(detail_of("SPY"));
                    }});
  EXPECT_TRUE(run_stages({.locale = c.locale, .theme = c.theme}, std::move(stages)));
}

INSTANTIATE_TEST_SUITE_P(Looks, RealInputShell,
                         ::testing::Values(ShellCase{"en_light", "en", "light", false},
                                           ShellCase{"en_dark", "en", "dark", false},
                                           ShellCase{"ar_light", "ar", "light", true}),
                         [](const ::testing::TestParamInfo<ShellCase>& info) {
                           return std::string(info.param.tag);
                         });

// A deep link into the settings: the settings entry is shown, and its stack shows the data page
// above its root; back returns to the root and the route follows.
TEST(ShellSettingsRoute, DeepLinkShowsThePageOnTheSettingsStack) {
  std::vector<Stage> stages;
  stages.push_back({[] { return quotes_settled() && box_of("wl_row:SPY").has_value(); },
                    [] { EXPECT_TRUE(lumo::core::nav::open_route("settings/data")); }});
  stages.push_back(
      {[] { return box_of("refresh_all").has_value(); },
       [] {
         EXPECT_EQ(lumo::core::nav::current_route(), std::optional<std::string>("settings/data"));
         // In the main window's settings entry, not in a window of its own.
         EXPECT_EQ(gtk_widget_get_ancestor(widget_of("refresh_all"), ADW_TYPE_DIALOG), nullptr);
         EXPECT_TRUE(box_of("settings_stack").has_value());
         EXPECT_TRUE(lumo::core::nav::navigate_back());
       }});
  stages.push_back({[] { return !box_of("refresh_all") && box_of("settings_root"); },
                    [] {
                      EXPECT_EQ(lumo::core::nav::current_route(),
                                std::optional<std::string>("settings"));
                    }});
  EXPECT_TRUE(run_stages({.locale = "en", .theme = "light"}, std::move(stages)));
}

// The application's Preferences: the preferences window shows the native settings panel, its
// pages behind a switcher and its rows with their controls.
TEST(ShellPreferences, OpenShowsTheSettingsPanel) {
  std::vector<Stage> stages;
  stages.push_back({[] { return quotes_settled() && box_of("wl_row:SPY").has_value(); },
                    [] { EXPECT_TRUE(lumo::settings::open_page("data")); }});
  stages.push_back(
      {[] {
         GtkWidget* field = widget_of("proxy_field");
         return field != nullptr && gtk_widget_get_mapped(field);
       },
       [] {
         GtkWidget* field = widget_of("proxy_field");
         GtkWidget* row = gtk_widget_get_ancestor(field, ADW_TYPE_ACTION_ROW);
         ASSERT_NE(row, nullptr);
         EXPECT_EQ(without_isolates(adw_preferences_row_get_title(ADW_PREFERENCES_ROW(row))),
                   message_text("settings_proxy_label"));
         GtkWidget* dialog = gtk_widget_get_ancestor(row, ADW_TYPE_DIALOG);
         ASSERT_NE(dialog, nullptr);
         GtkWidget* stack = gtk_widget_get_ancestor(row, ADW_TYPE_VIEW_STACK);
         ASSERT_NE(stack, nullptr);
         const gtk::WindowPixels px = shot("preferences_panel_en.png");
         // The page reaches the bottom of the window's content: no empty band below.
         GtkWidget* content = gtk_widget_get_ancestor(stack, ADW_TYPE_TOOLBAR_VIEW);
         ASSERT_NE(content, nullptr);
         GtkWidget* main = GTK_WIDGET(lumo::gtk::main_window());
         graphene_rect_t page{}, window{};
         ASSERT_TRUE(gtk_widget_compute_bounds(stack, main, &page));
         ASSERT_TRUE(gtk_widget_compute_bounds(content, main, &window));
         const double page_bottom = page.origin.y + page.size.height;
         const double window_bottom = window.origin.y + window.size.height;
         EXPECT_NEAR(page_bottom, window_bottom, 1.0);
         // Its background runs down to that edge (the sheet draws its rim a few pixels
         // inside its allocation), beside the rows' column and clear of the dialog's
         // rounded corners.
         const int x = static_cast<int>(page.origin.x) + 24;
         const gtk::WindowPixels::Rgba top = px.at(x, static_cast<int>(page.origin.y) + 6);
         for (int y = static_cast<int>(page.origin.y) + 6; y < static_cast<int>(window_bottom) - 8;
              ++y) {
           const gtk::WindowPixels::Rgba p = px.at(x, y);
           ASSERT_TRUE(std::abs(p.r - top.r) <= 3 && std::abs(p.g - top.g) <= 3 &&
                       std::abs(p.b - top.b) <= 3)
               << "at y " << y << " of " << window_bottom;
         }
         lumo::settings::close_preferences_window();
       }});
  stages.push_back({[] { return widget_of("proxy_field") == nullptr; }, [] {}});
  EXPECT_TRUE(run_stages({.locale = "en", .theme = "light"}, std::move(stages)));
}

}  // namespace
}  // namespace tickora::shell_layout
