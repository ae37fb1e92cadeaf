// What resolution, rendering and hover make of bar charts over many categories, held against the
// output recorded from the straightforward implementation: a small set of charts in full (a golden
// text) and two charts of 100 000 and 30 000 bars by a digest of the same text.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "chart_fixtures.hpp"
#include "lumo/charts/hit.hpp"
#include "lumo/charts/resolve.hpp"

namespace lumo::charts {
namespace {

using testing::num;
using testing::text;

// Every bit of a double.
std::string exact(double v) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "%.17g", v);
  return buf;
}

std::string opt(const std::optional<double>& v) {
  return v ? exact(*v) : std::string("-");
}

void scale_text(std::string& out, const char* name, const Scale& s) {
  out += std::string(name) + " kind " + std::to_string(int(s.kind)) + " domain " + exact(s.low) +
         " " + exact(s.high) + " range " + exact(s.range_start) + " " + exact(s.range_end) +
         " categories";
  for (const std::string& c : s.categories) out += " [" + c + "]";
  out += "\n";
  for (const std::string& c : s.categories) {
    out += "  at [" + c + "] " + opt(s.map(ChartValue::of_text(c))) + "\n";
  }
}

void ticks_text(std::string& out, const char* name, const std::vector<Tick>& ticks) {
  for (const Tick& t : ticks) {
    out += std::string(name) + " tick [" + t.label + "] " + opt(t.position) + " " + exact(t.value) +
           "\n";
  }
}

// The resolved chart, its drawing list and the read-outs of a row of pointer positions.
std::string chart_text(const ResolvedChart& c) {
  std::string out = "plot " + exact(c.plot_x) + " " + exact(c.plot_y) + " " + exact(c.plot_width) +
                    " " + exact(c.plot_height) + " spacing " + opt(c.bar_spacing) + "\n";
  scale_text(out, "x", c.x_scale);
  scale_text(out, "y", c.y_scale);
  ticks_text(out, "x", c.x_ticks);
  ticks_text(out, "y", c.y_ticks);
  for (const std::string& k : c.series_keys) out += "series [" + k + "]\n";
  for (const ResolvedMark& m : c.marks) {
    out += "mark " + exact(m.y0) + " " + exact(m.y1) + " caps " + std::to_string(m.start_cap) +
           std::to_string(m.end_cap) + " series " + std::to_string(m.series_number) + " group " +
           std::to_string(m.group_number) + "/" + std::to_string(m.group_count);
    if (m.has_x_band) out += " xband " + exact(m.x_center) + " " + exact(m.x_width);
    if (m.has_y_band) out += " yband " + exact(m.y_center) + " " + exact(m.y_height);
    out += "\n";
  }
  ChartContext ctx;
  ctx.theme = ChartTheme::automatic(false);
  ctx.palette = std::make_shared<const PaletteFn>(testing::palette_color);
  // Every mark drawn on its own: the dense drawing by pixel column has tests of its own.
  ctx.every_point = true;
  DrawList list;
  render_chart(list, c, ctx);
  out += testing::dump(list);
  const HitModel model = build_hit_model(c, ctx, {});
  const std::vector<MarkAnchor> anchors = mark_anchors(c, ctx);
  const double y = c.plot_y + c.plot_height * 0.6;
  for (int i = 0; i <= 40; ++i) {
    const double x = c.plot_x + c.plot_width * i / 40.0;
    for (HitMode mode : {HitMode::Column, HitMode::Nearest}) {
      const std::optional<ReadOut> r = read_out_at(model, mode, x, y);
      EXPECT_EQ(r, read_out_from_anchors(c, ctx, anchors, mode, x, y)) << x;
      if (!r) continue;
      out += "read-out [" + r->title + "] " + exact(r->x) + "," + exact(r->y);
      for (const ReadOutRow& row : r->rows) {
        out += " ([" + row.label + "] [" + row.value_text + "] " + exact(row.x) + "," +
               exact(row.y) + " " + exact(row.value) + ")";
      }
      out += "\n";
    }
  }
  if (const HoverItem* hit = hit_shape(model, c.plot_x + c.plot_width / 2, y)) {
    out += "shape " + exact(hit->anchor_x) + "," + exact(hit->anchor_y) + "\n";
  }
  return out;
}

std::uint64_t digest(const std::string& s) {
  std::uint64_t h = 1469598103934665603ULL;
  for (unsigned char ch : s) {
    h ^= ch;
    h *= 1099511628211ULL;
  }
  return h;
}

ResolvedChart resolve_with(std::vector<ChartSeries> marks, const ScaleOptions& x_options,
                           const AxisOptions& x_axis, double w = 420, double h = 260) {
  static const ScaleOptions y_options;
  static const AxisOptions y_axis;
  ResolveInput in;
  in.x_options = &x_options;
  in.y_options = &y_options;
  in.x_axis = &x_axis;
  in.y_axis = &y_axis;
  in.palette = std::make_shared<const PaletteFn>(testing::palette_color);
  return resolve_chart(std::move(marks), in, w, h);
}

ChartSeries in_series(ChartSeries m, const char* s) {
  return ChartSeries::with_series(std::move(m), text("s", s));
}

// Small charts that reach every way a category, a stack and a tick position is found.
TEST(ResolveOutput, SmallBarCharts) {
  testing::fresh_thread([] {
    std::string out;
    {
      // Repeated named categories in two stacked series, one value negative, one group split.
      std::vector<ChartSeries> marks;
      const char* xs[] = {"Jan", "Feb", "Jan", "Mar", "Feb", "Jan"};
      const double ys[] = {3, 2, -4, 5, 1, 2};
      for (int i = 0; i < 6; ++i) {
        marks.push_back(
            in_series(ChartSeries::bar(text("month", xs[i]), num("v", ys[i])), i % 2 ? "B" : "A"));
      }
      ChartSeries grouped = ChartSeries::bar(text("month", "Apr"), num("v", 2));
      grouped.group = text("g", "one");
      ChartSeries other = ChartSeries::bar(text("month", "Apr"), num("v", 3));
      other.group = text("g", "two");
      marks.push_back(grouped);
      marks.push_back(other);
      out += "== named\n" + chart_text(resolve_with(marks, {}, {}));
    }
    {
      // Numbers and texts on one band axis: the number 2 and the text "2" share a band, the
      // number 2 and the text "2.0" share a stack.
      std::vector<ChartSeries> marks = {
          ChartSeries::bar(num("x", 2), num("v", 1)),
          ChartSeries::bar(text("x", "2"), num("v", 2)),
          ChartSeries::bar(text("x", "2.0"), num("v", 4)),
          ChartSeries::bar(num("x", 0.5), num("v", 3)),
          ChartSeries::bar(num("x", -0.0), num("v", 1)),
          ChartSeries::bar(num("x", 0), num("v", 2)),
          ChartSeries::bar({"x", ChartValue::of_date(86400)}, num("v", 2)),
      };
      out += "== mixed\n" + chart_text(resolve_with(marks, {}, {}));
    }
    {
      // Categories of the options, one repeated and one value outside them; labels written by a
      // format that turns one category into another's text and one into a text of none.
      std::vector<ChartSeries> marks;
      for (const char* x : {"a", "b", "c", "zz"}) {
        marks.push_back(ChartSeries::bar(text("x", x), num("v", 2)));
      }
      ScaleOptions options;
      options.categories = std::vector<std::string>{"c", "b", "a", "b"};
      AxisOptions axis;
      axis.format = std::make_shared<const LabelFormat>([](const ChartValue& v) {
        if (v.text == "b") return std::string("a");
        if (v.text == "c") return std::string("see");
        return v.text.str();
      });
      out += "== options\n" + chart_text(resolve_with(marks, options, axis));
      ScaleOptions point;
      point.kind = ScaleKind::Point;
      out += "== point\n" + chart_text(resolve_with(marks, point, {}));
    }
    {
      // Horizontal bars: categories on the value axis.
      std::vector<ChartSeries> marks;
      for (const char* y : {"north", "south", "north", "east"}) {
        ChartSeries m = ChartSeries::with_x_range(
            ChartSeries::bar(text("x", "q"), text("region", y)), num("from", 1), num("to", 4));
        marks.push_back(m);
      }
      out += "== horizontal\n" + chart_text(resolve_with(marks, {}, {}));
    }
    testing::expect_golden("many_categories_small", out);
  });
}

// 100 000 named bars and 30 000 numbered bars in two stacked series.
TEST(ResolveOutput, LargeBarCharts) {
  testing::fresh_thread([] {
    std::vector<ChartSeries> named;
    named.reserve(100000);
    for (int i = 0; i < 100000; ++i) {
      named.push_back(
          ChartSeries::bar({"item", ChartValue::of_text("Item " + std::to_string(i + 1))},
                           num("v", 1 + (i * 7919) % 1000)));
    }
    const std::string named_text = chart_text(resolve_with(std::move(named), {}, {}, 900, 500));
    std::vector<ChartSeries> numbered;
    numbered.reserve(30000);
    for (int i = 0; i < 30000; ++i) {
      numbered.push_back(in_series(ChartSeries::bar(num("n", i / 2), num("v", 1 + (i * 31) % 97)),
                                   i % 2 ? "odd" : "even"));
    }
    const std::string numbered_text =
        chart_text(resolve_with(std::move(numbered), {}, {}, 900, 500));
    // Recorded when a dense column's read-out took its title from the first item within a pixel;
    // it now takes it from the nearest, which is all that changed here.
    EXPECT_EQ(digest(named_text), 1488155747511251093ULL);
    EXPECT_EQ(digest(numbered_text), 16753268024420336281ULL);
  });
}

}  // namespace
}  // namespace lumo::charts
