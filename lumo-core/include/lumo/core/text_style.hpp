#pragma once
// The font and styled-span records of label text, shared by the label pieces that write them and
// the renderer that reads them.

#include <cstdint>
#include <optional>
#include <string>

#include "lumo/core/draw_list.hpp"

namespace lumo::core {

// A text style's code: a size with its default weight, or a custom size (and family).
//   code:    0  1  2  3  4  5  6  7  8  9  10 | 11 custom size | 12 custom size and family
//   points:  26 22 17 15 13 11 13 12 10 10 10 |
// BodyStrong (4) defaults to weight 600, every other code to 400. The three 10-point codes differ
// only in the name a page gives its text.
enum class TextStyleCode : std::uint64_t {
  Display = 0,
  Title = 1,
  Heading = 2,
  Subheading = 3,
  BodyStrong = 4,
  Small = 5,
  Body = 6,
  Note = 7,
  Caption = 8,
  Annotation = 9,
  Footnote = 10,
  CustomSize = 11,
  CustomFamily = 12,
};

// The code as the renderer's one-byte size class; a code past CustomFamily is read as Body.
[[nodiscard]] constexpr std::uint8_t text_style_byte(TextStyleCode code) {
  return code > TextStyleCode::CustomFamily ? static_cast<std::uint8_t>(TextStyleCode::Body)
                                            : static_cast<std::uint8_t>(code);
}

// A text style: a code, with the custom size (and family) that codes 11 and 12 carry.
struct TextStyle {
  TextStyleCode code = TextStyleCode::Body;
  double size = 0;     // codes 11 and 12
  std::string family;  // code 12
  friend bool operator==(const TextStyle&, const TextStyle&) = default;
};

// A label's weight: one of nine, or the style's own (Default). The renderer's Pango weights are
// 200, 100, 300, 400, 500, 600, 700, 900 and 1000 in this order (UltraLight is 200 and Thin 100);
// in a styled run Semibold and heavier show as bold.
enum class FontWeight : std::uint8_t {
  UltraLight = 0,
  Thin = 1,
  Light = 2,
  Regular = 3,
  Medium = 4,
  Semibold = 5,
  Bold = 6,
  Heavy = 7,
  Black = 8,
  Default = 255,
};

// A label's font; also the font of each styled run.
struct Font {
  TextStyle style;
  double scale = 1.0;  // multiplies the style's size where a run is styled (at least 1 point)
  bool italic = false;
  bool tabular_digits = false;  // the font feature "tnum 1"
  bool monospace = false;       // the family "monospace"; wins over a custom family
  FontWeight weight = FontWeight::Default;
  friend bool operator==(const Font&, const Font&) = default;
};

// One styled span text[start, end) of a label's text, in UTF-8 byte offsets.
struct TextRun {
  std::optional<Color> foreground;
  std::optional<Color> background;
  Font font;
  std::optional<std::string> link;
  std::uint64_t start = 0;
  std::uint64_t end = 0;
  bool strikethrough = false;
  bool underline = false;
  friend bool operator==(const TextRun&, const TextRun&) = default;
};

}  // namespace lumo::core
