#pragma once
// The analysis charts: the detail page's drawdown, one-session moves, monthly returns and volume
// profile, and the watchlist's breadth donut, indexed performance, correlation grid, risk and
// return scatter and row sparkline. Builders over plain values (pure) and over signals (tracked),
// and the chart pieces.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "charts/price_chart.hpp"
#include "lumo/charts/description.hpp"
#include "quotes/analytics.hpp"
#include "quotes/symbols.hpp"

namespace tickora::charts {

// One symbol's state as the watchlist charts see it.
struct SymbolState {
  std::string symbol;
  quotes::QuoteState state;
};

[[nodiscard]] Marks drawdown_marks(const quotes::QuoteState& state, std::uint32_t range,
                                   Color colour);
// The drawdown chart's value axis: from the deepest drawdown of the window, rounded down as the
// chart engine rounds it, to 0; none when the window draws nothing.
[[nodiscard]] Extent drawdown_extent(const quotes::QuoteState& state, std::uint32_t range);
[[nodiscard]] Marks daily_moves_marks(const quotes::QuoteState& state, std::uint32_t range);
[[nodiscard]] Marks monthly_returns_marks(const quotes::QuoteState& state, bool dark);
[[nodiscard]] Marks volume_by_price_marks(const quotes::QuoteState& state, std::uint32_t range);
[[nodiscard]] Marks breadth_marks(const std::vector<SymbolState>& symbols);
// With `columns` (a draw of the chart, lumo::charts::drawn_columns), a line of far more sessions
// than the plot has columns keeps what each column draws of it.
[[nodiscard]] Marks performance_marks(const std::vector<SymbolState>& symbols, std::uint32_t range,
                                      const lumo::charts::DrawnColumns* columns = nullptr);
[[nodiscard]] Marks correlation_marks(const std::vector<SymbolState>& symbols, std::uint32_t range);
[[nodiscard]] Marks risk_return_marks(const std::vector<SymbolState>& symbols, std::uint32_t range);
// One axis of the risk chart (x: volatility, y: return): the extent of the points, widened by 8%
// of it on each side (by a tenth of the value, at least 0.5, when all points share one value) so
// that no point sits on the plot's edge; none without points.
[[nodiscard]] Extent risk_axis_extent(const Marks& marks, bool volatility);
[[nodiscard]] Marks daily_price_marks(const quotes::QuoteState& state);
[[nodiscard]] Extent sparkline_extent(const quotes::QuoteState& state);

// Tracked forms. The symbol-list builders read the list and every listed symbol's quote state
// (creating and starting the quote resources that do not exist yet).
[[nodiscard]] Marks drawdown_chart(const QuoteStateSignal& state,
                                   const lumo::reactive::Signal<std::uint32_t>& range,
                                   Color colour);
[[nodiscard]] Extent drawdown_domain(const QuoteStateSignal& state,
                                     const lumo::reactive::Signal<std::uint32_t>& range);
[[nodiscard]] Marks daily_moves_chart(const QuoteStateSignal& state,
                                      const lumo::reactive::Signal<std::uint32_t>& range);
[[nodiscard]] Marks monthly_returns_chart(const QuoteStateSignal& state);
[[nodiscard]] Marks volume_by_price(const QuoteStateSignal& state,
                                    const lumo::reactive::Signal<std::uint32_t>& range);
using SymbolsSignal = lumo::reactive::Signal<quotes::SymbolList>;
[[nodiscard]] Marks breadth_chart(const SymbolsSignal& symbols);
[[nodiscard]] Marks performance_chart(const lumo::reactive::Signal<std::uint32_t>& range,
                                      const SymbolsSignal& symbols);
[[nodiscard]] Marks correlation_chart(const lumo::reactive::Signal<std::uint32_t>& range,
                                      const SymbolsSignal& symbols);
[[nodiscard]] Marks risk_return_chart(const lumo::reactive::Signal<std::uint32_t>& range,
                                      const SymbolsSignal& symbols);
// The correlation chart's summary for assistive technology: the two symbols that move most alike
// and the two that move least alike, with their coefficients; empty without a pair.
[[nodiscard]] std::string correlation_summary(const std::vector<quotes::CorrelationCell>& cells);
[[nodiscard]] std::string correlation_summary(const lumo::reactive::Signal<std::uint32_t>& range,
                                              const SymbolsSignal& symbols);
[[nodiscard]] Marks daily_price_chart(const QuoteStateSignal& state);
[[nodiscard]] Extent sparkline_domain(const QuoteStateSignal& state);

// What a reader takes from each chart, for its accessible description, in the language shown;
// empty while the chart draws nothing. Drawdown: the deepest fall below the running peak, its day
// and where the last session stands. Daily moves: the largest rise and fall and their days.
// Monthly: the best and the worst month. Volume profile: the price band with the most volume and
// its share. Volume: the average session and the busiest one. Level bars: the range and where
// the price sits in it. Performance: the best and worst performer over the range. Risk and
// return: the highest return and the lowest volatility.
[[nodiscard]] std::string drawdown_summary(const quotes::QuoteState& state, std::uint32_t range);
[[nodiscard]] std::string daily_moves_summary(const quotes::QuoteState& state, std::uint32_t range);
[[nodiscard]] std::string monthly_summary(const quotes::QuoteState& state);
[[nodiscard]] std::string volume_profile_summary(const quotes::QuoteState& state,
                                                 std::uint32_t range);
[[nodiscard]] std::string volume_summary(const quotes::QuoteState& state, std::uint32_t range);
[[nodiscard]] std::string level_summary(const quotes::QuoteState& state, LevelForm form);
[[nodiscard]] std::string performance_summary(const std::vector<SymbolState>& symbols,
                                              std::uint32_t range);
[[nodiscard]] std::string risk_return_summary(const std::vector<SymbolState>& symbols,
                                              std::uint32_t range);
[[nodiscard]] std::string performance_summary(const lumo::reactive::Signal<std::uint32_t>& range,
                                              const SymbolsSignal& symbols);
[[nodiscard]] std::string risk_return_summary(const lumo::reactive::Signal<std::uint32_t>& range,
                                              const SymbolsSignal& symbols);

// The hover record a chart writes while the pointer is over a mark (none when it leaves).
using HoverSignal = lumo::charts::ReadOutSignal;
// The volume profile's selection binding: the record of the bar under the pointer.
using ProfileSelection = lumo::charts::ReadOutSignal;

// The drawdown chart's description over the given signals (what its piece shows).
[[nodiscard]] lumo::charts::ChartDescription drawdown_description(
    QuoteStateSignal state, lumo::reactive::Signal<std::uint32_t> range);

// The watchlist's performance, risk-and-return and correlation charts' descriptions over the
// given signals (what their pieces show, over the window's range).
[[nodiscard]] lumo::charts::ChartDescription performance_description(
    SymbolsSignal symbols, lumo::reactive::Signal<std::uint32_t> range);
[[nodiscard]] lumo::charts::ChartDescription correlation_description(
    SymbolsSignal symbols, lumo::reactive::Signal<std::uint32_t> range, HoverSignal hover);
[[nodiscard]] lumo::charts::ChartDescription risk_return_description(
    SymbolsSignal symbols, lumo::reactive::Signal<std::uint32_t> range, HoverSignal hover);

// The height of the detail page's analysis panel: that of its tallest chart, the volume profile
// (the drawdown and the daily moves are 200 high, the monthly returns 140).
inline constexpr double ANALYSIS_HEIGHT = 220.0;

// Chart pieces. Those over a range take it from the window's Scene.
[[nodiscard]] lumo::pieces::PiecePtr drawdown_view(QuoteStateSignal state);
[[nodiscard]] lumo::pieces::PiecePtr daily_moves_view(QuoteStateSignal state, std::string x_title);
// The same with an x-axis title read at each draw (a text that follows the language).
[[nodiscard]] lumo::pieces::PiecePtr daily_moves_view(QuoteStateSignal state,
                                                      std::function<std::string()> x_title);
[[nodiscard]] lumo::pieces::PiecePtr monthly_returns_view(QuoteStateSignal state);
[[nodiscard]] lumo::pieces::PiecePtr volume_profile_view(QuoteStateSignal state,
                                                         ProfileSelection selection);
[[nodiscard]] lumo::pieces::PiecePtr breadth_view(SymbolsSignal symbols);
[[nodiscard]] lumo::pieces::PiecePtr performance_view(SymbolsSignal symbols);
[[nodiscard]] lumo::pieces::PiecePtr correlation_view(SymbolsSignal symbols, HoverSignal hover);
[[nodiscard]] lumo::pieces::PiecePtr risk_return_view(SymbolsSignal symbols, HoverSignal hover);
[[nodiscard]] lumo::pieces::PiecePtr sparkline_view(QuoteStateSignal state);

}  // namespace tickora::charts
