// Gated rows and the hold counter: a gated row's page is built only while its gate is open, the
// piece holds its node's back navigation while such a page is open beside the rows, and a back
// closes the gate before it leaves the row.
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "lumo/core/app/ambient.hpp"
#include "lumo/core/event_payload.hpp"
#include "lumo/core/events.hpp"
#include "lumo/core/model/nav.hpp"
#include "lumo/core/testing/tree_harness.hpp"
#include "lumo/core/tree.hpp"
#include "lumo/pieces/label.hpp"
#include "lumo/pieces/nav/piece.hpp"
#include "lumo/pieces/nav/state.hpp"
#include "lumo/reactive/runtime.hpp"

namespace lumo::pieces {
namespace {

using core::testing::FakeWidget;
using core::testing::TreeHarness;
using enum core::SizeClass;

// Walks the widget tree depth first and adds a widget's own label text before those of its
// children, so a page's label is found however deep the pieces nest it.
void gate_texts(const FakeWidget* w, std::vector<std::string>& out) {
  if (const auto* props = w->props_as<core::LabelProps>()) out.push_back(props->text);
  for (const auto& child : w->children) gate_texts(child.get(), out);
}

// Rows "a", "b" (gated) and "c"; each page a label "page <id>".
struct GateWorld {
  TreeHarness h{800, 600};
  reactive::Signal<std::string> selection = reactive::Signal<std::string>::create(std::string());
  reactive::Signal<bool> open = reactive::Signal<bool>::create(false);

  // Builds a fresh spec bound to this world's two signals. The builder methods are called on an
  // rvalue, so the loop moves the spec out and assigns the result back. The gate predicate matches
  // just "b", which leaves "a" and "c" independent of `open`.
  NavSpec<std::string> spec() {
    auto spec = NavSpec<std::string>::create(selection, NavPreference::Automatic).title("Nav");
    for (std::string id : {"a", "b", "c"}) {
      spec = std::move(spec).row(
          id, id, PageBuilder([id] { return boxed(Label::plain(TextValue("page " + id))); }));
    }
    return std::move(spec).gated(reactive::AnySignal<bool>::create(open),
                                 [](const std::string& id) { return id == "b"; });
  }
  // Without an argument the spec keeps its Automatic preference; a given presentation overrides
  // it. Navigation state lives outside the fixture, so it is reset before the build. The closing
  // drain lets pending effects finish, so a test then sees a settled tree.
  void mount(std::optional<core::NavPresentation> presentation = std::nullopt) {
    core::nav::reset_navigation();
    core::ambient::set(h.root(), Medium, Expanded);
    NavSpec<std::string> s = spec();
    if (presentation) s = std::move(s).present(*presentation);
    (void)build_boxed(nav_piece(std::move(s)), h.root());
    reactive::Runtime::drain();
  }
  // Dereferences the look-up unchecked, so the piece must be mounted before this or `blocked()` is
  // called.
  [[nodiscard]] NodeId nav() const { return *core::tree::find_by_element_id("nav"); }
  [[nodiscard]] bool shows(const std::string& text) const {
    std::vector<std::string> all;
    gate_texts(h.root_widget(), all);
    return std::ranges::find(all, text) != all.end();
  }
  // Whether the nav node's last command held its back navigation.
  [[nodiscard]] std::optional<bool> blocked() const {
    const auto* command = h.widget(nav())->props_as<core::NavCommand>();
    if (command == nullptr) return std::nullopt;
    const auto* can_pop = std::get_if<core::NavCommand::CanPop>(&command->value);
    if (can_pop == nullptr) return std::nullopt;
    return can_pop->blocked;
  }
  // Draining straight after the write lets the next expectation see the effects of this one
  // change.
  void set(auto& signal, auto value) {
    signal.set(value);
    reactive::Runtime::drain();
  }
};

TEST(NavGate, AGatedRowsPageIsBuiltOnlyWhileItsGateIsOpenAndHoldsTheNode) {
  GateWorld w;
  w.mount();
  w.set(w.selection, std::string("b"));
  EXPECT_FALSE(w.shows("page b"));
  // Compares with "not true" because nothing has been held yet: both an absent command and an
  // explicit release are acceptable here.
  EXPECT_NE(w.blocked(), std::optional<bool>(true));
  w.set(w.open, true);
  EXPECT_TRUE(w.shows("page b"));
  EXPECT_EQ(w.blocked(), std::optional<bool>(true));
  // Another row lets the hold go; its page does not wait for the gate.
  w.set(w.selection, std::string("c"));
  EXPECT_TRUE(w.shows("page c"));
  EXPECT_EQ(w.blocked(), std::optional<bool>(false));
  // The gate closing while an ungated row shows changes nothing on view.
  w.set(w.open, false);
  EXPECT_TRUE(w.shows("page c"));
}

TEST(NavGate, BackClosesTheGateFirstAndKeepsTheRowSelected) {
  GateWorld w;
  w.mount();
  w.set(w.open, true);
  w.set(w.selection, std::string("b"));
  ASSERT_TRUE(w.shows("page b"));
  // The back is reported as handled although the row stays selected: it was spent on closing the
  // gate. The drain that follows is needed before looking at the tree, as this call does not go
  // through `set()`.
  EXPECT_TRUE(core::nav::navigate_back());
  reactive::Runtime::drain();
  EXPECT_FALSE(w.open.get_untracked());
  EXPECT_EQ(w.selection.get_untracked(), "b");
  EXPECT_FALSE(w.shows("page b"));
  EXPECT_EQ(w.blocked(), std::optional<bool>(false));
  // With the gate closed the sidebar has nothing more to take back.
  EXPECT_FALSE(core::nav::navigate_back());
}

// The child count of the nav node tells the depth of the stack: 1 is the rows alone, 2 is the rows
// with a page pushed. The selection stays "b" throughout, so each push and pop after it comes from
// the gate alone.
TEST(NavGate, InTheStackTheClosingGatePopsThePageAndOpeningItBringsItBack) {
  GateWorld w;
  w.mount(core::NavPresentation::Stack);
  w.set(w.selection, std::string("b"));
  // Closed: nothing pushed.
  EXPECT_EQ(core::tree::child_count(w.nav()), 1u);
  w.set(w.open, true);
  EXPECT_EQ(core::tree::child_count(w.nav()), 2u);
  EXPECT_TRUE(w.shows("page b"));
  w.set(w.open, false);
  EXPECT_EQ(core::tree::child_count(w.nav()), 1u);
  EXPECT_FALSE(w.shows("page b"));
  w.set(w.open, true);
  EXPECT_TRUE(w.shows("page b"));
}

TEST(NavRowValues, TheMenuShowsEachRowsFractionClampedAndRewritesOnlyThatRow) {
  GateWorld w;
  auto sync = reactive::Signal<double>::create(0.25);
  core::ambient::set(w.h.root(), Medium, Expanded);
  (void)build_boxed(nav_piece(std::move(w.spec()).values([sync] {
                      // Values are matched to rows by id. "b" follows the signal, "gone" names no
                      // row and must do no harm, and "a" is given no value, so its progress stays
                      // absent.
                      return std::vector<std::pair<std::string, std::optional<double>>>{
                          {"b", sync.get()}, {"gone", 0.5}};
                    })),
                    w.h.root());
  reactive::Runtime::drain();
  const NodeId menu = *core::tree::find_by_element_id("nav_menu");
  // Fetches the props anew at each call, since an update may replace those read earlier.
  auto props = [&] { return w.h.widget(menu)->props_as<core::NavMenuProps>(); };
  ASSERT_NE(props(), nullptr);
  EXPECT_EQ(props()->rows[0].progress, std::nullopt);
  EXPECT_EQ(props()->rows[1].progress, std::optional<double>(0.25));
  struct Case {
    double value;
    std::optional<double> shown;
  };
  // Values above 1 and below 0 are clamped, and NaN shows as no progress at all. Starting from
  // 0.25, the shown value goes 1, 0, absent, 0.5. Each differs from the one before, so every step
  // has a change to report, and `changed` must name index 1 alone.
  const Case cases[] = {{2.0, 1.0}, {-1.0, 0.0}, {std::nan(""), std::nullopt}, {0.5, 0.5}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    w.set(sync, c.value);
    EXPECT_EQ(props()->rows[1].progress, c.shown);
    EXPECT_EQ(props()->changed, std::optional<std::vector<std::uint32_t>>({1}));
  }
}

// The count goes 0, 0, 1, 2, 1, 0 over the calls below. It leaves zero once and returns to it
// once, so exactly two commands reach the node.
TEST(NavHoldCount, TheNodeHearsOnlyWhenTheCountCrossesZero) {
  TreeHarness h{400, 300};
  const NodeId node = mount_child(h.root(), "lumo.nav", core::NavProps{});
  NavScope scope{node.bits()};
  auto last = [&]() -> std::optional<bool> {
    const auto* command = h.widget(node)->props_as<core::NavCommand>();
    if (command == nullptr) return std::nullopt;
    return std::get<core::NavCommand::CanPop>(command->value).blocked;
  };
  // Taken after mounting, so that props applied by the mount itself do not enter the difference
  // checked at the end.
  const std::size_t before = h.log().count("apply_props");
  nav_hold_count(scope, false);  // a release with no hold: nothing
  EXPECT_EQ(scope.hold_count, 0u);
  EXPECT_EQ(last(), std::nullopt);
  nav_hold_count(scope, true);
  nav_hold_count(scope, true);
  EXPECT_EQ(last(), std::optional<bool>(true));
  nav_hold_count(scope, false);
  EXPECT_EQ(last(), std::optional<bool>(true));
  EXPECT_EQ(scope.hold_count, 1u);
  nav_hold_count(scope, false);
  EXPECT_EQ(last(), std::optional<bool>(false));
  EXPECT_EQ(h.log().count("apply_props") - before, 2u);
}

}  // namespace
}  // namespace lumo::pieces
