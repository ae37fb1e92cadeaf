// The page factories of the navigation piece: padded and bare pages, the page with its navigation
// child, and the row binding piece (a page host over the binding's pages) with its clone.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "lumo/core/model/toolbar.hpp"
#include "lumo/core/testing/tree_harness.hpp"
#include "lumo/core/tree.hpp"
#include "lumo/pieces/nav/page_factories.hpp"
#include "lumo/reactive/runtime.hpp"
#include "page_labels.hpp"

namespace lumo::pieces::page_factories_test {
namespace {

using core::testing::TreeHarness;
namespace tb = core::toolbar;

using test::labels;
using test::labels_fill_offer;
using test::render;
using test::Shown;
using test::text_builder;
using test::text_page;

// The ids of the entries of `owner`'s bar after the pending collection.
std::vector<std::string> bar_ids(NodeId owner) {
  // Draining runs the queued reactive work first, so toolbar entries declared by a build just
  // before this call are in the bars by the time they are read.
  reactive::Runtime::drain();
  std::vector<std::string> out;
  for (const tb::OwnerBar& b : tb::bars()) {
    // Bars of other owners are skipped. If the owner had more than one bar, their ids would follow
    // one another in a single list.
    if (b.owner != owner) continue;
    for (const core::ToolbarEntry& e : b.entries) out.push_back(e.id);
  }
  return out;
}

TEST(NavPageFactories, EachVariantPlacesThePageWithTheInsetItsWordNames) {
  using V = NavPageVariant;
  // Each case carries a maker rather than a finished piece, so the piece is built inside `render`
  // and no case shares a node with another.
  struct Case {
    const char* name;
    std::function<PiecePtr()> make;
    core::Rect expected;  // of the page's label in a 400 by 300 room
  };
  // The makers capture this builder by reference, so it has to be declared before the table and
  // outlive it.
  const PageBuilder page = text_builder("Page");
  // The inset is 20 points on each of the two sides it names. Horizontal turns 400 by 300 into x
  // 20 and width 400 - 20 - 20 = 360; Vertical gives y 20 and height 300 - 20 - 20 = 260.
  const std::vector<Case> cases{
      {"padded, sides, framed",
       [&] { return NavPiece::boxed_padded(page, PageInset::Horizontal, V::Framed)(); },
       {20, 0, 360, 300}},
      {"padded, ends, framed",
       [&] { return NavPiece::boxed_padded(page, PageInset::Vertical, V::Framed)(); },
       {0, 20, 400, 260}},
      {"padded, none: nothing",
       [&] { return NavPiece::boxed_padded(page, PageInset::None, V::Framed)(); },
       {0, 0, 400, 300}},
      {"row page with a word: padded",
       [&] { return NavPiece::boxed_page(RowPage{page, PageInset::Horizontal}, V::Framed)(); },
       {20, 0, 360, 300}},
      {"row page without a word: edge to edge",
       [&] { return NavPiece::boxed_page(RowPage{page, PageInset::None}, V::Framed)(); },
       {0, 0, 400, 300}},
      {"bare page: the word left aside",
       [&] { return NavPiece::boxed_page(RowPage{page, PageInset::Horizontal}, V::Bare)(); },
       {0, 0, 400, 300}},
      {"the page: the padded row page over a room filling the node",
       [&] { return NavPiece::page(RowPage{page, PageInset::Horizontal}, nullptr); },
       {20, 0, 360, 300}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<Shown> shown = render(c.make);
    // The checks below index the first label, so a wrong count has to end the test here instead of
    // reading past the end.
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].text, "Page");
    EXPECT_EQ(shown[0].frame.x, c.expected.x);
    EXPECT_EQ(shown[0].frame.y, c.expected.y);
    EXPECT_EQ(shown[0].frame.width, c.expected.width);
    EXPECT_EQ(shown[0].frame.height, c.expected.height);
  }
}

// Counterpart of the framed Vertical case above, where the label is stretched to 260 points. Here
// it keeps its own 40 points, and only the inset moves it.
TEST(NavPageFactories, ABarePaddedPageKeepsItsNaturalHeightAtTheTop) {
  TreeHarness h(400, 300);
  // The label needs a natural height that differs from the room's, or a stretched page and an
  // unstretched one would look the same. It takes the offered width up to 1000 and is 40 high
  // whatever is offered.
  h.log().set_kind_size("lumo.label", [](core::Proposal p) {
    return core::Size{std::min(1000.0, p.width.value_or(1000)), 40};
  });
  (void)build_boxed(
      NavPiece::boxed_padded(text_builder("Page"), PageInset::Vertical, NavPageVariant::Bare)(),
      h.root());
  core::tree::relayout();
  const std::vector<Shown> shown = labels(h);
  ASSERT_EQ(shown.size(), 1u);
  // The top inset alone gives y 20. The width is min(1000, 400) = 400, since a Vertical inset
  // takes nothing from the sides.
  EXPECT_EQ(shown[0].frame.y, 20);
  EXPECT_EQ(shown[0].frame.height, 40);
  EXPECT_EQ(shown[0].frame.width, 400);
}

// Pages as a navigation piece keeps them: one row page, and a fallback for keys without a row.
template <class K>
std::shared_ptr<NavPages<K>> market_pages() {
  auto pages = std::make_shared<NavPages<K>>();
  pages->pages.emplace("chart", text_builder("Chart"));
  // The suffix marks a key equal to a default-made one: the absent key for optional ids, the empty
  // string for text ids. "quotes" therefore gives "Missing quotes", and an absent key gives
  // "Missing (none)".
  pages->fallback = [](const K& id) {
    return text_page("Missing " + std::string(key_text(id)) + (id == K{} ? "(none)" : ""));
  };
  return pages;
}

// A page that notes the navigation scope and toolbar scope open while it builds.
struct ScopeProbe {
  // Both pointers refer to locals of the test, which must still exist when the page is built.
  std::shared_ptr<NavScope>* nav;
  std::optional<tb::ScopeOwner>* toolbar;
  // The scopes are read during the build itself, because they are open only for its duration;
  // reading them after `build_boxed` returns would find them closed.
  NodeId build(NodeId parent) && {
    *nav = current_nav_scope();
    *toolbar = tb::scope_owner();
    return build_boxed(text_page("Probe"), parent);
  }
};

TEST(NavRowBinding, TheBindingPieceShowsTheRowsPagePaddedBesideItsPaneInItsScopes) {
  TreeHarness h(400, 300);
  labels_fill_offer(h);
  // Toolbar state is shared by the whole process, so it is cleared to keep the final depth check
  // about this test alone.
  tb::reset_toolbar_state();
  std::shared_ptr<NavScope> seen_nav;
  std::optional<tb::ScopeOwner> seen_toolbar;
  auto pages = market_pages<std::string>();
  pages->pages.emplace("probe",
                       PageBuilder([&] { return boxed(ScopeProbe{&seen_nav, &seen_toolbar}); }));
  // This node is deliberately not the root the piece is built under, so the later check can tell
  // the scope's owner from the build's parent.
  const NodeId page_node = h.add_logical(std::nullopt);

  NavRowBinding<std::string> row;
  row.scope = std::make_shared<NavScope>(NavScope{42});
  row.toolbar = std::make_shared<const NavToolbarScope>(
      NavToolbarScope{page_node, h.root(), nullptr, core::ToolbarScopeItem::Page});
  row.pages = pages;
  row.row_id = "chart";
  row.title = TextValue("Chart");
  row.inset = PageInset::Horizontal;
  row.pane = text_builder("Pane");
  // The pane takes 100 of the 400 points and leaves 300 for the page. The Horizontal inset then
  // puts the label at 100 + 20 = 120 with width 300 - 40 = 260.
  row.pane_width = 100;
  (void)build_boxed(NavPiece::binding_piece(row), h.root());
  core::tree::relayout();
  std::vector<Shown> shown = labels(h);
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[0].text, "Pane");
  EXPECT_EQ(shown[0].frame.width, 100);
  EXPECT_EQ(shown[1].text, "Chart");
  EXPECT_EQ(shown[1].frame.x, 120) << "20 points after the pane";
  EXPECT_EQ(shown[1].frame.width, 260);

  // The clone shares the pages map, so the "probe" page added above is found through it, while
  // changing its key and pane leaves `row` alone.
  NavRowBinding<std::string> probe = row.clone();
  probe.row_id = "probe";
  probe.pane = {};
  (void)build_boxed(NavPiece::binding_piece(probe), h.root());
  // This compares pointers, so the page must have seen the very same scope object and not an equal
  // one.
  EXPECT_EQ(seen_nav, row.scope) << "the page builds in the row's navigation scope";
  ASSERT_TRUE(seen_toolbar.has_value());
  EXPECT_TRUE(seen_toolbar->scoped);
  EXPECT_EQ(seen_toolbar->node, page_node) << "and in its page's toolbar scope";
  EXPECT_EQ(current_nav_scope(), nullptr) << "both are closed after the build";
  EXPECT_EQ(tb::scope_depth(), 0u);
}

// Covers both kinds of key, since an absent id and an unknown text id reach the fallback by
// different values. The inset is set in both cases to show that it has no effect there.
TEST(NavRowBinding, AKeyNoRowDeclaresGetsTheFallbackEdgeToEdge) {
  struct Case {
    const char* name;
    std::function<PiecePtr()> make;
    std::string expected;
  };
  const std::vector<Case> cases{
      {"absent key (optional ids)",
       [] {
         // `row_id` is left at its default, which for optional ids is the absent key.
         NavRowBinding<RowKey> row;
         row.pages = market_pages<RowKey>();
         row.inset = PageInset::Horizontal;  // no row: the word does not apply
         return NavPiece::binding_piece(row);
       },
       "Missing (none)"},
      {"unknown key (text ids)",
       [] {
         NavRowBinding<std::string> row;
         row.pages = market_pages<std::string>();
         row.row_id = "quotes";
         row.inset = PageInset::Horizontal;
         return NavPiece::binding_piece(row);
       },
       "Missing quotes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<Shown> shown = render(c.make);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].text, c.expected);
    // With the inset applied the label would be at x 20 and 360 wide.
    EXPECT_EQ(shown[0].frame.x, 0);
    EXPECT_EQ(shown[0].frame.width, 400);
  }
}

// Two copies are taken before the binding changes: an explicit clone, and the one inside the
// piece. The piece is built only after the changes, so anything it still read from `row` would
// show up in the result.
TEST(NavRowBinding, ThePieceHoldsACloneThatLaterChangesToTheBindingDoNotReach) {
  tb::reset_toolbar_state();
  NavRowBinding<std::string> row;
  row.scope = std::make_shared<NavScope>(NavScope{7});
  row.pages = market_pages<std::string>();
  row.row_id = "chart";
  row.title = TextValue("Chart");
  row.inset = PageInset::Horizontal;
  row.toolbar_groups = std::vector<ToolbarSource>{
      std::vector<ToolbarItem>{ToolbarItem::new_button("refresh", "Refresh")}};

  NavRowBinding<std::string> copy = row.clone();
  PiecePtr piece = NavPiece::binding_piece(row);
  row.row_id = "quotes";
  row.title.reset();
  row.inset = PageInset::None;
  // This empties the binding's own list in place, which would also empty the clone's if the two
  // shared one vector.
  row.toolbar_groups->clear();
  // Written through the shared pointer, so unlike the edits above it is meant to be visible in the
  // clone.
  row.scope->hold_count = 3;

  EXPECT_EQ(copy.row_id, "chart");
  EXPECT_TRUE(copy.title.has_value());
  EXPECT_EQ(copy.toolbar_groups->size(), 1u) << "item lists are copied";
  EXPECT_EQ(copy.scope, row.scope) << "shared handles stay shared";
  EXPECT_EQ(copy.scope->hold_count, 3u);

  TreeHarness h(400, 300);
  labels_fill_offer(h);
  (void)build_boxed(std::move(piece), h.root());
  core::tree::relayout();
  const std::vector<Shown> shown = labels(h);
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].text, "Chart");
  // The 20 points come from the Horizontal inset held in the piece; the None set on `row`
  // afterwards would give 0.
  EXPECT_EQ(shown[0].frame.x, 20);
  EXPECT_EQ(bar_ids(h.root()), std::vector<std::string>{"refresh"})
      << "the toolbar group of the binding as it was when the piece was made";
}

}  // namespace
}  // namespace lumo::pieces::page_factories_test
