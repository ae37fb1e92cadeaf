#include "quotes/preferences.hpp"

#include "lumo/base/log.hpp"
#include "lumo/base/text.hpp"
#include "lumo/prefs/file.hpp"

namespace tickora::quotes {

namespace file = lumo::prefs::file;

std::string_view sort_word(SortMode mode) {
  switch (mode) {
    case SortMode::Name: return "name";
    case SortMode::Change: return "change";
    case SortMode::Manual: break;
  }
  return "manual";
}

SortMode sort_mode_from_word(std::optional<std::string_view> word) {
  if (word == "name") return SortMode::Name;
  if (word == "change") return SortMode::Change;
  return SortMode::Manual;
}

std::string_view chip_word(ChipMode mode) {
  switch (mode) {
    case ChipMode::Percent: return "percent";
    case ChipMode::Absolute: return "absolute";
    case ChipMode::Both: break;
  }
  return "both";
}

ChipMode chip_mode_from_word(std::optional<std::string_view> word) {
  if (word == "percent") return ChipMode::Percent;
  if (word == "absolute") return ChipMode::Absolute;
  return ChipMode::Both;
}

ChipMode next_chip_mode(ChipMode mode) {
  switch (mode) {
    case ChipMode::Both: return ChipMode::Percent;
    case ChipMode::Percent: return ChipMode::Absolute;
    case ChipMode::Absolute: break;
  }
  return ChipMode::Both;
}

bool overlay_from_word(std::optional<std::string_view> word) {
  return word != "0";
}

std::string_view overlay_word(bool on) {
  return on ? "1" : "0";
}

StoredSettings load_stored_settings() {
  StoredSettings settings;
  auto symbols = file::get(SYMBOLS_KEY);
  settings.symbols = symbols ? parse_symbol_list(*symbols) : default_symbols();
  settings.sort = sort_mode_from_word(file::get(SORT_KEY));
  settings.chip = chip_mode_from_word(file::get(CHIP_KEY));
  settings.overlay = overlay_from_word(file::get(OVERLAY_KEY));
  return settings;
}

namespace {

// The list and the view choices change on the user's clicks, so their saves go to the store's
// writer thread: a click never waits for the two syncs of a save. A save the store refuses is
// logged from the writer thread; the program goes on with what the user chose.
file::WriteResult save_later(std::string_view key, std::string_view value) {
  return file::set_later(key, value, [key = std::string(key)](file::WriteResult result) {
    if (!result) {
      lumo::log::warn("tickora::quotes", "could not save the preference {}",
                      lumo::text::debug_quoted(key));
    }
  });
}

}  // namespace

file::WriteResult save_symbols(const SymbolList& symbols) {
  return save_later(SYMBOLS_KEY, join_symbols(symbols));
}

file::WriteResult save_sort_mode(SortMode mode) {
  return save_later(SORT_KEY, sort_word(mode));
}

file::WriteResult save_chip_mode(ChipMode mode) {
  return save_later(CHIP_KEY, chip_word(mode));
}

file::WriteResult save_overlay(bool on) {
  return save_later(OVERLAY_KEY, overlay_word(on));
}

}  // namespace tickora::quotes
