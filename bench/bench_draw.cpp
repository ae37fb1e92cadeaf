// Cost of a full redraw of a price chart canvas: a 2-year daily series (about 500 points) as one
// stroked polyline inside a clipped plot area, two axes, grid lines and 20 labels, on a 1200 x 600
// image surface. The replay of the compiled list is measured against the same picture drawn by
// direct cairo and Pango calls, in the same run.
#include <benchmark/benchmark.h>
#include <cairo.h>
#include <pango/pangocairo.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "cairo_surface.hpp"
#include "lumo/core/draw_list.hpp"
#include "lumo/support/canvas.hpp"
#include "lumo/support/draw_ops.hpp"

namespace {

using lumo::core::Color;
using lumo::core::DrawCommand;
using lumo::core::DrawList;
using lumo::core::DrawTextStyle;
using lumo::core::Path;
using lumo::core::Shape;
using lumo::core::StrokeStyle;

// Size of the image surface in pixels. Both the replayed and the directly drawn picture use it.
constexpr int kWidth = 1200;
constexpr int kHeight = 600;
// 504 points make 503 steps, which is why make_chart divides by kPoints - 1.
constexpr int kPoints = 504;  // two years of trading days
// Edges of the plot area, 1120 wide and 540 high. The 60 pixels on the left hold the price labels
// and the 40 below hold the dates.
constexpr double kLeft = 60, kTop = 20, kRight = 1180, kBottom = 560;

// Everything here is already in surface coordinates, so neither way of drawing pays for scaling
// the data inside its timed loop. The number in each label pair is its position along the axis.
struct Chart {
  std::vector<std::pair<double, double>> points;
  std::vector<std::pair<double, std::string>> x_labels;  // 10 dates
  std::vector<std::pair<double, std::string>> y_labels;  // 10 prices
};

// The series comes from a fixed formula with no random input, so each benchmark and each run draws
// the same picture.
Chart make_chart() {
  Chart c;
  double price = 100;
  for (int i = 0; i < kPoints; ++i) {
    // The product of sine and cosine lies between -1 and 1, so a step changes the price by at most
    // 2 percent.
    price *= 1 + 0.02 * std::sin(i * 0.37) * std::cos(i * 0.11);
    const double x = kLeft + (kRight - kLeft) * i / (kPoints - 1);
    // Maps price 60 to kBottom and 160 to kTop; y grows downwards, hence the subtraction. The
    // first point has sin(0) = 0, so its price stays 100 and y = 560 - 0.4 * 540 = 344.
    const double y = kBottom - (price - 60) / 100 * (kBottom - kTop);
    c.points.emplace_back(x, y);
  }
  // Ten labels span nine gaps, so the first and last sit on the plot's edges. Price labels are 540
  // / 9 = 60 pixels apart, at y = 560, 500 and so on up to 20.
  for (int i = 0; i < 10; ++i) {
    c.x_labels.emplace_back(kLeft + (kRight - kLeft) * i / 9,
                            "2025-" + std::to_string(i + 1) + "-01");
    c.y_labels.emplace_back(kBottom - (kBottom - kTop) * i / 9,
                            std::to_string(60 + 11 * i) + ".00");
  }
  return c;
}

const Color kLine{0.1, 0.4, 0.9, 1};
const Color kAxis{0.3, 0.3, 0.3, 1};
const Color kGrid{0.85, 0.85, 0.85, 1};
const Color kText{0.2, 0.2, 0.2, 1};

// Family, size and colour have to match cairo_label, or the two pictures would differ in the text
// work they do.
DrawTextStyle label_style(lumo::core::TextHAlign halign, lumo::core::TextVAlign valign) {
  DrawTextStyle s;
  s.family = "DejaVu Sans";
  s.size = 12;
  s.color = kText;
  s.halign = halign;
  s.valign = valign;
  return s;
}

// The order is the painting order: grid, axes over it, the clipped price line, then the labels.
// cairo_chart follows the same order and has to change along with this.
DrawList chart_list(const Chart& c) {
  DrawList list;
  for (const auto& [y, text] : c.y_labels) {
    list.stroke(Shape::Line{kLeft, y, kRight, y}, kGrid, 1);
  }
  list.stroke(Shape::Line{kLeft, kTop, kLeft, kBottom}, kAxis, 1);
  list.stroke(Shape::Line{kLeft, kBottom, kRight, kBottom}, kAxis, 1);
  // The save and restore pair confines the clip to the price line. The labels lie outside the plot
  // area and would be cut away if the clip still held.
  list.save();
  list.clip(Shape::Rect{kLeft, kTop, kRight - kLeft, kBottom - kTop});
  Path path;
  for (std::size_t i = 0; i < c.points.size(); ++i) {
    // The first point opens the subpath and the rest extend it, so the series is one stroke with
    // 503 segments and joins between them.
    if (i == 0) {
      path.move_to(c.points[i].first, c.points[i].second);
    } else {
      path.line_to(c.points[i].first, c.points[i].second);
    }
  }
  // Pushed as a full Stroke command because the line needs a round join, which the shorter stroke
  // calls above do not set.
  list.push(DrawCommand::Stroke{Shape::Path{std::move(path), 0},
                                StrokeStyle{.width = 1.5, .join = lumo::core::LineJoin::Round},
                                kLine});
  list.restore();
  const auto x_style = label_style(lumo::core::TextHAlign::Center, lumo::core::TextVAlign::Top);
  const auto y_style = label_style(lumo::core::TextHAlign::End, lumo::core::TextVAlign::Center);
  // Dates are centred under their position with their top at y = 566. Prices end at x = 54, six
  // pixels left of the axis, and are centred on their grid line.
  for (const auto& [x, text] : c.x_labels) list.text(text, x_style, x, kBottom + 6);
  for (const auto& [y, text] : c.y_labels) list.text(text, y_style, kLeft - 6, y);
  return list;
}

struct Surface : lumo::bench::CairoSurface {
  Surface() : CairoSurface(kWidth, kHeight) {}
};

void set_color(cairo_t* cr, const Color& c) {
  cairo_set_source_rgba(cr, c.r, c.g, c.b, c.a);
}

// The direct counterpart of a one-pixel list.stroke. cairo_stroke clears the path, so each call
// starts from an empty one.
void cairo_line(cairo_t* cr, double x1, double y1, double x2, double y2, const Color& c) {
  set_color(cr, c);
  cairo_set_line_width(cr, 1);
  cairo_move_to(cr, x1, y1);
  cairo_line_to(cr, x2, y2);
  cairo_stroke(cr);
}

// Matches the clipped part of chart_list: same rectangle, width and round join. cairo_clip
// consumes the rectangle's path, so the polyline starts empty, and the restore lifts the clip
// before any labels are drawn.
void cairo_polyline(cairo_t* cr, const Chart& c) {
  cairo_save(cr);
  cairo_rectangle(cr, kLeft, kTop, kRight - kLeft, kBottom - kTop);
  cairo_clip(cr);
  set_color(cr, kLine);
  cairo_set_line_width(cr, 1.5);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
  for (std::size_t i = 0; i < c.points.size(); ++i) {
    if (i == 0) {
      cairo_move_to(cr, c.points[i].first, c.points[i].second);
    } else {
      cairo_line_to(cr, c.points[i].first, c.points[i].second);
    }
  }
  cairo_stroke(cr);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_MITER);
  cairo_restore(cr);
}

// hc places the text horizontally: 0 starts at x, 1 centres on it, 2 ends at it. vc is 0 for top
// and 1 for centred. The layout and font description are made anew for each label, and that cost
// is part of the direct drawing's time.
void cairo_label(cairo_t* cr, const std::string& text, double x, double y, int hc, int vc) {
  PangoLayout* layout = pango_cairo_create_layout(cr);
  PangoFontDescription* desc = pango_font_description_from_string("DejaVu Sans");
  // An absolute size is in device units times PANGO_SCALE, so the text is 12 pixels high in font
  // size whatever the resolution setting.
  pango_font_description_set_absolute_size(desc, 12 * PANGO_SCALE);
  pango_layout_set_font_description(layout, desc);
  pango_font_description_free(desc);
  pango_layout_set_text(layout, text.c_str(), -1);
  PangoRectangle logical;
  // The logical rectangle is used rather than the ink one, so alignment does not shift with the
  // shapes of the particular digits. Its values are in Pango units and are divided by PANGO_SCALE.
  pango_layout_get_extents(layout, nullptr, &logical);
  const double w = logical.width / double{PANGO_SCALE}, h = logical.height / double{PANGO_SCALE};
  set_color(cr, kText);
  // A label 40 wide that ends at x = 54 (hc = 2) starts at 14; centred (hc = 1) it would start at
  // 34.
  cairo_move_to(cr, x - (hc == 1 ? w / 2 : hc == 2 ? w : 0), y - (vc == 1 ? h / 2 : 0));
  pango_cairo_show_layout(cr, layout);
  // Drops the current point that the move and the text leave behind, so it cannot become part of a
  // later path.
  cairo_new_path(cr);
  g_object_unref(layout);
}

void cairo_chart(cairo_t* cr, const Chart& c) {
  for (const auto& [y, text] : c.y_labels) cairo_line(cr, kLeft, y, kRight, y, kGrid);
  cairo_line(cr, kLeft, kTop, kLeft, kBottom, kAxis);
  cairo_line(cr, kLeft, kBottom, kRight, kBottom, kAxis);
  cairo_polyline(cr, c);
  for (const auto& [x, text] : c.x_labels) cairo_label(cr, text, x, kBottom + 6, 1, 0);
  for (const auto& [y, text] : c.y_labels) cairo_label(cr, text, kLeft - 6, y, 2, 1);
}

// The full chart replayed from its compiled form, as a canvas redraw does.
void BM_ReplayChart(benchmark::State& state) {
  // Building the list and compiling it happen once, before the loop, so only the replay is timed.
  const Chart chart = make_chart();
  const auto ops = lumo::support::render_drawing_list(chart_list(chart));
  Surface s;
  for (auto _ : state) {
    // Clearing keeps each iteration from painting over the last picture, and the flush completes
    // pending drawing within the iteration. The other benchmarks here do both too, so the cost is
    // the same on each side.
    s.clear();
    lumo::support::paint_canvas(s.cr, ops);
    cairo_surface_flush(s.surface);
  }
  // LUMO_BENCH_PNG=<file> keeps the replayed picture for a look.
  if (const char* png = std::getenv("LUMO_BENCH_PNG")) cairo_surface_write_to_png(s.surface, png);
}
BENCHMARK(BM_ReplayChart)->Unit(benchmark::kMicrosecond);

// The same picture by direct cairo and Pango calls.
void BM_PlainCairoChart(benchmark::State& state) {
  const Chart chart = make_chart();
  Surface s;
  for (auto _ : state) {
    s.clear();
    cairo_chart(s.cr, chart);
    cairo_surface_flush(s.surface);
  }
}
BENCHMARK(BM_PlainCairoChart)->Unit(benchmark::kMicrosecond);

// A changed list: compile, then replay.
void BM_CompileAndReplayChart(benchmark::State& state) {
  const Chart chart = make_chart();
  // The list itself is built once. Each iteration compiles it and paints the result, so the
  // difference from BM_ReplayChart is the cost of compiling.
  const DrawList list = chart_list(chart);
  Surface s;
  for (auto _ : state) {
    s.clear();
    lumo::support::paint_canvas(s.cr, lumo::support::render_drawing_list(list));
    cairo_surface_flush(s.surface);
  }
}
BENCHMARK(BM_CompileAndReplayChart)->Unit(benchmark::kMicrosecond);

// The polyline alone, replayed and by cairo calls.
void BM_ReplayPolyline(benchmark::State& state) {
  const Chart chart = make_chart();
  // The same save, clip, stroke and restore as in chart_list, without grid, axes or text, so the
  // cost of the line can be seen apart from that of the labels.
  DrawList list;
  list.save();
  list.clip(Shape::Rect{kLeft, kTop, kRight - kLeft, kBottom - kTop});
  Path path;
  for (std::size_t i = 0; i < chart.points.size(); ++i) {
    if (i == 0) {
      path.move_to(chart.points[i].first, chart.points[i].second);
    } else {
      path.line_to(chart.points[i].first, chart.points[i].second);
    }
  }
  list.push(DrawCommand::Stroke{Shape::Path{std::move(path), 0},
                                StrokeStyle{.width = 1.5, .join = lumo::core::LineJoin::Round},
                                kLine});
  list.restore();
  const auto ops = lumo::support::render_drawing_list(list);
  Surface s;
  for (auto _ : state) {
    s.clear();
    lumo::support::paint_canvas(s.cr, ops);
    cairo_surface_flush(s.surface);
  }
}
BENCHMARK(BM_ReplayPolyline)->Unit(benchmark::kMicrosecond);

// The baseline for BM_ReplayPolyline, using the same routine that cairo_chart calls for its price
// line.
void BM_PlainCairoPolyline(benchmark::State& state) {
  const Chart chart = make_chart();
  Surface s;
  for (auto _ : state) {
    s.clear();
    cairo_polyline(s.cr, chart);
    cairo_surface_flush(s.surface);
  }
}
BENCHMARK(BM_PlainCairoPolyline)->Unit(benchmark::kMicrosecond);

}  // namespace
