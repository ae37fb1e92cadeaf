#pragma once
// The application shell of a window: creates and provides the window's `Scene`, then shows the
// application's navigation in one of two layouts, chosen once from the window's size classes when
// the shell is built:
//
//   tabs (compact: narrower than 600 points)     sidebar (every other window)
//   ┌ Watchlist │ Symbols │ Settings ┐            ┌ Tickora / Markets ─┬──────────────┐
//   │ watchlist_stack / symbols_stack  │            │ Watchlist         │ page of the   │
//   │ (symbol pages pushed on the      │            │ SPY, DIA, ...     │ selected row  │
//   │  Scene's paths) / settings       │            │ Symbols, Settings │               │
//   └──────────────────────────────────┘            └───────────────────┴──────────────┘
//
// The tabs' selection is the Scene's route; the sidebar keeps a selection of its own, with one
// row per tracked symbol whose page is that symbol's detail page.

#include <string_view>

#include "lumo/core/node_id.hpp"
#include "lumo/pieces/nav/piece.hpp"
#include "lumo/pieces/piece.hpp"

namespace tickora::pages {

// The route key under which both layouts save the page on view: the next start shows it at either
// width. The sidebar saves its row's id; the tabs save their tab's id, or the symbol open above the
// Watchlist tab, and open a saved symbol (a row they do not have) above that tab.
inline constexpr std::string_view SAVED_PAGE_KEY = "tickora.page";

// Builds the shell under `parent` (a window root) and answers its node.
lumo::core::NodeId app_shell(lumo::core::NodeId parent);

// The tab layout: "watchlist", "manage" and "settings" over the Scene's route (the shell keeps its
// saved page).
[[nodiscard]] lumo::pieces::NavSpec<std::string> nav_routes();
// The sidebar layout: the title block above the watchlist, one row per tracked symbol, the
// symbols page and the settings.
[[nodiscard]] lumo::pieces::NavSpec<std::string> nav_root();

// The watchlist under a stack of symbol pages over the Scene's `watchlist_path`
// ("watchlist_stack").
[[nodiscard]] lumo::pieces::PiecePtr watchlist_page();
// The manage page under a stack of symbol pages over the Scene's `symbols_path`
// ("symbols_stack"), with the add-symbol button in the header bar while it shows.
[[nodiscard]] lumo::pieces::PiecePtr symbols_page();

// The page of one tracked symbol as the navigation shows it: its detail page, with the watchlist's
// change chip and demo notice, in a scroll view; empty for a symbol that is not tracked.
[[nodiscard]] lumo::pieces::PiecePtr shell_symbol_page(std::string symbol);

// "Tickora" above "Markets", the sidebar's header.
[[nodiscard]] lumo::pieces::PiecePtr title_block();

}  // namespace tickora::pages
