#pragma once
// The application's preference keys: the display modes with their saved words, the typed
// data-source preferences, and the single-key reads and writes of the quote store's own keys.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "lumo/prefs/typed.hpp"
#include "quotes/symbols.hpp"

namespace tickora::quotes {

inline constexpr std::string_view SYMBOLS_KEY = "tickora.symbols";
inline constexpr std::string_view SORT_KEY = "tickora.sort";
inline constexpr std::string_view CHIP_KEY = "tickora.chip";
inline constexpr std::string_view OVERLAY_KEY = "tickora.overlay";

// Typed preferences of the data source; neither has an environment override.
inline constexpr lumo::prefs::PrefKey<bool> DEMO_PREF{"tickora.demo", [] { return false; }};
inline constexpr lumo::prefs::PrefKey<std::string> PROXY_PREF{"tickora.proxy",
                                                              [] { return std::string(); }};

enum class SortMode : std::uint8_t { Manual = 0, Name = 1, Change = 2 };
enum class ChipMode : std::uint8_t { Both = 0, Percent = 1, Absolute = 2 };

// "manual", "name", "change".
[[nodiscard]] std::string_view sort_word(SortMode mode);
// "name" -> Name, "change" -> Change, anything else or nothing -> Manual (exact bytes).
[[nodiscard]] SortMode sort_mode_from_word(std::optional<std::string_view> word);
// "both", "percent", "absolute".
[[nodiscard]] std::string_view chip_word(ChipMode mode);
// "percent" -> Percent, "absolute" -> Absolute, anything else or nothing -> Both.
[[nodiscard]] ChipMode chip_mode_from_word(std::optional<std::string_view> word);
// Both -> Percent -> Absolute -> Both.
[[nodiscard]] ChipMode next_chip_mode(ChipMode mode);
// Exactly "0" is off; anything else, or nothing, is on.
[[nodiscard]] bool overlay_from_word(std::optional<std::string_view> word);
[[nodiscard]] std::string_view overlay_word(bool on);

// The four plain keys as the quote store starts from them, each read once from the preference file.
struct StoredSettings {
  SymbolList symbols;  // the default list only when the key is absent
  SortMode sort = SortMode::Manual;
  ChipMode chip = ChipMode::Both;
  bool overlay = true;
};
[[nodiscard]] StoredSettings load_stored_settings();

// Single-key writes of the preference file, queued for the store's writer thread: success when the
// change was queued (get and load see it at once); a save the store later refuses is logged.
[[nodiscard]] lumo::prefs::file::WriteResult save_symbols(const SymbolList& symbols);
[[nodiscard]] lumo::prefs::file::WriteResult save_sort_mode(SortMode mode);
[[nodiscard]] lumo::prefs::file::WriteResult save_chip_mode(ChipMode mode);
[[nodiscard]] lumo::prefs::file::WriteResult save_overlay(bool on);

}  // namespace tickora::quotes
