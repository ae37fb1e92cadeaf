#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "chart_fixtures.hpp"
#include "lumo/base/format.hpp"
#include "lumo/charts/chart_view.hpp"
#include "lumo/reactive/effect.hpp"
#include "lumo/reactive/runtime.hpp"

namespace lumo::charts {
namespace {

using testing::dump;
using testing::fresh_thread;

using testing::num;
using testing::text;

ChartDescription two_series(LegendPosition legend) {
  ChartDescription d(
      [] {
        return std::vector<ChartSeries>{
            ChartSeries::with_series(ChartSeries::bar(text("x", "a"), num("y", 1)),
                                     text("s", "Advancing")),
            ChartSeries::with_series(ChartSeries::bar(text("x", "a"), num("y", 2)),
                                     text("s", "Declining"))};
      },
      testing::palette_color);
  d.legend = legend;
  d.animation.reset();
  return d;
}

TEST(ResolvePass, LegendLayouts) {
  fresh_thread([] {
    const ChartTheme theme = ChartTheme::automatic(false);
    // 11 px text: "0" is 13.2 high, 6.6 wide per character; the swatch 0.64 x 13.2.
    ResolvedView trailing = resolve_pass(two_series(LegendPosition::Trailing), theme, 500, 300);
    const double widest = 0.64 * 13.2 + 4 + 9 * 6.6;
    EXPECT_NEAR(trailing.inset_right, widest + 12, 1e-9);
    EXPECT_NEAR(trailing.legend_x, 500 - (widest + 12) + 4, 1e-9);
    EXPECT_EQ(trailing.layout, LegendLayout::Column);
    ResolvedView bottom = resolve_pass(two_series(LegendPosition::Bottom), theme, 500, 300);
    EXPECT_EQ(bottom.layout, LegendLayout::Row);
    EXPECT_NEAR(bottom.inset_bottom, 13.2 + 8, 1e-9);
    EXPECT_NEAR(bottom.legend_y, 300 - 13.2 - 4, 1e-9);

    ChartDescription one(
        [] {
          return std::vector<ChartSeries>{ChartSeries::with_series(
              ChartSeries::bar(text("x", "a"), num("y", 1)), text("s", "Only"))};
        },
        testing::palette_color);
    EXPECT_EQ(resolve_pass(one, theme, 500, 300).layout, LegendLayout::None);
    one.legend = LegendPosition::Bottom;
    EXPECT_EQ(resolve_pass(one, theme, 500, 300).legend.size(), 1u);
  });
}

// Twelve series whose keys read "Series 01" .. "Series 12", one bar each.
ChartDescription twelve_series(LegendPosition legend) {
  ChartDescription d(
      [] {
        std::vector<ChartSeries> marks;
        for (int i = 1; i <= 12; ++i) {
          const std::string key = lumo::format("Series {:02}", i);
          marks.push_back(ChartSeries::with_series(ChartSeries::bar(text("x", "a"), num("y", i)),
                                                   text("s", key.c_str())));
        }
        return marks;
      },
      testing::palette_color);
  d.legend = legend;
  d.animation.reset();
  return d;
}

// A row legend wider than its chart wraps onto as many lines as it needs, the plot giving up the
// room; every entry is drawn, inside the chart, on its own spot, and each line's entries stay in
// order. One that fits keeps a single line, starting where the plot starts unless that would take
// it past the chart's right edge.
TEST(RenderPass, RowLegendsWrapInsideTheChart) {
  // 11 px text: "0" is 13.2 high; an entry is 0.64 x 13.2 + 4 + 9 x 6.6 = 71.848 wide, the gap
  // between entries 10.45: three fit in 300 - 8 points; twelve (977.1) in 1000 - 8, but not from
  // where the plot starts (40.4); at 1100 from there too.
  struct Case {
    LegendPosition position;
    double width;
    std::size_t lines;
    double start;  // where the first entry starts; 0: where the plot starts
  };
  for (const Case c :
       {Case{LegendPosition::Bottom, 300, 4, 0}, Case{LegendPosition::Top, 300, 4, 0},
        Case{LegendPosition::Bottom, 1000, 1, 1000 - 4 - (12 * 71.848 + 11 * 10.45)},
        Case{LegendPosition::Bottom, 1100, 1, 0}, Case{LegendPosition::Top, 1100, 1, 0}}) {
    SCOPED_TRACE(::testing::Message()
                 << "top " << (c.position == LegendPosition::Top) << ", width " << c.width);
    fresh_thread([c] {
      const double height = 300, line = 13.2;
      const ChartDescription d = twelve_series(c.position);
      const ResolvedView view = resolve_pass(d, ChartTheme::automatic(false), c.width, height);
      ASSERT_EQ(view.layout, LegendLayout::Row);
      const auto n = static_cast<double>(c.lines);
      const double room = n * line + (n - 1) * 4 + 8;
      EXPECT_NEAR(c.position == LegendPosition::Top ? view.inset_top : view.inset_bottom, room,
                  1e-9);
      DrawList list;
      const std::vector<HoverItem> items = render_pass(d, list, view, view.chart, {});
      ASSERT_EQ(items.size(), 12u);
      std::vector<double> rows;
      for (std::size_t i = 0; i < items.size(); ++i) {
        const auto& r = std::get<ItemShape::RectShape>(items[i].shape.shape);
        SCOPED_TRACE(items[i].key_text);
        EXPECT_EQ(items[i].key_text, lumo::format("Series {:02}", i + 1));
        EXPECT_GE(r.x + 2, 4 - 1e-9);
        EXPECT_LE(r.x + r.width - 2, c.width - 4 + 1e-9);
        EXPECT_GE(r.y + 2, 0);
        EXPECT_LE(r.y + r.height - 2, height);
        if (c.position == LegendPosition::Bottom) {
          EXPECT_GE(r.y + 2, view.chart.plot_y + view.chart.plot_height);
        } else {
          EXPECT_LE(r.y + r.height - 2, view.chart.plot_y);
        }
        if (rows.empty() || r.y > rows.back()) {
          rows.push_back(r.y);
        } else {
          ASSERT_EQ(r.y, rows.back());
          const auto& before = std::get<ItemShape::RectShape>(items[i - 1].shape.shape);
          EXPECT_GT(r.x, before.x + before.width - 4) << "overlaps the entry before it";
        }
      }
      EXPECT_EQ(rows.size(), c.lines);
      EXPECT_NEAR(std::get<ItemShape::RectShape>(items[0].shape.shape).x + 2,
                  c.start > 0 ? c.start : view.chart.plot_x, 1e-9);
      std::size_t texts = 0;
      for (const core::DrawCommand& command : list) {
        texts += command.get_if<core::DrawCommand::Text>() != nullptr ? 1 : 0;
      }
      EXPECT_GE(texts, 12u);
    });
  }
}

TEST(ResolvePass, DomainCallableAndViewWindow) {
  fresh_thread([] {
    const ChartTheme theme = ChartTheme::automatic(false);
    ChartDescription d(
        [] {
          return std::vector<ChartSeries>{ChartSeries::line(num("x", 0), num("y", 5)),
                                          ChartSeries::line(num("x", 10), num("y", 9))};
        },
        testing::palette_color);
    d.y_scale = ScaleOptions{}.with_domain(0, 100);
    d.y_domain =
        std::make_shared<const DomainFn>([] { return std::nullopt; });  // back to automatic
    auto window = WindowSignal::create(Window2D{WindowPart::span(2, 4), WindowPart::span(-1, 1)});
    d.view_window = ViewWindow{window, WindowAxes::X};
    ResolvedView v = resolve_pass(d, theme, 400, 300);
    EXPECT_EQ(v.chart.y_scale.low, 5);
    EXPECT_EQ(v.chart.y_scale.high, 9);
    EXPECT_EQ(v.chart.x_scale.low, 2);  // the window's x span; its y part is not applied
    EXPECT_EQ(v.chart.x_scale.high, 4);
  });
}

// A window the application sets narrower than a zoom may go keeps the zoom's least span about
// its centre: the value axis of a 1e-13 window reads distinct labels, not "5 5 5 5 5".
TEST(ResolvePass, NarrowViewWindowKeepsLabelsApart) {
  fresh_thread([] {
    const ChartTheme theme = ChartTheme::automatic(false);
    ChartDescription d(
        [] {
          return std::vector<ChartSeries>{ChartSeries::line(num("x", 0), num("y", 5)),
                                          ChartSeries::line(num("x", 10), num("y", 5))};
        },
        testing::palette_color);
    auto window =
        WindowSignal::create(Window2D{WindowPart::unrestricted(), WindowPart::span(5, 5 + 1e-13)});
    d.view_window = ViewWindow{window, WindowAxes::Both};
    const ResolvedView v = resolve_pass(d, theme, 400, 300);
    EXPECT_NEAR(v.chart.y_scale.low / 2 + v.chart.y_scale.high / 2, 5 + 0.5e-13, 1e-12);
    std::vector<std::string> labels;
    for (const Tick& t : v.chart.y_ticks) labels.push_back(t.label);
    ASSERT_GE(labels.size(), 2u);
    std::ranges::sort(labels);
    EXPECT_EQ(std::ranges::adjacent_find(labels), labels.end()) << ::testing::PrintToString(labels);
    // A window wide enough is taken as it is.
    window.set(Window2D{WindowPart::unrestricted(), WindowPart::span(4, 6)});
    const ResolvedView wide = resolve_pass(d, theme, 400, 300);
    EXPECT_EQ(wide.chart.y_scale.low, 4);
    EXPECT_EQ(wide.chart.y_scale.high, 6);
  });
}

// A draw whose marks and resolution inputs equal the last draw's answers the chart resolved then;
// any change of data, window, size or locale resolves anew.
TEST(ResolvePass, SharedResolutionIsReusedUntilAnInputChanges) {
  fresh_thread([] {
    const ChartTheme theme = ChartTheme::automatic(false);
    auto value = reactive::Signal<double>::create(5);
    auto window = WindowSignal::create(std::nullopt);
    ChartDescription d(
        [value] {
          return std::vector<ChartSeries>{ChartSeries::line(num("x", 0), num("y", value.get())),
                                          ChartSeries::line(num("x", 10), num("y", 9))};
        },
        testing::palette_color);
    d.view_window = ViewWindow{window, WindowAxes::X};
    ResolveMemo memo;
    ResolvedView view;
    const ChartRef first = resolve_pass_shared(d, theme, 400, 300, memo, view);
    EXPECT_EQ(resolve_pass_shared(d, theme, 400, 300, memo, view), first);
    EXPECT_TRUE(resolved_chart_eq(*first, resolve_pass(d, theme, 400, 300).chart));

    value.set(6);
    const ChartRef data = resolve_pass_shared(d, theme, 400, 300, memo, view);
    EXPECT_NE(data, first);
    EXPECT_EQ(data->y_scale.low, 6);
    window.set(Window2D{WindowPart::span(2, 4), WindowPart::unrestricted()});
    const ChartRef windowed = resolve_pass_shared(d, theme, 400, 300, memo, view);
    EXPECT_NE(windowed, data);
    EXPECT_EQ(windowed->x_scale.low, 2);
    const ChartRef wider = resolve_pass_shared(d, theme, 500, 300, memo, view);
    EXPECT_NE(wider, windowed);
    EXPECT_EQ(resolve_pass_shared(d, theme, 500, 300, memo, view), wider);
    l10n::set_locale_tag("fr");
    EXPECT_NE(resolve_pass_shared(d, theme, 500, 300, memo, view), wider);
  });
}

// A margins callable takes the place of the fixed margins at every draw, given the canvas size; a
// change of what it reads resolves anew with the new plot, and its absent answer lets the engine
// work the margins out.
TEST(ResolvePass, MarginsCallableIsAskedAtEveryDraw) {
  fresh_thread([] {
    const ChartTheme theme = ChartTheme::automatic(false);
    auto right = reactive::Signal<std::optional<double>>::create(56.0);
    ChartDescription d(
        [] {
          return std::vector<ChartSeries>{ChartSeries::line(num("x", 0), num("y", 1)),
                                          ChartSeries::line(num("x", 10), num("y", 9))};
        },
        testing::palette_color);
    d.margins = PlotMargins{1, 2, 3, 4};
    d.margins_fn = std::make_shared<const MarginsFn>(
        [right](double width, double height) -> std::optional<PlotMargins> {
          if (!right.get()) return std::nullopt;
          // The canvas size is handed in: a quarter of the width stays on the left.
          return PlotMargins{8, width / 4 - 88, height / 15, *right.get()};
        });
    ResolveMemo memo;
    ResolvedView view;
    const ChartRef first = resolve_pass_shared(d, theme, 400, 300, memo, view);
    EXPECT_EQ(first->plot_x, 12);
    EXPECT_EQ(first->plot_y, 8);
    EXPECT_EQ(first->plot_width, 400 - 12 - 56);
    EXPECT_EQ(first->plot_height, 300 - 8 - 20);
    EXPECT_EQ(resolve_pass_shared(d, theme, 400, 300, memo, view), first);

    right.set(90.0);
    const ChartRef wider_room = resolve_pass_shared(d, theme, 400, 300, memo, view);
    EXPECT_NE(wider_room, first);
    EXPECT_EQ(wider_room->plot_width, 400 - 12 - 90);
    EXPECT_EQ(resolve_pass_shared(d, theme, 800, 300, memo, view)->plot_x, 800 / 4 - 88);

    right.set(std::nullopt);
    ChartDescription computed = d;
    computed.margins_fn = nullptr;
    computed.margins = std::nullopt;
    EXPECT_TRUE(resolved_chart_eq(*resolve_pass_shared(d, theme, 400, 300, memo, view),
                                  resolve_pass(computed, theme, 400, 300).chart));
  });
}

TEST(RenderPass, StyleRulesAndLegendHighlight) {
  fresh_thread([] {
    ChartDescription d = two_series(LegendPosition::Bottom);
    auto sel = reactive::Signal<std::vector<Datum>>::create({});
    PointSelection selection{MatchRule{MatchRule::Kind::SameSeries}, sel, false};
    StyleRule rule{{},
                   {std::nullopt, Color{0, 0, 0, 1}},
                   std::make_shared<const Predicate>(Predicate{Predicate::Selected{selection}})};
    d.style_rules.push_back(rule);
    std::vector<Interaction> interactions = {{Interaction::Select{selection, true}}};
    const ResolvedView view = resolve_pass(d, ChartTheme::automatic(false), 500, 300);
    DrawList plain;
    auto items = render_pass(d, plain, view, view.chart, interactions);
    ASSERT_EQ(items.size(), 2u);
    EXPECT_TRUE(items[0].legend);
    // Nothing selected: the rule's second override paints every bar black.
    EXPECT_NE(dump(plain).find("Fill Rect("), std::string::npos);
    EXPECT_EQ(dump(plain).find("rgba(0.2,0.4,0.8,1)\nFill"), std::string::npos);
    Datum declining;
    declining.series = ChartValue::of_text("Declining");
    sel.set({declining});
    DrawList highlighted;
    (void)render_pass(d, highlighted, view, view.chart, interactions);
    EXPECT_NE(dump(highlighted).find("rgba(0.9,0.3,0.2,0.14)"), std::string::npos);
  });
}

// Resolved marks point into the list the data callable answered instead of copying each record;
// whatever changes a mark for one draw (a style rule, a transition frame) works on its own copy,
// so the shared chart that later draws reuse, and the list behind it, stay as resolved.
TEST(ResolvePass, MarksAreSharedAndEditsStayLocal) {
  fresh_thread([] {
    const ChartTheme theme = ChartTheme::automatic(false);
    ChartDescription d = two_series(LegendPosition::Hidden);
    d.style_rules.push_back(StyleRule{{}, {0.5, std::nullopt}, nullptr});  // halves the opacity
    ResolveMemo memo;
    ResolvedView view;
    const ChartRef chart = resolve_pass_shared(d, theme, 400, 300, memo, view);
    ASSERT_EQ(chart->marks.size(), 2u);
    ASSERT_TRUE(memo.marks);
    EXPECT_EQ(chart->marks[0].mark.get(), &(*memo.marks)[0]);
    EXPECT_EQ(chart->marks[1].mark.get(), &(*memo.marks)[1]);

    DrawList first, second;
    (void)render_pass(d, first, view, *chart, {});
    EXPECT_EQ(resolve_pass_shared(d, theme, 400, 300, memo, view), chart);
    (void)render_pass(d, second, view, *chart, {});
    EXPECT_EQ(first, second) << "a style override leaked into the shared chart";
    EXPECT_EQ(chart->marks[0].mark->opacity, 1.0);
    EXPECT_EQ((*memo.marks)[0].opacity, 1.0);

    ResolvedMark copy = chart->marks[1];
    EXPECT_EQ(copy.mark.get(), chart->marks[1].mark.get());
    copy.mark.edit().opacity = 0.25;
    EXPECT_NE(copy.mark.get(), chart->marks[1].mark.get());
    EXPECT_EQ(chart->marks[1].mark->opacity, 1.0);
    ResolvedMark second_copy = copy;  // shares the edited record until it edits it in turn
    second_copy.mark.edit().opacity = 0.75;
    EXPECT_EQ(copy.mark->opacity, 0.25);
    EXPECT_EQ(second_copy.mark->opacity, 0.75);
  });
}

TEST(DrawReadOut, BoxPlacement) {
  fresh_thread([] {
    ResolvedChart c;
    c.plot_x = 100;
    c.plot_y = 50;
    c.plot_width = 300;
    c.plot_height = 200;
    ChartContext ctx;
    ctx.theme = ChartTheme::automatic(false);
    auto box_of = [&](const ReadOut& ro, ReadOutFlags flags = {false, false, false, true}) {
      DrawList list;
      draw_read_out(list, c, ctx, ro, flags, false);
      for (const auto& cmd : list) {
        if (auto* f = cmd.get_if<core::DrawCommand::Fill>()) {
          if (auto* r = f->shape.get_if<Shape::RoundedRect>()) return *r;
        }
      }
      return Shape::RoundedRect{};
    };
    // Title "AB" only: 2 x 6.6 + 12 wide, 13.2 + 12 high, right of the point.
    Shape::RoundedRect box = box_of(ReadOut{"AB", {}, 200, 150});
    EXPECT_DOUBLE_EQ(box.width, 25.2);
    EXPECT_DOUBLE_EQ(box.height, 25.2);
    EXPECT_DOUBLE_EQ(box.x, 210);
    EXPECT_DOUBLE_EQ(box.y, 150 - 12.6);
    // Near the right edge it flips left; near the top it is clamped to the plot.
    box = box_of(ReadOut{"AB", {}, 390, 52});
    EXPECT_DOUBLE_EQ(box.x, 390 - 10 - 25.2);
    EXPECT_DOUBLE_EQ(box.y, 50);
    // Wider than the plot: starts at the plot's left edge.
    box = box_of(ReadOut{std::string(60, 'W'), {}, 150, 150});
    EXPECT_DOUBLE_EQ(box.x, 100);
    // A row with an empty label shows its value only; all flags clear append nothing.
    DrawList rows;
    draw_read_out(rows, c, ctx, ReadOut{"t", {{"", "42", {1, 0, 0, 1}, 0, 0, 42}}, 200, 100},
                  {false, false, false, true}, false);
    EXPECT_NE(dump(rows).find("Text \"42\""), std::string::npos);
    DrawList none;
    draw_read_out(none, c, ctx, ReadOut{"t", {}, 200, 100}, {false, false, false, false}, false);
    EXPECT_TRUE(none.empty());
    // An explicit background of any alpha is drawn at 0.94.
    ctx.theme.background = Color{0.5, 0.5, 0.5, 0.2};
    DrawList bg;
    draw_read_out(bg, c, ctx, ReadOut{"t", {}, 200, 100}, {false, false, false, true}, false);
    EXPECT_NE(dump(bg).find("rgba(0.5,0.5,0.5,0.94)"), std::string::npos);
  });
}

// WCAG contrast of `fg` drawn over the opaque `bg` (both composited over `bg`).
double contrast(Color fg, Color bg) {
  auto channel = [](double c) {
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
  };
  auto luminance = [&](double r, double g, double b) {
    return 0.2126 * channel(r) + 0.7152 * channel(g) + 0.0722 * channel(b);
  };
  const double a = fg.a;
  const double l1 =
      luminance(a * fg.r + (1 - a) * bg.r, a * fg.g + (1 - a) * bg.g, a * fg.b + (1 - a) * bg.b);
  const double l2 = luminance(bg.r, bg.g, bg.b);
  return (std::max(l1, l2) + 0.05) / (std::min(l1, l2) + 0.05);
}

// A row of a faint mark (a pale correlation cell) reads at least 4.5:1 against the box in light
// and dark: its text is in the theme's ink, its colour an opaque swatch before it.
TEST(DrawReadOut, RowsOfFaintMarksStayReadable) {
  fresh_thread([] {
    ResolvedChart c;
    c.plot_x = 0;
    c.plot_y = 0;
    c.plot_width = 300;
    c.plot_height = 200;
    for (bool dark : {false, true}) {
      SCOPED_TRACE(dark ? "dark" : "light");
      ChartContext ctx;
      ctx.theme = ChartTheme::automatic(dark);
      const Color pale{52.0 / 255, 199.0 / 255, 89.0 / 255, 0.2};
      DrawList list;
      draw_read_out(list, c, ctx, ReadOut{"SPY", {{"DIA", "0.10", pale, 0, 0, 0.1}}, 100, 100},
                    {false, false, false, true}, dark);
      std::optional<Color> box;
      bool swatch = false;
      int texts = 0;
      for (const auto& cmd : list) {
        if (const auto* f = cmd.get_if<core::DrawCommand::Fill>()) {
          if (f->shape.get_if<Shape::RoundedRect>()) box = f->paint.get_if<Paint::Solid>()->color;
          if (f->shape.get_if<Shape::Ellipse>()) {
            const Color sw = f->paint.get_if<Paint::Solid>()->color;
            swatch = sw.r == pale.r && sw.g == pale.g && sw.b == pale.b && sw.a == 1.0;
          }
        }
        if (const auto* t = cmd.get_if<core::DrawCommand::Text>()) {
          ++texts;
          ASSERT_TRUE(box.has_value());
          const Color ground = dark ? Color{0.11, 0.11, 0.13, 1} : Color{1, 1, 1, 1};
          EXPECT_GE(contrast(t->style.color, ground), 4.5) << t->text;
        }
      }
      EXPECT_EQ(texts, 2);
      EXPECT_TRUE(swatch);
    }
  });
}

// A draw sets the model's scales and plot but leaves the mark items to the first handler; that
// handler sees the items the eager build makes, followed by the legend of the latest draw only.
TEST(ChartDraw, HitItemsWaitForTheFirstHandler) {
  fresh_thread([] {
    ChartDescription d = two_series(LegendPosition::Bottom);
    auto sel = reactive::Signal<std::vector<Datum>>::create({});
    PointSelection selection{MatchRule{MatchRule::Kind::SameSeries}, sel, false};
    d.interactions = {{Interaction::Select{selection, false}}};
    const ChartDescription eager_d = d;
    ChartState state = ChartState::create(std::move(d));
    DrawList first, second;
    chart_draw(state, first, 500, 300);
    chart_draw(state, second, 500, 300);
    EXPECT_TRUE(state.hit_model->regions.empty());
    ASSERT_TRUE(state.hit_model->x_scale.has_value());
    EXPECT_GT(state.hit_model->plot_width, 0);

    const ChartTheme theme = ChartTheme::automatic(false);
    const ResolvedView view = resolve_pass(eager_d, theme, 500, 300);
    DrawList scratch;
    std::vector<HoverItem> legend =
        render_pass(eager_d, scratch, view, view.chart, {{Interaction::Select{selection, false}}});
    const HitModel eager = build_hit_model(
        view.chart, chart_context(eager_d, view.theme, view.x_axis, view.y_axis), legend);

    const HitModel& lazy = chart_hit_model(state);
    ASSERT_EQ(lazy.regions.size(), eager.regions.size());
    ASSERT_EQ(lazy.regions.size(), 4u);  // two bars, two legend entries
    for (std::size_t i = 0; i < lazy.regions.size(); ++i) {
      EXPECT_EQ(lazy.regions[i].legend, eager.regions[i].legend) << i;
      EXPECT_EQ(lazy.regions[i].series_name, eager.regions[i].series_name) << i;
      EXPECT_EQ(with_texts(lazy, lazy.regions[i]).value_text,
                with_texts(eager, eager.regions[i]).value_text)
          << i;
      EXPECT_EQ(lazy.regions[i].anchor_x, eager.regions[i].anchor_x) << i;
      EXPECT_EQ(lazy.regions[i].anchor_y, eager.regions[i].anchor_y) << i;
    }
    // Hovering a bar selects through the items built on demand.
    chart_on_hover(state, lazy.regions[1].anchor_x, lazy.regions[1].anchor_y,
                   core::GesturePhase::Changed);
    ASSERT_EQ(sel.get_untracked().size(), 1u);
    EXPECT_EQ(sel.get_untracked()[0].series, ChartValue::of_text("Declining"));
    // A redraw of the same chart keeps the built items and renews the legend behind them.
    const HoverItem* items = lazy.regions.data();
    DrawList third;
    chart_draw(state, third, 500, 300);
    EXPECT_EQ(state.hit_model->regions.size(), 4u);
    EXPECT_EQ(state.hit_model->regions.data(), items);
  });
}

// A chart whose handlers only place read-outs finds them without making its mark items, and
// finds what the built items give; the items are made when something needs their shapes.
TEST(ChartDraw, ReadOutsNeedNoItems) {
  fresh_thread([] {
    ChartDescription d = two_series(LegendPosition::Bottom);
    auto read_out = ReadOutSignal::create(std::nullopt);
    auto window = WindowSignal::create(std::nullopt);
    d.interactions = {{Interaction::ReadOutEntry{read_out, HitMode::Column}},
                      {Interaction::PanZoom{window, WindowAxes::X}}};
    const ChartDescription eager_d = d;
    ChartState state = ChartState::create(std::move(d));
    DrawList list;
    chart_draw(state, list, 500, 300);

    const ResolvedView view = resolve_pass(eager_d, ChartTheme::automatic(false), 500, 300);
    DrawList scratch;
    const HitModel eager =
        build_hit_model(view.chart, chart_context(eager_d, view.theme, view.x_axis, view.y_axis),
                        render_pass(eager_d, scratch, view, view.chart, {}));
    const double y = eager.plot_y + eager.plot_height / 2;
    int shown = 0;
    for (double x = eager.plot_x; x <= eager.plot_x + eager.plot_width; x += 10) {
      chart_on_hover(state, x, y, core::GesturePhase::Changed);
      EXPECT_EQ(read_out.get_untracked(), read_out_at(eager, HitMode::Column, x, y)) << x;
      shown += read_out.get_untracked().has_value();
    }
    EXPECT_GT(shown, 0);
    chart_on_drag(state, eager.plot_x + 1, y, core::GesturePhase::Began);
    chart_on_tap(state, eager.plot_x + 1, y);
    EXPECT_EQ(read_out.get_untracked(), read_out_at(eager, HitMode::Column, eager.plot_x + 1, y));
    // A wheel turn pans on the scales the draw set.
    chart_on_scroll(state, 10, 0, eager.plot_x + 1, y);
    EXPECT_TRUE(window.get_untracked().has_value());
    EXPECT_TRUE(state.hit_model->regions.empty());
    EXPECT_EQ(chart_hit_model(state).regions.size(), eager.regions.size());
  });
}

// The line paths of the drawn lists: their segments, in list order.
std::vector<const core::PathSegments*> line_paths(const DrawList& list) {
  std::vector<const core::PathSegments*> out;
  for (const core::DrawCommand& c : list) {
    const auto* stroke = c.get_if<core::DrawCommand::Stroke>();
    const auto* path = stroke != nullptr ? stroke->shape.get_if<core::Shape::Path>() : nullptr;
    if (path != nullptr && path->segments.size() > 2) out.push_back(&path->segments.segments);
  }
  return out;
}

// A redraw that keeps the chart's picture (a hover's read-out drawn over it) hands each frame the
// kept line's segments without copying them: a line of a million points is 56 MB a frame
// otherwise. The frames still draw the same line, and a changed chart draws a line of its own.
TEST(ChartDraw, RedrawsShareTheKeptLine) {
  fresh_thread([] {
    auto last = reactive::Signal<double>::create(9);
    ChartDescription d(
        [last] {
          std::vector<ChartSeries> marks;
          for (int i = 0; i < 50; ++i) {
            marks.push_back(ChartSeries::line(num("n", i), num("v", i == 49 ? last.get() : i % 7)));
          }
          return marks;
        },
        testing::palette_color);
    d.animation.reset();
    auto read_out = ReadOutSignal::create(std::nullopt);
    d.interactions = {{Interaction::ReadOutEntry{read_out, HitMode::Nearest}}};
    ChartState state = ChartState::create(std::move(d));
    DrawList first;
    chart_draw(state, first, 500, 300);
    const HitModel& model = chart_hit_model(state);
    chart_on_hover(state, model.plot_x + model.plot_width / 2, model.plot_y + model.plot_height / 2,
                   core::GesturePhase::Changed);
    ASSERT_TRUE(read_out.get_untracked().has_value());
    DrawList hovered;
    chart_draw(state, hovered, 500, 300);
    ASSERT_EQ(line_paths(first).size(), 1u);
    ASSERT_EQ(line_paths(hovered).size(), 1u);
    EXPECT_EQ(line_paths(first)[0]->size(), 50u);
    EXPECT_TRUE(line_paths(hovered)[0]->shares_with(*line_paths(first)[0]));
    EXPECT_EQ(*line_paths(hovered)[0], *line_paths(first)[0]);

    last.set(3);
    DrawList changed;
    chart_draw(state, changed, 500, 300);
    ASSERT_EQ(line_paths(changed).size(), 1u);
    EXPECT_FALSE(line_paths(changed)[0]->shares_with(*line_paths(first)[0]));
    EXPECT_NE(*line_paths(changed)[0], *line_paths(first)[0]);
  });
}

// A redraw with nothing changed (a hover's read-out, a repeated draw) does not call the data
// callable again, nor resolve again, and draws the same picture; a value the callable reads that
// changes is drawn, the same as a fresh chart of that value draws it; so is a new locale. The draw
// effect stays subscribed to the callable's signals across the draws that kept its marks.
TEST(ChartDraw, UnchangedRedrawKeepsTheMarksUntilAValueChanges) {
  fresh_thread([] {
    auto height = reactive::Signal<double>::create(3);
    auto make = [height](std::shared_ptr<int> calls) {
      ChartDescription d(
          [height, calls] {
            ++*calls;
            return std::vector<ChartSeries>{
                ChartSeries::bar(text("x", "a"), num("y", height.get())),
                ChartSeries::bar(text("x", "b"), num("y", 5))};
          },
          testing::palette_color);
      d.animation.reset();
      d.interactions.push_back(
          {Interaction::ReadOutEntry{ReadOutSignal::create(std::nullopt), HitMode::Column}});
      return d;
    };
    auto drawn_like = [&make](double w) {
      ChartState fresh = ChartState::create(make(std::make_shared<int>(0)));
      DrawList list;
      chart_draw(fresh, list, w, 300);
      return dump(list);
    };
    auto calls = std::make_shared<int>(0);
    ChartState state = ChartState::create(make(calls));
    int draws = 0;
    DrawList last;
    reactive::Effect::create([&] {
      ++draws;
      last = DrawList();
      chart_draw(state, last, 400, 300);
    });
    const std::string first = dump(last);
    const ChartRef resolved = state.resolve_memo->chart;
    ASSERT_TRUE(resolved);

    const HitModel& model = chart_hit_model(state);
    ASSERT_FALSE(model.regions.empty());
    chart_on_hover(state, model.regions[0].anchor_x, model.regions[0].anchor_y,
                   core::GesturePhase::Changed);
    reactive::Runtime::drain();
    EXPECT_EQ(draws, 2) << "the read-out redraws";
    EXPECT_EQ(*calls, 1) << "an unchanged redraw keeps the marks";
    EXPECT_EQ(state.resolve_memo->chart, resolved) << "and the resolved chart";
    EXPECT_NE(dump(last), first) << "the read-out is drawn";
    chart_on_hover(state, 0, 0, core::GesturePhase::Ended);
    reactive::Runtime::drain();
    EXPECT_EQ(dump(last), first);
    EXPECT_EQ(*calls, 1);

    height.set(4);
    reactive::Runtime::drain();
    EXPECT_EQ(*calls, 2) << "a changed value builds the marks again";
    EXPECT_NE(state.resolve_memo->chart, resolved);
    EXPECT_NE(dump(last), first);
    EXPECT_EQ(dump(last), drawn_like(400));

    height.set_if_changed(4);
    reactive::Runtime::drain();
    EXPECT_EQ(*calls, 2);

    l10n::set_locale_tag("fr");
    reactive::Runtime::drain();
    DrawList french;
    chart_draw(state, french, 400, 300);
    EXPECT_EQ(*calls, 3) << "a new locale builds the marks again";
    EXPECT_EQ(dump(french), drawn_like(400));
  });
}

// Marks built again after a change are made in the storage of the list the chart let go: a switch
// from a large list to a small one and back refills the large list's memory, and draws as a chart
// that never switched. A small list leaves the large storage alone.
TEST(ChartDraw, RebuiltMarksReuseTheStorageOfTheListLetGo) {
  fresh_thread([] {
    auto count = reactive::Signal<std::size_t>::create(1000);
    auto make = [count] {
      ChartDescription d(
          [count] {
            const std::size_t n = count.get();
            std::vector<ChartSeries> marks = mark_list(n);
            for (std::size_t i = 0; i < n; ++i) {
              const double x = static_cast<double>(i);
              marks.push_back(ChartSeries::line(num("x", x), num("y", x * x / 1000.0)));
            }
            return marks;
          },
          testing::palette_color);
      d.animation.reset();
      return d;
    };
    auto draw = [](const ChartState& s) {
      DrawList list;
      chart_draw(s, list, 400, 300);
      return dump(list);
    };
    ChartState state = ChartState::create(make());
    const std::string large_drawn = draw(state);
    const ChartSeries* large = state.resolve_memo->marks->data();

    count.set(10);
    reactive::Runtime::drain();
    const std::string small_drawn = draw(state);
    ASSERT_EQ(state.resolve_memo->marks->size(), 10u);
    EXPECT_NE(state.resolve_memo->marks->data(), large) << "a small list is made on its own";
    EXPECT_GE(state.resolve_memo->storage->spare.capacity(), 1000u)
        << "the large list's storage is kept";
    EXPECT_NE(small_drawn, large_drawn);

    count.set(1000);
    reactive::Runtime::drain();
    const std::string again = draw(state);
    ASSERT_EQ(state.resolve_memo->marks->size(), 1000u);
    EXPECT_EQ(state.resolve_memo->marks->data(), large) << "the large list comes back in place";
    EXPECT_EQ(again, large_drawn);
    EXPECT_EQ(again, draw(ChartState::create(make())));
    EXPECT_LT(state.resolve_memo->storage->spare.capacity(), 1000u)
        << "the small list's storage is what is kept now";

    // Outside a chart's data callable, a list is new and takes nothing from any chart.
    const std::vector<ChartSeries> outside = mark_list(1000);
    EXPECT_TRUE(outside.empty());
    EXPECT_GE(outside.capacity(), 1000u);
    EXPECT_NE(outside.data(), large);
  });
}

// A redraw of an unchanged chart (a hover frame, a resize back) appends the commands the chart
// drew last time; a new theme draws anew, and so does a chart with style rules at every draw.
TEST(ChartDraw, UnchangedChartReusesItsCommands) {
  fresh_thread([] {
    bool dark = false;
    auto state_of = [&dark](const ChartDescription& d) {
      ChartState s = ChartState::create(d);
      s.is_dark = [&dark] { return dark; };
      return s;
    };
    auto drawn = [](const ChartState& s) {
      DrawList list;
      chart_draw(s, list, 400, 300);
      return dump(list);
    };
    const ChartDescription d = two_series(LegendPosition::Bottom);
    ChartState state = state_of(d);
    const std::string first = drawn(state);
    const core::DrawCommand* kept = state.render_memo->commands.data();
    ASSERT_FALSE(state.render_memo->commands.empty());
    EXPECT_EQ(drawn(state), first);
    EXPECT_EQ(state.render_memo->commands.data(), kept) << "the second draw reuses the commands";

    dark = true;
    const std::string darker = drawn(state);
    EXPECT_NE(darker, first);
    EXPECT_EQ(darker, drawn(state_of(d)));
    dark = false;
    EXPECT_EQ(drawn(state), first);

    ChartDescription styled = two_series(LegendPosition::Bottom);
    styled.style_rules.push_back(StyleRule{{}, {std::nullopt, Color{0, 0, 0, 1}}, nullptr});
    ChartState rules = state_of(styled);
    const std::string with_rules = drawn(rules);
    EXPECT_TRUE(rules.render_memo->commands.empty()) << "style rules draw anew each time";
    EXPECT_EQ(drawn(rules), with_rules);
  });
}

TEST(ChartDraw, SizeThresholdAppearanceAndHitModel) {
  fresh_thread([] {
    ChartDescription d = two_series(LegendPosition::Automatic);
    ChartState plain = ChartState::create(d);
    DrawList tiny;
    chart_draw(plain, tiny, 2, 300);
    EXPECT_TRUE(tiny.empty());
    EXPECT_FALSE(plain.size->has_value());
    DrawList light;
    chart_draw(plain, light, 400, 300);
    EXPECT_NE(dump(light).find("rgba(0,0,0,0.1)"), std::string::npos);
    EXPECT_TRUE(chart_hit_model(plain).regions.empty());  // no interactions: the model stays empty
    bool dark = true;
    plain.is_dark = [&dark] { return dark; };
    DrawList dark_list;
    chart_draw(plain, dark_list, 400, 300);
    EXPECT_NE(dump(dark_list).find("rgba(1,1,1,0.12)"), std::string::npos);
    // A window given in the wrong order draws the same brush rectangle as the ordered one.
    auto window =
        WindowSignal::create(Window2D{WindowPart::span(3, 1), WindowPart::unrestricted()});
    ChartDescription lines(
        [] {
          return std::vector<ChartSeries>{ChartSeries::line(num("x", 0), num("y", 0)),
                                          ChartSeries::line(num("x", 4), num("y", 4))};
        },
        testing::palette_color);
    lines.animation.reset();
    lines.interactions.push_back({Interaction::Brush{window, WindowAxes::X}});
    ChartState brushed = ChartState::create(lines);
    DrawList reversed, ordered;
    chart_draw(brushed, reversed, 400, 300);
    window.set(Window2D{WindowPart::span(1, 3), WindowPart::unrestricted()});
    chart_draw(brushed, ordered, 400, 300);
    EXPECT_EQ(dump(reversed), dump(ordered));
    EXPECT_EQ(chart_hit_model(brushed).regions.size(), 2u);
    // Export draws at any size.
    DrawList exported;
    chart_draw_static(d, {}, exported, false, 1, 1);
  });
}

}  // namespace
}  // namespace lumo::charts
