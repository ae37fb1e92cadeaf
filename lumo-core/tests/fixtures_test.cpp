// The headless fixtures that later packages build on: they must behave as GTK and the main loop
// do where the tree's correctness depends on it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "lumo/core/core_state.hpp"
#include "lumo/core/events.hpp"
#include "lumo/core/testing/manual_loop.hpp"
#include "lumo/core/testing/tree_harness.hpp"
#include "lumo/core/tree.hpp"
#include "lumo/reactive/effect.hpp"
#include "lumo/reactive/runtime.hpp"
#include "lumo/reactive/signal.hpp"
#include "lumo/testing/isolated.hpp"
#include "node_tree_internal.hpp"

namespace lumo::core {
namespace {

using ::testing::ElementsAre;
using testing::FakeWidget;
using ::testing::HasSubstr;
using testing::RendererLog;
using testing::TreeHarness;

// Widgets are named in the order they are made, so a, b and c are w1, w2 and w3 in the log. The
// refused attach is recorded as an error and changes nothing: c keeps its parent a and b stays
// without children.
TEST(RecordingRenderer, RefusesASecondParentAsTheToolkitDoes) {
  auto log = std::make_shared<RendererLog>();
  testing::RecordingRenderer renderer(log);
  auto a = log->make_widget("box");
  auto b = log->make_widget("box");
  auto c = log->make_widget("label");
  renderer.attach_child(a, c, 0);
  renderer.attach_child(b, c, 0);
  EXPECT_THAT(log->take(),
              ElementsAre("attach_child w1 w3 @0",
                          "error attach_child w2 w3 @0: w3 already has the parent w1"));
  EXPECT_EQ(c->parent_widget(), a.get());
  EXPECT_EQ(RendererLog::children_of(b.get()), "");
  // The detach has to come first: b accepts c only once c has no parent.
  renderer.detach_child(a, c);
  renderer.attach_child(b, c, 0);
  EXPECT_EQ(c->parent_widget(), b.get()) << "once detached it may be mounted again";
}

// A list cell's widget is released by the tree at once while the list's widget still holds it
// mounted; the parent owns it, so the widget tree stays readable.
TEST(RecordingRenderer, AMountedWidgetOutlivesTheTreesReference) {
  TreeHarness h;
  NodeId list = h.add("lumo.list", h.root());
  NodeId cell = h.add("lumo.list_cell", std::nullopt);
  FakeWidget* list_widget = h.widget(list);
  // Held weakly so that the test does not itself keep the cell's widget alive; a shared_ptr here
  // would make both expired() checks meaningless.
  std::weak_ptr<FakeWidget> cell_widget =
      std::dynamic_pointer_cast<FakeWidget>(h.tree().state().nodes.get(cell)->widget);
  // The cell was added without a parent, so the test mounts its widget through the renderer and
  // records the cell as row 7 of the list. That row is what lets removing the list release the
  // cell too.
  h.tree().renderer().attach_child(h.tree().state().nodes.get(list)->widget, cell_widget.lock(), 0);
  h.tree().state().list_states[list].rows[7] = ListRow{.cell = cell, .bound = true};
  tree::remove(list);
  EXPECT_FALSE(tree::contains(cell));
  ASSERT_FALSE(cell_widget.expired()) << "still mounted in the list's widget";
  EXPECT_EQ(cell_widget.lock()->parent_widget(), list_widget);
  EXPECT_EQ(RendererLog::children_of(list_widget), "w3");
  // The shared_ptr from lock() is a temporary that dies at the end of this statement, so the next
  // line sees the widget gone once the parent has let go of it.
  h.tree().renderer().remove_widget(cell_widget.lock());
  EXPECT_TRUE(cell_widget.expired());
}

TEST(RecordingRenderer, KeepsPropsFramesAndAnswersSetSizes) {
  TreeHarness h;
  NodeId label = h.add("lumo.label", h.root(), LabelProps{"one"});
  NodeId other = h.add("lumo.label", h.root(), LabelProps{"two"});
  FakeWidget* w = h.widget(label);
  ASSERT_NE(w->props_as<LabelProps>(), nullptr);
  EXPECT_EQ(w->props_as<LabelProps>()->text, "one");
  // An update replaces the stored props as a whole and is not merged into them. props_as answers
  // null for a type other than the stored one, so LabelProps can no longer be read afterwards.
  tree::set_props(label, LabelUpdate{LabelUpdate::Text{"three"}}, false);
  EXPECT_EQ(w->props_as<LabelProps>(), nullptr);
  ASSERT_NE(w->props_as<LabelUpdate>(), nullptr);

  RendererServices& r = h.tree().renderer();
  const WidgetRef& ref = h.tree().state().nodes.get(label)->widget;
  const WidgetRef& other_ref = h.tree().state().nodes.get(other)->widget;
  // Sizes are looked up for the widget first, then for its kind, and are empty when neither is
  // set. The kind's function gives 30x20 for a proposed width of 30 and 50x20 without one, while
  // the first label keeps its own 7x8.
  h.log().set_kind_size("lumo.label", [](Proposal p) { return Size{p.width.value_or(50), 20}; });
  h.log().set_size(w, [](Proposal) { return Size{7, 8}; });
  h.log().set_kind_baseline("lumo.label", [](double, double height) { return height - 4; });
  EXPECT_EQ(r.measure_widget(ref, "lumo.label", {}), (Size{7, 8})) << "the widget's own first";
  EXPECT_EQ(r.measure_widget(other_ref, "lumo.label", {.width = 30}), (Size{30, 20}));
  EXPECT_EQ(r.measure_widget(other_ref, "lumo.label", {}), (Size{50, 20}));
  EXPECT_EQ(r.measure_widget(h.tree().state().nodes.get(h.root())->widget, "lumo.container", {}),
            (Size{}));
  // The kind's function takes 4 off the height, so 20 gives 16. A kind without a function has no
  // baseline, which differs from a baseline of 0.
  EXPECT_EQ(r.widget_baseline(other_ref, "lumo.label", 30, 20), 16);
  EXPECT_EQ(r.widget_baseline(h.tree().state().nodes.get(h.root())->widget, "lumo.container", 1, 1),
            std::nullopt);

  r.place_widget(ref, {1, 2, 3, 4}, nullptr);
  // A second placement overwrites the first frame; a widget that was not placed has no frame at
  // all, not an empty one.
  r.place_widget(ref, {5, 6, 7, 8}, nullptr);
  EXPECT_EQ(w->frame, (Rect{5, 6, 7, 8}));
  EXPECT_EQ(h.widget(other)->frame, std::nullopt);
}

// emit goes through the event sink: queued while a tree operation runs, delivered after it.
TEST(RecordingRenderer, EmitRaisesAnEventThroughTheSink) {
  TreeHarness h;
  NodeId button = h.add("lumo.button", h.root());
  std::vector<std::string> seen;
  tree::add_event_handler(button, make_event_handler([&](const EventPayload& p) {
                            seen.push_back("tag " + std::to_string(p.tag()));
                          }));
  // Anything the set-up left pending is flushed before the hook is installed, so that the hook
  // answers to the set_props_and_flush call below.
  run_pending_flush();
  h.log().during("apply_props", [&] {
    // The event is raised before "during" is recorded. Were it delivered on the spot, "tag 0"
    // would come first in the list; the expected order shows that it waited.
    testing::emit(*h.widget(button), ev::Clicked{});
    seen.push_back("during");
  });
  tree::set_props_and_flush(button, ButtonUpdate{ButtonUpdate::Enabled{false}}, false);
  EXPECT_THAT(seen, ElementsAre("during", "tag 0"));
}

TEST(ManualLoop, SignalWritesDrainWhenTheLoopRuns) {
  lumo::testing::isolated([] {
    testing::ManualLoop loop(testing::ManualLoop::Drains::Posted);
    auto value = reactive::Signal<int>::create(0);
    std::vector<int> runs;
    reactive::Effect::create([&] { runs.push_back(value.get()); });
    // Draining by hand makes sure that the effect has run once, and so has read the value and
    // depends on it, before the writes begin.
    reactive::Runtime::drain();
    ASSERT_THAT(runs, ElementsAre(0));
    value.set(1);
    value.set(2);
    EXPECT_THAT(runs, ElementsAre(0)) << "nothing runs before the loop does";
    EXPECT_EQ(loop.ready_count(), 1u) << "one drain for both writes";
    loop.run_ready();
    // The effect runs once for both writes and reads the value as it is then, so the 1 in between
    // is never seen.
    EXPECT_THAT(runs, ElementsAre(0, 2));
  });
}

TEST(ManualLoop, BoundedRunsPumpingAndDroppedJobs) {
  lumo::testing::isolated([] {
    // The counter is static and may already have counted drops, so the test compares against its
    // value at the start.
    const std::size_t dropped_before = testing::ManualLoop::dropped_without_loop();
    {
      testing::ManualLoop loop;
      int ran = 0;
      // A job that posts itself again: a bounded run stops after five.
      std::function<void()> again = [&] {
        // The chain ends by itself at seven runs. The bound of five therefore leaves one job
        // queued, and the chain runs out in the pumping below instead of posting forever.
        if (++ran < 7) reactive::post_to_main([&] { again(); });
      };
      reactive::post_to_main([&] { again(); });
      EXPECT_EQ(loop.run_ready(5), 5u);
      EXPECT_EQ(ran, 5);

      bool late = false;
      reactive::post_delayed(300, [&] { late = true; });
      // The pump moves the loop's own clock on to the time the delayed job is due, with no real
      // waiting, which is why the clock reads exactly 300 afterwards.
      EXPECT_TRUE(loop.pump_until([&] { return late; }, 100));
      EXPECT_EQ(loop.now_ms(), 300u);
      bool never = false;
      EXPECT_FALSE(loop.pump_until([&] { return never; }, 10)) << "limited by the job count";
    }
    // The loop went out of scope with the block above, so this job and the delayed one have
    // nowhere to go, and each adds one to the count.
    reactive::post_to_main([] {});
    reactive::post_delayed(5, [] {});
    EXPECT_EQ(testing::ManualLoop::dropped_without_loop(), dropped_before + 2);
  });
}

TEST(TreeHarness, AddsWithTheCallersLayout) {
  TreeHarness h;
  auto layout = std::make_shared<PassiveLayout>();
  NodeId node = h.add("lumo.container", h.root(), {}, layout, /*size_boundary=*/true);
  NodeId logical = h.add_logical(node, layout);
  // Comparing shared_ptrs compares addresses: both nodes must hold the very layout object passed
  // in, not an equal one.
  EXPECT_EQ(h.tree().state().nodes.get(node)->layout, layout);
  EXPECT_EQ(h.tree().state().nodes.get(logical)->layout, layout);
  EXPECT_TRUE(h.tree().state().nodes.get(node)->size_boundary);
  bool ran = false;
  reactive::post_to_main([&] { ran = true; });
  // The harness brings its own loop, which receives jobs posted to the main thread. The count of 1
  // also shows that adding the nodes left no other job ready.
  EXPECT_EQ(h.loop().run_ready(), 1u);
  EXPECT_TRUE(ran);
}

TEST(FreshThread, EachBodyGetsItsOwnPerThreadState) {
  std::uint64_t first_flushes = 0;
  lumo::testing::isolated([&] {
    // The 41 is copied out through a reference, which may be read below because isolated returns
    // only after its body has run. The second body starts again from 0.
    thread_state().flush_count = 41;
    first_flushes = thread_state().flush_count;
  });
  lumo::testing::isolated([&] { EXPECT_EQ(thread_state().flush_count, 0u); });
  EXPECT_EQ(first_flushes, 41u);
  // A panic inside the body must reach the caller as an exception, or a failure on the other
  // thread would go unnoticed.
  EXPECT_THROW(lumo::testing::isolated([] { panic("inside"); }), Panic);
}

}  // namespace
}  // namespace lumo::core
