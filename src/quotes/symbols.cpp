#include "quotes/symbols.hpp"

#include <glib.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "lumo/base/format.hpp"
#include "lumo/base/log.hpp"
#include "lumo/base/utf8.hpp"

namespace tickora::quotes {

namespace {

// Control and format characters (a line break, a bidi override, a zero-width joiner) and the line
// and paragraph separators: each changes how the rest of a row is laid out or read.
bool unshowable(char32_t c) {
  switch (g_unichar_type(static_cast<gunichar>(c))) {
    case G_UNICODE_CONTROL:
    case G_UNICODE_FORMAT:
    case G_UNICODE_LINE_SEPARATOR:
    case G_UNICODE_PARAGRAPH_SEPARATOR: return true;
    default: return false;
  }
}

// A dropped item as a log line shows it: in quotes, its first MAX_SYMBOL_CHARS code points with
// every character that `unshowable` names and every ill-formed byte escaped, so that the line
// reads as it is written; a longer item ends with "…" and its size.
std::string loggable(std::string_view item) {
  std::string out = "\"";
  std::size_t i = 0;
  for (std::size_t chars = 0; i < item.size() && chars < MAX_SYMBOL_CHARS; ++chars) {
    const lumo::utf8::Decoded d = lumo::utf8::decode(item, i);
    if (!d.valid) {
      for (std::size_t k = 0; k < d.length; ++k) {
        out += lumo::format("\\x{:02x}", static_cast<unsigned char>(item[i + k]));
      }
    } else if (unshowable(d.code_point)) {
      out += lumo::format("\\u{{{:04x}}}", static_cast<std::uint32_t>(d.code_point));
    } else if (d.code_point == '"' || d.code_point == '\\') {
      out += '\\';
      out += static_cast<char>(d.code_point);
    } else {
      out.append(item.substr(i, d.length));
    }
    i += d.length;
  }
  out += '"';
  if (i < item.size()) out += lumo::format("\u2026 ({} bytes)", item.size());
  return out;
}

}  // namespace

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
  std::vector<std::string> dropped;
  for (;;) {
    std::size_t comma = text.find(',');
    std::string_view piece = text.substr(0, comma);
    if (!piece.empty()) {
      std::string symbol = normalize_symbol(piece);
      if (storable_symbol(symbol)) {
        out.push_back(std::move(symbol));
      } else {
        dropped.push_back(loggable(symbol));
      }
    }
    if (comma == std::string_view::npos) break;
    text.remove_prefix(comma + 1);
  }
  if (!dropped.empty()) {
    std::string names;
    for (const std::string& name : dropped) {
      if (!names.empty()) names += ", ";
      names += name;
    }
    lumo::log::warn("tickora::quotes",
                    "dropped {} saved symbol(s) that cannot be tickers (longer than {} characters, "
                    "or holding a control or format character): {}",
                    dropped.size(), MAX_SYMBOL_CHARS, names);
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
  // Longer than the limit in bytes may still be short enough in code points; past four bytes a
  // code point, it is not.
  if (symbol.size() > 4 * MAX_SYMBOL_CHARS) return false;
  std::size_t chars = 0;
  for (std::size_t i = 0; i < symbol.size(); ++chars) {
    const lumo::utf8::Decoded d = lumo::utf8::decode(symbol, i);
    if (!d.valid || d.code_point == ',' || unshowable(d.code_point)) return false;
    i += d.length;
  }
  return chars <= MAX_SYMBOL_CHARS;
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
