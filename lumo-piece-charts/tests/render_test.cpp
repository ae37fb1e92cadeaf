#include "lumo/charts/render.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "chart_fixtures.hpp"
#include "lumo/base/format.hpp"

namespace lumo::charts {
namespace {

using testing::dump;
using testing::expect_golden;
using testing::fresh_thread;

using testing::num;
using testing::text;

ChartContext context() {
  ChartContext ctx;
  ctx.theme = ChartTheme::automatic(false);
  ctx.palette = std::make_shared<const PaletteFn>(testing::palette_color);
  return ctx;
}

// The golden dumps are drawn at 320 x 200.
ResolvedChart resolve_for_render(std::vector<ChartSeries> marks,
                                 std::optional<PolarLayout> polar = {}) {
  return testing::resolve(std::move(marks), 320, 200, {}, polar);
}

std::string render(const ResolvedChart& chart) {
  DrawList list;
  render_chart(list, chart, context());
  return dump(list);
}

ChartSeries with(ChartSeries m, const char* series) {
  return ChartSeries::with_series(std::move(m), text("series", series));
}

// One golden drawing list per chart kind: the command sequence of a small chart as text.
TEST(RenderChart, GoldenDumps) {
  fresh_thread([] {
    {
      ChartSeries a = with(ChartSeries::bar(text("month", "Jan"), num("sales", 3)), "A");
      a.corner_radius = 4;
      ChartSeries b = with(ChartSeries::bar(text("month", "Jan"), num("sales", 2)), "B");
      b.corner_radius = 4;
      ChartSeries c = with(ChartSeries::bar(text("month", "Feb"), num("sales", 5)), "A");
      c.label = ValueLabel{std::nullopt, "5", 0};
      expect_golden("bar", render(resolve_for_render({a, b, c})));
    }
    {
      std::vector<ChartSeries> marks;
      const double ys[] = {10, 14, 12, 18};
      for (int i = 0; i < 4; ++i) {
        ChartSeries m = with(ChartSeries::line(num("day", i), num("price", ys[i])), "AAPL");
        m.curve = Interpolation::Monotone;
        marks.push_back(m);
      }
      ChartSeries dashed = with(ChartSeries::line(num("day", 0), num("price", 11)), "avg");
      dashed.dash = {3, 2};
      marks.push_back(dashed);
      marks.push_back(with(ChartSeries::line(num("day", 3), num("price", 15)), "avg"));
      expect_golden("line", render(resolve_for_render(marks)));
    }
    {
      std::vector<ChartSeries> marks;
      for (int i = 0; i < 3; ++i) {
        marks.push_back(with(ChartSeries::area(num("x", i), num("y", 1 + i)), "low"));
        marks.push_back(with(ChartSeries::area(num("x", i), num("y", 2)), "high"));
      }
      marks[1].gradient = std::pair{Color{1, 0, 0, 1}, Color{1, 0, 0, 0}};
      expect_golden("area", render(resolve_for_render(marks)));
    }
    {
      std::vector<ChartSeries> marks;
      marks.push_back(ChartSeries::points(num("x", 1), num("y", 1)));
      marks.push_back(ChartSeries::points(num("x", 2), num("y", 3)));
      ChartSeries cross = with(ChartSeries::points(num("x", 3), num("y", 2)), "B");
      cross.symbol = PointSymbol::Cross;
      marks.push_back(cross);
      ChartSeries tri = with(ChartSeries::points(num("x", 4), num("y", 4)), "B");
      tri.symbol_channel = text("shape", "B");
      marks.push_back(tri);
      expect_golden("point", render(resolve_for_render(marks)));
    }
    {
      std::vector<ChartSeries> marks;
      marks.push_back(ChartSeries::points(num("x", 0), num("y", 0)));
      marks.push_back(ChartSeries::points(num("x", 10), num("y", 10)));
      ChartSeries h = ChartSeries::y_rule(num("target", 5));
      h.dash = {4, 2};
      marks.push_back(h);
      marks.push_back(
          ChartSeries::with_y_range(ChartSeries::x_rule(num("x", 2)), num("y", 1), num("y", 3)));
      expect_golden("rule", render(resolve_for_render(marks)));
    }
    {
      std::vector<ChartSeries> marks;
      const char* keys[] = {"Up", "Down", "Flat"};
      const double values[] = {1, 2, 3};
      for (int i = 0; i < 3; ++i) {
        ChartSeries m = with(ChartSeries::arc(num("count", values[i])), keys[i]);
        m.pad = 2;
        m.inner_ratio = 0.5;
        marks.push_back(m);
      }
      expect_golden("arc", render(resolve_for_render(marks)));
    }
    {
      // A polar chart: a closed line, a projected point and a bar that is not drawn.
      std::vector<ChartSeries> marks;
      for (int i = 0; i < 4; ++i) {
        marks.push_back(with(ChartSeries::line(num("angle", i), num("r", 1 + i % 2)), "radar"));
      }
      marks.push_back(ChartSeries::points(num("angle", 2), num("r", 2)));
      ChartSeries bar = ChartSeries::bar(num("angle", 1), num("r", 1));
      bar.stack = StackMethod::Unstacked;
      marks.push_back(bar);
      expect_golden("polar", render(resolve_for_render(marks, PolarLayout::donut(0.2))));
    }
  });
}

// A chart without marks has only a stand-in domain: it draws no grid, axis or label (a page
// whose quote did not load shows no made-up "0.0 0.5 1.0").
TEST(RenderChart, TinyPlotAndEmptyChartDrawNothing) {
  fresh_thread([] {
    ResolvedChart chart = resolve_for_render({ChartSeries::bar(num("x", 1), num("y", 2))});
    chart.plot_width = 1;
    EXPECT_EQ(render(chart), "");
    ResolvedChart empty = resolve_for_render({});
    EXPECT_FALSE(empty.y_ticks.empty());
    EXPECT_EQ(render(empty), "");
  });
}

// A line's path runs in x order whatever order its marks come in (a straight cartesian line writes
// its segments as it meets the marks and sorts only when they are out of order), skips points
// that cannot be placed, and a lone point is a dot.
TEST(RenderChart, LinePathRunsInXOrderWhateverTheMarkOrder) {
  fresh_thread([] {
    const double ys[] = {3, 1, 4, 1, 5};
    auto drawn = [&](const std::vector<int>& order, Interpolation curve, bool polar = false) {
      std::vector<ChartSeries> marks;
      for (int i : order) {
        ChartSeries m = ChartSeries::line(num("x", i), num("y", i < 0 ? NAN : ys[i]));
        m.curve = curve;
        marks.push_back(std::move(m));
      }
      DrawList list;
      render_chart(
          list,
          resolve_for_render(std::move(marks), polar ? std::optional{PolarLayout{}} : std::nullopt),
          context());
      return list;
    };
    auto path_of = [](const DrawList& list) -> const Path* {
      for (const core::DrawCommand& c : list) {
        if (const auto* s = c.get_if<core::DrawCommand::Stroke>()) {
          if (const auto* p = s->shape.get_if<Shape::Path>()) return &p->segments;
        }
      }
      return nullptr;
    };
    struct Case {
      const char* name;
      Interpolation curve;
      bool polar;
    };
    for (const Case& c : {Case{"straight", Interpolation::Linear, false},
                          Case{"monotone", Interpolation::Monotone, false},
                          Case{"steps", Interpolation::StepAfter, false},
                          Case{"polar", Interpolation::Linear, true}}) {
      SCOPED_TRACE(c.name);
      const DrawList in_order = drawn({0, 1, 2, 3, 4}, c.curve, c.polar);
      const Path* path = path_of(in_order);
      ASSERT_NE(path, nullptr);
      EXPECT_EQ(path->segments.front().kind, PathSegment::MoveTo);
      EXPECT_EQ(path->segments.size(),
                curve_segment_count(5, c.curve) + (c.polar ? 1 : 0));  // a polar line closes
      for (std::size_t i = 1; c.curve == Interpolation::Linear && !c.polar && i < 5; ++i) {
        EXPECT_EQ(path->segments[i].kind, PathSegment::LineTo);
        EXPECT_LT(path->segments[i - 1].values[0], path->segments[i].values[0]);
      }
      EXPECT_EQ(drawn({4, 2, 0, 3, 1}, c.curve, c.polar), in_order);
      EXPECT_EQ(drawn({1, 0, 2, 3, 4}, c.curve, c.polar), in_order);  // only the start out of order
      EXPECT_EQ(drawn({0, 1, 2, 3, 4, -1}, c.curve, c.polar), in_order);  // a NaN y is skipped
    }
    const DrawList dot = drawn({2}, Interpolation::Linear);
    EXPECT_EQ(path_of(dot), nullptr);
    EXPECT_TRUE(std::ranges::any_of(dot, [](const core::DrawCommand& c) {
      const auto* f = c.get_if<core::DrawCommand::Fill>();
      return f && f->shape.get_if<Shape::Ellipse>();
    }));
  });
}

// A line with a gradient fills the plot under it, drawn before the rules and bars of the chart and
// the line itself: the fill's path is the line's, closed along the plot's bottom edge. Without a
// gradient, or for a single point, there is no fill.
TEST(RenderChart, ALineWithAGradientFillsThePlotUnderIt) {
  fresh_thread([] {
    auto drawn = [](std::size_t points, bool gradient, Interpolation curve) {
      std::vector<ChartSeries> marks;
      marks.push_back(ChartSeries::y_rule(num("y", 2)));
      for (std::size_t i = 0; i < points; ++i) {
        ChartSeries m = ChartSeries::line(num("x", static_cast<double>(i)), num("y", 1.0 + i % 3));
        if (gradient) m.gradient = std::pair{Color{1, 0, 0, 0.3}, Color{1, 0, 0, 0.02}};
        m.curve = curve;
        marks.push_back(std::move(m));
      }
      const ResolvedChart chart = resolve_for_render(std::move(marks));
      DrawList list;
      render_chart(list, chart, context());
      return std::pair{chart, list};
    };
    for (const Interpolation curve : {Interpolation::Linear, Interpolation::Monotone}) {
      const auto [chart, list] = drawn(4, true, curve);
      std::optional<std::size_t> fill_at, rule_at, line_at;
      const Path* fill = nullptr;
      const Path* line = nullptr;
      for (std::size_t i = 0; i < list.size(); ++i) {
        const core::DrawCommand& c = list.commands[i];
        if (const auto* f = c.get_if<core::DrawCommand::Fill>()) {
          if (const auto* p = f->shape.get_if<Shape::Path>()) {
            fill_at = i;
            fill = &p->segments;
            EXPECT_NE(f->paint.get_if<core::Paint::Linear>(), nullptr);
          }
        } else if (const auto* s = c.get_if<core::DrawCommand::Stroke>()) {
          if (const auto* p = s->shape.get_if<Shape::Path>()) {
            line_at = i;
            line = &p->segments;
          } else if (s->shape.get_if<Shape::Line>() && s->style.width == 2.0) {
            rule_at = i;  // the grid and axes are hairlines
          }
        }
      }
      ASSERT_TRUE(fill && line && rule_at);
      EXPECT_LT(*fill_at, *rule_at);
      EXPECT_LT(*rule_at, *line_at);
      const std::size_t n = line->size();
      ASSERT_EQ(fill->size(), n + 3);
      for (std::size_t i = 0; i < n; ++i) EXPECT_EQ(fill->segments[i], line->segments[i]) << i;
      const double bottom = chart.plot_y + chart.plot_height;
      const PathSegment& end = line->segments[n - 1];
      EXPECT_EQ(fill->segments[n].values[0], end.values[end.kind == PathSegment::CubicTo ? 4 : 0]);
      EXPECT_EQ(fill->segments[n].values[1], bottom);
      EXPECT_EQ(fill->segments[n + 1].values[0], line->segments[0].values[0]);
      EXPECT_EQ(fill->segments[n + 1].values[1], bottom);
      EXPECT_EQ(fill->segments[n + 2].kind, PathSegment::Close);
    }
    for (const auto& [points, gradient] : {std::pair{4, false}, std::pair{1, true}}) {
      const auto [chart, list] = drawn(points, gradient, Interpolation::Linear);
      EXPECT_FALSE(std::ranges::any_of(list, [](const core::DrawCommand& c) {
        const auto* f = c.get_if<core::DrawCommand::Fill>();
        return f && f->shape.get_if<Shape::Path>();
      }));
    }
  });
}

// Bins of a histogram, spans of a continuous x axis side by side: each keeps the inset its width
// rule asks for on both sides, so neighbours stand 2 points apart, and its rounded far end.
TEST(RenderChart, SpansOnAContinuousAxisKeepTheirInset) {
  fresh_thread([] {
    std::vector<ChartSeries> bins;
    for (double lower : {0.0, 1.0, 2.0}) {
      ChartSeries bin =
          ChartSeries::with_x_range(ChartSeries::cells(num("r", lower), num("n", 3 + lower)),
                                    num("r", lower), num("r", lower + 1));
      bin.width = MarkDimension{MarkDimension::Kind::Inset, 1};
      bin.corner_radius = 2;
      bins.push_back(bin);
    }
    ScaleOptions counts;
    counts.include_zero = true;
    const ResolvedChart chart = testing::resolve(bins, 320, 200, counts);
    DrawList list;
    render_chart(list, chart, context());
    std::vector<std::pair<double, double>> spans;
    for (const core::DrawCommand& c : list) {
      const auto* f = c.get_if<core::DrawCommand::Fill>();
      if (f == nullptr) continue;
      ASSERT_EQ(f->shape.get_if<Shape::Rect>(), nullptr) << "square bin: " << dump(list);
      if (const auto* r = f->shape.get_if<Shape::RoundedRect>()) {
        EXPECT_DOUBLE_EQ(r->radius, 2);
        spans.emplace_back(r->x, r->x + r->width);
      } else if (const auto* p = f->shape.get_if<Shape::Path>()) {
        double lo = 1e9, hi = -1e9;
        for (const PathSegment& seg : p->segments.segments) {
          if (seg.kind == PathSegment::Close) continue;
          lo = std::min(lo, seg.values[0]);
          hi = std::max(hi, seg.values[0]);
        }
        spans.emplace_back(lo, hi);
      }
    }
    ASSERT_EQ(spans.size(), 3u) << dump(list);
    for (std::size_t i = 1; i < spans.size(); ++i) {
      EXPECT_NEAR(spans[i].first - spans[i - 1].second, 2.0, 1e-6) << dump(list);
    }
  });
}

std::vector<const core::DrawCommand::Text*> texts_of(const DrawList& list) {
  std::vector<const core::DrawCommand::Text*> out;
  for (const core::DrawCommand& c : list) {
    if (const auto* t = c.get_if<core::DrawCommand::Text>()) out.push_back(t);
  }
  return out;
}

// Vertical grid lines: the x of each dashed line.
std::vector<double> vertical_grid(const DrawList& list) {
  std::vector<double> xs;
  for (const core::DrawCommand& c : list) {
    const auto* s = c.get_if<core::DrawCommand::Stroke>();
    if (!s || s->style.dash.empty()) continue;
    if (const auto* l = s->shape.get_if<Shape::Line>(); l && l->x1 == l->x2) xs.push_back(l->x1);
  }
  return xs;
}

// Values at the ends of what a double holds, and instants far outside any calendar, still give a
// plot with its marks, a grid of separate lines and labelled axes.
TEST(RenderChart, ExtremeValuesAreClampedToWhatCanBeDrawn) {
  fresh_thread([] {
    struct Case {
      const char* name;
      std::vector<ChartSeries> marks;
    };
    auto date = [](double v) { return Channel{"when", ChartValue::of_date(v)}; };
    const Case cases[] = {
        {"points at +-1e308",
         {ChartSeries::points(num("x", 1), num("y", -1e308)),
          ChartSeries::points(num("x", 2), num("y", 1e308))}},
        {"bars at +-1e308",
         {ChartSeries::bar(text("x", "a"), num("y", -1e308)),
          ChartSeries::bar(text("x", "b"), num("y", 1e308))}},
        {"line over x +-1.7e308",
         {ChartSeries::line(num("x", -1.7e308), num("y", 1)),
          ChartSeries::line(num("x", 1.7e308), num("y", 2))}},
        {"dates at +-1e17 s",
         {ChartSeries::line(date(-1e17), num("y", 1)), ChartSeries::line(date(1e17), num("y", 2))}},
        {"dates from 1e17 s on",
         {ChartSeries::line(date(1e17), num("y", 1)), ChartSeries::line(date(3e17), num("y", 2))}},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      const ResolvedChart chart = testing::resolve(c.marks, 400, 300);
      ASSERT_GT(chart.plot_width, 100);
      ASSERT_GT(chart.plot_height, 100);
      DrawList list;
      render_chart(list, chart, context());
      EXPECT_GE(texts_of(list).size(), 4u) << dump(list);  // labels on both axes
      std::vector<double> xs = vertical_grid(list);
      std::ranges::sort(xs);
      EXPECT_GE(xs.size(), 2u) << dump(list);
      EXPECT_LE(xs.size(), 40u);
      for (std::size_t i = 1; i < xs.size(); ++i) EXPECT_GE(xs[i] - xs[i - 1], 2.0) << dump(list);
      for (const auto* t : texts_of(list)) {
        EXPECT_FALSE(t->text.empty());
        EXPECT_LE(t->text.size(), 24u) << t->text;
      }
    }
  });
}

// A value label above the tallest bar stays on the canvas, below a legend or title above the plot.
// A band axis draws a boundary line before each category whose label it shows, and one after
// the last category: every boundary when every label fits, one per shown label when the labels
// are thinned, whether or not the axis draws its labels.
TEST(RenderChart, BandGridLinesStandAtShownLabels) {
  fresh_thread([] {
    struct Case {
      int categories;
      bool all_labels_fit;
    };
    for (const Case c : {Case{4, true}, Case{300, false}}) {
      SCOPED_TRACE(c.categories);
      std::vector<ChartSeries> marks;
      for (int i = 0; i < c.categories; ++i) {
        const std::string name = "c" + std::to_string(i);
        marks.push_back(ChartSeries::bar(text("x", name.c_str()), num("y", 1)));
      }
      const ResolvedChart chart = resolve_for_render(marks);
      DrawList list;
      render_chart(list, chart, context());
      std::vector<double> labels;
      for (const auto* t : texts_of(list)) {
        if (t->y == chart.plot_y + chart.plot_height + 6) labels.push_back(t->x);  // not the title
      }
      const std::vector<double> lines = vertical_grid(list);
      const double step = chart.x_scale.band_step();
      ASSERT_EQ(lines.size(), labels.size() + 1);
      EXPECT_EQ(labels.size() == static_cast<std::size_t>(c.categories), c.all_labels_fit);
      for (std::size_t i = 0; i < labels.size(); ++i)
        EXPECT_NEAR(lines[i], labels[i] - step / 2, 1e-9);
      const auto last =
          chart.x_scale.map(ChartValue::of_text("c" + std::to_string(c.categories - 1)));
      ASSERT_TRUE(last);
      EXPECT_NEAR(lines.back(), *last + step / 2, 1e-9) << "the far edge";

      ChartContext unlabelled = context();
      unlabelled.x_axis.labels = 0;
      DrawList bare;
      render_chart(bare, chart, unlabelled);
      EXPECT_EQ(vertical_grid(bare), lines);
    }
  });
}

// An axis of many categories measures a couple of labels per label it keeps, each at most once
// (not the labels between two kept ones, and not again for the grid), and the labels it keeps never
// overlap. Where the labels are alike it keeps the same labels as measuring every one would: each
// the first after the last kept one that clears it.
TEST(RenderChart, ManyCategoriesMeasureFewLabelsAndNeverOverlap) {
  fresh_thread([] {
    std::map<std::string, int> calls;
    set_text_measurer([&calls](std::string_view text, const FontSpec&) {
      ++calls[std::string(text)];
      TextMetrics m;
      m.width = 6.5 * static_cast<double>(text.size());
      m.height = 13;
      return std::optional<TextMetrics>(m);
    });
    struct Case {
      const char* name;
      std::string (*label)(int);
      bool alike;
    };
    const Case cases[] = {
        {"alike", [](int i) { return lumo::format("k{:05}", i); }, true},
        {"mixed",
         [](int i) {
           return i % 7 == 3 ? lumo::format("long name {}", i) : lumo::format("c{}", i);
         },
         false},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      calls.clear();
      std::vector<ChartSeries> marks;
      for (int i = 0; i < 20000; ++i)
        marks.push_back(ChartSeries::bar(text("x", c.label(i).c_str()), num("y", 1 + i % 5)));
      const ResolvedChart chart = testing::resolve(marks, 900, 300);
      ASSERT_EQ(chart.x_ticks.size(), 20000u);
      DrawList list;
      render_chart(list, chart, context());
      std::vector<std::pair<double, double>> drawn;  // spans of the x labels, as drawn
      for (const auto* t : texts_of(list)) {
        if (t->y != chart.plot_y + chart.plot_height + 6) continue;
        const double half = 6.5 * static_cast<double>(t->text.size()) / 2;
        drawn.emplace_back(t->x - half, t->x + half);
      }
      ASSERT_GE(drawn.size(), 5u) << dump(list);
      for (std::size_t i = 1; i < drawn.size(); ++i)
        EXPECT_GE(drawn[i].first, drawn[i - 1].second + 4) << "label " << i << " overlaps";
      int measured = 0;
      for (const auto& [label, n] : calls) {
        EXPECT_EQ(n, 1) << label << " measured again";
        measured += n;
      }
      EXPECT_LE(measured, 3 * static_cast<int>(drawn.size()) + 20);
      const std::vector<double> lines = vertical_grid(list);
      EXPECT_EQ(lines.size(), drawn.size() + 1) << "a grid line before each label, one after";
      if (!c.alike) continue;
      std::vector<double> expected;
      double end = -1e9;
      for (const Tick& t : chart.x_ticks) {
        const double half = 6.5 * static_cast<double>(t.label.size()) / 2 + 2;
        if (*t.position - half < end) continue;
        expected.push_back(*t.position);
        end = *t.position + half;
      }
      std::vector<double> centres;
      for (auto [a, b] : drawn) centres.push_back((a + b) / 2);
      ASSERT_EQ(centres.size(), expected.size());
      for (std::size_t i = 0; i < centres.size(); ++i) EXPECT_NEAR(centres[i], expected[i], 1e-9);
    }
    set_text_measurer(nullptr);
  });
}

TEST(RenderChart, ValueLabelAboveTheTallestBarFits) {
  fresh_thread([] {
    for (double tallest : {20.0, 17.0, 100.0}) {
      SCOPED_TRACE(tallest);
      ChartSeries low = ChartSeries::bar(text("x", "a"), num("y", 5));
      ChartSeries high = ChartSeries::bar(text("x", "b"), num("y", tallest));
      low.label = ValueLabel{std::nullopt, "5", 0};
      high.label = ValueLabel{std::nullopt, "top", 0};
      const ResolvedChart chart = testing::resolve({low, high}, 320, 200);
      DrawList list;
      render_chart(list, chart, context());
      const double h = measure_text("top", FontSpec{}).height;
      bool seen = false;
      for (const auto* t : texts_of(list)) {
        if (t->text != "top") continue;
        seen = true;
        EXPECT_GE(t->y - h / 2, 0.0);  // vertically centred on y
      }
      EXPECT_TRUE(seen);
    }
  });
}

// Arcs without a polar layout are a pie: no cartesian grid or axes behind the sectors, and the
// sectors take the whole plot.
TEST(RenderChart, PieWithoutPolarLayoutHasNoGridOrAxes) {
  fresh_thread([] {
    std::vector<ChartSeries> marks;
    for (double v : {1.0, 2.0, 3.0}) marks.push_back(ChartSeries::arc(num("count", v)));
    const ResolvedChart pie = resolve_for_render(marks);
    EXPECT_EQ(pie.plot_x, 4);
    EXPECT_EQ(pie.plot_y, 4);
    DrawList list;
    render_chart(list, pie, context());
    std::size_t fills = 0;
    for (const core::DrawCommand& c : list) {
      EXPECT_EQ(c.get_if<core::DrawCommand::Stroke>(), nullptr) << dump(list);
      EXPECT_EQ(c.get_if<core::DrawCommand::Text>(), nullptr) << dump(list);
      if (c.get_if<core::DrawCommand::Fill>()) ++fills;
    }
    EXPECT_EQ(fills, 3u);
    // A pie beside other marks stays a cartesian chart.
    marks.push_back(ChartSeries::y_rule(num("y", 1)));
    EXPECT_FALSE(vertical_grid([&] {
                   DrawList l;
                   render_chart(l, resolve_for_render(marks), context());
                   return l;
                 }())
                     .empty());
  });
}

// The monotone curve stays within the data between neighbouring points: sample every cubic.
TEST(AppendCurve, MonotoneNeverOvershoots) {
  const std::vector<Point> pts = {{0, 0}, {1, 1}, {2, 1}, {3, 2}, {4, 10}, {5, 10.5}, {6, 0}};
  Path path;
  append_curve(path, pts, Interpolation::Monotone, true);
  ASSERT_EQ(path.size(), pts.size());
  Point from = pts[0];
  for (std::size_t i = 1; i < path.size(); ++i) {
    const auto& v = path.segments[i].values;
    ASSERT_EQ(path.segments[i].kind, PathSegment::CubicTo);
    const double lo = std::min(pts[i - 1].y, pts[i].y), hi = std::max(pts[i - 1].y, pts[i].y);
    for (int k = 0; k <= 20; ++k) {
      const double t = k / 20.0, u = 1 - t;
      const double y =
          u * u * u * from.y + 3 * u * u * t * v[1] + 3 * u * t * t * v[3] + t * t * t * v[5];
      EXPECT_GE(y, lo - 1e-12) << "segment " << i << " t " << t;
      EXPECT_LE(y, hi + 1e-12) << "segment " << i << " t " << t;
    }
    from = pts[i];
  }
}

TEST(AppendCurve, StepsAndCatmullRom) {
  Path step;
  append_curve(step, {{0, 0}, {2, 4}}, Interpolation::StepMiddle, true);
  EXPECT_EQ(testing::shape_text(Shape::Path{step, 0}), "Path( M0,0 L1,0 L1,4 L2,4)");
  Path cr;
  append_curve(cr, {{0, 0}, {6, 6}}, Interpolation::CatmullRom, false);
  EXPECT_EQ(testing::shape_text(Shape::Path{cr, 0}), "Path( L0,0 C1,1,5,5,6,6)");
  Path none;
  append_curve(none, {}, Interpolation::Linear, true);
  EXPECT_TRUE(none.empty());
}

// Each column keeps its first, lowest, highest and last points in their own order, once each.
TEST(ColumnReducer, KeepsEachColumnsEndsAndExtremesInOrder) {
  struct Case {
    const char* name;
    std::vector<Point> in;
    std::vector<Point> kept;
  };
  const Case cases[] = {
      {"one point a column", {{0.1, 5}, {1.2, 6}, {2.3, 4}}, {{0.1, 5}, {1.2, 6}, {2.3, 4}}},
      {"the high before the low",
       {{0.0, 5}, {0.2, 9}, {0.4, 7}, {0.5, 1}, {0.6, 3}, {0.9, 4}},
       {{0.0, 5}, {0.2, 9}, {0.5, 1}, {0.9, 4}}},
      {"the low before the high",
       {{0, 5}, {0.3, 1}, {0.6, 9}, {0.9, 5}},
       {{0, 5}, {0.3, 1}, {0.6, 9}, {0.9, 5}}},
      {"the first is the low, the last the high",
       {{0, 1}, {0.3, 4}, {0.6, 2}, {0.9, 8}},
       {{0, 1}, {0.9, 8}}},
      {"ties keep the earliest", {{0, 5}, {0.2, 5}, {0.4, 5}}, {{0, 5}, {0.4, 5}}},
      {"columns reach below zero",
       {{-0.9, 1}, {-0.5, 7}, {-0.2, 3}, {0.1, 2}},
       {{-0.9, 1}, {-0.5, 7}, {-0.2, 3}, {0.1, 2}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ColumnReducer reducer(1.0);
    std::vector<Point> kept;
    auto keep = [&kept](Point p) { kept.push_back(p); };
    for (const Point& p : c.in) reducer.add(p, keep);
    reducer.finish(keep);
    ASSERT_EQ(kept.size(), c.kept.size());
    for (std::size_t i = 0; i < kept.size(); ++i) {
      EXPECT_EQ(kept[i].x, c.kept[i].x) << i;
      EXPECT_EQ(kept[i].y, c.kept[i].y) << i;
    }
  }
}

TEST(RoundedRectShape, Table) {
  struct Case {
    double w, h, tl, tr, br, bl;
    std::string expected;
  };
  const Case cases[] = {
      {10, 4, 5, 5, 5, 5, "RoundedRect(0,0,10,4 r2)"},
      {20, 20, -1, NAN, 0, 0, "Rect(0,0,20,20)"},
      {0, 20, 5, 5, 5, 5, "Rect(0,0,0,20)"},
      {20, 20, 5, 0, 0, 0,
       "Path( M0,5 C-3.38177e-16,2.23858,2.23858,5.07265e-16,5,0 L20,0 L20,20 L0,20 Z)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    EXPECT_EQ(testing::shape_text(rounded_rect_shape(0, 0, c.w, c.h, c.tl, c.tr, c.br, c.bl)),
              c.expected);
  }
}

TEST(MarkGeometry, GroupsOnABandAndSlotRules) {
  ResolvedChart c;
  c.x_scale.kind = ScaleKind::Linear;
  c.x_scale.low = 0;
  c.x_scale.high = 10;
  c.x_scale.range_start = 0;
  c.x_scale.range_end = 240;
  ResolvedMark m;
  m.mark = ChartSeries::bar(num("x", 5), num("y", 1));
  EXPECT_EQ(mark_slot_width(m, c), 10);  // no bar spacing: a 24th of the range
  m.mark.edit().width = {MarkDimension::Kind::Inset, 8};
  EXPECT_EQ(mark_slot_width(m, c), 0);  // never negative
  c.bar_spacing = 1;                    // 24 px per step, 0.8 of it
  m.group_count = 3;
  m.group_number = 1;
  EXPECT_DOUBLE_EQ(*mark_center_x(m, c), 120);
  m.group_number = 0;
  EXPECT_DOUBLE_EQ(*mark_center_x(m, c), 120 - 19.2 / 3);
  m.mark.edit().x.reset();
  EXPECT_EQ(mark_center_x(m, c), std::nullopt);
}

}  // namespace
}  // namespace lumo::charts
