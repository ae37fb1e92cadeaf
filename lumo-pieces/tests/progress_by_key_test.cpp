// Progress entries matched to rows by key, the row's indicator, and the navigation row titles.
#include "lumo/pieces/progress_by_key.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "lumo/core/events.hpp"
#include "lumo/core/testing/tree_harness.hpp"
#include "lumo/core/tree.hpp"
#include "lumo/pieces/nav_row_factories.hpp"
#include "lumo/reactive/owner.hpp"
#include "lumo/reactive/signal.hpp"

namespace lumo::pieces {
namespace {

using core::testing::TreeHarness;
using reactive::Runtime;
using reactive::Signal;
using ::testing::ElementsAre;
using Entries = std::vector<ProgressEntry<>>;
using OptionalEntries = std::vector<ProgressEntry<std::optional<std::string>>>;

// Two entries carry "b", and the lookup has to stop at the one with 0.2 and never reach 0.9. A key
// without an entry gives an empty result, which tests as false.
TEST(ProgressByKey, TheFirstEntryOfAKeyWinsAndOptionalKeysMatchAsTheirText) {
  Entries entries{{"b", true, 0.2}, {"a", false, 0}, {"b", true, 0.9}};
  ASSERT_TRUE(find_by_key(entries, std::string("b")));
  EXPECT_EQ(find_by_key(entries, std::string("b"))->fraction, 0.2);
  EXPECT_FALSE(find_by_key(entries, std::string("c")));

  struct Case {
    const char* name;
    std::optional<std::string> entry_key;
    std::optional<std::string> row_key;
    bool matches;
  };
  // A missing key compares as the empty text, so it matches "" from either side but not "a". The
  // entry's key and the row's key are separate arguments, hence both orders.
  for (const Case& c :
       {Case{"nothing and nothing", std::nullopt, std::nullopt, true},
        Case{"nothing and empty", std::nullopt, "", true},
        Case{"empty and nothing", "", std::nullopt, true},
        Case{"nothing and a text", std::nullopt, "a", false}, Case{"same text", "a", "a", true}}) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(find_by_key(OptionalEntries{{c.entry_key, true, 0.5}}, c.row_key).has_value(),
              c.matches);
  }
}

TEST(ProgressByKey, RowsGetTheirEntriesClampedWhenFiniteAndInEntryOrder) {
  const double inf = std::numeric_limits<double>::infinity();
  Entries entries{{"c", true, 1.5}, {"x", true, 0.5}, {"a", true, -0.2},
                  {"c", true, 0.3}, {"b", true, inf}, {"b", false, 0.7}};
  // The key list numbers the rows: a is 0, b is 1, c is 2. The result follows the entries instead:
  // c gives row 2 with 1.5 cut to 1.0, x has no row and drops out, a gives row 0 with -0.2 raised
  // to 0.0, and the second c keeps a record of its own.
  std::vector<RowProgress> rows = progress_rows(entries, {"a", "b", "c"});
  // Both b records have 0 in the middle: the first because infinity is not finite, the second
  // because its entry's flag is false. Their fractions pass through unclamped.
  EXPECT_THAT(rows,
              ElementsAre(RowProgress{2, 1, 1.0}, RowProgress{0, 1, 0.0}, RowProgress{2, 1, 0.3},
                          RowProgress{1, 0, inf}, RowProgress{1, 0, 0.7}));
}

struct Download {
  std::optional<std::string> key;
  std::string title;
};

// One row of a navigation list: its signals, a progress source over `progress`, and counts of
// what the indicator built.
struct ProgressRow {
  Signal<Entries> progress = Signal<Entries>::create(Entries{});
  // Entries are matched against the item's key "dl"; the "r1" in the second signal plays no part
  // in the match.
  RowItem<Download> row{Signal<Download>::create(Download{"dl", "Report"}),
                        Signal<std::string>::create(std::string("r1"))};
  // The source captures a copy of the signal handle and reads it with get(), so a later set on
  // `progress` reaches an indicator that is already built.
  ProgressLookup<Download> lookup() const {
    return ProgressLookup<Download>{
        .row = row,
        .progress_key = [](const Download& d) { return d.key; },
        .source = [p = progress] { return p.get(); },
        .ring_color = {},
    };
  }
};

using core::testing::FakeWidget;

// The native widgets under the root, depth first: what the indicator shows.
std::vector<FakeWidget*> natives(TreeHarness& h) {
  std::vector<FakeWidget*> out;
  std::vector<FakeWidget*> stack{h.root_widget()};
  while (!stack.empty()) {
    FakeWidget* w = stack.back();
    stack.pop_back();
    // The root is walked but not reported, so an empty result means that the piece built no widget
    // at all.
    if (w != h.root_widget()) out.push_back(w);
    // Children go on the stack last first, so the first child is popped next and the order matches
    // the tree.
    for (auto it = w->children.rbegin(); it != w->children.rend(); ++it) stack.push_back(it->get());
  }
  return out;
}
std::vector<std::string> kinds(TreeHarness& h) {
  std::vector<std::string> out;
  for (FakeWidget* w : natives(h)) out.push_back(w->kind);
  return out;
}
FakeWidget* first_of_kind(TreeHarness& h, std::string_view kind) {
  for (FakeWidget* w : natives(h)) {
    if (w->kind == kind) return w;
  }
  return nullptr;
}
// Gives null when there is no canvas, nothing drawn, or a first command that is not a stroked arc;
// later commands are not looked at. The pointer leads into the current drawing, so fetch it again
// after each redraw.
const core::Shape::Arc* ring_arc(TreeHarness& h) {
  FakeWidget* canvas = first_of_kind(h, "lumo.canvas");
  if (canvas == nullptr || !canvas->drawing || canvas->drawing->empty()) return nullptr;
  const auto* stroke = (*canvas->drawing)[0].get_if<core::DrawCommand::Stroke>();
  return stroke ? stroke->shape.get_if<core::Shape::Arc>() : nullptr;
}

TEST(ProgressIndicator, ShowsARingOrAnIndeterminateIndicatorOnlyWhileTheRowHasAnEntry) {
  TreeHarness h;
  ProgressRow r;
  (void)build_boxed(row_progress_indicator(r.lookup()), h.root());
  EXPECT_TRUE(kinds(h).empty()) << "no entry, no indicator";

  // The entry for another key comes first, so picking by position instead of by key would fail
  // here.
  r.progress.set(Entries{{"other", true, 0.5}, {"dl", true, 0.25}});
  Runtime::drain();
  EXPECT_THAT(kinds(h), ElementsAre("lumo.canvas"));

  r.progress.set(Entries{{"dl", false, 0}});  // indeterminate: the ring gives way
  Runtime::drain();
  EXPECT_THAT(kinds(h), ElementsAre("lumo.progress"));
  // The entry's false flag must arrive as a missing fraction, not as its 0.
  const auto* props = first_of_kind(h, "lumo.progress")->props_as<core::ProgressProps>();
  ASSERT_NE(props, nullptr);
  EXPECT_FALSE(props->fraction.has_value());

  // The "dl" entry is still in the list; losing the key on the item's side alone has to remove the
  // indicator.
  r.row.item.set(Download{std::nullopt, "Report"});  // the row loses its key
  Runtime::drain();
  EXPECT_TRUE(kinds(h).empty());
}

TEST(ProgressIndicator, TheRingSweepsTheClampedFractionAndIsNotResentUnchanged) {
  TreeHarness h;
  ProgressRow r;
  r.progress.set(Entries{{"dl", true, 0.25}});
  Runtime::drain();
  (void)build_boxed(row_progress_slot(r.lookup()), h.root());
  // Frames come from layout, so this has to run before the canvas frame is read.
  core::tree::relayout();
  FakeWidget* canvas = first_of_kind(h, "lumo.canvas");
  ASSERT_NE(canvas, nullptr);
  ASSERT_TRUE(canvas->frame.has_value());
  EXPECT_EQ(canvas->frame->width, 20);
  core::dispatch_event(canvas->node, core::ev::Resized{20, 20});
  Runtime::drain();
  const core::Shape::Arc* arc = ring_arc(h);
  ASSERT_NE(arc, nullptr);
  EXPECT_EQ(arc->start, -90);
  // The sweep is in degrees: 0.25 of 360 is 90.
  EXPECT_EQ(arc->sweep, 90);
  EXPECT_EQ(arc->x, 1);
  EXPECT_EQ(arc->width, 18) << "the 20-point frame less one point on each side";

  // Counted after the first drawing, so only later redraws can change it. The next list differs
  // just by an entry for another key: the source changes, this row's fraction does not.
  const std::size_t sent = h.log().count("redraw");
  r.progress.set(Entries{{"dl", true, 0.25}, {"other", false, 0}});  // the same fraction
  Runtime::drain();
  EXPECT_EQ(h.log().count("redraw"), sent);

  r.progress.set(Entries{{"dl", true, 1.5}});
  Runtime::drain();
  ASSERT_NE(ring_arc(h), nullptr);
  EXPECT_EQ(ring_arc(h)->sweep, 360);
  // Clamped to 0, the ring stays in place with an empty arc; the entry still exists, so the canvas
  // does too.
  r.progress.set(Entries{{"dl", true, -0.2}});
  Runtime::drain();
  EXPECT_EQ(ring_arc(h)->sweep, 0);
}

TEST(NavRowTitles, FollowTheRowWithoutRebuilding) {
  for (bool list : {true, false}) {
    SCOPED_TRACE(list ? "list row" : "tree row");
    TreeHarness h(200, 100);
    auto item = Signal<Download>::create(Download{std::nullopt, "Report"});
    RowItem<Download> row{item, Signal<std::string>::create(std::string("r1"))};
    SharedFn<std::string(const Download&)> title = [](const Download& d) { return d.title; };
    (void)build_boxed(list ? list_row_title(row, title) : tree_row_title(row, title), h.root());
    FakeWidget* label = first_of_kind(h, "lumo.label");
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->props_as<core::LabelProps>()->text, "Report");

    item.set(Download{std::nullopt, "Summary"});
    Runtime::drain();
    EXPECT_EQ(first_of_kind(h, "lumo.label"), label) << "the same label, updated";
    // After a change the widget's props hold the update that was sent, so the new text is read
    // from there and not from LabelProps.
    const auto* update = label->props_as<core::LabelUpdate>();
    ASSERT_NE(update, nullptr);
    const auto* text = std::get_if<core::LabelUpdate::Text>(&update->value);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->text, "Summary");
  }
}

// In a 200 wide row, a title 60 wide keeps its width and one 300 wide is cut to the room left;
// a list row keeps 8 points free on both sides, a tree row none.
TEST(NavRowTitles, ListRowsPadTheirTitleAndTreeRowsDoNot) {
  struct Case {
    bool list;
    double natural;
    double x;
    double width;
  };
  for (const Case& c : {Case{true, 60, 8, 60}, Case{true, 300, 8, 184}, Case{false, 60, 0, 60},
                        Case{false, 300, 0, 200}}) {
    SCOPED_TRACE((c.list ? "list row " : "tree row ") + std::to_string(c.natural));
    TreeHarness h(200, 100);
    // The fake label asks for its natural width but never more than it is offered, so the frame
    // width shows how much room the row left: 200 - 8 - 8 = 184 for the long title in a list row.
    h.log().set_kind_size("lumo.label", [natural = c.natural](core::Proposal p) {
      return core::Size{std::min(natural, p.width.value_or(natural)), 20};
    });
    auto item = Signal<Download>::create(Download{std::nullopt, "Report"});
    RowItem<Download> row{item, Signal<std::string>::create(std::string("r1"))};
    SharedFn<std::string(const Download&)> title = [](const Download& d) { return d.title; };
    (void)build_boxed(c.list ? list_row_title(row, title) : tree_row_title(row, title), h.root());
    core::tree::relayout();
    FakeWidget* label = first_of_kind(h, "lumo.label");
    ASSERT_NE(label, nullptr);
    ASSERT_TRUE(label->frame.has_value());
    EXPECT_EQ(label->frame->x, c.x);
    EXPECT_EQ(label->frame->width, c.width);
  }
}

}  // namespace
}  // namespace lumo::pieces
