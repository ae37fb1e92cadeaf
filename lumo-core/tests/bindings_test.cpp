/*
 * Tests how signals drive tree nodes and how node events reach callbacks. Property bindings, value
 * bindings and watches each pair a source with an apply function. The tests write a signal, call
 * Runtime::drain to run the affected applies, and compare the recorded values with the expected
 * list. Event tests dispatch payloads to handlers instead, and check which ones run and under
 * which owner. Each test sets up a TreeHarness first, because it supplies the tree and the scope
 * that the bindings and callbacks are created in.
 */
#include "lumo/core/bindings.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>

#include "lumo/core/testing/tree_harness.hpp"
#include "lumo/core/tree.hpp"
#include "lumo/reactive/owner.hpp"
#include "lumo/reactive/signal.hpp"

namespace lumo::core {
namespace {

using reactive::Owner;
using reactive::Signal;
using ::testing::ElementsAre;
using testing::TreeHarness;

// A toggle bound to a signal: every apply is one ToggleUpdate::On on the node.
struct BoundToggle {
  // The same built_with goes into the node's props and into bind_prop as the seed, so the
  // binding's stored value matches what the node shows. The apply captures this, so a BoundToggle
  // must stay at one address for as long as its binding can run.
  explicit BoundToggle(TreeHarness& h, bool built_with, Signal<bool> on) {
    node = h.add("lumo.toggle", h.root(), ToggleProps{built_with});
    bind_prop(
        node, built_with, [on] { return on.get(); },
        [this](NodeId n, const bool& v) {
          applied.push_back(v);
          tree::set_props(n, ToggleUpdate{ToggleUpdate::Kind::On, v}, false);
        });
  }
  NodeId node;
  // Already constructed when the constructor body runs, so an apply made inside bind_prop can push
  // to it.
  std::vector<bool> applied;
};

TEST(PropertyBinding, ASeededBindingMakesNoFirstApplyAndSkipsEqualValues) {
  TreeHarness h;
  Signal<bool> on = Signal<bool>::create(false);
  BoundToggle toggle(h, false, on);
  EXPECT_TRUE(toggle.applied.empty()) << "the node already shows the seed";
  on.set(false);
  reactive::Runtime::drain();
  EXPECT_TRUE(toggle.applied.empty()) << "an equal write applies nothing";
  on.set(true);
  reactive::Runtime::drain();
  // This second write of true still leads to no apply, because the binding compares the source
  // with the value it last applied.
  on.set(true);
  reactive::Runtime::drain();
  EXPECT_THAT(toggle.applied, ElementsAre(true));
  EXPECT_EQ(tree::node_value(toggle.node)->flag, 1);
}

TEST(PropertyBinding, ASourceThatAlreadyDiffersAppliesInsideCreation) {
  TreeHarness h;
  Signal<bool> on = Signal<bool>::create(true);
  // The seed is false and the signal holds true, so bind_prop applies true before it returns; no
  // drain is needed.
  BoundToggle toggle(h, false, on);
  EXPECT_THAT(toggle.applied, ElementsAre(true));
}

TEST(PropertyBinding, TheApplyRunsUntrackedAndAfterADisposedOwnerNothingApplies) {
  TreeHarness h;
  Signal<int> source = Signal<int>::create(1);
  Signal<int> read_by_apply = Signal<int>::create(0);
  std::vector<int> applied;
  reactive::OwnerKey scope = Owner::create();
  NodeId node = h.add("lumo.label", h.root());
  reactive::with_owner(scope, [&] {
    bind_prop(
        node, 1, [source] { return source.get(); },
        [&, read_by_apply](NodeId, const int& v) { applied.push_back(v + read_by_apply.get()); });
  });
  // The first apply records 2 + 0 = 2, as read_by_apply still holds 0.
  source.set(2);
  reactive::Runtime::drain();
  // If the read inside the apply were tracked, this write would rerun the binding and could add 2
  // + 10 = 12.
  read_by_apply.set(10);
  reactive::Runtime::drain();
  EXPECT_THAT(applied, ElementsAre(2)) << "a read inside the apply does not subscribe";
  // The binding was created under scope, so disposing scope ends it; a surviving binding would
  // record 3 + 10 = 13 below.
  Owner::dispose(scope);
  source.set(3);
  reactive::Runtime::drain();
  EXPECT_THAT(applied, ElementsAre(2));
}

TEST(PropertyBinding, APanickingApplyKeepsTheOldValue) {
  TreeHarness h;
  Signal<int> source = Signal<int>::create(0);
  bool fail = true;
  std::vector<int> applied;
  // The apply never touches the tree, so the id need not come from h.add.
  bind_prop(
      NodeId(1, 1), 0, [source] { return source.get(); },
      [&](NodeId, const int& v) {
        if (fail) panic("apply failed");
        applied.push_back(v);
      });
  source.set(5);
  EXPECT_THROW(reactive::Runtime::drain(), Panic);
  reactive::Runtime::reset();
  fail = false;
  // The signal already holds 5, yet the write reruns the binding. It then compares 5 with its
  // stored value: still the seed 0, so it applies. Had the failed run stored 5, this write would
  // be skipped as equal.
  source.set(5);
  reactive::Runtime::drain();
  EXPECT_THAT(applied, ElementsAre(5)) << "the failed value was not stored";
}

// An event raised by the widget while a binding applies is delivered right after the apply.
TEST(PropertyBinding, TheApplyIsFollowedByThePendingFlush) {
  TreeHarness h;
  Signal<std::string> text = Signal<std::string>::create("a");
  NodeId field = h.add("lumo.text_field", h.root(), TextFieldProps{.text = "a"});
  std::vector<std::string> events;
  tree::add_event_handler(field, make_event_handler([&](const EventPayload& p) {
                            if (auto* t = p.get_if<ev::TextChanged>()) events.push_back(t->text);
                          }));
  bind_prop(
      field, std::string("a"), [text] { return text.get(); },
      [](NodeId n, const std::string& v) {
        tree::set_props(n, TextFieldUpdate{TextFieldUpdate::Text{v, false}}, false);
      });
  // The hook must be in place before the drain, since it fires while set_props is applying. The
  // tree is busy at that point, so the event waits and reaches the handler once the apply is done.
  h.log().during("apply_props", [&] { dispatch_event(field.bits(), ev::TextChanged{"b"}); });
  text.set("b");
  reactive::Runtime::drain();
  EXPECT_THAT(events, ElementsAre("b"));
}

TEST(ValueBinding, FirstRunAppliesAndNanIsAppliedEveryRun) {
  TreeHarness h;
  Signal<double> value = Signal<double>::create(1.0);
  std::vector<double> applied;
  bind(
      NodeId(1, 1), [value] { return value.get(); },
      [&](NodeId, const double& v) { applied.push_back(v); }, AfterApply::Nothing);
  EXPECT_EQ(applied.size(), 1u) << "a value binding applies at creation";
  value.set(1.0);
  reactive::Runtime::drain();
  EXPECT_EQ(applied.size(), 1u);
  // The count goes from 1 to 3: both NaN writes apply, because NaN compares unequal even to
  // itself, so the equality check can't skip it.
  value.set(std::nan(""));
  reactive::Runtime::drain();
  value.set(std::nan(""));
  reactive::Runtime::drain();
  EXPECT_EQ(applied.size(), 3u) << "NaN equals nothing";
}

TEST(ValueBinding, KeyedElementIdFollowsItsKey) {
  TreeHarness h;
  static constexpr KeyedIdDeclaration kSymRow{"sym_row"};
  NodeId row = h.add("lumo.container", h.root());
  Signal<std::string> key = Signal<std::string>::create("a b/c");
  // The id is the declared prefix, a colon and the percent-encoded key: the space becomes %20 and
  // the slash %2F.
  bind_keyed_element_id(row, kSymRow, key);
  EXPECT_EQ(tree::element_id_of(row), "sym_row:a%20b%2Fc");
  // Drops the calls logged while the node and its first id were set up, so that whatever is left
  // comes from the write below.
  h.log().clear();
  key.set("a b/c");
  reactive::Runtime::drain();
  EXPECT_TRUE(h.log().take().empty()) << "the same key sets nothing";
  key.set("^GSPC");
  reactive::Runtime::drain();
  EXPECT_EQ(tree::element_id_of(row), "sym_row:%5EGSPC");
  // Lookup by id has to follow the change too, not just the id stored on the node.
  EXPECT_EQ(tree::find_by_element_id("sym_row:%5EGSPC"), row);
}

TEST(Watch, SkipsTheFirstValueAndAppliesEveryLaterRun) {
  TreeHarness h;
  Signal<int> source = Signal<int>::create(1);
  Signal<int> read_by_apply = Signal<int>::create(0);
  std::vector<int> applied;
  // Unlike a property binding, a watch does not compare values: it skips its first run and then
  // applies on each later one, even for an equal value.
  watch_signal(source, [&, read_by_apply](const int& v) {
    applied.push_back(v);
    (void)read_by_apply.get();
  });
  EXPECT_TRUE(applied.empty());
  source.set(1);
  reactive::Runtime::drain();
  // Both writes land before the drain, so the watch runs once and sees only 3.
  source.set(2);
  source.set(3);
  reactive::Runtime::drain();
  read_by_apply.set(9);
  reactive::Runtime::drain();
  EXPECT_THAT(applied, ElementsAre(1, 3)) << "equal values apply; two writes, one run";
}

TEST(Watch, AnApplyThatWritesItsSourceRunsOnceMore) {
  TreeHarness h;
  Signal<std::optional<int>> request = Signal<std::optional<int>>::create(std::nullopt);
  std::vector<std::string> seen;
  watch_signal(request, [&, request](const std::optional<int>& r) {
    seen.push_back(r ? std::to_string(*r) : "none");
    // The guard ends the cycle. The run with 4 writes nullopt, which causes a second run within
    // the same drain; that run finds no value and writes nothing. Since equal writes also trigger
    // a watch, an unconditional write would keep retriggering it.
    if (r) request.set(std::nullopt);
  });
  request.set(4);
  reactive::Runtime::drain();
  EXPECT_THAT(seen, ElementsAre("4", "none"));
}

TEST(Watch, TriggersAndDisposedOwners) {
  TreeHarness h;
  Signal<std::uint64_t> trigger = Signal<std::uint64_t>::create(0);
  int runs = 0;
  reactive::OwnerKey scope = Owner::create();
  // Creating the watch does not call the function; the count of 1 below comes from the bump alone.
  reactive::with_owner(scope, [&] { watch_trigger(trigger, [&] { ++runs; }); });
  trigger.bump();
  reactive::Runtime::drain();
  EXPECT_EQ(runs, 1);
  Owner::dispose(scope);
  trigger.bump();
  reactive::Runtime::drain();
  EXPECT_EQ(runs, 1);
}

TEST(EventCallback, RunsWithItsOwnerCurrentAndNeverAfterItsOwnerIsDisposed) {
  TreeHarness h;
  NodeId button = h.add("lumo.button", h.root());
  reactive::OwnerKey piece = Owner::create();
  std::vector<std::string> calls;
  reactive::OwnerKey inner_owner{};
  reactive::with_owner(piece, [&] {
    // The callback belongs to piece because piece is current when on_event is called, not because
    // of where the event is later dispatched.
    on_event(button, [&](const EventPayload& p) {
      calls.push_back("piece " + std::to_string(p.tag()));
      inner_owner = Owner::create();  // belongs to the callback's owner
    });
  });
  // Attached outside with_owner, so it belongs to the harness scope and outlives piece.
  on_event(button, [&](const EventPayload&) { calls.push_back("test"); });

  dispatch_event(button.bits(), ev::Clicked{});
  EXPECT_THAT(calls, ElementsAre("piece 0", "test"));
  // Running a callback switches the current owner, so dispatch has to put the previous one back.
  EXPECT_EQ(reactive::Runtime::current_owner(), h.scope());
  ASSERT_TRUE(Owner::is_alive(inner_owner));
  Owner::dispose(piece);
  EXPECT_FALSE(Owner::is_alive(inner_owner)) << "what the handler made went with the piece";

  calls.clear();
  // If the new owner reuses the slot, the callback must still tell it apart from its own disposed
  // owner and stay silent.
  reactive::OwnerKey reused = Owner::create();  // may take the disposed owner's slot
  dispatch_event(button.bits(), ev::Clicked{});
  EXPECT_THAT(calls, ElementsAre("test")) << "an inert callback never wakes up again";
  Owner::dispose(reused);
}

TEST(EventCallback, APanickingHandlerRestoresTheOwner) {
  TreeHarness h;
  NodeId button = h.add("lumo.button", h.root());
  reactive::OwnerKey piece = Owner::create();
  reactive::with_owner(piece, [&] { on_event(button, [](const EventPayload&) { panic("x"); }); });
  // Differs from piece, so a callback that left its own owner current after the panic would be
  // noticed.
  reactive::OwnerKey outer = Owner::create();
  reactive::with_owner(outer, [&] {
    // Calls the handler directly, so the panic reaches EXPECT_THROW without going through
    // dispatch_event.
    EventHandler handler = tree::event_handlers(button).front();
    EXPECT_THROW(handler->call(ev::Clicked{}), Panic);
    EXPECT_EQ(reactive::Runtime::current_owner(), outer);
  });
}

TEST(EventCallback, EachHandlerGetsItsOwnCopyAndLateAttachmentsWaitForTheNextEvent) {
  TreeHarness h;
  NodeId node = h.add("lumo.button", h.root());
  std::vector<const EventPayload*> copies;
  std::vector<std::string> calls;
  on_event(node, [&](const EventPayload& p) {
    copies.push_back(&p);
    calls.push_back("first");
    on_event(node, [&](const EventPayload&) { calls.push_back("late"); });
  });
  on_event(node, [&](const EventPayload& p) {
    copies.push_back(&p);
    calls.push_back("second");
  });
  EventPayload original = ev::TextChanged{"x"};
  // The first handler attaches a "late" one during this loop, but only the two original handlers
  // record a copy.
  for (const EventHandler& handler : tree::event_handlers(node)) handler->call(original);
  ASSERT_EQ(copies.size(), 2u);
  EXPECT_NE(copies[0], &original);
  EXPECT_NE(copies[0], copies[1]);
  calls.clear();
  // The "late" handler from the loop above runs now, while the one that "first" attaches during
  // this dispatch does not; otherwise "late" would appear twice.
  dispatch_event(node.bits(), ev::Clicked{});
  EXPECT_THAT(calls, ElementsAre("first", "second", "late"));
}

// An event raised while on_event's tree call runs is delivered to the new callback at once.
TEST(EventCallback, AttachingDeliversEventsRaisedMeanwhile) {
  TreeHarness h;
  NodeId node = h.add("lumo.button", h.root());
  std::vector<std::string> calls;
  // The recording renderer is not called by add_event_handler, so queue the event by hand the way
  // a toolkit signal would during the borrow: request the flush as dispatch_event does.
  tree::queue_event(node.bits(), ev::Clicked{});
  tree::request_flush();
  // The event was queued before any handler existed. It arrives here because on_event attaches the
  // callback first and the pending flush runs afterwards.
  on_event(node, [&](const EventPayload& p) { calls.push_back(std::to_string(p.tag())); });
  EXPECT_THAT(calls, ElementsAre("0"));
}

TEST(EventCallback, AttachingFromInsideATreeOperationStops) {
  TreeHarness h;
  // Created without a parent so that append_child below has a real attachment to make, which fires
  // the hook.
  NodeId node = h.add("lumo.label", std::nullopt);
  std::string message;
  h.log().during("attach_child", [&] {
    // Caught inside the hook, so the panic does not unwind through append_child, which is still in
    // progress.
    try {
      on_event(node, [](const EventPayload&) {});
    } catch (const Panic& p) {
      message = p.message();
    }
  });
  tree::append_child(h.root(), node);
  EXPECT_EQ(message, "already borrowed");
  // The refused call must leave nothing behind: no handler is registered on the node.
  EXPECT_TRUE(tree::event_handlers(node).empty());
}

}  // namespace
}  // namespace lumo::core
