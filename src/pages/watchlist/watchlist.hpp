#pragma once
// The watchlist page's content: title, data source, demo notice, empty state, the breadth strip,
// the performance card, the sort row and one row per tracked symbol with its price and change
// chip. Everything reads the quote store and the quote resources, so the page follows list edits,
// sort and chip changes, locale changes and finished loads without being rebuilt.
//
//   NodeId page = build_piece(watchlist::header(), parent);

#include <optional>
#include <string>
#include <string_view>

#include "lumo/core/element_key.hpp"
#include "lumo/pieces/piece.hpp"
#include "lumo/pieces/shared_fn.hpp"
#include "lumo/pieces/text_value.hpp"
#include "lumo/reactive/signal.hpp"
#include "quotes/preferences.hpp"
#include "quotes/store.hpp"

namespace tickora::watchlist {

// Keyed element ids of the rows ("wl_row:GC%3DF").
extern const lumo::core::KeyedIdDeclaration ROW_ID;
extern const lumo::core::KeyedIdDeclaration PRICE_ID;
extern const lumo::core::KeyedIdDeclaration CHANGE_ID;

// The whole page content.
[[nodiscard]] lumo::pieces::PiecePtr header();
// The card shown while no symbol is tracked (id "watchlist_empty").
[[nodiscard]] lumo::pieces::PiecePtr empty_state();
// The breadth strip: donut and the four tiles (id "breadth").
[[nodiscard]] lumo::pieces::PiecePtr breadth_donut(
    lumo::reactive::Signal<quotes::SymbolList> symbols);
// One tile: a value label over a caption.
[[nodiscard]] lumo::pieces::PiecePtr breadth_tile(lumo::pieces::SharedFn<std::string()> value,
                                                  lumo::pieces::SharedFn<std::string()> caption,
                                                  std::optional<lumo::core::Color> value_color,
                                                  std::string id);
// Sort picker and chip-mode button.
[[nodiscard]] lumo::pieces::PiecePtr sort_row();
[[nodiscard]] lumo::pieces::PiecePtr chip_mode_picker();
// One row of the list; starts the symbol's load when it has no resource yet.
[[nodiscard]] lumo::pieces::PiecePtr symbol_row(std::string symbol);
// The row's change chip, with the keyed id `id`; its text is isolated left to right in a
// right-to-left layout (see pages::ltr_figure).
[[nodiscard]] lumo::pieces::PiecePtr change_chip(quotes::QuoteResource resource,
                                                 lumo::core::KeyedElementId id);

// The chip's text: "+1.23 (0.45%)", "+0.45%" or "−1.23" (U+2212 for a fall) by mode.
[[nodiscard]] std::string change_text(const quotes::Quote& quote, quotes::ChipMode mode);
// A breadth caption's change: the sign always written ("+" for zero), two decimals, "%".
[[nodiscard]] std::string signed_percent(double pct);
// The price label's text: the last price with two decimals, "…" while not loaded.
[[nodiscard]] std::string price_text(const quotes::QuoteState& state);
// What a screen reader hears of a row: the ticker, the name, the price and the change in words
// ("SPY, SPDR S&P 500 ETF, 629.15, up 2.58, 0.41 percent"); the ticker alone while not loaded.
[[nodiscard]] std::string row_accessible_name(const std::string& symbol,
                                              const quotes::QuoteState& state);

// The values of the four tiles and the two captions' percentages for the symbols now tracked,
// each computed on its own (tracked reads of every symbol's quote state).
struct BreadthTexts {
  std::string up;
  std::string down;
  std::string best;
  std::string worst;
  std::string best_pct;
  std::string worst_pct;
};
[[nodiscard]] BreadthTexts breadth_texts(const quotes::SymbolList& symbols);

}  // namespace tickora::watchlist
