#pragma once
// The manage page: the tracked symbols (open, remove, reorder), the ticker field with its Add
// button, the picker of suggested symbols, and a status line with the outcome of the last add or
// remove made on the page. Also the add-symbol prompt, its "Add Symbol…" entry and the "Symbols"
// menu of the application menu.
//
//   NodeId page = build_piece(pages::manage_page(), parent);
//   set_app_menu(SharedFn<std::vector<MenuEntry>()>([] { return pages::symbols_menu(); }), ...);

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "lumo/core/element_key.hpp"
#include "lumo/pieces/lists/row_item.hpp"
#include "lumo/pieces/menus.hpp"
#include "lumo/pieces/piece.hpp"
#include "lumo/reactive/signal.hpp"

namespace lumo {
template <class T>
class Task;
}  // namespace lumo

namespace tickora::pages {

// The outcome shown in the status line.
// Invalid: a ticker the saved list cannot hold (quotes::storable_symbol): a ",", a control or
// format character, or more than quotes::MAX_SYMBOL_CHARS characters.
enum class ManageStatus : std::uint8_t {
  None = 0,
  Added = 1,
  Removed = 2,
  Exists = 3,
  Empty = 4,
  Invalid = 5
};

// The symbols the preset picker offers, in the order of the presets.
inline constexpr std::array<std::string_view, 12> MANAGE_PRESETS = {
    "SPY",  "DIA",  "IWM",  "EFA",  "TLT",      "GC=F",
    "SI=F", "CL=F", "NG=F", "HG=F", "EURUSD=X", "BTC-USD"};

extern const lumo::core::KeyedIdDeclaration SYMBOL_ROW_ID;
extern const lumo::core::KeyedIdDeclaration SYMBOL_REMOVE_ID;

// A typed ticker as it is added: Unicode White_Space trimmed at both ends, ASCII a-z upper-cased,
// every other character unchanged.
[[nodiscard]] std::string clean_ticker(std::string_view typed);
// The preset option's label: "SPY — SPDR S&P 500 ETF".
[[nodiscard]] std::string preset_label(std::string_view symbol);

// Adds the field's ticker: empty -> Empty; not storable -> Invalid; already tracked -> Exists (the
// field keeps its text in these three); added -> the field is cleared and Added.
void add_from_field(lumo::reactive::Signal<std::string> field,
                    lumo::reactive::Signal<ManageStatus> status);
// Adds the selected preset unchanged: Added or Exists; the field is not touched.
void add_preset(lumo::reactive::Signal<std::string> selection,
                lumo::reactive::Signal<ManageStatus> status);

[[nodiscard]] lumo::pieces::PiecePtr manage_page();
[[nodiscard]] lumo::pieces::PiecePtr manage_row(lumo::pieces::RowItem<std::string> row,
                                                lumo::reactive::Signal<ManageStatus> status);
// The status line's text in the current locale; empty for None.
[[nodiscard]] std::string manage_status_text(lumo::reactive::Signal<ManageStatus> status);

// The prompt for one ticker (at most quotes::MAX_SYMBOL_CHARS characters); a confirmed, non-blank
// answer is cleaned and added. A duplicate changes nothing; one the list cannot hold is refused. In
// both, a screen reader hears the outcome.
[[nodiscard]] lumo::Task<void> add_symbol_dialog();
// "Add Symbol…" (id "add_symbol", Primary+N): each activation starts one prompt.
[[nodiscard]] lumo::pieces::MenuEntry add_symbol_menu();
// The "Symbols" submenu: "Add Symbol…" and "Remove Symbol" (the symbol the current route names).
[[nodiscard]] std::vector<lumo::pieces::MenuEntry> symbols_menu();

}  // namespace tickora::pages
