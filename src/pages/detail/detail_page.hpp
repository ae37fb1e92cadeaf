#pragma once
// The detail page of one symbol: header with price and change, the price chart with its range
// picker, averages toggle and volume strip, the analysis panel, the day and 52-week level bars, the
// key figures and the attribution. Every text and chart follows the symbol's quote state.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "charts/analysis.hpp"
#include "charts/price_chart.hpp"
#include "lumo/pieces/piece.hpp"
#include "quotes/store.hpp"

namespace tickora::detail_page {

using charts::QuoteStateSignal;

// The day's volume, written the same in every locale: "1.23B", "4.56M", "7.9K", or the number as
// it is below a thousand.
[[nodiscard]] std::string volume_text(double volume);

enum class Stat : std::uint8_t { Open, PrevClose, Volume, Sma20, Sma50, Sessions };

// The reactive texts of the page over one quote state (empty when not loaded unless said).
[[nodiscard]] std::string name_text(const quotes::QuoteState& state);
[[nodiscard]] std::string price_text(const quotes::QuoteState& state);  // "…" when not loaded
// A failed load: the sentence in the interface language that names the symbol, and the load's own
// error text, the technical detail shown under it.
[[nodiscard]] std::string error_sentence(const std::string& symbol,
                                         const quotes::QuoteState& state);
[[nodiscard]] std::string error_text(const quotes::QuoteState& state);
[[nodiscard]] std::string stat_text(const quotes::QuoteState& state, Stat stat);
[[nodiscard]] std::string range_low_text(const quotes::QuoteState& state, charts::LevelForm form);
[[nodiscard]] std::string range_high_text(const quotes::QuoteState& state, charts::LevelForm form);
// The plain mean of the last min(n, closes) closes; the price when there are none.
[[nodiscard]] double recent_mean(const quotes::Quote& quote, std::size_t n);

[[nodiscard]] bool is_loading(const quotes::QuoteState& state);
[[nodiscard]] bool is_failed(const quotes::QuoteState& state);

// Pieces of the page.
[[nodiscard]] lumo::pieces::PiecePtr loading_label();
[[nodiscard]] lumo::pieces::PiecePtr error_label(QuoteStateSignal state);
[[nodiscard]] lumo::pieces::PiecePtr overlay_legend();
// The four analyses of the panel, in the picker's order; the value is the picker's byte.
enum class Analysis : std::uint8_t {
  Drawdown = 0,
  DailyMoves = 1,
  MonthlyReturns = 2,
  VolumeProfile = 3,
};
// The chart of the analysis `selection` (a value past VolumeProfile shows the drawdown).
[[nodiscard]] lumo::pieces::PiecePtr analysis_panel(QuoteStateSignal state,
                                                    charts::ProfileSelection profile,
                                                    Analysis selection);

// Pieces that the watchlist supplies to the page's header: the change chip (given the symbol's
// quote resource and the element id) and the demo notice. Without them the header shows a plain
// change label and no notice.
struct Slots {
  std::function<lumo::pieces::PiecePtr(quotes::QuoteResource, std::string)> change_chip;
  std::function<lumo::pieces::PiecePtr()> demo_notice;
};

// The change as the chip writes it (watchlist::change_text) in the store's chip mode, for the plain
// change label; empty when not loaded.
[[nodiscard]] std::string change_text(const quotes::QuoteState& state, quotes::ChipMode mode);

}  // namespace tickora::detail_page

namespace tickora::pages {

// The whole page of `symbol`; needs a window's Scene (see current_scene).
[[nodiscard]] lumo::pieces::PiecePtr detail_page(std::string symbol, detail_page::Slots slots = {});

// The page of a tracked symbol (compared byte for byte with the store's list, read untracked):
// its detail page, or an empty piece when the symbol is not tracked. Where the tree supports
// several windows the page carries a context menu whose one entry, "open_in_new_window", opens
// the symbol in a window of its own (pages::open_symbol_window). Defined in pages/common/pages.cpp.
[[nodiscard]] lumo::pieces::PiecePtr symbol_page(std::string symbol, detail_page::Slots slots = {});

}  // namespace tickora::pages
