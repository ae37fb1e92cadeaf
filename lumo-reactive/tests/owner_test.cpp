// Owners: creation, disposal order, contexts, cleanups and owner-scoped runs.

#include "lumo/reactive/owner.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <source_location>
#include <stdexcept>
#include <string>
#include <vector>

#include "lumo/base/format.hpp"
#include "lumo/base/log.hpp"
#include "lumo/reactive/diagnostics.hpp"
#include "lumo/reactive/effect.hpp"
#include "lumo/reactive/located_panic.hpp"
#include "lumo/reactive/runtime.hpp"
#include "lumo/reactive/signal.hpp"
#include "lumo/testing/isolated.hpp"

namespace lumo::reactive {
namespace {

using lumo::testing::isolated;

// A value that records when it is destroyed.
struct Tracer {
  // Null after a move, which is how the destructor tells a moved-from object from the one that
  // still holds the value.
  std::shared_ptr<std::vector<std::string>> log;
  std::string name;
  Tracer(std::shared_ptr<std::vector<std::string>> l, std::string n)
      : log(std::move(l)), name(std::move(n)) {}
  // Moving the shared pointer out empties the source, so a value passed through several
  // temporaries writes one "drop" entry, from its last holder.
  Tracer(Tracer&& o) noexcept = default;
  // Memberwise assignment overwrites the old name and log without writing an entry for the value
  // it replaces; only destruction records.
  Tracer& operator=(Tracer&&) = default;
  ~Tracer() {
    if (log) log->push_back("drop " + name);
  }
  bool operator==(const Tracer& o) const { return name == o.name; }
};

//        P
//      /   \   (children)
//     C1    C2
//     |
//     G
TEST(Owner, DisposalRunsChildrenFirstAndNodesBeforeCleanups) {
  // Each of the four owners gets one value and one cleanup, both writing to a shared log, so the
  // log shows the whole order. Disposing P goes depth first: G, then C1, then C2 in creation
  // order, and P last. Within one owner the value goes before the cleanup runs.
  isolated([] {
    auto log = std::make_shared<std::vector<std::string>>();
    OwnerKey p = Owner::create();
    OwnerKey c1 = Owner::new_child_of(p);
    OwnerKey c2 = Owner::new_child_of(p);
    OwnerKey g = Owner::new_child_of(c1);
    for (auto [owner, name] : {std::pair{p, "P"}, {c1, "C1"}, {c2, "C2"}, {g, "G"}}) {
      with_owner(owner, [&, name] {
        (void)Signal<Tracer>::create(Tracer(log, std::string(name) + " value"));
        // The cleanup runs long after this lambda has returned, so it takes its own copies of the
        // log pointer and the name.
        on_cleanup([log, name] { log->push_back(std::string(name) + " cleanup"); });
      });
    }
    std::vector<Signal<int>> under_g;
    // The handle is kept outside G so that it can be tried after its node is gone; try_with then
    // gives an empty result.
    Signal<int> in_g = with_owner(g, [] { return Signal<int>::create(1); });

    Owner::dispose(p);
    EXPECT_EQ(*log, (std::vector<std::string>{"drop G value", "G cleanup", "drop C1 value",
                                              "C1 cleanup", "drop C2 value", "C2 cleanup",
                                              "drop P value", "P cleanup"}));
    for (OwnerKey o : {p, c1, c2, g}) EXPECT_FALSE(Owner::is_alive(o));
    EXPECT_FALSE(in_g.try_with([](int v) { return v; }));

    Owner::dispose(p);  // twice: nothing
    // Four owners with two entries each make 8, and the second disposal adds none.
    EXPECT_EQ(log->size(), 8u);
  });
}

TEST(Owner, DepthsAndDetachedOwners) {
  isolated([] {
    // Owner::create attaches to the current owner, here the runtime's root, so this one sits at
    // depth 1 and its own child at depth 2.
    OwnerKey child = Owner::create();
    EXPECT_EQ(inspect_owner(child)->depth, 1u);
    EXPECT_EQ(inspect_owner(Owner::new_child_of(child))->depth, 2u);

    OwnerKey gone = Owner::create();
    Owner::dispose(gone);
    // Creating under a disposed parent still works. The new owner keeps the stale key as its
    // parent and gets depth 1, but it is linked into no child list, so disposing the root does not
    // reach it.
    OwnerKey orphan = Owner::new_child_of(gone);
    EXPECT_EQ(inspect_owner(orphan)->depth, 1u);
    EXPECT_EQ(inspect_owner(orphan)->parent, gone);

    // A root made this way has no parent at all, which the null key and depth 0 show; it too has
    // to be disposed explicitly.
    OwnerKey detached = Owner::new_root();
    EXPECT_EQ(inspect_owner(detached)->depth, 0u);
    EXPECT_EQ(inspect_owner(detached)->parent, kNullOwner);

    Owner::dispose(Runtime::root_owner());
    EXPECT_TRUE(Owner::is_alive(orphan)) << "in no owner's child list";
    EXPECT_TRUE(Owner::is_alive(detached));
    EXPECT_FALSE(Owner::is_alive(child));
  });
}

TEST(Owner, RemovingTheFirstOfThreeChildrenMovesTheLastIntoItsPlace) {
  isolated([] {
    OwnerKey parent = Owner::create();
    OwnerKey first = Owner::new_child_of(parent);
    OwnerKey second = Owner::new_child_of(parent);
    OwnerKey third = Owner::new_child_of(parent);
    // The list goes from [first, second, third] to [third, second]: the last entry fills the hole
    // at index 0, and second stays where it was.
    Owner::dispose(first);
    EXPECT_EQ(inspect_owner(parent)->children, (std::vector<OwnerKey>{third, second}));
  });
}

// Children leave their parent's list by swap removal from wherever they are; after any sequence of
// removals (each owner finds its own place without a search) the list is what swap removal gives.
TEST(Owner, ChildListFollowsSwapRemovalInAnyOrder) {
  isolated([] {
    OwnerKey parent = Owner::create();
    // A plain vector that goes through the same swap removals as the real list; comparing after
    // every step catches a stored position that was not updated when its owner was moved.
    std::vector<OwnerKey> model;
    for (int i = 0; i < 40; ++i) model.push_back(Owner::new_child_of(parent));
    // A fixed seed makes the sequence of removals the same on every run, so a failure can be
    // repeated. The unsigned multiplication below wraps by definition.
    std::uint64_t seed = 12345;
    while (!model.empty()) {
      seed = seed * 6364136223846793005ull + 1442695040888963407ull;
      // The index comes from the high bits because the low bits of such a generator repeat with
      // short periods.
      std::size_t pick = (seed >> 33) % model.size();
      Owner::dispose(model[pick]);
      // When the pick is the last entry this assigns it to itself, and the pop alone removes it.
      model[pick] = model.back();
      model.pop_back();
      ASSERT_EQ(inspect_owner(parent)->children, model);
      // Roughly one round in five appends a new child, so positions are also handed out after
      // removals. Each round removes one owner and adds at most one, so the list still shrinks to
      // empty over time.
      if (seed % 5 == 0) model.push_back(Owner::new_child_of(parent));  // additions in between
      ASSERT_EQ(inspect_owner(parent)->children, model);
    }
  });
}

// A cleanup that throws stops nothing: the other cleanups run, the sibling owners are disposed,
// and the first failure reaches the caller afterwards.
TEST(Owner, AThrowingCleanupDoesNotSkipTheRest) {
  // Two cleanups throw, one in each child. Disposal keeps the first exception, goes on through the
  // rest of that owner, its sibling and the parent, and rethrows at the end. The second exception
  // does not reach the caller.
  isolated([] {
    std::vector<std::string> ran;
    OwnerKey parent = Owner::create();
    OwnerKey first = Owner::new_child_of(parent);
    OwnerKey second = Owner::new_child_of(parent);
    with_owner(first, [&] {
      on_cleanup([&] { ran.push_back("first.a"); });
      on_cleanup([&] {
        ran.push_back("first.b");
        throw std::runtime_error("first failure");
      });
      on_cleanup([&] { ran.push_back("first.c"); });
    });
    with_owner(second, [&] {
      on_cleanup([&] {
        ran.push_back("second");
        throw std::runtime_error("second failure");
      });
    });
    with_owner(parent, [&] { on_cleanup([&] { ran.push_back("parent"); }); });
    try {
      Owner::dispose(parent);
      // Reached only if dispose returns normally, which would mean the exception was lost.
      ADD_FAILURE() << "the failure was swallowed";
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), "first failure");
    }
    EXPECT_EQ(ran, (std::vector<std::string>{"first.a", "first.b", "first.c", "second", "parent"}));
    // A failing cleanup must not leave an owner half disposed, so all three keys have to be dead
    // even though dispose threw.
    for (OwnerKey o : {parent, first, second}) EXPECT_FALSE(Owner::is_alive(o));
  });
}

// A second failing cleanup is logged with the place of its panic, as the guards log what they
// contain.
TEST(Owner, AFurtherFailingCleanupIsLoggedWithItsPlace) {
  isolated([] {
    // Taken once and handed to the panic, so the expected log text can be built from the same
    // file, line and column.
    const std::source_location here = std::source_location::current();
    OwnerKey scope = Owner::create();
    with_owner(scope, [&] {
      on_cleanup([] { throw std::runtime_error("first failure"); });
      on_cleanup([&] { throw LocatedPanic("lumo-reactive: second failure", here); });
    });
    // Installed just before the disposal. The single entry shows that the first failure, which is
    // thrown to the caller, is not logged as well.
    log::Capture capture(log::Level::Warn);
    EXPECT_THROW(Owner::dispose(scope), std::runtime_error);
    ASSERT_EQ(capture.entries().size(), 1u);
    EXPECT_EQ(capture.entries()[0].message,
              lumo::format("lumo-reactive: a further cleanup failed: lumo-reactive: second failure "
                           "(at {}:{}:{})",
                           here.file_name(), here.line(), here.column()));
  });
}

TEST(Owner, DisposalDetachesNodesFromTheGraphBothWays) {
  isolated([] {
    Signal<int> outside = Signal<int>::create(0);
    OwnerKey scope = Owner::create();
    Signal<int> inside = with_owner(scope, [] { return Signal<int>::create(0); });
    // This effect lives outside the scope and reads one signal on each side of it; the later
    // effect lives inside and reads the outer signal. Disposing the scope therefore has to cut an
    // edge in each direction.
    ReactiveKey reader = Effect::create([&] {
      (void)inside.try_with([](int v) { return v; });
      outside.get();
    });
    ReactiveKey inner_effect =
        with_owner(scope, [&] { return Effect::create([&] { outside.get(); }); });
    ASSERT_EQ(inspect_node(outside.key())->subscribers.size(), 2u);

    Owner::dispose(scope);
    // No drain is called in between, so it is the disposal itself that trims both lists: the outer
    // signal loses the inner effect as subscriber, and the surviving effect loses the inner signal
    // as source.
    EXPECT_EQ(inspect_node(outside.key())->subscribers, std::vector<ReactiveKey>{reader});
    EXPECT_EQ(inspect_node(reader)->sources, std::vector<ReactiveKey>{outside.key()});
    EXPECT_FALSE(inspect_node(inner_effect));
  });
}

TEST(Owner, CleanupsMayDisposeOtherOwnersAndFindTheirOwnGone) {
  isolated([] {
    OwnerKey unrelated = Owner::create();
    OwnerKey parent = Owner::create();
    OwnerKey child = Owner::new_child_of(parent);
    int parent_cleanups = 0;
    with_owner(parent, [&] { on_cleanup([&] { ++parent_cleanups; }); });
    with_owner(child, [&] {
      // This runs while the parent's disposal is under way, since children go first. It disposes
      // one owner unrelated to that walk and one that the walk has already started on.
      on_cleanup([&] {
        Owner::dispose(unrelated);
        Owner::dispose(parent);  // already being disposed: finds it gone
      });
    });
    Owner::dispose(parent);
    EXPECT_FALSE(Owner::is_alive(unrelated));
    // The nested call neither runs the parent's cleanup early and again later nor prevents it: the
    // count is exactly 1.
    EXPECT_EQ(parent_cleanups, 1);
  });
}

TEST(Owner, CleanupOnADisposedOwnerIsDroppedUnrun) {
  isolated([] {
    OwnerKey gone = Owner::create();
    Owner::dispose(gone);
    auto captured = std::make_shared<int>(0);
    // The only strong reference is moved into the cleanup below, so the weak pointer expires
    // exactly when the cleanup object is destroyed.
    std::weak_ptr<int> watch = captured;
    bool ran = false;
    with_owner(gone, [&] { on_cleanup([&ran, c = std::move(captured)] { ran = true; }); });
    EXPECT_TRUE(watch.expired());
    EXPECT_FALSE(ran);
  });
}

TEST(Context, NearestValueOfTheTypeWins) {
  isolated([] {
    OwnerKey root = Runtime::root_owner();
    OwnerKey child = Owner::new_child_of(root);
    OwnerKey grandchild = Owner::new_child_of(child);
    // The lookup climbs from the starting owner towards the root. With only the root's value the
    // grandchild gets "root"; once the child has its own, the climb stops there, while a lookup
    // starting at the root is unaffected.
    provide_context<std::string>(root, "root");
    EXPECT_EQ(use_context<std::string>(grandchild), "root");
    provide_context<std::string>(child, "child");
    EXPECT_EQ(use_context<std::string>(grandchild), "child");
    EXPECT_EQ(use_context<std::string>(root), "root");
    EXPECT_FALSE(use_context<int>(grandchild)) << "no value of that type on the chain";

    Owner::dispose(child);
    EXPECT_FALSE(use_context<std::string>(grandchild)) << "a disposed start finds nothing";
  });
}

TEST(Context, ASecondValueReplacesAndDropsTheFirst) {
  isolated([] {
    OwnerKey owner = Owner::create();
    auto first = std::make_shared<int>(1);
    std::weak_ptr<int> watch = first;
    // Moving the pointer in leaves the context as sole holder, so the expired watch below proves
    // that the replaced value was really released.
    provide_context(owner, std::move(first));
    provide_context(owner, std::make_shared<int>(2));
    EXPECT_TRUE(watch.expired());
    EXPECT_EQ(*use_context<std::shared_ptr<int>>(owner).value(), 2);
    // Contexts are kept one per type, so the second value takes over the entry instead of adding
    // another.
    EXPECT_EQ(inspect_owner(owner)->contexts, 1u);

    auto dropped = std::make_shared<int>(3);
    std::weak_ptr<int> dropped_watch = dropped;
    Owner::dispose(owner);
    provide_context(owner, std::move(dropped));
    EXPECT_TRUE(dropped_watch.expired()) << "providing on a disposed owner drops the value";
  });
}

TEST(Context, LookupsRecordNoDependency) {
  isolated([] {
    OwnerKey owner = Owner::create();
    int runs = 0;
    with_owner(owner, [&] {
      // The lookup finds nothing in the first run. Providing the value afterwards does not re-run
      // the effect, so code that needs to follow a change has to put a signal in the context.
      Effect::create([&] {
        (void)use_context<int>(owner);
        ++runs;
      });
    });
    provide_context(owner, 5);
    Runtime::drain();
    EXPECT_EQ(runs, 1);
  });
}

TEST(WithOwner, StateCreatedInsideBelongsToTheGivenOwner) {
  isolated([] {
    OwnerKey target = Owner::create();
    OwnerKey before = Runtime::current_owner();
    // A signal, an owner and an effect are made in one run and their keys returned, so each kind
    // can be checked against the target.
    auto [signal, child, effect] = with_owner(target, [] {
      return std::tuple{Signal<int>::create(0), Owner::create(), Effect::create([] {})};
    });
    EXPECT_EQ(inspect_node(signal.key())->owner, target);
    EXPECT_EQ(inspect_node(effect)->owner, target);
    EXPECT_EQ(inspect_owner(child)->parent, target);
    // The switch lasts only for the call; the earlier owner is current again when it returns.
    EXPECT_EQ(Runtime::current_owner(), before);
    Owner::dispose(target);
    EXPECT_FALSE(Owner::is_alive(child));
  });
}

TEST(WithOwner, NestedRunsAndPanicsRestoreTheOwner) {
  isolated([] {
    OwnerKey a = Owner::create();
    OwnerKey b = Owner::create();
    OwnerKey outer = Runtime::current_owner();
    with_owner(a, [&] {
      with_owner(b, [&] { EXPECT_EQ(Runtime::current_owner(), b); });
      EXPECT_EQ(Runtime::current_owner(), a);
      // The exception passes through with_owner to the caller, and the owner restored is the
      // directly enclosing a, not the outermost one.
      EXPECT_THROW(with_owner(b, [] { throw std::runtime_error("handler failed"); }),
                   std::runtime_error);
      EXPECT_EQ(Runtime::current_owner(), a);
    });
    EXPECT_EQ(Runtime::current_owner(), outer);
  });
}

TEST(Owner, EffectDisposingItsOwnOwnerFinishesItsRun) {
  isolated([] {
    OwnerKey scope = Owner::create();
    Signal<int> s = Signal<int>::create(0);
    Signal<int> after = Signal<int>::create(0);
    bool finished = false;
    ReactiveKey effect = with_owner(scope, [&] {
      // The first run sees 0 and returns, leaving only a subscription to s. The re-run sees 1 and
      // disposes the scope that holds this very effect, yet the rest of the body must still run
      // and its captures stay valid.
      return Effect::create([&] {
        if (s.get() == 0) return;
        Owner::dispose(scope);
        after.get();  // records nothing: the observer is gone
        finished = true;
      });
    });
    s.set(1);
    Runtime::drain();
    EXPECT_TRUE(finished);
    EXPECT_FALSE(inspect_node(effect));
    // Had the read after the disposal been recorded, this signal would list a subscriber whose
    // node no longer exists.
    EXPECT_TRUE(inspect_node(after.key())->subscribers.empty());
  });
}

// The body of an effect that disposes its own owner is destroyed once its run has ended, with the
// runtime released, so what it captured may use the runtime when it goes.
TEST(Owner, ABodyThatDisposesItsOwnOwnerIsDestroyedAfterItsRun) {
  struct UsesRuntimeOnDrop {
    std::vector<std::string>* log;
    // Under the runtime's hold this access would throw out of a destructor and end the process.
    ~UsesRuntimeOnDrop() {
      // Asking whether the root is alive is a real access to the runtime, so an entry here also
      // shows that the access was allowed.
      log->push_back(Owner::is_alive(Runtime::root_owner()) ? "dropped" : "");
    }
  };
  // The first run happens inside Effect::create and a re-run inside the drain. These are two paths
  // that each have to delay the body's destruction, so both are tested.
  for (bool in_first_run : {true, false}) {
    SCOPED_TRACE(in_first_run ? "first run" : "re-run in a drain");
    isolated([&] {
      std::vector<std::string> log;
      OwnerKey scope = Owner::create();
      // Starting at 1 makes the first run dispose the scope at once. Starting at 0 makes it return
      // early, and the write below brings on the disposing run.
      Signal<int> trigger = Signal<int>::create(in_first_run ? 1 : 0);
      with_owner(scope, [&] {
        // The destructor logs unconditionally, so the object sits behind a shared pointer: moving
        // the closure around then adds no entries.
        auto guard = std::make_shared<UsesRuntimeOnDrop>(&log);
        Effect::create([&, guard = std::move(guard)] {
          if (trigger.get() == 0) return;
          Owner::dispose(scope);
          log.push_back("run ends");
        });
      });
      if (!in_first_run) {
        trigger.set(1);
        Runtime::drain();
      }
      // A body destroyed during its own run would put "dropped" first.
      EXPECT_EQ(log, (std::vector<std::string>{"run ends", "dropped"}));
    });
  }
}

}  // namespace
}  // namespace lumo::reactive
