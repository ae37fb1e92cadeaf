// Deep links into the real window: at launch in either layout, encoded, deeper, unknown or
// malformed, and one opened while the settings tab shows.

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

#include "lumo/base/format.hpp"
#include "lumo/core/model/nav.hpp"
#include "lumo/gtk/application.hpp"
#include "quotes/store.hpp"
#include "state/scene.hpp"
#include "tests/app/harness.hpp"

namespace tickora::deep_link {
namespace {

namespace gtk = lumo::gtk;
using namespace app_test;

// A symbol's route opens its detail page at launch in the tabs (above the watchlist tab, whose
// stack then reports it) and in the sidebar (its own row). A route naming no tracked symbol, or a
// malformed one, opens nothing: the window shows the watchlist (a pending link, even one that
// matches nothing, keeps the saved tab from being restored).
struct DeepLinkCase {
  const char* tag;
  const char* window;  // LUMO_WINDOW; nullptr: the default window, with the sidebar
  const char* link;
  const char* symbol;  // the detail page on view; nullptr: the watchlist's own page
  const char* route;   // the current route afterwards
};

class ShellDeepLink : public ::testing::TestWithParam<DeepLinkCase> {};

TEST_P(ShellDeepLink, OpensTheSymbolPageAtEverySize) {
  const DeepLinkCase c = GetParam();
  const bool tabs = c.window != nullptr;
  std::vector<Stage> stages;
  stages.push_back(
      {[c, tabs] {
         if (!quotes_settled() || (tabs ? tab_labels().size() != 3 : !box_of("app_title"))) {
           return false;
         }
         return c.symbol != nullptr ? detail_of(c.symbol) && box_of("detail_symbol").has_value()
                                    : box_of("wl_row:SPY").has_value();
       },
       [c, tabs] {
         (void)shot(lumo::format("deeplink_{}.png", c.tag));
         EXPECT_EQ(lumo::core::nav::current_route(), std::optional<std::string>(c.route));
         if (c.symbol != nullptr) {
           EXPECT_EQ(raw_text("detail_name"), demo_figures(c.symbol).name);
           EXPECT_EQ(raw_text("detail_symbol"), c.symbol);
           // The page is the one on view: its header lies inside the window.
           const Box symbol = *box_of("detail_symbol");
           EXPECT_GE(symbol.x, 0);
           EXPECT_LE(symbol.x + symbol.w, gtk_widget_get_width(GTK_WIDGET(gtk::main_window())));
           EXPECT_FALSE(box_of("wl_row:SPY").has_value());
         } else {
           EXPECT_FALSE(box_of("detail_name").has_value());
         }
         if (tabs) {
           EXPECT_EQ(find_scene()->route.get_untracked(), "watchlist");
           EXPECT_EQ(paths(false), c.symbol != nullptr ? std::vector<std::string>{c.symbol}
                                                       : std::vector<std::string>{});
           EXPECT_TRUE(paths(true).empty());
         }
       }});
  // The link opened once: going back shows the watchlist, at both sizes.
  if (c.symbol != nullptr) {
    stages.back().act = [act = stages.back().act] {
      act();
      EXPECT_TRUE(lumo::core::nav::navigate_back() || lumo::core::nav::open_route("watchlist"));
      return true;
    };
    stages.push_back(
        {[] { return box_of("wl_row:SPY").has_value() && !box_of("detail_name"); }, [] {}});
  }
  // A previous run left the Symbols tab chosen: the link decides where the window opens.
  EXPECT_TRUE(run_stages({.locale = "en",
                          .theme = "light",
                          .window = maybe(c.window),
                          .deeplink = c.link,
                          .saved = {{"lumo.nav.tickora.page", "manage"}}},
                         std::move(stages)));
}

INSTANTIATE_TEST_SUITE_P(
    Links, ShellDeepLink,
    ::testing::Values(
        DeepLinkCase{"narrow", "480x800", "DIA", "DIA", "watchlist/DIA"},
        DeepLinkCase{"wide", nullptr, "DIA", "DIA", "DIA"},
        DeepLinkCase{"narrow_encoded", "480x800", "GC%3DF", "GC=F", "watchlist/GC%3DF"},
        DeepLinkCase{"wide_encoded", nullptr, "GC%3DF", "GC=F", "GC%3DF"},
        DeepLinkCase{"narrow_deeper", "480x800", "/DIA/extra/", "DIA", "watchlist/DIA"},
        DeepLinkCase{"narrow_unknown", "480x800", "ZZZZ", nullptr, "watchlist"},
        DeepLinkCase{"wide_unknown", nullptr, "ZZZZ", nullptr, "watchlist"},
        DeepLinkCase{"narrow_lowercase", "480x800", "dia", nullptr, "watchlist"},
        DeepLinkCase{"narrow_malformed", "480x800", "%E2%28%A1", nullptr, "watchlist"},
        DeepLinkCase{"narrow_empty", "480x800", "/?x", nullptr, "watchlist"},
        DeepLinkCase{"wide_empty", nullptr, "//", nullptr, "watchlist"}),
    [](const ::testing::TestParamInfo<DeepLinkCase>& info) { return std::string(info.param.tag); });

// A link opened while the settings tab shows, in a run that has not shown the watchlist yet: the
// symbol's page opens above the watchlist tab, whose stack is built only now and whose saved path
// was empty.
TEST(ShellDeepLink, ALinkFromTheSettingsTabOpensTheWatchlistsStack) {
  std::vector<Stage> stages;
  stages.push_back({[] { return quotes_settled() && box_of("settings_root").has_value(); },
                    [] {
                      EXPECT_TRUE(paths(false).empty());
                      lumo::core::nav::open_deep_link("DIA");
                    }});
  stages.push_back({[] { return detail_of("DIA"); },
                    [] {
                      EXPECT_EQ(find_scene()->route.get_untracked(), "watchlist");
                      EXPECT_EQ(lumo::core::nav::current_route(),
                                std::optional<std::string>("watchlist/DIA"));
                    }});
  EXPECT_TRUE(run_stages(
      {.locale = "en",
       .theme = "light",
       .window = "480x800",
       .saved = {{"lumo.nav.tickora.page", "settings"}, {"lumo.nav.tickora.watchlist", ""}}},
      std::move(stages)));
}

}  // namespace
}  // namespace tickora::deep_link
