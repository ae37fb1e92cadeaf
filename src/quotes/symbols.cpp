#include "quotes/symbols.hpp"

#include <algorithm>

namespace tickora::quotes {

SymbolList default_symbols() {
  return {"SPY", "DIA", "GC=F", "SI=F", "CL=F", "TLT"};
}

const Preset* find_preset(std::string_view symbol) {
  for (const Preset& preset : PRESETS) {
    if (preset.symbol == symbol) return &preset;
  }
  return nullptr;
}

std::string display_name(std::string_view symbol) {
  const Preset* preset = find_preset(symbol);
  return std::string(preset ? preset->name : symbol);
}

std::string normalize_symbol(std::string_view item) {
  struct Alias {
    std::string_view from, to;
  };
  static constexpr Alias kAliases[] = {
      {"CL.F", "CL=F"}, {"XAUUSD", "GC=F"}, {"XAGUSD", "SI=F"}, {"EURUSD", "EURUSD=X"}};
  for (const Alias& alias : kAliases) {
    if (item == alias.from) return std::string(alias.to);
  }
  if (item.ends_with(".US")) item.remove_suffix(3);
  return std::string(item);
}

SymbolList parse_symbol_list(std::string_view text) {
  SymbolList out;
  for (;;) {
    std::size_t comma = text.find(',');
    std::string_view piece = text.substr(0, comma);
    if (!piece.empty()) out.push_back(normalize_symbol(piece));
    if (comma == std::string_view::npos) break;
    text.remove_prefix(comma + 1);
  }
  return out;
}

std::string join_symbols(const SymbolList& symbols) {
  std::string out;
  for (std::size_t i = 0; i < symbols.size(); ++i) {
    if (i) out += ',';
    out += symbols[i];
  }
  return out;
}

bool storable_symbol(std::string_view symbol) {
  return symbol.find(',') == std::string_view::npos;
}

std::optional<SymbolList> with_symbol_added(const SymbolList& list, std::string_view symbol) {
  if (!storable_symbol(symbol)) return std::nullopt;
  if (std::ranges::find(list, symbol) != list.end()) return std::nullopt;
  SymbolList out = list;
  out.emplace_back(symbol);
  return out;
}

SymbolList with_symbol_removed(const SymbolList& list, std::string_view symbol) {
  SymbolList out;
  out.reserve(list.size());
  for (const std::string& s : list) {
    if (s != symbol) out.push_back(s);
  }
  return out;
}

std::optional<SymbolList> with_symbol_moved(const SymbolList& list, std::size_t from,
                                            std::size_t to) {
  if (from >= list.size() || to >= list.size()) return std::nullopt;
  SymbolList out = list;
  std::string moving = std::move(out[from]);
  out.erase(out.begin() + static_cast<std::ptrdiff_t>(from));
  out.insert(out.begin() + static_cast<std::ptrdiff_t>(to), std::move(moving));
  return out;
}

}  // namespace tickora::quotes
