#pragma once
// Rendering a resolved chart into a drawing list, and the geometry helpers it is built from.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <optional>
#include <vector>

#include "lumo/charts/description.hpp"
#include "lumo/charts/resolve.hpp"
#include "lumo/core/draw_list.hpp"

namespace lumo::charts {

using core::DrawList;
using core::Paint;
using core::Path;
using core::PathSegment;
using core::Point;
using core::Shape;
using core::StrokeStyle;

// What one draw renders with besides the chart.
struct ChartContext {
  FontSpec font;
  ChartTheme theme;
  AxisOptions x_axis;
  AxisOptions y_axis;
  std::shared_ptr<const PaletteFn> palette;
  // A straight line or area with more points than its plot has pixel columns is drawn from what
  // each column shows of it, and bars narrower than a column that share one are drawn as one; set,
  // every point and every bar is drawn (the same picture, at the cost of the points).
  bool every_point = false;

  [[nodiscard]] core::DrawTextStyle text_style(const Color& color, core::TextHAlign halign,
                                               core::TextVAlign valign) const;
};

// Appends the chart: background, grid, marks, value labels and axes.
void render_chart(DrawList& list, const ResolvedChart& chart, const ChartContext& context);

// The width of the columns that dense lines, areas and bars are drawn by: a quarter of a point, so
// that a column never straddles two device pixels at scales 1, 2 and 4, and the rounded edges of a
// thick line drawn from four points a column differ from the whole line's by antialiasing alone.
inline constexpr double kDrawColumn = 0.25;

// Reduces a run of points in ascending x to what each column of `width` shows of it: the column's
// first, lowest, highest and last points, in their own order. A straight line through the reduced
// run reaches every pixel the whole run does, with the same joins between columns. `emit` gets
// each point kept.
class ColumnReducer {
 public:
  explicit ColumnReducer(double width) : width_(width) {}

  template <class Emit>
  void add(Point p, Emit&& emit) {
    const double column = std::floor(p.x / width_);
    if (count_ == 0 || column != column_) {
      finish(emit);
      column_ = column;
      first_ = low_ = high_ = last_ = {p, sequence_};
    } else {
      if (p.y < low_.point.y) low_ = {p, sequence_};
      if (p.y > high_.point.y) high_ = {p, sequence_};
      last_ = {p, sequence_};
    }
    ++count_;
    ++sequence_;
  }

  // Emits what the last column holds.
  template <class Emit>
  void finish(Emit&& emit) {
    if (count_ == 0) return;
    Kept kept[4] = {first_, low_, high_, last_};
    std::sort(std::begin(kept), std::end(kept),
              [](const Kept& a, const Kept& b) { return a.sequence < b.sequence; });
    for (std::size_t i = 0; i < 4; ++i) {
      if (i > 0 && kept[i].sequence == kept[i - 1].sequence) continue;
      emit(kept[i].point);
    }
    count_ = 0;
  }

 private:
  struct Kept {
    Point point;
    std::size_t sequence = 0;
  };
  double width_;
  double column_ = 0;
  std::size_t count_ = 0;  // points in the current column
  std::size_t sequence_ = 0;
  Kept first_, low_, high_, last_;
};

// The colour of a mark: its own, else the palette's for its series, with its opacity applied.
[[nodiscard]] Color mark_color(const ResolvedMark& m, const ResolvedChart& chart,
                               const PaletteFn* palette);

[[nodiscard]] std::optional<double> mark_center_x(const ResolvedMark& m, const ResolvedChart& c);
[[nodiscard]] double mark_slot_width(const ResolvedMark& m, const ResolvedChart& c);
[[nodiscard]] double step_pixel_width(double v, const ResolvedChart& c);
[[nodiscard]] Point polar_project(Point p, const ResolvedChart& c);
// How many segments `append_curve` adds for `points` points.
[[nodiscard]] std::size_t curve_segment_count(std::size_t points, Interpolation curve);
// Appends the curve through `points`; the first point is a MoveTo when `move` is set, else a
// LineTo.
void append_curve(Path& path, const std::vector<Point>& points, Interpolation curve, bool move);
[[nodiscard]] std::vector<Shape> symbol_shapes(PointSymbol symbol, double r);
[[nodiscard]] Shape rounded_rect_shape(double x, double y, double w, double h, double tl, double tr,
                                       double br, double bl);
[[nodiscard]] Paint vertical_gradient(const Color& top, const Color& bottom);
[[nodiscard]] StrokeStyle stroke_with_dash(std::vector<double> dash, double width);
// The marks' indices sorted by their draw order (a stable sort); none when the marks already are in
// it, as most charts leave every draw order at its default.
[[nodiscard]] std::optional<std::vector<std::size_t>> draw_order(
    const std::vector<ResolvedMark>& marks);

}  // namespace lumo::charts
