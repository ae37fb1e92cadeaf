#include "quotes/symbol_actions.hpp"

#include <optional>
#include <string>

#include "lumo/core/model/nav.hpp"
#include "quotes/store.hpp"

namespace tickora::quotes {

void remove_current_symbol() {
  const std::optional<std::string> route = lumo::core::nav::current_route();
  if (!route) return;
  // The page on view is the route's last segment: the symbol row itself in the sidebar, the top
  // of a tab's stack ("watchlist/SPY", "manage/GC%3DF") in the tabs.
  const lumo::core::nav::Route parsed = lumo::core::nav::parse_route(*route);
  if (parsed.segments.empty()) return;
  const std::string& shown = parsed.segments.back();
  const SymbolList symbols = quote_store().symbols.get_untracked();
  for (const std::string& symbol : symbols) {
    if (symbol == shown) {
      remove_symbol(symbol);  // drops every equal entry
      return;
    }
  }
}

}  // namespace tickora::quotes
