/*
 * Turns resolved charts and drawing lists into text that tests can compare, and supplies the fixed
 * inputs that keep this text the same from run to run. A test builds marks from channels, passes
 * them through resolve, draws, and hands the result of dump to expect_golden. dump walks the
 * commands and leaves shapes, paints and stroke styles to their own text functions, which write
 * every double through num. A change to any of these formats therefore changes every golden file
 * that contains such a piece.
 */
#pragma once
// Shared helpers of the chart tests: a text dump of drawing lists for golden files, a fixed palette
// and a runner that gives each case its own thread in the "en" locale.

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "lumo/charts/render.hpp"
#include "lumo/l10n/locale.hpp"
#include "lumo/testing/isolated.hpp"

namespace lumo::charts::testing {

// Six significant digits hide rounding noise in the last places: 0.1 + 0.2 prints as 0.3. The cost
// is that large values lose detail, so 1234567 prints as 1.23457e+06.
inline std::string num(double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.6g", v);
  return buf;
}

// A named number or text channel of a test datum.
inline Channel num(const char* name, double v) {
  return {name, ChartValue::of_number(v)};
}
inline Channel text(const char* name, const char* v) {
  return {name, ChartValue::of_text(v)};
}

inline std::string color_text(const Color& c) {
  return "rgba(" + num(c.r) + "," + num(c.g) + "," + num(c.b) + "," + num(c.a) + ")";
}

// Each alternative is tried in turn, and numbers are written in the order position, size, extras.
inline std::string shape_text(const Shape& s) {
  std::ostringstream o;
  if (auto* r = s.get_if<Shape::Rect>()) {
    o << "Rect(" << num(r->x) << "," << num(r->y) << "," << num(r->width) << "," << num(r->height)
      << ")";
  } else if (auto* r = s.get_if<Shape::RoundedRect>()) {
    o << "RoundedRect(" << num(r->x) << "," << num(r->y) << "," << num(r->width) << ","
      << num(r->height) << " r" << num(r->radius) << ")";
  } else if (auto* e = s.get_if<Shape::Ellipse>()) {
    o << "Ellipse(" << num(e->x) << "," << num(e->y) << "," << num(e->width) << ","
      << num(e->height) << ")";
  } else if (auto* l = s.get_if<Shape::Line>()) {
    o << "Line(" << num(l->x1) << "," << num(l->y1) << "," << num(l->x2) << "," << num(l->y2)
      << ")";
  } else if (auto* p = s.get_if<Shape::Polygon>()) {
    o << "Polygon(";
    for (const Point& pt : p->points) o << " " << num(pt.x) << "," << num(pt.y);
    o << ")";
  } else if (auto* p = s.get_if<Shape::Path>()) {
    o << "Path(";
    for (const PathSegment& seg : p->segments.segments) {
      // Indexed by the segment's kind, so the letters must stay in the order of the enumerators.
      static const char* names[] = {"M", "L", "Q", "C", "Z"};
      o << " " << names[seg.kind];
      // How many entries of values belong to the kind: a cubic has two control points and an end,
      // so 6, a move or line just its point, so 2.
      const int n = seg.kind == PathSegment::CubicTo  ? 6
                    : seg.kind == PathSegment::QuadTo ? 4
                    : seg.kind == PathSegment::Close  ? 0
                                                      : 2;
      for (int i = 0; i < n; ++i) o << (i ? "," : "") << num(seg.values[i]);
    }
    o << ")";
  } else {
    // A shape without a branch above shows its kind alone, so a change in its geometry does not
    // alter the dump.
    o << "Shape" << int(s.kind());
  }
  return o.str();
}

inline std::string paint_text(const Paint& p) {
  if (auto* s = p.get_if<Paint::Solid>()) return color_text(s->color);
  if (auto* g = p.get_if<Paint::Linear>()) {
    std::string out =
        "linear(" + num(g->x0) + "," + num(g->y0) + "->" + num(g->x1) + "," + num(g->y1);
    for (const auto& stop : g->stops) out += " " + num(stop.offset) + ":" + color_text(stop.color);
    return out + ")";
  }
  // Other paints share this one word, and two of them compare as equal.
  return "paint";
}

// Dash, cap and join appear just where they differ from a solid line with butt caps and miter
// joins, so a plain 1 px stroke reads "w1".
inline std::string style_text(const StrokeStyle& s) {
  std::string out = "w" + num(s.width);
  if (!s.dash.empty()) {
    out += " dash";
    for (double d : s.dash) out += " " + num(d);
  }
  if (s.cap != core::LineCap::Butt) out += " cap" + std::to_string(static_cast<int>(s.cap));
  if (s.join != core::LineJoin::Miter) out += " join" + std::to_string(static_cast<int>(s.join));
  return out;
}

// One line per command.
inline std::string dump(const DrawList& list) {
  // Commands keep their list order, so a golden file also pins what is painted over what.
  std::ostringstream o;
  for (const core::DrawCommand& c : list) {
    if (auto* f = c.get_if<core::DrawCommand::Fill>()) {
      o << "Fill " << shape_text(f->shape) << " " << paint_text(f->paint);
    } else if (auto* s = c.get_if<core::DrawCommand::Stroke>()) {
      o << "Stroke " << shape_text(s->shape) << " " << style_text(s->style) << " "
        << paint_text(s->paint);
    } else if (auto* t = c.get_if<core::DrawCommand::Text>()) {
      o << "Text \"" << t->text << "\" " << num(t->x) << "," << num(t->y) << " h"
        << int(t->style.halign) << " v" << int(t->style.valign) << " "
        << color_text(t->style.color);
    } else if (auto* m = c.get_if<core::DrawCommand::Instances>()) {
      o << "Marks " << shape_text(m->shape) << " x" << m->offsets.size();
      for (const Point& p : m->offsets) o << " " << num(p.x) << "," << num(p.y);
      if (m->stroke) o << " stroke " << style_text(*m->stroke);
      o << " " << paint_text(m->paint);
    } else if (auto* cl = c.get_if<core::DrawCommand::Clip>()) {
      o << "Clip " << shape_text(cl->shape);
    } else if (c.get_if<core::DrawCommand::Save>()) {
      o << "Save";
    } else if (c.get_if<core::DrawCommand::Restore>()) {
      o << "Restore";
    } else if (auto* tr = c.get_if<core::DrawCommand::Transform>()) {
      o << "Transform " << num(tr->xx) << "," << num(tr->yx) << "," << num(tr->xy) << ","
        << num(tr->yy) << "," << num(tr->x0) << "," << num(tr->y0);
    } else {
      o << "Command" << int(c.kind());
    }
    o << "\n";
  }
  return o.str();
}

// Compares `actual` with tests/golden/<name>.txt; LUMO_UPDATE_GOLDEN=1 rewrites the file.
inline void expect_golden(const std::string& name, const std::string& actual) {
  const std::string path = std::string(LUMO_CHARTS_GOLDEN_DIR) + "/" + name + ".txt";
  // In this mode the file is written and nothing is compared.
  if (const char* u = std::getenv("LUMO_UPDATE_GOLDEN"); u && std::string(u) == "1") {
    std::ofstream(path) << actual;
    return;
  }
  // A file that cannot be opened leaves the expected text empty, so a non-empty dump fails the
  // comparison.
  std::ifstream in(path);
  std::stringstream expected;
  expected << in.rdbuf();
  EXPECT_EQ(actual, expected.str()) << "golden file " << path;
}

// The name is ignored and the index wraps: 4 gives the second colour, as 1 does.
inline Color palette_color(std::uint64_t i, const std::string&) {
  static const Color kColors[] = {{0.2, 0.4, 0.8, 1}, {0.9, 0.3, 0.2, 1}, {0.2, 0.7, 0.3, 1}};
  return kColors[i % 3];
}

// Resolves `marks` at w x h with the default scales and axes and the test palette; `y_options`
// for the value scale, `polar` to lay the marks out around a centre.
inline ResolvedChart resolve(std::vector<ChartSeries> marks, double w = 400, double h = 300,
                             ScaleOptions y_options = {}, std::optional<PolarLayout> polar = {}) {
  // ResolveInput takes these by pointer, so they must outlive the call; y_options is this
  // function's own copy and lives until it returns.
  static const ScaleOptions x_options;
  static const AxisOptions axis;
  ResolveInput in;
  in.polar = polar;
  in.x_options = &x_options;
  in.y_options = &y_options;
  in.x_axis = &axis;
  in.y_axis = &axis;
  in.palette = std::make_shared<const PaletteFn>(palette_color);
  return resolve_chart(std::move(marks), in, w, h);
}

// Runs `f` isolated (fresh reactive runtime, locale and text cache) in the "en" locale.
template <class F>
void fresh_thread(F f) {
  // The locale is set inside because the isolated run starts with its own. f is captured by
  // reference, so the run has to end before this function returns.
  lumo::testing::isolated([&] {
    l10n::set_locale_tag("en");
    f();
  });
}

}  // namespace lumo::charts::testing
