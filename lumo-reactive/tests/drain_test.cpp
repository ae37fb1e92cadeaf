// Effects, the drain's order and caps, turn-end work and batches.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "lumo/base/log.hpp"
#include "lumo/reactive/diagnostics.hpp"
#include "lumo/reactive/effect.hpp"
#include "lumo/reactive/owner.hpp"
#include "lumo/reactive/runtime.hpp"
#include "lumo/reactive/signal.hpp"
#include "lumo/testing/isolated.hpp"

namespace lumo::reactive {
namespace {

using lumo::testing::isolated;

// An owner at `depth`: a chain of children under the root owner (depth 0 is a detached owner).
OwnerKey owner_at_depth(std::uint32_t depth) {
  if (depth == 0) return Owner::new_root();
  OwnerKey owner = Runtime::root_owner();
  // Each call builds a new chain, so two effects given the same depth still sit under different
  // owners. Depth 2 makes a child of the root and then a child of that child, and returns the
  // latter.
  for (std::uint32_t d = 0; d < depth; ++d) owner = Owner::new_child_of(owner);
  return owner;
}

// The sort key of one effect. Lower values run first in both fields, and depth counts only between
// effects of equal priority.
struct EffectSpec {
  std::uint8_t priority;
  std::uint32_t depth;
};

// One scenario for the ordering test. The numbers in write_order and expected are indices into
// effects, and signal i drives effect i alone, so a logged index identifies the effect that ran.
struct OrderCase {
  const char* name;
  std::vector<EffectSpec> effects;  // created in this order; effect i reads signal i
  std::vector<int> write_order;     // signals written in one batch, in this order
  std::vector<int> expected;        // order of the re-runs
};

TEST(Drain, RunsQueuedEffectsByPriorityThenDepthThenCreation) {
  // In the first case effect 1 leads because priority 0 precedes 1, although it is the deepest.
  // Effects 2 and 0 share priority 1, so depth 1 goes before depth 2, which gives 1, 2, 0. The
  // write orders differ from the expected orders, so a plain first-written, first-run queue would
  // fail.
  const std::vector<OrderCase> cases = {
      {"priority, then depth", {{1, 2}, {0, 5}, {1, 1}}, {0, 1, 2}, {1, 2, 0}},
      {"equal keys run in creation order", {{1, 3}, {1, 3}, {1, 3}}, {2, 1, 0}, {0, 1, 2}},
      {"outer scopes first", {{1, 4}, {1, 0}, {1, 2}}, {0, 2, 1}, {1, 2, 0}},
      {"priority beats depth", {{1, 0}, {0, 9}}, {0, 1}, {1, 0}},
  };
  for (const OrderCase& c : cases) {
    SCOPED_TRACE(c.name);
    isolated([&] {
      std::vector<Signal<int>> signals;
      std::vector<int> runs;
      for (std::size_t i = 0; i < c.effects.size(); ++i) {
        Signal<int> s = Signal<int>::create(0);
        signals.push_back(s);
        // The index and the signal handle are captured by value because both are loop locals and
        // the effect runs again after the loop has ended. The log is captured by reference, since
        // it outlives the batch.
        with_owner(owner_at_depth(c.effects[i].depth), [&, i, s] {
          Effect::create(
              [&, i, s] {
                // The read comes first on each run and keeps the subscription. The creation run
                // sees 0 and logs nothing, so the log holds re-runs only.
                if (s.get() != 0) runs.push_back(static_cast<int>(i));
              },
              c.effects[i].priority);
        });
      }
      // The batch collects all writes before anything runs, so the drain at its end sees the
      // complete queue and has to order it. No explicit drain call is needed.
      batch([&] {
        for (int w : c.write_order) signals[w].set(1);
      });
      EXPECT_EQ(runs, c.expected);
    });
  }
}

// One signal read and written by its own effect: the effect re-queues itself on every run.
TEST(Drain, CapsReRunsAt100PerRoundWithOneWarningNamingTheEffect) {
  isolated([] {
    log::Capture capture(log::Level::Warn);
    Signal<int> s = Signal<int>::create(0);
    int runs = 0;
    // The location is taken once and handed to the effect explicitly, so the expected warning can
    // be built from the same file, line and column.
    std::source_location created = std::source_location::current();
    ReactiveKey effect = Effect::create(
        [&] {
          ++runs;
          int v = s.get();
          s.set(v + 1);
        },
        1, created);
    // The creation run has already written the signal it read, so the effect is queued again here.
    // That pending run waits for the drain instead of recursing inside creation.
    EXPECT_EQ(runs, 1);
    Runtime::drain();
    EXPECT_EQ(runs, 101) << "one run at creation, then 100 in the drain";
    std::string warning =
        "lumo-reactive: effect created at " + std::string(created.file_name()) + ":" +
        std::to_string(created.line()) + ":" + std::to_string(created.column()) +
        " exceeded the re-run cap; skipping it for the rest of this drain (the next "
        "source write re-arms it)";
    ASSERT_EQ(capture.entries().size(), 1u);
    EXPECT_EQ(capture.entries()[0].message, warning);
    EXPECT_EQ(capture.entries()[0].target, "lumo_reactive");
    auto info = inspect_node(effect);
    ASSERT_TRUE(info);
    // The last permitted run wrote the signal once more, yet the effect ends up clean and out of
    // the queue. Without that, the next drain would pick it up with no new write.
    EXPECT_EQ(info->state, NodeState::Clean);
    EXPECT_FALSE(info->queued);

    s.set(0);  // re-arms it
    Runtime::drain();
    // The allowance starts afresh in the new drain: 101 earlier runs plus another 100 make 201.
    // The second drain also adds its own warning.
    EXPECT_EQ(runs, 201);
    EXPECT_EQ(capture.count("exceeded the re-run cap"), 2u) << "once per drain";
  });
}

// A turn-end hook that schedules new work each time would keep a drain going forever. The drain
// stops after eight rounds and leaves the remaining work queued instead of dropping it.
TEST(Drain, RoundLimitDefersTheRestToTheNextTurn) {
  isolated([] {
    log::Capture capture(log::Level::Warn);
    Signal<std::uint64_t> tick = Signal<std::uint64_t>::create(0);
    int effect_runs = 0;
    int hook_runs = 0;
    ReactiveKey effect = Effect::create([&] {
      tick.track();
      ++effect_runs;
    });
    Runtime::add_turn_end_hook([&] {
      ++hook_runs;
      tick.bump();  // schedules work at every turn end
    });
    // This write queues the effect for round one. The hook then bumps the signal at the end of
    // each round, which queues the effect for the following one. After eight rounds the effect has
    // run 1 + 8 times, and the eighth bump is the work left over.
    tick.bump();
    Runtime::drain();
    EXPECT_EQ(hook_runs, 8);
    EXPECT_EQ(effect_runs, 1 + 8);
    EXPECT_EQ(
        capture.count("lumo-reactive: turn-end callbacks still scheduling work after 8 rounds; "
                      "deferring the rest to the next turn"),
        1u);
    RuntimeInfo rt = inspect_runtime();
    EXPECT_FALSE(rt.draining);
    EXPECT_EQ(rt.queue, std::vector<ReactiveKey>{effect}) << "the effect stays queued";
  });
}

// Checks the phases of one round. The hook is registered before anything else and still logs last,
// so the order comes from the phase and not from registration.
TEST(Drain, TurnEndOrderIsEffectsThenOneShotCallbacksThenHooks) {
  isolated([] {
    std::vector<std::string> log;
    Signal<int> a = Signal<int>::create(0);
    Signal<int> b = Signal<int>::create(0);
    Runtime::add_turn_end_hook([&] { log.push_back("hook"); });
    Effect::create([&] {
      // Returning after the read leaves the effect subscribed while keeping the creation run out
      // of the log.
      if (a.get() == 0) return;
      log.push_back("effect a");
      // A false result means the runtime has taken the callback and will run it at the turn end.
      // It is accepted here because a drain is running.
      EXPECT_FALSE(Runtime::defer_to_turn_end([&] { log.push_back("one-shot"); }));
      // This write queues the second effect while effects are still being run, so that effect logs
      // before the one-shot callback, although the callback was deferred earlier.
      b.set(1);  // joins the current effect phase
    });
    Effect::create([&] {
      if (b.get() != 0) log.push_back("effect b");
    });
    a.set(1);
    Runtime::drain();
    EXPECT_EQ(log, (std::vector<std::string>{"effect a", "effect b", "one-shot", "hook"}));
  });
}

TEST(Drain, TurnEndWriteCausesASecondRound) {
  isolated([] {
    Signal<int> s = Signal<int>::create(0);
    std::vector<int> seen;
    Effect::create([&] { seen.push_back(s.get()); });
    // The batch holds no write, only a deferred callback, and its end still drains. The callback
    // sets 7 at the first round's turn end, and the effect sees it in the second round, so the
    // values seen are 0 from creation and then 7.
    batch([&] { Runtime::defer_to_turn_end([&] { s.set(7); }); });
    EXPECT_EQ(seen, (std::vector<int>{0, 7}));
  });
}

// With no batch open and no drain running, the call returns true and keeps nothing. A caller that
// ignores the result loses the callback, because a later drain does not run it either.
TEST(Drain, DeferToTurnEndOutsideBatchesAndDrainsStoresNothing) {
  isolated([] {
    int ran = 0;
    EXPECT_TRUE(Runtime::defer_to_turn_end([&] { ++ran; }));
    EXPECT_EQ(inspect_runtime().turn_end_callbacks, 0u);
    Runtime::drain();
    EXPECT_EQ(ran, 0);
  });
}

TEST(Drain, NestedDrainReturnsAtOnce) {
  isolated([] {
    std::vector<std::string> log;
    Signal<int> a = Signal<int>::create(0);
    Signal<int> b = Signal<int>::create(0);
    Effect::create([&] {
      if (a.get() == 0) return;
      b.set(1);
      // The nested call returns without running the effect that the write above has just queued.
      // If it drained here, "b" would be logged before "a done".
      Runtime::drain();  // the running drain picks b's effect up later
      log.push_back("a done");
    });
    Effect::create([&] {
      if (b.get() != 0) log.push_back("b");
    });
    a.set(1);
    Runtime::drain();
    EXPECT_EQ(log, (std::vector<std::string>{"a done", "b"}));
  });
}

// An effect can be disposed between the write that queues it and the drain. The drain must then
// skip its body, whose captures may be gone, and leave no entry for it in the queue.
TEST(Drain, SkipsAnEffectDisposedAfterItWasQueued) {
  isolated([] {
    Signal<int> s = Signal<int>::create(0);
    OwnerKey scope = Owner::create();
    int runs = 0;
    with_owner(scope, [&] {
      Effect::create([&] {
        s.track();
        ++runs;
      });
    });
    // Outside a batch a write only queues the effect, which leaves room to dispose the scope
    // before the drain.
    s.set(1);
    Owner::dispose(scope);
    Runtime::drain();
    EXPECT_EQ(runs, 1);
    EXPECT_TRUE(inspect_runtime().queue.empty());
  });
}

// Sources are taken from the latest run: repeated reads of one signal make one edge, and a signal
// on the branch not taken loses its subscriber.
TEST(Drain, RebuildsDependenciesFromTheLastRun) {
  isolated([] {
    Signal<bool> use_a = Signal<bool>::create(true);
    Signal<int> a = Signal<int>::create(0);
    Signal<int> b = Signal<int>::create(0);
    int runs = 0;
    ReactiveKey effect = Effect::create([&] {
      ++runs;
      if (use_a.get()) {
        a.get();
        a.get();
        a.get();
      } else {
        b.get();
      }
    });
    auto info = inspect_node(effect);
    EXPECT_EQ(info->sources, (std::vector<ReactiveKey>{use_a.key(), a.key()}))
        << "each source once";
    EXPECT_EQ(inspect_node(a.key())->subscribers, std::vector<ReactiveKey>{effect});

    // The re-run reads use_a and b, so the edge to a is removed on both sides. The later write to
    // a therefore finds no subscriber and the count stays at 2, while the write to b raises it to
    // 3.
    use_a.set(false);
    Runtime::drain();
    EXPECT_EQ(runs, 2);
    EXPECT_TRUE(inspect_node(a.key())->subscribers.empty());
    a.set(5);
    Runtime::drain();
    EXPECT_EQ(runs, 2) << "a is no longer read";
    b.set(5);
    Runtime::drain();
    EXPECT_EQ(runs, 3);
  });
}

// The second write finds the effect already queued and adds no further entry, so the two writes
// cost one re-run: one run at creation and one in the drain.
TEST(Drain, TwoWritesBeforeADrainQueueTheEffectOnce) {
  isolated([] {
    Signal<int> s = Signal<int>::create(0);
    int runs = 0;
    ReactiveKey effect = Effect::create([&] {
      s.track();
      ++runs;
    });
    s.set(1);
    s.set(2);
    EXPECT_EQ(inspect_runtime().queue, std::vector<ReactiveKey>{effect});
    EXPECT_EQ(inspect_node(effect)->state, NodeState::Dirty);
    Runtime::drain();
    EXPECT_EQ(runs, 2);
  });
}

// Creation runs the body at once, because the first run is what records the sources. A batch
// delays re-runs but not this first run, and its end does not run the effect again.
TEST(Drain, AnEffectRunsAtCreationEvenInsideABatch) {
  isolated([] {
    int runs = 0;
    batch([&] {
      Effect::create([&] { ++runs; });
      EXPECT_EQ(runs, 1);
    });
    EXPECT_EQ(runs, 1);
  });
}

// A panic in an effect body unwinds the drain; the recovery then re-arms what the drain did not
// reach.
TEST(Drain, PanicInAnEffectLeavesEffectsReArmedAfterReset) {
  isolated([] {
    Signal<int> s = Signal<int>::create(0);
    bool fail = false;
    int later_runs = 0;
    // This effect is created before the other one with the same owner and priority, so it runs
    // first in the drain and its exception stops the drain before the later effect is reached.
    Effect::create([&] {
      s.track();
      if (fail) throw std::runtime_error("body failed");
    });
    ReactiveKey later = Effect::create([&] {
      s.track();
      ++later_runs;
    });
    fail = true;
    s.set(1);
    EXPECT_THROW(Runtime::drain(), std::runtime_error);
    EXPECT_TRUE(inspect_runtime().draining)
        << "the unwinding drain leaves its flag for the recovery";
    EXPECT_TRUE(inspect_runtime().observers.empty());
    // The reset discards the pending run of the later effect instead of performing it. The final
    // count of 2 is its creation run plus the run after the next write, and it would be 3 if the
    // reset had run it as well.
    Runtime::reset();
    auto info = inspect_node(later);
    EXPECT_FALSE(info->queued);
    EXPECT_EQ(info->state, NodeState::Clean);

    fail = false;
    s.set(2);
    Runtime::drain();
    EXPECT_EQ(later_runs, 2) << "the effect the failed drain never reached reacts again";
  });
}

// A re-run that throws keeps what the effect depended on: whether it throws before its first read
// or half way, the next write to any source of its last complete run runs it again.
TEST(Drain, AnEffectWhoseRunThrowsKeepsItsSourcesAndRunsAgain) {
  struct Case {
    const char* name;
    int reads_before_throw;  // of a, b, c (in that order) on the failing run
  };
  const std::vector<Case> cases = {{"before its first read", 0}, {"after one read", 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    isolated([&] {
      Signal<int> a = Signal<int>::create(0), b = Signal<int>::create(0),
                  d = Signal<int>::create(0);
      bool fail = false;
      int runs = 0;
      ReactiveKey effect = Effect::create([&] {
        ++runs;
        // The creation run has fail unset and records all three signals. On the failing run the
        // throw comes either here, with nothing read, or after the first read below, when only
        // part of the list has been read again.
        if (fail && c.reads_before_throw == 0) throw std::runtime_error("failed");
        a.track();
        if (fail) throw std::runtime_error("failed");
        b.track();
        d.track();
      });
      fail = true;
      a.set(1);
      EXPECT_THROW(Runtime::drain(), std::runtime_error);
      Runtime::reset();
      // The full list must survive the failed run. If only the reads before the throw were kept,
      // the effect would stop reacting to b and d, and in the first case to all three signals.
      EXPECT_EQ(inspect_node(effect)->sources,
                (std::vector<ReactiveKey>{a.key(), b.key(), d.key()}));
      fail = false;
      // Writing the sources one at a time shows that each edge works by itself, with one re-run
      // per write. The check after the loop shows that these complete runs neither duplicated nor
      // reordered the sources.
      for (Signal<int> source : {a, b, d}) {
        int before = runs;
        source.set(source.get_untracked() + 1);
        Runtime::drain();
        EXPECT_EQ(runs, before + 1);
      }
      EXPECT_EQ(inspect_node(effect)->sources,
                (std::vector<ReactiveKey>{a.key(), b.key(), d.key()}));
    });
  }
}

// Nodes that a re-run creates belong to the effect's owner, not to the owner that happens to be
// current when the drain runs, so disposing the effect's owner takes them along.
TEST(Drain, ReRunsCreateTheirNodesUnderTheEffectsOwner) {
  isolated([] {
    Signal<int> trigger = Signal<int>::create(0);
    OwnerKey effect_owner = Owner::create();
    OwnerKey elsewhere = Owner::create();
    std::vector<Signal<int>> made;
    with_owner(effect_owner, [&] {
      Effect::create([&] {
        // Each run adds one signal, so made[0] comes from creation and made[1] from the re-run.
        // The read of the trigger in the argument is what subscribes the effect.
        made.push_back(Signal<int>::create(trigger.get()));
        EXPECT_EQ(Runtime::current_owner(), effect_owner);
      });
    });
    // The batch ends while the other owner is current, so the drain starts under that owner. The
    // runtime has to switch to the effect's owner for the body and switch back afterwards.
    with_owner(elsewhere, [&] { batch([&] { trigger.set(1); }); });  // the drain runs in here
    ASSERT_EQ(made.size(), 2u);
    EXPECT_EQ(inspect_node(made[1].key())->owner, effect_owner);
    EXPECT_EQ(Runtime::current_owner(), Runtime::root_owner());
    Owner::dispose(effect_owner);
    // A disposed node has no info, so the empty result shows that the signal from the re-run went
    // with the effect's owner.
    EXPECT_FALSE(inspect_node(made[1].key()));
  });
}

// Turn-end work that opens a batch must not start a drain inside the running one: its effects run
// in the running drain's next round, and the round limit still bounds it all.
TEST(Drain, TurnEndBatchesDoNotNestDrains) {
  isolated([] {
    log::Capture capture(log::Level::Warn);
    Signal<int> s = Signal<int>::create(0);
    int effect_runs = 0;
    Effect::create([&] {
      s.track();
      ++effect_runs;
    });
    int nesting = 0;
    int deepest = 0;
    int hook_runs = 0;
    // The nesting counter is raised on entry and lowered on exit, so deepest would reach 2 if a
    // hook were entered again before it returned.
    Runtime::add_turn_end_hook([&] {
      ++nesting;
      deepest = std::max(deepest, nesting);
      ++hook_runs;
      // The end of this batch leaves its queued effect to the drain already in progress. Draining
      // here would run the hooks again from inside a hook, and the round limit would no longer
      // bound the work.
      batch([&] { s.set(hook_runs); });  // keeps scheduling work every turn end
      --nesting;
    });
    s.set(100);
    Runtime::drain();
    EXPECT_EQ(deepest, 1) << "a turn end never runs inside another";
    EXPECT_EQ(hook_runs, 8);
    EXPECT_EQ(effect_runs, 1 + 8) << "the write of each turn end runs in the next round";
    EXPECT_EQ(capture.count("lumo-reactive: turn-end callbacks still scheduling work after 8 "
                            "rounds; deferring the rest to the next turn"),
              1u);
    EXPECT_FALSE(inspect_runtime().draining);
  });
}

// A callback deferred by a batch that a turn end opened runs in the same drain.
TEST(Drain, CallbacksDeferredDuringTheTurnEndRunInTheNextRound) {
  isolated([] {
    bool deferred_ran = false;
    bool once = false;
    Runtime::add_turn_end_hook([&] {
      // The exchange returns the old flag, so the first call goes on and later calls return at
      // once. Without it the hook would defer a new callback in every round.
      if (std::exchange(once, true)) return;
      batch([&] { EXPECT_FALSE(Runtime::defer_to_turn_end([&] { deferred_ran = true; })); });
    });
    // The flush reaches the turn end and runs the hook although no effect is queued. The callback
    // deferred there runs before the flush returns, which leaves the callback count at 0.
    Runtime::flush_now();
    EXPECT_TRUE(deferred_ran);
    EXPECT_EQ(inspect_runtime().turn_end_callbacks, 0u);
  });
}

// The flush runs queued effects although a batch is still open, and it leaves the depth at 1 so
// that the batch can still close normally.
TEST(Drain, FlushNowDrainsInsideABatchAndKeepsItsDepth) {
  isolated([] {
    Signal<int> s = Signal<int>::create(0);
    int runs = 0;
    Effect::create([&] {
      s.track();
      ++runs;
    });
    batch([&] {
      s.set(1);
      Runtime::flush_now();
      EXPECT_EQ(runs, 2);
      EXPECT_EQ(inspect_runtime().batch_depth, 1u);
    });
  });
}

// Only the end of the outermost batch drains. The writes from both levels then reach the effect in
// a single re-run.
TEST(Batch, NestedBatchesRunTheEffectOnceAfterTheOuterEnds) {
  isolated([] {
    Signal<int> a = Signal<int>::create(0);
    Signal<int> b = Signal<int>::create(0);
    int runs = 0;
    Effect::create([&] {
      a.track();
      b.track();
      ++runs;
    });
    batch([&] {
      batch([&] { a.set(1); });
      EXPECT_EQ(runs, 1) << "the inner batch's end does not drain";
      b.set(1);
    });
    EXPECT_EQ(runs, 2);
  });
}

// A batch that queued nothing skips the drain altogether, so even the hooks do not run. One
// deferred callback counts as work and brings on a full turn end, hooks included.
TEST(Batch, EmptyBatchDrainsNothingAndACallbackOnlyBatchDrains) {
  isolated([] {
    int hooks = 0;
    Runtime::add_turn_end_hook([&] { ++hooks; });
    batch([] {});
    EXPECT_EQ(hooks, 0);
    int ran = 0;
    batch([&] { Runtime::defer_to_turn_end([&] { ++ran; }); });
    EXPECT_EQ(ran, 1);
    EXPECT_EQ(hooks, 1);
  });
}

TEST(Batch, BatchInsideAnEffectLeavesItsWorkToTheRunningDrain) {
  isolated([] {
    std::vector<std::string> log;
    Signal<int> a = Signal<int>::create(0);
    Signal<int> b = Signal<int>::create(0);
    Effect::create([&] {
      if (a.get() == 0) return;
      // Closing this batch returns the depth to zero while a drain is running, and the drain keeps
      // the queued work. The second effect therefore logs only after this body has finished.
      batch([&] { b.set(1); });
      log.push_back("a done");
    });
    Effect::create([&] {
      if (b.get() != 0) log.push_back("b");
    });
    a.set(1);
    Runtime::drain();
    EXPECT_EQ(log, (std::vector<std::string>{"a done", "b"}));
  });
}

TEST(Batch, PanicRestoresTheDepthAndTheEffectRunsAtTheNextDrain) {
  isolated([] {
    Signal<int> s = Signal<int>::create(0);
    int runs = 0;
    Effect::create([&] {
      s.track();
      ++runs;
    });
    batch([&] {
      // The exception leaves the inner batch and is caught inside the outer one. The depth must go
      // back to 1 on the way out, while the write made before the throw stays queued.
      EXPECT_THROW(batch([&] {
                     s.set(1);
                     throw std::runtime_error("handler failed");
                   }),
                   std::runtime_error);
      EXPECT_EQ(inspect_runtime().batch_depth, 1u);
    });
    EXPECT_EQ(runs, 2) << "queued by the failed batch, drained by the outer one";

    // Here the outermost batch fails. Its depth returns to 0 but its end does not drain, so effect
    // bodies do not run during unwinding. The queued effect waits for the explicit drain below.
    EXPECT_THROW(batch([&] {
                   s.set(2);
                   throw std::runtime_error("handler failed");
                 }),
                 std::runtime_error);
    EXPECT_EQ(inspect_runtime().batch_depth, 0u);
    EXPECT_EQ(runs, 2) << "nothing runs while the panic unwinds";
    Runtime::drain();
    EXPECT_EQ(runs, 3);
  });
}

TEST(Batch, ResetInsideABatchLeavesTheDepthAtZeroAndStillDrains) {
  isolated([] {
    Signal<int> s = Signal<int>::create(0);
    int runs = 0;
    Effect::create([&] {
      s.track();
      ++runs;
    });
    batch([&] {
      // The reset sets the depth to 0 while the batch is still open. The end of the batch must
      // cope with that and not take the depth below zero, and the effect must still run for the
      // write that follows.
      Runtime::reset();
      s.set(1);  // depth 0 now: this write also asks for a flush
    });
    EXPECT_EQ(inspect_runtime().batch_depth, 0u);
    EXPECT_EQ(runs, 2);
  });
}

}  // namespace
}  // namespace lumo::reactive

namespace lumo::reactive {
namespace {

// Random reads, writes and disposals over a small graph; after every step each edge is present in
// both directions exactly once (the edge lists fix their back positions on every swap removal), and
// each effect's sources are exactly what its last run read, in first-read order (re-runs relink
// their sources in place as the read order and the read set change).
TEST(Graph, EdgesStayConsistentUnderRandomChurn) {
  lumo::testing::isolated([] {
    // The fixed seed makes each run of the test repeat the same steps, so a failure can be
    // reproduced. The shifts form a xorshift generator, which needs a nonzero state because zero
    // would stay zero.
    std::uint64_t seed = 0x9E3779B97F4A7C15ull;
    auto next = [&seed](std::uint64_t bound) {
      seed ^= seed << 13;
      seed ^= seed >> 7;
      seed ^= seed << 17;
      return seed % bound;
    };
    std::vector<Signal<std::uint64_t>> signals;
    for (int i = 0; i < 12; ++i) signals.push_back(Signal<std::uint64_t>::create(0));
    std::vector<OwnerKey> scopes;
    std::vector<ReactiveKey> effects;
    // Each list is shared between this vector and the effect's closure, so the effect can rewrite
    // it on a re-run and the check sees the result. Growth of the outer vector does not move the
    // inner lists.
    std::vector<std::shared_ptr<std::vector<ReactiveKey>>> reads;  // of each effect's last run

    auto check = [&] {
      std::vector<ReactiveKey> nodes;
      for (auto& s : signals) nodes.push_back(s.key());
      nodes.insert(nodes.end(), effects.begin(), effects.end());
      for (ReactiveKey n : nodes) {
        auto info = inspect_node(n);
        // Handles of disposed effects stay in the effects vector, so that its positions keep
        // matching those in reads. Such nodes have no info and are skipped.
        if (!info) continue;
        for (ReactiveKey src : info->sources) {
          auto s = inspect_node(src);
          ASSERT_TRUE(s) << "an edge to a disposed node";
          EXPECT_EQ(std::count(s->subscribers.begin(), s->subscribers.end(), n), 1);
          EXPECT_EQ(std::count(info->sources.begin(), info->sources.end(), src), 1);
        }
        auto at = std::find(effects.begin(), effects.end(), n);
        // Signals are not found in the effects vector, so only effects are compared with their
        // recorded reads. The comparison includes the order.
        if (at != effects.end()) {
          EXPECT_EQ(info->sources, *reads[at - effects.begin()]);
        }
        for (ReactiveKey sub : info->subscribers) {
          auto s = inspect_node(sub);
          ASSERT_TRUE(s) << "an edge to a disposed node";
          EXPECT_EQ(std::count(s->sources.begin(), s->sources.end(), n), 1);
        }
      }
    };

    for (int step = 0; step < 400; ++step) {
      switch (next(4)) {
        case 0: {  // a new effect reading a data-dependent subset
          OwnerKey scope = Owner::create();
          scopes.push_back(scope);
          std::uint64_t pick = next(1u << 12);
          auto read = std::make_shared<std::vector<ReactiveKey>>();
          reads.push_back(read);
          // Each effect gets a scope of its own, so disposing one scope removes one effect. The
          // closure takes pick and the list by value because both are locals of this step.
          effects.push_back(with_owner(scope, [&, pick, read] {
            return Effect::create([&signals, pick, read] {
              // Assigning drops the reads of the previous run and starts the list with signal 0,
              // which is read first on each run.
              read->assign({signals[0].key()});
              std::uint64_t mask = pick ^ signals[0].get();
              // A subset of the others, starting at a value-dependent place and wrapping around;
              // some are read twice.
              std::size_t n = signals.size() - 1;
              for (std::size_t j = 0; j < n; ++j) {
                // The index visits 1 to 11 once each, starting at a place set by the mask. With
                // mask 2050, whose set bits are 1 and 11, the remainder by 11 is 4, so the walk
                // starts at 5 and reads signal 11 before signal 1.
                std::size_t i = 1 + (j + mask) % n;
                if (!(mask & (1u << i))) continue;
                signals[i].get();
                read->push_back(signals[i].key());
                if (mask & (1u << (i + 13))) signals[i].get();
              }
            });
          }));
          break;
        }
        case 1:
        case 2: signals[next(signals.size())].bump(); break;
        case 3:
          // Disposed scopes stay in the vector, so one may be picked again and disposed twice. The
          // check for an empty vector also keeps next from dividing by zero.
          if (!scopes.empty()) Owner::dispose(scopes[next(scopes.size())]);
          break;
      }
      // The drain must come before the check, since an effect that is still queued would be
      // compared by the reads of an outdated run.
      Runtime::drain();
      check();
      // A failed ASSERT inside check returns only from that lambda, so the loop has to stop here
      // itself. It ends at the first bad step instead of repeating the failure in later ones.
      if (::testing::Test::HasFailure()) return;
    }
  });
}

}  // namespace
}  // namespace lumo::reactive
