// The navigation page host: the pane beside the page of the route, built in the toolbar scope.
#include "lumo/pieces/nav_page_host.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "lumo/core/testing/tree_harness.hpp"
#include "lumo/core/tree.hpp"
#include "page_labels.hpp"

namespace lumo::pieces {
namespace {

using core::testing::TreeHarness;
using test::render;
using test::Shown;
using test::text_page;
namespace tb = core::toolbar;

// What a page host in a 400 by 300 room shows, with a pane 120 wide when `with_pane`.
template <class K>
std::vector<Shown> host_shows(const RowKey& route, bool with_fallback, bool with_pane,
                              bool with_blank_page) {
  // The host is made and built inside `render`, so these locals, captured by reference below, live
  // long enough.
  NavPages<K> pages;
  pages.pages.emplace("chart", PageBuilder([] { return text_page("Chart"); }));
  // With text ids a missing route becomes the empty key. This page lets a test tell that the key
  // was looked up among the pages before the fallback was tried.
  if (with_blank_page) pages.pages.emplace("", PageBuilder([] { return text_page("Blank key"); }));
  if (with_fallback) {
    // An absent key has empty text, so the label reads "Missing  (none)" with two spaces: one ends
    // the first part, one starts the suffix.
    pages.fallback = [](const K& id) {
      return text_page("Missing " + std::string(key_text(id)) + (id == K{} ? " (none)" : ""));
    };
  }
  // Left empty, the builder stands for no pane; the width of 120 is passed to the host either way.
  PageBuilder pane;
  if (with_pane) pane = [] { return text_page("Pane"); };
  return render([&] { return nav_page_host<K>(route, pane, pages, nullptr, 120); });
}

TEST(NavPageHost, ShowsThePaneAtItsWidthAndTheResolvedPageInTheRestOfTheRoom) {
  struct Case {
    const char* name;
    RowKey route;
    bool fallback;
    std::optional<std::string> page;  // none: no page label (the empty page)
  };
  for (const Case& c : {
           Case{"a known key", "chart", true, "Chart"},
           Case{"an unknown key goes to the fallback", "quotes", true, "Missing quotes"},
           Case{"no key: the fallback gets the absent id", std::nullopt, true, "Missing  (none)"},
           Case{"an unknown key without fallback: an empty page", "quotes", false, std::nullopt},
       }) {
    SCOPED_TRACE(c.name);
    const std::vector<Shown> shown = host_shows<RowKey>(c.route, c.fallback, true, false);
    // The pane's label comes first and the page's second, so a missing page leaves just the pane.
    // The assertion also guards the indexing below.
    ASSERT_EQ(shown.size(), c.page ? 2u : 1u);
    EXPECT_EQ(shown[0].text, "Pane");
    EXPECT_EQ(shown[0].frame.x, 0);
    EXPECT_EQ(shown[0].frame.width, 120);
    EXPECT_EQ(shown[0].frame.height, 300) << "the pane fills the height";
    if (c.page) {
      EXPECT_EQ(shown[1].text, *c.page);
      EXPECT_EQ(shown[1].frame.x, 120);
      // The page gets what the pane leaves: 400 - 120 = 280.
      EXPECT_EQ(shown[1].frame.width, 280);
      EXPECT_EQ(shown[1].frame.height, 300);
    }
  }
}

// The fallback is switched on as well, so a failed lookup of the empty key would show its
// "Missing" text instead of "Blank key".
TEST(NavPageHost, WithTextIdsNoRouteIsTheEmptyKeyAndNoPaneLeavesThePageTheWholeRoom) {
  const std::vector<Shown> shown = host_shows<std::string>(std::nullopt, true, false, true);
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].text, "Blank key");
  EXPECT_EQ(shown[0].frame.x, 0);
  EXPECT_EQ(shown[0].frame.width, 400);
}

// A page that notes the toolbar scope open while it builds.
struct ScopeProbe {
  std::optional<tb::ScopeOwner>* seen;
  core::ToolbarScopeItem* item;
  NodeId build(NodeId parent) && {
    *seen = tb::scope_owner();
    *item = tb::scope_item();
    // The probe needs no content, only a node to return to its caller.
    return mount_child(parent, "lumo.layout", {});
  }
};

TEST(NavPageHost, BuildsThePageInsideTheSharedScopeAsItStandsAtBuildTime) {
  TreeHarness h;
  tb::reset_toolbar_state();
  std::optional<tb::ScopeOwner> seen;
  core::ToolbarScopeItem item = core::ToolbarScopeItem::None;
  NavPages<std::string> pages;
  pages.pages.emplace("chart", PageBuilder([&] { return boxed(ScopeProbe{&seen, &item}); }));
  // Two distinct owners make the moment of reading visible: `before` would be seen if the host
  // copied the scope when it was made, `nav_node` if it reads the scope while building.
  const NodeId before = h.add_logical(h.root());
  const NodeId nav_node = h.add_logical(h.root());
  auto scope = std::make_shared<NavToolbarScope>(
      NavToolbarScope{before, h.root(), nullptr, core::ToolbarScopeItem::None});
  // The host keeps the shared handle, so the two writes below still reach it. They must come
  // before the build, which is when the scope is opened.
  PiecePtr host = nav_page_host(RowKey("chart"), PageBuilder(), pages, scope, 100);
  scope->owner = nav_node;  // the navigation fills in its node after making the host
  scope->item = core::ToolbarScopeItem::Detail;
  (void)build_boxed(std::move(host), h.root());
  ASSERT_TRUE(seen.has_value());
  EXPECT_TRUE(seen->scoped);
  EXPECT_EQ(seen->node, nav_node);
  EXPECT_EQ(item, core::ToolbarScopeItem::Detail);
  EXPECT_EQ(tb::scope_depth(), 0u) << "the scope is closed after the build";

  // Cleared so that the value left by the first build cannot satisfy the check after the second.
  seen.reset();
  (void)build_boxed(nav_page_host(RowKey("chart"), PageBuilder(), pages, nullptr, 100), h.root());
  ASSERT_TRUE(seen.has_value());
  // An owner is reported even here, so it is the `scoped` flag and not the presence of a value
  // that shows whether a scope was open.
  EXPECT_FALSE(seen->scoped) << "no shared scope: none is opened";
}

}  // namespace
}  // namespace lumo::pieces
