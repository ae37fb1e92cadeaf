#pragma once
// The compiled form of a drawing list and its compiler.
//
// A `DrawList` is compiled once, when a canvas's list changes, into `DrawOps`: a flat stream of
// 64-bit floats, nine per operation (word 0 the opcode, words 1..8 the arguments a1..a8), and a
// side list of texts for everything of variable length (text runs, families, point lists, path
// data, gradient stops, dash lists). Operations that take a text consume the next one in stream
// order, so the replay keeps a single text cursor. The replay (canvas.hpp) then paints with one
// linear pass over the floats on every redraw.

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "lumo/core/draw_list.hpp"

namespace lumo::support {

// Opcodes of the stream. a8 of every drawing operation is the packed colour (`pack_argb`).
enum Op : std::uint8_t {
  kFillRect = 0,            // x, y, w, h
  kStrokeRect = 1,          // x, y, w, h, _, _, lw
  kFillRoundedRect = 2,     // x, y, w, h, radius
  kFillEllipse = 3,         // x, y, w, h
  kStrokeEllipse = 4,       // x, y, w, h, _, _, lw
  kStrokeArc = 5,           // x, y, w, h, start, sweep, lw
  kStrokeLine = 6,          // x1, y1, x2, y2, _, _, lw
  kDrawText = 7,            // x, y, _, _, size, alignment (h × 4 + v); takes the text run
  kSave = 8,                //
  kRestore = 9,             //
  kTransform = 10,          // xx, yx, xy, yy, x0, y0
  kFillPolygon = 11,        // key; takes the point text
  kStrokePolygon = 12,      // key, _, _, _, _, _, lw; takes the point text
  kStrokeRoundedRect = 13,  // x, y, w, h, radius, _, lw
  kSetGradient = 14,        // a, b, c, d, stop count, kind (1 radial); takes the stop text
  kFillPath = 15,           // key, _, _, _, _, even-odd; takes the path data
  kStrokePath = 16,         // key, _, _, _, _, even-odd, lw; takes the path data
  kClip = 17,               // x, y, w, h, radius or even-odd, kind; kinds 3/4 take path/point text
  kSetStrokeStyle = 18,     // cap, join, miter limit, dash offset, dash count; takes the dash list
  kSetFont = 19,            // weight (100..900, 0 none), italic; takes the family
  kBeginInstances = 20,     // count
  kInstancePoints = 21,     // up to four (x, y) pairs
  kDrawImage = 22,          // x, y, w, h, image id, opacity
};

inline constexpr std::size_t kOpWords = 9;

// Clip kinds (a6 of kClip).
enum ClipKind : std::uint8_t {
  kClipRect = 0,
  kClipRoundedRect = 1,
  kClipEllipse = 2,
  kClipPath = 3,
  kClipPolygon = 4
};

struct DrawOps {
  std::vector<double> ops;         // a multiple of nine words
  std::vector<std::string> texts;  // consumed in order by the operations that take one

  [[nodiscard]] std::size_t op_count() const { return ops.size() / kOpWords; }
  friend bool operator==(const DrawOps&, const DrawOps&) = default;
};

// Compiles a drawing list. Never fails.
[[nodiscard]] DrawOps render_drawing_list(const core::DrawList& commands);

// 0xAARRGGBB of a colour, each channel quantised with `core::color_channel_byte`.
[[nodiscard]] std::uint32_t pack_argb(const core::Color& color);

// Appends the shortest decimal text that reads back to the same double, never with an exponent
// ("12", "0.5", "-3.25"); not-a-number and infinities are written "NaN", "inf" and "-inf".
void append_number(std::string& out, double value);

// Nonzero key below 2^53 of a polygon's points or a path's segments and fill rule; 0 otherwise.
[[nodiscard]] double geometry_key(const core::Shape& shape);

// Bounding box of a line's ends (a NaN coordinate gives way to the other end), or an arc's box.
[[nodiscard]] core::Shape::Rect shape_bounds(const core::Shape& shape);

// Reading side of the encodings.

// Parses a whole token as a decimal number: an optional sign (a "+" too), digits with an optional
// fraction and exponent, or "inf", "infinity", "nan" in any case. Nothing else, no spaces.
[[nodiscard]] bool parse_number(std::string_view token, double& out);

// (horizontal, vertical) of an alignment word: rounded half away from zero, clamped to 0..11;
// horizontal = value / 4 (0 start, 1 centre, 2 end), vertical = value % 4.
[[nodiscard]] std::pair<int, int> decode_text_alignment(double value);

struct ParsedStop {
  double offset;
  std::uint32_t argb;
};
// Space-separated "offset,aarrggbb" tokens; tokens that do not parse are skipped.
[[nodiscard]] std::vector<ParsedStop> parse_gradient_stops(std::string_view text);
// Space-separated numbers; tokens that do not parse are skipped.
[[nodiscard]] std::vector<double> parse_dash_list(std::string_view text);

}  // namespace lumo::support
