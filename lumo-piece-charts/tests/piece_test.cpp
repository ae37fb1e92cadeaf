/*
 * Builds chart pieces in a fake widget tree and checks what they draw, which input they take and
 * which signals they write. bars makes the description, and build_chart mounts it, gives the
 * canvas its size and drains the runtime. A test then emits events on the canvas's widget or
 * changes a signal, drains again, and reads the draw list, the cursor or the signals. The drain
 * has to come before the checks, as effects of an event or a signal are expected only after it.
 * Tests that set a modifier override or a frame scheduler take it out again.
 */
#include "lumo/charts/piece.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "chart_fixtures.hpp"
#include "lumo/charts/registry.hpp"
#include "lumo/charts/text_measure.hpp"
#include "lumo/core/app/appearance.hpp"
#include "lumo/core/events.hpp"
#include "lumo/core/layout/frame.hpp"
#include "lumo/core/shell.hpp"
#include "lumo/core/testing/recording_shell.hpp"
#include "lumo/core/testing/tree_harness.hpp"
#include "lumo/core/tree.hpp"
#include "lumo/pieces/builder.hpp"
#include "lumo/reactive/owner.hpp"
#include "lumo/reactive/runtime.hpp"

namespace lumo::charts {
namespace {

using core::GestureKind;
using core::NodeId;
using core::testing::FakeWidget;
using core::testing::TreeHarness;
using reactive::Runtime;
using testing::fresh_thread;

using testing::num;
using testing::text;

// Three bars a, b, c of heights `a`, 2 and 3; "b" carries a link caption.
ChartDescription bars(reactive::Signal<double> a, std::vector<Interaction> interactions) {
  // The signal is captured by value and read inside the function that makes the marks, not before
  // it. A later change of the signal can therefore redraw the chart, which the transition test
  // relies on.
  ChartDescription d(
      [a] {
        std::vector<ChartSeries> marks;
        const char* ids[] = {"a", "b", "c"};
        for (int i = 0; i < 3; ++i) {
          // Only the first bar follows the signal; the others are 1.0 + 1 = 2 and 1.0 + 2 = 3.
          ChartSeries m = ChartSeries::bar(text("x", ids[i]), num("y", i == 0 ? a.get() : 1.0 + i));
          m.identifier = ids[i];
          if (i == 1) m.caption = "https://example.org/b";
          marks.push_back(m);
        }
        return marks;
      },
      testing::palette_color);
  d.interactions = std::move(interactions);
  // With no animation a change shows its end state after one drain, so draw lists can be compared
  // directly. The transition test puts its own animation back.
  d.animation.reset();
  return d;
}

// A chart built under the harness root, laid out at the root's size and drawn.
struct Built {
  // The outermost node the piece returns. The canvas lies one level below it, or two when a
  // context menu wraps the fill node.
  NodeId outer;
  NodeId canvas;
  FakeWidget* widget = nullptr;
};

// Layout runs first, then the canvas is told its size, and the drain lets the drawing happen.
// Callers may read widget->drawing as soon as this returns.
Built build_chart(TreeHarness& h, ChartDescription d) {
  Built b;
  b.outer = ChartPiece{std::move(d)}.build(h.root());
  // The optional is dereferenced unchecked, so the piece must have a native node, here the canvas.
  b.canvas = *core::tree::native_node(b.outer);
  b.widget = h.widget(b.canvas);
  core::tree::relayout();
  // The positions in the tests assume this size: 400 and 300 are the middle of the canvas.
  core::dispatch_event(b.canvas.bits(), core::ev::Resized{800, 600});
  Runtime::drain();
  return b;
}

// The fill commands of a list, one per line.
std::string fills(const DrawList& list) {
  // Strokes and texts are left out, so two drawings compare equal when their filled shapes agree,
  // whatever their labels and grid lines do.
  std::string out;
  for (const core::DrawCommand& c : list) {
    if (c.get_if<core::DrawCommand::Fill>() == nullptr) continue;
    // The dump takes a whole list, so each command is wrapped in a list of its own.
    DrawList one;
    one.push(c);
    out += testing::dump(one);
  }
  return out;
}

// A widget that has not been drawn counts as 0 instead of dereferencing an empty drawing.
std::size_t command_count(const FakeWidget* w) {
  return w->drawing ? w->drawing->size() : 0;
}

// The centre of the bar with `id`, from the drawn fill commands (bars are drawn in data order).
std::pair<double, double> bar_centre(const FakeWidget* w, int index) {
  // Counts the bars met so far. Fills that are not rectangles, or are too wide, do not advance it,
  // so index 0 is the first bar even when a background is drawn before it.
  int seen = 0;
  for (const core::DrawCommand& c : *w->drawing) {
    const auto* f = c.get_if<core::DrawCommand::Fill>();
    if (!f) continue;
    const core::Shape::Rect* r = nullptr;
    if (const auto* rr = f->shape.get_if<core::Shape::RoundedRect>()) {
      // A rounded rectangle is another type than Rect, so its bounds are copied. The copy is
      // static because r still points at it after this block ends; the next rounded bar overwrites
      // it.
      static thread_local core::Shape::Rect tmp;
      tmp = {rr->x, rr->y, rr->width, rr->height};
      r = &tmp;
    } else {
      r = f->shape.get_if<core::Shape::Rect>();
    }
    // Three bands on a canvas 800 wide are at most 800 / 3, about 267, wide, so the limit of 300
    // cannot drop a bar.
    if (!r || r->width > 300) continue;  // the background, if any
    if (seen++ == index) return {r->x + r->width / 2, r->y + r->height / 2};
  }
  // NaN stands for a bar that was not found; a caller has to test for it before using the point in
  // an event.
  return {NAN, NAN};
}

// The piece puts the tree's measurer in place of the estimate when it builds (the window test
// shows GTK answering through it); a measurer the application installed before stays, with its
// cache.
TEST(ChartPiece, BuildKeepsAnInstalledMeasurer) {
  fresh_thread([] {
    TreeHarness h;
    int calls = 0;
    // The width of 7 for every text marks an answer as coming from this measurer, and the counter
    // tells a fresh measurement from a cached one.
    set_text_measurer([&calls](std::string_view, const FontSpec&) -> std::optional<TextMetrics> {
      ++calls;
      return TextMetrics{0, 0, 7, 9, 7, 9, 8, 6};
    });
    // Puts one text in the cache before the chart is built, so that there is something the build
    // could lose.
    EXPECT_EQ(measure_text("kept", FontSpec{}).width, 7);
    const std::size_t cached = text_measure_cache_size();
    (void)build_chart(h, bars(reactive::Signal<double>::create(2.0), {}));
    EXPECT_GE(text_measure_cache_size(), cached);
    // Taken after the build, which may measure labels of its own. From here "kept" must add no
    // call and "new text" exactly one.
    const int before = calls;
    EXPECT_EQ(measure_text("kept", FontSpec{}).width, 7);
    EXPECT_EQ(calls, before) << "the cache of the installed measurer was dropped";
    EXPECT_EQ(measure_text("new text", FontSpec{}).width, 7);
    EXPECT_EQ(calls, before + 1);
    // The measurer refers to the local counter, so it is taken out before the counter goes away.
    set_text_measurer(nullptr);
  });
}

// Answers every measurement and keeps the weight numbers it was asked with.
class WeightRecordingShell final : public core::ShellServices {
 public:
  explicit WeightRecordingShell(std::vector<std::uint16_t>& weights) : weights_(weights) {}
  std::optional<core::TextMetrics> measure_text(std::string_view,
                                                const core::FontSpec& font) override {
    weights_.push_back(font.weight);
    return core::TextMetrics{{0, 0, 20, 10}, {20, 12}, 10, 7};
  }

 private:
  // The vector belongs to the test. The tree takes ownership of the shell, and the test still
  // reads the weights through its own variable.
  std::vector<std::uint16_t>& weights_;
};

// The description's weight reaches the drawn labels as its code and the measurer as its weight
// number; the default weight draws with none and measures as 400.
TEST(ChartPiece, FontWeightReachesTheLabelsAndTheirMeasure) {
  struct Case {
    core::FontWeight weight;
    // The code counts in steps of a hundred from UltraLight: code 0 measures as 100, 6 as 700 and
    // 8 as 900.
    std::optional<std::uint8_t> drawn;
    std::uint16_t measured;
  };
  const Case cases[] = {
      {core::FontWeight::Default, std::nullopt, 400},
      {core::FontWeight::UltraLight, 0, 100},
      {core::FontWeight::Bold, 6, 700},
      {core::FontWeight::Black, 8, 900},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.weight));
    fresh_thread([&c] {
      TreeHarness h;
      std::vector<std::uint16_t> weights;
      // The shell is set before the build because the labels are measured while the chart is built
      // and first drawn; set later, it would miss those calls.
      h.tree().set_shell(std::make_unique<WeightRecordingShell>(weights));
      ChartDescription d = bars(reactive::Signal<double>::create(1.0), {});
      d.font_weight = c.weight;
      Built b = build_chart(h, std::move(d));
      // Without this count the loop would also pass for a drawing that has no text at all.
      int texts = 0;
      for (const core::DrawCommand& command : *b.widget->drawing) {
        const auto* t = command.get_if<core::DrawCommand::Text>();
        if (!t) continue;
        ++texts;
        EXPECT_EQ(t->style.weight, c.drawn) << t->text;
      }
      EXPECT_GT(texts, 0) << "the axes are labelled";
      ASSERT_FALSE(weights.empty());
      for (std::uint16_t w : weights) EXPECT_EQ(w, c.measured);
      // Building the chart has put the tree's measurer in place, so it is cleared at the end of
      // each case.
      set_text_measurer(nullptr);
    });
  }
}

// The x axis stands at the bottom unless its side is Top; the y axis at the left unless its side is
// Trailing. Each label is drawn on its axis's side of the 800 x 600 canvas, aligned away from the
// plot.
TEST(ChartPiece, AxisSidesPlaceTheLabels) {
  struct Case {
    // The last case gives each axis a side that only the other one has. Such a side is ignored,
    // and both axes stay at their default places.
    const char* name;
    AxisSide x_side;
    AxisSide y_side;
    bool top;
    bool right;
  };
  const Case cases[] = {
      {"default", AxisSide::Default, AxisSide::Default, false, false},
      {"top and trailing", AxisSide::Top, AxisSide::Trailing, true, true},
      {"each other's side", AxisSide::Trailing, AxisSide::Top, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fresh_thread([&c] {
      TreeHarness h;
      ChartDescription d = bars(reactive::Signal<double>::create(1.0), {});
      d.x_axis.side = c.x_side;
      d.y_axis.side = c.y_side;
      Built b = build_chart(h, std::move(d));
      int x_labels = 0, y_labels = 0;
      for (const core::DrawCommand& command : *b.widget->drawing) {
        const auto* t = command.get_if<core::DrawCommand::Text>();
        if (!t) continue;
        SCOPED_TRACE(t->text);
        // Labels are told apart by their text: the bar names belong to the x axis, and texts of
        // digits and dots only to the y axis. An axis title such as "x" matches neither and is not
        // checked.
        if (t->text == "a" || t->text == "b" || t->text == "c") {
          ++x_labels;
          // Half of the height of 600 separates top from bottom; 400 does the same for left and
          // right below.
          EXPECT_EQ(t->y < 300, c.top);
          EXPECT_EQ(t->style.valign, c.top ? core::TextVAlign::Bottom : core::TextVAlign::Top);
        } else if (t->text.find_first_not_of("0123456789.") == std::string::npos) {
          ++y_labels;
          EXPECT_EQ(t->x > 400, c.right);
          EXPECT_EQ(t->style.halign, c.right ? core::TextHAlign::Start : core::TextHAlign::End);
        }
      }
      EXPECT_EQ(x_labels, 3);
      EXPECT_GT(y_labels, 1);
    });
  }
}

// Each interaction list asks for its own gestures, key input and cursor, and an empty list must
// leave the canvas without any. The cases share one tree, so each one ends its chart before the
// next is built.
TEST(ChartPiece, DecoratorsFollowTheInteractionList) {
  fresh_thread([] {
    TreeHarness h;
    auto scale = reactive::Signal<double>::create(1.0);
    auto sel = reactive::Signal<std::vector<Datum>>::create({});
    auto win = WindowSignal::create(std::nullopt);
    Interaction::Select tap_only{{MatchRule{}, sel, false}, true, AddMode::Replace, HitMode::Shape};
    struct Case {
      const char* name;
      std::vector<Interaction> list;
      // Compared as a list, so the order in which the gestures are requested counts as well.
      std::vector<GestureKind> gestures;
      bool keys;
      // The cursor right after the build. A link shows its hand only while the pointer is over a
      // linked bar, so its case still expects "default" here.
      const char* cursor;
    };
    const Case cases[] = {
        {"empty", {}, {}, false, "default"},
        {"link", {{Interaction::Link{}}}, {GestureKind::Hover, GestureKind::Tap}, true, "default"},
        {"select on tap only",
         {{tap_only}},
         {GestureKind::Hover, GestureKind::Tap},
         true,
         "default"},
        {"brush",
         {{Interaction::Brush{win, WindowAxes::X, false, false}}},
         {GestureKind::Drag},
         true,
         "crosshair"},
        {"pan zoom",
         {{Interaction::PanZoom{win, WindowAxes::Both}}},
         {GestureKind::Drag, GestureKind::Pan, GestureKind::Pinch},
         true,
         "grab"},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      // An owner for each case lets the test end the chart's reactive side by itself, apart from
      // removing its nodes.
      const auto owner = reactive::Owner::create();
      Built b = reactive::with_owner(owner, [&] { return build_chart(h, bars(scale, c.list)); });
      // Only the fill decorator makes a node: the canvas is its one child, and gestures, cursor
      // and key input land on the canvas's widget through it.
      EXPECT_EQ(core::tree::kind_of(b.outer), "lumo.layout");
      EXPECT_EQ(core::tree::first_child(b.outer), b.canvas);
      EXPECT_EQ(core::tree::kind_of(b.canvas), "lumo.canvas");
      EXPECT_EQ(b.widget->gestures, c.gestures);
      EXPECT_EQ(b.widget->cursor, c.cursor);
      EXPECT_EQ(key_input::contains(b.outer), c.keys);
      EXPECT_EQ(key_input::contains(b.canvas), c.keys);
      EXPECT_GT(command_count(b.widget), 0u) << "the chart is drawn at the laid-out size";
      // The owner goes before the nodes, so the next check shows that key input ends with the
      // owner and not with the removal of the canvas.
      reactive::Owner::dispose(owner);
      EXPECT_FALSE(key_input::contains(b.canvas)) << "key input ends with the chart";
      core::tree::remove(b.outer);
    }
  });
}

// One chart carries four interactions, and the steps build on each other: the selection made by
// the taps and the window made by the drag must both still be there when Escape clears them.
TEST(ChartPiece, PointerAndKeyEventsReachTheInteractions) {
  fresh_thread([] {
    TreeHarness h;
    auto scale = reactive::Signal<double>::create(1.0);
    auto ro = ReadOutSignal::create(std::nullopt);
    auto sel = reactive::Signal<std::vector<Datum>>::create({});
    auto win = WindowSignal::create(std::nullopt);
    Built b = build_chart(
        h, bars(scale,
                {{Interaction::ReadOutEntry{ro, HitMode::Shape}},
                 {Interaction::Select{
                     {MatchRule{}, sel, false}, true, AddMode::ToggleWithShift, HitMode::Shape}},
                 {Interaction::Link{}},
                 {Interaction::Brush{win, WindowAxes::X, false, false}}}));
    // The size of the drawing without an overlay. The hover must raise it, and the end of the
    // hover must bring it back to exactly this number.
    const std::size_t plain = command_count(b.widget);
    // The centres are read before the first hover, while the fills are those of the bare chart.
    auto [ax, ay] = bar_centre(b.widget, 0);
    auto [bx, by] = bar_centre(b.widget, 1);
    ASSERT_FALSE(std::isnan(bx));

    // Hover over the linked bar: read-out written, hand cursor shown, overlay drawn.
    core::testing::emit(*b.widget, core::ev::Hovered{bx, by, core::GesturePhase::Changed});
    Runtime::drain();
    ASSERT_TRUE(ro.get_untracked().has_value());
    EXPECT_EQ(ro.get_untracked()->title, "b");
    EXPECT_EQ(b.widget->cursor, "pointer");
    EXPECT_GT(command_count(b.widget), plain);
    core::testing::emit(*b.widget, core::ev::Hovered{bx, by, core::GesturePhase::Ended});
    Runtime::drain();
    EXPECT_FALSE(ro.get_untracked().has_value());
    EXPECT_EQ(b.widget->cursor, "crosshair") << "the brush's cursor once the hand is gone";
    EXPECT_EQ(command_count(b.widget), plain);

    // Taps select; with Shift held (as the tree reports it) they add.
    auto tap_ids = [&] {
      std::vector<std::string> out;
      for (const Datum& d : sel.get_untracked()) out.push_back(d.id.value_or("?"));
      return out;
    };
    // Without Shift the tap replaces the selection, which leaves "a" alone.
    core::testing::emit(*b.widget, core::ev::TappedAt{ax, ay});
    Runtime::drain();
    EXPECT_EQ(tap_ids(), std::vector<std::string>{"a"});
    core::input::set_modifier_override(core::input::Modifiers{.shift = true});
    core::testing::emit(*b.widget, core::ev::TappedAt{bx, by});
    Runtime::drain();
    // Reset only after the drain, so the tap is handled with Shift held, and before the drag,
    // which runs without it.
    core::input::set_modifier_override(std::nullopt);
    EXPECT_EQ(tap_ids(), (std::vector<std::string>{"a", "b"}));

    // A drag across the plot brushes; the brush rectangle is drawn; Escape clears everything.
    core::testing::emit(*b.widget, core::ev::Dragged{ax, ay, 0, 0, core::GesturePhase::Began});
    core::testing::emit(*b.widget,
                        core::ev::Dragged{bx, by, bx - ax, 0, core::GesturePhase::Changed});
    // The last event reports a travel of 0, yet the brush must keep the range reached by the event
    // before it, from "a" to "b".
    core::testing::emit(*b.widget, core::ev::Dragged{bx, by, 0, 0, core::GesturePhase::Ended});
    Runtime::drain();
    ASSERT_TRUE(win.get_untracked().has_value());
    const std::optional<Window2D> brush = win.get_untracked();
    // On an axis of names the window holds the list of covered categories instead of a numeric
    // span.
    const auto* brushed = std::get_if<WindowPart::Categories>(&brush->x.part);
    ASSERT_NE(brushed, nullptr);
    EXPECT_EQ(brushed->items, (std::vector<std::string>{"a", "b"}));
    core::testing::emit(*b.widget, core::ev::KeyPressed{"Escape", core::KeyModifiers::None});
    Runtime::drain();
    EXPECT_FALSE(win.get_untracked().has_value());
    EXPECT_TRUE(sel.get_untracked().empty());
  });
}

// The marks run from x = 0 to 10, so the full span is 10 and every expected span below is a
// fraction of it.
TEST(ChartPiece, ScrollAndPinchZoomTheWindow) {
  fresh_thread([] {
    TreeHarness h;
    auto win = WindowSignal::create(std::nullopt);
    ChartDescription d(
        [] {
          std::vector<ChartSeries> marks;
          for (int i = 0; i <= 10; ++i)
            marks.push_back(ChartSeries::line(num("x", i), num("y", i)));
          return marks;
        },
        testing::palette_color);
    d.interactions = {{Interaction::PanZoom{win, WindowAxes::X}}};
    // The same signal is written by the pan and zoom interaction and read as the chart's view, so
    // each zoom starts from the window the last one left.
    d.view_window = ViewWindow{win, WindowAxes::X};
    d.animation.reset();
    Built b = build_chart(h, std::move(d));
    // Needs a window to be set, as the optional is dereferenced unchecked. A window that is not a
    // span gives NaN, which fails the comparison.
    auto span = [&] {
      const std::optional<Window2D> w = win.get_untracked();
      const WindowPart::Span* s = w->x.as_span();
      return s ? s->hi - s->lo : NAN;
    };
    // A pinch to twice the size halves the visible span; the next event of the same pinch
    // zooms by the ratio to the previous scale only.
    core::testing::emit(*b.widget, core::ev::Pinched{2.0, 400, 300, core::GesturePhase::Began});
    Runtime::drain();
    ASSERT_TRUE(win.get_untracked().has_value());
    EXPECT_NEAR(span(), 5.0, 1e-6);
    core::testing::emit(*b.widget, core::ev::Pinched{4.0, 400, 300, core::GesturePhase::Changed});
    Runtime::drain();
    // The scale went from 2 to 4, a ratio of 2, so 5 becomes 2.5. Applying the whole scale of 4
    // again would give 1.25.
    EXPECT_NEAR(span(), 2.5, 1e-6);
    // Ctrl + scroll zooms by exp(-0.01 dy); plain scroll pans.
    win.set(std::nullopt);
    Runtime::drain();
    core::input::set_modifier_override(core::input::Modifiers{.primary = true});
    // With dy = -100 ln 2 the factor is exp(0.01 * 100 ln 2) = 2, so the full span of 10 shrinks
    // to 5.
    core::testing::emit(*b.widget, core::ev::Scrolled{0, -100 * std::log(2.0), 400, 300,
                                                      core::GesturePhase::Changed});
    Runtime::drain();
    core::input::set_modifier_override(std::nullopt);
    EXPECT_NEAR(span(), 5.0, 1e-6);
  });
}

// Follows one transition from its start to its end by ticking the root widget by hand, then ends
// the chart in the middle of a second one.
TEST(ChartPiece, TransitionsRunOnTheWindowFrameTicks) {
  fresh_thread([] {
    TreeHarness h;
    core::frame::install_scheduler(core::frame::tree_tick_scheduler());
    auto scale = reactive::Signal<double>::create(1.0);
    const auto owner = reactive::Owner::create();
    ChartDescription d = bars(scale, {});
    d.intro = 0;
    // The duration of 1000 matches one unit of tick time: started at 10.0, the transition is half
    // way at 10.5 and done at 11.0.
    d.animation = AnimationSpec{EasingCurve{}, 1000, 0, 0, 0};
    Built b = reactive::with_owner(owner, [&] { return build_chart(h, std::move(d)); });
    // A copy, because the widget's drawing is replaced by every later redraw.
    const auto before = *b.widget->drawing;
    EXPECT_TRUE(h.root_widget()->ticks.empty()) << "the first draw starts no transition";

    scale.set(3.0);
    Runtime::drain();
    const auto start = *b.widget->drawing;
    EXPECT_EQ(fills(start), fills(before)) << "the transition starts where the chart stood";
    ASSERT_EQ(h.root_widget()->ticks.size(), 1u);
    EXPECT_EQ(h.log().tick(h.root_widget(), 10.0), 1u);  // the first frame records the start
    Runtime::drain();
    EXPECT_EQ(h.log().tick(h.root_widget(), 10.5), 1u);
    Runtime::drain();
    const auto middle = *b.widget->drawing;
    EXPECT_NE(fills(middle), fills(before));
    EXPECT_EQ(h.log().tick(h.root_widget(), 11.0), 1u);  // finished
    Runtime::drain();
    EXPECT_TRUE(h.root_widget()->ticks.empty());
    const auto end = *b.widget->drawing;
    EXPECT_NE(fills(end), fills(middle));
    // The expected end state is drawn without the tree, from a new description that reads the same
    // signal, now at 3.0, and at the same size.
    DrawList target;
    chart_draw_static(bars(scale, {}), {}, target, false, 800, 600);
    EXPECT_EQ(fills(end), fills(target)) << "the last frame shows the target";

    // A transition cut short by the chart's end asks for no more frames.
    scale.set(1.0);
    Runtime::drain();
    ASSERT_EQ(h.root_widget()->ticks.size(), 1u);
    // A tick is still requested at this point. Once the owner is gone, the tick below must find
    // nothing to run.
    reactive::Owner::dispose(owner);
    EXPECT_EQ(h.log().tick(h.root_widget(), 12.0), 0u);
    core::frame::install_scheduler(nullptr);
  });
}

TEST(ChartPiece, RegistryEntriesAndContextMenu) {
  fresh_thread([] {
    TreeHarness h;
    auto scale = reactive::Signal<double>::create(1.0);
    auto registry = std::make_shared<ChartRegistry>();
    const auto scope = reactive::Owner::create();
    // The chart finds the registry through the context of its owner, so both charts are built
    // under this scope or a child of it.
    reactive::provide_context(scope, registry);

    // Without a provider: registered, no context menu, the fill node is outermost.
    const auto first_owner = reactive::with_owner(scope, [] { return reactive::Owner::create(); });
    Built first =
        reactive::with_owner(first_owner, [&] { return build_chart(h, bars(scale, {})); });
    EXPECT_EQ(core::tree::first_child(first.outer), first.canvas);
    EXPECT_FALSE(core::tree::context_menu_of(first.outer).has_value());
    // This removes the nodes only. first_owner lives on, so the first chart is still listed as id
    // 0 further down.
    core::tree::remove(first.outer);

    registry->set_context_menu_provider(std::make_shared<const ContextMenuProvider>([] {
      core::MenuItem item;
      item.label = "Export chart";
      return std::vector<core::MenuItem>{item};
    }));
    Built second = reactive::with_owner(scope, [&] { return build_chart(h, bars(scale, {})); });
    // The context-menu node wraps the fill node.
    std::optional<NodeId> fill = core::tree::first_child(second.outer);
    ASSERT_TRUE(fill.has_value());
    EXPECT_EQ(core::tree::first_child(*fill), second.canvas);
    std::optional<core::MenuProducer> menu = core::tree::context_menu_of(second.outer);
    ASSERT_TRUE(menu.has_value());
    // The first dereference opens the optional and the second reaches the function that makes the
    // entries.
    std::vector<core::MenuItem> entries = (**menu)();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].label, "Export chart");

    std::vector<std::uint64_t> ids;
    registry->for_each([&](const RegistryEntry& e) {
      ids.push_back(e.id);
      EXPECT_EQ(*e.size, std::pair(800.0, 600.0)) << "the size of the last draw " << e.id;
    });
    EXPECT_EQ(ids, (std::vector<std::uint64_t>{0, 1}));
    reactive::Owner::dispose(first_owner);
    EXPECT_EQ(registry->size(), 1u);
  });
}

// Two charts share one tree: one has no theme set and follows the appearance, the other has the
// light theme set explicitly and must stay as it is.
TEST(ChartPiece, AutomaticThemeFollowsTheAppearance) {
  fresh_thread([] {
    TreeHarness h;
    // Shared with the shell that the tree takes over, so the test can still switch its dark flag
    // afterwards.
    auto shell = std::make_shared<core::testing::ShellLog>();
    h.tree().set_shell(std::make_unique<core::testing::RecordingShell>(shell, h.log()));
    auto scale = reactive::Signal<double>::create(1.0);
    Built automatic = build_chart(h, bars(scale, {}));
    ChartDescription fixed_d = bars(scale, {});
    fixed_d.theme = ChartTheme::automatic(false);
    Built fixed = build_chart(h, std::move(fixed_d));
    const std::string light = testing::dump(*automatic.widget->drawing);
    const core::DrawListRef fixed_light = fixed.widget->drawing;
    EXPECT_NE(light.find("rgba(0,0,0,0.1)"), std::string::npos) << light;

    shell->dark = true;
    // Setting the flag changes only what the shell reports. The refresh passes it on, and the
    // drain then redraws the automatic chart.
    core::appearance::refresh_dark();
    Runtime::drain();
    const std::string dark = testing::dump(*automatic.widget->drawing);
    EXPECT_NE(dark.find("rgba(1,1,1,0.12)"), std::string::npos) << dark;
    EXPECT_EQ(dark.find("rgba(0,0,0,0.1)"), std::string::npos);
    EXPECT_EQ(fixed.widget->drawing, fixed_light) << "an explicit theme is not redrawn";
  });
}

}  // namespace
}  // namespace lumo::charts
