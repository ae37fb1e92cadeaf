#pragma once
// What the window tests wait for in the quotes the program loads.

#include <string>
#include <variant>

#include "quotes/store.hpp"

namespace tickora::test_waits {

// True once no tracked symbol's quote is still loading (each has its data or its error).
inline bool quotes_settled() {
  for (const std::string& symbol : quotes::quote_store().symbols.get_untracked()) {
    if (std::holds_alternative<quotes::QuoteLoading>(
            quotes::quote_resource(symbol).state.get_untracked())) {
      return false;
    }
  }
  return true;
}

}  // namespace tickora::test_waits
