// Rendering a resolved chart into a drawing list.

#include "lumo/charts/render.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <optional>

#include "numeric.hpp"

namespace lumo::charts {

namespace {

using core::DrawCommand;

constexpr double kHalfPi = 1.5707963267948966;
constexpr double kToDegrees = 57.29577951308232;

Color with_alpha_factor(Color c, double factor) {
  c.a *= factor;
  return c;
}

// A colour whose alpha is scaled by a tick's opacity when that is below 1.
Color faded(Color c, double opacity) {
  if (opacity < 1) c.a *= std::max(opacity, 0.0);
  return c;
}

StrokeStyle hairline() {
  return StrokeStyle{};
}

StrokeStyle mark_line_style(const ChartSeries& m) {
  StrokeStyle s;
  s.dash = m.dash;
  s.width = m.stroke_width;
  s.cap = m.cap;
  s.join = m.join;
  return s;
}

void push_styled_stroke(DrawList& list, Shape shape, Paint paint, const StrokeStyle& style) {
  list.push(DrawCommand::Stroke{std::move(shape), style, std::move(paint)});
}

void fill(DrawList& list, Shape shape, Paint paint) {
  list.push(DrawCommand::Fill{std::move(shape), std::move(paint)});
}

bool in_band(double v, double lo, double extent) {
  return lo - 0.5 <= v && v <= lo + extent + 0.5;
}

struct Renderer {
  DrawList& list;
  const ResolvedChart& c;
  const ChartContext& ctx;
  const PaletteFn* palette;
  bool polar;
  bool pie;  // arcs only, cartesian: no grid and axes either
  // No marks: the scales hold no data, only a stand-in domain, so there is no grid or axis to
  // draw either.
  bool bare;
  double base_radius;
  double centre_x, centre_y;
  double polar_start, polar_sweep;
  double chart_inner;
  // The marks in draw order: their own order when it already is one (the common case, where a
  // list of a million indices would be made only to count up), else sorted indices.
  struct DrawOrder {
    const std::vector<std::size_t>* sorted = nullptr;
    std::size_t count = 0;
    struct Iterator {
      const DrawOrder* order;
      std::size_t i;
      std::size_t operator*() const { return order->sorted ? (*order->sorted)[i] : i; }
      Iterator& operator++() {
        ++i;
        return *this;
      }
      bool operator!=(const Iterator& o) const { return i != o.i; }
    };
    [[nodiscard]] Iterator begin() const { return {this, 0}; }
    [[nodiscard]] Iterator end() const { return {this, count}; }
  };
  std::vector<std::size_t> sorted_order;
  DrawOrder order;

  Renderer(DrawList& l, const ResolvedChart& chart, const ChartContext& context)
      : list(l),
        c(chart),
        ctx(context),
        palette(context.palette.get()),
        polar(chart.polar),
        pie(is_pie(chart)),
        bare(chart.marks.empty()) {
    base_radius =
        std::isnan(c.plot_height) ? c.plot_width / 2 : std::min(c.plot_width, c.plot_height) / 2;
    centre_x = c.plot_x + c.plot_width / 2;
    centre_y = c.plot_y + c.plot_height / 2;
    polar_start = c.polar ? c.polar->start : 0.0;
    polar_sweep = c.polar ? c.polar->sweep : 6.283185307179586;
    chart_inner = c.polar ? c.polar->inner_ratio * base_radius : 0.0;
  }

  Color colour(const ResolvedMark& m) const { return mark_color(m, c, palette); }

  void grid() {
    if (polar || pie || bare) return;
    if (!ctx.y_axis.hidden && ctx.y_axis.grid) {
      for (const Tick& t : c.y_ticks) {
        auto y = c.y_scale.map_number(t.value);
        if (!y || !in_band(*y, c.plot_y, c.plot_height) || !(t.opacity > 0.01)) continue;
        push_styled_stroke(list, Shape::Line{c.plot_x, *y, c.plot_x + c.plot_width, *y},
                           faded(ctx.theme.grid, t.opacity), hairline());
      }
    }
    if (!ctx.x_axis.hidden && ctx.x_axis.grid) {
      std::vector<std::pair<double, double>> lines;
      const Scale& s = c.x_scale;
      if (!is_categorical(s.kind)) {
        for (const Tick& t : c.x_ticks) {
          if (!(t.opacity > 0.01)) continue;
          if (auto x = s.map_number(t.value)) lines.emplace_back(*x, t.opacity);
        }
      } else if (!s.categories.empty()) {
        const double n = static_cast<double>(s.categories.size());
        const double length = std::fabs(s.range_end - s.range_start);
        double step;
        if (s.kind == ScaleKind::Band) {
          step = length / std::max(n - s.padding_inner + 2 * s.padding_outer, 1e-9);
        } else {
          step = n == 1 ? length : length / std::max(n - 1 + 2 * s.padding_outer, 1e-9);
        }
        // A boundary line stands before each category whose label the axis shows; where every
        // label fits that is every category, and an axis of many categories gets a line per
        // shown label instead of one per category (thousands on a few hundred pixels).
        const std::vector<double>& shown = kept_x_labels().centres;
        auto labelled = [&](double p) {
          auto it = std::ranges::lower_bound(shown, p - step / 2);
          return it != shown.end() && *it < p + step / 2;
        };
        std::optional<double> last;
        for (const std::string& cat : s.categories) {
          auto p = s.map(ChartValue::of_text(cat));
          if (!p) continue;
          last = p;
          if (labelled(*p)) lines.emplace_back(*p - step / 2, 1.0);
        }
        if (last) lines.emplace_back(*last - step / 2 + step, 1.0);
      }
      const StrokeStyle dashed = stroke_with_dash({4.0, 4.0}, 1.0);
      for (auto [x, opacity] : lines) {
        if (!in_band(x, c.plot_x, c.plot_width)) continue;
        push_styled_stroke(list, Shape::Line{x, c.plot_y, x, c.plot_y + c.plot_height},
                           faded(ctx.theme.grid, opacity), dashed);
      }
    }
  }

  void bar(const ResolvedMark& r) {
    const ChartSeries& m = *r.mark;
    auto cx = mark_center_x(r, c);
    if (!cx) return;
    double top, bottom;
    bool top_round, bottom_round;
    const bool y_band = is_categorical(c.y_scale.kind);
    if (!y_band) {
      auto p0 = c.y_scale.map_number(r.y0);
      auto p1 = c.y_scale.map_number(r.y1);
      if (!p0 || !p1) return;
      const double lo = std::min(c.y_scale.range_start, c.y_scale.range_end);
      const double hi = std::max(c.y_scale.range_start, c.y_scale.range_end);
      const double c0 = std::clamp(*p0, lo, hi), c1 = std::clamp(*p1, lo, hi);
      top = std::min(c0, c1);
      bottom = std::max(c0, c1);
      bool far, near;
      if (!m.y_end) {
        far = (r.y1 >= r.y0 && r.end_cap) || (r.y1 < r.y0 && r.start_cap);
        near = false;
      } else {
        far = true;
        near = r.y0 != 0;
      }
      top_round = c0 > c1 ? far : near;
      bottom_round = c0 > c1 ? near : far;
    } else {
      if (!r.has_y_band) return;
      top = r.y_center - r.y_height / 2;
      bottom = r.y_center + r.y_height / 2;
      top_round = bottom_round = true;
    }
    double left, right;
    bool left_round = true, right_round = true;
    if (!m.x || !m.x_end) {
      const double w = mark_slot_width(r, c);
      left = *cx - w / 2;
      right = *cx + w / 2;
    } else {
      auto q0 = c.x_scale.map(m.x->value);
      auto q1 = c.x_scale.map(m.x_end->value);
      if (!q0 || !q1) return;
      left = std::min(*q0, *q1);
      right = std::max(*q0, *q1);
      // A span on a continuous axis (a histogram's bin) keeps its inset on each side, so that
      // neighbouring bins stand apart as bands do.
      if (m.width.kind == MarkDimension::Kind::Inset && !is_categorical(c.x_scale.kind)) {
        const double middle = (left + right) / 2;
        const double half = m.width.apply(right - left) / 2;
        left = middle - half;
        right = middle + half;
      }
      if (y_band) {
        const bool starts_at_zero = m.x->value.is_numeric() && m.x->value.number == 0;
        if (*q1 >= *q0) {
          left_round = !starts_at_zero;
        } else {
          right_round = !starts_at_zero;
        }
      }
    }
    const double x = left + m.offset_x, y = top + m.offset_y;
    const double w = std::max(right - left, 0.0), h = std::max(bottom - top, 0.0);
    const double cr = m.corner_radius;
    Shape shape = rounded_rect_shape(
        x, y, w, h, top_round && left_round ? cr : 0, top_round && right_round ? cr : 0,
        bottom_round && right_round ? cr : 0, bottom_round && left_round ? cr : 0);
    if (!ctx.every_point && w < kDrawColumn && !m.gradient) {
      thin_bar(x, y, w, h, std::move(shape), r);
      return;
    }
    flush_thin_bars();
    fill(list, std::move(shape), mark_paint(r));
  }

  // Bars narrower than a pixel column that follow one another in one column are drawn as one bar
  // over them all, in the paint of the tallest: a volume strip of 80 000 sessions on 800 points
  // has a hundred bars to a column, which would be drawn over each other.
  struct ThinBars {
    std::size_t count = 0;
    double column = 0;
    double left = 0, right = 0, top = 0, bottom = 0, tallest = 0;
    Shape shape;  // the first bar's own shape, drawn as it is while it stands alone
    Paint paint;
  };
  ThinBars thin;

  void thin_bar(double x, double y, double w, double h, Shape shape, const ResolvedMark& r) {
    const double column = std::floor((x + w / 2) / kDrawColumn);
    if (thin.count > 0 && column != thin.column) flush_thin_bars();
    if (thin.count == 0) {
      thin.column = column;
      thin.left = x;
      thin.right = x + w;
      thin.top = y;
      thin.bottom = y + h;
      thin.tallest = h;
      thin.shape = std::move(shape);
      thin.paint = mark_paint(r);
    } else {
      thin.left = std::min(thin.left, x);
      thin.right = std::max(thin.right, x + w);
      thin.top = std::min(thin.top, y);
      thin.bottom = std::max(thin.bottom, y + h);
      if (h > thin.tallest) {
        thin.tallest = h;
        thin.paint = mark_paint(r);
      }
    }
    ++thin.count;
  }

  void flush_thin_bars() {
    if (thin.count == 0) return;
    if (thin.count == 1) {
      fill(list, std::move(thin.shape), std::move(thin.paint));
    } else {
      fill(list, Shape::Rect{thin.left, thin.top, thin.right - thin.left, thin.bottom - thin.top},
           std::move(thin.paint));
    }
    thin.count = 0;
  }

  Paint mark_paint(const ResolvedMark& r) const {
    const ChartSeries& m = *r.mark;
    if (m.gradient) {
      const double o = clamp01(m.opacity);
      return vertical_gradient(with_alpha_factor(m.gradient->first, o),
                               with_alpha_factor(m.gradient->second, o));
    }
    return colour(r);
  }

  void rule(const ResolvedMark& r) {
    const ChartSeries& m = *r.mark;
    const StrokeStyle style = mark_line_style(m);
    if (m.x && !m.x_end) {
      auto x = c.x_scale.map(m.x->value);
      if (!x) return;
      double from = c.plot_y, to = c.plot_y + c.plot_height;
      if (m.y && m.y_end) {
        if (auto a = c.y_scale.map(m.y->value)) from = *a;
        if (auto b = c.y_scale.map(m.y_end->value)) to = *b;
      }
      push_styled_stroke(list, Shape::Line{*x, from, *x, to}, colour(r), style);
    } else if (m.y) {
      auto y = c.y_scale.map(m.y->value);
      if (!y) return;
      double from = c.plot_x, to = c.plot_x + c.plot_width;
      if (m.x && m.x_end) {
        if (auto a = c.x_scale.map(m.x->value)) from = *a;
        if (auto b = c.x_scale.map(m.x_end->value)) to = *b;
      }
      push_styled_stroke(list, Shape::Line{from, *y, to, *y}, colour(r), style);
    }
  }

  // The sum of every arc's span, worked out at the first arc of the draw.
  std::optional<double> arc_total;

  void arc(const ResolvedMark& r) {
    if (!arc_total) {
      double sum = 0;
      for (const ResolvedMark& o : c.marks) {
        if (o.mark->kind == SeriesKind::Arc) sum += std::fabs(o.y1 - o.y0);
      }
      arc_total = sum;
    }
    const double total = *arc_total;
    if (!(total > 0)) return;
    const ChartSeries& m = *r.mark;
    const double outer = m.outer_ratio * base_radius;
    // A negative outer radius leaves no valid pad interval: such a sector is skipped.
    if (!(outer > 0)) return;
    const double pad = std::min(std::max(m.pad, 0.0), 0.05 * outer);
    const double a0 = polar_start + polar_sweep * r.y0 / total - kHalfPi;
    const double a1 = polar_start + polar_sweep * r.y1 / total - kHalfPi;
    double inner = std::max(m.inner_ratio * base_radius, chart_inner);
    if (pad > 0) inner = std::max(inner, pad / std::sin(std::min(std::fabs(a1 - a0) / 2, kHalfPi)));
    if (!(outer > inner)) return;
    double theta_o = 0, theta_i = 0;
    if (pad > 0) {
      theta_o = pad < outer ? std::asin(pad / outer) : kHalfPi;
      theta_i = pad < inner ? std::asin(pad / inner) : kHalfPi;
    }
    const double s = a1 >= a0 ? 1.0 : -1.0;
    Path path;
    const double o_start = a0 + s * theta_o, o_end = a1 - s * theta_o;
    path.arc(centre_x, centre_y, outer, o_start * kToDegrees, (o_end - o_start) * kToDegrees);
    const double i_start = a1 - s * theta_i, i_end = a0 + s * theta_i;
    path.arc(centre_x, centre_y, inner, i_start * kToDegrees, (i_end - i_start) * kToDegrees);
    path.close();
    fill(list, Shape::Path{std::move(path), 0}, colour(r));
  }

  // Whether a series of `count` marks is drawn from what each pixel column shows of it: when it
  // has more than two marks a column on average. Curves other than straight lines pass near their
  // points, not through them, so only straight ones are reduced.
  bool reduced(std::size_t count, Interpolation curve) const {
    if (ctx.every_point || polar || curve != Interpolation::Linear) return false;
    return static_cast<double>(count) > 2 * std::max(c.plot_width, 1.0) / kDrawColumn;
  }

  // The fill under a cartesian line whose marks carry a gradient: its path closed along the
  // plot's bottom edge.
  void fill_below(Path path, double first_x, double last_x, const ChartSeries& style) {
    const double bottom = c.plot_y + c.plot_height;
    path.line_to(last_x, bottom);
    path.line_to(first_x, bottom);
    path.close();
    const double o = clamp01(style.opacity);
    fill(list, Shape::Path{std::move(path), 0},
         vertical_gradient(with_alpha_factor(style.gradient->first, o),
                           with_alpha_factor(style.gradient->second, o)));
  }

  // `count`: how many marks the series has. `below`: a line's fill under it instead of its stroke.
  void series_path(SeriesKind kind, std::uint64_t series, std::size_t count, bool below = false) {
    struct P {
      double x, y1, y0;
    };
    // A line keeps its points where its curve is made from; an area keeps its bases too. A
    // straight cartesian line, the common large one, writes its segments at once: its points
    // would be a second list as long as the path.
    const bool line = kind == SeriesKind::Line;
    const ResolvedMark* first = nullptr;
    for (const ResolvedMark& r : c.marks) {
      if (r.mark->kind == kind && r.series_number == series) {
        first = &r;
        break;
      }
    }
    if (!first) return;
    const ChartSeries& style = *first->mark;
    if (below && (polar || !style.gradient)) return;
    // Calls `visit` with each mark's drawn position and base, in mark order.
    auto each_point = [&](auto visit) {
      for (const ResolvedMark* it = first; it != c.marks.data() + c.marks.size(); ++it) {
        const ResolvedMark& r = *it;
        if (r.mark->kind != kind || r.series_number != series) continue;
        auto x = mark_center_x(r, c);
        auto y1 = c.y_scale.map_number(r.y1);
        auto y0 = c.y_scale.map_number(r.y0);
        if (!x || !y1 || !y0) continue;
        if (!std::isfinite(*x) || !std::isfinite(*y1) || !std::isfinite(*y0)) continue;
        visit(*x, *y1, *y0);
      }
    };
    const bool reduce = reduced(count, style.curve);
    // Room for at most four points a column when reduced.
    const std::size_t room =
        reduce
            ? std::min(count,
                       static_cast<std::size_t>(4 * std::max(c.plot_width, 1.0) / kDrawColumn) + 16)
            : count;
    bool direct = line && !polar && style.curve == Interpolation::Linear;
    Path path;
    std::vector<P> pts;
    std::vector<Point> upper, lower;
    if (direct) {
      path.segments.reserve(room);
    } else if (line) {
      upper.reserve(count);
    } else {
      pts.reserve(count);
    }
    auto to_path = [&path](Point p) {
      if (path.segments.empty()) {
        path.move_to(p.x, p.y);
      } else {
        path.line_to(p.x, p.y);
      }
    };
    ColumnReducer columns(kDrawColumn);
    bool sorted = true, any = false;
    double last_x = 0;
    each_point([&](double x, double y1, double y0) {
      if (direct) {
        sorted = sorted && !(any && x < last_x);
        any = true;
        last_x = x;
        if (reduce) {
          columns.add({x, y1}, to_path);
        } else {
          to_path({x, y1});
        }
      } else if (line) {
        upper.push_back({x, y1});
      } else {
        pts.push_back({x, y1, y0});
      }
    });
    if (direct && reduce) columns.finish(to_path);
    if (direct && !sorted) {
      // Out of x order: sorted as the points of any other line.
      path.segments.clear();
      upper.reserve(count);
      each_point([&](double x, double y1, double) { upper.push_back({x, y1}); });
      direct = false;
    }
    const std::size_t n = direct ? path.segments.size() : line ? upper.size() : pts.size();
    if (n == 0) return;
    // Marks mostly come in x order already; sorting them anyway would cost a buffer as large as
    // the points.
    if (line && n >= 2 && !std::ranges::is_sorted(upper, {}, &Point::x)) {
      std::ranges::stable_sort(upper, {}, &Point::x);
    } else if (!line && n >= 2 && !std::ranges::is_sorted(pts, {}, &P::x)) {
      std::ranges::stable_sort(pts, {}, &P::x);
    }
    const Color col = colour(*first);
    if (n == 1 && below) return;
    if (n == 1) {
      const double w = style.stroke_width;
      const Point only = direct ? Point{path.segments[0].values[0], path.segments[0].values[1]}
                         : line ? upper[0]
                                : Point{pts[0].x, pts[0].y1};
      fill(list, Shape::Ellipse{only.x - w, only.y - w, 2 * w, 2 * w}, col);
      return;
    }
    if (direct && below) {
      const double first_x = path.segments.list().front().values[0];
      const double last_x = path.segments.list().back().values[0];
      fill_below(std::move(path), first_x, last_x, style);
      return;
    }
    if (direct) {
      push_styled_stroke(list, Shape::Path{std::move(path), 0}, col, mark_line_style(style));
      return;
    }
    if (line && reduce) {
      std::vector<Point> kept;
      kept.reserve(room);
      ColumnReducer line_columns(kDrawColumn);
      auto keep = [&kept](Point p) { kept.push_back(p); };
      for (const Point& p : upper) line_columns.add(p, keep);
      line_columns.finish(keep);
      upper = std::move(kept);
    } else if (line) {
      for (Point& p : upper) p = polar_project(p, c);
    } else if (reduce) {
      // The top and the base each keep what their columns show; the base is walked back.
      upper.reserve(room);
      lower.reserve(room);
      ColumnReducer top(kDrawColumn), base(kDrawColumn);
      auto keep_top = [&upper](Point p) { upper.push_back(p); };
      auto keep_base = [&lower](Point p) { lower.push_back(p); };
      for (const P& p : pts) {
        top.add({p.x, p.y1}, keep_top);
        base.add({p.x, p.y0}, keep_base);
      }
      top.finish(keep_top);
      base.finish(keep_base);
      std::ranges::reverse(lower);
    } else {
      upper.reserve(n);
      for (const P& p : pts) upper.push_back(polar_project({p.x, p.y1}, c));
    }
    const std::size_t segments = curve_segment_count(upper.size(), style.curve);
    path.segments.reserve(kind == SeriesKind::Line ? segments + 1 : 2 * segments + 1);
    append_curve(path, upper, style.curve, true);
    if (kind == SeriesKind::Line && below) {
      fill_below(std::move(path), upper.front().x, upper.back().x, style);
      return;
    }
    if (kind == SeriesKind::Line) {
      if (polar) path.close();
      push_styled_stroke(list, Shape::Path{std::move(path), 0}, col, mark_line_style(style));
      return;
    }
    if (!reduce) {
      lower.reserve(n);
      for (auto it = pts.rbegin(); it != pts.rend(); ++it)
        lower.push_back(polar_project({it->x, it->y0}, c));
    }
    append_curve(path, lower, style.curve, false);
    path.close();
    Paint paint = col;
    if (style.gradient) {
      const double o = clamp01(style.opacity);
      paint = vertical_gradient(with_alpha_factor(style.gradient->first, o),
                                with_alpha_factor(style.gradient->second, o));
    } else {
      paint = with_alpha_factor(col, 0.85);
    }
    fill(list, Shape::Path{std::move(path), 0}, std::move(paint));
  }

  void points() {
    struct Batch {
      double r, sw;
      Color col;
      PointSymbol symbol;
      std::vector<Point> points;
    };
    std::vector<Batch> batches;
    auto bits_equal = [](double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; };
    for (std::size_t i : order) {
      const ResolvedMark& r = c.marks[i];
      if (r.mark->kind != SeriesKind::Points) continue;
      auto x = mark_center_x(r, c);
      auto y = c.y_scale.map_number(r.y1);
      if (!x || !y) continue;
      const Point p = polar_project({*x + r.mark->offset_x, *y + r.mark->offset_y}, c);
      const double radius = std::sqrt(r.mark->symbol_area / kPi);
      const double sw =
          std::isnan(r.mark->stroke_width) ? 1.5 : std::max(r.mark->stroke_width, 1.5);
      PointSymbol symbol = r.mark->symbol;
      if (symbol == PointSymbol::Automatic) {
        symbol = r.mark->symbol_channel ? static_cast<PointSymbol>(r.series_number % 8)
                                        : PointSymbol::Circle;
      }
      const Color col = colour(r);
      auto same_look = [&](const Batch& b) {
        return bits_equal(b.r, radius) && bits_equal(b.sw, sw) && bits_equal(b.col.r, col.r) &&
               bits_equal(b.col.g, col.g) && bits_equal(b.col.b, col.b) &&
               bits_equal(b.col.a, col.a) && b.symbol == symbol;
      };
      auto it = std::ranges::find_if(batches, same_look);
      if (it == batches.end()) {
        batches.push_back({radius, sw, col, symbol, {}});
        it = batches.end() - 1;
      }
      it->points.push_back(p);
    }
    for (const Batch& b : batches) {
      const bool stroked = b.symbol == PointSymbol::Cross || b.symbol == PointSymbol::Plus ||
                           b.symbol == PointSymbol::Asterisk;
      for (Shape& shape : symbol_shapes(b.symbol, b.r)) {
        DrawCommand::Instances marks{std::move(shape), b.points, std::nullopt, b.col};
        if (stroked) marks.stroke = stroke_with_dash({}, b.sw);
        list.push(std::move(marks));
      }
    }
  }

  void value_labels() {
    const bool y_band = is_categorical(c.y_scale.kind);
    for (std::size_t i : order) {
      const ResolvedMark& r = c.marks[i];
      const ChartSeries& m = *r.mark;
      if (!m.label || m.label->text.empty()) continue;
      auto x = mark_center_x(r, c);
      if (!x) continue;
      double y;
      if (!y_band) {
        auto p = c.y_scale.map_number(r.y1);
        if (!p) continue;
        y = *p;
      } else {
        if (!r.has_y_band) continue;
        y = r.y_center;
      }
      if (!(m.opacity > 0.01)) continue;
      const TextMetrics tm = measure_text(m.label->text, ctx.font);
      double lx = *x, ly = y;
      switch (m.label->position) {
        case 0:
        case 1: ly = y - 0.7 * tm.height; break;
        case 2: ly = y + 0.7 * tm.height; break;
        case 3: lx = *x - tm.width / 2 - 6; break;
        case 4: lx = *x + tm.width / 2 + 6; break;
        case 5:
          if (m.kind == SeriesKind::Bar || m.kind == SeriesKind::Cells) {
            double slot = mark_slot_width(r, c);
            if (m.x && m.x_end) {
              auto a = c.x_scale.map(m.x->value);
              auto b = c.x_scale.map(m.x_end->value);
              if (a && b) slot = std::fabs(*a - *b);
            }
            if (tm.width > slot - 2) continue;
          }
          break;
        default: break;
      }
      const Color base = m.label->color ? *m.label->color : ctx.theme.label;
      list.text(m.label->text,
                ctx.text_style(with_alpha_factor(base, clamp01(m.opacity)),
                               core::TextHAlign::Center, core::TextVAlign::Center),
                lx, ly);
    }
  }

  static bool overlaps(const std::vector<std::pair<double, double>>& kept, double a, double b) {
    return std::ranges::any_of(kept, [&](const auto& k) { return k.second > a && b > k.first; });
  }

  // The x tick labels that the axis keeps, by the axis's own thinning (an earlier label wins an
  // overlap): the indices of their ticks in order, and their centres. Labels are counted whether
  // the axis draws them or not, an empty one as a label of no width, so the grid and the axis
  // share one answer, computed at the first ask.
  struct KeptLabels {
    std::vector<std::size_t> ticks;
    std::vector<double> centres;  // ascending
  };
  std::optional<KeptLabels> kept_labels;

  const KeptLabels& kept_x_labels() {
    if (kept_labels) return *kept_labels;
    KeptLabels out;
    std::vector<std::pair<double, double>> kept;
    // Half the width (and gap) of the last label measured and dropped since the last kept one.
    // The labels of one axis are mostly alike, so a label whose centre is nearer to the last kept
    // span than that is passed over unmeasured: an axis of many categories measures a couple of
    // labels per kept one, not every label between two kept ones.
    double reach = 0;
    for (std::size_t i = 0; i < c.x_ticks.size(); ++i) {
      const Tick& t = c.x_ticks[i];
      auto x = t.position ? t.position : c.x_scale.map_number(t.value);
      if (!x || !in_band(*x, c.plot_x, c.plot_width) || !(t.opacity > 0.01)) continue;
      // A label centred inside the last kept span overlaps it whatever its width.
      if (!kept.empty() && kept.back().first - reach <= *x && *x < kept.back().second + reach)
        continue;
      const double w = t.label.empty() ? 0.0 : measure_text(t.label, ctx.font).width;
      const double a = *x - w / 2 - 2, b = *x + w / 2 + 2;
      if (overlaps(kept, a, b)) {
        reach = w / 2 + 2;
        continue;
      }
      reach = 0;
      kept.emplace_back(a, b);
      out.ticks.push_back(i);
      out.centres.push_back(*x);
    }
    std::ranges::sort(out.centres);
    return kept_labels.emplace(std::move(out));
  }

  void axes() {
    const TextMetrics zero = measure_text("0", ctx.font);
    const double h0 = zero.height, b0 = zero.baseline, c0 = zero.cap_height;
    const AxisOptions& xa = ctx.x_axis;
    if (!xa.hidden) {
      const bool top = xa.side == AxisSide::Top;
      const double Y = top ? c.plot_y : c.plot_y + c.plot_height;
      const double dir = top ? -1 : 1;
      const core::TextVAlign valign = top ? core::TextVAlign::Bottom : core::TextVAlign::Top;
      if (xa.axis_line) {
        push_styled_stroke(list, Shape::Line{c.plot_x, Y, c.plot_x + c.plot_width, Y},
                           ctx.theme.axis, hairline());
      }
      const std::vector<std::size_t> unlabelled;
      const std::vector<std::size_t>& labelled = xa.labels ? kept_x_labels().ticks : unlabelled;
      std::size_t next = 0;  // the first kept label not drawn yet
      for (std::size_t i = 0; i < c.x_ticks.size(); ++i) {
        const Tick& t = c.x_ticks[i];
        auto x = t.position ? t.position : c.x_scale.map_number(t.value);
        if (!x || !in_band(*x, c.plot_x, c.plot_width) || !(t.opacity > 0.01)) continue;
        if (xa.tick_marks) {
          push_styled_stroke(list, Shape::Line{*x, Y, *x, Y + 4 * dir},
                             faded(ctx.theme.tick, t.opacity), hairline());
        }
        if (next == labelled.size() || labelled[next] != i) continue;
        ++next;
        if (!t.label.empty()) {
          list.text(
              t.label,
              ctx.text_style(faded(ctx.theme.label, t.opacity), core::TextHAlign::Center, valign),
              *x, Y + 6 * dir);
        }
      }
      const std::optional<std::string>& title = xa.title ? xa.title : c.x_title;
      if (title && !title->empty()) {
        list.text(*title, ctx.text_style(ctx.theme.title, core::TextHAlign::Center, valign),
                  c.plot_x + c.plot_width / 2, Y + dir * (1.4 * h0 + 10));
      }
    }
    const AxisOptions& ya = ctx.y_axis;
    if (!ya.hidden) {
      const bool right = ya.side == AxisSide::Trailing;
      const double X = right ? c.plot_x + c.plot_width : c.plot_x;
      const double dir = right ? 1 : -1;
      const core::TextHAlign halign = right ? core::TextHAlign::Start : core::TextHAlign::End;
      if (ya.axis_line) {
        push_styled_stroke(list, Shape::Line{X, c.plot_y, X, c.plot_y + c.plot_height},
                           ctx.theme.axis, hairline());
      }
      std::vector<std::pair<double, double>> kept;
      for (const Tick& t : c.y_ticks) {
        auto y = t.position ? t.position : c.y_scale.map_number(t.value);
        if (!y || !in_band(*y, c.plot_y, c.plot_height) || !(t.opacity > 0.01)) continue;
        if (ya.tick_marks) {
          push_styled_stroke(list, Shape::Line{X + 4 * dir, *y, X, *y},
                             faded(ctx.theme.tick, t.opacity), hairline());
        }
        if (ya.labels && !t.label.empty()) {
          const double a = *y - h0 / 2 - 1, b = *y + h0 / 2 + 1;
          if (overlaps(kept, a, b)) continue;
          kept.emplace_back(a, b);
          list.text(
              t.label,
              ctx.text_style(faded(ctx.theme.label, t.opacity), halign, core::TextVAlign::Center),
              X + 8 * dir, *y - (h0 / 2 - (b0 - c0 / 2)));
        }
      }
      const std::optional<std::string>& title = ya.title ? ya.title : c.y_title;
      if (title && !title->empty()) {
        double widest = 0;
        for (const Tick& t : c.y_ticks)
          widest = std::max(widest, measure_text(t.label, ctx.font).width);
        const double tx = X + dir * (widest + 14 + h0 / 2);
        const double ty = c.plot_y + c.plot_height / 2;
        list.save();
        list.transform(6.123233995736766e-17, -1.0, 1.0, 6.123233995736766e-17, tx, ty);
        list.text(
            *title,
            ctx.text_style(ctx.theme.title, core::TextHAlign::Center, core::TextVAlign::Center), 0,
            0);
        list.restore();
      }
    }
  }

  void run() {
    if (!(c.plot_width > 1) || !(c.plot_height > 1)) return;
    if (ctx.theme.background) {
      fill(list, Shape::Rect{c.plot_x, c.plot_y, c.plot_width, c.plot_height},
           *ctx.theme.background);
    }
    grid();
    order.count = c.marks.size();
    if (std::optional<std::vector<std::size_t>> sorted = draw_order(c.marks)) {
      sorted_order = std::move(*sorted);
      order.sorted = &sorted_order;
    }
    // One walk over the marks finds the line and area series and which of the later walks have
    // anything to draw, so that a chart of a million line points walks its marks once, not four
    // times.
    std::vector<std::pair<SeriesKind, std::uint64_t>> pairs;
    std::vector<std::size_t> pair_marks;  // the marks of each pair
    bool any_shapes = false, any_points = false, any_labels = false;
    for (std::size_t i : order) {
      const ResolvedMark& r = c.marks[i];
      const ChartSeries& m = *r.mark;
      any_labels = any_labels || (m.label && !m.label->text.empty());
      if (m.kind == SeriesKind::Points) any_points = true;
      if (m.kind == SeriesKind::Bar || m.kind == SeriesKind::Cells || m.kind == SeriesKind::Rule ||
          m.kind == SeriesKind::Arc) {
        any_shapes = true;
      }
      if (m.kind != SeriesKind::Line && m.kind != SeriesKind::Area) continue;
      std::pair<SeriesKind, std::uint64_t> key{m.kind, r.series_number};
      if (!pairs.empty() && pairs.back() == key) {
        ++pair_marks.back();
      } else if (auto it = std::ranges::find(pairs, key); it != pairs.end()) {
        ++pair_marks[static_cast<std::size_t>(it - pairs.begin())];
      } else {
        pairs.push_back(key);
        pair_marks.push_back(1);
      }
    }
    const bool clip_x = c.x_scale.explicit_domain || c.clip;
    const bool clip_y = c.y_scale.explicit_domain || c.clip;
    if (clip_x || clip_y) {
      list.save();
      list.clip(Shape::Rect{clip_x ? c.plot_x : c.plot_x - 100000,
                            clip_y ? c.plot_y : c.plot_y - 100000,
                            clip_x ? c.plot_width : c.plot_width + 200000,
                            clip_y ? c.plot_height : c.plot_height + 200000});
    }
    // Areas, and the fills under lines, lie under everything else.
    for (std::size_t p = 0; p < pairs.size(); ++p) {
      series_path(pairs[p].first, pairs[p].second, pair_marks[p],
                  pairs[p].first == SeriesKind::Line);
    }
    if (any_shapes) {
      for (std::size_t i : order) {
        const ResolvedMark& r = c.marks[i];
        switch (r.mark->kind) {
          case SeriesKind::Bar:
          case SeriesKind::Cells:
            if (!polar) bar(r);
            break;
          case SeriesKind::Rule:
            flush_thin_bars();
            rule(r);
            break;
          case SeriesKind::Arc:
            flush_thin_bars();
            arc(r);
            break;
          default: break;
        }
      }
      flush_thin_bars();
    }
    for (std::size_t p = 0; p < pairs.size(); ++p) {
      if (pairs[p].first == SeriesKind::Line)
        series_path(SeriesKind::Line, pairs[p].second, pair_marks[p]);
    }
    if (any_points) points();
    if (clip_x || clip_y) list.restore();
    if (any_labels) value_labels();
    if (!polar && !pie && !bare) axes();
  }
};

}  // namespace

void render_chart(DrawList& list, const ResolvedChart& chart, const ChartContext& context) {
  // Room for the commands that come one per mark (bars, cells, rules, sectors) at once: a list of
  // 100 000 wide bars would otherwise move its commands on every growth. Lines, areas and points
  // share commands and need no room of their own; grid lines, tick marks and labels come per tick,
  // and the x axis shows no more of them than it has pixels.
  std::size_t per_mark = 0;
  for (const ResolvedMark& r : chart.marks) {
    const SeriesKind k = r.mark->kind;
    per_mark += k == SeriesKind::Bar || k == SeriesKind::Cells || k == SeriesKind::Rule ||
                k == SeriesKind::Arc;
  }
  const double width = std::isfinite(chart.plot_width) ? std::max(chart.plot_width, 0.0) : 0.0;
  // Bars narrower than a column share one command a column.
  if (!context.every_point)
    per_mark = std::min(per_mark, static_cast<std::size_t>(2 * width / kDrawColumn) + 64);
  const std::size_t x_ticks = std::min(chart.x_ticks.size(), static_cast<std::size_t>(width) + 2);
  list.commands.reserve(list.size() + per_mark + 3 * x_ticks + 3 * chart.y_ticks.size() + 32);
  Renderer(list, chart, context).run();
}

}  // namespace lumo::charts
