#pragma once
// Rendering a resolved chart into a drawing list, and the geometry helpers it is built from.

#include <cstdint>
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

  [[nodiscard]] core::DrawTextStyle text_style(const Color& color, core::TextHAlign halign,
                                               core::TextVAlign valign) const;
};

// Appends the chart: background, grid, marks, value labels and axes.
void render_chart(DrawList& list, const ResolvedChart& chart, const ChartContext& context);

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
