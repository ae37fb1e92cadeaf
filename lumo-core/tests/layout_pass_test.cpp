// The layout pass on a real node tree with the recording renderer: measure caches, placement of
// widgets, right-to-left mirroring, canvas size events, roots and released widgets; and the
// scrolling, animation and native-mode operations of the tree.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "layout/pass.hpp"
#include "lumo/base/log.hpp"
#include "lumo/core/events.hpp"
#include "lumo/core/layout/decorators.hpp"
#include "lumo/core/layout/environment.hpp"
#include "lumo/core/layout/frame.hpp"
#include "lumo/core/layout/stack.hpp"
#include "lumo/core/testing/tree_harness.hpp"
#include "lumo/core/transition.hpp"
#include "lumo/core/tree.hpp"
#include "node_tree_internal.hpp"

namespace lumo::core {
namespace {

using testing::TreeHarness;

// Returns the message of the Panic that f throws, or the fixed text "no panic" when f returns
// normally, so one string comparison covers both outcomes. Exceptions of other types pass through
// to the caller.
std::string panic_text(const std::function<void()>& f) {
  try {
    f();
  } catch (const Panic& p) {
    return p.message();
  }
  return "no panic";
}

// Replaces the answer the fake widget gives to each measure request, whatever the proposal. It
// does not touch the node's measure cache, so a node that was already measured also needs
// invalidate_measure, or a proposal not seen before, for the new size to show.
void set_natural(TreeHarness& h, NodeId node, Size natural) {
  h.log().set_size(h.widget(node), [natural](Proposal) { return natural; });
}

// A node of `kind` with a widget whose natural size is `natural`, appended to `parent`.
NodeId leaf(TreeHarness& h, NodeId parent, Size natural, std::string_view kind = "lumo.label") {
  NodeId node = tree::create_node(kind, {}, std::make_shared<NativeLayout>(), {}, false);
  set_natural(h, node, natural);
  tree::append_child(parent, node);
  return node;
}

// With `native` false the node is a pass-through: it takes part in layout but has no widget, and
// `kind` is not used.
NodeId container(NodeId parent, std::shared_ptr<Layout> layout, bool native = true,
                 std::string_view kind = "lumo.container") {
  NodeId node = native ? tree::create_node(kind, {}, std::move(layout), {}, false)
                       : tree::create_pass_through(std::move(layout), {}, false);
  tree::append_child(parent, node);
  return node;
}

Node& node_of(TreeHarness& h, NodeId id) {
  return h.tree().state().nodes.strict(id);
}

// A transition value for the tests; the tree only passes it on.
TransitionRef a_transition(std::uint32_t duration_ms = 250) {
  return std::make_shared<const Transition>(Transition{.duration_ms = duration_ms});
}

// Works on a widget reference rather than a node, and gives "null" when the reference holds no
// fake widget.
std::string RendererLog_name(const WidgetRef& widget) {
  testing::FakeWidget* w = testing::RendererLog::fake(widget);
  return w != nullptr ? w->name() : "null";
}

// Restores the default layout environment when a test has replaced it.
struct EnvironmentScope {
  explicit EnvironmentScope(LayoutEnvironment e) { set_layout_environment(std::move(e)); }
  // Installs a default environment, not the one that was in force before, so nested scopes would
  // not bring the outer one back.
  ~EnvironmentScope() { set_layout_environment({}); }
};

// The key is the side times ten, rounded to the nearest whole number: 100.04 gives 1000.4 and so
// 1000, while 100.05 gives 1000.5 and so 1001. Negative and NaN sides become 0. Values too large
// for the key saturate at the maximum, which is also the key of an unspecified side, so infinity
// and "no proposal" share an entry.
TEST(MeasureKey, TenthsOfAPointSaturated) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  struct Case {
    std::optional<double> side;
    std::uint64_t key;
  };
  const Case cases[] = {
      {100.04, 1000}, {100.0, 1000}, {100.05, 1001}, {100.06, 1001}, {0.04, 0},
      {-3.0, 0},      {nan, 0},      {1e30, kMax},   {inf, kMax},    {std::nullopt, kMax},
  };
  for (const Case& c : cases) {
    // An unspecified side has no number to print, so -999, which is not among the cases, stands
    // for it in the trace.
    SCOPED_TRACE(c.side.value_or(-999));
    EXPECT_EQ(layout_pass::measure_key(c.side), c.key);
  }
}

TEST(LayoutPass, ProposalsThatRoundAlikeShareACacheEntry) {
  TreeHarness h;
  NodeId label = leaf(h, h.root(), {80, 20});
  NodeTree& t = h.tree();
  h.log().clear();
  (void)layout_pass::measure(t, label, {100.04, std::nullopt});
  (void)layout_pass::measure(t, label, {100.0, std::nullopt});
  // 100.04 and 100.0 both have the key 1000, so the second call is answered from the cache. The
  // next width, 100.06, has the key 1001 and reaches the widget again.
  EXPECT_EQ(h.log().count("measure_widget"), 1u);
  (void)layout_pass::measure(t, label, {100.06, std::nullopt});
  EXPECT_EQ(h.log().count("measure_widget"), 2u);
}

TEST(LayoutPass, AFifthProposalEmptiesTheCache) {
  TreeHarness h;
  NodeId label = leaf(h, h.root(), {80, 20});
  NodeTree& t = h.tree();
  // The keys of these five widths, 100 to 500, are all distinct. Four entries fit; the fifth
  // proposal clears them and is then stored alone, which leaves a cache of size 1 holding only the
  // width 50.
  for (double w : {10.0, 20.0, 30.0, 40.0, 50.0}) (void)layout_pass::measure(t, label, {w, 1.0});
  EXPECT_EQ(node_of(h, label).measure_cache.size(), 1u);
  h.log().clear();
  (void)layout_pass::measure(t, label, {50.0, 1.0});  // kept
  (void)layout_pass::measure(t, label, {10.0, 1.0});  // emptied
  EXPECT_EQ(h.log().count("measure_widget"), 1u);
}

TEST(LayoutPass, SmallMovesKeepTheWidgetButUpdateTheFrame) {
  TreeHarness h;
  NodeId label = leaf(h, h.root(), {80, 20});
  NodeTree& t = h.tree();
  h.log().clear();
  layout_pass::place(t, label, {10, 10, 80, 20}, false, 0, 0);
  // A move of 0.2 is within the 0.25 point tolerance, so the renderer is not called, yet the node
  // records the exact frame. The later move to 10.5 is 0.5 from the widget's last placement and
  // 0.3 from the recorded frame, so it exceeds the tolerance by either measure.
  layout_pass::place(t, label, {10.2, 10, 80, 20}, false, 0, 0);
  EXPECT_EQ(h.log().count("place_widget"), 1u);
  EXPECT_EQ(node_of(h, label).frame, (Rect{10.2, 10, 80, 20}));
  layout_pass::place(t, label, {10.5, 10, 80, 20}, false, 0, 0);
  EXPECT_EQ(h.log().count("place_widget"), 2u);
}

// root (native) -> box (native, padding 20 top, 10 leading) -> logical (padding 5) -> label
TEST(LayoutPass, LogicalContainersHandTheirPositionToTheirChildren) {
  TreeHarness h;
  NodeId box = container(h.root(), std::make_shared<InsetsLayout>(Insets{20, 10, 0, 0}));
  NodeId logical = container(box, std::make_shared<InsetsLayout>(Insets{5, 5, 0, 0}), false);
  NodeId label = leaf(h, logical, {30, 10});
  h.log().clear();
  tree::relayout();
  // The logical node is its label plus its own insets: 30 + 5 wide and 10 + 5 high. It has no
  // widget that could carry an offset, so its origin is added to the label's position: 10 + 5 and
  // 20 + 5 give 15,25, measured from the box, the nearest native ancestor.
  EXPECT_EQ(node_of(h, logical).frame, (Rect{10, 20, 35, 15}));
  EXPECT_EQ(node_of(h, label).frame, (Rect{15, 25, 30, 10}));
  EXPECT_EQ(h.log().count(lumo::format("place_widget {} 15,25 30x10", h.widget(label)->name())),
            1u);
}

// A test layout that places its single child at x = 0, mirrored or not.
class EdgeLayout final : public Layout {
 public:
  explicit EdgeLayout(bool mirrored) : mirrored_(mirrored) {}
  Size measure(LayoutProxy&, const std::vector<NodeId>&, Proposal p) override {
    // Takes all the space on offer, so that mirroring has the full width to work in; an
    // unspecified side becomes 0.
    return {p.width.value_or(0), p.height.value_or(0)};
  }
  void place(LayoutProxy& ctx, const std::vector<NodeId>& children, Rect) override {
    if (mirrored_) {
      ctx.place_child(children.at(0), {0, 0, 30, 10});
    } else {
      ctx.place_child_unmirrored(children.at(0), {0, 0, 30, 10});
    }
  }

 private:
  bool mirrored_;
};

TEST(LayoutPass, RightToLeftMirrorsOnlyPlaceChild) {
  struct Case {
    bool rtl;
    bool mirrored;
    double x;
  };
  // In the 100 point wide box a 30 point wide child at x = 0 mirrors to 100 - 0 - 30 = 70. The
  // other two cases stay at 0, one because the layout asked for no mirroring and one because the
  // direction is left to right.
  const Case cases[] = {{true, true, 70}, {true, false, 0}, {false, true, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(lumo::format("rtl {} mirrored {}", c.rtl, c.mirrored));
    // Declared before the harness, so the direction is set when the tree is built and stays in
    // force until the tree is destroyed.
    EnvironmentScope env({.right_to_left = [&] { return c.rtl; }});
    TreeHarness h(100, 50);
    NodeId box = container(h.root(), std::make_shared<EdgeLayout>(c.mirrored));
    NodeId label = leaf(h, box, {30, 10});
    tree::relayout();
    EXPECT_EQ(node_of(h, label).frame->x, c.x);
  }
}

TEST(LayoutDirection, RightToLeftLanguages) {
  // Only the part before the first "-" or "_" counts, and letter case does not matter. "iw" is the
  // older code for Hebrew.
  for (std::string_view tag : {"ar", "AR_EG", "he-IL", "iw", "fa_IR", "ku"}) {
    EXPECT_TRUE(is_rtl_language(tag)) << tag;
  }
  // The language part must match as a whole, so "ara" and "arabic" do not pass as "ar". In "-ar"
  // the part before the separator is empty.
  for (std::string_view tag : {"", "-ar", "en", "ara", "ckb", "arabic"}) {
    EXPECT_FALSE(is_rtl_language(tag)) << tag;
  }
}

TEST(LayoutPass, CanvasRaisesOneSizeEventPerMove) {
  TreeHarness h;
  NodeId canvas = leaf(h, h.root(), {50, 40}, "lumo.canvas");
  std::vector<ev::Resized> seen;
  // The handler receives every payload raised on the canvas, so it keeps only the size events.
  tree::add_event_handler(canvas, make_event_handler([&](const EventPayload& p) {
                            if (auto* r = p.get_if<ev::Resized>()) seen.push_back(*r);
                          }));
  tree::relayout();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0], (ev::Resized{50, 40}));
  set_natural(h, canvas, {50.2, 40});
  // The old size is still in the measure cache, and relayout does not drop it. Without this call
  // the new natural size would never be asked for.
  tree::invalidate_measure(canvas);
  tree::relayout();
  EXPECT_EQ(seen.size(), 1u);  // within 0.25 points: neither moved nor resized
  set_natural(h, canvas, {60, 40});
  tree::invalidate_measure(canvas);
  tree::relayout();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[1], (ev::Resized{60, 40}));
}

TEST(LayoutPass, RootSizeChangesOnlyWhenDifferent) {
  TreeHarness h(800, 600);
  NodeTree& t = h.tree();
  // The first pass clears the dirty flag left by building the tree; otherwise the checks below
  // could not tell which call set it.
  t.layout_if_needed();
  ASSERT_FALSE(t.layout_dirty());
  t.set_root_size(800, 600);
  EXPECT_FALSE(t.layout_dirty());
  t.set_root_size(801, 600);
  EXPECT_TRUE(t.layout_dirty());
  // Without a root there is nothing to size, and set_root_size panics instead of ignoring the
  // call.
  t.remove_root(t.first_root());
  EXPECT_EQ(panic_text([&] { t.set_root_size(1, 1); }), "lumo: the tree has no root");
}

TEST(LayoutPass, RootsTakeTheirWindowSize) {
  TreeHarness h(800, 600);
  NodeTree& t = h.tree();
  NodeId second =
      tree::create_node("lumo.container", {}, std::make_shared<TopLeadingLayout>(), {}, true);
  NodeId label = leaf(h, second, {30, 10});
  t.add_root(second, 320, 200);
  t.add_root(second, 999, 999);  // already a root: nothing happens
  t.layout_if_needed();
  // The size from the first add_root holds, not 999 x 999. Each root starts at 0,0 with a size of
  // its own, and one layout_if_needed call lays out both.
  EXPECT_EQ(node_of(h, second).frame, (Rect{0, 0, 320, 200}));
  EXPECT_EQ(node_of(h, label).frame, (Rect{0, 0, 30, 10}));
  EXPECT_EQ(node_of(h, h.root()).frame, (Rect{0, 0, 800, 600}));
}

TEST(LayoutPass, ReleasedWidgetsAreUnmountedByTheNextPassInDisposalOrder) {
  TreeHarness h;
  NodeId box = container(h.root(), std::make_shared<TopLeadingLayout>());
  NodeId label = leaf(h, box, {30, 10});
  // The names are read now because the nodes are gone after the removal, while the log still
  // refers to their widgets by name.
  const std::string box_name = h.widget(box)->name();
  const std::string label_name = h.widget(label)->name();
  tree::relayout();
  h.log().clear();
  tree::remove(box);
  // Removing the box queues two widgets, its own and its label's, and the renderer hears nothing
  // until the next pass. Code that counts live widgets between the two has to allow for
  // pending_release_count.
  EXPECT_EQ(h.log().count("remove_widget"), 0u);
  EXPECT_EQ(h.tree().pending_release_count(), 2u);
  h.log().clear();
  tree::relayout();
  std::vector<std::string> ops = h.log().take();
  std::vector<std::string> releases;
  // The pass may log other operations as well, so only the release ones are kept. Their order is
  // parent before child, and each widget is unmounted before it is removed.
  for (const std::string& op : ops) {
    if (op.starts_with("unmount") || op.starts_with("remove_widget")) releases.push_back(op);
  }
  EXPECT_EQ(releases, (std::vector<std::string>{
                          "unmount lumo.container " + box_name, "remove_widget " + box_name,
                          "unmount lumo.label " + label_name, "remove_widget " + label_name}));
  EXPECT_EQ(h.tree().pending_release_count(), 0u);
}

TEST(LayoutPass, AnIncrementalPassMeasuresOnlyTheDirtyPath) {
  TreeHarness h;
  NodeId column = container(
      h.root(), std::make_shared<StackLayout>(4, StackAlignment::Start, StackAxis::Vertical));
  std::vector<NodeId> rows;
  for (int r = 0; r < 5; ++r) {
    NodeId row = container(
        column, std::make_shared<StackLayout>(4, StackAlignment::Baseline, StackAxis::Horizontal));
    for (int i = 0; i < 4; ++i) leaf(h, row, {20, 10});
    rows.push_back(row);
  }
  tree::relayout();
  // A label in the middle row leaves clean rows on both sides of the dirty path, and clean
  // siblings within its own row.
  NodeId changed = *h.tree().first_child(rows[2]);
  set_natural(h, changed, {25, 10});
  h.log().clear();
  tree::invalidate_measure(changed);
  tree::relayout();
  // Only the changed label asks its widget (once per distinct proposal); its siblings and the
  // other rows answer from their caches.
  const std::string changed_measure = "measure_widget " + h.widget(changed)->name() + " ";
  // Guards the comparison that follows, which would also hold if nothing had been measured at all.
  EXPECT_GE(h.log().count("measure_widget"), 1u);
  // Equal totals mean that each logged measure belongs to the changed label. The space at the end
  // of the prefix keeps its name from matching a longer name that begins the same way.
  EXPECT_EQ(h.log().count("measure_widget"), h.log().count(changed_measure));
  EXPECT_EQ(node_of(h, changed).frame->width, 25);
}

// Counts how often the layout places its children.
class CountingPlace final : public Layout {
 public:
  explicit CountingPlace(std::shared_ptr<Layout> inner) : inner_(std::move(inner)) {}
  Size measure(LayoutProxy& ctx, const std::vector<NodeId>& children, Proposal p) override {
    return inner_->measure(ctx, children, p);
  }
  void place(LayoutProxy& ctx, const std::vector<NodeId>& children, Rect bounds) override {
    // Only placement is counted. Measuring is passed on uncounted, because a clean subtree may
    // still be asked for its size.
    ++places;
    inner_->place(ctx, children, bounds);
  }
  int places = 0;

 private:
  std::shared_ptr<Layout> inner_;
};

// column -> [left row -> label (changes), right row -> label]
TEST(LayoutPass, CleanSubtreesAreNotPlacedAgainUnlessAskedTo) {
  TreeHarness h;
  NodeId column = container(
      h.root(), std::make_shared<StackLayout>(0, StackAlignment::Start, StackAxis::Vertical),
      false);
  auto left_layout = std::make_shared<CountingPlace>(
      std::make_shared<StackLayout>(0, StackAlignment::Start, StackAxis::Horizontal));
  auto right_layout = std::make_shared<CountingPlace>(
      std::make_shared<StackLayout>(0, StackAlignment::Start, StackAxis::Horizontal));
  NodeId left = container(column, left_layout, false);
  NodeId right = container(column, right_layout, false);
  NodeId changed = leaf(h, left, {20, 10});
  leaf(h, right, {20, 10});
  tree::relayout();
  ASSERT_EQ(right_layout->places, 1);
  // Only the width grows. With the height still 10 the right row keeps its y position and size in
  // the column, which is what allows it to be skipped; a taller label would have pushed it down.
  set_natural(h, changed, {30, 10});
  h.tree().invalidate_measure(changed);
  h.tree().layout_if_needed();
  EXPECT_EQ(left_layout->places, 2);
  EXPECT_EQ(right_layout->places, 1);  // its frame and subtree are unchanged
  EXPECT_EQ(node_of(h, changed).frame->width, 30);
  h.tree().invalidate_layout();  // an explicit request places everything again
  h.tree().layout_if_needed();
  EXPECT_EQ(right_layout->places, 2);
}

TEST(LayoutPass, BadSizesAreClampedNotPropagated) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    double width, height;
  };
  for (Case c : {Case{nan, nan}, Case{-50, -1}, Case{inf, inf}, Case{0, 0}}) {
    SCOPED_TRACE(lumo::format("{} {}", c.width, c.height));
    TreeHarness h;
    // The bad values come from two sides at once: the root size from the case, and the natural
    // sizes of both labels (NaN, negative and infinite). The row's spacing of 10 also has to fit
    // into roots with no usable width.
    NodeId row = container(
        h.root(), std::make_shared<StackLayout>(10, StackAlignment::Start, StackAxis::Horizontal));
    NodeId label = leaf(h, row, {nan, -4});
    leaf(h, row, {inf, 10});
    h.tree().set_root_size(c.width, c.height);
    tree::relayout();
    Rect frame = *node_of(h, label).frame;
    for (double v : {frame.x, frame.y, frame.width, frame.height}) {
      // Both conditions are needed: infinity passes v >= 0, and a negative number is finite. NaN
      // fails either one.
      EXPECT_TRUE(std::isfinite(v) && v >= 0) << v;
    }
  }
}

TEST(LayoutPass, DeepNestingIsBoundedAndDoesNotCrash) {
  TreeHarness h;
  log::Capture capture(log::Level::Warn);
  NodeId parent = h.root();
  std::vector<NodeId> chain;
  // Each container is the only child of the one before, so the tree is a single chain 10000 levels
  // deep below the root.
  for (int i = 0; i < 10000; ++i) {
    parent = container(parent, std::make_shared<TopLeadingLayout>());
    chain.push_back(parent);
  }
  leaf(h, parent, {5, 5});
  tree::relayout();
  EXPECT_TRUE(node_of(h, chain[10]).frame.has_value());
  // Nodes below the depth limit are left without a frame, so code that reads a frame has to expect
  // an empty one even after a pass. The limit is reported once for the whole pass.
  EXPECT_FALSE(node_of(h, chain.back()).frame.has_value());
  EXPECT_EQ(capture.count("layout nesting is deeper than"), 1u);
}

// A list node with one bound row whose cell holds a label; the list state is set up directly, as
// the list operations would.
struct BoundRowFixture {
  // The harness has to stay the first member: the others are initialised in declaration order and
  // create their nodes in its tree.
  TreeHarness h{400, 300};
  NodeId list = container(h.root(), std::make_shared<TopLeadingLayout>(), true, "lumo.list");
  // The cell is never appended to the list. It is reached only through the row entry that the
  // constructor adds to the list's state.
  NodeId cell = tree::create_node(
      "lumo.list_cell", {}, std::make_shared<ListCellLayout>(ListCellLayout::for_list(true, false)),
      {}, false);
  NodeId label = leaf(h, cell, {100, 20});
  static constexpr std::uint64_t kKey = 5;

  BoundRowFixture() {
    ListRow row;
    row.cell = cell;
    row.bound = true;
    h.tree().state().list_states[list].rows[kKey] = std::move(row);
  }
  // Looks the row up again on each call, so no reference is kept across layout calls. A missing
  // key would silently create an empty row.
  ListRow& row() { return h.tree().state().list_states[list].rows[kKey]; }
};

TEST(ListRows, RowHeightsAreMeasuredAndReportedOnChange) {
  BoundRowFixture f;
  NodeTree& t = f.h.tree();
  f.h.log().clear();
  layout_pass::layout_list_row(t, f.list, f.kKey, 300, {});
  // The cell adds 16 points to the label's height (see 56.2 below), so 20 + 16 = 36 is raised to
  // 44. The label is then centred at (44 - 20) / 2 = 12 from the top, and stretched to 300 - 2 *
  // 12 = 276 wide.
  EXPECT_EQ(f.row().height, 44.0);  // the cell's minimum height
  EXPECT_EQ(f.row().laid_out_width, 300.0);
  EXPECT_EQ(node_of(f.h, f.label).frame, (Rect{12, 12, 276, 20}));
  EXPECT_EQ(f.h.log().count("apply_props"), 0u);  // a first height is no change
  // The cache is deliberately not invalidated here, so the row keeps its old height until a new
  // width leads to a new proposal.
  set_natural(f.h, f.label, {100, 40.2});
  layout_pass::layout_list_row(t, f.list, f.kKey, 300, {});  // same width: cached content
  EXPECT_EQ(f.row().height, 44.0);
  layout_pass::layout_list_row(t, f.list, f.kKey, 301, {});  // a new width measures again
  // 40.2 + 16 = 56.2, compared with a tolerance because the sum is done in floating point. The
  // change from 44 is then reported to the list's widget with a single apply_props.
  EXPECT_NEAR(*f.row().height, 56.2, 1e-9);
  EXPECT_EQ(f.h.log().count("apply_props " + f.h.widget(f.list)->name() + " lumo.list"), 1u);
  // A row that is not measured takes the fixed height as it is, even below the 44 point minimum.
  layout_pass::layout_list_row(t, f.list, f.kKey, 301, {.measured = false, .fixed_height = 30});
  EXPECT_EQ(f.row().height, 30.0);
  f.row().bound = false;
  layout_pass::layout_list_row(t, f.list, f.kKey, 200, {});  // unbound rows are left alone
  EXPECT_EQ(f.row().laid_out_width, 301.0);
}

TEST(ListRows, AListWidenedByLessThanAQuarterPointKeepsItsRows) {
  BoundRowFixture f;
  NodeTree& t = f.h.tree();
  layout_pass::place(t, f.list, {0, 0, 300, 100}, false, 0, 0);
  // Re-laying the rows out goes through remeasure_list_row; a change within 0.25 points must not.
  layout_pass::place(t, f.list, {0, 0, 300.2, 100}, false, 0, 0);
  // layout_list_row records the width it used, so a value still unset after both placements shows
  // that the row was never laid out.
  EXPECT_EQ(f.row().laid_out_width, std::nullopt);
}

// ---- scrolling, animation and native modes

TEST(Scrolling, ScrollToTargets) {
  TreeHarness h(300, 300);
  NodeId scroller = container(h.root(), std::make_shared<ScrollLayout>(ScrollAxis::Vertical), true,
                              "lumo.scroll");
  leaf(h, scroller, {300, 1000});
  tree::relayout();
  // For a scroller, requested_size holds the size of the content, not of the 300 x 300 viewport.
  // The edge targets below are worked out from it.
  ASSERT_EQ(node_of(h, scroller).rare().requested_size, (Size{300, 1000}));
  const std::string w = h.widget(scroller)->name();
  struct Case {
    ScrollTarget target;
    std::string shown;
  };
  // Edge targets ask for a 1 x 1 rectangle just inside the content: the bottom is 1000 - 1 = 999
  // and the trailing edge 300 - 1 = 299. An offset asks for a rectangle as large as the viewport,
  // so that its top left corner ends up at the offset.
  const Case cases[] = {
      {{ScrollTarget::Top{}}, "0,0 1x1"},
      {{ScrollTarget::Leading{}}, "0,0 1x1"},
      {{ScrollTarget::Bottom{}}, "0,999 1x1"},
      {{ScrollTarget::Trailing{}}, "299,0 1x1"},
      {{ScrollTarget::Offset{5, 40}}, "5,40 300x300"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shown);
    h.log().clear();
    EXPECT_TRUE(tree::scroll_to(scroller, c.target, false));
    EXPECT_EQ(h.log().ops(),
              (std::vector<std::string>{"scroll_widget_to_rect " + w + " " + c.shown}));
  }
  // Content less than a point high would put the bottom target at 0.5 - 1 = -0.5; it is clamped to
  // 0. The size is written straight into the node so that no pass replaces it.
  node_of(h, scroller).rare_mut().requested_size = Size{300, 0.5};
  h.log().clear();
  EXPECT_TRUE(tree::scroll_to(scroller, {ScrollTarget::Bottom{}}, false));
  EXPECT_EQ(h.log().ops().at(0), "scroll_widget_to_rect " + w + " 0,0 1x1");
}

TEST(Scrolling, ScrollToRefusesWhatCannotScroll) {
  TreeHarness h;
  NodeId label = leaf(h, h.root(), {10, 10});
  NodeId menu = leaf(h, h.root(), {10, 10}, "lumo.nav_menu");
  EXPECT_FALSE(tree::scroll_to(label, {ScrollTarget::Top{}}, false));
  EXPECT_FALSE(tree::scroll_to(menu, {ScrollTarget::Top{}}, false));
  // This id names no node in the tree. Such ids, and element ids that nobody carries, give false
  // rather than a panic.
  EXPECT_FALSE(tree::scroll_to(NodeId(77, 1), {ScrollTarget::Top{}}, false));
  EXPECT_FALSE(tree::scroll_to(label, {ScrollTarget::Element{"nobody"}}, false));
  NodeId scroller = container(h.root(), std::make_shared<ScrollLayout>(ScrollAxis::Vertical), true,
                              "lumo.scroll");
  // The free function tree::scroll_to sends node targets to scroll_reveal before they get here.
  // The member function does not handle them, so calling it directly with one panics.
  EXPECT_EQ(
      panic_text([&] { (void)h.tree().scroll_to(scroller, {ScrollTarget::Node{label}}, false); }),
      "internal error: entered unreachable code: routed to scroll_reveal above");
}

// scroller -> logical padding (100 top) -> native box at (0, 100) -> logical wrapper (6 top, 4
// leading) -> label at (4, 6) in the box
TEST(Scrolling, RevealAddsOnlyNativeAncestorsOrigins) {
  TreeHarness h(300, 300);
  NodeId scroller = container(h.root(), std::make_shared<ScrollLayout>(ScrollAxis::Vertical), true,
                              "lumo.scroll");
  NodeId padding = container(scroller, std::make_shared<InsetsLayout>(Insets{100, 0, 0, 0}), false);
  NodeId box = container(padding, std::make_shared<InsetsLayout>(Insets{}));
  NodeId wrapper = container(box, std::make_shared<InsetsLayout>(Insets{6, 4, 0, 0}), false);
  NodeId label = leaf(h, wrapper, {20, 10});
  tree::set_element_id(label, "target");
  tree::relayout();
  ASSERT_EQ(node_of(h, box).frame->y, 100);
  ASSERT_EQ(node_of(h, label).frame, (Rect{4, 6, 20, 10}));
  h.log().clear();
  // The label's frame, 4,6, is relative to the box and already includes the wrapper's insets; the
  // box's frame, 0,100, already includes the padding. Adding these two native origins gives 4,106.
  // All three ways of asking must arrive at this rectangle.
  EXPECT_TRUE(h.tree().scroll_reveal(label, true));
  EXPECT_TRUE(tree::scroll_to(scroller, {ScrollTarget::Element{"target"}}, false));
  EXPECT_TRUE(tree::scroll_to(scroller, {ScrollTarget::Node{label}}, false));
  const std::string w = h.widget(scroller)->name();
  EXPECT_EQ(h.log().ops(),
            (std::vector<std::string>{"scroll_widget_to_rect " + w + " 4,106 20x10 animated",
                                      "scroll_widget_to_rect " + w + " 4,106 20x10",
                                      "scroll_widget_to_rect " + w + " 4,106 20x10"}));
  NodeId outside = leaf(h, h.root(), {1, 1});
  EXPECT_FALSE(h.tree().scroll_reveal(outside, false));  // no scroller above
  EXPECT_FALSE(h.tree().scroll_reveal(NodeId(77, 1), false));
}

TEST(Scrolling, ReducedMotionClearsAnimation) {
  EnvironmentScope env({.reduce_motion = [] { return true; }});
  TreeHarness h(300, 300);
  NodeId scroller = container(h.root(), std::make_shared<ScrollLayout>(ScrollAxis::Vertical), true,
                              "lumo.scroll");
  NodeId label = leaf(h, scroller, {20, 10});
  tree::relayout();
  // Gives the label a transition of its own, so that animate_opacity would animate if reduced
  // motion did not prevent it.
  h.tree().set_transition(label, a_transition());
  h.log().clear();
  EXPECT_TRUE(h.tree().scroll_reveal(label, true));
  EXPECT_TRUE(h.tree().scroll_to(scroller, {ScrollTarget::Top{}}, true));
  h.tree().animate_opacity(label, 0.5);
  EXPECT_EQ(h.log().count("animate_widget_opacity"), 1u);
  // The searched word ends in "d", so the operation name animate_widget_opacity does not match;
  // only the marker of an animated call does. Reduced motion drops the animation but still applies
  // the final value.
  for (const std::string& op : h.log().ops()) EXPECT_EQ(op.find("animated"), std::string::npos);
  EXPECT_EQ(h.widget(label)->opacity, 0.5);
}

TEST(Animation, TransitionCountNeverGoesBelowZero) {
  TreeHarness h;
  NodeId a = leaf(h, h.root(), {1, 1});
  NodeId b = leaf(h, h.root(), {1, 1});
  NodeTree& t = h.tree();
  // A reference to the live counter, which counts nodes that have a transition, not calls. Setting
  // one twice on the same node adds one, and clearing it twice takes one away.
  auto& count = t.state().transition_count;
  t.set_transition(a, nullptr);
  EXPECT_EQ(count, 0u);
  t.set_transition(a, a_transition());
  t.set_transition(a, a_transition());
  EXPECT_EQ(count, 1u);
  t.set_transition(b, a_transition());
  EXPECT_EQ(count, 2u);
  t.set_transition(a, nullptr);
  t.set_transition(a, nullptr);
  EXPECT_EQ(count, 1u);
  tree::remove(b);  // removal lowers the count too
  EXPECT_EQ(count, 0u);
  // An id without a node must not raise the count, since no later removal would lower it again.
  t.set_transition(NodeId(77, 1), a_transition());
  EXPECT_EQ(count, 0u);
}

// The transition in force comes from the update in progress, else the nearest ancestor's own.
TEST(Animation, OpacityUsesTheTransitionInForce) {
  TreeHarness h;
  NodeId box = container(h.root(), std::make_shared<TopLeadingLayout>());
  NodeId label = leaf(h, box, {1, 1});
  NodeTree& t = h.tree();
  h.log().clear();
  t.animate_opacity(label, 0.25);
  t.set_transition(box, a_transition());
  t.animate_opacity(label, 0.75);
  // Cleared so that the last change can take its transition only from the environment.
  t.set_transition(box, nullptr);
  {
    EnvironmentScope env({.current_animation = [] { return a_transition(); }});
    t.animate_opacity(label, 1.0);
  }
  const std::string w = h.widget(label)->name();
  EXPECT_EQ(h.log().ops(),
            (std::vector<std::string>{"animate_widget_opacity " + w + " 0.25",
                                      "animate_widget_opacity " + w + " 0.75 animated",
                                      "animate_widget_opacity " + w + " 1 animated"}));
}

// The transform reaches the renderer with the node's frame size (0 x 0 before a frame) and the
// transition in force; a node without a widget passes nothing on.
TEST(Animation, TransformCarriesValueFrameAndTransition) {
  TreeHarness h;
  NodeId box = container(h.root(), std::make_shared<TopLeadingLayout>());
  NodeId label = leaf(h, box, {30, 12});
  NodeId logical = container(h.root(), std::make_shared<TopLeadingLayout>(), false);
  // In the logged tuple the first value is translation_x and the last two are the pivot. Fields
  // not named here keep their defaults, which is why the second operation shows a pivot of
  // 0.5,0.5.
  const Transform slide{.translation_x = 100, .pivot_x = 0, .pivot_y = 0};
  h.log().clear();
  tree::animate_transform(label, slide);
  tree::relayout();
  {
    // 120 ms differs from the helper's default of 250, so the logged duration shows that this very
    // transition was passed on.
    EnvironmentScope env({.current_animation = [] { return a_transition(120); }});
    tree::animate_transform(label, Transform{});
  }
  tree::animate_transform(logical, slide);
  const std::string w = h.widget(label)->name();
  std::vector<std::string> transforms;
  for (const std::string& op : h.log().ops()) {
    if (op.starts_with("animate_widget_transform")) transforms.push_back(op);
  }
  EXPECT_EQ(transforms,
            (std::vector<std::string>{
                "animate_widget_transform " + w + " (100,0,1,1,0,0,0) 0x0",
                "animate_widget_transform " + w + " (0,0,1,1,0,0.5,0.5) 30x12 animated 120ms"}));
}

TEST(Animation, TickCallbacksNeedAWidget) {
  TreeHarness h;
  NodeId logical = container(h.root(), std::make_shared<TopLeadingLayout>(), false);
  NodeId label = leaf(h, h.root(), {1, 1});
  NodeTree& t = h.tree();
  auto calls = std::make_shared<int>(0);
  std::weak_ptr<int> alive = calls;
  // Even without a widget the call returns a handle that can be cancelled, so callers need no null
  // check. The callback holds a copy of `calls`, which lets `alive` show later whether the
  // callback still exists.
  auto inert = t.add_tick_callback(logical, [calls](double) { ++*calls; });
  inert->cancel();
  EXPECT_TRUE(alive.lock() && *alive.lock() == 0);
  std::vector<double> times;
  auto handle = t.add_tick_callback(label, [&](double s) { times.push_back(s); });
  EXPECT_EQ(h.log().tick(h.widget(label), 1.5), 1u);
  EXPECT_EQ(times, (std::vector<double>{1.5}));
  auto cancelled = t.add_tick_callback(label, [&](double s) { times.push_back(s); });
  cancelled->cancel();
  // The first callback was not cancelled and its handle is still held, so a count of 0 also shows
  // that a callback runs for one tick only.
  EXPECT_EQ(h.log().tick(h.widget(label), 2.0), 0u);
  // The test's own reference has to go as well; otherwise it would keep the counter alive whatever
  // happened to the callback.
  calls.reset();
  inert.reset();
  EXPECT_TRUE(alive.expired());  // the inert handle's callback was dropped, never called
}

// Frame requests through the installed tree: the widget's frame-clock tick steps the animation.
TEST(Animation, FrameRequestsTickThroughTheTree) {
  TreeHarness h;
  NodeId label = leaf(h, h.root(), {1, 1});
  frame::install_scheduler(frame::tree_tick_scheduler());
  struct Count final : frame::Animation {
    std::vector<double> times;
    bool step(const frame::FrameTiming& t) override {
      times.push_back(t.now);
      // Returning true ends the animation, here on the second step.
      return times.size() == 2;
    }
  };
  auto anim = std::make_shared<Count>();
  frame::start_animation(label, anim);
  // One request is enough to start: while step returns false, the next tick is asked for without
  // the caller's help.
  frame::request_frame(label);
  EXPECT_EQ(h.log().tick(h.widget(label), 0.5), 1u);
  EXPECT_EQ(h.log().tick(h.widget(label), 0.75), 1u);
  EXPECT_EQ(h.log().tick(h.widget(label), 1.0), 0u);  // finished: no further tick was asked
  EXPECT_EQ(anim->times, (std::vector<double>{0.5, 0.75}));
  // The scheduler and the frame requests are not tied to this harness, so both are cleared here
  // before the tree goes away and later tests run.
  frame::forget_node(label);
  frame::install_scheduler(nullptr);
}

TEST(NativeModes, CursorAndDragRegionGoToTheNativeView) {
  TreeHarness h;
  log::Capture capture(log::Level::Warn);
  NodeId wrapper = container(h.root(), std::make_shared<TopLeadingLayout>(), false);
  NodeId label = leaf(h, wrapper, {1, 1});
  NodeTree& t = h.tree();
  // The wrapper has no widget, so the cursor goes to the single native view below it.
  t.set_cursor(wrapper, CursorShape::Pointer);
  EXPECT_EQ(h.widget(label)->cursor, "pointer");
  // A custom cursor name takes precedence over the shape.
  t.set_cursor(wrapper, Cursor{CursorShape::Default, "my-cursor"});
  EXPECT_EQ(h.widget(label)->cursor, "my-cursor");
  t.window_drag_region(wrapper, true);
  EXPECT_TRUE(h.widget(label)->drag_region);
  EXPECT_EQ(capture.count("window_drag_region found no native view"), 0u);
  leaf(h, wrapper, {1, 1});  // two children: no single native view
  t.window_drag_region(wrapper, true);
  EXPECT_EQ(capture.count("window_drag_region found no native view under the target node; give "
                          "the region a piece with a native view (a background, a row)"),
            1u);
}

TEST(NativeModes, ReplacedWidgetsWarnAfterATweak) {
  struct Case {
    bool secure;
    bool tweaked;
    const char* warning;
  };
  const Case cases[] = {
      {false, true, "`.selectable()` rebuilt this widget as a different native class"},
      {true, true, "a text field's `.secure()` rebuilt this widget as a different native class"},
      {true, false, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(lumo::format("secure {} tweaked {}", c.secure, c.tweaked));
    TreeHarness h;
    log::Capture capture(log::Level::Warn);
    NodeId field = leaf(h, h.root(), {10, 10}, c.secure ? "lumo.text_field" : "lumo.label");
    NodeTree& t = h.tree();
    // Gives the field a frame and clears the dirty flag, so that the last two checks show what the
    // mode switch did.
    t.layout_if_needed();
    if (c.tweaked) t.mark_tweaked(field);
    // Makes the fake renderer answer the next mode switch with a different widget, as a toolkit
    // does when the mode needs another native class.
    h.log().replace_on_mode_switch = "replacement";
    const std::string old_name = h.widget(field)->name();
    if (c.secure) {
      t.secure(field, TextFieldOptions{});
    } else {
      t.selectable(field, true);
    }
    EXPECT_NE(RendererLog_name(node_of(h, field).widget), old_name);
    EXPECT_EQ(h.log().count("remove_widget " + old_name), 1u);
    // When no warning is expected, the search uses a fragment that both messages share, so either
    // of them would be noticed.
    EXPECT_EQ(capture.count(c.warning != nullptr ? c.warning : "rebuilt this widget"),
              c.warning != nullptr ? 1u : 0u);
    // Switching to secure drops the old frame and asks for a new pass, while the selectable switch
    // keeps the frame and leaves the layout clean.
    EXPECT_EQ(node_of(h, field).frame.has_value(), !c.secure);
    EXPECT_EQ(t.layout_dirty(), c.secure);
  }
}

TEST(NativeModes, ModesNeedAWidget) {
  TreeHarness h;
  NodeId logical = container(h.root(), std::make_shared<TopLeadingLayout>(), false);
  // Building the tree logs operations too; they are dropped so that an empty log means the mode
  // calls did nothing.
  h.log().clear();
  h.tree().selectable(logical, true);
  h.tree().secure(logical, TextFieldOptions{});
  h.tree().selectable(NodeId(77, 1), true);
  EXPECT_TRUE(h.log().ops().empty());
}

}  // namespace
}  // namespace lumo::core
