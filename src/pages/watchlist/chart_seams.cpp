#include "pages/watchlist/chart_seams.hpp"

namespace tickora::watchlist {

// The chart builders are not linked into the application yet: every chart place stays empty.

std::optional<lumo::pieces::PiecePtr> breadth_chart_piece(
    lumo::reactive::Signal<quotes::SymbolList> /*symbols*/) {
  return std::nullopt;
}

std::optional<lumo::pieces::PiecePtr> sparkline_piece(std::string_view /*symbol*/) {
  return std::nullopt;
}

std::optional<lumo::pieces::PiecePtr> performance_card_piece(
    lumo::reactive::Signal<quotes::SymbolList> /*symbols*/) {
  return std::nullopt;
}

}  // namespace tickora::watchlist
