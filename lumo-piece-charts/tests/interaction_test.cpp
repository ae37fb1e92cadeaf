/*
 * Checks what pointer, scroll, pinch and key events do to the signals that a chart's interactions
 * write to. Most tests build a description, draw it once through Drawn so that a hit model exists,
 * take positions from that model, send events with the chart_on functions and read the signals
 * back untracked. Events work on the scales and items of the last draw, so a test that needs the
 * effect of a changed window or of new data has to draw again before the next event. A few tests
 * call the pure helpers directly, without a chart.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "chart_fixtures.hpp"
#include "lumo/charts/chart_view.hpp"
#include "lumo/reactive/effect.hpp"

namespace lumo::charts {
namespace {

using testing::fresh_thread;

using testing::num;
using testing::text;

// Three marks "a", "b" and "c" with the values 1, 2 and 3. Category bars give rectangles to hit;
// numeric_x gives line vertices at x = 0, 1 and 2 instead, for tests that convert between pixels
// and numbers.
ChartDescription bars(std::vector<Interaction> interactions, bool numeric_x = false) {
  // numeric_x is captured by value because the description keeps the function after this call has
  // returned.
  ChartDescription d(
      [numeric_x] {
        std::vector<ChartSeries> marks;
        const char* ids[] = {"a", "b", "c"};
        for (int i = 0; i < 3; ++i) {
          ChartSeries m = numeric_x ? ChartSeries::line(num("x", i), num("y", 1 + i))
                                    : ChartSeries::bar(text("x", ids[i]), num("y", 1 + i));
          m.identifier = ids[i];
          // Just the middle mark has a link, which is what the hand cursor test looks for.
          if (i == 1) m.caption = "https://example.org/b";
          marks.push_back(m);
        }
        return marks;
      },
      testing::palette_color);
  d.interactions = std::move(interactions);
  // With no animation, positions in the hit model are not those of a transition under way.
  d.animation.reset();
  return d;
}

// A drawn chart whose hit model knows the three bars.
struct Drawn {
  ChartState state;
  explicit Drawn(ChartDescription d) : state(ChartState::create(std::move(d))) {
    // Drawing fills the hit model, so it has to come before any event or call to centre.
    DrawList list;
    chart_draw(state, list, 400, 300);
  }
  // The anchor point of the item whose datum has `id`.
  std::pair<double, double> centre(const char* id) const {
    for (const HoverItem& i : chart_hit_model(state).regions) {
      if (i.item_datum().id == id) {
        // This is the middle of the rectangle, which lies inside the bar, and not the item's own
        // anchor. std::get throws for other shapes, so centre works with category bars and not
        // with the numeric_x lines.
        const auto& r = std::get<ItemShape::RectShape>(i.shape.shape);
        return {r.x + r.width / 2, r.y + r.height / 2};
      }
    }
    // An unknown id gives NaN, a position at which no shape is hit, so the checks that follow in a
    // test fail.
    return {NAN, NAN};
  }
};

// A datum without an id becomes "?", so the result keeps the length and order of the selection.
std::vector<std::string> ids(const std::vector<Datum>& data) {
  std::vector<std::string> out;
  for (const Datum& d : data) out.push_back(d.id.value_or("?"));
  return out;
}

TEST(InteractionNeeds, PerInteractionList) {
  fresh_thread([] {
    auto sel = reactive::Signal<std::vector<Datum>>::create({});
    auto win = WindowSignal::create(std::nullopt);
    struct Case {
      const char* name;
      std::vector<Interaction> list;
      InteractionNeeds expected;
    };
    // The flag after the target makes the selection follow taps; the hover test below passes false
    // there.
    Interaction::Select tap_only{{MatchRule{}, sel, false}, true, AddMode::Replace, HitMode::Shape};
    // An empty list needs nothing, and every other list here needs keys. Selecting on tap still
    // asks for hover, and the brush asks for taps just when a tap may clear it.
    const Case cases[] = {
        {"empty", {}, {false, false, false, false, false}},
        {"link", {{Interaction::Link{}}}, {true, true, false, false, true}},
        {"select on tap only", {{tap_only}}, {true, true, false, false, true}},
        {"brush",
         {{Interaction::Brush{win, WindowAxes::X, false, false}}},
         {false, false, true, false, true}},
        {"brush clearing on tap",
         {{Interaction::Brush{win, WindowAxes::X, false, true}}},
         {false, true, true, false, true}},
        {"pan zoom",
         {{Interaction::PanZoom{win, WindowAxes::Both}}},
         {false, false, true, true, true}},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      InteractionNeeds n = interaction_needs(c.list);
      // Comparing tuples checks all five flags at once, so a flag that is set without need fails
      // as well as a missing one.
      EXPECT_EQ(std::tuple(n.hover, n.tap, n.drag, n.pan_zoom, n.keys),
                std::tuple(c.expected.hover, c.expected.tap, c.expected.drag, c.expected.pan_zoom,
                           c.expected.keys));
    }
  });
}

// Pins the precedence: the hand flag beats the brush's crosshair, which beats the grab hand of pan
// and zoom. The brush wins although it stands second in the list, so list order does not decide.
TEST(ChartCursor, FollowsHandFlagAndInteractions) {
  fresh_thread([] {
    auto win = WindowSignal::create(std::nullopt);
    auto hand = reactive::Signal<bool>::create(false);
    std::vector<Interaction> both = {{Interaction::PanZoom{win, WindowAxes::X}},
                                     {Interaction::Brush{win, WindowAxes::X, false, false}}};
    EXPECT_EQ(chart_cursor(hand, {}), ChartCursor::Default);
    EXPECT_EQ(chart_cursor(hand, both), ChartCursor::Crosshair);
    EXPECT_EQ(chart_cursor(hand, {both[0]}), ChartCursor::Grab);
    hand.set(true);
    EXPECT_EQ(chart_cursor(hand, both), ChartCursor::Pointer);
  });
}

TEST(ChartSelect, TapReplacesShiftTapToggles) {
  fresh_thread([] {
    auto sel = reactive::Signal<std::vector<Datum>>::create({});
    Interaction::Select s{
        {MatchRule{}, sel, false}, true, AddMode::ToggleWithShift, HitMode::Shape};
    Drawn chart(bars({{s}}));
    std::uint32_t mods = 0;
    // The callback is asked at the time of an event and holds mods by reference, so assigning mods
    // later acts like pressing or releasing a key.
    chart.state.modifiers = [&mods] { return mods; };
    auto [ax, ay] = chart.centre("a");
    auto [bx, by] = chart.centre("b");
    // Counts runs of an effect that reads the selection with get, which subscribes it; the checks
    // use get_untracked and so subscribe to nothing.
    int notified = 0;
    (void)reactive::Effect::create([&] {
      (void)sel.get();
      ++notified;
    });
    chart_on_tap(chart.state, ax, ay);
    EXPECT_EQ(ids(sel.get_untracked()), std::vector<std::string>{"a"});
    // With Shift, "b" joins the selection, giving a, b; the second Shift tap on it takes it out
    // again and leaves a.
    mods = kModShift;
    chart_on_tap(chart.state, bx, by);
    EXPECT_EQ(ids(sel.get_untracked()), (std::vector<std::string>{"a", "b"}));
    chart_on_tap(chart.state, bx, by);
    EXPECT_EQ(ids(sel.get_untracked()), std::vector<std::string>{"a"});
    chart_on_tap(chart.state, 5, 5);  // empty space with Shift: nothing
    EXPECT_EQ(ids(sel.get_untracked()), std::vector<std::string>{"a"});
    mods = 0;
    chart_on_tap(chart.state, 5, 5);  // plain tap on empty space clears
    EXPECT_TRUE(sel.get_untracked().empty());
    // Runs pending effects now. Several writes may be merged into one run, so the check asks for
    // at least two, the first run and one after a change, and not for an exact number.
    reactive::Runtime::flush_now();
    EXPECT_GE(notified, 2);
  });
}

TEST(ChartReadOutAndHover, MoveWritesLeaveClears) {
  fresh_thread([] {
    auto sel = reactive::Signal<std::vector<Datum>>::create({});
    auto ro = ReadOutSignal::create(std::nullopt);
    // Three interactions share one hover: the read-out, a selection that follows the pointer
    // because its tap flag is false, and the link.
    Drawn chart(bars(
        {{Interaction::ReadOutEntry{ro, HitMode::Shape}},
         {Interaction::Select{{MatchRule{}, sel, false}, false, AddMode::Replace, HitMode::Shape}},
         {Interaction::Link{}}}));
    auto [bx, by] = chart.centre("b");
    chart_on_hover(chart.state, bx, by, core::GesturePhase::Changed);
    ASSERT_TRUE(ro.get_untracked().has_value());
    // The title is the category text of the bar's x channel.
    EXPECT_EQ(ro.get_untracked()->title, "b");
    EXPECT_EQ(ids(sel.get_untracked()), std::vector<std::string>{"b"});
    EXPECT_TRUE(chart.state.hand_cursor.get_untracked());  // a caption under a Link
    // The position is still over "b", so it is the Ended phase and not the place that clears the
    // read-out, the selection and the hand.
    chart_on_hover(chart.state, bx, by, core::GesturePhase::Ended);
    EXPECT_FALSE(ro.get_untracked().has_value());
    EXPECT_TRUE(sel.get_untracked().empty());
    EXPECT_FALSE(chart.state.hand_cursor.get_untracked());
  });
}

// A redraw that only shows a read-out keeps the mark items of the hit model (their texts are not
// written again); new data builds them anew.
TEST(ChartReadOutAndHover, RedrawKeepsMarkItemsOfAnUnchangedChart) {
  fresh_thread([] {
    auto ro = ReadOutSignal::create(std::nullopt);
    auto scale = reactive::Signal<double>::create(1);
    ChartDescription d(
        [scale] {
          // Reading scale with get makes the marks depend on it, so setting it later counts as new
          // data.
          return std::vector<ChartSeries>{ChartSeries::bar(text("x", "a"), num("y", scale.get())),
                                          ChartSeries::bar(text("x", "b"), num("y", 2))};
        },
        testing::palette_color);
    d.interactions = {{Interaction::ReadOutEntry{ro, HitMode::Column}}};
    d.animation.reset();
    Drawn chart(std::move(d));
    ASSERT_EQ(chart_hit_model(chart.state).regions.size(), 2u);
    // The address of the item storage stands for its identity: if it is unchanged after the
    // redraw, the items were kept.
    const HoverItem* first = chart_hit_model(chart.state).regions.data();
    const HitModel& m = chart_hit_model(chart.state);
    // Column mode goes by x, so any height within the plot would do.
    chart_on_hover(chart.state, m.regions[1].anchor_x, m.plot_y + m.plot_height / 2,
                   core::GesturePhase::Changed);
    ASSERT_TRUE(ro.get_untracked().has_value());
    DrawList list;
    chart_draw(chart.state, list, 400, 300);
    EXPECT_EQ(chart_hit_model(chart.state).regions.data(), first);
    scale.set(3);
    DrawList after;
    chart_draw(chart.state, after, 400, 300);
    ASSERT_EQ(chart_hit_model(chart.state).regions.size(), 2u);
    // Checks the new value and not the address, since rebuilt items may land in the same memory
    // again.
    EXPECT_EQ(chart_hit_model(chart.state).regions[0].value, 3);
  });
}

// The start of the text decides: web addresses pass, with the scheme in upper case too, and so do
// routes that begin with "#/". The file, javascript and smb schemes are refused.
TEST(ChartLink, OnlyRoutesAndWebLinksReachTheDesktop) {
  EXPECT_TRUE(is_openable_link("https://example.org"));
  EXPECT_TRUE(is_openable_link("HTTP://example.org"));
  EXPECT_TRUE(is_openable_link("#/quotes/AAPL"));
  EXPECT_FALSE(is_openable_link("file:///etc/passwd"));
  EXPECT_FALSE(is_openable_link("javascript:alert(1)"));
  EXPECT_FALSE(is_openable_link("smb://host/share"));
}

TEST(ChartBrush, DragMoveTapAndEscape) {
  fresh_thread([] {
    auto win = WindowSignal::create(std::nullopt);
    // The pan and zoom window starts as 0 to 1, so that a pan by one of the drags below would
    // show.
    auto zoom = WindowSignal::create(Window2D{WindowPart::span(0, 1), WindowPart::unrestricted()});
    Drawn chart(bars({{Interaction::Brush{win, WindowAxes::X, true, true}},
                      {Interaction::PanZoom{zoom, WindowAxes::X}}},
                     true));
    // This reference stays usable for the whole test because nothing is redrawn; the marks are not
    // bound to either window, so the scale keeps covering all data.
    const HitModel& m = chart_hit_model(chart.state);
    const double y = m.plot_y + 10;
    // A drag that begins outside the plot leaves the brush alone.
    chart_on_drag(chart.state, m.plot_x - 5, y, core::GesturePhase::Began);
    // Whether a drag belongs to the brush is settled where it begins, so moving into the plot
    // afterwards does not start one.
    chart_on_drag(chart.state, m.plot_x + 50, y, core::GesturePhase::Changed);
    EXPECT_FALSE(win.get_untracked().has_value());
    // Begin and end at one point: a span with lo = hi.
    const double x1 = *m.x_scale->map_number(0.5);
    chart_on_drag(chart.state, x1, y, core::GesturePhase::Began);
    chart_on_drag(chart.state, x1, y, core::GesturePhase::Ended);
    ASSERT_TRUE(win.get_untracked().has_value());
    // Gives NaN bounds if there is no window or x is unrestricted, so a check fails instead of
    // following a null pointer.
    auto x_span = [&win] {
      auto w = win.get_untracked();
      const WindowPart::Span* s = w ? w->x.as_span() : nullptr;
      return s ? *s : WindowPart::Span{NAN, NAN};
    };
    auto span = x_span();
    // The bound went from data to pixels and back, hence the tolerance. Both ends come from the
    // same pixel, so they are compared exactly.
    EXPECT_NEAR(span.lo, 0.5, 1e-9);
    EXPECT_EQ(span.lo, span.hi);
    // Drawing 0.2 .. 1.5 (starting outside the brush) and then moving it right by half a unit.
    const double x2 = *m.x_scale->map_number(1.5);
    // 0.2 lies outside the brush at 0.5, so a new one is drawn. There is no Changed event in
    // between: Ended alone brings the final position.
    chart_on_drag(chart.state, *m.x_scale->map_number(0.2), y, core::GesturePhase::Began);
    chart_on_drag(chart.state, x2, y, core::GesturePhase::Ended);
    span = x_span();
    EXPECT_NEAR(span.lo, 0.2, 1e-9);
    EXPECT_NEAR(span.hi, 1.5, 1e-9);
    // 1.0 lies inside 0.2 to 1.5, so this drag moves the brush. It shifts by 1.5 - 1.0 = 0.5,
    // giving 0.7 to 2.0 with the width of 1.3 kept.
    const double xm = *m.x_scale->map_number(1.0), xm2 = *m.x_scale->map_number(1.5);
    chart_on_drag(chart.state, xm, y, core::GesturePhase::Began);
    chart_on_drag(chart.state, xm2, y, core::GesturePhase::Ended);
    span = x_span();
    EXPECT_NEAR(span.lo, 0.7, 1e-9);
    EXPECT_NEAR(span.hi, 2.0, 1e-9);
    // The pan-zoom never pans while a brush exists.
    EXPECT_EQ(zoom.get_untracked()->x, WindowPart::span(0, 1));
    // A tap inside the brush keeps it; inside the plot outside the brush clears it.
    chart_on_tap(chart.state, xm2, y);
    EXPECT_TRUE(win.get_untracked().has_value());
    chart_on_tap(chart.state, *m.x_scale->map_number(0.1), y);
    EXPECT_FALSE(win.get_untracked().has_value());
    // Escape clears every window; other keys do nothing.
    chart_on_key(chart.state, "Return");
    EXPECT_TRUE(zoom.get_untracked().has_value());
    chart_on_key(chart.state, "Escape");
    EXPECT_FALSE(zoom.get_untracked().has_value());
  });
}

TEST(ChartBrush, BandAxisHoldsCategoriesBetweenBounds) {
  Scale s;
  s.kind = ScaleKind::Band;
  s.categories = {"a", "b", "c"};
  s.range_end = 300;
  // The bounds come in reverse, 200 before 40, and the answer is still in category order. Equal
  // bands over 0 to 300 have their centres at 50, 150 and 250; the first two lie between 40 and
  // 200.
  EXPECT_EQ(brush_categories(s, 200, 40), (std::vector<std::string>{"a", "b"}));
}

TEST(ChartPanZoom, ScrollAndPinchFactors) {
  fresh_thread([] {
    auto win = WindowSignal::create(std::nullopt);
    Drawn chart(bars({{Interaction::PanZoom{win, WindowAxes::X}}}, true));
    const HitModel& m = chart_hit_model(chart.state);
    // The scale's bounds at the last draw are the base from which each zoom and pan below is
    // computed.
    const double lo = m.x_scale->low, hi = m.x_scale->high;
    const double cx = *m.x_scale->map_number((lo + hi) / 2);
    chart.state.modifiers = [] { return kModPrimary; };
    chart_on_scroll(chart.state, 0, -40, cx, m.plot_y + 5);
    auto span = *win.get_untracked()->x.as_span();
    // Scrolling by -40 zooms in by exp(40 * 0.01), about 1.49, so the old span divided by the new
    // one gives that factor.
    EXPECT_NEAR((hi - lo) / (span.hi - span.lo), std::exp(0.4), 1e-9);
    EXPECT_EQ(win.get_untracked()->y, WindowPart::unrestricted());
    // Pinch: begin, 2, then 3 zoom by 2 and 1.5 from the scales of the (unchanged) last draw.
    const double width = hi - lo;
    chart_on_pinch(chart.state, 1.0, cx, 0, core::GesturePhase::Began);
    chart_on_pinch(chart.state, 2.0, cx, 0, core::GesturePhase::Changed);
    span = *win.get_untracked()->x.as_span();
    EXPECT_NEAR(width / (span.hi - span.lo), 2.0, 1e-9);
    // Pinch scales count from the start of the gesture, so the step from 2 to 3 is a factor of
    // 1.5. It applies to the full width that was last drawn, so the window becomes wider than
    // after the first step; with a draw in between, the two factors would combine to 3.
    chart_on_pinch(chart.state, 3.0, cx, 0, core::GesturePhase::Changed);
    span = *win.get_untracked()->x.as_span();
    EXPECT_NEAR(width / (span.hi - span.lo), 1.5, 1e-9);
    // Without Primary a scroll pans: 10 px right moves the window towards lower x.
    chart.state.modifiers = nullptr;
    win.set(std::nullopt);
    chart_on_scroll(chart.state, 10, 0, cx, 0);
    span = *win.get_untracked()->x.as_span();
    // Data units per pixel: the window follows the content, so 10 px to the right lowers both
    // bounds by ten times this.
    const double per_px = (hi - lo) / m.plot_width;
    EXPECT_NEAR(span.lo, lo - 10 * per_px, 1e-9);
    // Degenerate factors are ignored.
    const auto before = win.get_untracked();
    // The span is divided by the factor, so neither 0 nor NaN could give a usable window.
    chart_zoom(win, WindowAxes::X, m, cx, 0, 0.0);
    chart_zoom(win, WindowAxes::X, m, cx, 0, NAN);
    EXPECT_EQ(win.get_untracked(), before);
  });
}

// Zooming in far stops at a span whose tick labels still differ; it neither reaches spans where
// every label reads the same nor falls back to all data.
TEST(ChartPanZoom, ZoomStopsWhereLabelsStayDistinct) {
  fresh_thread([] {
    struct Case {
      double centre;
      double factor;
    };
    // Twelve steps of a thousandfold zoom would ask for a factor of 1e36, far beyond what a double
    // can resolve near 1000. The other centres try a large value, zero and a negative fraction.
    const Case cases[] = {{1000, 1e3}, {1e6, 10}, {0, 1e4}, {-250.5, 1e2}};
    for (const Case& c : cases) {
      SCOPED_TRACE(::testing::Message() << "centre " << c.centre << " factor " << c.factor);
      auto win = WindowSignal::create(std::nullopt);
      ChartDescription d(
          [centre = c.centre] {
            std::vector<ChartSeries> marks;
            for (int i = -1; i <= 1; ++i) {
              marks.push_back(ChartSeries::line(num("x", centre + i), num("y", 1 + i * i)));
            }
            return marks;
          },
          testing::palette_color);
      d.interactions = {{Interaction::PanZoom{win, WindowAxes::X}}};
      // Feeds the window back into the chart, so that each draw shows the zoomed range.
      d.view_window = ViewWindow{win, WindowAxes::X};
      d.animation.reset();
      Drawn chart(std::move(d));
      for (int step = 0; step < 12; ++step) {
        // Fetched anew in each step, since the draw at the end of the loop updates the model.
        const HitModel& m = chart_hit_model(chart.state);
        chart_zoom(win, WindowAxes::X, m, m.plot_x + m.plot_width / 2, 0, c.factor);
        const std::optional<Window2D> window = win.get_untracked();
        ASSERT_TRUE(window.has_value());
        const auto* span = window->x.as_span();
        // A null span would mean that x had become unrestricted, that is, back to all data.
        ASSERT_NE(span, nullptr) << "step " << step;
        // Resolves the chart with the new window to get its tick labels, at the same size as the
        // draws.
        const ResolvedView view =
            resolve_pass(*chart.state.description, ChartTheme::automatic(false), 400, 300);
        std::vector<std::string> labels;
        for (const Tick& t : view.chart.x_ticks) labels.push_back(t.label);
        // With fewer than two labels the loop below would compare nothing and the step would pass
        // unchecked.
        ASSERT_GE(labels.size(), 2u) << "step " << step;
        for (std::size_t i = 1; i < labels.size(); ++i) {
          EXPECT_NE(labels[i - 1], labels[i])
              << "step " << step << " span " << span->lo << ".." << span->hi;
        }
        // Makes the narrowed range the base of the next step; without this draw each zoom would
        // start again from the same scales.
        DrawList list;
        chart_draw(chart.state, list, 400, 300);
      }
      const std::optional<Window2D> window = win.get_untracked();
      const auto* span = window->x.as_span();
      // After all steps the window still has a width and still contains the point that was zoomed
      // in on.
      EXPECT_GT(span->hi - span->lo, 0.0);
      EXPECT_LE(span->lo, c.centre);
      EXPECT_GE(span->hi, c.centre);
    }
  });
}

}  // namespace
}  // namespace lumo::charts
