#pragma once
// Text measurement and the installed font families, with Pango on the default PangoCairo font
// map (no widget or window needed), and the framework's nine font weight classes.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lumo/core/backend_types.hpp"
#include "lumo/gtk/forward.hpp"

namespace lumo::gtk {

// Weight class 0..8: "Ultra Light" (100), "Thin" (200), "Light" (300), "Regular" (400),
// "Medium" (500), "Semibold" (600), "Bold" (700), "Heavy" (800), "Black" (900).
using FontWeight = std::uint8_t;

// The class of a weight number: clamped to 100..900, then (w + 50) / 100 - 1.
[[nodiscard]] FontWeight weight_class(std::uint16_t weight);
// The class's name, followed by " Italic" when italic.
[[nodiscard]] std::string weight_face_name(FontWeight weight, bool italic);

// The font of a measurement.
struct TextStyle {
  std::optional<std::string> family;  // absent or empty: the default family
  bool italic = false;
  std::optional<FontWeight> weight;  // absent: the normal weight
};

// A new font description (caller frees it): the family (empty: the family of GTK's
// "gtk-font-name" when GTK has settings), the weight number (0 or below: normal; else clamped to
// 100..1000), the style, and an absolute size of `size` device pixels.
[[nodiscard]] PangoFontDescription* font_description(std::string_view family, double weight,
                                                     bool italic, double size);

// Ink rectangle, logical size, first baseline and cap height of `text` laid out on one line (a
// line break does not start a new line), in device pixels, unrounded.
[[nodiscard]] core::TextMetrics measure_text(std::string_view text, const TextStyle& style,
                                             double size);
// The same for the tree's font record (weight as a number, 0 meaning normal).
[[nodiscard]] core::TextMetrics measure_text(std::string_view text, const core::FontSpec& font);

struct FontFaceInfo {
  std::string name;
  bool italic = false;
  FontWeight weight = 3;
};
struct FontFamilyInfo {
  std::string name;
  std::vector<FontFaceInfo> faces;
};
// Every family with its faces, in Pango's order.
[[nodiscard]] std::vector<FontFamilyInfo> list_font_families();

}  // namespace lumo::gtk
