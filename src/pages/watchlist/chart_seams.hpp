#pragma once
// Where the watchlist places the charts that the chart builders make: the breadth donut, a row's
// sparkline and the performance card. Each answers its piece, or none while the chart builders are
// not part of the program; the page then leaves the place out.

#include <optional>
#include <string_view>

#include "lumo/pieces/piece.hpp"
#include "lumo/reactive/signal.hpp"
#include "quotes/symbols.hpp"

namespace tickora::watchlist {

// The breadth chart in its 44 x 44 frame (id "breadth_donut").
[[nodiscard]] std::optional<lumo::pieces::PiecePtr> breadth_chart_piece(
    lumo::reactive::Signal<quotes::SymbolList> symbols);
// The symbol's last 22 closes in an 84 x 30 frame.
[[nodiscard]] std::optional<lumo::pieces::PiecePtr> sparkline_piece(std::string_view symbol);
// The performance card with its three summary charts.
[[nodiscard]] std::optional<lumo::pieces::PiecePtr> performance_card_piece(
    lumo::reactive::Signal<quotes::SymbolList> symbols);

}  // namespace tickora::watchlist
