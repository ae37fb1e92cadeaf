#pragma once
// The framework's built-in symbols: 53 vector glyphs on a 24 × 24 box, filled with the even-odd
// rule, by code. Plain data, so that pieces drawn in the element tree (the settings root view's
// page icons) and the toolkit's icon cache draw the same glyphs.
//
//   std::optional<std::string> svg = lumo::core::symbols::symbol_svg(11);  // "Settings"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace lumo::core::symbols {

inline constexpr std::uint8_t kSymbolCount = 53;

// "Add", "Remove", ... "Ungroup"; empty for codes outside the table.
[[nodiscard]] std::string_view symbol_name(std::uint8_t code);
// The glyph's SVG path data; empty for codes outside the table.
[[nodiscard]] std::string_view symbol_path(std::uint8_t code);
// `<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24"><path fill-rule="evenodd"
// d="..."/></svg>`, or none for a code without a glyph.
[[nodiscard]] std::optional<std::string> symbol_svg(std::uint8_t code);

}  // namespace lumo::core::symbols
