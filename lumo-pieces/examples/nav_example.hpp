#pragma once
// The navigation example: a market sidebar of 30 rows in three sections (icons, badges, a row
// whose badge follows a signal) under a search field, each row's page built anew when it is shown.
//
//   auto state = nav_example::make_state();
//   build_piece(nav_example::navigation(state), root);

#include <cstdint>
#include <string>

#include "lumo/pieces/nav/piece.hpp"
#include "lumo/reactive/signal.hpp"

namespace lumo::pieces::nav_example {

struct State {
  reactive::Signal<std::string> selection;
  reactive::Signal<std::uint32_t> alerts;  // the "alerts" row's badge
  reactive::Signal<std::string> query;     // the sidebar's search
};

// Signals under the current owner; the selection starts empty (the piece selects the first row).
[[nodiscard]] State make_state();

// The description's row ids, in order: "watchlist", "alerts", ... (30 rows).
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
