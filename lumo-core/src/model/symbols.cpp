/*
 * Maps small numeric codes to icon names and vector outlines, and can wrap an outline as a
 * standalone SVG document. All data sits in one constant table indexed directly by code, so the
 * order of its rows is the meaning of the codes: moving a row changes which picture a stored code
 * shows. The lookup functions share one range check and answer a code past the end with an empty
 * result. Nothing is built or changed at run time except the SVG string, so the lookups can be
 * called from several threads without locking.
 */
#include "lumo/core/model/symbols.hpp"

#include <array>

#include "lumo/base/format.hpp"

namespace lumo::core::symbols {
namespace {

// Both views refer to string literals, so they stay valid for the whole run and can be handed to
// callers without copying.
struct Symbol {
  std::string_view name;
  std::string_view path;
};

// Shared by two table rows, so an edit changes both icons. The outer outline spans x 3 to 21 and y
// 5 to 19; the inner one, from (5, 9) to (19, 17), becomes a 14 by 8 hole under the even-odd rule.
constexpr std::string_view kFolder = "M3 5h7l2 2h9v12H3zM5 9v8h14V9z";
// Two circles around (10, 10) with radii 7 and 5 leave a ring 2 units wide, and the outer outline
// detours along the handle. The space that ends the first literal belongs to the path: it
// separates two arc flags.
constexpr std::string_view kLens =
    "M10 3a7 7 0 1 0 4.2 12.6l5.1 5.1 1.4-1.4-5.1-5.1A7 7 0 0 0 10 3zm0 2a5 5 0 1 1 0 10a5 5 0 1 "
    "1 0-10z";

// The glyphs, by code. Each is drawn on a 24 × 24 box with the even-odd rule, so inner outlines
// cut holes.
constexpr std::array<Symbol, kSymbolCount> kSymbols{{
    {"Add", "M11 5h2v6h6v2h-6v6h-2v-6H5v-2h6z"},
    {"Remove", "M5 11h14v2H5z"},
    {"Delete", "M6 7h12v2h-1v11H7V9H6zM9 4h6v2H9zM9 10h2v8H9zM13 10h2v8h-2z"},
    {"Edit", "M4 17.2V20h2.8L17 9.8 14.2 7zM15.6 5.6l2.8 2.8 1.4-1.4-2.8-2.8z"},
    {"New", "M6 3h8l4 4v14H6zM11 10v3H8v2h3v3h2v-3h3v-2h-3v-3z"},
    {"Open", kFolder},
    {"Save", "M4 4h13l3 3v13H4zM7 6v4h9V6zM9 15a3 3 0 1 0 6 0a3 3 0 1 0-6 0z"},
    {"Print", "M7 3h10v4H7zM4 8h16v8h-3v5H7v-5H4zM9 14v5h6v-5z"},
    {"Refresh", "M17.6 6.4A8 8 0 1 0 20 12h-2a6 6 0 1 1-1.8-4.2L13 11h7V4z"},
    {"Search", kLens},
    {"Share",
     "M18 2a3 3 0 1 1 0 6a3 3 0 1 1 0-6zM6 9a3 3 0 1 1 0 6a3 3 0 1 1 0-6zM18 16a3 3 0 1 1 0 6a3 "
     "3 0 1 1 0-6zM8.6 10.4l6.9-4 .8 1.4-6.9 4zM9.4 12.2l6.9 4-.8 1.4-6.9-4z"},
    {"Settings",
     "M10 2h4l.5 3 2.1 1.2 2.8-1.1 2 3.4-2.3 1.9v3.2l2.3 1.9-2 3.4-2.8-1.1-2.1 1.2-.5 3h-4l-.5-3"
     "-2.1-1.2-2.8 1.1-2-3.4 2.3-1.9v-3.2L2.6 8.5l2-3.4 2.8 1.1L9.5 5zM12 9a3 3 0 1 0 0 6a3 3 0 "
     "1 0 0-6z"},
    {"Info", "M12 2a10 10 0 1 0 0 20a10 10 0 1 0 0-20zM11 10h2v7h-2zM11 6h2v2h-2z"},
    {"Star", "M12 2l3 6.5 7 .8-5.2 4.8 1.5 7L12 17.5 5.7 21l1.5-7L2 9.3l7-.8z"},
    {"Bookmark", "M6 3h12v18l-6-4-6 4z"},
    {"Back", "M20 11H7.8l5.6-5.6L12 4l-8 8 8 8 1.4-1.4L7.8 13H20z"},
    {"Forward", "M4 11h12.2l-5.6-5.6L12 4l8 8-8 8-1.4-1.4 5.6-5.6H4z"},
    {"Up", "M11 20V7.8l-5.6 5.6L4 12l8-8 8 8-1.4 1.4L13 7.8V20z"},
    {"Down", "M11 4v12.2l-5.6-5.6L4 12l8 8 8-8-1.4-1.4-5.6 5.6V4z"},
    {"Home", "M12 3l9 8h-3v9h-5v-6h-2v6H6v-9H3z"},
    {"Sidebar", "M3 4h18v16H3zM5 6v12h4V6zM11 6v12h8V6z"},
    {"Filter", "M3 5h18l-7 8v6l-4 2v-8z"},
    {"Sort", "M3 6h18v2H3zM6 11h12v2H6zM9 16h6v2H9z"},
    {"More",
     "M5 10a2 2 0 1 1 0 4a2 2 0 1 1 0-4zM12 10a2 2 0 1 1 0 4a2 2 0 1 1 0-4zM19 10a2 2 0 1 1 0 "
     "4a2 2 0 1 1 0-4z"},
    {"Play", "M8 5v14l11-7z"},
    {"Pause", "M6 5h4v14H6zM14 5h4v14h-4z"},
    {"Stop", "M6 6h12v12H6z"},
    {"Camera", "M9 4h6l2 2h4v14H3V6h4zM12 9a4 4 0 1 0 0 8a4 4 0 1 0 0-8z"},
    {"Code", "M8.6 16.6L4 12l4.6-4.6L7.2 6l-6 6 6 6zM15.4 16.6L20 12l-4.6-4.6L16.8 6l6 6-6 6z"},
    {"Light",
     "M12 7a5 5 0 1 0 0 10a5 5 0 1 0 0-10zM11 1h2v3h-2zM11 20h2v3h-2zM1 11h3v2H1zM20 11h3v2h-3z"},
    {"Dark", "M12 3a9 9 0 1 0 9 9a7 7 0 0 1-9-9z"},
    {"Auto", "M12 2a10 10 0 1 0 0 20a10 10 0 1 0 0-20zM12 4v16a8 8 0 0 0 0-16z"},
    {"ZoomIn",
     "M10 3a7 7 0 1 0 4.2 12.6l5.1 5.1 1.4-1.4-5.1-5.1A7 7 0 0 0 10 3zm0 2a5 5 0 1 1 0 10a5 5 0 "
     "1 1 0-10zM9 7h2v2h2v2h-2v2H9v-2H7V9h2z"},
    {"ZoomOut",
     "M10 3a7 7 0 1 0 4.2 12.6l5.1 5.1 1.4-1.4-5.1-5.1A7 7 0 0 0 10 3zm0 2a5 5 0 1 1 0 10a5 5 0 "
     "1 1 0-10zM7 9h6v2H7z"},
    {"ZoomReset",
     "M10 3a7 7 0 1 0 4.2 12.6l5.1 5.1 1.4-1.4-5.1-5.1A7 7 0 0 0 10 3zm0 2a5 5 0 1 1 0 10a5 5 0 "
     "1 1 0-10zM8 8h4v4H8z"},
    {"Undo", "M9 5L3 10l6 5v-4h6a3 3 0 0 1 0 6h-3v2h3a5 5 0 0 0 0-10H9z"},
    {"Redo", "M15 5l6 5-6 5v-4H9a3 3 0 0 0 0 6h3v2H9a5 5 0 0 1 0-10h6z"},
    {"Copy", "M8 2h12v14H8zM10 4v10h8V4zM4 6h2v14h10v2H4z"},
    {"Cut",
     "M6 3a3 3 0 1 0 0 6a3 3 0 1 0 0-6zM6 15a3 3 0 1 0 0 6a3 3 0 1 0 0-6zM8.5 7.5L20 19l-1.4 "
     "1.4L7 9zM8.5 16.5L20 5l-1.4-1.4L7 15z"},
    {"Paste", "M9 2h6v3H9zM5 4h3v2h8V4h3v18H5z"},
    {"Mail", "M2 5h20v14H2zM4 8v9h16V8l-8 5z"},
    {"Folder", kFolder},
    {"Document", "M6 2h8l5 5v15H6zM13 3.5V8h4.5z"},
    {"Check", "M9 16.2L4.8 12l-1.4 1.4L9 19 21 7l-1.4-1.4z"},
    {"Close",
     "M19 6.4L17.6 5 12 10.6 6.4 5 5 6.4 10.6 12 5 17.6 6.4 19 12 13.4 17.6 19 19 17.6 13.4 12z"},
    {"Warning", "M12 2L1 21h22zM11 9h2v6h-2zM11 17h2v2h-2z"},
    {"Rectangle", "M3 5h18v14H3zM5 7v10h14V7z"},
    {"Oval",
     "M12 5c5 0 10 3 10 7s-5 7-10 7S2 16 2 12s5-7 10-7zM12 7c-4 0-8 2.2-8 5s4 5 8 5 8-2.2 8-5-4-5"
     "-8-5z"},
    {"Circle", "M12 2a10 10 0 1 0 0 20a10 10 0 1 0 0-20zM12 4a8 8 0 1 1 0 16a8 8 0 1 1 0-16z"},
    {"CircleFilled", "M12 2a10 10 0 1 0 0 20a10 10 0 1 0 0-20z"},
    {"Line", "M3 19.6L19.6 3 21 4.4 4.4 21z"},
    {"Group", "M2 2h20v20H2zM4 4v16h16V4zM6 6h6v6H6zM12 12h6v6h-6z"},
    {"Ungroup", "M2 2h10v10H2zM4 4v6h6V4zM12 12h10v10H12zM14 14v6h6v-6z"},
}};

}  // namespace

// The check comes before the index because operator[] on the array does none itself. Callers
// recognise an unknown code by the empty view.
std::string_view symbol_name(std::uint8_t code) {
  return code < kSymbolCount ? kSymbols[code].name : std::string_view{};
}

std::string_view symbol_path(std::uint8_t code) {
  return code < kSymbolCount ? kSymbols[code].path : std::string_view{};
}

// Unlike the two lookups above, an unknown code gives nullopt, so a caller cannot mistake it for a
// drawing.
std::optional<std::string> symbol_svg(std::uint8_t code) {
  if (code >= kSymbolCount) return std::nullopt;
  // The path is inserted without escaping, so table outlines must hold no quotes, ampersands or
  // angle brackets. Code 1 gives d="M5 11h14v2H5z", a bar 14 wide and 2 high. The fill rule has to
  // be even-odd, or inner outlines could be filled instead of cut out.
  return lumo::format(
      "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 24 24\"><path "
      "fill-rule=\"evenodd\" d=\"{}\"/></svg>",
      kSymbols[code].path);
}

}  // namespace lumo::core::symbols
