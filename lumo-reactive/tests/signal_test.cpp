// Signals: creation, tracked and untracked reads, the write path and its failures.

#include "lumo/reactive/signal.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "lumo/reactive/diagnostics.hpp"
#include "lumo/reactive/effect.hpp"
#include "lumo/reactive/owner.hpp"
#include "lumo/reactive/runtime.hpp"
#include "lumo/testing/isolated.hpp"

namespace lumo::reactive {
namespace {

using lumo::testing::isolated;
using lumo::testing::panic_text;

std::string disposed_text(const std::source_location& created) {
  return "lumo-reactive: read of disposed Signal created at " + std::string(created.file_name()) +
         ":" + std::to_string(created.line()) + ":" + std::to_string(created.column()) +
         " (use try_with in closures that can outlive their scope)";
}

constexpr const char* kInFlight =
    "lumo-reactive: wrote to a Signal while a with()/try_with() read of it is still in flight — "
    "the "
    "write would be lost. Finish the read closure first (copy the value out with get()) and write "
    "after "
    "it returns.";

TEST(Signal, ReadsOfADisposedSignalNameItsCreation) {
  isolated([] {
    OwnerKey scope = Owner::create();
    Signal<std::string> s = with_owner(scope, [] { return Signal<std::string>::create("x"); });
    Owner::dispose(scope);

    struct Case {
      const char* name;
      std::function<void()> read;
    };
    const std::vector<Case> cases = {
        {"get", [&] { (void)s.get(); }},
        {"with", [&] { s.with([](const std::string&) {}); }},
        {"get_untracked", [&] { (void)s.get_untracked(); }},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      EXPECT_EQ(panic_text(c.read), disposed_text(s.location()));
      EXPECT_TRUE(inspect_runtime().observers.empty()) << "the untracked marker is removed";
    }
    EXPECT_FALSE(s.try_with([](const std::string& v) { return v; }).has_value());
    EXPECT_FALSE(s.try_with([](const std::string&) {}));
  });
}

// Failures are reported where the failing read or write was called, not inside the runtime.
TEST(Signal, PanicsNameTheCallersLocation) {
  isolated([] {
    OwnerKey scope = Owner::create();
    Signal<std::string> gone = with_owner(scope, [] { return Signal<std::string>::create("x"); });
    Signal<int> gone_int = with_owner(scope, [] { return Signal<int>::create(1); });
    Owner::dispose(scope);
    Signal<int> live = Signal<int>::create(1);

    // Each case notes the line of its failing call in `line`, on that same line.
    std::uint_least32_t line = 0;
    struct Case {
      const char* name;
      std::function<void()> call;
    };
    // clang-format off
    const std::vector<Case> cases = {
        {"get of a text", [&] { line = std::source_location::current().line(); (void)gone.get(); }},
        {"get of a plain value", [&] { line = std::source_location::current().line(); (void)gone_int.get(); }},
        {"with", [&] { line = std::source_location::current().line(); gone.with([](auto&) {}); }},
        {"set in its own read", [&] { live.with([&](int) { line = std::source_location::current().line(); live.set(2); }); }},
    };
    // clang-format on
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      try {
        c.call();
        ADD_FAILURE() << "no panic";
      } catch (const LocatedPanic& p) {
        EXPECT_STREQ(p.where().file_name(), std::source_location::current().file_name());
        EXPECT_EQ(p.where().line(), line);
      }
    }
  });
}

TEST(Signal, LocationIsTheCreatingCall) {
  isolated([] {
    std::source_location here = std::source_location::current();
    Signal<int> s = Signal<int>::create(0);
    EXPECT_EQ(s.location().line(), here.line() + 1);
    EXPECT_STREQ(s.location().file_name(), here.file_name());
  });
}

TEST(Signal, WriteInsideItsOwnReadIsRefusedAndChangesNothing) {
  isolated([] {
    Signal<std::uint64_t> s = Signal<std::uint64_t>::create(1);
    Signal<std::uint64_t> other = Signal<std::uint64_t>::create(1);
    struct Case {
      const char* name;
      std::function<void()> write;
    };
    const std::vector<Case> cases = {
        {"set", [&] { s.set(9); }},
        {"set_if_changed", [&] { s.set_if_changed(9); }},
        {"update", [&] { s.update([](std::uint64_t& v) { v = 9; }); }},
        {"bump", [&] { s.bump(); }},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      std::uint64_t clock = inspect_runtime().clock;
      EXPECT_EQ(panic_text([&] { s.with([&](std::uint64_t) { c.write(); }); }), kInFlight);
      EXPECT_EQ(s.get(), 1u);
      EXPECT_EQ(inspect_runtime().clock, clock);
    }
    s.with([&](std::uint64_t v) { other.set(v + 1); });  // another signal is fine
    EXPECT_EQ(other.get(), 2u);
    s.set(s.get() + 1);  // after the read returned
    EXPECT_EQ(s.get(), 2u);
  });
}

TEST(Signal, WritesThroughStaleHandlesAreDroppedSilently) {
  isolated([] {
    OwnerKey scope = Owner::create();
    Signal<std::string> old = with_owner(scope, [] { return Signal<std::string>::create("old"); });
    Owner::dispose(scope);
    Signal<std::string> reuser = Signal<std::string>::create("new");
    ASSERT_EQ(reuser.key().index, old.key().index) << "the slot was reused";
    std::uint64_t clock = inspect_runtime().clock;
    old.set("clobbered");
    old.update([](std::string& v) { v = "clobbered"; });
    old.set_if_changed("clobbered");
    EXPECT_EQ(reuser.get(), "new");
    EXPECT_EQ(inspect_runtime().clock, clock);
    EXPECT_FALSE(inspect_runtime().flush_scheduled);
    EXPECT_EQ(panic_text([&] { (void)old.get(); }), disposed_text(old.location()));
  });
}

// Which writes count as a change: stamps, clock and the subscriber's re-run.
TEST(Signal, WritesCountAsChangesByTheirKind) {
  struct Case {
    const char* name;
    std::function<void(Signal<std::uint64_t>)> write;
    bool changes;
    std::uint64_t after;
  };
  const std::vector<Case> cases = {
      {"set equal value", [](auto s) { s.set(5); }, true, 5},
      {"set_if_changed equal", [](auto s) { s.set_if_changed(5); }, false, 5},
      {"set_if_changed other", [](auto s) { s.set_if_changed(6); }, true, 6},
      {"update leaving it", [](auto s) { s.update([](std::uint64_t&) {}); }, true, 5},
      {"bump", [](auto s) { s.bump(); }, true, 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    isolated([&] {
      Signal<std::uint64_t> s = Signal<std::uint64_t>::create(5);
      int runs = 0;
      Effect::create([&] {
        s.track();
        ++runs;
      });
      std::uint64_t clock = inspect_runtime().clock;
      c.write(s);
      Runtime::drain();
      EXPECT_EQ(s.get(), c.after);
      EXPECT_EQ(runs, c.changes ? 2 : 1);
      if (c.changes) {
        EXPECT_EQ(inspect_node(s.key())->change_stamp, clock);
        EXPECT_FALSE(inspect_runtime().flush_scheduled) << "cleared by the drain's turn end";
      } else {
        EXPECT_EQ(inspect_node(s.key())->change_stamp, 0u);
      }
    });
  }
}

// An update whose edit throws half way keeps what it applied, and the subscribers hear of it: the
// effect sees both elements and the flush is requested once, before the failure reaches the writer.
TEST(Signal, AnUpdateThatThrowsAnnouncesWhatItApplied) {
  isolated([] {
    int flushes = 0;
    Runtime::set_flush_scheduler([&] { ++flushes; });
    Signal<std::vector<int>> list = Signal<std::vector<int>>::create({1});
    std::vector<std::size_t> seen;
    Effect::create([&] { seen.push_back(list.get().size()); });
    std::uint64_t clock = inspect_runtime().clock;

    EXPECT_THROW(list.update([](std::vector<int>& v) {
      v.push_back(2);
      throw std::runtime_error("second element refused");
    }),
                 std::runtime_error);
    EXPECT_EQ(flushes, 1);
    EXPECT_EQ(inspect_node(list.key())->change_stamp, clock);
    Runtime::drain();
    EXPECT_EQ(list.get(), (std::vector<int>{1, 2}));
    EXPECT_EQ(seen, (std::vector<std::size_t>{1, 2}));

    list.update([](std::vector<int>& v) { v.push_back(3); });  // the signal writes on as before
    Runtime::drain();
    EXPECT_EQ(seen, (std::vector<std::size_t>{1, 2, 3}));
  });
}

// A handle made from a bare key of a node that holds another value type finds no value of its type
// there, inside an effect as outside one: its reads fail as reads of a disposed signal, its writes
// are dropped (the node's value stays and its subscriber does not run again).
TEST(Signal, AHandleOfAnotherValueTypeFindsNoValue) {
  isolated([] {
    Signal<int> s = Signal<int>::create(7);
    Signal<double> wrong(s.key(), s.runtime(), std::source_location::current());
    int runs = 0;
    Effect::create([&] {
      ++runs;
      (void)s.get();
      EXPECT_EQ(panic_text([&] { (void)wrong.get(); }), disposed_text(wrong.location()));
      EXPECT_FALSE(wrong.try_with([](double v) { return v; }).has_value());
    });
    EXPECT_EQ(panic_text([&] { (void)wrong.get(); }), disposed_text(wrong.location()));
    wrong.set(1.5);
    wrong.set_if_changed(2.5);
    wrong.update([](double& v) { v = 3.5; });
    Runtime::drain();
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(s.get(), 7);
    s.set(8);
    Runtime::drain();
    EXPECT_EQ(runs, 2) << "the node's own handle writes on";
  });
}

TEST(Signal, ClockAdvancesOncePerChange) {
  isolated([] {
    Signal<int> s = Signal<int>::create(0);
    std::uint64_t clock = inspect_runtime().clock;
    s.set(1);
    s.set_if_changed(1);
    s.set_if_changed(2);
    EXPECT_EQ(inspect_runtime().clock, clock + 2);
  });
}

TEST(Signal, BumpWrapsAtTheLargestValue) {
  isolated([] {
    Signal<std::uint64_t> s =
        Signal<std::uint64_t>::create(std::numeric_limits<std::uint64_t>::max());
    s.bump();
    EXPECT_EQ(s.get(), 0u);
  });
}

TEST(Signal, NestedReadsSubscribeTheSameObserver) {
  isolated([] {
    Signal<int> a = Signal<int>::create(1);
    Signal<int> b = Signal<int>::create(2);
    int runs = 0;
    Effect::create([&] {
      b.with([&](int) { a.get(); });
      ++runs;
    });
    a.set(3);
    Runtime::drain();
    b.set(4);
    Runtime::drain();
    EXPECT_EQ(runs, 3);
  });
}

// Reads of the signal read last take a shortcut until the runtime's next step; every step between
// two reads of one signal must end it.
TEST(Signal, ARepeatedReadSeesWhatHappenedSinceTheFirst) {
  struct Case {
    const char* name;
    // Runs inside an effect body right after a read of `s`; reads `s` again and checks the result.
    std::function<void(Signal<int> s, Signal<int> other, OwnerKey scope)> then;
  };
  const std::vector<Case> cases = {
      {"a write",
       [](Signal<int> s, Signal<int>, OwnerKey) {
         s.set(5);
         EXPECT_EQ(s.get(), 5);
         EXPECT_EQ(s.with([](int v) { return v; }), 5);
       }},
      {"a disposal",
       [](Signal<int> s, Signal<int>, OwnerKey scope) {
         Owner::dispose(scope);
         EXPECT_EQ(panic_text([&] { (void)s.get(); }), disposed_text(s.location()));
         EXPECT_FALSE(s.try_with([](int v) { return v; }).has_value());
       }},
      {"an edit of another signal",
       [](Signal<int> s, Signal<int> other, OwnerKey) {
         // The edit runs while the runtime is held: reading reactive state there is refused.
         std::string text;
         other.update([&](int&) { text = panic_text([&] { (void)s.get(); }); });
         EXPECT_NE(text.find("already borrowed"), std::string::npos) << text;
       }},
      {"a nested effect",
       [](Signal<int> s, Signal<int>, OwnerKey) {
         ReactiveKey inner = Effect::create([s] { (void)s.get(); });
         EXPECT_EQ(inspect_node(inner)->sources, std::vector<ReactiveKey>{s.key()});
         EXPECT_EQ(s.get(), 1);
       }},
      {"an untracked read",
       [](Signal<int> s, Signal<int> other, OwnerKey) {
         (void)other.get();
         untrack([&] { (void)s.get(); });
         (void)other.get();
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    isolated([&] {
      OwnerKey scope = Owner::create();
      Signal<int> s = with_owner(scope, [] { return Signal<int>::create(1); });
      Signal<int> other = Signal<int>::create(0);
      bool first = true;
      ReactiveKey effect = Effect::create([&] {
        if (!std::exchange(first, false)) return;
        (void)s.get();
        c.then(s, other, scope);
      });
      // Each read subscribed the effect once, and nothing else.
      const std::vector<ReactiveKey> sources = inspect_node(effect)->sources;
      for (ReactiveKey k : sources) {
        EXPECT_EQ(std::count(sources.begin(), sources.end(), k), 1);
        EXPECT_TRUE(k == s.key() || k == other.key());
      }
    });
  }
}

TEST(Signal, ReadsOfADisposedSignalInsideAnEffectRecordNothing) {
  isolated([] {
    OwnerKey scope = Owner::create();
    Signal<int> gone = with_owner(scope, [] { return Signal<int>::create(0); });
    Owner::dispose(scope);
    Signal<int> live = Signal<int>::create(0);
    ReactiveKey effect = Effect::create([&] {
      live.get();
      (void)gone.try_with([](int v) { return v; });
    });
    EXPECT_EQ(inspect_node(effect)->sources, std::vector<ReactiveKey>{live.key()});
  });
}

// A read subscribes whatever observer is on top of the stack at that moment: after a nested scope
// ends, the reads of the body that opened it subscribe that body again.
TEST(Signal, ReadsAfterANestedScopeSubscribeTheBodyThatOpenedIt) {
  struct Case {
    const char* name;
    std::function<void(Signal<int> other)> nested;  // runs inside the outer body before `late`
  };
  const std::vector<Case> cases = {
      {"untrack", [](Signal<int> other) { untrack([&] { other.get(); }); }},
      {"an inner effect", [](Signal<int> other) { Effect::create([other] { other.get(); }); }},
      {"an inner effect inside untrack",
       [](Signal<int> other) { untrack([&] { Effect::create([other] { other.get(); }); }); }},
      {"a with() read", [](Signal<int> other) { other.with([](int) {}); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    isolated([&] {
      Signal<int> other = Signal<int>::create(0);
      Signal<int> late = Signal<int>::create(0);
      int runs = 0;
      OwnerKey scope = Owner::create();
      with_owner(scope, [&] {
        Effect::create([&] {
          Owner::dispose(Owner::create());  // a child scope of the previous run goes away
          with_owner(Owner::create(), [&] { c.nested(other); });
          late.get();
          ++runs;
        });
      });
      late.set(1);
      Runtime::drain();
      EXPECT_EQ(runs, 2) << "the read after the nested scope subscribed the outer body";
      EXPECT_TRUE(inspect_runtime().observers.empty());
      Owner::dispose(scope);
    });
  }
}

// An inner effect that disposes the owner of the body that created it: the outer body finishes
// its run, and what it reads afterwards subscribes nothing.
TEST(Signal, ReadsOfABodyDisposedByAnInnerEffectRecordNothing) {
  isolated([] {
    OwnerKey scope = Owner::create();
    Signal<int> late = Signal<int>::create(0);
    bool finished = false;
    with_owner(scope, [&] {
      Effect::create([&] {
        Effect::create([&] { Owner::dispose(scope); });
        late.get();
        finished = true;
      });
    });
    EXPECT_TRUE(finished);
    EXPECT_TRUE(inspect_node(late.key())->subscribers.empty());
    EXPECT_TRUE(inspect_runtime().observers.empty());
  });
}

TEST(Signal, AReadHoldsTheValueAliveWhileItsOwnerIsDisposed) {
  isolated([] {
    OwnerKey scope = Owner::create();
    Signal<std::string> s = with_owner(scope, [] { return Signal<std::string>::create("kept"); });
    std::string seen = s.with([&](const std::string& v) {
      Owner::dispose(scope);
      return v;
    });
    EXPECT_EQ(seen, "kept");
  });
}

TEST(Untrack, ReadsInsideDoNotSubscribeTheEffect) {
  isolated([] {
    Signal<int> tracked = Signal<int>::create(0);
    Signal<int> hidden = Signal<int>::create(0);
    int runs = 0;
    int inner_runs = 0;
    Effect::create([&] {
      tracked.get();
      untrack([&] {
        hidden.get();
        (void)untrack([&] { return hidden.get(); });  // nested
        // An effect created in here tracks its own reads.
        Effect::create([&] {
          hidden.get();
          ++inner_runs;
        });
      });
      ++runs;
    });
    hidden.set(1);
    Runtime::drain();
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(inner_runs, 2);
    tracked.set(1);
    Runtime::drain();
    EXPECT_EQ(runs, 2);
    EXPECT_TRUE(inspect_runtime().observers.empty());
  });
}

TEST(Untrack, APanicInsideLeavesTheObserverStackAsItWas) {
  isolated([] {
    detail::push_observer(kUntrackedMarker);
    EXPECT_THROW(untrack([]() -> int { throw std::runtime_error("closure failed"); }),
                 std::runtime_error);
    EXPECT_EQ(inspect_runtime().observers.size(), 1u);
    Runtime::pop_observer();
    Runtime::pop_observer();  // on an empty stack: nothing
    EXPECT_TRUE(inspect_runtime().observers.empty());
    // A recovery inside the closure empties the stack; the removal after it removes nothing.
    untrack([] { Runtime::reset(); });
    EXPECT_TRUE(inspect_runtime().observers.empty());
  });
}

}  // namespace
}  // namespace lumo::reactive
