#include "lumo/charts/hit.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "chart_fixtures.hpp"

namespace lumo::charts {
namespace {

HoverItem item_at(ItemShape shape, double ax, double ay, const char* series, bool legend = false) {
  HoverItem i;
  i.shape = shape;
  i.anchor_x = ax;
  i.anchor_y = ay;
  i.series_name = series;
  i.key_text = std::string("key-") + series;
  i.value_text = "v";
  i.legend = legend;
  Datum d;
  d.id = series;
  i.datum = d;
  return i;
}

HitModel model_with(std::vector<HoverItem> items) {
  HitModel m;
  m.plot_x = 100;
  m.plot_y = 50;
  m.plot_width = 200;
  m.plot_height = 100;
  m.regions = std::move(items);
  return m;
}

TEST(HitShape, TopmostItemAndPlotMargin) {
  HitModel m = model_with({
      item_at({ItemShape::RectShape{100, 60, 50, 90}}, 125, 60, "under"),
      item_at({ItemShape::RectShape{90, 70, 50, 80}}, 115, 70, "over"),
      item_at({ItemShape::RectShape{0, 0, 60, 20}}, 30, 10, "legend", true),
  });
  EXPECT_EQ(hit_shape(m, 120, 100)->series_name, "over");  // drawn later wins
  EXPECT_EQ(hit_shape(m, 98, 100)->series_name, "over");   // 2 px left of the plot
  EXPECT_EQ(hit_shape(m, 97.5, 100), nullptr);             // 2.5 px left: legend items only
  EXPECT_EQ(hit_shape(m, 10, 10)->series_name, "legend");
  EXPECT_EQ(hit_shape(HitModel{}, 0, 0), nullptr);  // before the first draw
  EXPECT_EQ(hit_shape(m, NAN, 100), nullptr);
}

TEST(ReadOutAt, NearestLimitRowAndShape) {
  HitModel m = model_with({item_at({ItemShape::PointShape{6, 150, 100}}, 150, 100, "a"),
                           item_at({ItemShape::PointShape{6, 250, 130}}, 250, 130, "b")});
  struct Case {
    HitMode mode;
    double x, y;
    const char* expected;  // series of the row, or "" for none
  };
  const Case cases[] = {
      {HitMode::Nearest, 174, 100, "a"},    // exactly 24 px
      {HitMode::Nearest, 174.01, 100, ""},  // past the limit
      {HitMode::Row, 120, 128, "b"},        // nearest anchor y, no limit
      {HitMode::Shape, 153, 103, "a"},     {HitMode::Shape, 160, 100, ""},
      {HitMode::Nearest, 150, 160, ""},  // away from the plot
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << int(c.mode) << " " << c.x << "," << c.y);
    auto r = read_out_at(m, c.mode, c.x, c.y);
    if (std::string(c.expected).empty()) {
      EXPECT_FALSE(r.has_value());
    } else {
      ASSERT_TRUE(r.has_value());
      ASSERT_EQ(r->rows.size(), 1u);
      EXPECT_EQ(r->rows[0].label, c.expected);
      EXPECT_EQ(r->title, std::string("key-") + c.expected);
    }
  }
}

TEST(ReadOutAt, ColumnGathersOneRowPerSeries) {
  // A stacked column of three series at x = 150, a nearer duplicate of "b" and a far item.
  HitModel m = model_with({
      item_at({ItemShape::RectShape{140, 120, 20, 30}}, 150, 120, "a"),
      item_at({ItemShape::RectShape{140, 90, 20, 30}}, 150.6, 90, "b"),
      item_at({ItemShape::RectShape{140, 60, 20, 30}}, 150, 60, "c"),
      item_at({ItemShape::RectShape{140, 60, 20, 30}}, 150.2, 70, "b"),
      item_at({ItemShape::RectShape{140, 60, 20, 30}}, 150.2, 75, "b"),  // equally near: kept out
      item_at({ItemShape::RectShape{240, 60, 20, 30}}, 250, 60, "a"),
  });
  auto r = read_out_at(m, HitMode::Column, 149, 140);
  ASSERT_TRUE(r.has_value());
  ASSERT_EQ(r->rows.size(), 3u);
  EXPECT_EQ(r->rows[0].label, "a");
  EXPECT_EQ(r->rows[1].label, "b");
  EXPECT_EQ(r->rows[1].y, 70);
  EXPECT_EQ(r->rows[2].label, "c");
  EXPECT_EQ(r->x, 150);
  EXPECT_EQ(r->y, 140);
  EXPECT_EQ(r->title, "key-a");
  auto hit = select_hit(m, HitMode::Column, 149, 140);
  ASSERT_TRUE(hit.has_value());
  EXPECT_EQ(hit->datum.id, "a");
}

TEST(ItemShapeContains, SectorPadAndDirection) {
  const double q = std::numbers::pi / 2;
  ItemShape sector{ItemShape::SectorShape{10, 50, 0, q, 2, 0, 0}};
  const double mid = q / 2;
  EXPECT_TRUE(sector.contains(30 * std::cos(mid), 30 * std::sin(mid)));  // on the bisector
  EXPECT_FALSE(sector.contains(30, 1.5));                                // within the pad
  EXPECT_TRUE(sector.contains(30, 2.5));
  EXPECT_FALSE(sector.contains(0, 0));                                    // the centre never
  EXPECT_FALSE(sector.contains(60 * std::cos(mid), 60 * std::sin(mid)));  // past the outer radius
  ItemShape reversed{ItemShape::SectorShape{10, 50, q, 0, 0, 0, 0}};
  EXPECT_TRUE(reversed.contains(30 * std::cos(mid), 30 * std::sin(mid)));
  EXPECT_FALSE(reversed.contains(-20, -20));
}

TEST(ChartHoverItem, PieSectorsAndPointRadius) {
  ResolvedChart c;
  c.plot_x = 0;
  c.plot_y = 0;
  c.plot_width = 200;
  c.plot_height = 100;
  const double spans[][2] = {{0, 1}, {1, 3}, {3, 6}};
  for (auto [y0, y1] : spans) {
    ResolvedMark r;
    r.mark = ChartSeries::arc({"v", ChartValue::of_number(y1 - y0)});
    r.y0 = y0;
    r.y1 = y1;
    c.marks.push_back(r);
  }
  c.marks[2].mark.edit().pad = 100;
  ChartContext ctx;
  auto first = hover_item(c.marks[0], c, ctx, 0, 0);
  ASSERT_TRUE(first.has_value());
  const auto& s = std::get<ItemShape::SectorShape>(first->shape.shape);
  EXPECT_DOUBLE_EQ(s.start, -std::numbers::pi / 2);
  EXPECT_DOUBLE_EQ(s.end, -std::numbers::pi / 2 + 2 * std::numbers::pi / 6);
  EXPECT_EQ(s.outer, 50);
  auto third = hover_item(c.marks[2], c, ctx, 0, 0);
  EXPECT_EQ(std::get<ItemShape::SectorShape>(third->shape.shape).pad, 2.5);  // 5 % of 50
  // The model places every sector as the single item does, a bar among the arcs not counted.
  ResolvedMark bar;
  bar.mark = ChartSeries::bar({"x", ChartValue::of_number(0)}, {"v", ChartValue::of_number(9)});
  bar.y1 = 9;
  c.marks.push_back(bar);
  const HitModel model = build_hit_model(c, ctx, {});
  ASSERT_GE(model.regions.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) {
    const std::optional<HoverItem> one = hover_item(c.marks[i], c, ctx, 0, 0);
    ASSERT_TRUE(one.has_value());
    const auto& want = std::get<ItemShape::SectorShape>(one->shape.shape);
    const auto& got = std::get<ItemShape::SectorShape>(model.regions[i].shape.shape);
    EXPECT_EQ(std::tuple(got.start, got.end, got.inner, got.outer),
              std::tuple(want.start, want.end, want.inner, want.outer))
        << i;
  }
  EXPECT_DOUBLE_EQ(std::get<ItemShape::SectorShape>(model.regions[1].shape.shape).end,
                   -std::numbers::pi / 2 + 2 * std::numbers::pi * 3 / 6);
  c.marks.pop_back();
  c.marks[1].mark.edit().y = Channel{"v", ChartValue::of_text("x")};
  EXPECT_FALSE(hover_item(c.marks[1], c, ctx, 0, 0).has_value());

  ResolvedChart line;
  line.x_scale.range_end = 100;
  line.y_scale.range_start = 100;
  line.y_scale.range_end = 0;
  ResolvedMark p;
  p.mark =
      ChartSeries::points({"x", ChartValue::of_number(0.5)}, {"y", ChartValue::of_number(0.5)});
  p.mark.edit().label_channel = Channel{"close", ChartValue::of_number(42)};
  p.y1 = 0.5;
  auto point = hover_item(p, line, ctx, 0, 0);
  ASSERT_TRUE(point.has_value());
  EXPECT_EQ(std::get<ItemShape::PointShape>(point->shape.shape).radius, 6);
  EXPECT_EQ(point->value_text, "close");
  EXPECT_EQ(point->value, 42);
}

// An area filled from a base up to a value is read out at the value it stands for, its end, and
// with the data's precision; a plain line vertex at its own value.
TEST(ChartHoverItem, BandedAreaReadsItsEnd) {
  testing::fresh_thread([] {
    std::vector<ChartSeries> marks;
    for (int i = 0; i < 3; ++i) {
      marks.push_back(ChartSeries::with_y_range(
          ChartSeries::area(testing::num("x", i), testing::num("y", 20.25 + i)),
          testing::num("y", 10), testing::num("y", 20.25 + i)));
    }
    marks.push_back(ChartSeries::line(testing::num("x", 1), testing::num("y", 15.5)));
    const ResolvedChart c = testing::resolve(marks);
    ChartContext ctx;
    auto area = hover_item(c.marks[1], c, ctx, 1, 5);
    ASSERT_TRUE(area.has_value());
    EXPECT_DOUBLE_EQ(area->value, 21.25);
    EXPECT_EQ(area->value_text, "21.25");
    auto line = hover_item(c.marks[3], c, ctx, 1, 5);
    ASSERT_TRUE(line.has_value());
    EXPECT_DOUBLE_EQ(line->value, 15.5);
    EXPECT_EQ(line->value_text, "15.5");
  });
}

// A built model formats no mark's texts until a read-out shows the mark; what it shows then is
// what the single item gives, on a numeric x axis and a banded area alike.
TEST(HitModelTexts, MadeWhenReadOutAndAsTheItemGivesThem) {
  testing::fresh_thread([] {
    std::vector<ChartSeries> marks;
    for (int i = 0; i < 3; ++i) {
      marks.push_back(ChartSeries::with_y_range(
          ChartSeries::area(testing::num("x", 0.25 * i), testing::num("y", 20.25 + i)),
          testing::num("y", 10), testing::num("y", 20.25 + i)));
    }
    marks.push_back(ChartSeries::line(testing::num("x", 0.5), testing::num("y", 15.5)));
    const ResolvedChart c = testing::resolve(marks);
    ChartContext ctx;
    const HitModel model = build_hit_model(c, ctx, {});
    ASSERT_EQ(model.regions.size(), 4u);
    for (std::size_t i = 0; i < model.regions.size(); ++i) {
      SCOPED_TRACE(i);
      const HoverItem& kept = model.regions[i];
      EXPECT_TRUE(kept.key_text.empty());
      EXPECT_TRUE(kept.value_text.empty());
      const std::optional<HoverItem> single =
          hover_item(c.marks[i], c, ctx, model.x_step, model.y_step);
      ASSERT_TRUE(single.has_value());
      ASSERT_FALSE(single->value_text.empty());
      const HoverItem shown = with_texts(model, kept);
      EXPECT_EQ(shown.key_text, single->key_text);
      EXPECT_EQ(shown.value_text, single->value_text);

      const std::optional<ReadOut> read_out =
          read_out_at(model, HitMode::Nearest, kept.anchor_x, kept.anchor_y);
      ASSERT_TRUE(read_out.has_value());
      ASSERT_EQ(read_out->rows.size(), 1u);
      EXPECT_EQ(read_out->title, single->key_text);
      EXPECT_EQ(read_out->rows[0].value_text, single->value_text);
    }
  });
}

// The read-out found from the anchors alone is the one the built model gives, at every pointer
// position of a sweep: stacked bars of two series sharing a column, lines whose x values repeat
// (equally near rows), a point with a label channel, marks without an item (a sector with a
// negative radius) that shift the items after them, and sectors placed by their kind's total.
TEST(ReadOutFromAnchors, AnswersAsTheBuiltModel) {
  testing::fresh_thread([] {
    using testing::num;
    using testing::text;
    auto series = [](ChartSeries m, const char* s) {
      return ChartSeries::with_series(std::move(m), text("s", s));
    };
    std::vector<ChartSeries> cartesian;
    for (int i = 0; i < 4; ++i) {
      cartesian.push_back(series(ChartSeries::line(num("x", i), num("y", 3 + i % 2)), "up"));
      cartesian.push_back(series(ChartSeries::line(num("x", i), num("y", 5 - i)), "down"));
      cartesian.push_back(series(ChartSeries::line(num("x", i), num("y", 6 - i)), "down"));
    }
    ChartSeries labelled = ChartSeries::points(num("x", 2.5), num("y", 1));
    labelled.label_channel = num("close", 42);
    cartesian.push_back(labelled);
    std::vector<ChartSeries> bars;
    for (const char* x : {"a", "b"}) {
      bars.push_back(series(ChartSeries::bar(text("x", x), num("y", 2)), "one"));
      bars.push_back(series(ChartSeries::bar(text("x", x), num("y", 3)), "two"));
    }
    std::vector<ChartSeries> pie;
    for (double v : {1.0, 2.0, 3.0}) pie.push_back(series(ChartSeries::arc(num("v", v)), "p"));
    pie[0].outer_ratio = -1;  // no item

    struct Case {
      const char* name;
      std::vector<ChartSeries> marks;
    };
    const Case cases[] = {{"lines", cartesian}, {"bars", bars}, {"pie", pie}};
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      const ResolvedChart chart = testing::resolve(c.marks);
      ChartContext ctx;
      ctx.palette = std::make_shared<const PaletteFn>(testing::palette_color);
      HoverItem legend;
      legend.legend = true;
      legend.shape.shape = ItemShape::RectShape{0, 0, 400, 300};
      legend.anchor_x = chart.plot_x + 3;
      legend.anchor_y = chart.plot_y + 3;
      const HitModel model = build_hit_model(chart, ctx, {legend});
      const std::vector<MarkAnchor> anchors = mark_anchors(chart, ctx);
      ASSERT_EQ(anchors.size() + 1, model.regions.size());
      for (std::size_t i = 0; i < anchors.size(); ++i) {
        EXPECT_EQ(std::pair(anchors[i].x, anchors[i].y),
                  std::pair(model.regions[i].anchor_x, model.regions[i].anchor_y))
            << i;
      }
      for (HitMode mode : {HitMode::Column, HitMode::Nearest, HitMode::Row}) {
        for (double x = chart.plot_x - 5; x <= chart.plot_x + chart.plot_width + 5; x += 7) {
          for (double y = chart.plot_y - 5; y <= chart.plot_y + chart.plot_height + 5; y += 13) {
            SCOPED_TRACE(::testing::Message() << int(mode) << " " << x << "," << y);
            EXPECT_EQ(read_out_from_anchors(chart, ctx, anchors, mode, x, y),
                      read_out_at(model, mode, x, y));
          }
        }
        // Exactly on each item, where rows tie.
        for (const HoverItem& item : model.regions) {
          EXPECT_EQ(read_out_from_anchors(chart, ctx, anchors, mode, item.anchor_x, item.anchor_y),
                    read_out_at(model, mode, item.anchor_x, item.anchor_y));
        }
      }
      EXPECT_FALSE(read_out_from_anchors(chart, ctx, anchors, HitMode::Shape, chart.plot_x + 1,
                                         chart.plot_y + 1));
    }
  });
}

// A selection picks the mark's own datum (identifier, channels and fields) from a built model, by
// shape and by read-out; a legend item gives the datum it was made with.
TEST(SelectHit, GivesTheMarksOwnDatum) {
  testing::fresh_thread([] {
    using testing::num;
    using testing::text;
    std::vector<ChartSeries> marks;
    for (const char* x : {"a", "b", "c"}) {
      ChartSeries m =
          ChartSeries::with_series(ChartSeries::bar(text("x", x), num("y", 2)), text("s", "one"));
      m.identifier = std::string("id-") + x;
      m.fields = {{"volume", ChartValue::of_number(7)}};
      marks.push_back(m);
    }
    const ResolvedChart chart = testing::resolve(marks);
    ChartContext ctx;
    ctx.palette = std::make_shared<const PaletteFn>(testing::palette_color);
    HoverItem legend;
    legend.legend = true;
    legend.shape.shape = ItemShape::RectShape{0, 0, 10, 10};
    Datum legend_datum;
    legend_datum.series = ChartValue::of_text("one");
    legend.datum = legend_datum;
    const HitModel model = build_hit_model(chart, ctx, {legend});
    for (std::size_t i = 0; i < marks.size(); ++i) {
      // Just inside the bar's top, by its value end where the read-outs attach.
      const HoverItem& item = model.regions[i];
      for (HitMode mode : {HitMode::Shape, HitMode::Column, HitMode::Nearest}) {
        SCOPED_TRACE(::testing::Message() << i << " " << int(mode));
        const std::optional<MarkHit> hit =
            select_hit(model, mode, item.anchor_x, item.anchor_y + 1);
        ASSERT_TRUE(hit.has_value());
        EXPECT_EQ(hit->datum, mark_datum(marks[i]));
        EXPECT_EQ(hit->datum.fields.at("volume").number, 7);
      }
    }
    const std::optional<MarkHit> on_legend = select_hit(model, HitMode::Shape, 5, 5);
    ASSERT_TRUE(on_legend.has_value());
    EXPECT_EQ(on_legend->datum, legend_datum);
  });
}

}  // namespace
}  // namespace lumo::charts
