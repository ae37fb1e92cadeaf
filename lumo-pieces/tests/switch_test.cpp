// The adaptive stack's axis and the switch piece's rebuilds.
#include "lumo/pieces/lists/switch.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "list_fixture.hpp"
#include "lumo/pieces/containers.hpp"
#include "lumo/pieces/label.hpp"

namespace lumo::pieces {
namespace {

// The threshold itself counts as compact: with Expanded given, Expanded and Medium make a column,
// while Large and ExtraLarge make a row.
TEST(AdaptiveStack, TurnsIntoAColumnAtTheThresholdWithoutRebuilding) {
  list_test::ListWorld w;
  using enum core::SizeClass;
  core::ambient::set(w.h.root(), Medium, Large);
  NodeId node = PieceBuilder(AdaptiveStack(std::tuple{Label::plain("a"), Label::plain("b")}, 8.0,
                                           core::StackAlignment::Center, Expanded))
                    .build(w.h.root());
  // Noted before any size change, to be compared at the end: a rebuild of the labels would show as
  // a different listing.
  std::string before = core::testing::RendererLog::children_of(w.h.widget(node));
  struct Case {
    core::SizeClass horizontal;
    core::StackAxis axis;
  };
  using enum core::StackAxis;
  for (Case c : {Case{Large, Horizontal}, Case{Expanded, Vertical}, Case{Medium, Vertical},
                 Case{ExtraLarge, Horizontal}}) {
    // The third argument is the horizontal class under test; the second stays Medium, so only the
    // width class can cause a change.
    core::ambient::set(w.h.root(), Medium, c.horizontal);
    reactive::Runtime::drain();
    EXPECT_EQ(switch_detail::compact(Expanded), c.axis == Vertical) << int(c.horizontal);
  }
  EXPECT_EQ(core::testing::RendererLog::children_of(w.h.widget(node)), before);
}

// The first closure picks a value and the second builds the piece for it. A rerun of the first
// that yields the same value must leave the built piece alone.
TEST(SwitchPiece, RebuildsOnlyWhenTheValueChanges) {
  list_test::ListWorld w;
  auto value = reactive::Signal<std::uint8_t>::create(SwitchPiece::kNone);
  auto other = reactive::Signal<int>::create(0);
  int builds = 0;
  int disposed = 0;
  NodeId parent = w.h.add("lumo.container", w.h.root());
  (void)PieceBuilder(SwitchPiece(
                         [value, other] {
                           // Subscribes the choosing closure to a signal that does not affect its
                           // result, so a rerun without a new value can be provoked.
                           other.track();
                           return value.get();
                         },
                         [&](std::uint8_t v) {
                           ++builds;
                           // Registered while the branch is being built, so it counts the branches
                           // torn down, whether replaced by another value or by kNone.
                           reactive::on_cleanup([&] { ++disposed; });
                           return boxed(Label::plain(std::to_string(v)));
                         }))
      .build(parent);
  auto shown = [&] { return w.h.widget(parent)->children.size(); };
  // kNone shows no widget at all, and the build closure is not called for it: the count is still 1
  // after the first real value.
  EXPECT_EQ(shown(), 0u);
  value.set(1);
  reactive::Runtime::drain();
  EXPECT_EQ(builds, 1);
  std::string first = core::testing::RendererLog::children_of(w.h.widget(parent));
  other.set(1);  // same value: nothing rebuilt
  reactive::Runtime::drain();
  EXPECT_EQ(builds, 1);
  EXPECT_EQ(core::testing::RendererLog::children_of(w.h.widget(parent)), first);
  value.set(2);
  reactive::Runtime::drain();
  EXPECT_EQ(builds, 2);
  EXPECT_EQ(disposed, 1);
  EXPECT_NE(core::testing::RendererLog::children_of(w.h.widget(parent)), first);
  // Going back to kNone disposes the second branch without building another, so two builds end
  // with two disposals.
  value.set(SwitchPiece::kNone);
  reactive::Runtime::drain();
  EXPECT_EQ(disposed, 2);
  EXPECT_EQ(shown(), 0u);
}

}  // namespace
}  // namespace lumo::pieces
