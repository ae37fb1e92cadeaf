// The page a run ends on is the page the next start opens, in either layout and across them.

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
#include "lumo/prefs/file.hpp"
#include "pages/common/pages.hpp"
#include "state/scene.hpp"
#include "tests/app/harness.hpp"

namespace tickora::saved_page {
namespace {

namespace gtk = lumo::gtk;
using namespace app_test;

struct RestartCase {
  const char* name;
  const char* window;
  std::vector<std::pair<std::string, std::string>> saved;
  std::function<bool()> shown;
};

class ShellRestart : public ::testing::TestWithParam<RestartCase> {};

// A start with the routes a previous run saved shows the page that run ended on.
TEST_P(ShellRestart, ShowsTheSavedPage) {
  const RestartCase& c = GetParam();
  std::vector<Stage> stages;
  stages.push_back({[shown = c.shown] { return quotes_settled() && shown(); }, [] {}});
  EXPECT_TRUE(
      run_stages({.locale = "en", .theme = "light", .window = maybe(c.window), .saved = c.saved},
                 std::move(stages)));
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, ShellRestart,
    ::testing::Values(
        RestartCase{
            "sidebar",
            nullptr,
            {{"lumo.nav.tickora.page", "GC=F"}},
            // The route writes the symbol's "=" percent-encoded.
            [] { return detail_of("GC=F") && lumo::core::nav::current_route() == "GC%3DF"; }},
        RestartCase{"tabs",
                    "480x800",
                    {{"lumo.nav.tickora.page", "manage"}, {"lumo.nav.tickora.symbols", "TLT"}},
                    [] {
                      return detail_of("TLT") && paths(true) == std::vector<std::string>{"TLT"} &&
                             find_scene()->route.get_untracked() == "manage";
                    }},
        // Both layouts keep the page under one key: the page a wide window ended on opens at a
        // phone's width, and the other way round; a symbol's row, which the tabs lack, opens
        // above the Watchlist tab there and stays the saved page.
        RestartCase{"tabs_after_sidebar",
                    "480x800",
                    {{"lumo.nav.tickora.page", "settings"}},
                    [] {
                      return box_of("settings_root").has_value() &&
                             find_scene()->route.get_untracked() == "settings";
                    }},
        RestartCase{"sidebar_after_tabs",
                    nullptr,
                    {{"lumo.nav.tickora.page", "manage"}},
                    [] {
                      return box_of("sym_field").has_value() &&
                             lumo::core::nav::current_route() == "manage";
                    }},
        RestartCase{"tabs_after_a_symbols_row",
                    "480x800",
                    {{"lumo.nav.tickora.page", "GC=F"}},
                    [] {
                      return detail_of("GC=F") &&
                             paths(false) == std::vector<std::string>{"GC=F"} &&
                             find_scene()->route.get_untracked() == "watchlist" &&
                             lumo::prefs::file::get("lumo.nav.tickora.page") == "GC=F";
                    }},
        // A symbol opened above the Watchlist tab is the page a wide window opens on.
        RestartCase{"sidebar_after_a_symbol_above_its_tab",
                    nullptr,
                    {{"lumo.nav.tickora.page", "TLT"}, {"lumo.nav.tickora.watchlist", "TLT"}},
                    [] { return detail_of("TLT") && lumo::core::nav::current_route() == "TLT"; }}),
    [](const ::testing::TestParamInfo<RestartCase>& info) { return std::string(info.param.name); });

// In the tabs the saved page is the symbol open above the Watchlist tab, and the tab again once it
// is closed: what a wide window opens on next.
TEST(ShellSavedPage, TabsSaveTheSymbolAboveTheWatchlistTab) {
  auto saved = [] { return lumo::prefs::file::get("lumo.nav.tickora.page").value_or(""); };
  std::vector<Stage> stages;
  stages.push_back({[saved] { return box_of("wl_row:DIA") && saved() == "watchlist"; },
                    [] { pages::open_symbol("DIA"); }});
  stages.push_back({[saved] { return detail_of("DIA") && saved() == "DIA"; },
                    [] { find_scene()->watchlist_path.set({}); }});
  stages.push_back({[saved] { return box_of("wl_row:DIA") && saved() == "watchlist"; }, [] {}});
  EXPECT_TRUE(
      run_stages({.locale = "en", .theme = "light", .window = "480x800"}, std::move(stages)));
}

}  // namespace
}  // namespace tickora::saved_page
