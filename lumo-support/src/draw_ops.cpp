/*
 * Flattens a list of drawing commands into plain arrays, and reads back the small text formats it
 * writes. render_drawing_list runs one Compiler over the list; each operation is a code plus eight
 * number words, while strings, path verbs and coordinates go to side lists of the same DrawOps.
 * Strings carry no index, so a reader has to take them in the order of the operations that own
 * them. Paint and stroke style are emitted before the shape they apply to. The parsers at the end
 * accept the gradient, dash and alignment encodings produced here and skip malformed entries.
 */
#include "lumo/support/draw_ops.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <type_traits>

namespace lumo::support {

using core::DrawCommand;
using core::Paint;
using core::PathSegment;
using core::Shape;

// Appends the shortest digits that read back as the same double, without an exponent and
// independent of the locale: 0.5 gives "0.5". NaN and the infinities are spelled so that
// parse_number accepts them again.
void append_number(std::string& out, double value) {
  if (std::isnan(value)) {
    out += "NaN";
    return;
  }
  if (std::isinf(value)) {
    out += value > 0 ? "inf" : "-inf";
    return;
  }
  // The longest fixed form of a double is about 330 characters (1e308 or 5e-324).
  char buf[400];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed);
  if (ec != std::errc{}) return;  // cannot happen with this buffer
  out.append(buf, end);
}

// Alpha sits in the top byte, so channel bytes 255, 255, 0, 0 for a, r, g, b give 0xffff0000. Each
// byte is widened to an unsigned 32-bit value first, since 255 shifted by 24 would reach the sign
// bit of an int.
std::uint32_t pack_argb(const core::Color& c) {
  return (std::uint32_t{core::color_channel_byte(c.a)} << 24) |
         (std::uint32_t{core::color_channel_byte(c.r)} << 16) |
         (std::uint32_t{core::color_channel_byte(c.g)} << 8) |
         std::uint32_t{core::color_channel_byte(c.b)};
}

namespace {

// Replaces the control bytes 0x1e and 0x1f with spaces, one for one. A missing family becomes an
// empty string, so the font operation still gets its entry in the text list.
std::string family_text(const std::optional<std::string>& family) {
  if (!family) return {};
  std::string out = *family;
  for (char& c : out) {
    if (c == '\x1e' || c == '\x1f') c = ' ';
  }
  return out;
}

// Holds a reference to the caller's DrawOps, which must outlive it. The colour set by paint()
// stays in force until the next paint(), across commands too.
class Compiler {
 public:
  explicit Compiler(DrawOps& out) : out_(out) {}

  void command(const DrawCommand& cmd) {
    switch (cmd.kind()) {
      case DrawCommand::kFill: {
        const auto& f = *cmd.get_if<DrawCommand::Fill>();
        // The paint goes first because shape_op reads the colour it leaves behind.
        paint(f.paint);
        shape_op(f.shape, true, 0);
        break;
      }
      case DrawCommand::kStroke: {
        const auto& s = *cmd.get_if<DrawCommand::Stroke>();
        // Style and paint may each append a text, so this call order also fixes the order of the
        // texts.
        stroke_style(s.style);
        paint(s.paint);
        shape_op(s.shape, false, s.style.width);
        break;
      }
      case DrawCommand::kText: text(*cmd.get_if<DrawCommand::Text>()); break;
      case DrawCommand::kInstances: instances(*cmd.get_if<DrawCommand::Instances>()); break;
      case DrawCommand::kImage: {
        const auto& i = *cmd.get_if<DrawCommand::Image>();
        // The image id travels as a double, which is exact for integers up to 2^53.
        op(kDrawImage,
           {i.x, i.y, i.width, i.height, static_cast<double>(i.image), i.opacity, 0, 0});
        break;
      }
      case DrawCommand::kClip: clip(cmd.get_if<DrawCommand::Clip>()->shape); break;
      case DrawCommand::kSave: op(kSave, {}); break;
      case DrawCommand::kRestore: op(kRestore, {}); break;
      case DrawCommand::kTransform: {
        const auto& t = *cmd.get_if<DrawCommand::Transform>();
        // The matrix is written column by column: xx, yx, then xy, yy, then x0, y0.
        op(kTransform, {t.xx, t.yx, t.xy, t.yy, t.x0, t.y0, 0, 0});
        break;
      }
    }
  }

 private:
  // Every operation takes nine entries, so operation n starts at entry 9n. Callers that pass fewer
  // than eight words get zeros for the rest.
  void op(Op code, std::array<double, 8> a) {
    out_.ops.push_back(code);
    out_.ops.insert(out_.ops.end(), a.begin(), a.end());
  }

  // A solid paint emits no operation and only changes color_, which later shapes carry. Gradients
  // emit an operation and a text of their own.
  void paint(const Paint& p) {
    if (const auto* solid = p.get_if<Paint::Solid>()) {
      color_ = pack_argb(solid->color);
    } else if (const auto* lin = p.get_if<Paint::Linear>()) {
      gradient(lin->stops, {lin->x0, lin->y0, lin->x1, lin->y1}, false);
    } else if (const auto* rad = p.get_if<Paint::Radial>()) {
      gradient(rad->stops, {rad->cx, rad->cy, rad->r, 0}, true);
    }
  }

  void gradient(const std::vector<core::GradientStop>& stops, std::array<double, 4> g,
                bool radial) {
    // The words are four geometry values, the stop count, and 1 for radial or 0 for linear.
    op(kSetGradient,
       {g[0], g[1], g[2], g[3], static_cast<double>(stops.size()), radial ? 1.0 : 0.0, 0, 0});
    // Stops are written as "offset,aarrggbb" with a space between them: opaque red at 0.5 gives
    // "0.5,ffff0000". parse_gradient_stops reads the same form.
    std::string text;
    text.reserve(stops.size() * 16);
    char hex[9];
    for (const auto& s : stops) {
      if (!text.empty()) text += ' ';
      append_number(text, s.offset);
      text += ',';
      auto [end, ec] = std::to_chars(hex, hex + 8, pack_argb(s.color), 16);
      // to_chars writes no leading zeros. A packed 0x00ff0000 comes out as "ff0000", six digits,
      // so two zeros are added to keep the colour eight digits wide.
      text.append(8 - static_cast<std::size_t>(end - hex), '0');
      text.append(hex, end);
    }
    out_.texts.push_back(std::move(text));
    // The next shape carries opaque white in its colour word instead of an earlier solid colour.
    color_ = 0xffffffffu;
  }

  void stroke_style(const core::StrokeStyle& s) {
    // These values emit nothing, so a shape without a preceding style operation stands for them.
    // The dash offset is not tested because it has no effect without dashes.
    if (s.cap == core::LineCap::Butt && s.join == core::LineJoin::Miter && s.dash.empty() &&
        s.miter_limit == 10.0) {
      return;
    }
    op(kSetStrokeStyle, {static_cast<double>(s.cap), static_cast<double>(s.join), s.miter_limit,
                         s.dash_offset, static_cast<double>(s.dash.size()), 0, 0, 0});
    // Dashes 4 and 2 give the text "4 2" and a count of 2. The text is pushed even when there are
    // no dashes, because each style operation owns exactly one entry.
    std::string text;
    for (double d : s.dash) {
      if (!text.empty()) text += ' ';
      append_number(text, d);
    }
    out_.texts.push_back(std::move(text));
  }

  // Word 7 is always the line width and word 8 the packed colour; the first six depend on the
  // shape. Fills pass a width of 0.
  void shape_op(const Shape& shape, bool fill, double lw) {
    const double c = color_;
    std::visit(
        [&](const auto& s) {
          using T = std::remove_cvref_t<decltype(s)>;
          if constexpr (std::is_same_v<T, Shape::Rect>) {
            op(fill ? kFillRect : kStrokeRect, {s.x, s.y, s.width, s.height, 0, 0, lw, c});
          } else if constexpr (std::is_same_v<T, Shape::RoundedRect>) {
            op(fill ? kFillRoundedRect : kStrokeRoundedRect,
               {s.x, s.y, s.width, s.height, s.radius, 0, lw, c});
          } else if constexpr (std::is_same_v<T, Shape::Ellipse>) {
            op(fill ? kFillEllipse : kStrokeEllipse, {s.x, s.y, s.width, s.height, 0, 0, lw, c});
          } else if constexpr (std::is_same_v<T, Shape::Arc>) {
            // Arcs and lines have a single operation code, so the fill flag makes no difference to
            // it.
            op(kStrokeArc, {s.x, s.y, s.width, s.height, s.start, s.sweep, lw, c});
          } else if constexpr (std::is_same_v<T, Shape::Line>) {
            op(kStrokeLine, {s.x1, s.y1, s.x2, s.y2, 0, 0, lw, c});
          } else if constexpr (std::is_same_v<T, Shape::Polygon>) {
            // Point data goes to the shared lists and the operation carries only where it starts
            // and how many verbs it has.
            const Range r = polygon_geometry(s.points);
            op(fill ? kFillGeometry : kStrokeGeometry,
               {r.verb, r.count, r.coordinate, 0, 0, 0, lw, c});
          } else {
            const Range r = path_geometry(s.segments);
            // Only paths have a fill rule. It goes in word 6 here, but in word 5 for a clip.
            const double eo = s.even_odd ? 1.0 : 0.0;
            op(fill ? kFillGeometry : kStrokeGeometry,
               {r.verb, r.count, r.coordinate, 0, 0, eo, lw, c});
          }
        },
        shape.value);
  }

  void text(const DrawCommand::Text& t) {
    const auto& st = t.style;
    // Without italic, family or weight no font operation is written, and the text list gets only
    // the string itself.
    if (st.italic || st.family || st.weight) {
      // Weight index 0 becomes 100 and index 3 becomes 400; 0 is left free to mean that no weight
      // was given.
      const double weight = st.weight ? (static_cast<double>(*st.weight) + 1) * 100 : 0;
      op(kSetFont, {weight, st.italic ? 1.0 : 0.0, 0, 0, 0, 0, 0, 0});
      out_.texts.push_back(family_text(st.family));
    }
    // Both alignments share one word: horizontal 2 and vertical 1 give 9, which
    // decode_text_alignment splits again.
    const double align = static_cast<double>(st.halign) * 4 + static_cast<double>(st.valign);
    // Text uses the colour of its own style and leaves color_ alone.
    op(kDrawText, {t.x, t.y, 0, 0, st.size, align, 0, static_cast<double>(pack_argb(st.color))});
    out_.texts.push_back(t.text);
  }

  // Writes the shape once, after a list of the offsets to repeat it at. An empty list emits
  // nothing at all, not even the paint.
  void instances(const DrawCommand::Instances& in) {
    if (in.offsets.empty()) return;
    paint(in.paint);
    op(kBeginInstances, {static_cast<double>(in.offsets.size()), 0, 0, 0, 0, 0, 0, 0});
    // Each operation holds up to four points. Five offsets need two operations, the second with
    // one point and six zeros, so the count in kBeginInstances is what tells real points from
    // padding.
    for (std::size_t i = 0; i < in.offsets.size(); i += 4) {
      std::array<double, 8> a{};
      for (std::size_t k = 0; k < 4 && i + k < in.offsets.size(); ++k) {
        a[2 * k] = in.offsets[i + k].x;
        a[2 * k + 1] = in.offsets[i + k].y;
      }
      op(kInstancePoints, a);
    }
    if (in.stroke) {
      stroke_style(*in.stroke);
      shape_op(in.shape, false, in.stroke->width);
    } else {
      shape_op(in.shape, true, 0);
    }
  }

  // Word 6 names the kind of clip, which decides how the words before it are read.
  void clip(const Shape& shape) {
    std::visit(
        [&](const auto& s) {
          using T = std::remove_cvref_t<decltype(s)>;
          if constexpr (std::is_same_v<T, Shape::Rect>) {
            op(kClip, {s.x, s.y, s.width, s.height, 0, kClipRect, 0, 0});
          } else if constexpr (std::is_same_v<T, Shape::RoundedRect>) {
            op(kClip, {s.x, s.y, s.width, s.height, s.radius, kClipRoundedRect, 0, 0});
          } else if constexpr (std::is_same_v<T, Shape::Ellipse>) {
            op(kClip, {s.x, s.y, s.width, s.height, 0, kClipEllipse, 0, 0});
          } else if constexpr (std::is_same_v<T, Shape::Arc> || std::is_same_v<T, Shape::Line>) {
            // Arcs and lines clip to their bounding rectangle.
            const auto b = shape_bounds(shape);
            op(kClip, {b.x, b.y, b.width, b.height, 0, kClipRect, 0, 0});
          } else if constexpr (std::is_same_v<T, Shape::Polygon>) {
            const Range r = polygon_geometry(s.points);
            op(kClip, {r.verb, r.count, r.coordinate, 0, 0, kClipGeometry, 0, 0});
          } else {
            const Range r = path_geometry(s.segments);
            // Word 6 is taken by the clip kind, so the even-odd flag moves to word 5.
            op(kClip,
               {r.verb, r.count, r.coordinate, 0, s.even_odd ? 1.0 : 0.0, kClipGeometry, 0, 0});
          }
        },
        shape.value);
  }

  // Where one shape's geometry starts in the verb and coordinate lists, and how many verbs it has:
  // the words a1..a3 of its operation.
  struct Range {
    double verb, count, coordinate;
  };

  // Must run before anything is appended, since the current list sizes are the start positions.
  Range begin_geometry() const {
    return {static_cast<double>(out_.verbs.size()), 0,
            static_cast<double>(out_.coordinates.size())};
  }

  // A closed outline through the points; no verbs at all without points.
  Range polygon_geometry(const std::vector<core::Point>& points) {
    Range r = begin_geometry();
    // Besides drawing nothing, this return protects points.size() - 1 below, which would wrap
    // around for zero points.
    if (points.empty()) return r;
    out_.verbs.reserve(out_.verbs.size() + points.size() + 1);
    out_.coordinates.reserve(out_.coordinates.size() + 2 * points.size());
    out_.verbs.push_back(kVerbMove);
    out_.verbs.insert(out_.verbs.end(), points.size() - 1, kVerbLine);
    out_.verbs.push_back(kVerbClose);
    for (const core::Point& p : points) {
      out_.coordinates.push_back(p.x);
      out_.coordinates.push_back(p.y);
    }
    // One move, a line for each further point and a close: a triangle has 4 verbs and 6
    // coordinates.
    r.count = static_cast<double>(points.size() + 1);
    return r;
  }

  // Copies the segments in order, using the segment kind directly as the verb byte.
  Range path_geometry(const core::Path& path) {
    Range r = begin_geometry();
    std::size_t values = 0;
    for (const PathSegment& s : path.segments) values += verb_coordinates(s.kind);
    out_.verbs.reserve(out_.verbs.size() + path.segments.size());
    out_.coordinates.reserve(out_.coordinates.size() + values);
    std::size_t count = 0;
    for (const PathSegment& s : path.segments) {
      const auto verb = static_cast<std::uint8_t>(s.kind);
      // Skipping before the push keeps verbs, coordinates and count in step.
      if (verb > kVerbClose) continue;  // a kind outside the format draws nothing
      out_.verbs.push_back(verb);
      const auto n = static_cast<std::ptrdiff_t>(verb_coordinates(verb));
      // Only the first n values belong to this verb; the others are not copied.
      out_.coordinates.insert(out_.coordinates.end(), s.values.begin(), s.values.begin() + n);
      ++count;
    }
    r.count = static_cast<double>(count);
    return r;
  }

  DrawOps& out_;
  double color_ = 0;  // packed colour of the next shape operation
};

}  // namespace

DrawOps render_drawing_list(const core::DrawList& commands) {
  DrawOps out;
  // One operation per command is a starting size only, as a single command can emit several.
  out.ops.reserve(commands.size() * kOpWords);
  Compiler compiler(out);
  for (const auto& cmd : commands) compiler.command(cmd);
  return out;
}

// Handles arcs and lines only, the two shapes clip() asks about; others give a default rectangle.
// An arc reports its full ellipse box whatever its sweep.
Shape::Rect shape_bounds(const Shape& shape) {
  if (const auto* arc = shape.get_if<Shape::Arc>()) {
    return {arc->x, arc->y, arc->width, arc->height};
  }
  if (const auto* line = shape.get_if<Shape::Line>()) {
    // fmin/fmax give way to the other operand when one is NaN.
    const double x = std::fmin(line->x1, line->x2);
    const double y = std::fmin(line->y1, line->y2);
    // A line from (10, 5) to (4, 9) gives x 4, y 5, width 6, height 4.
    return {x, y, std::fmax(line->x1, line->x2) - x, std::fmax(line->y1, line->y2) - y};
  }
  return {};
}

// Succeeds only if the whole token is a number. A leading plus is removed by hand because
// from_chars does not accept one.
bool parse_number(std::string_view token, double& out) {
  if (!token.empty() && token.front() == '+') {
    token.remove_prefix(1);
    // Without this test "+-5" would be read as -5.
    if (token.empty() || token.front() == '-' || token.front() == '+') return false;
  }
  if (token.empty()) return false;
  const char* end = token.data() + token.size();
  auto [ptr, ec] = std::from_chars(token.data(), end, out);
  if (ec == std::errc::result_out_of_range) {
    // Overflow reads as infinity and underflow as zero, as a correctly rounded parse gives.
    const bool negative = token.front() == '-';
    const std::size_t e = token.find_first_of("eE");
    // from_chars reports both directions with the same error, so the exponent's sign tells them
    // apart: "1e999" gives infinity and "-1e-999" gives -0.0.
    const bool tiny = e != std::string_view::npos && e + 1 < token.size() && token[e + 1] == '-';
    out = tiny ? (negative ? -0.0 : 0.0) : (negative ? -HUGE_VAL : HUGE_VAL);
    return ptr == end;
  }
  return ec == std::errc{} && ptr == end;
}

// Inverse of the packing in Compiler::text, returning horizontal then vertical: 9 gives {2, 1}.
std::pair<int, int> decode_text_alignment(double value) {
  int c = 0;
  // Converting NaN or an out-of-range double to int is undefined, so NaN becomes 0 and the rest is
  // clamped before the cast.
  if (!std::isnan(value)) c = static_cast<int>(std::clamp(std::round(value), 0.0, 11.0));
  const int h = c / 4;
  return {h == 1 || h == 2 ? h : 0, c % 4};
}

namespace {

// Splits at every single space, so "4  2" yields an empty token in the middle and empty text
// yields one empty token. Callbacks have to cope with these.
template <typename F>
void for_each_token(std::string_view text, F&& f) {
  std::size_t start = 0;
  // The comparison includes the end so that a trailing space still yields its final empty token.
  while (start <= text.size()) {
    const std::size_t space = text.find(' ', start);
    const std::size_t end = space == std::string_view::npos ? text.size() : space;
    f(text.substr(start, end - start));
    if (space == std::string_view::npos) break;
    start = space + 1;
  }
}

// Requires the whole token to be hex digits that fit 32 bits. "0x10" fails because parsing stops
// at the x.
bool parse_hex_u32(std::string_view token, std::uint32_t& out) {
  if (!token.empty() && token.front() == '+') token.remove_prefix(1);
  if (token.empty()) return false;
  const char* end = token.data() + token.size();
  auto [ptr, ec] = std::from_chars(token.data(), end, out, 16);
  return ec == std::errc{} && ptr == end;
}

}  // namespace

// Bad tokens are dropped and the rest keep their order: "0,ff000000 bad 1,ffffffff" gives two
// stops. The result can therefore be shorter than the stop count in the operation.
std::vector<ParsedStop> parse_gradient_stops(std::string_view text) {
  std::vector<ParsedStop> stops;
  stops.reserve(4);
  for_each_token(text, [&](std::string_view token) {
    const std::size_t comma = token.find(',');
    if (comma == std::string_view::npos) return;
    ParsedStop stop{};
    if (parse_number(token.substr(0, comma), stop.offset) &&
        parse_hex_u32(token.substr(comma + 1), stop.argb)) {
      stops.push_back(stop);
    }
  });
  return stops;
}

std::vector<double> parse_dash_list(std::string_view text) {
  std::vector<double> dashes;
  dashes.reserve(4);
  for_each_token(text, [&](std::string_view token) {
    // Left unset on purpose: it is read only after parse_number has succeeded and written it.
    double v;
    if (parse_number(token, v)) dashes.push_back(v);
  });
  return dashes;
}

}  // namespace lumo::support
