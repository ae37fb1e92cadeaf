// The shape piece: figures resolved in a frame, drawn into a canvas and hit-tested.

#include <algorithm>
#include <cmath>
#include <numbers>

#include "lumo/core/tree.hpp"
#include "lumo/pieces/canvas.hpp"

namespace lumo::pieces {
namespace {

// Merges the call operators of several lambdas into one visitor, so that overload resolution picks
// the branch from the alternative's type. A lambda for an exact type wins over a generic `const
// auto&` one, which makes the latter a fallback.
template <class... Ts>
struct Overloaded : Ts... {
  using Ts::operator()...;
};

// Lines and polygons are placed by relative points. `draw` does not pull them in by half the
// stroke, and it does not skip them when their box has no width or height.
bool is_open_figure(const ShapeSpec& spec) {
  return std::holds_alternative<ShapeSpec::Line>(spec.value) ||
         std::holds_alternative<ShapeSpec::Polygon>(spec.value);
}

// All four edges count as inside. A NaN operand makes a comparison false, so the point is then
// outside.
bool inside_box(double x, double y, double w, double h, double px, double py) {
  return x <= px && px <= x + w && y <= py && py <= y + h;
}

// p -> R(r)·(k·(p − c)) + c + (ox, oy), as (xx, yx, xy, yy, x0, y0).
struct Affine {
  double xx = 1, yx = 0, xy = 0, yy = 1, x0 = 0, y0 = 0;
  // Compares exactly. Zero degrees, scale 1 and no offset pass, while 360 degrees does not,
  // because the computed sine is not quite zero.
  [[nodiscard]] bool identity() const {
    return xx == 1 && yx == 0 && xy == 0 && yy == 1 && x0 == 0 && y0 == 0;
  }
};

Affine figure_transform(double cx, double cy, double degrees, double k, double ox, double oy) {
  const double r = degrees * std::numbers::pi / 180.0;
  const double c = std::cos(r);
  const double s = std::sin(r);
  Affine m;
  m.xx = c * k;
  m.yx = s * k;
  m.xy = -s * k;
  m.yy = c * k;
  // The translation sends the centre to itself plus the offset. With k = 2, no rotation and cx =
  // 50, x0 is 50 - 100 = -50, so x = 50 stays at 50 and x = 60 goes to 70.
  m.x0 = cx + ox - (m.xx * cx + m.xy * cy);
  m.y0 = cy + oy - (m.yx * cx + m.yy * cy);
  return m;
}

struct Box {
  double x, y, w, h;
};

// The relative frame holds fractions of the full size: fx = 0.25 and fw = 0.5 in a width of 200
// give x = 50 and w = 100.
Box outer_frame(const std::optional<RelativeFrame>& frame, double width, double height) {
  if (!frame) return {0, 0, width, height};
  return {frame->fx * width, frame->fy * height, frame->fw * width, frame->fh * height};
}

}  // namespace

core::Shape ShapeSpec::resolve(double x, double y, double w, double h) const {
  // Half the shorter side, which is the largest corner radius that fits. A NaN height leaves the
  // width alone to decide.
  const double s = std::isnan(h) ? w / 2 : std::min(w, h) / 2;
  return std::visit(
      Overloaded{
          [&](const Rect&) -> core::Shape { return core::Shape::Rect{x, y, w, h}; },
          [&](const RoundedRect& r) -> core::Shape {
            // A relative radius is a share of `s` clamped to 0..1, an absolute one is a length
            // clamped to 0..s. In a box of 100 by 40, `s` is 20: relative 0.5 gives 10, absolute
            // 30 is cut to 20.
            double radius = r.relative ? std::min(1.0, std::max(r.radius, 0.0)) * s
                                       : std::min(std::max(r.radius, 0.0), s);
            return core::Shape::RoundedRect{radius, x, y, w, h};
          },
          [&](const Circle&) -> core::Shape {
            // The circle takes the shorter side and is centred along the longer one: in 100 by 40
            // it is 40 wide and starts 30 in from the left.
            const double d = std::isnan(h) ? w : std::min(w, h);
            return core::Shape::Ellipse{x + w / 2 - d / 2, y + h / 2 - d / 2, d, d};
          },
          [&](const Ellipse&) -> core::Shape { return core::Shape::Ellipse{x, y, w, h}; },
          [&](const Capsule&) -> core::Shape { return core::Shape::RoundedRect{s, x, y, w, h}; },
          [&](const Arc& a) -> core::Shape {
            return core::Shape::Arc{a.start, a.sweep, x, y, w, h};
          },
          [&](const Line& l) -> core::Shape {
            return core::Shape::Line{x + l.from.x * w, y + l.from.y * h, x + l.to.x * w,
                                     y + l.to.y * h};
          },
          [&](const Polygon& p) -> core::Shape {
            core::Shape::Polygon out;
            // A null point list resolves to a polygon without points, which `contains` rejects.
            if (p.points) {
              out.points.reserve(p.points->size());
              for (const core::Point& q : *p.points)
                out.points.push_back({x + q.x * w, y + q.y * h});
            }
            return out;
          },
      },
      value);
}

// Tests against the same resolved shape that drawing uses. Alternatives without a branch of their
// own, such as arcs and lines, fall back to the whole box.
bool ShapeSpec::contains(double x, double y, double w, double h, double px, double py) const {
  const core::Shape shape = resolve(x, y, w, h);
  return std::visit(
      Overloaded{
          [&](const core::Shape::Rect& r) {
            return inside_box(r.x, r.y, r.width, r.height, px, py);
          },
          [&](const core::Shape::RoundedRect& r) {
            // The radius is not considered, so a point in a rounded-off corner still counts as
            // inside.
            return inside_box(r.x, r.y, r.width, r.height, px, py);
          },
          [&](const core::Shape::Ellipse& e) {
            // Written as negated comparisons so that NaN sizes are rejected along with zero and
            // negative ones, before the divisions below.
            if (!(e.width > 0) || !(e.height > 0)) return false;
            // Scales the ellipse to a unit circle. For a 100 by 40 ellipse at the origin, the
            // point (85, 30) gives 0.7 and 0.5, and 0.49 + 0.25 is within 1.
            const double dx = (px - (e.x + e.width / 2)) / (e.width / 2);
            const double dy = (py - (e.y + e.height / 2)) / (e.height / 2);
            return dx * dx + dy * dy <= 1;
          },
          [&](const core::Shape::Polygon& p) {
            const auto& pts = p.points;
            if (pts.size() < 3) return false;
            bool inside = false;
            // Even-odd rule: counts the edges crossed by a ray going right from the point. `j`
            // trails `i` by one and starts at the last point, which closes the outline.
            for (std::size_t i = 0, j = pts.size() - 1; i < pts.size(); j = i++) {
              // The strict comparison on both ends counts a vertex shared by two edges
              // consistently. It also means the two y values differ, so the division is never by
              // zero.
              if ((py < pts[i].y) != (py < pts[j].y) &&
                  px < (pts[j].x - pts[i].x) * (py - pts[i].y) / (pts[j].y - pts[i].y) + pts[i].x) {
                inside = !inside;
              }
            }
            return inside;
          },
          [&](const auto&) { return inside_box(x, y, w, h, px, py); },
      },
      shape.value);
}

void ShapePiece::draw(DrawList& out, double width, double height) const {
  const Box frame_box = outer_frame(frame, width, height);
  const ShapeSpec figure = spec.get();
  const bool open = is_open_figure(figure);
  // Pulls a closed figure in by half its stroke so that the outline stays within the inset frame.
  // With stroke 4 and inset 3 the edge lies at 5 and the stroke spans 3 to 7.
  const double half_stroke = (open || !stroke) ? 0.0 : stroke_width.get() / 2;
  const double t = half_stroke + inset.get();
  const double iw = std::max(frame_box.w - 2 * t, 0.0);
  const double ih = std::max(frame_box.h - 2 * t, 0.0);
  // Leaves before `save`, so nothing has to be restored.
  if (!open && (iw == 0 || ih == 0)) return;
  const Box inner{frame_box.x + t, frame_box.y + t, iw, ih};
  core::Shape shape = figure.resolve(inner.x, inner.y, inner.w, inner.h);

  // Rotation and scale turn about the centre of the inner box; `hit` has to build its transform
  // the same way.
  const Affine m = figure_transform(inner.x + inner.w / 2, inner.y + inner.h / 2, rotation.get(),
                                    scale.get(), offset_x.get(), offset_y.get());
  const bool transformed = !m.identity();
  if (transformed) {
    out.save();
    out.transform(m.xx, m.yx, m.xy, m.yy, m.x0, m.y0);
  }
  // A line has no interior to fill. For the other kinds an empty paint means no fill command.
  if (shape.kind() != core::Shape::kLine) {
    std::optional<core::Paint> paint = std::visit(
        Overloaded{
            [](const ShapeFill::None&) -> std::optional<core::Paint> { return std::nullopt; },
            [](const ShapeFill::Solid& s) -> std::optional<core::Paint> {
              return core::Paint(s.color.get());
            },
            [](const ShapeFill::Linear& l) -> std::optional<core::Paint> {
              return core::Paint(core::Paint::Linear{l.stops.get(), l.x0, l.y0, l.x1, l.y1});
            },
            [](const ShapeFill::Radial& r) -> std::optional<core::Paint> {
              return core::Paint(core::Paint::Radial{r.stops.get(), r.cx, r.cy, r.r});
            },
        },
        fill.value);
    if (paint) out.push(core::DrawCommand::Fill{shape, std::move(*paint)});
  }
  // Pushed after the fill, so the outline lies on top of it.
  if (stroke) out.stroke(shape, stroke->get(), stroke_width.get());
  if (transformed) out.restore();
}

// Takes the point back through the inverse transform and tests it against the untransformed
// figure. Only the inset shrinks the box here, not half the stroke, so the outline of a closed
// figure counts as part of it.
bool ShapePiece::hit(double px, double py, double width, double height) const {
  const Box frame_box = outer_frame(frame, width, height);
  const double t = inset.get();
  const Box inner{frame_box.x + t, frame_box.y + t, std::max(frame_box.w - 2 * t, 0.0),
                  std::max(frame_box.h - 2 * t, 0.0)};
  const Affine m = figure_transform(inner.x + inner.w / 2, inner.y + inner.h / 2, rotation.get(),
                                    scale.get(), offset_x.get(), offset_y.get());
  const double det = m.xx * m.yy - m.xy * m.yx;
  double qx = px;
  double qy = py;
  // A scale close to zero has no usable inverse; the point is then tested as it came.
  if (std::abs(det) >= 1e-12) {
    const double ux = px - m.x0;
    const double uy = py - m.y0;
    // Inverts the 2 by 2 part after removing the translation. With k = 2 about 50, x0 is -50 and
    // det is 4, so px = 70 gives 2 * 120 / 4 = 60.
    qx = (m.yy * ux - m.xy * uy) / det;
    qy = (-m.yx * ux + m.xx * uy) / det;
  }
  return spec.get().contains(inner.x, inner.y, inner.w, inner.h, qx, qy);
}

NodeId ShapePiece::build(NodeId parent) && {
  // The callbacks outlive this call, so they share ownership of the moved piece. From here on only
  // `self` may be read, since `*this` has been moved from.
  auto self = std::make_shared<const ShapePiece>(std::move(*this));
  Canvas canvas{CanvasContent{[self](DrawList& out, double w, double h) { self->draw(out, w, h); },
                              [self](double x, double y, double w, double h) {
                                return self->hit(x, y, w, h);
                              }},
                self->on_tap, self->on_drag};
  const bool decorative = !self->on_tap && !self->on_drag;
  const NodeId node = std::move(canvas).build(parent);
  // A shape that does nothing is drawing only (a legend's swatch beside its text): assistive
  // technology skips it.
  if (decorative) {
    core::tree::set_accessibility(node, {.hidden = true});
    core::run_pending_flush();
  }
  return node;
}

}  // namespace lumo::pieces
