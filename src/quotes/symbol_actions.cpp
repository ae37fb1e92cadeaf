#include "quotes/symbol_actions.hpp"

#include <optional>
#include <string>

#include "lumo/core/model/nav.hpp"
#include "quotes/store.hpp"

namespace tickora::quotes {

void remove_current_symbol() {
  std::optional<std::string> route = lumo::core::nav::current_route();
  if (!route) return;
  const std::string decoded = lumo::core::nav::percent_decode(*route);
  const SymbolList symbols = quote_store().symbols.get_untracked();
  for (const std::string& symbol : symbols) {
    if (symbol == *route || symbol == decoded) {
      remove_symbol(symbol);  // drops every equal entry
      return;
    }
  }
}

}  // namespace tickora::quotes
