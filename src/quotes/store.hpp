#pragma once
// The application's quote state on the UI thread: the `QuoteStore` (tracked symbols, refresh
// generation, sort and chip modes, overlay flag), the per-symbol quote resources with their reload
// effects, the edits that save a setting before they set its signal, and the watches that refresh
// every quote when the data-source preferences change.
//
// There is one store and one quote registry per UI thread, both context values of the runtime's
// root owner; whichever caller needs them first creates them. Nothing here may be used from another
// thread.
//
//   QuoteStore store = quote_store();
//   QuoteResource spy = quote_resource("SPY");   // starts the first load of SPY
//   request_refresh();                            // every resource reloads

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "lumo/reactive/keys.hpp"
#include "lumo/reactive/signal.hpp"
#include "quotes/preferences.hpp"
#include "quotes/quote.hpp"
#include "quotes/symbols.hpp"

namespace lumo {
template <class T>
class Task;
}  // namespace lumo

namespace tickora::quotes {

// The store's five signals, created under the root owner in this order.
struct QuoteStore {
  lumo::reactive::Signal<SymbolList> symbols;
  lumo::reactive::Signal<std::uint64_t> refresh_generation;
  lumo::reactive::Signal<SortMode> sort;
  lumo::reactive::Signal<ChipMode> chip;
  lumo::reactive::Signal<bool> overlay;

  // Reads the four plain keys once and creates the signals under the current owner.
  [[nodiscard]] static QuoteStore create();
};

// This thread's store, created under the root owner and provided there on first use.
[[nodiscard]] QuoteStore quote_store();

// Raises the refresh generation by one (wrapping); every quote resource reloads.
void request_refresh();

// A resource's load state. Loaded and failed values are shared, so reading the state copies no
// series.
struct QuoteLoading {
  friend bool operator==(const QuoteLoading&, const QuoteLoading&) = default;
};
struct QuoteLoaded {
  std::shared_ptr<const Quote> quote;
  friend bool operator==(const QuoteLoaded&, const QuoteLoaded&) = default;
};
struct QuoteFailed {
  std::shared_ptr<const QuoteError> error;
  friend bool operator==(const QuoteFailed&, const QuoteFailed&) = default;
};
using QuoteState = std::variant<QuoteLoading, QuoteLoaded, QuoteFailed>;

// The loaded quote of a state, or nullptr.
[[nodiscard]] const Quote* loaded_quote(const QuoteState& state);
// The error message of a failed state, or nullptr.
[[nodiscard]] const std::string* failure_text(const QuoteState& state);

// The per-symbol handle that pages read. `trigger` is tracked by the reload effect beside the
// refresh generation; the quote data never writes it.
struct QuoteResource {
  lumo::reactive::Signal<QuoteState> state;
  lumo::reactive::Signal<std::uint64_t> trigger;

  friend bool operator==(const QuoteResource&, const QuoteResource&) = default;
};

// The symbol's registered resource, or a new one (whose first load starts before this returns).
// Symbols are compared by exact bytes.
[[nodiscard]] QuoteResource quote_resource(std::string_view symbol);

// The number of registered resources (one per symbol in use).
[[nodiscard]] std::size_t registered_resources();

// The change percent of the symbol's loaded quote, reading its state with tracking; none while it
// is loading or failed. The lookup that the Change order and the breadth figures use.
[[nodiscard]] std::optional<double> tracked_change(std::string_view symbol);

// List edits. Each writes `tickora.symbols` first and then sets the symbols signal; a refused write
// is not reported and the signal changes all the same. The list is read untracked.

// Appends the symbol unless it is tracked already or holds "," (the saved form's separator); true
// when added.
bool add_symbol(std::string_view symbol);
// Drops every entry equal to the symbol (also when none is, which still saves and notifies) and
// disposes its quote resource, which cancels a load in flight and stops its reloads.
void remove_symbol(std::string_view symbol);
// Moves the entry at `from` to `to` (counted without it); nothing when either is out of range.
void move_symbol(std::size_t from, std::size_t to);
// Removes the symbol at `position` with all its equal entries; nothing when out of range.
void remove_symbol_at(std::size_t position);

// Saves the mode's word under `tickora.sort`, then sets the sort signal (also when unchanged).
void set_sort_mode(SortMode mode);
// Both -> Percent -> Absolute -> Both: saves the next word under `tickora.chip`, then sets the chip
// signal.
void cycle_chip_mode();

// Creates, under the current owner, the effect that writes `tickora.overlay` ("1" or "0") on its
// first run and whenever the overlay signal changes, when the stored word differs. Returns the
// effect's key.
lumo::reactive::ReactiveKey overlay_effect();

// Creates, under the current owner, the demo watch (every later write of `tickora.demo` refreshes
// at once) and the proxy watch (a refresh 800 ms after the last edit of `tickora.proxy`).
void watch_source_settings();

// Shared count of proxy-template edits.
using EditCounter = std::shared_ptr<std::uint64_t>;

// The proxy watch: every write of the preference after the first adds one to `edits` and spawns
// `refresh_after_edit` with the new count. Returns the watch effect's key.
lumo::reactive::ReactiveKey watch_proxy(const lumo::prefs::PrefKey<std::string>& proxy_key,
                                        EditCounter edits);

// Sleeps 800 ms, then refreshes only when no later edit moved the counter past `edit`.
[[nodiscard]] lumo::Task<void> refresh_after_edit(EditCounter edits, std::uint64_t edit);

inline constexpr std::uint32_t PROXY_EDIT_DEBOUNCE_MS = 800;

}  // namespace tickora::quotes
