#pragma once
// Tracked symbols: the built-in presets, the saved list's text form and the pure list edits.
//
// Symbols are texts compared by exact bytes everywhere; only reading the saved list applies the
// aliases. The edits here compute the new list; writing it to the preference store and then setting
// the store's signal is the caller's business.

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tickora::quotes {

using SymbolList = std::vector<std::string>;

struct Preset {
  std::string_view symbol;
  std::string_view name;
  double reference_price;  // base price of the mock data
};

inline constexpr std::array<Preset, 12> PRESETS = {{
    {"SPY", "SPDR S&P 500 ETF", 630},
    {"DIA", "SPDR Dow Jones Industrial Average ETF", 450},
    {"IWM", "iShares Russell 2000 ETF", 225},
    {"EFA", "iShares MSCI EAFE ETF", 90},
    {"TLT", "iShares 20+ Year Treasury Bond ETF", 88},
    {"GC=F", "Gold Futures", 3350},
    {"SI=F", "Silver Futures", 38},
    {"CL=F", "Crude Oil WTI", 68},
    {"NG=F", "Natural Gas Futures", 3},
    {"HG=F", "Copper Futures", 4.5},
    {"EURUSD=X", "Euro / US Dollar", 1.16},
    {"BTC-USD", "Bitcoin USD", 110000},
}};

// The list used when nothing is saved under `tickora.symbols`.
[[nodiscard]] SymbolList default_symbols();

// The preset of exactly this symbol, or nullptr.
[[nodiscard]] const Preset* find_preset(std::string_view symbol);

// The preset's display name, or the symbol itself.
[[nodiscard]] std::string display_name(std::string_view symbol);

// One saved item to its canonical symbol: the four aliases (CL.F, XAUUSD, XAGUSD, EURUSD), else a
// ".US" suffix is dropped; applied once.
[[nodiscard]] std::string normalize_symbol(std::string_view item);

// The saved text to the tracked list: split at ",", empty pieces skipped, each piece normalised (an
// empty result is kept); duplicates stay. A normalised piece that is not a storable symbol (a
// pasted text, a line break or a bidi control saved before such symbols were refused) is dropped,
// and a warning names what was dropped.
[[nodiscard]] SymbolList parse_symbol_list(std::string_view text);

// The saved form: the symbols joined with ",".
[[nodiscard]] std::string join_symbols(const SymbolList& symbols);

// The longest symbol that may be added or kept from the saved list, in code points. A quote
// service's tickers are a few letters; a pasted text of any length would be shaped again on every
// draw of each list that shows it.
inline constexpr std::size_t MAX_SYMBOL_CHARS = 32;

// Whether `symbol` may be added or kept from the saved list: well-formed UTF-8 of at most
// MAX_SYMBOL_CHARS code points, with no "," (the saved form is comma-separated, so the symbol would
// come back as two after a restart), and no control or format character and no line or paragraph
// separator (a line break or a bidi control would break or reverse every row that shows it).
[[nodiscard]] bool storable_symbol(std::string_view symbol);

// The list with `symbol` appended; none when it is already tracked or not storable.
[[nodiscard]] std::optional<SymbolList> with_symbol_added(const SymbolList& list,
                                                          std::string_view symbol);
// The list without any entry equal to `symbol` (the others keep their order).
[[nodiscard]] SymbolList with_symbol_removed(const SymbolList& list, std::string_view symbol);
// The entry at `from` moved to `to` (counted in the list without it); none when either is out of
// range.
[[nodiscard]] std::optional<SymbolList> with_symbol_moved(const SymbolList& list, std::size_t from,
                                                          std::size_t to);

}  // namespace tickora::quotes
