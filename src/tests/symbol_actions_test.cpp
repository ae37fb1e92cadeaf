#include "quotes/symbol_actions.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lumo/core/model/nav.hpp"
#include "lumo/prefs/file.hpp"
#include "quote_fixture.hpp"
#include "quotes/store.hpp"

namespace tickora::quotes {
namespace {

namespace file = lumo::prefs::file;
namespace nav = lumo::core::nav;
using lumo::core::testing::ManualLoop;
using SymbolActionsTest = testing::QuoteThreadTest;

// A navigation handler that shows one page whose route is `segments`.
std::uint64_t show_page(std::vector<std::string> segments) {
  // The segments are captured by value because the handler outlives this call; the returned id is
  // what removes it again.
  return nav::register_route_handler(nav::RouteHandler{
      .navigate = [](const std::string&) { return true; },
      .back = [] { return false; },
      .top_key = [] { return std::string(); },
      .accept_pending = [](const std::string&) { return false; },
      .segments = [segments] { return segments; },
      .activation = [] { return std::uint64_t{1}; },
      .is_active = [] { return true; },
      .depth = 0,
  });
}

TEST_F(SymbolActionsTest, RemovesTheSymbolTheCurrentPageShows) {
  constexpr std::string_view kSaved = "XAUUSD,GC=F,SPY,EURUSD=X";  // the alias gives GC=F twice
  struct Case {
    const char* name;
    std::optional<std::vector<std::string>> page;  // none: no route at all
    std::optional<std::string> saved_after;        // none: nothing is saved
  };
  // Only the last segment counts: with manage, SPY, EURUSD=X the list loses EURUSD=X and keeps
  // SPY.
  const std::vector<Case> cases = {
      {"no route", std::nullopt, std::nullopt},
      {"a page that is no symbol", std::vector<std::string>{"watchlist"}, std::nullopt},
      {"a settings page", std::vector<std::string>{"settings", "data"}, std::nullopt},
      {"a tracked symbol", std::vector<std::string>{"SPY"}, "GC=F,GC=F,EURUSD=X"},
      {"a symbol the route encodes", std::vector<std::string>{"EURUSD=X"}, "GC=F,GC=F,SPY"},
      {"a symbol tracked twice", std::vector<std::string>{"GC=F"}, "SPY,EURUSD=X"},
      {"a symbol on a tab's stack", std::vector<std::string>{"watchlist", "SPY"},
       "GC=F,GC=F,EURUSD=X"},
      {"the top of a stack of two", std::vector<std::string>{"manage", "SPY", "EURUSD=X"},
       "GC=F,GC=F,SPY"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(file::set(SYMBOLS_KEY, kSaved));
    on_ui_thread([&](ManualLoop&) {
      std::optional<std::uint64_t> handler;
      if (c.page) handler = show_page(*c.page);
      remove_current_symbol();
      // A list saved again would read GC=F where kSaved has XAUUSD, so equality with the raw text
      // shows that nothing was written.
      EXPECT_EQ(file::get(SYMBOLS_KEY), c.saved_after.value_or(std::string(kSaved)));
      if (!c.saved_after) {
        EXPECT_EQ(quote_store().symbols.get_untracked().size(), 4u);
      }
      // Without this the page would still be registered when the next case runs.
      if (handler) nav::remove_route_handler(*handler);
    });
  }
}

}  // namespace
}  // namespace tickora::quotes
