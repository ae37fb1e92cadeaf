#pragma once
// The navigation example: a market sidebar of 32 rows in three sections (icons, badges, a row
// whose badge follows a signal, a row with a progress bar, and an "Account" row gated by the
// "Unlock account" switch above the rows, whose page is a stack of pages of its own) under a
// search field, each row's page built anew when it is shown. The search shows its scopes ("Names",
// "Tickers") and how many rows it finds ("32 results"). Each page has a "Refresh <title>"
// button in the window's header bar, shown while that page is. The full program also shows the
// sections as a tree that the user collapses (remembered with the route), and a detail column
// beside the pages of the symbols. A symbol's page opens the symbol's quote sheet: a cover over
// the window, drawn as a sheet (a dimmed scrim and a panel) where the window is wide enough, and
// filling the window on the symbol's own colour in a compact one; "Close" dismisses it.
//
//   auto state = nav_example::make_state();
//   build_piece(nav_example::navigation(state), root);

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "lumo/core/draw_list.hpp"
#include "lumo/pieces/nav/piece.hpp"
#include "lumo/reactive/any_signal.hpp"
#include "lumo/reactive/signal.hpp"

namespace lumo::pieces::nav_example {

struct State {
  reactive::Signal<std::string> selection;
  reactive::Signal<std::uint32_t> alerts;                   // the "alerts" row's badge
  reactive::Signal<std::string> query;                      // the sidebar's search
  reactive::Signal<bool> unlocked;                          // the gate of the "account" row
  reactive::Signal<std::vector<std::string>> account_path;  // the account page's own stack
  reactive::Signal<double> sync;                            // the "sync" row's progress, 0..1
  reactive::Signal<reactive::KeySet> collapsed;             // the collapsed sections' keys
  reactive::Signal<std::optional<std::string>> sheet;       // the symbol whose sheet is open
  reactive::Signal<std::uint64_t> results;                  // the rows the search finds
  reactive::Signal<std::string> submitted;                  // the text last submitted
};

// What the program adds to the plain example.
struct Extras {
  bool sections = false;  // the sections as a tree the user collapses and expands
  bool detail = false;    // a detail column beside the symbols' pages
  bool padded = false;    // the rows' pages inset 20 points at their leading and trailing edges
  // The search field above the rows (not in the header bar), with suggestions below it: the
  // titles that begin with the query. Enter or a suggestion selects the first row found.
  bool search_above = false;
};

// Signals under the current owner; the selection starts empty (the piece selects the first row).
[[nodiscard]] State make_state();

// The description's row ids, in order: "watchlist", "alerts", ... (32 rows).
[[nodiscard]] const std::vector<std::string>& row_ids();
// The title shown for a row id.
[[nodiscard]] std::string row_title(const std::string& id);
// How many rows' titles hold the query, compared as the navigation's search compares them (every
// row for an empty query).
[[nodiscard]] std::uint64_t rows_found(const std::string& query);
// The suggestions for a query: up to five row titles that begin with it, compared as the search
// compares (none for an empty query).
[[nodiscard]] std::vector<std::string> suggestions_for(const std::string& query);
// The first line of the page of a row id.
[[nodiscard]] std::string page_heading(const std::string& id);

// The first line of a symbol's quote sheet, and the colour behind the sheet in a compact window.
[[nodiscard]] std::string sheet_heading(const std::string& id);
[[nodiscard]] core::Color sheet_background(const std::string& id, bool dark);

// The first line of the detail column beside the page of a symbol.
[[nodiscard]] std::string detail_heading(const std::string& id);

// The navigation piece of the example, with the given preference and persistence key. With a
// persistence key the collapsed sections are restored from, and saved under, that key +
// ".sections". The state's result count follows its query while the piece's owner lives.
[[nodiscard]] PiecePtr navigation(const State& state,
                                  NavPreference preferred = NavPreference::Automatic,
                                  std::optional<std::string> persist_key = std::nullopt,
                                  Extras extras = {});

// The collapsed section keys saved under a persistence key (none saved: empty).
[[nodiscard]] reactive::KeySet saved_sections(const std::string& persist_key);

}  // namespace lumo::pieces::nav_example
