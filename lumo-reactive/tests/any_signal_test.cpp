// Shared signal handles and key sets.

#include "lumo/reactive/any_signal.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "lumo/reactive/diagnostics.hpp"
#include "lumo/reactive/effect.hpp"
#include "lumo/reactive/owner.hpp"
#include "lumo/testing/isolated.hpp"

namespace lumo::reactive {
namespace {

using lumo::testing::isolated;
using lumo::testing::panic_text;

TEST(AnySignal, ReadsSubscribeToTheWrappedSignalOnly) {
  isolated([] {
    Signal<int> value = Signal<int>::create(1);
    AnySignal<int> any = AnySignal<int>::create(value);
    int runs = 0;
    ReactiveKey effect = Effect::create([&] {
      any.get();
      ++runs;
    });
    // The effect has already run once inside create, so its sources are filled before any drain;
    // the handle's own key is not among them.
    EXPECT_EQ(inspect_node(effect)->sources, std::vector<ReactiveKey>{value.key()});
    any.set(2);
    Runtime::drain();
    // One run at creation plus one for the write of 2 through the handle.
    EXPECT_EQ(runs, 2);
    EXPECT_EQ(value.get(), 2);

    any.set_if_changed(2);
    Runtime::drain();
    EXPECT_EQ(runs, 2) << "an equal value writes nothing";
    any.set_if_changed(3);
    Runtime::drain();
    EXPECT_EQ(runs, 3);
  });
}

TEST(AnySignal, TwoHandlesOfOneSignalAreTwoNodesOverTheSameValue) {
  isolated([] {
    Signal<std::string> text = Signal<std::string>::create("a");
    AnySignal<std::string> first = AnySignal<std::string>::create(text);
    AnySignal<std::string> second = AnySignal<std::string>::create(text);
    EXPECT_NE(first.key(), second.key());
    first.set("b");
    // The two nodes have separate keys but no separate text, so a write through one shows in the
    // other at once, without a drain.
    EXPECT_EQ(second.get(), "b");
  });
}

TEST(AnySignal, DisposingItsOwnerKeepsTheWrappedSignal) {
  isolated([] {
    Signal<int> value = Signal<int>::create(4);
    OwnerKey scope = Owner::create();
    // Only the handle's node is created under scope; value was made outside it, so disposing scope
    // leaves its 4 readable.
    AnySignal<int> any = with_owner(scope, [&] { return AnySignal<int>::create(value); });
    EXPECT_EQ(any.try_get(), 4);
    Owner::dispose(scope);
    EXPECT_EQ(any.try_get(), std::nullopt);
    EXPECT_EQ(value.get(), 4);
    // Searching with rfind at position 0 can match only at the start, so this checks the message's
    // prefix and ignores the source location after it.
    EXPECT_EQ(panic_text([&] {
                (void)any.get();
              }).rfind("lumo-reactive: read of disposed Signal created at ", 0),
              0u);
  });
}

TEST(AnySignal, TryGetSubscribesToTheNodeAsWell) {
  isolated([] {
    Signal<bool> flag = Signal<bool>::create(true);
    AnySignal<bool> any = AnySignal<bool>::create(flag);
    ReactiveKey effect = Effect::create([&] { (void)any.try_get(); });
    // Unlike get, which leaves only the wrapped signal as a source, try_get lists the handle's
    // node too, and first: the vectors compare in order.
    EXPECT_EQ(inspect_node(effect)->sources, (std::vector<ReactiveKey>{any.key(), flag.key()}));
  });
}

TEST(KeySet, ContainsSubscribesEvenWhenEmpty) {
  isolated([] {
    Signal<KeySet> keys = Signal<KeySet>::create({});
    AnySignal<KeySet> shared = AnySignal<KeySet>::create(keys);
    std::vector<bool> seen;
    // The first run finds an empty set and records false; the later true needs a rerun, so the
    // failed look-up must itself have subscribed.
    Effect::create([&] { seen.push_back(key_set_contains(shared, "header:Funds")); });
    key_set_toggle(shared, true, "header:Funds", ToggleForm::InsertOnFlag);
    Runtime::drain();
    EXPECT_EQ(seen, (std::vector<bool>{false, true}));
  });
}

TEST(KeySet, ToggleFormsAndUnchangedWrites) {
  struct Case {
    const char* name;
    KeySet start;
    bool flag;
    ToggleForm form;
    KeySet expected;
  };
  // Flag and form together pick the operation: InsertOnFlag inserts on true and removes on false,
  // RemoveOnFlag does the reverse. The second row inserts a key already present, so its set ends
  // as it began.
  const std::vector<Case> cases = {
      {"insert-on-flag, set", {}, true, ToggleForm::InsertOnFlag, {"k"}},
      {"insert-on-flag, set, present", {"k"}, true, ToggleForm::InsertOnFlag, {"k"}},
      {"insert-on-flag, clear", {"k"}, false, ToggleForm::InsertOnFlag, {}},
      {"remove-on-flag, set", {"k", "x"}, true, ToggleForm::RemoveOnFlag, {"x"}},
      {"remove-on-flag, clear", {}, false, ToggleForm::RemoveOnFlag, {"k"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    isolated([&] {
      Signal<KeySet> keys = Signal<KeySet>::create(c.start);
      AnySignal<KeySet> shared = AnySignal<KeySet>::create(keys);
      int subscriber_runs = 0;
      Effect::create([&] {
        keys.track();
        ++subscriber_runs;
      });
      int toggler_runs = 0;
      Signal<int> trigger = Signal<int>::create(0);
      ReactiveKey toggler = Effect::create([&] {
        trigger.get();
        ++toggler_runs;
        // Only the first run toggles, so a rerun would not write again; a tracked read inside the
        // toggle would show up in the sources checked below.
        if (toggler_runs == 1) key_set_toggle(shared, c.flag, "k", c.form);
      });
      Runtime::drain();
      EXPECT_EQ(keys.get(), c.expected);
      EXPECT_EQ(subscriber_runs, 2) << "the whole set is written back, changed or not";
      EXPECT_EQ(inspect_node(toggler)->sources, std::vector<ReactiveKey>{trigger.key()})
          << "toggling never subscribes the caller";
    });
  }
}

TEST(ItemIdSet, MembershipIsTrackedAndChangesAlwaysNotify) {
  isolated([] {
    Signal<ItemIdSet> ids = Signal<ItemIdSet>::create({});
    int runs = 0;
    bool last = false;
    Effect::create([&] {
      last = item_id_set_contains(ids, 7);
      ++runs;
    });
    item_id_set_change(ids, true, 7);
    Runtime::drain();
    EXPECT_TRUE(last);
    item_id_set_change(ids, true, 7);  // already there: still a change
    Runtime::drain();
    // Run 1 is the creation, run 2 the first insert and run 3 the repeated insert, each drained on
    // its own.
    EXPECT_EQ(runs, 3);
    item_id_set_change(ids, false, 7);
    Runtime::drain();
    EXPECT_FALSE(last);
  });
}

}  // namespace
}  // namespace lumo::reactive
