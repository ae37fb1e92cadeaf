// Focus, focusability and context menus on the element tree, on the recording renderer.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "lumo/base/log.hpp"
#include "lumo/core/testing/tree_harness.hpp"
#include "lumo/core/tree.hpp"
#include "node_tree_internal.hpp"

namespace lumo::core {
namespace {

using ::testing::ElementsAre;
using testing::TreeHarness;

MenuItem item(std::string label, std::optional<std::string> id = std::nullopt) {
  MenuItem m;
  m.label = std::move(label);
  m.element_id = std::move(id);
  return m;
}

// One call runs the producer once, which the call counter in the dynamic-menu test depends on.
std::vector<std::string> labels(const MenuProducer& producer) {
  std::vector<std::string> out;
  for (const MenuItem& m : (*producer)()) out.push_back(m.label);
  return out;
}

TEST(ModelFocus, FocusReachesTheNativeViewThroughWrappers) {
  TreeHarness h;
  NodeId wrapper = h.add_logical(h.root());
  NodeId button = h.add("lumo.button", wrapper);
  h.log().clear();
  // The second argument picks the direction: 1 logs on, 0 logs off. The wrapper has no widget, and
  // its single child makes the button the clear target.
  h.tree().focus(wrapper, 1);
  h.tree().focus(wrapper, 0);
  const std::string w = h.widget(button)->name();
  EXPECT_THAT(h.log().take(),
              ElementsAre("focus_widget " + w + " on", "focus_widget " + w + " off"));

  // Two children: no native view, and focus does nothing (and does not warn).
  NodeId split = h.add_logical(h.root());
  h.add("lumo.label", split);
  h.add("lumo.label", split);
  h.log().clear();
  log::Capture capture;
  h.tree().focus(split, 1);
  EXPECT_TRUE(h.log().take().empty());
  EXPECT_TRUE(capture.entries().empty());
}

TEST(ModelFocus, SetFocusableActsOnTheChildOrWarnsOncePerCall) {
  TreeHarness h;
  NodeId wrapper = h.add_logical(h.root());
  NodeId field = h.add("lumo.text_field", wrapper);
  NodeId split = h.add_logical(h.root());
  h.add("lumo.label", split);
  h.add("lumo.label", split);
  // Removed before the calls, so the id is stale. Unlike split, which is alive but has no single
  // native view, it must not warn.
  NodeId stale = h.add_logical(h.root());
  tree::remove(stale);
  h.log().clear();

  log::Capture capture;
  h.tree().set_focusable(wrapper, true);
  EXPECT_THAT(h.log().take(), ElementsAre("set_widget_focusable " + h.widget(field)->name() +
                                          " true for " + wrapper.debug()))
      << "focus events name the node that was given, not its native view";
  // The warning doesn't depend on the flag: true and false on split give one each, which makes the
  // 2 below. The stale id adds none.
  h.tree().set_focusable(split, true);
  h.tree().set_focusable(split, false);
  h.tree().set_focusable(stale, true);
  EXPECT_EQ(capture.count("set_focusable found no native view under the target node — the piece "
                          "will not join the focus order"),
            2u)
      << "a stale node ends silently";
}

TEST(ModelContextMenu, AttachesToTheFirstNativeDescendantAndIsInheritedBelow) {
  TreeHarness h;
  NodeId outer = h.add_logical(h.root());
  NodeId inner = h.add_logical(outer);  // first child, no widget
  NodeId grandchild = h.add("lumo.label", inner);
  NodeId second = h.add("lumo.button", outer);
  h.log().clear();

  // Pre-order reaches grandchild through inner before it reaches second, so the menu goes to
  // grandchild's widget although second sits one level higher.
  h.tree().context_menu(outer, {item("Copy", "menu_copy:1"), item("More")});
  EXPECT_THAT(h.log().take(),
              ElementsAre("attach_context_menu " + h.widget(grandchild)->name() + " (2 items)"));
  // The menu is recorded under the node it was given to and under the node whose widget carries
  // it. inner has no record of its own and gets the menu from above.
  NodeTree::State& s = h.tree().state();
  EXPECT_TRUE(s.context_menus.contains(outer));
  EXPECT_TRUE(s.context_menus.contains(grandchild));
  EXPECT_FALSE(s.context_menus.contains(inner));
  // The family is the part of the item id before the colon: menu_copy:1 counts as menu_copy.
  EXPECT_THAT(h.tree().used_id_families(), ::testing::Contains("menu_copy"));

  for (NodeId below : {outer, inner, grandchild, second}) {
    std::optional<MenuProducer> menu = h.tree().context_menu_of(below);
    ASSERT_TRUE(menu) << below.debug();
    EXPECT_THAT(labels(*menu), ElementsAre("Copy", "More"));
  }
  // Inheritance runs downward, so a menu set on outer isn't seen from the root.
  EXPECT_FALSE(h.tree().context_menu_of(h.root()));
}

TEST(ModelContextMenu, StaticMenusYieldFreshCopiesAndDynamicOnesShareTheProducer) {
  TreeHarness h;
  NodeId label = h.add("lumo.label", h.root());
  h.tree().context_menu(label, {item("A")});
  MenuProducer first = *h.tree().context_menu_of(label);
  // Clearing the returned vector must not empty the stored menu; the second call still yields A.
  std::vector<MenuItem> taken = (*first)();
  taken.clear();
  EXPECT_THAT(labels(first), ElementsAre("A"));

  int calls = 0;
  auto producer = std::make_shared<const std::function<std::vector<MenuItem>()>>([&calls] {
    ++calls;
    return std::vector<MenuItem>{item("dyn" + std::to_string(calls))};
  });
  h.log().clear();
  h.tree().context_menu_fn(label, producer);
  EXPECT_EQ(calls, 0) << "the tree never calls the producer itself";
  EXPECT_THAT(h.log().take(), ElementsAre("attach_context_menu_fn " + h.widget(label)->name()));
  // The stored producer is the caller's own object, not a wrapper around it. The label dyn1 below
  // then shows that this was its first call.
  EXPECT_EQ(*h.tree().context_menu_of(label), producer);
  EXPECT_THAT(labels(producer), ElementsAre("dyn1"));
}

TEST(ModelContextMenu, SubtreeWithoutWidgetDropsTheMenuWithAWarning) {
  TreeHarness h;
  NodeId empty = h.add_logical(h.root());
  NodeId stale = h.add_logical(h.root());
  tree::remove(stale);
  log::Capture capture;
  h.log().clear();
  // never_used must stay out of the used families, so a dropped menu may not leave its item ids
  // behind.
  h.tree().context_menu(empty, {item("X", "never_used")});
  h.tree().context_menu_fn(empty, std::make_shared<const std::function<std::vector<MenuItem>()>>(
                                      [] { return std::vector<MenuItem>{}; }));
  EXPECT_EQ(capture.count("context_menu on a subtree with no native view — menu dropped"), 1u);
  EXPECT_EQ(capture.count("context_menu_fn on a subtree with no native view — menu dropped"), 1u);
  EXPECT_TRUE(h.log().take().empty());
  EXPECT_FALSE(h.tree().context_menu_of(empty));
  EXPECT_FALSE(h.tree().context_menu_of(stale));
  EXPECT_THAT(h.tree().used_id_families(), ::testing::Not(::testing::Contains("never_used")));
}

TEST(ModelFocus, AnnouncementsGoToTheRenderer) {
  TreeHarness h;
  h.log().clear();
  // The number reaches the renderer unchanged, ahead of the text.
  h.tree().announce("Quotes updated", 1);
  EXPECT_THAT(h.log().take(), ElementsAre("announce 1 Quotes updated"));
}

}  // namespace
}  // namespace lumo::core
