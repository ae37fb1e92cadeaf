#pragma once
// The font and styled-span records of label text, shared by the label pieces that write them and
// the renderer that reads them.

#include <cstdint>
#include <optional>
#include <string>

#include "lumo/core/draw_list.hpp"

namespace lumo::core {

// A text style: a size class with its default weight, or a custom size (and family).
//   code:    0  1  2  3  4  5  6  7  8  9  10 | 11 custom size | 12 custom size and family
//   points:  26 22 17 15 13 11 13 12 10 10 10 |
// Code 4 defaults to weight 600, every other code to 400.
struct TextStyle {
  std::uint64_t code = 6;
  double size = 0;     // codes 11 and 12
  std::string family;  // code 12
  friend bool operator==(const TextStyle&, const TextStyle&) = default;
};

// A label's font; also the font of each styled run.
struct Font {
  TextStyle style;
  double scale = 1.0;  // multiplies the style's size where a run is styled (at least 1 point)
  bool italic = false;
  bool tabular_digits = false;  // the font feature "tnum 1"
  bool monospace = false;       // the family "monospace"; wins over a custom family
  // 0..8: 200, 100, 300, 400, 500, 600, 700, 900, 1000; 255: the style's default.
  std::uint8_t weight = 255;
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
