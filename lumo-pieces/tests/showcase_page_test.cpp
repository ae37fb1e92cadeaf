/*
 * Builds the whole showcase page under a test root and looks its parts up by element id, first
 * with the starting signal values and then after changes. Signal writes show in the tree once the
 * runtime is drained, so each group of writes is followed by a drain.
 */
#include "showcase_page.hpp"

#include <gtest/gtest.h>

#include "lumo/core/testing/tree_harness.hpp"
#include "lumo/core/tree.hpp"
#include "lumo/pieces/label.hpp"

namespace lumo::pieces::showcase {
namespace {

using core::testing::TreeHarness;
using reactive::Runtime;

// Gives "missing" when no node has the id and "?" when the node has no kind, so the two failures
// read differently.
std::string kind_of_id(std::string_view id) {
  std::optional<core::NodeId> node = core::tree::find_by_element_id(id);
  return node ? std::string(core::tree::kind_of(*node).value_or("?")) : "missing";
}

// Only for ids whose node holds a value: the value is dereferenced without a check.
std::string text_of_id(std::string_view id) {
  std::optional<core::NodeId> node = core::tree::find_by_element_id(id);
  return node ? core::tree::node_value(*node)->text : "missing";
}

TEST(ShowcasePage, BuildsItsPiecesAndFollowsItsSignals) {
  TreeHarness h;
  set_link_support_probe([] { return core::SupportLevel::Native; });  // links inside label text
  PageState state = make_state();
  core::NodeId outer = build_page(h.root(), state);
  EXPECT_EQ(core::tree::parent_of(outer), h.root());
  EXPECT_EQ(kind_of_id("showcase_page"), "lumo.container");
  EXPECT_EQ(kind_of_id("showcase_title"), "lumo.label");
  EXPECT_EQ(text_of_id("showcase_title"), "Pieces");
  EXPECT_EQ(kind_of_id("showcase_link"), "lumo.label");
  EXPECT_EQ(text_of_id("showcase_symbol"), "Tracking BTC-USD");
  EXPECT_EQ(kind_of_id("showcase_notice"), "missing");

  state.symbol.set("ETH-USD");
  state.notice.set(true);
  Runtime::drain();
  EXPECT_EQ(text_of_id("showcase_symbol"), "Tracking ETH-USD");
  EXPECT_EQ(text_of_id("showcase_notice"), "Showing demo data");

  state.notice.set(false);
  Runtime::drain();
  EXPECT_EQ(kind_of_id("showcase_notice"), "missing");
  // Takes the probe away again so that it does not outlast this test.
  set_link_support_probe(nullptr);
}

}  // namespace
}  // namespace lumo::pieces::showcase
