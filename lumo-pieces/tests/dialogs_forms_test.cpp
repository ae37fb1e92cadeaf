// Confirmation and prompt dialogs through the scripted presentation service; form rows.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "lumo/core/app/present.hpp"
#include "lumo/core/tasks.hpp"
#include "lumo/core/testing/tree_harness.hpp"
#include "lumo/core/tree.hpp"
#include "lumo/l10n/locale.hpp"
#include "lumo/pieces/dialogs.hpp"
#include "lumo/pieces/forms.hpp"
#include "lumo/pieces/label.hpp"
#include "lumo/reactive/signal.hpp"
#include "lumo/testing/environment.hpp"
#include "test_pieces.hpp"

namespace lumo::pieces {
namespace {

using core::DialogResponse;
using core::DialogSpec;
using core::testing::TreeHarness;
using reactive::Runtime;
using reactive::Signal;

// Both the task and the pointer are held by the coroutine's frame. The target stays empty until
// the awaited task finishes, which lets callers tell an unfinished task from one that answered
// false or no text.
template <class T>
Task<void> store(Task<T> task, std::optional<T>* out) {
  *out = co_await std::move(task);
}

// Spawns `task`, answers its presentation with `response` and answers what it yielded.
template <class T>
std::optional<T> answer(TreeHarness& h, Task<T> task, DialogResponse response,
                        std::optional<DialogSpec>* asked = nullptr) {
  // The spawned task writes here through the address, so an empty return means that it had not
  // finished by then.
  std::optional<T> out;
  (void)core::spawn_task(store(std::move(task), &out));
  // Spawning runs the task as far as its presentation, so the request is already waiting here. It
  // is a pair: the handle to respond to, and the spec that was asked for.
  auto pending = core::present::pending_presentation();
  // With nothing presented there is nothing to answer, and asked stays empty; the callers check
  // asked for that reason.
  if (!pending) return out;
  if (asked) *asked = pending->second;
  EXPECT_TRUE(core::present::respond(pending->first, std::move(response)));
  // The loop has to run after the response so that the waiting task can go on and store its result
  // before out is returned.
  h.loop().run_ready();
  return out;
}

// The number is the button's position in the dialog: 0 is Cancel and 1 is the confirming button.
DialogResponse pressed(std::uint64_t n) {
  return {DialogResponse::ButtonPressed{n}};
}

TEST(ConfirmDialog, AnswersTrueOnlyForTheConfirmButton) {
  // Declared before the harness, so the variable is set while the harness is created and is
  // restored only after the harness is gone.
  lumo::testing::ScopedEnv env({{"LUMO_TEST_DIALOGS", "scripted"}});
  TreeHarness h;
  l10n::set_locale_tag("en");  // the default button labels are read in it
  struct Case {
    const char* name;
    bool destructive;
    DialogResponse response;
    bool yes;
  };
  // Button 1 is the sole response that means yes. Dismissing means no, and so does a text
  // response, even one that reads "yes". The destructive flag alters the button's role, not the
  // answer.
  const Case cases[] = {
      {"cancel", false, pressed(0), false},
      {"confirm", false, pressed(1), true},
      {"destructive confirm", true, pressed(1), true},
      {"dismissed", true, {DialogResponse::Dismissed{}}, false},
      {"a text", false, {DialogResponse::TextEntered{"yes"}}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ConfirmDialog dialog = ConfirmDialog::make("Remove AAPL?").detail("It leaves every list.");
    dialog.destructive = c.destructive;
    std::optional<DialogSpec> asked;
    // The left side is an optional, and an empty one does not equal false. A dialog that never
    // finished therefore fails the cases that expect false as well.
    EXPECT_EQ(answer(h, std::move(dialog).show(), c.response, &asked), c.yes);
    ASSERT_TRUE(asked);
    // std::get throws if the spec holds another kind of dialog, which fails the test.
    const auto& alert = std::get<DialogSpec::Alert>(asked->value);
    EXPECT_EQ(alert.title, "Remove AAPL?");
    EXPECT_EQ(alert.message, "It leaves every list.");
    EXPECT_EQ(alert.style, 0);
    // The order matters as much as the labels: pressed(0) and pressed(1) above refer to these
    // positions.
    EXPECT_THAT(
        alert.buttons,
        ::testing::ElementsAre(core::AlertButton{"Cancel", core::AlertRole::Cancel},
                               core::AlertButton{"OK", c.destructive ? core::AlertRole::Destructive
                                                                     : core::AlertRole::Default}));
  }
}

TEST(PromptDialog, AnswersTheTextOnlyWhenOneWasEntered) {
  lumo::testing::ScopedEnv env({{"LUMO_TEST_DIALOGS", "scripted"}});
  TreeHarness h;
  l10n::set_locale_tag("en");  // the default button labels are read in it
  struct Case {
    const char* name;
    DialogResponse response;
    std::optional<std::string> text;
  };
  // Pressing the confirm button without a text response counts as no answer; the initial text
  // "AAPL" is not returned in its place.
  const Case cases[] = {
      {"entered", {DialogResponse::TextEntered{"MSFT"}}, "MSFT"},
      {"cancelled", pressed(0), std::nullopt},
      {"confirm without text", pressed(1), std::nullopt},
      {"dismissed", {DialogResponse::Dismissed{}}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PromptDialog prompt = PromptDialog::make("Add symbol").initial_text("AAPL").limit(32);
    prompt.placeholder = "Symbol";
    std::optional<DialogSpec> asked;
    // Two levels of optional: the outer one says whether the task finished, the inner one whether
    // a text was entered. A cancelled prompt is a filled outer value around an empty inner one.
    std::optional<std::optional<std::string>> got =
        answer(h, std::move(prompt).show(), c.response, &asked);
    ASSERT_TRUE(got);
    EXPECT_EQ(*got, c.text);
    // The spec is compared as a whole, so the title, placeholder, initial text, both button labels
    // and the limit of 32 are all covered in every case.
    EXPECT_EQ(asked, (DialogSpec{DialogSpec::Prompt{"Add symbol", "Symbol", "AAPL", "OK", "Cancel",
                                                    std::nullopt, 32u}}));
  }
}

TEST(ConfirmDialog, NothingIsPresentedBeforeTheFirstPoll) {
  lumo::testing::ScopedEnv env({{"LUMO_TEST_DIALOGS", "scripted"}});
  TreeHarness h;
  // Calling show() only creates the task. The request appears once the task is spawned and first
  // runs, and out stays empty because nobody has responded.
  Task<bool> task = ConfirmDialog::make("Sure?").show();
  EXPECT_FALSE(core::present::pending_presentation());
  std::optional<bool> out;
  (void)core::spawn_task(store(std::move(task), &out));
  EXPECT_TRUE(core::present::pending_presentation());
  EXPECT_FALSE(out);
}

// ---- form rows

// A layout world of two children: a label of a fixed size and a control whose width does not
// shrink below `control_width` and, unless `fills` is off, takes all the width offered.
struct RowProxy final : core::LayoutProxy {
  core::Size label{40, 20};
  double control_width = 0;
  bool fills = true;
  double control_height = 30;
  // Both are empty by default, which makes the row centre its children; only the baseline test
  // fills them in.
  std::optional<double> label_baseline;
  std::optional<double> control_baseline;
  // Filled in the order of the calls. The tests rely on the label being placed first and the
  // control second.
  std::vector<std::pair<NodeId, core::Rect>> placed;

  core::Size measure_child(NodeId child, core::Proposal p) override {
    if (child == kLabel) return label;
    // A control that does not fill ignores the proposal, as a switch does. A filling one offered
    // 148 answers 148 if its minimum is 100, but 148.6 if that is its minimum, and this is how it
    // shows that it does not fit.
    if (!fills) return {control_width, control_height};
    return {std::max(control_width, p.width.value_or(control_width)), control_height};
  }
  void place_child(NodeId child, core::Rect r) override { placed.emplace_back(child, r); }
  // Recorded like a normal placement, so the tests accept either call from the layout.
  void place_child_unmirrored(NodeId child, core::Rect r) override { place_child(child, r); }
  core::LayoutHints child_hints(NodeId) override { return {}; }
  std::vector<NodeId> children(NodeId) override { return {}; }
  core::Size native_size(core::Proposal) override { return {}; }
  std::optional<double> measure_native(NodeId child, double, double) override {
    return child == kLabel ? label_baseline : control_baseline;
  }
  void set_size_request(double, double) override {}
  double native_widget(bool) override { return 0; }
  void report_overflow(double, double) override {}

  // The ids belong to no tree and are only compared. Whatever is not kLabel is treated as the
  // control.
  static constexpr NodeId kLabel = NodeId::from_bits(3);
  static constexpr NodeId kControl = NodeId::from_bits(5);
};

// In a row offered 200 points with a label 40 wide, 148 are left beside the label. A control up
// to half a point wider stays beside it (the row then measures wider than offered) and is placed
// in the 148 points the parent's 200 leave; a wider one goes below the label.
TEST(FormRowLayout, AControlOverflowingByMoreThanHalfAPointGoesBelowTheLabel) {
  struct Case {
    double control_width;
    bool stacked;
    double row_width;
  };
  // The gap is 12 points, so the room is 200 - 40 - 12 = 148. At 148.5 the excess is exactly half
  // a point and the row measures 40 + 12 + 148.5 = 200.5. At 148.6 the control is stacked and the
  // row is back to 200, even for a control of 300.
  const Case cases[] = {{100, false, 200},
                        {148, false, 200},
                        {148.5, false, 200.5},
                        {148.6, true, 200},
                        {300, true, 200}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.control_width);
    RowProxy proxy;
    proxy.control_width = c.control_width;
    // Without a shared column the row uses the width of its own label.
    FormRowLayout layout(nullptr);
    const std::vector<NodeId> kids{RowProxy::kLabel, RowProxy::kControl};
    const core::Size size = layout.measure(proxy, kids, core::Proposal{200.0, std::nullopt});
    EXPECT_EQ(size.width, c.row_width);
    // The rectangle is 200 wide even where the row measured 200.5, as from a parent that gives no
    // more than it offered.
    layout.place(proxy, kids, core::Rect{0, 0, 200, size.height});
    ASSERT_EQ(proxy.placed.size(), 2u);
    const core::Rect control = proxy.placed[1].second;
    if (c.stacked) {
      EXPECT_EQ(control.x, 0);
      // The label's height of 20 plus a gap of 6.
      EXPECT_EQ(control.y, 26);
      EXPECT_EQ(size.height, 20 + 6 + 30);
    } else {
      EXPECT_EQ(control.x, 52);
      EXPECT_EQ(control.width, 148);
      EXPECT_EQ(size.height, 30);
      // Half of the height left over beside the control: (30 - 20) / 2 = 5.
      EXPECT_EQ(proxy.placed[0].second.y, 5) << "the label is centred";
    }
  }
}

// A switch measures its own width whatever it is offered; its row does not stretch it across
// the room beside the label.
TEST(FormRowLayout, AControlNarrowerThanTheRoomKeepsItsOwnWidth) {
  RowProxy proxy;
  proxy.control_width = 48;
  proxy.fills = false;
  FormRowLayout layout(nullptr);
  const std::vector<NodeId> kids{RowProxy::kLabel, RowProxy::kControl};
  const core::Size size = layout.measure(proxy, kids, core::Proposal{200.0, std::nullopt});
  layout.place(proxy, kids, core::Rect{0, 0, 200, size.height});
  ASSERT_EQ(proxy.placed.size(), 2u);
  // The control starts at 40 + 12 = 52 and keeps its 48 points, though 148 were free.
  EXPECT_EQ(proxy.placed[1].second, (core::Rect{52, 0, 48, 30}));
}

TEST(FormRowLayout, BaselinesAlignWhenBothChildrenHaveOne) {
  RowProxy proxy;
  proxy.control_width = 50;
  // The deeper baseline, 20, sets the line for both. The label moves down by 20 - 15 = 5 and the
  // control stays at 0. The row's own baseline is that same 20, and its height is the larger of 5
  // + 20 and 30.
  proxy.label_baseline = 15;
  proxy.control_baseline = 20;
  FormRowLayout layout(nullptr);
  const std::vector<NodeId> kids{RowProxy::kLabel, RowProxy::kControl};
  const core::Size size = layout.measure(proxy, kids, core::Proposal{200.0, std::nullopt});
  layout.place(proxy, kids, core::Rect{0, 0, size.width, size.height});
  EXPECT_EQ(proxy.placed[0].second.y, 5);
  EXPECT_EQ(proxy.placed[1].second.y, 0);
  EXPECT_EQ(size.height, 30);
  EXPECT_EQ(layout.baseline(proxy, kids, 200, 30), 20);
  // A row needs both a label and a control; with a single child the layout has to answer an empty
  // size instead of reaching for the second.
  EXPECT_EQ(layout.measure(proxy, {RowProxy::kLabel}, core::Proposal{200.0, std::nullopt}),
            (core::Size{0, 0}))
      << "one child measures empty";
}

TEST(FormRowLayout, RowsOfOneFormShareTheWidestLabelColumn) {
  // Both layouts hold this object, and through it each learns the other's label width.
  auto column = std::make_shared<FormLabelWidth>();
  FormRowLayout first(column);
  FormRowLayout second(column);
  RowProxy narrow;
  narrow.label = {40, 20};
  narrow.control_width = 10;
  RowProxy wide = narrow;
  wide.label = {90, 20};
  const std::vector<NodeId> kids{RowProxy::kLabel, RowProxy::kControl};
  (void)first.measure(narrow, kids, core::Proposal{400.0, std::nullopt});
  (void)second.measure(wide, kids, core::Proposal{400.0, std::nullopt});
  // Both rows are measured before either is placed, so the column already knows the 90 points of
  // the wide label. Both controls then start at 90 + 12 = 102, also in the row whose own label is
  // 40 wide.
  first.place(narrow, kids, core::Rect{0, 0, 400, 30});
  second.place(wide, kids, core::Rect{0, 0, 400, 30});
  EXPECT_EQ(narrow.placed[1].second.x, 102);
  EXPECT_EQ(wide.placed[1].second.x, 102);
}

// How many widgets carry the accessible label `name`.
std::size_t named(const core::testing::FakeWidget& w, const std::string& name) {
  // Counts the widget itself and then its whole subtree, so a call on the root widget covers the
  // tree.
  std::size_t n = w.accessibility.label == name ? 1 : 0;
  for (const auto& child : w.children) n += named(*child, name);
  return n;
}

TEST(FormRow, TheControlTakesTheLabelAsItsAccessibleNameUnlessItHasOne) {
  TreeHarness h;
  auto title = Signal<std::string>::create("Symbol");
  NodeId row = FormRow<test::Leaf>{SharedFn<std::string()>([title] { return title.get(); }),
                                   test::Leaf{"control"}}
                   .build(h.root());
  EXPECT_EQ(core::tree::child_count(row), 2u);
  EXPECT_EQ(core::tree::node_value(*core::tree::first_child(row))->text, "Symbol");
  // Exactly one widget may carry the name. If the visible label carried it as well, the count
  // would be 2.
  EXPECT_EQ(named(*h.root_widget(), "Symbol"), 1u);
  title.set("Ticker");
  Runtime::drain();
  EXPECT_EQ(named(*h.root_widget(), "Ticker"), 1u);
  EXPECT_EQ(named(*h.root_widget(), "Symbol"), 0u);

  NodeId own = h.add("lumo.button", h.root());
  core::AccessibilityRecord explicit_label;
  explicit_label.label = "Own";
  // The explicit name is set before label_control runs, which must respect it both at that moment
  // and when the title changes later.
  core::tree::set_accessibility(own, explicit_label);
  label_control(own, TextValue(SharedFn<std::string()>([title] { return title.get(); })));
  title.set("Other");
  Runtime::drain();
  EXPECT_EQ(core::tree::accessibility_of(own)->label, "Own");
}

}  // namespace
}  // namespace lumo::pieces
