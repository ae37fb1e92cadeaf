#pragma once
// The navigation example: a market sidebar of 32 rows in three sections (icons, badges, a row
// whose badge follows a signal, a row with a progress bar, and an "Account" row gated by the
// "Unlock account" switch above the rows, whose page is a stack of pages of its own) under a
// search field, each row's page built anew when it is shown.
//
//   auto state = nav_example::make_state();
//   build_piece(nav_example::navigation(state), root);

#include <cstdint>
#include <string>
#include <vector>

#include "lumo/pieces/nav/piece.hpp"
#include "lumo/reactive/signal.hpp"

namespace lumo::pieces::nav_example {

struct State {
  reactive::Signal<std::string> selection;
  reactive::Signal<std::uint32_t> alerts;                   // the "alerts" row's badge
  reactive::Signal<std::string> query;                      // the sidebar's search
  reactive::Signal<bool> unlocked;                          // the gate of the "account" row
  reactive::Signal<std::vector<std::string>> account_path;  // the account page's own stack
  reactive::Signal<double> sync;                            // the "sync" row's progress, 0..1
};

// Signals under the current owner; the selection starts empty (the piece selects the first row).
[[nodiscard]] State make_state();

// The description's row ids, in order: "watchlist", "alerts", ... (32 rows).
[[nodiscard]] const std::vector<std::string>& row_ids();
// The title shown for a row id.
[[nodiscard]] std::string row_title(const std::string& id);
// The first line of the page of a row id.
[[nodiscard]] std::string page_heading(const std::string& id);

// The navigation piece of the example, with the given preference and persistence key.
[[nodiscard]] PiecePtr navigation(const State& state,
                                  NavPreference preferred = NavPreference::Automatic,
                                  std::optional<std::string> persist_key = std::nullopt);

}  // namespace lumo::pieces::nav_example
