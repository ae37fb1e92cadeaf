// The layout objects against a fake layout world: each worked example is a row of a table.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

#include "lumo/core/layout/decorators.hpp"
#include "lumo/core/layout/flow_grid.hpp"
#include "lumo/core/layout/stack.hpp"
#include "lumo/core/testing/fake_layout.hpp"

namespace lumo::core {
namespace {

using testing::FakeLayoutTree;
using testing::FakeLeaf;

constexpr StackAxis kVertical = StackAxis::Vertical;
constexpr StackAxis kHorizontal = StackAxis::Horizontal;

LayoutHints spacer() {
  return LayoutHints{.spacer = true};
}
// These tests pair this hint with a null layout: such a node gets no frame of its own, and its
// children are laid out by the enclosing stack.
LayoutHints flatten() {
  return LayoutHints{.flatten = true};
}
// The hint makes the parent hand out a share of width. Whether the child fills that share is its
// own matter, set by stretch on a leaf, so tests that need both must set both.
LayoutHints fill_width() {
  return LayoutHints{.fill_width = true};
}

// Every call makes a new layout object, so nodes built through this helper share no state through
// their layout.
std::shared_ptr<StackLayout> row(double spacing, StackAlignment alignment = StackAlignment::Start) {
  return std::make_shared<StackLayout>(spacing, alignment, kHorizontal);
}
std::shared_ptr<StackLayout> column(double spacing,
                                    StackAlignment alignment = StackAlignment::Start) {
  return std::make_shared<StackLayout>(spacing, alignment, kVertical);
}

// ---- stack and row

TEST(StackLayout, EmptyOrHollowStacksMeasureZeroAndHaveNoBaseline) {
  // A flattened node without children contributes nothing, so a column holding just that must
  // behave like one with no children at all: zero size and no baseline, even when placed in a 200
  // x 100 frame.
  FakeLayoutTree t;
  NodeId hollow = t.node(nullptr, {}, flatten());
  NodeId empty = t.node(column(8), {});
  NodeId only_hollow = t.node(column(8), {hollow});
  for (NodeId stack : {empty, only_hollow}) {
    EXPECT_EQ(t.measure(stack, {200, 100}), (Size{0, 0}));
    t.place(stack, {0, 0, 200, 100});
    EXPECT_EQ(t.baseline(stack, 200, 100), std::nullopt);
  }
  EXPECT_EQ(t.placement_count(), 2u);  // the two stacks themselves, nothing inside
  EXPECT_FALSE(t.placed(hollow));
}

// Spacing belongs between neighbours, so n children add n - 1 gaps. The value 25 is large against
// the 40 x 10 leaf, so a gap added before or after it would show at once on either axis.
TEST(StackLayout, OneChildAddsNoSpacing) {
  FakeLayoutTree t;
  NodeId a = t.leaf({.natural = {40, 10}});
  EXPECT_EQ(t.measure(t.node(column(25), {a}), {}), (Size{40, 10}));
  EXPECT_EQ(t.measure(t.node(row(25), {a}), {}), (Size{40, 10}));
}

// Row, spacing 10, width 100, children 80 and 60 wide: the second is squeezed into what is left.
TEST(StackLayout, RowShrinksLaterChildrenAndReportsOverflow) {
  struct Case {
    const char* name;
    // The smallest width the second child accepts; nullopt means it cannot shrink and keeps its
    // natural 60.
    std::optional<double> second_min;
    double measured_width;
    bool overflow;
    double second_width;
  };
  const Case cases[] = {
      {"second can shrink", 10.0, 100, false, 10},
      {"second stops at 30", 30.0, 120, true, 30},
      {"second cannot shrink", std::nullopt, 150, true, 60},
  };
  // Space is given out in child order: the first child keeps its full 80 although its minimum is
  // 0, and the second is offered 100 - 80 - 10 = 10. What it does with that decides the total: 80
  // + 10 + 10 = 100 fits, 80 + 10 + 30 = 120 and 80 + 10 + 60 = 150 do not.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeLayoutTree t;
    NodeId a = t.leaf({.natural = {80, 20}, .min_width = 0.0});
    NodeId b = t.leaf({.natural = {60, 20}, .min_width = c.second_min});
    NodeId r = t.node(row(10), {a, b});
    EXPECT_EQ(t.measure(r, {100, std::nullopt}).width, c.measured_width);
    EXPECT_EQ(t.measured(b).back().width, std::optional<double>(10));  // the budget left
    // On overflow the children keep their measured widths and run past the frame instead of being
    // cut, so the second still starts at 80 + 10 = 90.
    t.place(r, {0, 0, 100, 20});
    EXPECT_EQ(t.placed(a), (Rect{0, 0, 80, 20}));
    EXPECT_EQ(t.placed(b), (Rect{90, 0, c.second_width, 20}));
    if (c.overflow) {
      ASSERT_EQ(t.overflows().size(), 1u);
      // Each report is a pair of the width needed and the width available, in that order.
      EXPECT_EQ(t.overflows()[0], std::make_pair(c.measured_width, 100.0));
    } else {
      EXPECT_TRUE(t.overflows().empty());
    }
  }
}

// The limit itself is still tolerated: 100.5 in 100 passes and 100.75 is reported. A row that is
// itself no wider than half a point reports nothing however much it lacks, as 50 in 0.5 shows.
// These numbers are exact in binary, so rounding cannot blur the limit.
TEST(StackLayout, OverflowNeedsMoreThanHalfAPoint) {
  struct Case {
    double available;
    double needed;
    bool reported;
  };
  const Case cases[] = {
      {100, 100.5, false},
      {100, 100.75, true},
      {0.5, 50, false},
      {0.75, 50, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.available);
    SCOPED_TRACE(c.needed);
    FakeLayoutTree t;
    NodeId a = t.leaf({.natural = {c.needed, 10}});
    NodeId r = t.node(row(0), {a});
    t.place(r, {0, 0, c.available, 10});
    EXPECT_EQ(t.overflows().size(), c.reported ? 1u : 0u);
  }
}

// The spacer counts as a child for spacing, so there are two gaps of 8. At width 300 it gets 300 -
// 40 - 60 - 16 = 184, starting at 40 + 8 = 48, and the last child follows at 48 + 184 + 8 = 240.
// Without a proposed width it collapses to 0 and the row is 40 + 8 + 0 + 8 + 60 = 116 wide.
TEST(StackLayout, SpacersAbsorbFreeSpace) {
  FakeLayoutTree t;
  NodeId a = t.leaf({.natural = {40, 10}});
  // The huge natural size is a trap: if the row ever used it, both measured sizes below would be
  // far off.
  NodeId s = t.leaf({.natural = {999, 999}}, spacer());
  NodeId b = t.leaf({.natural = {60, 20}});
  NodeId r = t.node(row(8, StackAlignment::Start), {a, s, b});
  EXPECT_EQ(t.measure(r, {300, std::nullopt}), (Size{300, 20}));
  EXPECT_EQ(t.measure(r, {}), (Size{116, 20}));
  EXPECT_TRUE(t.measured(s).empty());  // spacers are never measured
  t.place(r, {0, 0, 300, 20});
  EXPECT_EQ(t.placed(s), (Rect{48, 0, 184, 0}));
  EXPECT_EQ(t.placed(b), (Rect{240, 0, 60, 20}));
}

// Spacers and fill_width children form one pool: 400 / 4 = 100 each. The natural 10 of a filling
// child is not set aside first, or the shares would come out uneven.
TEST(StackLayout, SpacersAndFillingChildrenShareEvenly) {
  FakeLayoutTree t;
  NodeId s1 = t.leaf({}, spacer());
  NodeId s2 = t.leaf({}, spacer());
  NodeId wide = t.leaf({.natural = {10, 10}, .stretch = true}, fill_width());
  NodeId narrow = t.leaf({.natural = {10, 10}}, fill_width());  // its own layout keeps 10
  NodeId r = t.node(row(0), {s1, s2, wide, narrow});
  t.place(r, {0, 0, 400, 10});
  EXPECT_EQ(t.placed(s1), (Rect{0, 0, 100, 0}));
  EXPECT_EQ(t.placed(s2), (Rect{100, 0, 100, 0}));
  EXPECT_EQ(t.placed(wide), (Rect{200, 0, 100, 10}));
  // The slot is 100 wide and was proposed as such, but a leaf that does not stretch is placed at
  // its own 10, at the start of the slot.
  EXPECT_EQ(t.placed(narrow), (Rect{300, 0, 10, 10}));
  EXPECT_EQ(t.measured(narrow).back().width, std::optional<double>(100));
}

// The shared baseline is the largest one, 15, so b moves down by 15 - 10 = 5. The row's height is
// that baseline plus the deepest part below it: max(20 - 15, 30 - 10) = 20, giving 35, more than
// the tallest child. The child without a baseline is centred in the whole height, (35 - 10) / 2 =
// 12.5.
TEST(StackLayout, BaselineRowAlignsTextBaselines) {
  FakeLayoutTree t;
  NodeId a = t.leaf({.natural = {10, 20}, .baseline = 15.0});
  NodeId b = t.leaf({.natural = {10, 30}, .baseline = 10.0});
  NodeId c = t.leaf({.natural = {10, 10}});  // no baseline: centred
  NodeId r = t.node(row(0, StackAlignment::Baseline), {a, b, c});
  EXPECT_EQ(t.measure(r, {}), (Size{30, 35}));
  t.place(r, {0, 0, 30, 35});
  EXPECT_EQ(t.placed(a)->y, 0);
  EXPECT_EQ(t.placed(b)->y, 5);
  EXPECT_EQ(t.placed(c)->y, 12.5);
  EXPECT_EQ(t.baseline(r, 30, 35), 15.0);
}

// A 40 wide child in a 100 wide column leaves 60 free, so centring gives 30 and the end gives 60.
// Baseline has no meaning across a vertical stack and centres instead, even though the child has
// one. The cast value 9 checks that an unexpected alignment falls back to the start.
TEST(StackLayout, CrossAlignmentInAVerticalStack) {
  struct Case {
    StackAlignment alignment;
    double x;
  };
  using enum StackAlignment;
  const Case cases[] = {
      {Start, 0}, {Center, 30}, {End, 60}, {Baseline, 30}, {static_cast<StackAlignment>(9), 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.alignment));
    FakeLayoutTree t;
    NodeId a = t.leaf({.natural = {40, 10}, .baseline = 8.0});
    NodeId s = t.node(column(0, c.alignment), {a});
    t.place(s, {0, 0, 100, 10});
    EXPECT_EQ(t.placed(a)->x, c.x);
  }
}

// The image has no baseline, so the search moves on to the label and adds everything above it: 30
// for the image and 6 for the gap.
TEST(StackLayout, StackBaselineIsTheFirstChildBaselineBelowTheOthers) {
  FakeLayoutTree t;
  NodeId image = t.leaf({.natural = {10, 30}});
  NodeId label = t.leaf({.natural = {10, 20}, .baseline = 14.0});
  NodeId s = t.node(column(6), {image, label});
  EXPECT_EQ(t.baseline(s, 10, 56), 30 + 6 + 14.0);
}

// The spacer and label inside the slot act as direct children of the row, so its spacing of 5
// applies twice and its free width goes to the nested spacer: 100 - 20 - 30 - 10 = 40. The spacer
// starts at 20 + 5 = 25 and the label at 25 + 40 + 5 = 70. The slot itself must never receive a
// frame.
TEST(StackLayout, TransparentChildrenLineUpInTheEnclosingRow) {
  FakeLayoutTree t;
  NodeId a = t.leaf({.natural = {20, 10}});
  NodeId s = t.leaf({}, spacer());
  NodeId label = t.leaf({.natural = {30, 10}});
  NodeId slot = t.node(nullptr, {s, label}, flatten());
  NodeId r = t.node(row(5), {a, slot});
  EXPECT_EQ(t.measure(r, {}), (Size{20 + 5 + 0 + 5 + 30, 10}));
  t.place(r, {0, 0, 100, 10});
  EXPECT_EQ(t.placed(s), (Rect{25, 0, 40, 0}));
  EXPECT_EQ(t.placed(label), (Rect{70, 0, 30, 10}));
  EXPECT_FALSE(t.placed(slot));
}

// The body ignores its natural height of 10 and gets 200 - 30 - 10 = 160, starting below the
// header and the gap at 40.
TEST(StackLayout, RestListTakesTheHeightLeftInAVerticalStack) {
  FakeLayoutTree t;
  NodeId header = t.leaf({.natural = {50, 30}});
  NodeId body = t.leaf({.natural = {50, 10}, .stretch = true}, LayoutHints{.fill_rest = true});
  NodeId s = t.node(column(10), {header, body});
  t.place(s, {0, 0, 50, 200});
  EXPECT_EQ(t.placed(body), (Rect{0, 40, 50, 160}));
}

// A column of three baseline rows of four leaves, laid out in less height than it needs so that
// the last row and its leaves are also measured shrunk:
//
//   column ── row 0: a0 a1 a2 a3
//          ├─ row 1: b0 b1 b2 b3   <- b2 grows wider, still within the row's room
//          └─ row 2: c0 c1 c2 c3
//
// Laid out again after b2 changed, the stacks ask b2 and row 1 again and nobody else (no other
// node is proposed anything new), and the frames are those of a fresh tree.
TEST(StackLayout, AfterOneChildChangesOnlyItIsAskedAgain) {
  struct Built {
    NodeId column;
    std::vector<NodeId> rows;
    std::vector<NodeId> leaves;
  };
  // Both trees are built by the same code in the same order, so a leaf or row can be matched
  // across them by its index even if the node ids differ.
  auto build = [](FakeLayoutTree& t, Size grown) {
    Built b;
    for (int r = 0; r < 3; ++r) {
      std::vector<NodeId> leaves;
      for (int l = 0; l < 4; ++l) {
        // For this leaf the formula would give 30 + 5 * 2 = 40 by 12 + 1 = 13, the same as the
        // size used before the change, so the first tree starts out regular.
        const Size natural = r == 1 && l == 2 ? grown : Size{30.0 + 5 * l, 12.0 + r};
        leaves.push_back(
            t.leaf({.natural = natural, .min_width = 10, .min_height = 6, .baseline = 9.0}));
      }
      b.leaves.insert(b.leaves.end(), leaves.begin(), leaves.end());
      b.rows.push_back(t.node(row(4, StackAlignment::Baseline), leaves));
    }
    b.column = t.node(column(3, StackAlignment::Center), b.rows);
    return b;
  };
  // The rows need 12 + 13 + 14 plus two gaps of 3, which is 45, but get 40. The last row is
  // therefore offered 40 - 12 - 13 - 6 = 9, and this second, shrunk proposal must be remembered
  // too.
  auto lay_out = [](FakeLayoutTree& t, const Built& b) {
    const Size size = t.measure(b.column, {200, 40});
    t.place(b.column, {0, 0, 200, 40});
    return size;
  };
  const Size before{40, 13};
  // Row 1 grows from 162 to 192 wide, gaps included, and still fits in 200. The height stays 13,
  // so no other row is offered anything new; a taller leaf would change what is left for row 2 and
  // ask it again.
  const Size after{70, 13};

  FakeLayoutTree t;
  // Measurements must survive between the two layouts, or every node would be asked again and the
  // counts would say nothing.
  t.keep_memos = true;
  const Built b = build(t, before);
  (void)lay_out(t, b);
  // Counts are compared with those after the first layout, not with fixed numbers, because a node
  // may be measured several times in one pass. Leaves come before rows here, and the list of nodes
  // built later must use the same order.
  std::vector<std::size_t> asked;
  for (NodeId n : b.leaves) asked.push_back(t.measured(n).size());
  for (NodeId n : b.rows) asked.push_back(t.measured(n).size());

  // Index 6 is row 1, leaf 2 (1 * 4 + 2). The whole leaf is replaced, so the minimums and baseline
  // are repeated; left out, they would drop to their defaults and more than the width would
  // change.
  t.set_leaf(b.leaves[6], {.natural = after, .min_width = 10, .min_height = 6, .baseline = 9.0});
  const Size measured = lay_out(t, b);
  std::vector<NodeId> all = b.leaves;
  all.insert(all.end(), b.rows.begin(), b.rows.end());
  for (std::size_t i = 0; i < all.size(); ++i) {
    SCOPED_TRACE(i);
    const bool changed = all[i] == b.leaves[6] || all[i] == b.rows[1];
    // The check works both ways: the changed leaf and its row must be asked again, and any further
    // question to another node fails too.
    EXPECT_EQ(t.measured(all[i]).size() > asked[i], changed);
  }

  // A tree built with the new size from the start has nothing remembered, so matching its size and
  // frames shows that the kept measurements did not leave stale results behind.
  FakeLayoutTree fresh;
  const Built f = build(fresh, after);
  EXPECT_EQ(measured, lay_out(fresh, f));
  for (std::size_t i = 0; i < b.leaves.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(t.placed(b.leaves[i]), fresh.placed(f.leaves[i]));
  }
  for (std::size_t i = 0; i < b.rows.size(); ++i) {
    EXPECT_EQ(t.placed(b.rows[i]), fresh.placed(f.rows[i]));
  }
}

// Ten thousand nested nodes would risk exhausting the call stack if each level cost a call. The
// size 7 x 3 shows that the walk also reaches the leaf at the bottom.
TEST(StackLayout, DeepTransparentChainsDoNotRecurse) {
  FakeLayoutTree t;
  NodeId leaf = t.leaf({.natural = {7, 3}});
  NodeId current = leaf;
  for (int i = 0; i < 10000; ++i) current = t.node(nullptr, {current}, flatten());
  NodeId r = t.node(row(0), {current});
  EXPECT_EQ(t.measure(r, {}), (Size{7, 3}));
}

// NaN fails every ordered comparison, so a plain clamp can let it through. The placement
// afterwards uses a normal frame in the same tree and must still put the first child at 0, so
// nothing from the bad proposal may carry over.
TEST(StackLayout, NanAndInfiniteProposalsStayFinite) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  for (double bad : {nan, inf, -inf, -50.0}) {
    SCOPED_TRACE(bad);
    FakeLayoutTree t;
    NodeId a = t.leaf({.natural = {40, 10}, .min_width = 0.0});
    NodeId s = t.leaf({}, spacer());
    NodeId r = t.node(row(10), {a, s});
    Size size = t.measure(r, {bad, bad});
    EXPECT_FALSE(std::isnan(size.height));
    t.place(r, {0, 0, 100, 10});
    EXPECT_EQ(t.placed(a)->x, 0);
  }
}

// ---- flow

std::shared_ptr<FlowLayout> flow(double spacing, double line_spacing, std::uint8_t uniform,
                                 std::uint8_t alignment = 0) {
  // The constructor takes alignment before uniform, the reverse of this helper's parameters. Both
  // are 8-bit integers, so swapping them would compile without complaint.
  return std::make_shared<FlowLayout>(spacing, line_spacing, alignment, uniform);
}

// An item joins the line while the total with gaps stays within half a point of the width: 40 + 10
// + 50.5 = 100.5 fits in 100, but 40 + 10 + 40 + 10 + 30 = 130 wraps its last item. With a
// proposed width the flow measures exactly that width, even if its lines are shorter or an item is
// wider; without one it is as wide as its single line.
TEST(FlowLayout, GreedyLinesBreakPastHalfAPoint) {
  struct Case {
    const char* name;
    std::vector<double> widths;
    std::optional<double> width;
    // Each entry holds the first item, one past the last item, and the height of the line.
    std::vector<FlowLine> lines;
    Size measured;
  };
  const Case cases[] = {
      {"third wraps", {40, 40, 30}, 100, {{0, 2, 10}, {2, 3, 10}}, {100, 25}},
      {"fits with half a point", {40, 50.5}, 100, {{0, 2, 10}}, {100, 10}},
      {"too wide stays alone", {30, 150, 30}, 100, {{0, 1, 10}, {1, 2, 10}, {2, 3, 10}}, {100, 40}},
      {"no width: one line", {40, 40, 30}, std::nullopt, {{0, 3, 10}}, {130, 10}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeLayoutTree t;
    std::vector<NodeId> items;
    for (double w : c.widths) items.push_back(t.leaf({.natural = {w, 10}}));
    NodeId f = t.node(flow(10, 5, 0), items);
    EXPECT_EQ(t.measure(f, {c.width, std::nullopt}), c.measured);
    t.place(f, {0, 0, c.width.value_or(c.measured.width), c.measured.height});
    // Lines are visible in the placements: each line starts at x = 0.
    std::size_t line = 0;
    for (std::size_t i = 0; i < items.size(); ++i) {
      // The next line begins when its first item is reached. Checking the count first keeps the
      // lookup inside the list on the last line.
      if (line + 1 < c.lines.size() && i == c.lines[line + 1].first) ++line;
      // The line pitch is 15: a height of 10 plus a line spacing of 5.
      EXPECT_EQ(t.placed(items[i])->y, 15.0 * static_cast<double>(line)) << i;
      if (i == c.lines[line].first) {
        EXPECT_EQ(t.placed(items[i])->x, 0) << i;
      }
    }
  }
}

// The widest item sets the cell: three cells of 60 and two gaps of 8 take 196 of 200, and a fourth
// would not fit. If any item asks to fill, the cells widen to (200 - 16) / 3 while the count stays
// at three. Every item gets the full cell width although none stretches, and the lone item on the
// last line keeps it too.
TEST(FlowLayout, UniformCellsShareTheWidth) {
  struct Case {
    const char* name;
    bool fill;
    std::size_t items;
    double cell_width;
    std::vector<std::size_t> line_lengths;
  };
  const Case cases[] = {
      {"three columns of the widest", false, 7, 60, {3, 3, 1}},
      {"fill widens the cells", true, 7, (200.0 - 16) / 3, {3, 3, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeLayoutTree t;
    std::vector<NodeId> items;
    for (std::size_t i = 0; i < c.items; ++i) {
      // One filling item among the seven is enough to widen all cells, and it is not the widest
      // one.
      items.push_back(t.leaf({.natural = {i == 0 ? 60.0 : 20.0, 10}, .stretch = false},
                             (c.fill && i == 1) ? fill_width() : LayoutHints{}));
    }
    NodeId f = t.node(flow(8, 4, 1), items);
    t.place(f, {0, 0, 200, 100});
    std::size_t index = 0;
    for (std::size_t line = 0; line < c.line_lengths.size(); ++line) {
      for (std::size_t k = 0; k < c.line_lengths[line]; ++k, ++index) {
        Rect r = *t.placed(items[index]);
        // The filled width of about 61.33 has no exact binary form, so widths and x positions are
        // compared with a small tolerance.
        EXPECT_DOUBLE_EQ(r.width, c.cell_width);
        EXPECT_DOUBLE_EQ(r.x, static_cast<double>(k) * (c.cell_width + 8));
        EXPECT_EQ(r.y, static_cast<double>(line) * 14);
      }
    }
  }
}

// A cell width of zero must still give a usable column count. Four empty cells need just three
// gaps, 24 of the 100 available, so the height stays that of a single line.
TEST(FlowLayout, UniformItemsWithoutWidthFormOneLine) {
  FakeLayoutTree t;
  std::vector<NodeId> items;
  for (int i = 0; i < 4; ++i) items.push_back(t.leaf({.natural = {0, 10}}));
  NodeId f = t.node(flow(8, 4, 1), items);
  EXPECT_EQ(t.measure(f, {100, std::nullopt}).height, 10);
}

// Dividing an infinite width gives an infinite column count, and converting that to an integer is
// undefined in C++. The count must be bounded first, and both items then share one line.
TEST(FlowLayout, InfiniteWidthDoesNotOverflowTheColumnCount) {
  FakeLayoutTree t;
  NodeId a = t.leaf({.natural = {10, 10}});
  NodeId b = t.leaf({.natural = {10, 10}});
  NodeId f = t.node(flow(8, 4, 1), {a, b});
  EXPECT_EQ(t.measure(f, {std::numeric_limits<double>::infinity(), std::nullopt}).height, 10);
}

// ---- grid

TEST(GridLayout, PlainChildrenAreFullWidthRows) {
  // A child that is not a grid row forms a row by itself. The first spacing argument separates
  // rows, here 5, while the column spacing of 7 does not appear in the result. Being in a
  // full-width row does not stretch the child: c keeps its 30.
  FakeLayoutTree t;
  NodeId a = t.leaf({.natural = {50, 10}});
  NodeId b = t.leaf({.natural = {80, 20}});
  NodeId c = t.leaf({.natural = {30, 10}});
  NodeId g = t.node(std::make_shared<GridLayout>(5, 7, 0), {a, b, c});
  EXPECT_EQ(t.measure(g, {}), (Size{80, 10 + 5 + 20 + 5 + 10}));
  t.place(g, {0, 0, 80, 50});
  EXPECT_EQ(t.placed(c), (Rect{0, 40, 30, 10}));
}

// The first row has one plain cell and one spanning two, so it covers the same three columns as
// the second. The missing width goes just to the columns under the span, leaving the first at 20.
// The spanned cell then starts at 20 + 10 = 30 and is 40 + 10 + 50 = 100 wide, including the gap
// between its columns.
TEST(GridLayout, SpannedCellWiderThanItsColumnsWidensThemEvenly) {
  FakeLayoutTree t;
  NodeId one = t.leaf({.natural = {20, 10}});
  NodeId two = t.leaf({.natural = {100, 10}}, LayoutHints{.column_span = 2});
  NodeId r1 = t.node(nullptr, {one, two}, LayoutHints{.grid_row = true});
  NodeId a = t.leaf({.natural = {20, 10}});
  NodeId b = t.leaf({.natural = {30, 10}});
  NodeId c = t.leaf({.natural = {40, 10}});
  NodeId r2 = t.node(nullptr, {a, b, c}, LayoutHints{.grid_row = true});
  NodeId g = t.node(std::make_shared<GridLayout>(0, 10, 0), {r1, r2});
  // Columns 20, 30, 40; the span covers 30 + 10 + 40 = 80 < 100, so columns 2 and 3 get 10 each.
  EXPECT_EQ(t.measure(g, {}).width, 20 + 10 + 40 + 10 + 50);
  t.place(g, {0, 0, 130, 20});
  EXPECT_EQ(t.placed(c)->x, 20 + 10 + 40 + 10);
  EXPECT_EQ(t.placed(two), (Rect{30, 0, 100, 10}));
}

// With 300 proposed, the filling column takes what the fixed column and the gap leave, 240.
// Without a proposal there is no free width to share, so it keeps its natural 70.
TEST(GridLayout, FillingColumnTakesTheFreeWidth) {
  struct Case {
    std::optional<double> width;
    double filling_width;
  };
  for (Case c : {Case{300, 300 - 50 - 10}, Case{std::nullopt, 70}}) {
    SCOPED_TRACE(c.width.value_or(-1));
    FakeLayoutTree t;
    NodeId fixed = t.leaf({.natural = {50, 10}});
    NodeId grow = t.leaf({.natural = {70, 10}, .stretch = true}, fill_width());
    NodeId r = t.node(nullptr, {fixed, grow}, LayoutHints{.grid_row = true});
    NodeId g = t.node(std::make_shared<GridLayout>(0, 10, 0), {r});
    Size size = t.measure(g, {c.width, std::nullopt});
    EXPECT_EQ(size.width, 50 + 10 + c.filling_width);
    t.place(g, {0, 0, size.width, 10});
    EXPECT_EQ(t.placed(grow), (Rect{60, 0, c.filling_width, 10}));
  }
}

// The values run from 0 at the top left through 4 in the centre to 8 at the bottom right. In the
// 100 x 40 area a 10 x 10 badge has 90 and 30 to spare, so the centre is at 45, 15 and the far
// corner at 90, 30.
TEST(GridLayout, CellAlignmentPlacesInsideTheArea) {
  struct Case {
    std::uint8_t alignment;
    Rect rect;  // relative to the badge's area (x 100, y 0, 100 x 40)
  };
  const Case cases[] = {{4, {45, 15, 10, 10}}, {8, {90, 30, 10, 10}}, {0, {0, 0, 10, 10}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.alignment));
    FakeLayoutTree t;
    NodeId tall = t.leaf({.natural = {100, 40}});
    NodeId badge = t.leaf({.natural = {10, 10}}, LayoutHints{.cell_alignment = c.alignment});
    NodeId r1 = t.node(nullptr, {tall, badge}, LayoutHints{.grid_row = true});
    NodeId dot = t.leaf({.natural = {1, 1}});
    // This leaf in the second row makes the badge's column 100 wide; without it the column would
    // be as narrow as the badge and there would be no room to align in.
    NodeId wide = t.leaf({.natural = {100, 1}});
    NodeId r2 = t.node(nullptr, {dot, wide}, LayoutHints{.grid_row = true});
    NodeId g = t.node(std::make_shared<GridLayout>(0, 0, 0), {r1, r2});
    t.place(g, {0, 0, 200, 41});
    Rect placed = *t.placed(badge);
    placed.x -= 100;
    EXPECT_EQ(placed, c.rect);
  }
}

TEST(GridLayout, NoRowsMeasuresZero) {
  FakeLayoutTree t;
  EXPECT_EQ(t.measure(t.node(std::make_shared<GridLayout>(4, 4, 0), {}), {100, 100}), (Size{}));
}

// ---- decorators, cells and shell layouts

struct DecoratorCase {
  const char* name;
  std::shared_ptr<Layout> layout;
  FakeLeaf child;
  // The proposal and the frame below are independent, so a row can place the node in more room
  // than it measured for itself.
  Proposal proposal;
  Size measured;
  Rect node;  // where the node is placed
  // An empty value would mean that the child must receive no frame.
  std::optional<Rect> child_at;
  // When empty, the child's proposals are not checked at all.
  std::optional<Proposal> child_measured_with;  // first proposal the child saw
};

// Padding shows the round trip: 50 minus 12 on each side offers the child 26, and the insets are
// added back to give 26 + 24 by 20 + 16. The aspect ratio of 2 fits inside both limits: 400 x 100
// is bound by its height and gives 200 x 100, 100 x 400 by its width and gives 100 x 50.
TEST(DecoratorLayouts, WorkedExamples) {
  const Size label{100, 20};
  // In a list cell the child is offered 200 - 24 = 176, and the height is raised to 44 with the
  // child centred at (44 - 10) / 2 = 17. A vertical scroll offers its content no height limit,
  // measures as its viewport, and places the content at the larger of the two heights: 300 for
  // short content, 900 for long.
  const DecoratorCase cases[] = {
      {"padding",
       std::make_shared<InsetsLayout>(Insets{8, 12, 8, 12}),
       {.natural = label, .min_width = 0.0},
       {50, std::nullopt},
       {26 + 24, 36},
       {0, 0, 50, 36},
       Rect{12, 8, 26, 20},
       Proposal{26, std::nullopt}},
      {"frame width 200",
       std::make_shared<FrameLayout>(200, std::nullopt),
       {.natural = {120, 30}},
       {},
       {200, 30},
       {0, 0, 200, 30},
       Rect{0, 0, 200, 30},
       Proposal{200, std::nullopt}},
      {"max width under a wider proposal",
       std::make_shared<MaxWidthLayout>(300),
       {.natural = {500, 10}, .stretch = true},
       {500, std::nullopt},
       {300, 10},
       {0, 0, 500, 10},
       Rect{0, 0, 300, 10},
       Proposal{300, std::nullopt}},
      {"max width without a proposal",
       std::make_shared<MaxWidthLayout>(300),
       {.natural = {500, 10}, .min_width = 0.0},
       {},
       {300, 10},
       {0, 0, 300, 10},
       Rect{0, 0, 300, 10},
       Proposal{300, std::nullopt}},
      {"min width",
       std::make_shared<MinWidthLayout>(80),
       {.natural = {40, 10}},
       {},
       {80, 10},
       {0, 0, 80, 10},
       Rect{0, 0, 80, 10},
       Proposal{}},
      {"aspect, wide proposal",
       std::make_shared<AspectLayout>(2),
       {},
       {400, 100},
       {200, 100},
       {0, 0, 200, 100},
       Rect{0, 0, 200, 100},
       std::nullopt},
      {"aspect, tall proposal",
       std::make_shared<AspectLayout>(2),
       {},
       {100, 400},
       {100, 50},
       {0, 0, 100, 50},
       Rect{0, 0, 100, 50},
       std::nullopt},
      {"overlay badge bottom trailing",
       std::make_shared<OverlayLayout>(false, 8),
       {.natural = {10, 10}},
       {},
       {10, 10},
       {0, 0, 60, 40},
       Rect{50, 30, 10, 10},
       Proposal{}},
      {"fill width",
       std::make_shared<FillLayout>(true, false),
       {.natural = {30, 10}},
       {100, 50},
       {100, 10},
       {0, 0, 100, 50},
       Rect{0, 0, 100, 10},
       Proposal{100, 50}},
      {"list cell minimum height",
       std::make_shared<ListCellLayout>(ListCellLayout::for_list(true, false)),
       {.natural = {50, 10}},
       {200, std::nullopt},
       {74, 44},
       {0, 0, 200, 44},
       Rect{12, 17, 176, 10},
       Proposal{176, std::nullopt}},
      {"list cell without list widget",
       std::make_shared<ListCellLayout>(ListCellLayout::for_list(false, false)),
       {.natural = {50, 10}},
       {},
       {50, 10},
       {0, 0, 200, 10},
       Rect{0, 0, 200, 10},
       Proposal{}},
      {"tree cell centres a short child",
       std::make_shared<TreeCellLayout>(),
       {.natural = {50, 10}},
       {},
       {50, 10},
       {0, 0, 200, 30},
       Rect{0, 10, 200, 10},
       Proposal{}},
      {"vertical scroll, short content",
       std::make_shared<ScrollLayout>(ScrollAxis::Vertical),
       {.natural = {300, 50}},
       {300, 300},
       {300, 300},
       {0, 0, 300, 300},
       Rect{0, 0, 300, 300},
       Proposal{300, std::nullopt}},
      {"vertical scroll, long content",
       std::make_shared<ScrollLayout>(ScrollAxis::Vertical),
       {.natural = {300, 900}},
       {300, 300},
       {300, 300},
       {0, 0, 300, 300},
       Rect{0, 0, 300, 900},
       Proposal{300, std::nullopt}},
      {"fill-all",
       std::make_shared<FillAllLayout>(),
       {.natural = {5, 5}},
       {70, std::nullopt},
       {70, 0},
       {0, 0, 70, 20},
       Rect{0, 0, 70, 20},
       std::nullopt},
  };
  // Each row gets a fresh tree with one child, so the recorded proposals belong to that row alone.
  // The first proposal is the one compared, since a layout may ask its child again later with
  // adjusted limits.
  for (const DecoratorCase& c : cases) {
    SCOPED_TRACE(c.name);
    FakeLayoutTree t;
    NodeId child = t.leaf(c.child);
    NodeId node = t.node(c.layout, {child});
    EXPECT_EQ(t.measure(node, c.proposal), c.measured);
    if (c.child_measured_with) {
      ASSERT_FALSE(t.measured(child).empty());
      EXPECT_EQ(t.measured(child).front(), *c.child_measured_with);
    }
    t.place(node, c.node);
    EXPECT_EQ(t.placed(child), c.child_at);
  }
}

// The minimum holds without a child, while the height has nothing to come from and is 0.
TEST(DecoratorLayouts, MinWidthWithoutChild) {
  FakeLayoutTree t;
  EXPECT_EQ(t.measure(t.node(std::make_shared<MinWidthLayout>(80), {}), {}), (Size{80, 0}));
}

// The child's baseline of 15 is measured from its own top, so the parent must add the inset of 8
// above it.
TEST(DecoratorLayouts, PaddingBaselineAddsTheTopInset) {
  FakeLayoutTree t;
  NodeId label = t.leaf({.natural = {100, 20}, .baseline = 15.0});
  NodeId padded = t.node(std::make_shared<InsetsLayout>(Insets{8, 12, 8, 12}), {label});
  EXPECT_EQ(t.baseline(padded, 124, 36), 23.0);
}

// The cell looks down through single children for the flag, but not without end: it is found 7
// levels down and missed at 8. When found, the minimum height of 44 goes along with the vertical
// insets and the cell is as tall as its content, 10. The horizontal insets stay either way, so the
// width is 50 + 24 = 74.
TEST(DecoratorLayouts, EdgeToEdgeContentDropsVerticalCellInsets) {
  struct Case {
    int depth;  // single-child levels below the cell's child before the flagged node
    double height;
  };
  for (Case c : {Case{3, 10}, Case{7, 10}, Case{8, 44}}) {
    SCOPED_TRACE(c.depth);
    FakeLayoutTree t;
    NodeId node = t.leaf({.natural = {50, 10}}, LayoutHints{.edge_to_edge = true});
    for (int i = 0; i < c.depth; ++i) node = t.node(std::make_shared<PassThroughLayout>(), {node});
    NodeId cell =
        t.node(std::make_shared<ListCellLayout>(ListCellLayout::for_list(true, false)), {node});
    Size size = t.measure(cell, {200, std::nullopt});
    EXPECT_EQ(size, (Size{74, c.height}));
  }
}

TEST(DecoratorLayouts, ScrollReservesTheIndicatorOnlyWhenContentOverflows) {
  FakeLayoutTree t;
  t.scroll_indicator = 6;
  NodeId content = t.leaf({.natural = {300, 900}, .stretch = false});
  NodeId scroll = t.node(std::make_shared<ScrollLayout>(ScrollAxis::Vertical), {content});
  t.place(scroll, {0, 0, 300, 300});
  // Content 900 tall overflows the 300 viewport, so the last proposal must leave room for the
  // indicator: 300 - 6 = 294. Earlier proposals are left open, since the overflow has to be
  // discovered first.
  EXPECT_EQ(t.measured(content).back(), (Proposal{294, std::nullopt}));
  EXPECT_EQ(t.size_request(scroll), (Size{294, 900}));
}

// The smaller sheet is 640 x 620 when there is room. In a 500 x 500 window it keeps 20 free at
// each side and 40 above and below, giving 460 x 420. At 350 those margins would leave 310 x 270,
// so the minimum of 320 x 300 wins and the margins shrink to 15 and 25. The large sheet fills a
// window as small as 300 x 200.
TEST(DecoratorLayouts, SheetPanelIsCentredWithinLimits) {
  struct Case {
    bool large;
    Size window;
    Rect panel;
  };
  const Case cases[] = {
      {true, {2000, 1000}, {480, 60, 1040, 880}},  {true, {300, 200}, {0, 0, 300, 200}},
      {false, {2000, 1000}, {680, 190, 640, 620}}, {false, {500, 500}, {20, 40, 460, 420}},
      {false, {350, 350}, {15, 25, 320, 300}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.window.width);
    FakeLayoutTree t;
    NodeId scrim = t.leaf({});
    NodeId panel = t.leaf({});
    NodeId extra = t.leaf({});
    NodeId sheet = t.node(std::make_shared<SheetLayout>(c.large), {scrim, panel, extra});
    EXPECT_EQ(t.measure(sheet, {c.window.width, c.window.height}), c.window);
    t.place(sheet, {0, 0, c.window.width, c.window.height});
    EXPECT_EQ(t.placed(scrim), (Rect{0, 0, c.window.width, c.window.height}));
    EXPECT_EQ(t.placed(panel), c.panel);
    // The layout uses its first two children by position, as scrim and panel; a third gets no
    // frame.
    EXPECT_FALSE(t.placed(extra));
  }
}

// In style 0 the content gets what the side columns leave, less one point: 1200 - 240 - 300 - 1 =
// 659, or 959 when the detail is hidden. The hidden detail is still placed at 300. Style 1 gives
// each pane the full width, and in style 2 the content takes the full width while the side panes
// keep 240 and 300.
TEST(DecoratorLayouts, SplitViewWidths) {
  struct Case {
    std::uint8_t style;
    bool detail_visible;
    double sidebar, content, detail;
  };
  const Case cases[] = {
      {0, true, 240, 659, 300},
      {0, false, 240, 959, 300},
      {1, true, 1200, 1200, 1200},
      {2, true, 240, 1200, 300},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.style));
    FakeLayoutTree t;
    NodeId sidebar = t.leaf({}), content = t.leaf({}), detail = t.leaf({}), sized = t.leaf({});
    auto sizes = std::make_shared<std::map<NodeId, Size>>();
    (*sizes)[sized] = Size{33, 44};
    // The state shares the size map and names the sidebar and detail by node id. A child with an
    // entry in the map is placed at the origin with that size instead of taking part in the
    // columns.
    auto state = SplitState::create(sizes);
    state->style = c.style;
    state->sidebar = sidebar;
    state->detail = detail;
    state->detail_visible = c.detail_visible;
    NodeId split = t.node(std::make_shared<SplitLayout>(state), {sidebar, content, detail, sized});
    EXPECT_EQ(t.measure(split, {}), (Size{480, 640}));
    t.place(split, {0, 0, 1200, 800});
    EXPECT_EQ(t.placed(sidebar)->width, c.sidebar);
    EXPECT_EQ(t.placed(content)->width, c.content);
    EXPECT_EQ(t.placed(detail)->width, c.detail);
    EXPECT_EQ(t.placed(sized), (Rect{0, 0, 33, 44}));
  }
}

// The child's frame comes from the shared size, not from the frame of the cover. While the size is
// empty the child is not placed; once set, it gets 320 x 240 even though the cover has 100 x 100.
TEST(DecoratorLayouts, CoverPlacesAtTheSharedSizeAndChecksItsBorrow) {
  FakeLayoutTree t;
  NodeId child = t.leaf({});
  auto size = std::make_shared<BorrowCell<std::optional<Size>>>();
  NodeId cover = t.node(std::make_shared<CoverLayout>(size), {child});
  t.place(cover, {0, 0, 100, 100});
  EXPECT_FALSE(t.placed(child));
  *size->borrow_mut() = Size{320, 240};
  t.place(cover, {0, 0, 100, 100});
  EXPECT_EQ(t.placed(child), (Rect{0, 0, 320, 240}));
  // The borrow must be kept in a named variable so that it lasts through the next placement. The
  // assignment above used a temporary, whose borrow ended with that statement, which is why the
  // placement after it could read the size.
  auto held = size->borrow_mut();
  try {
    t.place(cover, {0, 0, 100, 100});
    // Reached if the placement returns normally, so a missing panic fails the test instead of
    // passing unnoticed.
    ADD_FAILURE() << "no panic";
  } catch (const Panic& p) {
    EXPECT_STREQ(p.what(), "already mutably borrowed");
  }
}

}  // namespace
}  // namespace lumo::core
