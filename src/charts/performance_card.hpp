#pragma once
// The watchlist's performance card: a range picker over the three charts of all tracked symbols
// (performance indexed to 100, risk against return, correlation of daily moves), with a one-line
// read-out under the risk and the correlation charts.

#include <optional>
#include <string>

#include "charts/analysis.hpp"
#include "lumo/localization_ui/text.hpp"
#include "lumo/pieces/piece.hpp"

namespace tickora::watchlist {

// "{ $symbol }: { $ret } return at { $vol } volatility", arguments added as ret, symbol, vol.
[[nodiscard]] lumo::l10n_ui::Text risk_readout_text(std::string ret, std::string symbol,
                                                    std::string vol);

// One read-out line for a hover record: the none text while nothing is hovered, else the risk
// read-out with the first entry's value and name and the heading (empty entries give empty texts).
[[nodiscard]] std::string hover_readout(const std::optional<lumo::charts::ReadOut>& hover,
                                        const lumo::l10n_ui::Text& none);

// "{ $symbol } / { $against }: { $r }": the hovered correlation cell's pair and its coefficient.
// From the cell's hover record: the heading is the symbol, the first entry names the other symbol
// and carries the coefficient, written with two decimals in the locale's digits. The none text
// while nothing is hovered.
[[nodiscard]] std::string correlation_readout(const std::optional<lumo::charts::ReadOut>& hover,
                                              const lumo::l10n_ui::Text& none);

// The card; needs a window's Scene (see current_scene).
[[nodiscard]] lumo::pieces::PiecePtr performance_card(charts::SymbolsSignal symbols);

}  // namespace tickora::watchlist
