// Derived values: kept until a signal they read changes, with the reader subscribed either way.

#include "lumo/reactive/derived.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "lumo/reactive/diagnostics.hpp"
#include "lumo/reactive/effect.hpp"
#include "lumo/reactive/owner.hpp"
#include "lumo/reactive/runtime.hpp"
#include "lumo/reactive/signal.hpp"
#include "lumo/testing/isolated.hpp"

namespace lumo::reactive {
namespace {

using lumo::testing::isolated;

// A derived sum over two signals, with a count of its computations.
struct SumFixture {
  Signal<int> a = Signal<int>::create(1);
  Signal<int> b = Signal<int>::create(2);
  Signal<int> other = Signal<int>::create(0);
  Signal<bool> use_b = Signal<bool>::create(true);
  Derived<int> sum;
  int runs = 0;

  int get() {
    return sum.get([this] {
      ++runs;
      return a.get() + (use_b.get() ? b.get() : 0);
    });
  }
};

// What makes a kept value stale, and what does not. Each case starts from a sum computed once.
TEST(Derived, KeptUntilASignalItReadChanges) {
  struct Case {
    const char* name;
    std::function<void(SumFixture&)> change;
    bool recomputes;
    int value;
  };
  const std::vector<Case> cases = {
      {"nothing changed", [](SumFixture&) {}, false, 3},
      {"a source written", [](SumFixture& f) { f.b.set(5); }, true, 6},
      {"a source set to its own value", [](SumFixture& f) { f.a.set_if_changed(1); }, false, 3},
      {"a source written back to the same value", [](SumFixture& f) { f.a.set(1); }, true, 3},
      {"a signal it never read", [](SumFixture& f) { f.other.set(9); }, false, 3},
      {"invalidated", [](SumFixture& f) { f.sum.invalidate(); }, true, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    isolated([&] {
      SumFixture f;
      ASSERT_EQ(f.get(), 3);
      c.change(f);
      EXPECT_EQ(f.get(), c.value);
      EXPECT_EQ(f.runs, c.recomputes ? 2 : 1);
      EXPECT_EQ(f.get(), c.value);
      EXPECT_EQ(f.runs, c.recomputes ? 2 : 1) << "kept again after the recomputation";
    });
  }
}

// A branch not taken is not a source: after the sum stops reading `b`, writes to `b` keep it, and
// once it reads `b` again they do not.
TEST(Derived, FollowsTheBranchTakenLastTime) {
  isolated([] {
    SumFixture f;
    EXPECT_EQ(f.get(), 3);
    f.use_b.set(false);
    EXPECT_EQ(f.get(), 1);
    f.b.set(10);
    EXPECT_EQ(f.get(), 1);
    EXPECT_EQ(f.runs, 2);
    f.use_b.set(true);
    EXPECT_EQ(f.get(), 11);
    f.b.set(20);
    EXPECT_EQ(f.get(), 21);
    EXPECT_EQ(f.runs, 4);
  });
}

// A source that is disposed makes the kept value stale (the closure would read something else now).
TEST(Derived, DisposedSourceRecomputes) {
  isolated([] {
    OwnerKey scope = Owner::create();
    Signal<int> gone = Signal<int>::create_in(scope, 4);
    Derived<int> d;
    int runs = 0;
    auto get = [&] {
      return d.get([&] {
        ++runs;
        return gone.try_with([](const int& v) { return v; }).value_or(-1);
      });
    };
    EXPECT_EQ(get(), 4);
    Owner::dispose(scope);
    EXPECT_EQ(get(), -1);
    EXPECT_EQ(runs, 2);
  });
}

// An effect that reads the derived value is subscribed to its sources also when the value was kept:
//
//   a ──┐
//        ├─ sum (kept) ── effect ── other
//   b ──┘
//
// The effect re-runs for `other` without recomputing the sum, and still re-runs when `a` changes.
TEST(Derived, ReaderStaysSubscribedWhenTheValueIsKept) {
  isolated([] {
    SumFixture f;
    int effect_runs = 0;
    int seen = 0;
    ReactiveKey effect = Effect::create([&] {
      ++effect_runs;
      (void)f.other.get();
      seen = f.get();
    });
    EXPECT_EQ(seen, 3);
    f.other.set(1);
    Runtime::drain();
    EXPECT_EQ(effect_runs, 2);
    EXPECT_EQ(f.runs, 1) << "kept across the effect's re-run";
    EXPECT_EQ(inspect_node(effect)->sources.size(), 4u) << "other, a, use_b and b";

    f.a.set(10);
    Runtime::drain();
    EXPECT_EQ(effect_runs, 3);
    EXPECT_EQ(seen, 12);
    EXPECT_EQ(f.runs, 2);
  });
}

// A closure that throws keeps nothing: the next call runs it again, and the observer stack is left
// as it was.
TEST(Derived, ThrowingClosureKeepsNothing) {
  isolated([] {
    Signal<int> s = Signal<int>::create(1);
    Derived<int> d;
    bool fail = true;
    int runs = 0;
    auto compute = [&] {
      ++runs;
      const int v = s.get();
      if (fail) throw std::runtime_error("no value");
      return v;
    };
    EXPECT_THROW((void)d.get(compute), std::runtime_error);
    EXPECT_TRUE(inspect_runtime().observers.empty());
    fail = false;
    EXPECT_EQ(d.get(compute), 1);
    EXPECT_EQ(d.get(compute), 1);
    EXPECT_EQ(runs, 2);
  });
}

// The recording node goes with the owner that was current at the first call; a later call makes a
// new one and computes again.
TEST(Derived, RecorderGoesWithItsOwner) {
  isolated([] {
    Signal<int> s = Signal<int>::create(7);
    Derived<int> d;
    int runs = 0;
    auto compute = [&] {
      ++runs;
      return s.get();
    };
    OwnerKey scope = Owner::create();
    const std::size_t nodes_before = inspect_runtime().nodes;
    with_owner(scope, [&] { EXPECT_EQ(d.get(compute), 7); });
    EXPECT_EQ(inspect_owner(scope)->nodes.size(), 1u);
    Owner::dispose(scope);
    EXPECT_EQ(inspect_runtime().nodes, nodes_before);
    EXPECT_EQ(d.get(compute), 7);
    EXPECT_EQ(runs, 2);
  });
}

}  // namespace
}  // namespace lumo::reactive
