// The per-thread runtime: keys, reset, the back end's hooks and Generation.

#include "lumo/reactive/runtime.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "lumo/reactive/diagnostics.hpp"
#include "lumo/reactive/effect.hpp"
#include "lumo/reactive/generation.hpp"
#include "lumo/reactive/located_panic.hpp"
#include "lumo/reactive/owner.hpp"
#include "lumo/reactive/signal.hpp"
#include "lumo/reactive/task.hpp"
#include "lumo/testing/isolated.hpp"
#include "thread_slot_internal.hpp"

namespace lumo::reactive {
namespace {

using lumo::testing::isolated;
using lumo::testing::panic_text;

// The launch installs Runtime::reset as the process-wide recovery hook.
static_assert(std::is_convertible_v<decltype(&Runtime::reset), lumo::RecoveryHook>);

// Pins the numbering of a fresh runtime: keys start at index 1 and version 1, the runtime number
// is not zero, and one created signal leaves the creation sequence at 1. Other tests depend on
// equal first keys in different threads.
TEST(Runtime, FirstNodeOfAFreshRuntimeIsIndexOneVersionOne) {
  isolated([] {
    Signal<int> s = Signal<int>::create(0);
    EXPECT_EQ(s.key(), (ReactiveKey{1, 1}));
    EXPECT_EQ(Runtime::root_owner().index, 1u);
    EXPECT_EQ(Runtime::root_owner().version, 1u);
    EXPECT_NE(Runtime::root_owner().runtime, 0u);
    EXPECT_EQ(Runtime::current_owner(), Runtime::root_owner());
    RuntimeInfo rt = inspect_runtime();
    EXPECT_EQ(rt.clock, 1u);
    EXPECT_EQ(rt.creation_sequence, 1u);
  });
}

// The first node of every thread has the same key, so a handle that crossed threads would name the
// other thread's node: every use of it panics instead, and the other thread's node is untouched.
TEST(Runtime, AHandleUsedOnAnotherThreadPanicsInsteadOfReachingThatThreadsNode) {
  isolated([] {
    Signal<int> mine = Signal<int>::create(5);
    // The nested call gives a second thread with its own runtime, while the outer signal stays
    // alive and reachable by reference.
    isolated([&] {
      Signal<int> theirs = Signal<int>::create(9);
      ASSERT_EQ(theirs.key(), mine.key()) << "the fixture needs a node under the same key";
      // The message includes where the signal was created, taken from the handle itself, since
      // this thread's runtime knows nothing about it.
      const std::string foreign =
          "lumo-reactive: a Signal created on another thread was used on this thread (signals "
          "belong to the thread that created them); it was created at " +
          detail::format_location(mine.location());
      struct Case {
        const char* name;
        std::function<void()> use;
      };
      // One entry for each way to use a handle: tracked and untracked reads, a bare track, and the
      // writes. A new operation on Signal needs its own entry here.
      const std::vector<Case> cases = {
          {"get", [&] { (void)mine.get(); }},
          {"with", [&] { mine.with([](int) {}); }},
          {"try_with", [&] { (void)mine.try_with([](int v) { return v; }); }},
          {"get_untracked", [&] { (void)mine.get_untracked(); }},
          {"track", [&] { mine.track(); }},
          {"set", [&] { mine.set(1); }},
          {"set_if_changed", [&] { mine.set_if_changed(1); }},
          {"update", [&] { mine.update([](int& v) { v = 1; }); }},
      };
      // The uses run inside an effect so that an observer is active; a read that subscribed before
      // it checked the thread would leave a source behind, which the checks further down would
      // find.
      ReactiveKey effect = Effect::create([&] {
        for (const Case& c : cases) {
          SCOPED_TRACE(c.name);
          EXPECT_EQ(panic_text(c.use), foreign);
        }
      });
      // Also right after a read of this thread's node under the same key, which a repeated read
      // of one signal could take for its own.
      EXPECT_EQ(panic_text([&] {
                  (void)theirs.get();
                  (void)mine.get();
                }),
                foreign);
      // The same sequence with the in-place read, which has to make the thread check for itself.
      EXPECT_EQ(panic_text([&] {
                  (void)theirs.get();
                  mine.with([](int) {});
                }),
                foreign);
      // The writes above tried to store 1 through the foreign handle; 9 shows that none landed on
      // the node with the equal key.
      EXPECT_EQ(theirs.get_untracked(), 9);
      EXPECT_TRUE(inspect_node(effect)->sources.empty()) << "nothing was subscribed";
      EXPECT_TRUE(inspect_node(theirs.key())->subscribers.empty());
    });
    EXPECT_EQ(mine.get(), 5);
  });
}

// Owner keys carry their runtime's number as signal handles do. The first owner of every thread has
// the same slot, so a key that crossed threads would name the other thread's owner: every owner
// operation refuses it at the caller, and that thread's owner and the signal under it live on.
TEST(Runtime, AnOwnerKeyUsedOnAnotherThreadPanicsInsteadOfReachingThatThreadsOwner) {
  isolated([] {
    const OwnerKey mine = Owner::create();
    isolated([&] {
      const OwnerKey theirs = Owner::create();
      // Index and version agree, so only the runtime number in the key can tell the two owners
      // apart.
      ASSERT_EQ(theirs.index, mine.index) << "the fixture needs an owner in the same slot";
      ASSERT_EQ(theirs.version, mine.version);
      Signal<int> under = with_owner(theirs, [] { return Signal<int>::create(7); });
      const std::string foreign =
          "lumo-reactive: an owner key made on another thread was used on this thread (owners "
          "belong to the thread that created them)";
      struct Case {
        const char* name;
        std::function<void()> use;
      };
      // Covers the operations that take an owner key, including those that would only look
      // something up, such as is_alive and use_context.
      const std::vector<Case> cases = {
          {"dispose", [&] { Owner::dispose(mine); }},
          {"with_owner", [&] { with_owner(mine, [] { (void)Signal<int>::create(0); }); }},
          {"new_child_of", [&] { (void)Owner::new_child_of(mine); }},
          {"is_alive", [&] { (void)Owner::is_alive(mine); }},
          {"set_current_owner", [&] { Runtime::set_current_owner(mine); }},
          {"provide_context", [&] { provide_context(mine, 3); }},
          {"use_context", [&] { (void)use_context<int>(mine); }},
          {"create_in", [&] { (void)Signal<int>::create_in(mine, 0); }},
      };
      for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(panic_text(c.use), foreign);
      }
      // Each check matches a use above: the local owner was not disposed, its signal keeps 7, the
      // current owner did not change, and no child was added.
      EXPECT_TRUE(Owner::is_alive(theirs));
      EXPECT_EQ(under.get_untracked(), 7);
      EXPECT_EQ(Runtime::current_owner(), Runtime::root_owner());
      EXPECT_EQ(inspect_owner(theirs)->children.size(), 0u);
      // The panic names the line that used the key.
      const std::uint_least32_t line = std::source_location::current().line() + 2;
      try {
        Owner::dispose(mine);
        ADD_FAILURE() << "no panic";
      } catch (const LocatedPanic& p) {
        EXPECT_EQ(p.where().line(), line);
      }
    });
    // Back on the thread that made it, the key still works and its owner can be disposed normally.
    EXPECT_TRUE(Owner::is_alive(mine));
    Owner::dispose(mine);
    EXPECT_FALSE(Owner::is_alive(mine));
  });
}

TEST(Runtime, NodeUnderAStaleOwnerHasDepthZeroAndSurvivesDisposal) {
  isolated([] {
    OwnerKey gone = Owner::create();
    Owner::dispose(gone);
    // Creating a signal under a disposed owner is allowed and does not panic. The node hangs on no
    // owner, so disposal never reaches it and it stays readable.
    Signal<int> orphan = Signal<int>::create_in(gone, 1);
    auto info = inspect_node(orphan.key());
    ASSERT_TRUE(info);
    EXPECT_EQ(info->depth, 0u);
    Owner::dispose(Runtime::root_owner());  // even the root's disposal does not reach it
    EXPECT_EQ(orphan.get(), 1);
  });
}

// Everything a contained panic can leave behind, then the recovery.
TEST(Runtime, ResetClearsTransientStateAndKeepsTheRest) {
  isolated([] {
    int flushes = 0;
    // The scheduler, the spawner and the turn-end hook are installed only to show that reset keeps
    // them, unlike the one-shot callbacks queued below.
    Runtime::set_flush_scheduler([&] { ++flushes; });
    Runtime::set_spawner([](lumo::Task<void>) { return CancelFn([] {}); });
    Runtime::add_turn_end_hook([] {});
    Signal<int> s = Signal<int>::create(0);
    int runs = 0;
    ReactiveKey effect = Effect::create([&] {
      s.track();
      ++runs;
    });
    OwnerKey other = Owner::create();

    s.set(1);  // flush scheduled, effect queued
    int dropped_runs = 0;
    // Batches are entered and an observer is pushed without the matching exits, the state left
    // when a panic cuts a turn short.
    detail::enter_batch();
    detail::enter_batch();
    for (int i = 0; i < 3; ++i) Runtime::defer_to_turn_end([&] { ++dropped_runs; });
    detail::push_observer(kUntrackedMarker);
    Runtime::set_current_owner(other);
    // The asserts on this snapshot make sure there is something to clear; without them the checks
    // after reset could pass on a runtime that was idle all along.
    RuntimeInfo before = inspect_runtime();
    ASSERT_EQ(before.batch_depth, 2u);
    ASSERT_TRUE(before.flush_scheduled);
    ASSERT_EQ(before.queue.size(), 1u);
    ASSERT_EQ(before.turn_end_callbacks, 3u);

    Runtime::reset();
    RuntimeInfo after = inspect_runtime();
    EXPECT_EQ(after.batch_depth, 0u);
    EXPECT_FALSE(after.draining);
    EXPECT_FALSE(after.flush_scheduled);
    EXPECT_TRUE(after.queue.empty());
    EXPECT_TRUE(after.observers.empty());
    EXPECT_EQ(after.turn_end_callbacks, 0u);
    EXPECT_EQ(after.current_owner, after.root_owner);
    // Nodes, owners and counters stay, so handles made before the reset keep working.
    EXPECT_EQ(after.clock, before.clock);
    EXPECT_EQ(after.creation_sequence, before.creation_sequence);
    EXPECT_EQ(after.nodes, before.nodes);
    EXPECT_EQ(after.owners, before.owners);
    EXPECT_EQ(after.turn_end_hooks, 1u);
    EXPECT_TRUE(after.has_flush_scheduler);
    EXPECT_TRUE(after.has_spawner);
    // If the queued mark survived while the queue was emptied, later writes would take the effect
    // for queued already and it would never run again.
    EXPECT_FALSE(inspect_node(effect)->queued) << "the dropped effect is re-armed";
    EXPECT_EQ(inspect_node(effect)->state, NodeState::Clean);

    int queued_after_reset = 0;
    // This batch starts at depth 0, so its end is a turn end and runs the new callback. With the
    // two old levels still counted it would not be the outermost batch, and the callback would
    // wait.
    batch([&] { Runtime::defer_to_turn_end([&] { ++queued_after_reset; }); });
    EXPECT_EQ(dropped_runs, 0);
    EXPECT_EQ(queued_after_reset, 1);

    s.set(2);
    // The write before the reset asked for the first flush and this one for the second.
    EXPECT_EQ(flushes, 2) << "the cleared flag lets the next write ask for a flush again";
    Runtime::drain();
    // One run came from creation and one from this drain; the run queued before the reset was
    // dropped and is not made up.
    EXPECT_EQ(runs, 2);
  });
}

TEST(Runtime, OneShotCallbacksDroppedByResetAreDestroyedWithTheRuntimeReleased) {
  isolated([] {
    // A callback whose captures use the runtime when destroyed.
    struct UsesRuntimeOnDrop {
      bool* reached;
      ~UsesRuntimeOnDrop() {
        // Both calls go through the runtime, so the flag turns true only if the runtime can be
        // used at that moment.
        if (reached) *reached = Runtime::current_owner() == Runtime::root_owner();
      }
    };
    bool reached = false;
    // The open batch keeps the callback waiting until reset drops it.
    detail::enter_batch();
    auto guard = std::make_shared<UsesRuntimeOnDrop>(&reached);
    // The callback becomes the sole holder of the guard, so dropping the callback is what runs the
    // destructor.
    Runtime::defer_to_turn_end([g = std::move(guard)] {});
    Runtime::reset();
    EXPECT_TRUE(reached);
  });
}

TEST(Runtime, SpawnUsesTheInstalledSpawner) {
  isolated([] {
    auto noop = []() -> lumo::Task<void> { co_return; };
    EXPECT_EQ(panic_text([&] { (void)spawn(noop()); }),
              "lumo-reactive: no spawner installed (backend not started)");
    int polled = 0;
    int cancelled = 0;
    Runtime::set_spawner([&](lumo::Task<void> task) {
      // The task has no suspension point, so a single poll with an empty waker finishes it.
      task.poll(lumo::Waker());
      ++polled;
      // What the spawner returns is handed back by spawn; nothing is cancelled until the caller
      // invokes it.
      return CancelFn([&] { ++cancelled; });
    });
    CancelFn cancel = spawn(noop());
    EXPECT_EQ(polled, 1);
    EXPECT_EQ(cancelled, 0);
    cancel();
    EXPECT_EQ(cancelled, 1);
  });
}

TEST(Runtime, FlushSchedulerIsCalledOncePerBurstOfWrites) {
  isolated([] {
    int flushes = 0;
    Signal<int> s = Signal<int>::create(0);
    s.set(1);  // no scheduler yet: sets the flag, calls nothing
    EXPECT_TRUE(inspect_runtime().flush_scheduled);
    Runtime::set_flush_scheduler([&] { ++flushes; });
    s.set(2);
    EXPECT_EQ(flushes, 0) << "the flag stays set until a turn end";
    // The drain ends the turn and clears the flag, so of the next two writes the first asks for a
    // flush and the second finds the request pending: the count goes from 0 to 1.
    Runtime::drain();
    s.set(3);
    s.set(4);
    EXPECT_EQ(flushes, 1);
    Runtime::drain();
    batch([&] { s.set(5); });
    EXPECT_EQ(flushes, 1) << "writes in a batch request no flush";
    Signal<int> t = Signal<int>::create(0);
    // The first run sees 5 and writes nothing. When the batch sets 6, its end drains, the effect
    // writes to t during that drain, and the count stays at 1.
    Effect::create([&] {
      if (s.get() == 6) t.set(1);  // a write during a drain requests none either
    });
    batch([&] { s.set(6); });
    EXPECT_EQ(flushes, 1);
    EXPECT_EQ(t.get_untracked(), 1);
  });
}

TEST(Runtime, SchedulerMayUseTheRuntime) {
  isolated([] {
    Signal<int> s = Signal<int>::create(0);
    int runs = 0;
    Effect::create([&] {
      s.track();
      ++runs;
    });
    // The scheduler is called from within the write and drains on the spot, so the write must have
    // released the runtime first. One run from creation and one from this drain make 2 by the time
    // set returns.
    Runtime::set_flush_scheduler([] { Runtime::drain(); });
    s.set(1);
    EXPECT_EQ(runs, 2);
  });
}

TEST(Generation, AdvanceCancelsThePendingTaskOnce) {
  // Each advance returns the new number and calls a stored cancel function at most once. Here the
  // numbers go 1, 2, 3, and only the second advance finds something to cancel.
  Generation gen;
  EXPECT_EQ(gen.advance(), 1u) << "an empty slot only counts";
  int first_cancelled = 0;
  int second_cancelled = 0;
  gen.store_pending([&] { ++first_cancelled; });
  gen.store_pending([&] { ++second_cancelled; });  // replaces: the first is dropped uncalled
  EXPECT_EQ(first_cancelled, 0);
  EXPECT_EQ(gen.advance(), 2u);
  EXPECT_EQ(second_cancelled, 1);
  // The slot is emptied by the advance, which is why the next one leaves the counter at 1.
  EXPECT_FALSE(gen.has_pending());
  EXPECT_EQ(gen.advance(), 3u);
  EXPECT_EQ(second_cancelled, 1);
  EXPECT_EQ(gen.current(), 3u);
}

}  // namespace
}  // namespace lumo::reactive

namespace lumo::reactive {
namespace {

using lumo::testing::isolated;
using lumo::testing::panic_text;

TEST(Runtime, ReachingTheRuntimeFromInsideAnEditPanicsAndReleasesIt) {
  isolated([] {
    Signal<int> s = Signal<int>::create(1);
    Signal<int> other = Signal<int>::create(2);
    // The edit holds the runtime while its function runs, so reading even a different signal
    // inside it panics. The read fails before the assignment, so v keeps its 1.
    std::string text = panic_text([&] { s.update([&](int& v) { v = other.get(); }); });
    EXPECT_TRUE(text.starts_with("lumo-reactive: the runtime is already borrowed")) << text;
    EXPECT_EQ(s.get(), 1) << "the runtime was released and the value left as it was";
    s.set(3);
    EXPECT_EQ(s.get(), 3);
  });
}

// A replaced value is destroyed after the write released the runtime, so its destructor may use it.
TEST(Runtime, ReplacedValuesAreDestroyedWithTheRuntimeReleased) {
  isolated([] {
    // On destruction it reads a signal, which works only with the runtime free, and stores what it
    // read. A null pointer marks an object that must stay silent, such as a temporary that was
    // moved from.
    struct ReadsOnDrop {
      Signal<int> probe;
      int* seen;
      ~ReadsOnDrop() {
        if (seen) *seen = probe.get_untracked();
      }
      ReadsOnDrop(Signal<int> p, int* s) : probe(p), seen(s) {}
      ReadsOnDrop(ReadsOnDrop&& o) noexcept
          : probe(o.probe), seen(std::exchange(o.seen, nullptr)) {}
      ReadsOnDrop& operator=(ReadsOnDrop&& o) noexcept {
        probe = o.probe;
        // Assignment overwrites the target's pointer without a read, so replacing the value purely
        // by assignment would lose the old pointer and leave the result at 0.
        seen = std::exchange(o.seen, nullptr);
        return *this;
      }
    };
    Signal<int> probe = Signal<int>::create(42);
    int seen = 0;
    Signal<ReadsOnDrop> s = Signal<ReadsOnDrop>::create(ReadsOnDrop(probe, &seen));
    // The new value carries a null pointer, so the 42 can only have come from the destructor of
    // the replaced one.
    s.set(ReadsOnDrop(probe, nullptr));
    EXPECT_EQ(seen, 42);
  });
}

struct SlotRecord {
  // The default differs from zero, so reading 7 shows that the slot built its record on first
  // access.
  int value = 7;
};

TEST(ThreadSlot, AccessAfterTheThreadDestroyedItPanics) {
  std::string result;
  // The record and the probe are per-thread objects, destroyed when this thread ends. The join
  // comes before the string is read, so the probe has finished writing by then.
  std::thread([&] {
    // Constructed before the slot's first access, so destroyed after the slot's record.
    struct Probe {
      std::string* out = nullptr;
      ~Probe() {
        try {
          (void)ThreadSlot<SlotRecord>::get();
          *out = "<no panic>";
        } catch (const lumo::Panic& p) {
          *out = p.message();
        }
      }
    };
    // Thread-local objects are destroyed in reverse order of construction, so declaring this after
    // the slot's first access would let it run too early, with the record still alive.
    static thread_local Probe probe;
    probe.out = &result;
    EXPECT_EQ(ThreadSlot<SlotRecord>::get().value, 7);
    EXPECT_EQ(ThreadSlot<SlotRecord>::state(), SlotState::Alive);
  }).join();
  EXPECT_EQ(result, "lumo-reactive: per-thread state used after this thread destroyed it");
}

TEST(Effect, APanicInTheFirstRunPopsTheObserverAndReachesTheCaller) {
  isolated([] {
    Signal<int> s = Signal<int>::create(0);
    // The first run happens inside create, so its exception comes straight out of it. The observer
    // stack must be empty and the root current again afterwards, or later reads would be recorded
    // for an effect that failed.
    EXPECT_THROW(Effect::create([&] {
                   s.get();
                   throw std::runtime_error("first run failed");
                 }),
                 std::runtime_error);
    EXPECT_TRUE(inspect_runtime().observers.empty());
    EXPECT_EQ(inspect_runtime().current_owner, Runtime::root_owner());
  });
}

}  // namespace
}  // namespace lumo::reactive
