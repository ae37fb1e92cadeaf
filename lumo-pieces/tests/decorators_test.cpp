/*
 * Builds leaf pieces wrapped in one or more decorators and checks the nodes, widgets and logged
 * backend calls that come out. The tests that build go through a TreeHarness: the piece is built
 * under its root, the returned outermost node is inspected through the tree, and that node's fake
 * widget through the harness. Where a signal feeds a decorator, the test sets it and then drains
 * the runtime, because effects have to run before the tree shows the new value. Accessible names
 * also need the pending flush to run. The last test builds nothing and reads the registry of
 * declared element ids instead.
 */
#include "lumo/pieces/decorators.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iterator>

#include "lumo/core/events.hpp"
#include "lumo/core/key_events.hpp"
#include "lumo/core/model/declarations.hpp"
#include "lumo/core/piece_props.hpp"
#include "lumo/core/testing/tree_harness.hpp"
#include "lumo/core/tree.hpp"
#include "lumo/pieces/builder.hpp"
#include "lumo/reactive/owner.hpp"
#include "lumo/reactive/signal.hpp"
#include "test_pieces.hpp"

namespace lumo::pieces {
namespace {

using core::testing::TreeHarness;
using reactive::Runtime;
using reactive::Signal;
using test::Leaf;

using test::kind;

TEST(LayoutDecorators, EachMakesOneNodeOfItsShapeAroundThePiece) {
  struct Case {
    const char* name;
    std::function<NodeId(NodeId)> build;
    const char* kind;
    // Left empty for the layout kinds, where only the node's kind and its single child are
    // checked. The container kinds compare the whole props value, so a decorator that set a second
    // property by mistake would fail too.
    std::optional<core::ContainerProps> props;
  };
  const std::vector<Case> cases = {
      {"fill", [](NodeId p) { return piece(Leaf{"x"}).fill(true, false).build(p); }, "lumo.layout",
       std::nullopt},
      {"padding step", [](NodeId p) { return piece(Leaf{"x"}).padding(SpacingStep::S2).build(p); },
       "lumo.layout", std::nullopt},
      {"frame", [](NodeId p) { return piece(Leaf{"x"}).frame(Frame::of_size(20, 20)).build(p); },
       "lumo.layout", std::nullopt},
      {"max width", [](NodeId p) { return piece(Leaf{"x"}).max_width(400).build(p); },
       "lumo.layout", std::nullopt},
      {"corner radius", [](NodeId p) { return piece(Leaf{"x"}).corner_radius(6).build(p); },
       "lumo.container", core::ContainerProps{std::nullopt, 6, true, core::SurfaceStyle::None}},
      {"surface",
       [](NodeId p) { return piece(Leaf{"x"}).surface(core::SurfaceStyle::Card, 12).build(p); },
       "lumo.container", core::ContainerProps{std::nullopt, 12, true, core::SurfaceStyle::Card}},
      {"background",
       [](NodeId p) { return piece(Leaf{"x"}).background(Color{1, 0, 0, 1}).build(p); },
       "lumo.container",
       core::ContainerProps{Color{1, 0, 0, 1}, 0, false, core::SurfaceStyle::None}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new harness for each case keeps the nodes and the log of one decorator out of the next.
    TreeHarness h;
    NodeId outer = c.build(h.root());
    EXPECT_EQ(kind(outer), c.kind);
    EXPECT_EQ(core::tree::child_count(outer), 1u);
    EXPECT_EQ(kind(*core::tree::first_child(outer)), "lumo.label");
    if (c.props) {
      // These are ASSERTs because the pointers are dereferenced right after; the scoped trace
      // names the case that stopped.
      ASSERT_NE(h.widget(outer), nullptr);
      const auto* props = h.widget(outer)->props_as<core::ContainerProps>();
      ASSERT_NE(props, nullptr);
      EXPECT_EQ(*props, *c.props);
    }
  }
}

TEST(LayoutDecorators, OverlayPutsTheInnerPieceFirstAndTheOverlaySecond) {
  TreeHarness h;
  NodeId outer = piece(Leaf{"base"}).overlay(boxed(Leaf{"badge"})).build(h.root());
  EXPECT_EQ(core::tree::child_count(outer), 2u);
  // The whole child list is compared, so this checks the native order as well as the absence of a
  // third widget. The next line ties the first position to the base piece.
  EXPECT_EQ(h.log().children_of(h.widget(outer)), "w3 w4");
  EXPECT_EQ(core::tree::node_value(*core::tree::first_child(outer))->text, "base");
}

// A reactive background: one BackgroundProps per real change; a NaN component is sent again on
// every run because it never equals the last colour.
TEST(LayoutDecorators, ReactiveBackgroundSendsOnlyChangedColours) {
  TreeHarness h;
  auto red = Signal<double>::create(1.0);
  auto tick = Signal<int>::create(0);
  NodeId outer = piece(Leaf{"x"})
                     .background(SharedFn<Color()>([=] {
                       // Reading tick subscribes the closure to it without using its value, so
                       // setting tick forces a run that yields an equal colour.
                       tick.get();
                       return Color{red.get(), 0, 0, 1};
                     }))
                     .build(h.root());
  core::testing::FakeWidget* w = h.widget(outer);
  // Building already applies props, so later counts are measured from here rather than from zero.
  const std::size_t after_build = w->props_applied;
  tick.set(1);
  Runtime::drain();
  EXPECT_EQ(w->props_applied, after_build) << "an equal colour is not sent";
  red.set(0.5);
  Runtime::drain();
  EXPECT_EQ(w->props_applied, after_build + 1);
  ASSERT_NE(w->props_as<core::BackgroundProps>(), nullptr);
  EXPECT_EQ(w->props_as<core::BackgroundProps>()->background->r, 0.5);
  // The change to NaN is one send. The tick below runs the closure again, and since NaN is not
  // equal to itself the colour counts as changed once more: 1 for 0.5, 1 for NaN, 1 for the rerun,
  // which makes after_build + 3.
  red.set(std::nan(""));
  Runtime::drain();
  tick.set(2);
  Runtime::drain();
  EXPECT_EQ(w->props_applied, after_build + 3);
}

TEST(LayoutDecorators, StaticOpacityIsAppliedOnceAtCreation) {
  TreeHarness h;
  NodeId outer = piece(Leaf{"x"}).opacity(0.5).build(h.root());
  // Nothing is drained here, so the single entry must come from the build itself. The widget's
  // name in the search ties it to the decorator's node.
  EXPECT_EQ(h.log().count("animate_widget_opacity " + h.widget(outer)->name()), 1u);
}

TEST(BehaviourDecorators, IdGoesToTheOwnNodeNotTheDecoratorNode) {
  TreeHarness h;
  // The id is given after padding, when the outermost node is already the padding's. It must still
  // land on the leaf inside, so that lookups by id reach the piece and not its wrapper.
  NodeId outer = piece(Leaf{"x"}).padding(4.0).id("price_label").build(h.root());
  std::optional<NodeId> found = core::tree::find_by_element_id("price_label");
  ASSERT_TRUE(found);
  EXPECT_NE(*found, outer);
  EXPECT_EQ(core::tree::parent_of(*found), outer);
}

TEST(BehaviourDecorators, KeyedIdEscapesTheKeyAndFollowsItsSignal) {
  static constexpr core::KeyedIdDeclaration kRow{"sym_row"};
  TreeHarness h;
  auto key = Signal<std::string>::create("BTC-USD");
  NodeId node = piece(Leaf{"x"}).keyed_id(kRow, key).build(h.root());
  EXPECT_EQ(core::tree::element_id_of(node), "sym_row:BTC-USD");
  // The key holds characters that an id may not carry as they are: & becomes %26 and the space
  // %20, while the hyphen of the first key stayed unchanged. The node keeps its identity and only
  // its id is replaced.
  key.set("S&P 500");
  Runtime::drain();
  EXPECT_EQ(core::tree::element_id_of(node), "sym_row:S%26P%20500");
}

TEST(BehaviourDecorators, AnEventHandlerRunsOnlyWhileItsOwnerLives) {
  TreeHarness h;
  int taps = 0;
  // The build runs under this owner, so the handler registered by on_event belongs to it and ends
  // with it.
  reactive::OwnerKey page = reactive::Owner::create();
  NodeId node = reactive::with_owner(page, [&] {
    return piece(Leaf{"x"})
        .on_event([&](const core::EventPayload& p) {
          if (p.get_if<core::ev::TappedAt>()) ++taps;
        })
        .build(h.root());
  });
  EXPECT_EQ(core::tree::parent_of(node), h.root()) << "no node of its own";
  // The trailing space closes the widget's name, so a longer name that begins with the same
  // characters is not counted.
  EXPECT_EQ(h.log().count("install_gesture " + h.widget(node)->name() + " "), 1u);
  core::dispatch_event(node.bits(), core::ev::TappedAt{1, 2});
  // The same event is sent before and after the disposal. Only the first may reach the handler,
  // which leaves taps at 1.
  reactive::Owner::dispose(page);
  core::dispatch_event(node.bits(), core::ev::TappedAt{1, 2});
  EXPECT_EQ(taps, 1);
}

// The destructive style is a class of the piece's own widget, never of a decorator around it.
TEST(BehaviourDecorators, DestructiveStylesTheOwnWidget) {
  TreeHarness h;
  // Padding comes last, so build returns the padding node and the styled widget is its first
  // child. The plain piece below has no padding, and its returned node is looked at directly.
  NodeId styled = piece(Leaf{"x"}).destructive(true).padding(4.0).build(h.root());
  NodeId own = *core::tree::first_child(styled);
  EXPECT_THAT(h.widget(own)->style_classes, ::testing::ElementsAre("destructive-action"));
  NodeId plain = piece(Leaf{"y"}).destructive(false).build(h.root());
  EXPECT_TRUE(h.widget(plain)->style_classes.empty());
}

TEST(BehaviourDecorators, AccessibilityRoleReachesTheNode) {
  TreeHarness h;
  core::AccessibilityRecord role;
  role.role = core::AccessibilityRole::Button;
  NodeId node = piece(Leaf{"x"}).accessibility(role).build(h.root());
  EXPECT_EQ(core::tree::accessibility_of(node)->role, core::AccessibilityRole::Button);
}

// A row that opens something is a control: a focusable container with the button role, named by
// its signal, that opens on a tap and on Enter or Space, and leaves every other key to its list.
TEST(BehaviourDecorators, ActivatableIsANamedFocusableButtonThatOpensOnTapEnterAndSpace) {
  TreeHarness h;
  const auto name = Signal<std::string>::create(std::string("SPY, up 2.58"));
  int opened = 0;
  NodeId node =
      piece(Leaf{"x"})
          .activatable(SharedFn<std::string()>([name] { return name.get(); }), [&] { ++opened; })
          .build(h.root());
  // The role and the name are read only after this flush; the change of name further down needs a
  // drain and then a flush for the same reason.
  core::run_pending_flush();
  EXPECT_EQ(kind(node), "lumo.container");
  EXPECT_EQ(core::tree::parent_of(node), h.root());
  EXPECT_EQ(core::tree::accessibility_of(node)->role, core::AccessibilityRole::Button);
  EXPECT_EQ(core::tree::accessibility_of(node)->label, "SPY, up 2.58");
  EXPECT_EQ(h.log().count("set_widget_focusable " + h.widget(node)->name() + " true"), 1u);

  struct Case {
    core::EventPayload payload;
    bool opens;
  };
  // Enter arrives as "\r" and Space as " ". The last case is an ordinary character, which must
  // leave the count alone.
  const Case cases[] = {
      {core::ev::TappedAt{3, 4}, true},
      {core::ev::KeyPressed{.key = "\r"}, true},
      {core::ev::KeyPressed{.key = " "}, true},
      {core::ev::KeyPressed{.key = "x"}, false},
  };
  for (const Case& c : cases) {
    // Comparing with the count before each event keeps the cases independent: every row expects a
    // difference of 1 or 0, whatever ran earlier.
    const int before = opened;
    core::dispatch_event(node.bits(), c.payload.clone());
    EXPECT_EQ(opened - before, c.opens ? 1 : 0);
  }
  // Handling a key and claiming it are separate questions. The node has to claim Enter and Space,
  // and must not claim the arrow, or the list around it could not use the arrow to move.
  EXPECT_TRUE(core::key_events::wanted(node.bits(), "\r"));
  EXPECT_TRUE(core::key_events::wanted(node.bits(), " "));
  EXPECT_FALSE(core::key_events::wanted(node.bits(), "ArrowDown"));

  name.set("SPY, down 1.20");
  Runtime::drain();
  core::run_pending_flush();
  EXPECT_EQ(core::tree::accessibility_of(node)->label, "SPY, down 1.20");
}

// The pieces declare the ids they carry; every program that links them has them in its registry.
TEST(ElementIds, ThePiecesDeclareTheIdsTheyCarry) {
  const core::declarations::Registry& registry = core::declarations::registry();
  // A registry that could not be put together holds an error instead of entries, and the message
  // shows it.
  ASSERT_TRUE(registry.has_value()) << registry.error();
  std::vector<core::declarations::ElementIdEntry> ours;
  std::ranges::copy_if(*registry, std::back_inserter(ours),
                       [](const auto& e) { return e.package == "lumo-pieces"; });
  // 28 declarations; sidebar, nav_reorder_list and lumo::search are each declared twice.
  EXPECT_EQ(ours.size(), 25u);
  // Answers a copy of the first entry with this id, or nothing, so that a missing id fails the
  // ASSERT before its fields are read.
  auto find = [&](std::string_view id) {
    auto it = std::ranges::find(ours, id, &core::declarations::ElementIdEntry::id);
    return it != ours.end() ? std::optional(*it) : std::nullopt;
  };
  ASSERT_TRUE(find("sidebar"));
  EXPECT_TRUE(find("sidebar")->keyed);
  ASSERT_TRUE(find("lumo::search"));
  EXPECT_FALSE(find("lumo::search")->keyed);
  ASSERT_TRUE(find("lumo_menu_item"));
  EXPECT_EQ(find("lumo_menu_item")->version, "0.6.4");
  EXPECT_TRUE(find("color_picker_hue"));
}

}  // namespace
}  // namespace lumo::pieces
