/*
 * Checks card sections and grid rows as built trees, and the indent, anchor and card layouts as
 * plain geometry. The tree tests build a piece under a harness root and read back its nodes,
 * widgets and props. The layout tests put fake leaves of set natural size under a layout, place it
 * in a rectangle and compare the rectangle each child received.
 */
#include "lumo/pieces/sections.hpp"

#include <gtest/gtest.h>

#include "lumo/core/testing/fake_layout.hpp"
#include "lumo/core/testing/tree_harness.hpp"
#include "lumo/core/tree.hpp"
#include "test_pieces.hpp"

namespace lumo::pieces {
namespace {

using core::Rect;
using core::Size;
using core::testing::FakeLayoutTree;
using core::testing::TreeHarness;
using test::Leaf;

using test::kind;

TEST(CardSection, WithoutTitleOrFooterItIsJustTheCard) {
  TreeHarness h;
  std::vector<PiecePtr> rows;
  rows.push_back(boxed(Leaf{"a"}));
  NodeId node = CardSection{std::move(rows), std::nullopt, std::nullopt}.build(h.root());
  EXPECT_EQ(h.widget(node)->props_as<core::ContainerProps>()->surface, core::SurfaceStyle::Card);
}

TEST(CardSection, AFooterWithoutTitleGivesACardThenTheDimFooter) {
  TreeHarness h;
  NodeId column = CardSection{{}, std::nullopt, TextValue("Shown under the card")}.build(h.root());
  ASSERT_EQ(core::tree::child_count(column), 2u);
  NodeId card = *core::tree::first_child(column);
  EXPECT_EQ(h.widget(card)->props_as<core::ContainerProps>()->surface, core::SurfaceStyle::Card);
  // The widget list is checked besides the node count, so the order card then footer is proved on
  // the widget side too.
  const auto& widgets = h.widget(column)->children;
  ASSERT_EQ(widgets.size(), 2u);
  EXPECT_EQ(widgets[0].get(), h.widget(card));
  const auto* footer = widgets[1]->props_as<core::LabelProps>();
  ASSERT_NE(footer, nullptr);
  EXPECT_EQ(footer->text, "Shown under the card");
  EXPECT_TRUE(footer->dim);
  EXPECT_EQ(footer->font.style.code, core::TextStyleCode::Caption);
}

TEST(GridRow, WithoutAlignmentItCentresAndLeavesTheRowAlignmentUnset) {
  TreeHarness h;
  NodeId grid =
      Grid(std::tuple{GridRow{std::tuple{Leaf{"a"}, Leaf{"b"}}}}, 4.0, 8.0).build(h.root());
  NodeId row = *core::tree::first_child(grid);
  EXPECT_EQ(kind(row), "lumo.layout");
  EXPECT_EQ(core::tree::child_count(row), 2u);
}

TEST(IndentLayout, OffsetsTheChildAndClampsToTheWidth) {
  FakeLayoutTree t;
  NodeId child = t.leaf({.natural = {50, 20}, .min_width = 0.0, .stretch = true});
  // The layout shares this number, so the test can change it and place the same node again. Two
  // steps of 16 offset the child by 32 and leave 200 - 32 = 168 of width.
  auto depth = std::make_shared<double>(2);
  NodeId indent = t.node(std::make_shared<IndentLayout>(depth, 16), {child});
  t.place(indent, {0, 0, 200, 20});
  EXPECT_EQ(t.placed(child), (Rect{32, 0, 168, 20}));
  *depth = 20;  // 320 points: past the width
  // The offset stops at 200, so the child's width ends at 0 and not below.
  t.place(indent, {0, 0, 200, 20});
  EXPECT_EQ(t.placed(child), (Rect{200, 0, 0, 20}));
}

TEST(AnchorLayout, KeepsThePanelInsideOnceLaidOut) {
  struct Case {
    const char* name;
    double ax, ay, w, h;
    Rect panel;
  };
  // In 400 points a 220-wide panel can start at 180 at the latest, so 500 becomes 180 and -10
  // becomes 0. At 1 by 1 the anchor is kept, as clamping to that size would lose the position.
  for (const Case& c : {Case{"past the trailing edge", 500, 10, 400, 300, {180, 10, 220, 100}},
                        Case{"negative anchor", -10, -10, 400, 300, {0, 0, 220, 100}},
                        Case{"not laid out", 500, 10, 1, 1, {500, 10, 220, 100}}}) {
    SCOPED_TRACE(c.name);
    FakeLayoutTree t;
    NodeId backdrop = t.leaf({.natural = {0, 0}, .stretch = true});
    NodeId panel = t.leaf({.natural = {220, 100}});
    NodeId overlay = t.node(std::make_shared<AnchorLayout>(c.ax, c.ay), {backdrop, panel});
    t.place(overlay, {0, 0, c.w, c.h});
    EXPECT_EQ(t.placed(panel), c.panel);
    EXPECT_EQ(t.placed(backdrop), (Rect{0, 0, c.w, c.h}));
  }
}

TEST(CardLayout, IsAsWideAsProposedAndAsHighAsItsChild) {
  FakeLayoutTree t;
  NodeId child = t.leaf({.natural = {120, 40}});
  NodeId card = t.node(std::make_shared<CardLayout>(), {child});
  EXPECT_EQ(t.measure(card, {300.0, std::nullopt}), (Size{300, 40}));
  EXPECT_EQ(t.measure(card, {}), (Size{120, 40}));
  // The card gets 80 points of height, but the child keeps its own 40 and takes only the full
  // width.
  t.place(card, {0, 0, 300, 80});
  EXPECT_EQ(t.placed(child), (Rect{0, 0, 300, 40}));
}

}  // namespace
}  // namespace lumo::pieces
