/*
 * Records drawing commands as plain values and tells whether two commands are equal. DrawList
 * appends commands in call order, holding their shapes, paints and text. Equality goes down from a
 * command through same_variant to the matching same overload, and ends at same_float for numbers.
 * Path builds its outline in a PathSegments block that copies share until one of them is edited.
 */
#include "lumo/core/draw_list.hpp"

#include <cmath>
#include <numbers>

namespace lumo::core {

// Plain == would make a value with a NaN in it differ from its own copy, so unchanged content
// would look changed. Signed zeros count as equal.
bool same_float(double a, double b) {
  return a == b || (std::isnan(a) && std::isnan(b));
}

namespace {

bool same_floats(std::initializer_list<std::pair<double, double>> pairs) {
  for (const auto& [a, b] : pairs) {
    if (!same_float(a, b)) return false;
  }
  return true;
}

template <typename T>
bool same_vectors(const std::vector<T>& a, const std::vector<T>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (!(a[i] == b[i])) return false;
  }
  return true;
}

// A non-template wins over the template when both match, so lists of doubles come here. Without it
// a NaN in such a list would make the list differ from itself.
bool same_vectors(const std::vector<double>& a, const std::vector<double>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (!same_float(a[i], b[i])) return false;
  }
  return true;
}

double radians(double degrees) {
  return degrees * std::numbers::pi / 180.0;
}

// Per-alternative equality of the nested records; all fields, NaN equal to NaN.
bool same(const Shape::Rect& a, const Shape::Rect& b) {
  return same_floats({{a.x, b.x}, {a.y, b.y}, {a.width, b.width}, {a.height, b.height}});
}
bool same(const Shape::RoundedRect& a, const Shape::RoundedRect& b) {
  return same_floats(
      {{a.radius, b.radius}, {a.x, b.x}, {a.y, b.y}, {a.width, b.width}, {a.height, b.height}});
}
bool same(const Shape::Ellipse& a, const Shape::Ellipse& b) {
  return same_floats({{a.x, b.x}, {a.y, b.y}, {a.width, b.width}, {a.height, b.height}});
}
bool same(const Shape::Arc& a, const Shape::Arc& b) {
  return same_floats({{a.start, b.start},
                      {a.sweep, b.sweep},
                      {a.x, b.x},
                      {a.y, b.y},
                      {a.width, b.width},
                      {a.height, b.height}});
}
bool same(const Shape::Line& a, const Shape::Line& b) {
  return same_floats({{a.x1, b.x1}, {a.y1, b.y1}, {a.x2, b.x2}, {a.y2, b.y2}});
}
bool same(const Shape::Polygon& a, const Shape::Polygon& b) {
  return same_vectors(a.points, b.points);
}
bool same(const Shape::Path& a, const Shape::Path& b) {
  return a.even_odd == b.even_odd && a.segments == b.segments;
}

bool same(const Paint::Solid& a, const Paint::Solid& b) {
  return a.color == b.color;
}
bool same(const Paint::Linear& a, const Paint::Linear& b) {
  return same_vectors(a.stops, b.stops) &&
         same_floats({{a.x0, b.x0}, {a.y0, b.y0}, {a.x1, b.x1}, {a.y1, b.y1}});
}
bool same(const Paint::Radial& a, const Paint::Radial& b) {
  return same_vectors(a.stops, b.stops) && same_floats({{a.cx, b.cx}, {a.cy, b.cy}, {a.r, b.r}});
}

bool same(const DrawCommand::Fill& a, const DrawCommand::Fill& b) {
  return a.shape == b.shape && a.paint == b.paint;
}
bool same(const DrawCommand::Stroke& a, const DrawCommand::Stroke& b) {
  return a.shape == b.shape && a.style == b.style && a.paint == b.paint;
}
bool same(const DrawCommand::Text& a, const DrawCommand::Text& b) {
  return a.text == b.text && same_floats({{a.x, b.x}, {a.y, b.y}}) && a.style == b.style;
}
// Looks through the box at its contents, so two separate boxes with equal contents are the same.
bool same(const DrawCommand::InstancesBox& a, const DrawCommand::InstancesBox& b) {
  return a->shape == b->shape && same_vectors(a->offsets, b->offsets) && a->stroke == b->stroke &&
         a->paint == b->paint;
}
bool same(const DrawCommand::Image& a, const DrawCommand::Image& b) {
  return a.image == b.image && same_floats({{a.x, b.x},
                                            {a.y, b.y},
                                            {a.width, b.width},
                                            {a.height, b.height},
                                            {a.opacity, b.opacity}});
}
bool same(const DrawCommand::Clip& a, const DrawCommand::Clip& b) {
  return a.shape == b.shape;
}
bool same(const DrawCommand::Save&, const DrawCommand::Save&) {
  return true;
}
bool same(const DrawCommand::Restore&, const DrawCommand::Restore&) {
  return true;
}
bool same(const DrawCommand::Transform& a, const DrawCommand::Transform& b) {
  return same_floats(
      {{a.xx, b.xx}, {a.yx, b.yx}, {a.xy, b.xy}, {a.yy, b.yy}, {a.x0, b.x0}, {a.y0, b.y0}});
}

template <typename Variant>
bool same_variant(const Variant& a, const Variant& b) {
  // Needed before std::get, which throws when b holds another alternative.
  if (a.index() != b.index()) return false;
  return std::visit(
      [&b](const auto& x) {
        using T = std::remove_cvref_t<decltype(x)>;
        return same(x, std::get<T>(b));
      },
      a);
}

// Values a kind does not use stay 0, so operator== can compare all six: a LineTo to (3, 4) holds
// 3, 4, 0, 0, 0, 0.
PathSegment segment(PathSegment::Kind kind, std::array<double, 6> values = {}) {
  return PathSegment{kind, values};
}

}  // namespace

bool operator==(const Color& x, const Color& y) {
  return same_floats({{x.r, y.r}, {x.g, y.g}, {x.b, y.b}, {x.a, y.a}});
}

// Cuts the fraction off rather than rounding: 0.5 gives 127.5 and so 127, while 1.0 gives 255. NaN
// and out-of-range input is caught first, as converting a number that a byte cannot hold is
// undefined.
std::uint8_t color_channel_byte(double c) {
  if (std::isnan(c) || c < 0) return 0;
  if (c > 1) return 255;
  return static_cast<std::uint8_t>(c * 255.0);
}

bool operator==(const Point& a, const Point& b) {
  return same_floats({{a.x, b.x}, {a.y, b.y}});
}

bool operator==(const PathSegment& a, const PathSegment& b) {
  if (a.kind != b.kind) return false;
  for (std::size_t i = 0; i < a.values.size(); ++i) {
    if (!same_float(a.values[i], b.values[i])) return false;
  }
  return true;
}

// Gives a list that this object alone owns: made if there is none, copied if shared. Finish
// writing through the reference before copying the PathSegments; a copy made later shares the
// block, and the write would show in both.
std::vector<PathSegment>& PathSegments::edit() {
  if (!block_) {
    block_ = std::make_shared<std::vector<PathSegment>>();
  } else if (block_.use_count() > 1) {
    block_ = std::make_shared<std::vector<PathSegment>>(*block_);
  }
  return *block_;
}

void PathSegments::clear() {
  // A sole owner empties the block in place and keeps its capacity; a shared block is merely let
  // go, so the other copies keep their segments.
  if (block_ && block_.use_count() == 1) {
    block_->clear();
  } else {
    block_.reset();
  }
}

const std::vector<PathSegment>& PathSegments::empty_list() {
  static const std::vector<PathSegment> kEmpty;
  return kEmpty;
}

bool operator==(const PathSegments& a, const PathSegments& b) {
  // The pointer test settles copies that still share a block without walking it. It cannot
  // disagree with the full comparison, since a NaN equals itself here.
  return a.block_ == b.block_ || a.list() == b.list();
}

Path& Path::move_to(double x, double y) & {
  segments.push_back(segment(PathSegment::MoveTo, {x, y}));
  return *this;
}

Path& Path::line_to(double x, double y) & {
  segments.push_back(segment(PathSegment::LineTo, {x, y}));
  return *this;
}

Path& Path::quad_to(double cx, double cy, double x, double y) & {
  segments.push_back(segment(PathSegment::QuadTo, {cx, cy, x, y}));
  return *this;
}

Path& Path::cubic_to(double c1x, double c1y, double c2x, double c2y, double x, double y) & {
  segments.push_back(segment(PathSegment::CubicTo, {c1x, c1y, c2x, c2y, x, y}));
  return *this;
}

Path& Path::close() & {
  segments.push_back(segment(PathSegment::Close));
  return *this;
}

// Appends a circular arc as cubic curves. start and sweep are in degrees, and a negative sweep
// runs the other way round.
Path& Path::arc(double cx, double cy, double radius, double start, double sweep) & {
  const double s = radians(start);
  const double sx = cx + radius * std::cos(s);
  const double sy = cy + radius * std::sin(s);
  // An open outline is joined to the arc by a straight line; an empty or just closed one starts a
  // new subpath.
  if (!segments.empty() && segments.back().kind != PathSegment::Close) {
    line_to(sx, sy);
  } else {
    move_to(sx, sy);
  }

  const double d = radians(sweep);
  // The start point has been added by now, so a radius that is not positive and finite, or a sweep
  // that is zero or not finite, leaves that point and no curve.
  if (!(std::isfinite(radius) && radius > 0) || !std::isfinite(d) || d == 0) return *this;

  // Each piece covers about a quarter turn at most, which keeps the cubic close to the circle. A
  // sweep of 200 degrees gives 200 / 90 = 2.2, so 3 pieces of about 66.7 degrees.
  const auto n = static_cast<int>(std::ceil(std::abs(d) / (std::numbers::pi / 2)));
  const double h = d / n;
  // Length of the control handles along the tangents. For a quarter turn, tan(22.5 degrees) =
  // 0.4142 gives 0.5523 times the radius. A negative sweep makes h and k negative, so the handles
  // turn with the direction.
  const double k = radius * 4.0 / 3.0 * std::tan(h / 4);
  const double r = radius;
  for (int i = 0; i < n; ++i) {
    const double a0 = s + i * h;
    const double a1 = a0 + h;
    cubic_to(cx + r * std::cos(a0) - k * std::sin(a0), cy + r * std::sin(a0) + k * std::cos(a0),
             cx + r * std::cos(a1) + k * std::sin(a1), cy + r * std::sin(a1) - k * std::cos(a1),
             cx + r * std::cos(a1), cy + r * std::sin(a1));
  }
  return *this;
}

Shape::Shape() : value(Rect{}) {}

bool operator==(const Shape& a, const Shape& b) {
  return same_variant(a.value, b.value);
}

bool operator==(const GradientStop& a, const GradientStop& b) {
  return same_float(a.offset, b.offset) && a.color == b.color;
}

Paint::Paint() : value(Solid{}) {}

bool operator==(const Paint& a, const Paint& b) {
  return same_variant(a.value, b.value);
}

bool operator==(const StrokeStyle& a, const StrokeStyle& b) {
  return same_vectors(a.dash, b.dash) &&
         same_floats({{a.width, b.width},
                      {a.miter_limit, b.miter_limit},
                      {a.dash_offset, b.dash_offset}}) &&
         a.cap == b.cap && a.join == b.join;
}

bool operator==(const DrawTextStyle& a, const DrawTextStyle& b) {
  return a.family == b.family && a.italic == b.italic && a.weight == b.weight &&
         same_float(a.size, b.size) && a.color == b.color && a.halign == b.halign &&
         a.valign == b.valign;
}

bool operator==(const DrawCommand& a, const DrawCommand& b) {
  return same_variant(a.value, b.value);
}

void DrawList::text(std::string_view text, const DrawTextStyle& style, double x, double y) {
  // Copies the characters, so the caller's buffer need not outlive the list.
  commands.emplace_back(DrawCommand::Text{std::string(text), x, y, style});
}

void DrawList::stroke(Shape shape, const Color& color, double width) {
  // Cap, join, miter limit and dash keep the StrokeStyle defaults.
  StrokeStyle style;
  style.width = width;
  commands.emplace_back(DrawCommand::Stroke{std::move(shape), std::move(style), Paint(color)});
}

void DrawList::clip(Shape shape) {
  commands.emplace_back(DrawCommand::Clip{std::move(shape)});
}

// Nothing here checks that saves and restores pair up; the caller has to balance them.
void DrawList::save() {
  commands.emplace_back(DrawCommand::Save{});
}

void DrawList::restore() {
  commands.emplace_back(DrawCommand::Restore{});
}

// The arguments go by column: xx and yx first, then xy and yy, then the offset.
void DrawList::transform(double xx, double yx, double xy, double yy, double x0, double y0) {
  commands.emplace_back(DrawCommand::Transform{xx, yx, xy, yy, x0, y0});
}

}  // namespace lumo::core
