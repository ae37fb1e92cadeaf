#pragma once
// The compiled form of a drawing list and its compiler.
//
// A `DrawList` is compiled once, when a canvas's list changes, into `DrawOps`: a flat stream of
// 64-bit floats, nine per operation (word 0 the opcode, words 1..8 the arguments a1..a8), a side
// list of texts (text runs, families, gradient stops, dash lists), and the geometry of paths and
// polygons in binary form: one verb per segment and the segment's coordinates, which the replay
// hands to cairo as they are. Operations that take a text consume the next one in stream order,
// so the replay keeps a single text cursor; a geometry operation names its range of verbs and
// coordinates. The replay (canvas.hpp) then paints with one linear pass over the floats on every
// redraw.
//
// Paths and polygons also have a text form (opcodes 11, 12, 15, 16 and clip kinds 3 and 4): path
// text such as "M 0 0 L 10 0 Z" and point lists such as "0,0 10,0 10,5". The replay still reads
// it, for streams written by hand; the compiler writes only the binary form, which costs neither
// the formatting of every number nor its parsing at every redraw.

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
  kFillGeometry = 23,       // first verb, verb count, first coordinate, _, _, even-odd
  kStrokeGeometry = 24,     // first verb, verb count, first coordinate, _, _, _, lw
};

inline constexpr std::size_t kOpWords = 9;

// Clip kinds (a6 of kClip).
enum ClipKind : std::uint8_t {
  kClipRect = 0,
  kClipRoundedRect = 1,
  kClipEllipse = 2,
  kClipPath = 3,
  kClipPolygon = 4,
  kClipGeometry = 5,  // a1..a3 as kFillGeometry, even-odd a5
};

// Verbs of the binary geometry, with the coordinates each one takes: move and line (x, y), quad
// (control x, y, end x, y), cubic (two control points, end point), close (none). The values are
// those of `core::PathSegment::Kind`.
enum GeometryVerb : std::uint8_t {
  kVerbMove = 0,
  kVerbLine = 1,
  kVerbQuad = 2,
  kVerbCubic = 3,
  kVerbClose = 4
};

// The number of coordinates a verb takes; 0 for close and for a byte that is no verb.
[[nodiscard]] constexpr std::size_t verb_coordinates(std::uint8_t verb) {
  switch (verb) {
    case kVerbMove:
    case kVerbLine: return 2;
    case kVerbQuad: return 4;
    case kVerbCubic: return 6;
    default: return 0;
  }
}

struct DrawOps {
  std::vector<double> ops;          // a multiple of nine words
  std::vector<std::string> texts;   // consumed in order by the operations that take one
  std::vector<std::uint8_t> verbs;  // the verbs of every geometry operation, one range each
  std::vector<double> coordinates;  // their coordinates, in verb order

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
