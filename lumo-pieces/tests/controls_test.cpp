// Buttons, dividers, progress bars, toggles, text fields, sliders and pickers on the recording
// renderer.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "lumo/core/events.hpp"
#include "lumo/core/piece_props.hpp"
#include "lumo/core/testing/tree_harness.hpp"
#include "lumo/core/tree.hpp"
#include "lumo/pieces/button.hpp"
#include "lumo/pieces/inputs.hpp"
#include "lumo/pieces/picker.hpp"
#include "lumo/reactive/effect.hpp"
#include "lumo/reactive/signal.hpp"
#include "updates_tap.hpp"

namespace lumo::pieces {
namespace {

using core::testing::TreeHarness;
using reactive::Runtime;
using reactive::Signal;
using test::UpdateTap;
using ::testing::ElementsAre;

// Sends the event straight to the node without asking the widget, so a click can arrive whatever
// enabled state the widget shows.
void click(NodeId node) {
  core::dispatch_event(node.bits(), core::ev::Clicked{});
}

// Counts the writes of a signal (every set notifies, equal or not).
template <class T>
std::shared_ptr<int> count_writes(Signal<T> signal) {
  // Starts at -1 because the effect runs once when it is created, which brings the count to 0
  // before any write. It is shared because the effect goes on using it after this function
  // returns.
  auto runs = std::make_shared<int>(-1);
  (void)reactive::Effect::create([signal, runs] {
    // Subscribes without using the value, so a write of an equal value is counted too.
    signal.track();
    ++*runs;
  });
  return runs;
}

// ---- button

TEST(Button, ChecksEnabledAtClickTimeEvenBeforeItsBindingRan) {
  TreeHarness h;
  auto enabled = Signal<bool>::create(true);
  int clicks = 0;
  Button b = Button::make("Go", [&clicks] { ++clicks; });
  // Pairs a fixed value with a getter. The click handler has to ask the getter, since the fixed
  // value is true throughout the test.
  b.enabled = BoolValue{true, [enabled] { return enabled.get(); }};
  NodeId node = std::move(b).build(h.root());
  click(node);
  EXPECT_EQ(clicks, 1);
  enabled.set(false);  // not drained: the widget still shows the button enabled
  click(node);
  EXPECT_EQ(clicks, 1);
  Runtime::drain();
  // The node's own enabled value, an integer flag here, catches up only once the binding has run
  // in the drain.
  EXPECT_EQ(core::tree::node_value(node)->enabled, 0);
  enabled.set(true);
  Runtime::drain();
  click(node);
  EXPECT_EQ(clicks, 2);
}

TEST(Button, WithoutAnActionItHasNoClickHandler) {
  TreeHarness h;
  NodeId node = Button::make("Inert").build(h.root());
  // Without an action, no handler is registered at all, rather than one that does nothing.
  EXPECT_TRUE(core::tree::event_handlers(node).empty());
}

TEST(Button, PropsCarryTheTintAsStyleThreeAndTheTitleAsValueText) {
  TreeHarness h;
  Button b = Button::make("Buy");
  // Setting a tint is enough to get the Tinted look; the test chooses no style itself.
  b.tint = Color{1, 0, 0, 1};
  b.icon = MenuIcon{std::string("list-add")};
  NodeId node = std::move(b).build(h.root());
  const auto* props = h.widget(node)->props_as<core::ButtonProps>();
  ASSERT_NE(props, nullptr);
  EXPECT_EQ(props->style, (ButtonStyle{core::ButtonLook::Tinted, Color{1, 0, 0, 1}}));
  EXPECT_EQ(props->icon, MenuIcon{std::string("list-add")});
  // The title is read from the node's value, not from ButtonProps.
  EXPECT_EQ(core::tree::node_value(node)->text, "Buy");
}

TEST(Button, AReactiveTintSendsOneStyleForAnUnchangedColour) {
  TreeHarness h;
  auto tick = Signal<int>::create(0);
  Button b = Button::make("x");
  // Reading `tick` serves only to make the getter run again; the colour it returns never changes.
  b.tint = SharedFn<Color()>([tick] {
    tick.get();
    return Color{0, 0.5, 1, 1};
  });
  NodeId node = std::move(b).build(h.root());
  // Attached after the build, so updates sent while building are not counted.
  UpdateTap tap(h, node);
  tick.set(1);
  Runtime::drain();
  tick.set(2);
  Runtime::drain();
  EXPECT_EQ(tap.count(), 0u) << "the first run already sent the style at the build";
  // The index is the position of the style alternative in the update variant, counted from zero,
  // so reordering the alternatives breaks this check.
  EXPECT_EQ(h.widget(node)->props_as<core::ButtonUpdate>()->value.index(), 6u);
}

TEST(Button, AReactiveTitleBesideAFixedIconSendsContent) {
  TreeHarness h;
  auto title = Signal<std::string>::create("Add");
  Button b = Button::make(SharedFn<std::string()>([title] { return title.get(); }));
  b.icon = MenuIcon{std::uint32_t{5}};
  b.icon_only = true;
  NodeId node = std::move(b).build(h.root());
  UpdateTap tap(h, node);
  title.set("Ajouter");
  Runtime::drain();
  // Only the title changed, but the update carries title, icon and icon_only together, so the
  // fixed icon has to be repeated in it.
  EXPECT_THAT(tap.of<core::ButtonUpdate>(),
              ElementsAre(core::ButtonUpdate{
                  core::ButtonUpdate::Content{"Ajouter", MenuIcon{std::uint32_t{5}}, true}}));
}

// ---- divider

struct ProposalRecorder final : core::LayoutProxy {
  core::Size measure_child(NodeId, core::Proposal) override { return {}; }
  void place_child(NodeId, core::Rect) override { ++placed; }
  void place_child_unmirrored(NodeId, core::Rect) override { ++placed; }
  core::LayoutHints child_hints(NodeId) override { return {}; }
  std::vector<NodeId> children(NodeId) override { return {}; }
  // Answers a fixed 20 by 1 whatever is proposed, so the transposed result must be 1 by 20.
  core::Size native_size(core::Proposal p) override {
    asked.push_back(p);
    return {20, 1};
  }
  std::optional<double> measure_native(NodeId, double, double) override { return {}; }
  void set_size_request(double, double) override { ++placed; }
  double native_widget(bool) override { return 0; }
  void report_overflow(double, double) override {}
  std::vector<core::Proposal> asked;
  // Counts child placements and size requests alike, so zero means that place() did neither.
  int placed = 0;
};

TEST(Divider, AVerticalRuleMeasuresTransposedAndPlacesNothing) {
  ProposalRecorder proxy;
  TransposedLayout layout;
  // The proposal is swapped on the way in and the size on the way out: (100, none) is asked of the
  // native widget as (none, 100), and its 20 by 1 comes back as 1 by 20.
  EXPECT_EQ(layout.measure(proxy, {}, core::Proposal{100.0, std::nullopt}), (core::Size{1, 20}));
  EXPECT_THAT(proxy.asked, ElementsAre(core::Proposal{std::nullopt, 100.0}));
  layout.place(proxy, {}, core::Rect{0, 0, 1, 20});
  EXPECT_EQ(proxy.placed, 0);

  TreeHarness h;
  NodeId vertical = Divider{core::Orientation::Vertical}.build(h.root());
  NodeId horizontal = Divider{core::Orientation::Horizontal}.build(h.root());
  EXPECT_EQ(h.widget(vertical)->props_as<core::DividerProps>()->orientation,
            core::Orientation::Vertical);
  EXPECT_EQ(h.widget(horizontal)->props_as<core::DividerProps>()->orientation,
            core::Orientation::Horizontal);
}

// ---- progress

TEST(Progress, FractionsAreClampedToZeroToOne) {
  struct Case {
    double in;
    double shown;
  };
  // Covers values beyond both ends and the ends themselves. The comparison is exact, so 0.3 must
  // come through unaltered.
  const Case cases[] = {{-0.5, 0.0}, {0.0, 0.0}, {0.3, 0.3}, {1.0, 1.0}, {1.7, 1.0}};
  TreeHarness h;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    NodeId node = ProgressBar::of(NumberValue{c.in, {}}).build(h.root());
    // The clamped fraction has to reach both the widget's props and the node's value, since they
    // are read separately.
    EXPECT_EQ(h.widget(node)->props_as<core::ProgressProps>()->fraction, c.shown);
    EXPECT_EQ(core::tree::node_value(node)->number, c.shown);
  }
}

TEST(Progress, AReactiveValueSendsEveryChangeClampedAndIgnoresSpinning) {
  TreeHarness h;
  auto value = Signal<double>::create(0.30);
  auto spinning = Signal<bool>::create(false);
  // The bar has a fraction, so its spinning getter must cause no update, even when that signal
  // changes below.
  ProgressBar bar = ProgressBar::of(NumberValue{0, [value] { return value.get(); }});
  bar.spinning = BoolValue{false, [spinning] { return spinning.get(); }};
  NodeId node = std::move(bar).build(h.root());
  UpdateTap tap(h, node);
  // A change this small must still be sent: no rounding or threshold is applied.
  value.set(0.30001);
  Runtime::drain();
  spinning.set(true);
  Runtime::drain();
  // 4.0 is sent as 1.0. The later 7.0 also clamps to 1.0, so comparing after the clamp leaves
  // nothing to send: four drains, two updates.
  value.set(4.0);
  Runtime::drain();
  value.set(7.0);  // still shows 1: nothing to send
  Runtime::drain();
  EXPECT_THAT(tap.of<core::ProgressUpdate>(),
              ElementsAre(core::ProgressUpdate{core::ProgressUpdate::Fraction{0.30001}},
                          core::ProgressUpdate{core::ProgressUpdate::Fraction{1.0}}));
  EXPECT_EQ(tap.count(), 2u);
}

TEST(Progress, AnIndeterminateBarSendsOnlySpinningChanges) {
  TreeHarness h;
  auto spinning = Signal<bool>::create(true);
  // The fixed value says false and the getter says true; the props built from them follow the
  // getter.
  NodeId node =
      ProgressBar::spinner(BoolValue{false, [spinning] { return spinning.get(); }}).build(h.root());
  EXPECT_EQ(core::tree::node_value(node)->flag, 1) << "marked indeterminate";
  EXPECT_TRUE(h.widget(node)->props_as<core::ProgressProps>()->spinning);
  UpdateTap tap(h, node);
  // Writes the value the bar already shows, so only the later change to false may be sent.
  spinning.set(true);
  Runtime::drain();
  spinning.set(false);
  Runtime::drain();
  EXPECT_THAT(tap.of<core::ProgressUpdate>(),
              ElementsAre(core::ProgressUpdate{core::ProgressUpdate::Spinning{false}}));
}

// ---- toggle

TEST(Toggle, UserAndProgramWritesNeverLoop) {
  TreeHarness h;
  auto on = Signal<bool>::create(false);
  NodeId node = Toggle{on}.build(h.root());
  UpdateTap tap(h, node);
  on.set(false);  // what it shows already
  Runtime::drain();
  EXPECT_EQ(tap.count(), 0u);
  // The event writes the signal, and the signal's binding then sends the update during the drain.
  core::dispatch_event(node.bits(), core::ev::Toggled{true});
  Runtime::drain();
  EXPECT_TRUE(on.get_untracked());
  // The binding sends the new state once; the widget already shows it and leaves it alone.
  EXPECT_THAT(tap.of<core::ToggleUpdate>(),
              ElementsAre(core::ToggleUpdate{core::ToggleUpdate::Kind::On, true}));
  // The repeated event must end without a second update, or user input and program writes could
  // keep setting each other off.
  core::dispatch_event(node.bits(), core::ev::Toggled{true});
  Runtime::drain();
  EXPECT_EQ(tap.count(), 1u) << "an unchanged value is not sent again";
  on.set(false);
  Runtime::drain();
  EXPECT_THAT(tap.of<core::ToggleUpdate>(),
              ElementsAre(core::ToggleUpdate{core::ToggleUpdate::Kind::On, true},
                          core::ToggleUpdate{core::ToggleUpdate::Kind::On, false}));
}

TEST(Toggle, AReactiveEnabledStateIsSentOnItsFirstRun) {
  TreeHarness h;
  auto on = Signal<bool>::create(false);
  // The getter reads no signal and agrees with the fixed value, yet its first run still sends an
  // update. No drain comes before the check, so that run belongs to the build.
  NodeId node = Toggle{on, BoolValue{true, [] { return true; }}}.build(h.root());
  EXPECT_EQ(*h.widget(node)->props_as<core::ToggleUpdate>(),
            (core::ToggleUpdate{core::ToggleUpdate::Kind::Enabled, true}));
}

// ---- text field

TEST(TextField, MaxCharsCutsByCodePointsBetweenClusters) {
  const std::string kFamily =
      "\xf0\x9f\x91\xa8\xe2\x80\x8d\xf0\x9f\x91\xa9\xe2\x80\x8d\xf0\x9f\x91\xa7"
      "\xe2\x80\x8d\xf0\x9f\x91\xa6";
  struct Case {
    const char* name;
    std::string typed;
    std::uint32_t max;
    // No value means the text fits and needs no rewrite, which differs from an empty string, where
    // everything was cut away.
    std::optional<std::string> cut;
  };
  // The limit counts code points, but a cut never splits a cluster; it falls back to the cluster's
  // start. With "a" plus the family emoji and a limit of 3, the limit lands inside the seven-point
  // cluster, so only "a" is left. With a limit of 8, 1 + 7 fits exactly and "bc" is dropped. A
  // flag is two code points, so a limit of 1 leaves nothing.
  const Case cases[] = {
      {"fourth character", "abcd", 3, "abc"},
      {"two-byte second character", "a\xc3\xa9xyz", 3, "a\xc3\xa9x"},
      {"exactly three", "abc", 3, std::nullopt},
      {"three-byte and four-byte", "\xe2\x82\xac\xf0\x9f\x98\x80z", 2,
       "\xe2\x82\xac\xf0\x9f\x98\x80"},
      {"zero", "a", 0, ""},
      {"empty", "", 0, std::nullopt},
      // man ZWJ woman ZWJ girl ZWJ boy: seven code points, one cluster.
      {"family emoji, limit inside", "a" + kFamily, 3, "a"},
      {"family emoji, limit past it", "a" + kFamily + "bc", 8, "a" + kFamily},
      {"family emoji, exactly", kFamily, 7, std::nullopt},
      {"e + combining acute", "xe\xcc\x81", 2, "x"},
      {"flag (two regional indicators)", "\xf0\x9f\x87\xab\xf0\x9f\x87\xb7z", 1, ""},
      {"CR LF", "a\r\nb", 2, "a"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(cut_to_chars(c.typed, c.max), c.cut);
  }
}

TEST(TextField, ACutTextIsWrittenBackAndToTheSignal) {
  TreeHarness h;
  auto text = Signal<std::string>::create("abc");
  NodeId node = TextField::bound(text).limit(3).build(h.root());
  UpdateTap tap(h, node);
  // Five characters in six bytes, cut after the third character: counting bytes would have stopped
  // one letter earlier.
  core::dispatch_event(node.bits(), core::ev::TextChanged{"a\xc3\xa9xyz"});
  Runtime::drain();
  EXPECT_EQ(text.get_untracked(), "a\xc3\xa9x");
  // Two updates are expected: one that replaces the entry's text, flagged false, and one from the
  // signal's binding, flagged true.
  auto sent = tap.of<core::TextFieldUpdate>();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0], (core::TextFieldUpdate{core::TextFieldUpdate::Text{"a\xc3\xa9x", false}}));
  EXPECT_EQ(sent[1], (core::TextFieldUpdate{core::TextFieldUpdate::Text{"a\xc3\xa9x", true}}))
      << "the signal's binding recognises the text the entry already shows";
  (void)tap.take();
  core::dispatch_event(node.bits(), core::ev::TextChanged{"xyz"});  // exactly three: no rewrite
  Runtime::drain();
  EXPECT_THAT(tap.of<core::TextFieldUpdate>(),
              ElementsAre(core::TextFieldUpdate{core::TextFieldUpdate::Text{"xyz", true}}));
}

TEST(TextField, ProgramWritesReplaceTheEntryAndTypingIsNotEchoed) {
  TreeHarness h;
  auto text = Signal<std::string>::create("");
  NodeId node = TextField::bound(text).build(h.root());
  UpdateTap tap(h, node);
  core::dispatch_event(node.bits(), core::ev::TextChanged{"AA"});
  Runtime::drain();
  text.set("MSFT");
  Runtime::drain();
  // The flag tells the two sources apart: true for text the user typed and the entry already
  // shows, false for text the program puts in its place.
  EXPECT_THAT(tap.of<core::TextFieldUpdate>(),
              ElementsAre(core::TextFieldUpdate{core::TextFieldUpdate::Text{"AA", true}},
                          core::TextFieldUpdate{core::TextFieldUpdate::Text{"MSFT", false}}));
  EXPECT_EQ(core::tree::node_value(node)->text, "MSFT");
  // The typed text the program replaced is not written back when the field loses focus or the
  // user presses Enter.
  core::dispatch_event(node.bits(), core::ev::FocusChanged{false});
  core::dispatch_event(node.bits(), core::ev::Submitted{});
  Runtime::drain();
  // "AA" was typed but never committed. Had it stayed pending after the program's write, the focus
  // loss or the submit would have written it over "MSFT".
  EXPECT_EQ(text.get_untracked(), "MSFT");
}

TEST(TextField, CommitsOnSubmitAndOnFocusLossOnly) {
  TreeHarness h;
  auto text = Signal<std::string>::create("");
  int submits = 0;
  NodeId node = TextField::bound(text).submit([&submits] { ++submits; }).build(h.root());
  // Made after the field is built, so it starts from 0 with whatever the build did already behind
  // it.
  auto writes = count_writes(text);
  Runtime::drain();
  // Drains after each event, so each write gets its own run of the counting effect.
  auto send = [&](core::EventPayload p) {
    core::dispatch_event(node.bits(), std::move(p));
    Runtime::drain();
  };
  // Submitting calls the callback even with nothing typed, but writes the signal only when text is
  // pending.
  send(core::ev::Submitted{});
  EXPECT_EQ(submits, 1);
  EXPECT_EQ(*writes, 0) << "nothing typed: nothing written";
  // Typing writes at once and leaves the text pending; losing focus writes it again and clears it,
  // so the second focus loss writes nothing.
  send(core::ev::TextChanged{"IBM"});
  EXPECT_EQ(*writes, 1);
  send(core::ev::FocusChanged{true});
  EXPECT_EQ(*writes, 1) << "entering writes nothing";
  send(core::ev::FocusChanged{false});
  EXPECT_EQ(*writes, 2) << "leaving writes the pending text again";
  send(core::ev::FocusChanged{false});
  EXPECT_EQ(*writes, 2);
  send(core::ev::TextChanged{"IBMX"});
  send(core::ev::Submitted{});
  // Typing makes the third write and submitting the fourth.
  EXPECT_EQ(*writes, 4);
  EXPECT_EQ(submits, 2);
  EXPECT_EQ(text.get_untracked(), "IBMX");
}

TEST(TextField, EntrySettingsAreSentOnlyWhenSomethingIsSet) {
  TreeHarness h;
  auto text = Signal<std::string>::create("");
  (void)TextField::bound(text).build(h.root());
  // The log's count adds up over all three fields in this harness, so the later checks expect 1
  // and then 2.
  EXPECT_EQ(h.log().count("set_entry_secure"), 0u);
  TextField pin = TextField::bound(text);
  pin.secure = BoolValue{true, {}};
  pin.content = TextContent::Digits;
  NodeId pin_node = std::move(pin).build(h.root());
  // The secure flag and the content type reach the entry in a single call.
  EXPECT_EQ(h.log().count("set_entry_secure"), 1u);
  core::dispatch_event(pin_node.bits(), core::ev::TextChanged{"1234"});
  Runtime::drain();
  EXPECT_EQ(text.get_untracked(), "1234");
  // The typed digits do reach the signal, so a secure field withholds them only from the tree's
  // copy.
  EXPECT_EQ(core::tree::node_value(pin_node)->text, "") << "a secure field keeps no text";
  auto locked = Signal<bool>::create(false);
  TextField field = TextField::bound(text);
  // A getter that returns false counts as nothing set, so the call waits until `locked` turns
  // true.
  field.read_only = BoolValue{false, [locked] { return locked.get(); }};
  (void)std::move(field).build(h.root());
  EXPECT_EQ(h.log().count("set_entry_secure"), 1u) << "nothing set yet";
  locked.set(true);
  Runtime::drain();
  EXPECT_EQ(h.log().count("set_entry_secure"), 2u);
}

// ---- slider

TEST(Slider, SnapsToTheStepAndClampsOnlyWithAPositiveStep) {
  constexpr double kNan = std::numeric_limits<double>::quiet_NaN();
  constexpr double kMax = std::numeric_limits<double>::max();
  constexpr double kTiny = std::numeric_limits<double>::denorm_min();
  struct Case {
    double in;
    double min, max;
    std::optional<double> step;
    // No value means the input must be dropped, as opposed to passed on unsnapped.
    std::optional<double> out;
  };
  // With a positive step, the value goes to the nearest step: 3.26 / 0.5 = 6.52 rounds to 7 steps,
  // or 3.5, and 3.75 / 2.5 = 1.5 rounds up to 2, or 5. Without one, 11 passes unclamped, and
  // reversed or NaN bounds also leave the value alone. Counting from the nearer bound, 9.8 is 0.2
  // below 10 and goes to 10, while 4.6 is counted from 0 and goes to 6. In the widest range, max -
  // min overflows to infinity, yet the result must stay finite.
  const Case cases[] = {
      {3.26, 0, 10, 0.5, 3.5},
      {3.24, 0, 10, 0.5, 3.0},
      {11, 0, 10, 0.5, 10},
      {-1, 0, 10, 0.5, 0},
      {3.75, 0, 10, 2.5, 5},
      {3.7, 0, 10, 2.5, 2.5},
      {11, 0, 10, 0.0, 11},
      {11, 0, 10, std::nullopt, 11},
      {-4, 0, 10, -1.0, -4},
      {3.3, 10, 0, 0.5, 3.3},
      {3.3, kNan, 10, 0.5, 3.3},
      {2.2, 1, 3, 0.5, 2.0},
      // The grid is counted from the nearer bound.
      {9.8, 0, 10, 3, 10},
      {0.2, 0, 10, 3, 0},
      {4.6, 0, 10, 3, 6},
      // NaN from the scale is no value at all.
      {kNan, 0, 10, 0.5, std::nullopt},
      {kNan, 0, 10, std::nullopt, std::nullopt},
      // A step too fine to count and a range too wide to measure keep values finite.
      {3.2, 0, 10, kTiny, 3.2},
      {1e308, -kMax, kMax, 1.0, 1e308},
      {-1e308, -kMax, kMax, 1.0, -1e308},
      {kMax, -kMax, kMax, 1e307, kMax},
  };
  for (const Case& c : cases) {
    // A missing step prints as -1, just like a real step of -1; the input value tells those cases
    // apart.
    SCOPED_TRACE(::testing::Message()
                 << c.in << " in [" << c.min << ", " << c.max << "] step " << c.step.value_or(-1));
    EXPECT_EQ(snap_slider_value(c.in, c.min, c.max, c.step), c.out);
  }
}

TEST(Slider, ValueEventsWriteTheSnappedValueWhichIsNotSentBack) {
  TreeHarness h;
  auto value = Signal<double>::create(1.0);
  NodeId node = Slider{value, 0, 10, 0.5}.build(h.root());
  UpdateTap tap(h, node);
  // Both kinds of value event snap before they write: 3.26 becomes 3.5, and the committed 11 is
  // clamped to 10.
  core::dispatch_event(node.bits(), core::ev::ValueChanged{3.26});
  Runtime::drain();
  EXPECT_EQ(value.get_untracked(), 3.5);
  core::dispatch_event(node.bits(), core::ev::ValueCommitted{11});
  Runtime::drain();
  EXPECT_EQ(value.get_untracked(), 10);
  core::dispatch_event(node.bits(),
                       core::ev::ValueChanged{std::numeric_limits<double>::quiet_NaN()});
  Runtime::drain();
  EXPECT_EQ(value.get_untracked(), 10) << "a NaN from the scale is ignored";
  // Three events but two updates, since the NaN never reached the signal.
  EXPECT_THAT(tap.of<core::SliderUpdate>(),
              ElementsAre(core::SliderUpdate{core::SliderUpdate::Value{3.5}},
                          core::SliderUpdate{core::SliderUpdate::Value{10}}))
      << "the scale showed 3.26 and 11; the snapped values go back to it";
}

// ---- picker

enum class Mode : std::uint8_t { Manual, Name, Change };

// The order matters: tests compare positions, and Change must be at 2.
PickerOptions<Mode> fixed_modes() {
  return {{Mode::Manual, "Manual"}, {Mode::Name, "Name"}, {Mode::Change, "Change"}};
}

TEST(Picker, BuildPositionAndEnabledState) {
  TreeHarness h;
  struct Case {
    const char* name;
    PickerOptions<Mode> options;
    std::optional<Mode> current;
    std::size_t position;
    bool enabled;
  };
  // A current value that is missing or not among the options falls back to position 0, and of two
  // equal values the first wins. With no options the picker is disabled, although its own enabled
  // value is true.
  const Case cases[] = {
      {"found", fixed_modes(), Mode::Change, 2, true},
      {"absent", fixed_modes(), std::nullopt, 0, true},
      {"not an option", {{Mode::Name, "Name"}}, Mode::Change, 0, true},
      {"equal values", {{Mode::Name, "A"}, {Mode::Name, "B"}}, Mode::Name, 0, true},
      {"no options", {}, Mode::Name, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The getter copies the case because the harness is declared before the array and so outlives
    // it; a reference held by a built node would dangle at the end of the test.
    NodeId node = Picker<Mode>{.options = c.options,
                               .selected = [c] { return c.current; },
                               .on_change = [](const Mode&) {},
                               .enabled = BoolValue{true, {}}}
                      .build(h.root());
    const auto* props = h.widget(node)->props_as<core::PickerProps>();
    EXPECT_EQ(props->selected, c.position);
    EXPECT_EQ(props->enabled, c.enabled);
  }
}

// The on_change handler captures `this`, so a PickerWorld must stay where it is once build() has
// run.
struct PickerWorld {
  TreeHarness h;
  Signal<std::string> locale = Signal<std::string>::create("en");
  Signal<std::optional<Mode>> mode = Signal<std::optional<Mode>>::create(Mode::Name);
  // Holds what on_change was called with. The handler only records and leaves `mode` alone, so a
  // user's choice does not move the selection.
  std::vector<Mode> chosen;

  NodeId build(PickerStyle style = PickerStyle::DropDown) {
    auto loc = locale;
    // Every locale other than exactly "fr" gives the English text, so a switch to "en-GB" reruns
    // the getters without changing a label.
    auto label = [loc](const char* en, const char* fr) {
      return TextValue(SharedFn<std::string()>(
          [loc, en, fr] { return std::string(loc.get() == "fr" ? fr : en); }));
    };
    PickerOptions<Mode> options{{Mode::Manual, label("Manual", "Manuel")},
                                {Mode::Name, label("Name", "Nom")},
                                {Mode::Change, label("Change", "Change")}};
    auto m = mode;
    return Picker<Mode>{.options = options,
                        .selected = [m] { return m.get(); },
                        .on_change = [this](const Mode& v) { chosen.push_back(v); },
                        .enabled = BoolValue{true, {}},
                        .style = style}
        .build(h.root());
  }
};

TEST(Picker, ALocaleChangeSendsOptionsThenTheSelection) {
  PickerWorld w;
  NodeId node = w.build();
  UpdateTap tap(w.h, node);
  w.locale.set("en-GB");  // the same texts: nothing sent
  Runtime::drain();
  EXPECT_EQ(tap.count(), 0u);
  w.locale.set("fr");
  Runtime::drain();
  // The selection is sent again after the new options although the mode is still Name, at position
  // 1.
  EXPECT_THAT(
      tap.of<core::PickerUpdate>(),
      ElementsAre(core::PickerUpdate{core::PickerUpdate::Options{{"Manuel", "Nom", "Change"}}},
                  core::PickerUpdate{core::PickerUpdate::Selected{1}}));
  EXPECT_EQ(core::tree::node_value(node)->text, "Nom");
}

TEST(Picker, SelectionEventsOutOfRangeCallNothingAndDoNotSelect) {
  PickerWorld w;
  NodeId node = w.build(PickerStyle::Segmented);
  UpdateTap tap(w.h, node);
  // Valid positions are 0 to 2, so this tries one below, one just past the end and one far beyond.
  for (std::int64_t p : {-1, 3, 99}) core::dispatch_event(node.bits(), core::ev::Selected{p});
  EXPECT_TRUE(w.chosen.empty());
  core::dispatch_event(node.bits(), core::ev::Selected{2});
  // Checked before the drain: on_change is called while the event is being dispatched.
  EXPECT_THAT(w.chosen, ElementsAre(Mode::Change));
  Runtime::drain();
  EXPECT_EQ(tap.count(), 0u) << "the picker writes no selection itself";
}

TEST(Picker, AValueMissingFromTheOptionsKeepsTheWidgetUntilItReturns) {
  PickerWorld w;
  NodeId node = w.build();
  UpdateTap tap(w.h, node);
  w.mode.set(std::nullopt);
  Runtime::drain();
  // With no matching option, nothing is sent and the widget keeps its old selection.
  EXPECT_EQ(tap.count(), 0u);
  w.mode.set(Mode::Name);
  Runtime::drain();
  // Position 1 is sent again on the value's return, even though it was also the position before
  // the gap.
  EXPECT_THAT(tap.of<core::PickerUpdate>(),
              ElementsAre(core::PickerUpdate{core::PickerUpdate::Selected{1}}));
}

TEST(Picker, EnabledFollowsOptionsArrivingAndLeaving) {
  TreeHarness h;
  // Starts empty, so the picker is built disabled although its own enabled value is true.
  auto options = Signal<std::vector<std::string>>::create({});
  NodeId node = Picker<std::string>{.options = SharedFn<PickerOptions<std::string>()>([options] {
                                      PickerOptions<std::string> out;
                                      // Reading the signal here makes the whole list depend on it;
                                      // each string serves as both value and label.
                                      for (const std::string& o : options.get())
                                        out.push_back({o, o});
                                      return out;
                                    }),
                                    .selected = [] { return std::optional<std::string>("b"); },
                                    .on_change = [](const std::string&) {},
                                    .enabled = BoolValue{true, {}}}
                    .build(h.root());
  EXPECT_EQ(core::tree::node_value(node)->enabled, 0);
  options.set({"a", "b"});
  Runtime::drain();
  EXPECT_EQ(core::tree::node_value(node)->enabled, 1);
  // The selection getter returned "b" all along, but it has a position only now that the options
  // contain it.
  EXPECT_EQ(core::tree::node_value(node)->index, 1);
  options.set({});
  Runtime::drain();
  EXPECT_EQ(core::tree::node_value(node)->enabled, 0);
}

}  // namespace
}  // namespace lumo::pieces
