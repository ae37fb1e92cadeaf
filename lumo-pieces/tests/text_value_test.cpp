/*
 * Checks how text and opacity values given as closures behave over time: when they subscribe, how
 * clones share them, when a binding ends and when a change reaches the widget. The tests write
 * signals, drain the runtime and then count effect runs, applied props or logged renderer calls.
 */
#include "lumo/pieces/text_value.hpp"

#include <gtest/gtest.h>

#include "lumo/core/testing/tree_harness.hpp"
#include "lumo/core/tree.hpp"
#include "lumo/pieces/builder.hpp"
#include "lumo/pieces/label.hpp"
#include "lumo/reactive/effect.hpp"
#include "lumo/reactive/owner.hpp"
#include "lumo/reactive/signal.hpp"
#include "test_pieces.hpp"

namespace lumo::pieces {
namespace {

using core::testing::TreeHarness;
using reactive::Runtime;
using reactive::Signal;

// The closure reads its signal with a tracking get, yet reading the text untracked must keep that
// dependency from the surrounding effect, so the run count stays at 1.
TEST(TextValue, AnUntrackedReadInsideAnEffectSubscribesNothing) {
  TreeHarness h;
  auto name = Signal<std::string>::create("a");
  TextValue text = SharedFn<std::string()>([name] { return name.get(); });
  int runs = 0;
  reactive::Effect::create([&] {
    ++runs;
    (void)text.get_untracked();
  });
  name.set("b");
  Runtime::drain();
  EXPECT_EQ(runs, 1);
}

TEST(TextValue, ClonesShareOneFunctionAndOutliveEachOther) {
  auto fn = SharedFn<std::string()>([] { return std::string("x"); });
  TextValue first = fn;
  TextValue second = first.clone();
  EXPECT_TRUE(first.function()->same_function(*second.function()));
  // Replacing the first value must not disturb the function the clone still holds.
  first = TextValue("gone");
  EXPECT_EQ(second.get(), "x");
}

TEST(TextValue, ABindingEndsWithTheOwnerOfItsLabel) {
  TreeHarness h;
  auto name = Signal<std::string>::create("a");
  reactive::OwnerKey page = reactive::Owner::create();
  NodeId node = reactive::with_owner(page, [&] {
    return Label::plain(SharedFn<std::string()>([name] { return name.get(); })).build(h.root());
  });
  reactive::Owner::dispose(page);
  // Counted after the disposal, so only a binding that survived its owner could raise the number.
  const std::size_t before = h.widget(node)->props_applied;
  name.set("b");
  Runtime::drain();
  EXPECT_EQ(h.widget(node)->props_applied, before);
}

TEST(Opacity, AComputedOpacityIsAnimatedOnlyWhenItChanges) {
  TreeHarness h;
  auto level = Signal<double>::create(0.5);
  auto tick = Signal<int>::create(0);
  NodeId outer = piece(test::Leaf{"x"})
                     .opacity(SharedFn<double()>([=] {
                       // Makes the closure depend on a second signal, so it can rerun and return
                       // the same 0.5.
                       tick.get();
                       return level.get();
                     }))
                     .build(h.root());
  const std::string line = "animate_widget_opacity " + h.widget(outer)->name();
  // The first value already counts as one call. The tick adds none, and the move from 0.5 to 0.75
  // brings the total to 2.
  EXPECT_EQ(h.log().count(line), 1u);
  tick.set(1);
  Runtime::drain();
  EXPECT_EQ(h.log().count(line), 1u);
  level.set(0.75);
  Runtime::drain();
  EXPECT_EQ(h.log().count(line), 2u);
}

}  // namespace
}  // namespace lumo::pieces
