// The per-window Scene: its initial values, the lookup from the current owner, and the stop when
// no window has one.

#include "state/scene.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "charts/ranges.hpp"
#include "lumo/core/model/nav.hpp"
#include "lumo/reactive/owner.hpp"
#include "lumo/reactive/runtime.hpp"
#include "lumo/testing/isolated.hpp"
#include "pages/common/pages.hpp"
#include "pages_fixture.hpp"

namespace tickora {
namespace {

using lumo::reactive::Owner;
using lumo::reactive::Runtime;

TEST(Scene, StartsAtTheWatchlistWithEmptyPathsAndTheYearRange) {
  lumo::testing::isolated([] {
    const Scene scene = Scene::create();
    EXPECT_EQ(scene.route.get_untracked(), "watchlist");
    EXPECT_TRUE(scene.watchlist_path.get_untracked().empty());
    EXPECT_TRUE(scene.symbols_path.get_untracked().empty());
    // The charts open on the year: the range table's "1Y" row.
    EXPECT_EQ(charts::RANGES.at(scene.range.get_untracked()).label, "1Y");
  });
}

// Two window roots each provide a Scene: a page under either finds its own.
TEST(Scene, APageFindsTheSceneOfItsOwnWindow) {
  lumo::testing::isolated([] {
    const auto first_window = Owner::create();
    const auto second_window = Owner::create();
    const Scene first = lumo::reactive::with_owner(first_window, [] { return Scene::create(); });
    const Scene second = lumo::reactive::with_owner(second_window, [] { return Scene::create(); });
    lumo::reactive::provide_context(first_window, first);
    lumo::reactive::provide_context(second_window, second);
    const auto page = lumo::reactive::with_owner(second_window, [] { return Owner::create(); });
    lumo::reactive::with_owner(page, [&] {
      EXPECT_EQ(current_scene(), second);
      second.range.set(0);
    });
    // The other window's range stays where a window starts.
    EXPECT_EQ(first.range.get_untracked(), INITIAL_RANGE);
  });
}

TEST(Scene, WithoutAnyWindowTheLookupStops) {
  lumo::testing::isolated([] {
    lumo::core::testing::TreeHarness h;
    const std::string message = lumo::testing::panic_text([] { (void)current_scene(); });
    EXPECT_EQ(message, "tickora: no window is open, so there is no Scene to act on");
  });
}

// Opening a symbol pushes it on the stack of the window's route, once.
TEST(Scene, OpeningASymbolPushesItOnTheRoutesStack) {
  lumo::testing::isolated([] {
    const Scene scene = Scene::create();
    lumo::reactive::provide_context(Runtime::current_owner(), scene);
    pages::open_symbol("SPY");
    pages::open_symbol("SPY");
    EXPECT_EQ(scene.watchlist_path.get_untracked(), std::vector<std::string>{"SPY"});
    scene.route.set("manage");
    pages::open_symbol("GC=F");
    EXPECT_EQ(scene.symbols_path.get_untracked(), std::vector<std::string>{"GC=F"});
  });
}

// A navigation that takes the symbol as a route (the sidebar, with a row per symbol) opens it:
// nothing is pushed. The symbol arrives whole as one segment, whatever characters it holds.
TEST(Scene, ARouteHandlerThatTakesTheSymbolComesFirst) {
  lumo::testing::isolated([] {
    namespace nav = lumo::core::nav;
    nav::reset_navigation();
    const Scene scene = Scene::create();
    lumo::reactive::provide_context(Runtime::current_owner(), scene);
    auto offered = std::make_shared<std::vector<std::string>>();
    const std::uint64_t id = nav::register_route_handler(nav::RouteHandler{
        .navigate =
            [offered](const std::string& segment) {
              offered->push_back(segment);
              return segment != "QQQ";
            },
        .back = [] { return false; },
        .top_key = [] { return std::string(); },
        .accept_pending = [](const std::string&) { return false; },
        .segments = [] { return std::vector<std::string>(); },
        .activation = [] { return std::uint64_t{0}; },
        .is_active = [] { return true; },
        .depth = 0,
    });
    pages::open_symbol("BTC/USD");
    pages::open_symbol("GC=F");
    pages::open_symbol("QQQ");  // refused: it goes on the route's stack
    pages::open_symbol("");     // nothing to open
    EXPECT_EQ(*offered, (std::vector<std::string>{"BTC/USD", "GC=F", "QQQ"}));
    EXPECT_EQ(scene.watchlist_path.get_untracked(), std::vector<std::string>{"QQQ"});
    EXPECT_TRUE(scene.symbols_path.get_untracked().empty());
    nav::remove_route_handler(id);
  });
}

}  // namespace
}  // namespace tickora
