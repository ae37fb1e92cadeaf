// Geometry helpers of chart rendering: slots, polar projection, curves, symbols, rounded
// rectangles and gradients.

#include <algorithm>
#include <cmath>

#include "lumo/charts/render.hpp"
#include "numeric.hpp"

namespace lumo::charts {

// Turns resolved marks, scales and plot sizes into what the renderer draws: text styles, colors,
// positions, paths, shapes and a draw order. For bars, a slot width is worked out from the x
// scale, and both the center and the width of a grouped mark are divided from that same slot, so
// the two must stay in step. Curves are appended to a path the caller owns, while symbols and
// rounded rectangles come back as new shapes. The functions keep no chart state between calls.
core::DrawTextStyle ChartContext::text_style(const Color& color, core::TextHAlign halign,
                                             core::TextVAlign valign) const {
  core::DrawTextStyle s;
  s.family = font.family;
  s.italic = font.style != 0;
  // A Default weight is not copied, so the weight DrawTextStyle starts with stays in force.
  if (font.weight != core::FontWeight::Default) s.weight = static_cast<std::uint8_t>(font.weight);
  s.size = font.size;
  s.color = color;
  s.halign = halign;
  s.valign = valign;
  return s;
}

// The mark's own color wins over the palette; with neither, the default Color is used. Opacity
// multiplies the alpha already present, so alpha 0.8 at opacity 0.5 gives 0.4.
Color mark_color(const ResolvedMark& m, const ResolvedChart& chart, const PaletteFn* palette) {
  Color c;
  if (m.mark->color) {
    c = *m.mark->color;
  } else if (palette) {
    static const std::string kEmpty;
    // A series number past the end of series_keys still reaches the palette, paired with an empty
    // key.
    const std::string& key =
        m.series_number < chart.series_keys.size() ? chart.series_keys[m.series_number] : kEmpty;
    c = (*palette)(m.series_number, key);
  }
  const double opacity = clamp01(m.mark->opacity);
  if (opacity < 1) c.a *= opacity;
  return c;
}

namespace {

// The slot d of a bar along a continuous or band x scale.
double slot(const ResolvedChart& c) {
  const Scale& s = c.x_scale;
  const double length = std::fabs(s.range_end - s.range_start);
  const double pi = s.padding_inner;
  if (s.kind == ScaleKind::Band) {
    if (s.categories.empty()) return 0.0;
    const double n = static_cast<double>(s.categories.size());
    // Four categories over 100 pixels with inner padding 0.2 and outer 0.1 give 0.8 * 100 / (4 -
    // 0.2 + 0.2) = 20. The floor on the divisor prevents division by zero or a negative width.
    return (1 - pi) * length / std::max(n - pi + 2 * s.padding_outer, 1e-9);
  }
  if (s.kind == ScaleKind::Point) return 0.0;
  if (c.bar_spacing) {
    // One step can cover different pixel widths along a nonlinear scale, so it is measured at both
    // ends of the domain and the narrower one is kept, capped at the axis length.
    return std::min((1 - pi) * std::min(step_pixel_width(s.low, c),
                                        step_pixel_width(s.high - *c.bar_spacing, c)),
                    length);
  }
  return length / 24.0;
}

}  // namespace

// Pixel distance between v and v plus bar_spacing. Without a spacing the two positions coincide
// and the width is 0; if either value cannot be mapped, a 24th of the axis stands in.
double step_pixel_width(double v, const ResolvedChart& c) {
  const Scale& s = c.x_scale;
  const double spacing = c.bar_spacing.value_or(0.0);
  auto a = s.map_number(v + spacing);
  auto b = s.map_number(v);
  if (a && b) return std::fabs(*a - *b);
  return std::fabs(s.range_end - s.range_start) / 24.0;
}

// Empty when the mark has no x value or the scale cannot map it. A band position resolved earlier
// is returned as it is.
std::optional<double> mark_center_x(const ResolvedMark& m, const ResolvedChart& c) {
  if (m.has_x_band) return m.x_center;
  if (!m.mark->x) return std::nullopt;
  auto p = c.x_scale.map(m.mark->x->value);
  if (!p) return std::nullopt;
  if (m.group_count < 2) return p;
  const double d = slot(c);
  // Centers the mark in its share of the slot. With a slot of 30 around 100 and three groups, the
  // centers are 90, 100 and 110.
  return *p - d / 2 +
         (static_cast<double>(m.group_number) + 0.5) * d / static_cast<double>(m.group_count);
}

// A group count of 0 is treated as 1 to avoid dividing by zero. The mark's width setting applies
// to the group's share, not to the whole slot.
double mark_slot_width(const ResolvedMark& m, const ResolvedChart& c) {
  if (m.has_x_band) return m.x_width;
  const double d = slot(c) / static_cast<double>(std::max<std::uint64_t>(m.group_count, 1));
  return m.mark->width.apply(d);
}

// Horizontal position becomes angle and height becomes radius: the top of the plot lands on the
// outer rim, the bottom on the inner radius. In a 200 by 100 plot with inner_ratio 0.5, those
// radii are 50 and 25. Points pass through unchanged when the chart is not polar.
Point polar_project(Point p, const ResolvedChart& c) {
  if (!c.polar) return p;
  const double px = c.plot_x, py = c.plot_y, pw = c.plot_width, ph = c.plot_height;
  const double u = pw <= 0 ? 0.0 : (p.x - px) / pw;
  const double t = ph <= 0 ? 0.0 : 1.0 - (p.y - py) / ph;
  const double base = std::isnan(ph) ? pw : std::min(pw, ph);
  const double ir = c.polar->inner_ratio;
  const double radius = (t * (1 - ir) + ir) * base / 2.0;
  // Subtracting a quarter turn makes angle 0 point up; as y grows downward, larger angles run
  // clockwise.
  const double angle = u * c.polar->sweep + c.polar->start - 1.5707963267948966;
  return {px + pw / 2 + radius * std::cos(angle), py + ph / 2 + radius * std::sin(angle)};
}

// Must match what append_curve emits, since it sizes the reservation there. The first point costs
// one segment and each later one costs two, three or one: four points make 7 for StepBefore and 10
// for StepMiddle.
std::size_t curve_segment_count(std::size_t points, Interpolation curve) {
  if (points == 0) return 0;
  switch (curve) {
    case Interpolation::StepBefore:
    case Interpolation::StepAfter: return 1 + 2 * (points - 1);
    case Interpolation::StepMiddle: return 1 + 3 * (points - 1);
    default: return points;
  }
}

void append_curve(Path& path, const std::vector<Point>& pts, Interpolation curve, bool move) {
  if (pts.empty()) return;
  // Room for the whole curve at once, growing as push_back would so that a path built of many
  // short curves does not move its segments at every one.
  std::vector<PathSegment>& segments = path.segments.edit();
  const std::size_t need = segments.size() + curve_segment_count(pts.size(), curve);
  if (need > segments.capacity()) segments.reserve(std::max(need, 2 * segments.capacity()));
  // With move false, the curve is joined by a straight line to the path's current point instead of
  // starting a new subpath.
  if (move) {
    path.move_to(pts[0].x, pts[0].y);
  } else {
    path.line_to(pts[0].x, pts[0].y);
  }
  const std::size_t n = pts.size();
  switch (curve) {
    case Interpolation::StepBefore:
      for (std::size_t i = 1; i < n; ++i) {
        path.line_to(pts[i - 1].x, pts[i].y);
        path.line_to(pts[i].x, pts[i].y);
      }
      return;
    case Interpolation::StepMiddle:
      for (std::size_t i = 1; i < n; ++i) {
        const double xm = (pts[i - 1].x + pts[i].x) / 2;
        path.line_to(xm, pts[i - 1].y);
        path.line_to(xm, pts[i].y);
        path.line_to(pts[i].x, pts[i].y);
      }
      return;
    case Interpolation::StepAfter:
      for (std::size_t i = 1; i < n; ++i) {
        path.line_to(pts[i].x, pts[i - 1].y);
        path.line_to(pts[i].x, pts[i].y);
      }
      return;
    case Interpolation::CatmullRom:
    case Interpolation::Cardinal: {
      const double f = curve == Interpolation::CatmullRom ? 1.0 : 0.5;
      // Clamping the index repeats the end points, so the first and last spans have the neighbors
      // the tangents need.
      auto at = [&](std::ptrdiff_t i) {
        return pts[static_cast<std::size_t>(std::clamp<std::ptrdiff_t>(i, 0, n - 1))];
      };
      for (std::size_t k = 0; k + 1 < n; ++k) {
        const auto i = static_cast<std::ptrdiff_t>(k);
        const Point p0 = at(i - 1), p1 = at(i), p2 = at(i + 1), p3 = at(i + 2);
        path.cubic_to(p1.x + (p2.x - p0.x) * f / 6, p1.y + (p2.y - p0.y) * f / 6,
                      p2.x - (p3.x - p1.x) * f / 6, p2.y - (p3.y - p1.y) * f / 6, p2.x, p2.y);
      }
      return;
    }
    case Interpolation::Monotone: {
      // A lone point has no span, and m[0] and m[n - 2] below would be out of range.
      if (n < 2) return;
      std::vector<double> dx(n - 1), m(n - 1), t(n);
      for (std::size_t i = 0; i + 1 < n; ++i) {
        dx[i] = pts[i + 1].x - pts[i].x;
        m[i] = std::fabs(dx[i]) < kEpsilon ? 0.0 : (pts[i + 1].y - pts[i].y) / dx[i];
      }
      t[0] = m[0];
      t[n - 1] = m[n - 2];
      for (std::size_t i = 1; i + 1 < n; ++i) {
        // A slope that changes sign or is flat marks a local extremum; a zero tangent there keeps
        // the curve from overshooting the point.
        t[i] = m[i - 1] * m[i] <= 0 ? 0.0 : (m[i - 1] + m[i]) / 2;
      }
      for (std::size_t i = 0; i + 1 < n; ++i) {
        // A flat span needs level tangents at both ends, and skipping it also avoids dividing by a
        // near-zero slope.
        if (std::fabs(m[i]) < kEpsilon) {
          t[i] = t[i + 1] = 0;
          continue;
        }
        const double a = t[i] / m[i], b = t[i + 1] / m[i];
        // Limits the tangents so the span stays monotone. Slope 1 with tangents 1 and 5 gives 26 >
        // 9, so both shrink by 3 / sqrt(26) to about 0.59 and 2.94. Going left to right, the next
        // span sees the reduced value.
        if (a * a + b * b > 9) {
          const double tau = 3 / std::sqrt(a * a + b * b);
          t[i] = tau * a * m[i];
          t[i + 1] = tau * b * m[i];
        }
      }
      for (std::size_t i = 0; i + 1 < n; ++i) {
        path.cubic_to(pts[i].x + dx[i] / 3, pts[i].y + t[i] * dx[i] / 3, pts[i + 1].x - dx[i] / 3,
                      pts[i + 1].y - t[i + 1] * dx[i] / 3, pts[i + 1].x, pts[i + 1].y);
      }
      return;
    }
    default:
      for (std::size_t i = 1; i < n; ++i) path.line_to(pts[i].x, pts[i].y);
      return;
  }
}

// Shapes are centered on the origin, with negative y pointing up, so the caller has to place them.
// Unlisted symbols become a circle of radius r.
std::vector<Shape> symbol_shapes(PointSymbol symbol, double r) {
  using L = Shape::Line;
  auto polygon = [r](std::initializer_list<std::pair<double, double>> unit) {
    Shape::Polygon p;
    for (auto [x, y] : unit) p.points.push_back({x * r, y * r});
    return Shape(std::move(p));
  };
  constexpr double s = 0.8660254037844387;
  const double top = 6.123233995736766e-17;  // cos(-90 degrees)
  switch (symbol) {
    case PointSymbol::Square: return {Shape::Rect{-r, -r, 2 * r, 2 * r}};
    case PointSymbol::Triangle: return {polygon({{top, -1}, {s, 0.5}, {-s, 0.5}})};
    case PointSymbol::Diamond: return {polygon({{0, -1}, {1, 0}, {0, 1}, {-1, 0}})};
    case PointSymbol::Pentagon:
      return {polygon({{top, -1},
                       {0.9510565162951535, -0.3090169943749474},
                       {0.5877852522924731, 0.8090169943749475},
                       {-0.587785252292473, 0.8090169943749475},
                       {-0.9510565162951536, -0.3090169943749473}})};
    case PointSymbol::Cross: return {L{-r, -r, r, r}, L{-r, r, r, -r}};
    case PointSymbol::Plus: return {L{-r, 0, r, 0}, L{0, -r, 0, r}};
    case PointSymbol::Asterisk:
      return {L{-r, 0, r, 0}, L{-0.5 * r, -s * r, 0.5 * r, s * r},
              L{0.5 * r, -s * r, -0.5 * r, s * r}};
    default: return {Shape::Ellipse{-r, -r, 2 * r, 2 * r}};
  }
}

namespace {

// One clockwise quarter arc about (cx, cy) from `start` degrees, as a single cubic.
void quarter_arc(Path& path, double cx, double cy, double r, double start) {
  // The path must already stand at the arc's start. For a zero radius start and end coincide, so
  // nothing has to be added.
  if (r == 0) return;
  const double a0 = start * 0.017453292519943295;
  const double a1 = (start + 90) * 0.017453292519943295;
  const double k = 0.5522847498307933 * r;
  path.cubic_to(cx + r * std::cos(a0) - k * std::sin(a0), cy + r * std::sin(a0) + k * std::cos(a0),
                cx + r * std::cos(a1) + k * std::sin(a1), cy + r * std::sin(a1) - k * std::cos(a1),
                cx + r * std::cos(a1), cy + r * std::sin(a1));
}

}  // namespace

Shape rounded_rect_shape(double x, double y, double w, double h, double tl, double tr, double br,
                         double bl) {
  // Negative, infinite and NaN radii become square corners.
  auto valid = [](double r) { return (r > 0 && std::isfinite(r)) ? r : 0.0; };
  tl = valid(tl), tr = valid(tr), br = valid(br), bl = valid(bl);
  const double ww = std::max(w, 0.0), hh = std::max(h, 0.0);
  double f = 1.0;
  auto lower = [&f](double length, double sum) {
    // Keeps the smallest ratio over the four sides, so one factor shrinks every corner and their
    // proportions survive. Two radii of 80 on a side of 100 give 100 / 160 = 0.625, hence 50 each.
    if (sum > 0 && length / sum < f) f = length / sum;
  };
  lower(ww, tl + tr);
  lower(ww, bl + br);
  lower(hh, tl + bl);
  lower(hh, tr + br);
  tl *= f, tr *= f, br *= f, bl *= f;
  if (w <= 0 || h <= 0 || (tl == 0 && tr == 0 && br == 0 && bl == 0)) {
    return Shape::Rect{x, y, w, h};
  }
  if (tl == tr && tr == br && br == bl) return Shape::RoundedRect{tl, x, y, w, h};
  Path p;
  p.segments.reserve(14);
  // Runs clockwise from the left edge just below the top-left corner. Each line ends where the
  // next arc begins, and close draws the left edge.
  p.move_to(x, y + tl);
  quarter_arc(p, x + tl, y + tl, tl, 180);
  p.line_to(x + w - tr, y);
  quarter_arc(p, x + w - tr, y + tr, tr, 270);
  p.line_to(x + w, y + h - br);
  quarter_arc(p, x + w - br, y + h - br, br, 0);
  p.line_to(x + bl, y + h);
  quarter_arc(p, x + bl, y + h - bl, bl, 90);
  p.close();
  return Shape::Path{std::move(p), 0};
}

Paint vertical_gradient(const Color& top, const Color& bottom) {
  Paint::Linear g;
  g.stops = {{0.0, top}, {1.0, bottom}};
  g.x0 = 0.5;
  g.y0 = 0.0;
  g.x1 = 0.5;
  g.y1 = 1.0;
  return g;
}

StrokeStyle stroke_with_dash(std::vector<double> dash, double width) {
  StrokeStyle s;
  s.dash = std::move(dash);
  s.width = width;
  return s;
}

// Returns indices into marks, or nothing when they are already in order, which includes an empty
// list. Ties keep their original sequence: orders 2, 0, 2, 1 give 1, 3, 0, 2.
std::optional<std::vector<std::size_t>> draw_order(const std::vector<ResolvedMark>& marks) {
  const auto order_of = [](const ResolvedMark& r) { return r.mark->order; };
  if (std::ranges::is_sorted(marks, {}, order_of)) return std::nullopt;
  std::vector<std::size_t> numbers(marks.size());
  for (std::size_t i = 0; i < numbers.size(); ++i) numbers[i] = i;
  std::ranges::stable_sort(numbers, {}, [&](std::size_t i) { return order_of(marks[i]); });
  return numbers;
}

}  // namespace lumo::charts
