#pragma once
// The detail page's price chart, its volume strip and the two level bars: mark builders over a
// quote state, and the chart pieces that show them.
//
// Each builder comes twice: over plain values (pure, what the tests table) and over the signals a
// page holds, read with tracking so the chart recomputes when the quote, the range, the overlay
// flag or the appearance changes.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "lumo/charts/description.hpp"
#include "lumo/charts/series.hpp"
#include "lumo/pieces/piece.hpp"
#include "lumo/reactive/signal.hpp"
#include "quotes/store.hpp"

namespace tickora::charts {

using lumo::charts::ChartSeries;
using Marks = std::vector<ChartSeries>;
using lumo::core::Color;
using Extent = std::optional<std::pair<double, double>>;
using QuoteStateSignal = lumo::reactive::Signal<quotes::QuoteState>;

// The price window's extent and the pieces of it that the marks use.
struct PriceFrame {
  double min = 0, max = 0, pad = 0;
  double first = 0, last = 0;
  bool rising = true;
};
// None when the quote has fewer than two sessions in the window.
[[nodiscard]] std::optional<PriceFrame> price_frame(const quotes::Quote& quote,
                                                    std::uint32_t range);

// The price chart's summary for assistive technology: the range, the first and last closes of its
// window and their highest and lowest ("1M: first 612.40, last 629.15, high 631.02, low 605.77");
// empty while the window draws nothing.
[[nodiscard]] std::string price_summary(const quotes::QuoteState& state, std::uint32_t range);

// The names of the price chart's lines, which its read-out shows: the chart piece gives them in
// the language shown.
struct SeriesNames {
  std::string price = "Price";
  std::string average20 = "20-day";
  std::string average50 = "50-day";
};
// With `columns` (a draw of the chart, lumo::charts::drawn_columns), a window of far more sessions
// than the plot has columns keeps of each line and of the bars what each column draws of them.
[[nodiscard]] Marks price_marks(const quotes::QuoteState& state, std::uint32_t range, bool overlay,
                                const SeriesNames& names = {},
                                const lumo::charts::DrawnColumns* columns = nullptr);
[[nodiscard]] Extent price_extent(const quotes::QuoteState& state, std::uint32_t range);
[[nodiscard]] Marks volume_marks(const quotes::QuoteState& state, std::uint32_t range,
                                 const lumo::charts::DrawnColumns* columns = nullptr);
[[nodiscard]] Extent volume_extent(const quotes::QuoteState& state, std::uint32_t range);

enum class LevelForm : std::uint8_t { Day = 0, Week52 = 1 };
// The ends of a level bar: the day's low and high, or the last 252 closes widened to the price.
struct LevelEnds {
  double low = 0, high = 0;
};
[[nodiscard]] LevelEnds level_ends(const quotes::Quote& quote, LevelForm form);
[[nodiscard]] Marks level_marks(const quotes::QuoteState& state, LevelForm form, bool dark);

// Tracked forms.
[[nodiscard]] Marks build_price_chart(const QuoteStateSignal& state,
                                      const lumo::reactive::Signal<std::uint32_t>& range,
                                      const lumo::reactive::Signal<bool>& overlay);
[[nodiscard]] Extent price_domain(const QuoteStateSignal& state,
                                  const lumo::reactive::Signal<std::uint32_t>& range);
[[nodiscard]] Marks volume_chart(const QuoteStateSignal& state,
                                 const lumo::reactive::Signal<std::uint32_t>& range);
[[nodiscard]] Extent volume_domain(const QuoteStateSignal& state,
                                   const lumo::reactive::Signal<std::uint32_t>& range);
[[nodiscard]] Marks level_chart(const QuoteStateSignal& state, LevelForm form);

// The price chart's description over the given signals (what the piece shows).
[[nodiscard]] lumo::charts::ChartDescription price_chart_description(
    QuoteStateSignal state, lumo::reactive::Signal<std::uint32_t> range,
    lumo::reactive::Signal<bool> overlay, lumo::charts::ReadOutSignal hover);
// The volume bars' description under the price chart, over the same range.
[[nodiscard]] lumo::charts::ChartDescription volume_chart_description(
    QuoteStateSignal state, lumo::reactive::Signal<std::uint32_t> range);

// Chart pieces; the range comes from the window's Scene, the overlay flag from the QuoteStore.
[[nodiscard]] lumo::pieces::PiecePtr price_chart_view(QuoteStateSignal state);
// The same, keeping the hovered session's read-out in `hover` rather than in a signal of its own.
[[nodiscard]] lumo::pieces::PiecePtr price_chart_view(
    QuoteStateSignal state, lumo::reactive::Signal<std::optional<lumo::charts::ReadOut>> hover);
[[nodiscard]] lumo::pieces::PiecePtr volume_chart_view(QuoteStateSignal state);
[[nodiscard]] lumo::pieces::PiecePtr day_range_view(QuoteStateSignal state);
[[nodiscard]] lumo::pieces::PiecePtr week52_range_view(QuoteStateSignal state);

}  // namespace tickora::charts
