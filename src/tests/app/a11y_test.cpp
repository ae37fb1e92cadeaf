// What a keyboard and an accessibility reader find in the real application: each page, wide
// (sidebar) and narrow (tabs), is walked through GTK's own accessible tree of the running window,
// and Tab is pressed through the window with real keys (XTEST). A focus stop needs a
// role and a name; a chart-sized stop without a name, or two stops with one name and role that do
// different things (different element ids), fail the case.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "lumo/core/tree.hpp"
#include "lumo/gtk/application.hpp"
#include "lumo/gtk/main_loop.hpp"
#include "tests/app/a11y_walk.hpp"
#include "tests/app/harness.hpp"
#include "x_input.hpp"

namespace tickora::a11y_pages {
namespace {

using namespace app_test;

struct Page {
  const char* name;
  const char* window;                // LUMO_WINDOW
  const char* route;                 // LUMO_DEEPLINK, or none for the watchlist
  std::vector<std::string> reached;  // element ids that Tab reaches from the start of the page
};

// What Tab found on its way round the page.
struct TabWalk {
  std::vector<a11y::Stop> stops;
  std::vector<std::string> tab_ids;  // where each Tab press put the focus, in order
  bool finished = false;
};

// Presses Tab and waits for the focus to move; stops when it comes round to a widget it visited,
// or stays where it is for ten seconds of polls (the key did nothing).
void tab_through(XInput* input, std::shared_ptr<TabWalk> walk,
                 std::shared_ptr<std::vector<GtkWidget*>> visited, int presses, int waited) {
  lumo::gtk::post_main_timeout(50, [=] {
    GtkWindow* window = lumo::gtk::main_window();
    GtkWidget* focus = gtk_window_get_focus(window);
    const bool moved = focus != nullptr && (visited->empty() || focus != visited->back());
    if (waited > 0 && !moved) {
      if (waited > 200) {
        walk->stops = a11y::focus_stops(GTK_WIDGET(window), *visited);
        walk->tab_ids.push_back("(focus stuck)");
        walk->finished = true;
        return;
      }
      tab_through(input, walk, visited, presses, waited + 1);
      return;
    }
    if (waited > 0) {
      if (std::find(visited->begin(), visited->end(), focus) != visited->end() || presses > 150) {
        walk->stops = a11y::focus_stops(GTK_WIDGET(window), *visited);
        walk->finished = true;
        return;
      }
      visited->push_back(focus);
      walk->tab_ids.push_back(a11y::id_at(focus));
    }
    input->type(GDK_KEY_Tab);
    tab_through(input, walk, visited, presses + 1, 1);
  });
}

TabWalk walk_page(const Page& page, XInput& input) {
  auto walk = std::make_shared<TabWalk>();
  std::vector<Stage> stages;
  stages.push_back({quotes_settled,
                    [&input, walk] {
                      GtkWindow* window = lumo::gtk::main_window();
                      // The keys go to the window under the pointer.
                      input.move_to(GTK_WIDGET(window),
                                    gtk_widget_get_width(GTK_WIDGET(window)) / 2.0, 20);
                      gtk_window_set_focus(window, nullptr);
                      tab_through(&input, walk, std::make_shared<std::vector<GtkWidget*>>(), 0, 0);
                    },
                    6});
  // The walk ends on its own: at most 150 presses, each given ten seconds to move the focus.
  stages.push_back({[walk] { return walk->finished; }, [] {}, 1});
  stages.back().patience = 3000;
  AppRun run{.window = page.window, .reduce_motion = false};
  if (page.route != nullptr) run.deeplink = page.route;
  EXPECT_TRUE(run_stages(run, std::move(stages)));
  return *walk;
}

class RealInputAccessiblePage : public ::testing::TestWithParam<Page> {};

TEST_P(RealInputAccessiblePage, EveryFocusStopHasARoleAndANameAndTabReachesTheControls) {
  const Page& page = GetParam();
  gtk_init();
  XInput input;
  if (!input.usable()) GTEST_SKIP() << "no XTEST on this display";
  const TabWalk s = walk_page(page, input);
  ASSERT_TRUE(s.finished);
  ASSERT_FALSE(s.stops.empty());
  for (const std::string& problem : a11y::problems(s.stops)) ADD_FAILURE() << problem;
  EXPECT_THAT(s.tab_ids, ::testing::Not(::testing::Contains("(focus stuck)")));
  for (const std::string& id : page.reached) {
    EXPECT_THAT(s.tab_ids, ::testing::Contains(id)) << "Tab never reaches " << id;
  }
  // Every stop was printed on failure: what a reader would hear, in order.
  if (HasFailure()) {
    for (const a11y::Stop& stop : s.stops) ADD_FAILURE() << a11y::describe(stop);
    ADD_FAILURE() << "Tab order: " << ::testing::PrintToString(s.tab_ids);
  }
}

const std::vector<std::string> kWatchlistControls{"sort_picker", "chip_mode", "wl_row:SPY",
                                                  "wl_row:TLT"};
// Tab goes into a list at one row and out again after that row's buttons (the arrows reach the
// other rows).
const std::vector<std::string> kManageControls{"sym_row:SPY", "sym_remove:SPY", "sym_field",
                                               "sym_add", "preset_add"};

INSTANTIATE_TEST_SUITE_P(
    Pages, RealInputAccessiblePage,
    ::testing::Values(Page{"WatchlistWide", "960x800", nullptr, kWatchlistControls},
                      Page{"WatchlistNarrow", "480x800", nullptr, kWatchlistControls},
                      Page{"ManageWide", "960x800", "manage", kManageControls},
                      Page{"ManageNarrow", "480x800", "manage", kManageControls},
                      Page{"DetailWide", "960x800", "SPY", {}},
                      Page{"DetailNarrow", "480x800", "SPY", {}},
                      Page{"SettingsWide", "960x800", "settings", {}},
                      Page{"SettingsNarrow", "480x800", "settings", {}}),
    [](const ::testing::TestParamInfo<Page>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tickora::a11y_pages
