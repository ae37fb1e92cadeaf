/*
 * Exercises the path of an event from a widget or a direct dispatch through the thread's queue to
 * node handlers and module hooks, and the access rules of the tree that this path depends on. A
 * tree operation holds the thread's single tree slot; events and jobs raised meanwhile wait until
 * it is released. Flushing forms deliver them before they return, raw forms leave them for
 * run_pending_flush. Most tests build a TreeHarness, whose recording renderer can run a probe in
 * the middle of an operation, and compare what a Journal collected.
 */
#include "lumo/core/events.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <limits>

#include "lumo/base/log.hpp"
#include "lumo/core/app/lifecycle.hpp"
#include "lumo/core/app/window_description.hpp"
#include "lumo/core/bindings.hpp"
#include "lumo/core/core_state.hpp"
#include "lumo/core/shell.hpp"
#include "lumo/core/testing/recording_shell.hpp"
#include "lumo/core/testing/tree_harness.hpp"
#include "lumo/core/tree.hpp"
#include "lumo/core/tree_backend.hpp"
#include "lumo/reactive/effect.hpp"
#include "lumo/reactive/signal.hpp"
#include "lumo/testing/isolated.hpp"
#include "node_tree_internal.hpp"

namespace lumo::core {
namespace {

using ::testing::ElementsAre;
using testing::TreeHarness;

// Records "<name>:<tag>" for every payload its handlers see.
struct Journal {
  std::vector<std::string> lines;
  // The closure copies the name but keeps a raw pointer to this journal, so it must not be called
  // once the journal is gone.
  EventHandler handler(std::string name) {
    return make_event_handler([this, name](const EventPayload& p) {
      lines.push_back(name + ":" + std::to_string(p.tag()));
    });
  }
  // Hands over the lines and leaves the journal empty, so the next check sees just what arrived
  // since this one.
  std::vector<std::string> take() { return std::exchange(lines, {}); }
};

TEST(EventPayload, TagsEqualityAndClone) {
  // The tags are fixed numbers, and the journal lines in later tests spell them out, for example 0
  // for a click and 11 for a focus change.
  EXPECT_EQ(EventPayload(ev::Clicked{}).tag(), 0);
  EXPECT_EQ(EventPayload(ev::FocusChanged{}).tag(), 11);
  EXPECT_EQ(EventPayload(ev::Custom{}).tag(), 33);
  EXPECT_EQ(EventPayload(ev::TreeSelected{}).tag(), 53);

  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Payloads compare their numbers as plain doubles, so NaN makes two otherwise equal events
  // differ. The draw list makes the opposite choice.
  EXPECT_NE(EventPayload(ev::Custom{.text = "t", .name = "n", .value = nan}),
            EventPayload(ev::Custom{.text = "t", .name = "n", .value = nan}));
  EXPECT_EQ(EventPayload(ev::FocusChanged{.focused = true}),
            EventPayload(ev::FocusChanged{.focused = true}));
  EXPECT_EQ(EventPayload(ev::TappedAt{.x = 0.0}), EventPayload(ev::TappedAt{.x = -0.0}));
  // Both payloads carry a single true flag, so the kind has to take part in the comparison.
  EXPECT_NE(EventPayload(ev::FocusChanged{.focused = true}), EventPayload(ev::Toggled{.on = true}));

  EventPayload answer = ev::DialogAnswered{
      .dialog = 4, .response = {DialogResponse::FilesChosen{{"/tmp/a", "/tmp/b"}}}};
  EventPayload copy = answer.clone();
  EXPECT_EQ(copy, answer);
  const auto* files =
      std::get_if<DialogResponse::FilesChosen>(&copy.get_if<ev::DialogAnswered>()->response.value);
  ASSERT_NE(files, nullptr);
  // Equal contents at different addresses show that the clone owns its list of paths.
  EXPECT_NE(files->paths.data(), std::get_if<DialogResponse::FilesChosen>(
                                     &answer.get_if<ev::DialogAnswered>()->response.value)
                                     ->paths.data())
      << "a deep copy";
}

TEST(TreeAccess, WithoutATreeFunctionsStopAndTryFormsAnswerUnavailable) {
  // Clears whatever an earlier test left on this thread, so that no tree is installed.
  reset_thread_state();
  EXPECT_FALSE(tree::is_installed());
  const char* kNoTree = "lumo: no tree installed on this thread";
  // The helper runs the callable and returns the text of its panic, which lets the message be
  // compared exactly.
  EXPECT_EQ(lumo::testing::panic_text([] { (void)tree::first_root(); }), kNoTree);
  EXPECT_EQ(lumo::testing::panic_text([] { tree::set_props(NodeId(1, 1), {}, false); }), kNoTree);
  EXPECT_EQ(lumo::testing::panic_text([] { on_event(NodeId(1, 1), [](const EventPayload&) {}); }),
            kNoTree);
  EXPECT_EQ(tree::try_is_dark(), std::nullopt);
  EXPECT_EQ(tree::try_reduce_motion(), std::nullopt);
  EXPECT_FALSE(tree::try_measure_text("x", {}));
  EXPECT_FALSE(tree::try_element_id(NodeId(1, 1)));
  EXPECT_FALSE(tree::accessible_name(NodeId(1, 1).bits()));
}

// Inside a tree operation (the recording renderer runs the probe during attach_child), the slot is
// held: tolerant functions answer unavailable, panicking ones stop with the borrow failure.
TEST(TreeAccess, InsideAnOperationTheSlotIsBusy) {
  TreeHarness h;
  // Created without a parent, so that append_child below has a real attachment to perform and the
  // probe gets its chance to run.
  NodeId label = h.add("lumo.label", std::nullopt);
  tree::set_element_id(label, "label_id");
  run_pending_flush();
  bool installed = false;
  // Starts with a value, so the empty result checked below can only come from the call inside the
  // probe.
  std::optional<std::string> id = "unset";
  // The outer optional says whether the tree could answer, the inner one whether the node has a
  // name.
  std::optional<std::optional<std::string>> name = std::optional<std::string>("unset");
  std::string nested_panic;
  // The probe runs while append_child still holds the slot. Being installed is a separate question
  // from being available, so is_installed answers true there while the lookups fail.
  h.log().during("attach_child", [&] {
    installed = tree::is_installed();
    id = tree::try_element_id(label);
    name = tree::accessible_name(label.bits());
    nested_panic = lumo::testing::panic_text([&] { (void)tree::contains(label); });
  });
  tree::append_child(h.root(), label);
  EXPECT_TRUE(installed);
  EXPECT_FALSE(id);
  EXPECT_FALSE(name);
  EXPECT_EQ(nested_panic, "already borrowed");
  // The same lookup succeeds as soon as the operation has returned, so the failed attempts left
  // the slot usable.
  EXPECT_EQ(tree::try_element_id(label), "label_id");
}

// The exported rule: the same failures as the tree functions, and the flush after the flushing
// and try forms only.
TEST(TreeAccess, ExportedRuleStopsWithoutATreeAndItsTryFormsAnswerNone) {
  reset_thread_state();
  const char* kNoTree = "lumo: no tree installed on this thread";
  EXPECT_EQ(lumo::testing::panic_text([] { tree::with_backend([](TreeBackend&) {}); }), kNoTree);
  EXPECT_EQ(lumo::testing::panic_text([] { tree::with_shell_raw([](ShellServices&) {}); }),
            kNoTree);
  EXPECT_EQ(lumo::testing::panic_text([] { tree::expect_installed(); }), kNoTree);
  bool called = false;
  EXPECT_FALSE(tree::try_with_backend([&](TreeBackend&) { called = true; }));
  EXPECT_EQ(tree::try_with_shell([&](ShellServices& s) { return s.is_dark(); }), std::nullopt);
  EXPECT_FALSE(called);
  // Free and busy are not opposites: without a tree both answer false.
  EXPECT_FALSE(tree::is_free());
  EXPECT_FALSE(tree::is_busy());
}

TEST(TreeAccess, ExportedRuleHoldsTheSlotForOneCallThenFlushes) {
  TreeHarness h;
  Journal journal;
  NodeId button = h.add("lumo.button", h.root());
  tree::add_event_handler(button, journal.handler("button"));
  run_pending_flush();
  EXPECT_TRUE(tree::is_free());

  // The busy, free, nested and delivered fields start with values the checks below reject, so a
  // probe that never ran cannot pass.
  struct Inside {
    bool busy = false;
    bool free = true;
    std::string nested;
    std::optional<bool> attempted;
    std::size_t delivered = 99;
  } inside;
  auto probe = [&](TreeBackend& t) {
    // Raised while the slot is held, so the event is queued here and the journal must still be
    // empty at the end of the probe.
    dispatch_event(button.bits(), ev::Clicked{});
    inside.busy = tree::is_busy();
    inside.free = tree::is_free();
    inside.nested = lumo::testing::panic_text([] { tree::with_backend([](TreeBackend&) {}); });
    inside.attempted = tree::try_with_backend([](TreeBackend&) { return true; });
    inside.delivered = journal.lines.size();
    return t.child_count(h.root());
  };
  // The probe's result is passed through: the root has one child, the button.
  EXPECT_EQ(tree::with_backend(probe), 1u);
  EXPECT_TRUE(inside.busy);
  EXPECT_FALSE(inside.free);
  EXPECT_EQ(inside.nested, "already borrowed");
  EXPECT_EQ(inside.attempted, std::nullopt) << "unavailable, and no flush from inside";
  EXPECT_EQ(inside.delivered, 0u);
  EXPECT_THAT(journal.take(), ElementsAre("button:0")) << "delivered once the slot was released";

  // The raw form leaves the event to the caller's flush; a reference comes back as one.
  TreeBackend& same = tree::with_backend_raw([&](TreeBackend& t) -> TreeBackend& {
    dispatch_event(button.bits(), ev::Clicked{});
    return t;
  });
  // The cast brings both sides to the same base pointer type, so the comparison is one of
  // identity.
  EXPECT_EQ(&same, static_cast<TreeBackend*>(&h.tree()));
  EXPECT_TRUE(journal.take().empty());
  run_pending_flush();
  EXPECT_THAT(journal.take(), ElementsAre("button:0"));
}

// A tree without a shell answers as a shell without an application; an installed shell is reached
// through the same accessor.
TEST(TreeAccess, TheShellAccessorReachesTheInstalledShellOrOneWithoutAnApplication) {
  TreeHarness h;
  // Without a shell the call still runs and reports an error as its value; it does not panic, as
  // it would without a tree.
  EXPECT_EQ(tree::with_shell([](ShellServices& s) { return s.open_url("https://example.com"); }),
            Status(std::unexpected(std::string("no application"))));
  EXPECT_EQ(tree::capture_content(), CaptureResult(std::unexpected(std::string("no window"))));
  EXPECT_EQ(tree::capability(Cap::DateTimePicker), SupportLevel::Emulated) << "the fixed table";
  EXPECT_EQ(tree::capability(Cap::Announce), SupportLevel::Unsupported)
      << "decided at run time: nothing without an application";
  // A present tree without a shell answers false, whereas a missing tree answers nullopt.
  EXPECT_EQ(tree::try_is_dark(), false);
  EXPECT_EQ(tree::open_window(WindowSpec{}, WindowPresentation::Window).outcome,
            OpenOutcome::NoApplication);

  // Shared with the recording shell, so the test can still read the log after the shell has moved
  // into the tree.
  auto log = std::make_shared<testing::ShellLog>();
  log->dark = true;
  log->runtime_level = SupportLevel::Native;
  h.tree().set_shell(std::make_unique<testing::RecordingShell>(log, h.log()));
  EXPECT_EQ(tree::with_shell([](ShellServices& s) { return s.open_url("https://example.com"); }),
            Status{});
  EXPECT_EQ(tree::capability(Cap::Announce), SupportLevel::Native);
  EXPECT_EQ(tree::try_is_dark(), true);
  // The earlier open_url came before this shell was set and is not in the log. The capability and
  // dark mode queries leave no line either.
  EXPECT_THAT(log->take(), ElementsAre("open_url https://example.com"));
}

TEST(TreeAccess, InstallingASecondTreeReleasesTheFirst) {
  TreeHarness h;
  auto log = std::make_shared<testing::RendererLog>();
  // Builds a tree around a fresh root widget. The weak pointer lets the caller watch the widget
  // without keeping it alive, and the shared pointer is moved into the tree so that no owner
  // remains in this function.
  auto make_tree = [&](std::weak_ptr<testing::FakeWidget>* root_out) {
    std::shared_ptr<testing::FakeWidget> root = log->make_widget("root");
    if (root_out != nullptr) *root_out = root;
    return std::make_unique<NodeTree>(std::make_unique<testing::RecordingRenderer>(log),
                                      std::move(root), 10, 10);
  };
  std::weak_ptr<testing::FakeWidget> first;
  tree::install(make_tree(&first));
  EXPECT_FALSE(first.expired());
  // Installing replaces the tree in the thread's slot, which drops the last owner of the first
  // root widget.
  tree::install(make_tree(nullptr));
  EXPECT_TRUE(first.expired()) << "the first tree and its widgets are gone";
  EXPECT_TRUE(tree::is_installed());
}

TEST(EventQueue, AnEventRaisedDuringAnOperationIsDeliveredOnceAfterIt) {
  TreeHarness h;
  Journal journal;
  NodeId button = h.add("lumo.button", h.root());
  tree::add_event_handler(button, journal.handler("button"));
  NodeId other = h.add("lumo.label", std::nullopt);
  std::size_t seen_inside = 99;
  // The probe notes how many lines the journal has right after dispatching; the start value of 99
  // shows whether it ran.
  h.log().during("attach_child", [&] {
    dispatch_event(button.bits(), ev::Clicked{});
    seen_inside = journal.lines.size();
  });
  tree::append_child(h.root(), other);
  EXPECT_EQ(seen_inside, 0u) << "not delivered while the operation holds the tree";
  EXPECT_THAT(journal.take(), ElementsAre("button:0"));
  // A further flush finds an empty queue, which shows that delivery removed the entry.
  run_pending_flush();
  EXPECT_TRUE(journal.take().empty()) << "delivered exactly once";

  // After a raw function the event waits for the caller's pending flush.
  h.log().during("apply_props", [&] { dispatch_event(button.bits(), ev::Clicked{}); });
  // The raw form of setting props: it does not flush on return, unlike append_child above.
  tree::set_props(button, ButtonUpdate{ButtonUpdate::Enabled{false}}, false);
  EXPECT_TRUE(journal.take().empty());
  run_pending_flush();
  EXPECT_THAT(journal.take(), ElementsAre("button:0"));
}

TEST(EventQueue, ObserverSeesEveryEventBeforeItIsQueued) {
  TreeHarness h;
  std::vector<std::string> seen;
  set_event_observer([&](std::uint64_t target, const EventPayload& p) {
    // Records the queue length at the moment of the call. It borrows the queue to do so, which
    // works just because dispatch does not hold that borrow while it calls the observer.
    seen.push_back(std::to_string(target) + ":" + std::to_string(p.tag()) + ":" +
                   std::to_string(thread_state().queue.borrow_mut()->size()));
  });
  dispatch_event(h.root().bits(), ev::Submitted{});
  // The final 0 is the queue length: the event had not been added yet when the observer saw it.
  EXPECT_THAT(seen, ElementsAre(std::to_string(h.root().bits()) + ":2:0"));
}

// Focus moving from A to B reported as "A lost, B gained": B is recorded and delivered first.
TEST(EventQueue, FocusGainElsewhereIsHandledBeforeALoss) {
  TreeHarness h;
  Journal journal;
  NodeId a = h.add("lumo.text_field", h.root());
  NodeId b = h.add("lumo.text_field", h.root());
  tree::add_event_handler(a, journal.handler("A"));
  tree::add_event_handler(
      b, make_event_handler([&](const EventPayload& p) {
        // Reads the focused node from inside the handler, so the text shows whether the focus was
        // recorded before the handler was called.
        journal.lines.push_back("B:" + std::to_string(p.tag()) +
                                (tree::focused_node() == b ? " focused" : " not focused"));
      }));
  tree::set_focused(a, true);
  tree::queue_event(a.bits(), ev::FocusChanged{.focused = false});
  tree::queue_event(b.bits(), ev::FocusChanged{.focused = true});
  flush_events();
  // The loss was queued first, but the gain on another node overtakes it. In the queued order
  // there would be a moment in which no node had the focus.
  EXPECT_THAT(journal.take(), ElementsAre("B:11 focused", "A:11"));
  EXPECT_EQ(tree::focused_node(), b) << "A's loss does not clear B's focus";
  EXPECT_EQ(tree::node_value(b)->focused, 1);
  EXPECT_EQ(tree::node_value(a)->focused, 0);

  // Loss and gain of the same node keep their order.
  tree::queue_event(a.bits(), ev::FocusChanged{.focused = false});
  tree::queue_event(a.bits(), ev::FocusChanged{.focused = true});
  flush_events();
  // Both lines carry the same tag, so they cannot show the order. The focus check after them does:
  // had the gain been handled first, the loss would have cleared it.
  EXPECT_THAT(journal.take(), ElementsAre("A:11", "A:11"));
  EXPECT_EQ(tree::focused_node(), a);
}

TEST(EventQueue, TakeFocusGainElsewhereSkipsTheGivenNode) {
  TreeHarness h;
  // Ids made up for this test; the function scans the queue and needs no such nodes in the tree.
  NodeId a(5, 1), b(6, 1);
  tree::queue_event(a.bits(), ev::FocusChanged{.focused = true});
  tree::queue_event(b.bits(), ev::Clicked{});
  tree::queue_event(b.bits(), ev::FocusChanged{.focused = true});
  // Passes over the gain of the excluded node and the click, then removes the third entry. The two
  // others must keep their order.
  std::optional<EventQueueEntry> taken = tree::take_focus_gain_elsewhere(a);
  ASSERT_TRUE(taken);
  EXPECT_EQ(taken->target, b.bits());
  // This borrow lasts as long as the variable, so nothing after it in the test may touch the queue
  // through another borrow.
  auto queue = thread_state().queue.borrow_mut();
  ASSERT_EQ(queue->size(), 2u);
  EXPECT_EQ(queue->at(0).target, a.bits());
  EXPECT_TRUE(queue->at(1).payload.is<ev::Clicked>());
}

// root ── wrapper(logical, takes Tap) ── leaf(label)
TEST(EventQueue, RoutedEventsGoToTheNearestNodeTakingTheirGesture) {
  TreeHarness h;
  Journal journal;
  NodeId wrapper = h.add_logical(h.root());
  NodeId leaf = h.add("lumo.label", wrapper);
  tree::add_event_handler(wrapper, journal.handler("wrapper"));
  tree::add_event_handler(leaf, journal.handler("leaf"));
  // Having a handler does not make a node a tap target. This registration does, and it is why the
  // wrapper receives the tap below although the leaf has a handler too.
  tree::node_add_gesture(wrapper, GestureKind::Tap);
  dispatch_event(leaf.bits(), ev::TappedAt{.x = 1, .y = 2});
  EXPECT_THAT(journal.take(), ElementsAre("wrapper:12"));
  dispatch_event(leaf.bits(), ev::Dragged{});
  EXPECT_THAT(journal.take(), ElementsAre("leaf:16")) << "nobody takes Drag: the target keeps it";
  // A key press is not handed to a single node: the target sees it first, then its logical
  // wrapper.
  dispatch_event(leaf.bits(), ev::KeyPressed{.key = "ArrowUp"});
  EXPECT_THAT(journal.take(), ElementsAre("leaf:24", "wrapper:24")) << "keys reach the wrappers";
  // A click carries no gesture to route by, so it stays with its target and does not reach the
  // wrapper.
  dispatch_event(leaf.bits(), ev::Clicked{});
  EXPECT_THAT(journal.take(), ElementsAre("leaf:0"));
}

TEST(EventQueue, RoutingFollowsDecoratedLinksAndStopsAtNativeOrBranchingParents) {
  TreeHarness h;
  // root ── deco(native, Tap) ── mid(native) ── own(label)
  NodeId deco = h.add("lumo.container", h.root());
  NodeId mid = h.add("lumo.container", deco);
  NodeId own = h.add("lumo.label", mid);
  tree::node_add_gesture(deco, GestureKind::Tap);
  // The walk up from the label stops at its native parent, so the tap gesture on the outer
  // container is not found.
  EXPECT_FALSE(tree::route_event(own, GestureKind::Tap)) << "a native parent ends the chain";
  // The link tells routing that the outer container decorates this label, which carries the walk
  // past the native parent.
  tree::node_link_decorated(own, deco);
  EXPECT_EQ(tree::route_event(own, GestureKind::Tap), deco);
  // The node between the two ends of the link is still visited, so giving it the gesture makes it
  // the nearer match.
  tree::node_add_gesture(mid, GestureKind::Tap);
  EXPECT_EQ(tree::route_event(own, GestureKind::Tap), mid) << "the nearest on the way wins";
  tree::node_add_gesture(own, GestureKind::Tap);
  EXPECT_EQ(tree::route_event(own, GestureKind::Tap), own);
  // A node linked to itself would give the walk no way onward, so the call is ignored and the
  // earlier link stays in place.
  tree::node_link_decorated(deco, deco);
  EXPECT_TRUE(h.tree().state().decorated_links.count(own));
  EXPECT_FALSE(h.tree().state().decorated_links.count(deco)) << "no self links";
}

// Handlers and gestures added for a node that is already gone are not kept: an event addressed to
// the stale id finds nothing, and the tables do not grow.
TEST(EventQueue, HandlersAndGesturesForARemovedNodeAreDropped) {
  TreeHarness h;
  Journal journal;
  NodeId button = h.add("lumo.button", h.root());
  testing::FakeWidget* widget = h.widget(button);
  tree::remove(button);
  // Both registrations happen after the removal, with an id that no longer names a node.
  tree::add_event_handler(button, journal.handler("stale"));
  tree::node_add_gesture(button, GestureKind::Tap);
  run_pending_flush();
  // Tries both ways an event can arrive, from the widget and by the stale id; neither may reach
  // the handler.
  testing::emit(*widget, ev::Clicked{});
  dispatch_event(button.bits(), ev::TappedAt{});
  EXPECT_TRUE(journal.take().empty());
  EXPECT_FALSE(h.tree().state().handlers.contains(button));
  EXPECT_FALSE(h.tree().state().gestures.contains(button));

  // The same steps on a living node do deliver, so the silence above comes from the removal and
  // not from the setup.
  NodeId live = h.add("lumo.button", h.root());
  tree::add_event_handler(live, journal.handler("live"));
  run_pending_flush();
  testing::emit(*h.widget(live), ev::Clicked{});
  EXPECT_THAT(journal.take(), ElementsAre("live:0"));
  tree::remove(live);
  EXPECT_FALSE(h.tree().state().handlers.contains(live)) << "dropped with the node";
}

TEST(EventQueue, AllOnesTargetGoesToTheFirstRoot) {
  TreeHarness h;
  Journal journal;
  tree::add_event_handler(h.root(), journal.handler("root"));
  // The target bits name no node, which suits an event that concerns the window; it is handed to
  // the first root instead.
  dispatch_event(kNoNodeBits, ev::CloseRequested{});
  EXPECT_THAT(journal.take(), ElementsAre("root:41"));
}

TEST(EventQueue, AHandlersOwnEventIsDeliveredAfterItReturnsBeforeTheDrain) {
  TreeHarness h;
  std::vector<std::string> order;
  NodeId a = h.add("lumo.button", h.root());
  NodeId b = h.add("lumo.button", h.root());
  reactive::Signal<int> written = reactive::Signal<int>::create(0);
  reactive::Effect::create([&] { order.push_back("effect " + std::to_string(written.get())); });
  // An effect runs once when it is created, so its first line is dropped before the part under
  // test.
  order.clear();
  tree::add_event_handler(a, make_event_handler([&](const EventPayload&) {
                            order.push_back("a begins");
                            // Dispatching from a handler adds to the queue of the running flush
                            // and does not call the other handler on the spot.
                            dispatch_event(b.bits(), ev::Clicked{});
                            order.push_back("a ends");
                          }));
  tree::add_event_handler(b, make_event_handler([&](const EventPayload&) {
                            order.push_back("b");
                            written.set(1);
                          }));
  dispatch_event(a.bits(), ev::Clicked{});
  // The second handler runs before the effects are drained, so its write to the signal is seen by
  // that same drain.
  EXPECT_THAT(order, ElementsAre("a begins", "a ends", "b", "effect 1"));
}

TEST(EventQueue, EffectsOfOneEventRunBeforeTheNextEntry) {
  TreeHarness h;
  std::vector<std::string> order;
  NodeId a = h.add("lumo.button", h.root());
  reactive::Signal<int> count = reactive::Signal<int>::create(0);
  reactive::Effect::create([&] { order.push_back("effect " + std::to_string(count.get())); });
  order.clear();
  tree::add_event_handler(a, make_event_handler([&](const EventPayload& p) {
                            order.push_back("handler " + std::to_string(p.tag()));
                            // Reads the count without subscribing to it, as the handler wants just
                            // the value.
                            count.set(count.get_untracked() + 1);
                          }));
  tree::queue_event(a.bits(), ev::Clicked{});
  tree::queue_event(a.bits(), ev::Submitted{});
  flush_events();
  // Each entry's effects finish before the next handler starts. A single drain at the end would
  // run the effect once, with 2.
  EXPECT_THAT(order, ElementsAre("handler 0", "effect 1", "handler 2", "effect 2"));
  // Both entries went through one flush, so the interleaving does not come from two separate
  // flushes.
  EXPECT_EQ(tree::flush_count(), 1u);
}

TEST(EventQueue, AHandlerPanicIsLoggedOnceAndDropsTheRestOfTheQueue) {
  TreeHarness h;
  log::Capture capture(log::Level::Warn);
  Journal journal;
  NodeId bad = h.add("lumo.button", h.root());
  NodeId good = h.add("lumo.button", h.root());
  tree::add_event_handler(bad, make_event_handler([](const EventPayload&) { panic("boom"); }));
  tree::add_event_handler(good, journal.handler("good"));
  tree::queue_event(bad.bits(), ev::Clicked{});
  tree::queue_event(good.bits(), ev::Clicked{});
  tree::queue_event(good.bits(), ev::Submitted{});
  // The panic is caught within the flush, because an exception must not travel on into the native
  // code that delivers events.
  EXPECT_NO_THROW(flush_events());
  EXPECT_EQ(capture.count("a native event handler panicked and was contained — the app continues, "
                          "but reactive/UI state may be inconsistent until the next interaction. "
                          "Cause: boom"),
            1u);
  // The two events behind the failing one are discarded, even though they were meant for a
  // different node.
  EXPECT_TRUE(journal.take().empty());
  EXPECT_TRUE(thread_state().queue.borrow_mut()->empty());
  // The flag must be reset on the panic path as well, or the thread would still look as if a flush
  // were running.
  EXPECT_FALSE(thread_state().in_flush);

  dispatch_event(good.bits(), ev::Clicked{});
  EXPECT_THAT(journal.take(), ElementsAre("good:0")) << "the next event is delivered normally";
}

TEST(EventQueue, ModuleEventsGoToTheirModules) {
  TreeHarness h;
  Journal journal;
  tree::add_event_handler(h.root(), journal.handler("root"));
  std::vector<std::string> modules;
  ModuleHooks& hooks = thread_state().hooks;
  // Module payloads are recognised by their kind and passed to these hooks. The target plays no
  // part, although the all-ones target would otherwise lead to the root's handler.
  hooks.menu_command = [&](const EventPayload& p) {
    modules.push_back("menu " + std::to_string(p.get_if<ev::Command>()->id));
  };
  hooks.lifecycle = [&](const EventPayload&) { modules.push_back("lifecycle"); };
  dispatch_event(kNoNodeBits, ev::Command{.id = 7});
  dispatch_event(kNoNodeBits, ev::Lifecycle{.phase = LifecyclePhase::WillTerminate});
  dispatch_event(kNoNodeBits, ev::ImageDecoded{});  // no image module yet: dropped
  EXPECT_THAT(modules, ElementsAre("menu 7", "lifecycle"));
  EXPECT_TRUE(journal.take().empty()) << "module events never reach node handlers";
}

TEST(DeferredCalls, JobsWaitForTheTreeAndRunBeforeTheFunctionReturns) {
  TreeHarness h;
  log::Capture capture(log::Level::Warn);
  std::vector<std::string> order;
  NodeId label = h.add("lumo.label", std::nullopt);
  // All three jobs are handed over while the slot is held, so none may run before the probe itself
  // has finished.
  h.log().during("attach_child", [&] {
    run_or_defer([&] { order.push_back("deferred"); });
    // A failing job is logged and the next one still runs, whereas a failing event handler drops
    // the events queued behind it.
    run_or_defer([] { panic("job failed"); });
    run_or_defer([&] {
      order.push_back("second");
      // This job is handed over by a running job, when the slot is already free, and its line
      // follows directly after that job's own.
      run_or_defer([&] { order.push_back("now"); });
    });
    order.push_back("inside");
  });
  tree::append_child(h.root(), label);
  order.push_back("returned");
  // All the deferred work comes before the final entry, so it ran inside append_child and needed
  // no flush from the caller.
  EXPECT_THAT(order, ElementsAre("inside", "deferred", "second", "now", "returned"));
  EXPECT_EQ(capture.count("a posted main-thread task panicked and was contained — the app "
                          "continues, but reactive/UI state may be inconsistent until the next "
                          "interaction. Cause: job failed"),
            1u);
}

TEST(TreeAccess, SetTextPicksPropsOrASynthesizedEvent) {
  TreeHarness h;
  NodeId field = h.add("lumo.text_field", h.root());
  NodeId area = h.add("lumo.text_area", h.root());
  NodeId button = h.add("lumo.button", h.root());
  std::vector<std::string> custom;
  // Keeps the custom events alone, joined as name and text, since that is the form in which a text
  // change reaches a node without a text property.
  tree::add_event_handler(button, make_event_handler([&](const EventPayload& p) {
                            if (auto* c = p.get_if<ev::Custom>())
                              custom.push_back(std::string(c->name) + "=" + c->text);
                          }));
  tree::set_text(field, "one");
  tree::set_text(area, "two");
  tree::set_text(button, "three");
  // For a button the new text is sent as an event. The call does not flush, so the handler has
  // seen nothing yet.
  EXPECT_TRUE(custom.empty()) << "queued while the tree was held";
  run_pending_flush();
  EXPECT_THAT(custom, ElementsAre("lumo:synthesized-text=three"));
  // The two text inputs got the new text through their props and raised no custom event.
  EXPECT_EQ(tree::node_value(field)->text, "one");
  EXPECT_EQ(tree::node_value(area)->text, "two");

  // This variant is limited to text inputs: on a button it changes no value.
  tree::set_input_text(button, "ignored");
  tree::set_input_text(field, "four");
  EXPECT_EQ(tree::node_value(field)->text, "four");
  EXPECT_EQ(tree::node_value(button)->text, "");
}

TEST(TreeAccess, AccessibleNameAndNodeLabel) {
  TreeHarness h;
  NodeId label = h.add("lumo.label", h.root(), LabelProps{"Value text"});
  EXPECT_EQ(tree::accessible_name(label.bits()), std::optional<std::string>("Value text"));
  tree::set_accessibility(label, {.label = ""});
  EXPECT_EQ(tree::accessible_name(label.bits()), std::optional<std::string>("Value text"))
      << "an empty label falls back to the value text";
  // The two functions differ on an empty label. For accessible_name it counts as missing, while
  // node_label returns it as it is.
  EXPECT_EQ(tree::node_label(label), "") << "node_label takes any present label";
  tree::set_accessibility(label, {.label = "Price"});
  EXPECT_EQ(tree::accessible_name(label.bits()), std::optional<std::string>("Price"));
  // The packed key's version is forced odd.
  std::uint64_t even = label.bits() & ~(std::uint64_t{1} << 32);
  EXPECT_EQ(tree::accessible_name(even), std::optional<std::string>("Price"));
  NodeId empty = h.add("lumo.container", h.root());
  // A node that exists but has no name gives a filled outer optional around an empty inner one,
  // which callers can tell apart from an unavailable tree.
  std::optional<std::optional<std::string>> answer = tree::accessible_name(empty.bits());
  ASSERT_TRUE(answer) << "known";
  EXPECT_FALSE(*answer) << "but without a name";
}

TEST(TreeAccess, FirstChildBottom) {
  TreeHarness h;
  NodeId box = h.add("lumo.container", h.root());
  EXPECT_EQ(tree::first_child_bottom(box), 0.0);
  NodeId child = h.add("lumo.label", box);
  // A child that has not been laid out counts the same as no child.
  EXPECT_EQ(tree::first_child_bottom(box), 0.0);
  // The frame is written straight into the node, standing in for a layout pass. With a top of 10
  // and a height of 22.5 the bottom is 32.5.
  h.tree().state().nodes.get(child)->frame = Rect{0, 10, 50, 22.5};
  EXPECT_EQ(tree::first_child_bottom(box), 32.5);
}

TEST(TreeAccess, ModelEntryPointsAnswerFromTheTree) {
  {
    // Without a tree: the tolerant and try forms answer unavailable, the others stop.
    reset_thread_state();
    EXPECT_EQ(tree::image_support(), std::nullopt);
    EXPECT_EQ(tree::try_create_list_cell(NodeId(2, 1), 1, nullptr, false), std::nullopt);
    EXPECT_EQ(tree::try_create_tree_cell(NodeId(2, 1), 1, nullptr), std::nullopt);
    EXPECT_EQ(lumo::testing::panic_text([] { (void)tree::root_size(); }),
              "lumo: no tree installed on this thread");
  }
  TreeHarness h(640, 480);
  // The size given to the harness is not the answer here. The result comes from the root's frame
  // and keeps its default value until that has been placed.
  EXPECT_EQ(tree::root_size(), (tree::RootSize{})) << "never placed";
  h.tree().state().nodes.get(h.root())->frame = Rect{0, 0, 640, 480};
  EXPECT_EQ(tree::root_size(), (tree::RootSize{true, 640, 480}));

  NodeId label = h.add("lumo.label", h.root());
  NodeId logical = h.add_logical(h.root());
  EXPECT_EQ(tree::native_widget(label).value().get(), h.widget(label));
  // A logical node exists in the tree but has no widget of its own, so the answer is empty.
  EXPECT_EQ(tree::native_widget(logical), std::nullopt);

  // Inside a tree operation the tolerant forms answer unavailable and leave the slot alone.
  std::optional<std::optional<tree::ImageSupport>> busy;
  // Starts as true, so the check can pass only if the probe ran and was refused.
  bool create_ran = true;
  h.log().during("apply_props", [&] {
    busy = tree::image_support();
    create_ran = tree::try_create_list_cell(label, 1, nullptr, false).has_value();
  });
  // Applying the props is what triggers the probe, while this call is still holding the tree.
  tree::set_props_and_flush(label, LabelUpdate{LabelUpdate::Text{"x"}}, false);
  ASSERT_TRUE(busy.has_value());
  EXPECT_EQ(*busy, std::nullopt);
  EXPECT_FALSE(create_ran);
}

TEST(TreeAccess, CurrentWindowIsRestoredAfterABuildThatUnwinds) {
  TreeHarness h;
  std::optional<NodeId> seen;
  tree::with_current_window(NodeId(7, 1), [&] {
    seen = thread_state().current_window;
    tree::with_current_window(NodeId(9, 1), [] {});
    // Leaving the inner scope brings back the outer window, so the previous value is saved and not
    // simply cleared.
    EXPECT_EQ(thread_state().current_window, NodeId(7, 1));
  });
  EXPECT_EQ(seen, NodeId(7, 1));
  EXPECT_EQ(thread_state().current_window, std::nullopt);
  // The panic passes through to the caller, and the previous value, here none, is restored while
  // the stack unwinds.
  EXPECT_THROW(tree::with_current_window(NodeId(7, 1), [] { panic("build failed"); }), Panic);
  EXPECT_EQ(thread_state().current_window, std::nullopt);
}

// The window model's forms: its handlers reach the window model with their node and cells; cover
// props reach the cover's widget.
TEST(TreeAccess, WindowAndCoverForms) {
  TreeHarness h;
  NodeId cover = h.add("lumo.cover", h.root());
  std::vector<std::string> seen;
  // Stores a description of each call, so the test can check which node the hook was given along
  // with the event.
  thread_state().hooks.window_event = [&](NodeId root, const EventPayload& p) {
    seen.push_back("window " + root.debug() + " tag " + std::to_string(p.tag()));
  };
  // The cells travel as a shared pointer to void, so the tree needs no knowledge of their type.
  // The hook must cast back to the type stored here, an int.
  auto cells = std::make_shared<int>(7);
  thread_state().hooks.cover_event = [&](NodeId node, const std::shared_ptr<void>& c,
                                         const EventPayload&) {
    seen.push_back("cover " + node.debug() + " cells " +
                   std::to_string(*static_cast<int*>(c.get())));
  };
  tree::add_window_event_handler(h.root());
  tree::add_cover_event_handler(cover, cells);
  run_pending_flush();
  // The two events take different routes, this one by node id and the next from the widget, and
  // both end in a window model hook.
  dispatch_event(h.root().bits(), ev::WindowResized{});
  testing::emit(*h.widget(cover), ev::CoverDismissed{});
  EXPECT_THAT(seen, ElementsAre("window " + h.root().debug() + " tag 26",
                                "cover " + cover.debug() + " cells 7"));

  tree::set_cover_shown(cover);
  // Stops the test if the widget never received cover props, since the next line dereferences the
  // pointer.
  ASSERT_NE(h.widget(cover)->props_as<CoverProps>(), nullptr);
  EXPECT_EQ(*h.widget(cover)->props_as<CoverProps>(), CoverProps{CoverProps::Shown{}});
  tree::set_cover_hidden(cover);
  EXPECT_EQ(*h.widget(cover)->props_as<CoverProps>(), CoverProps{CoverProps::Hidden{}});
}

}  // namespace
}  // namespace lumo::core
