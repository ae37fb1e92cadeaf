/*
 * Checks the hashes made from item keys and the life of a conditional piece: which branch stands
 * in its slot, when a branch is rebuilt, and in what order the old one is taken down. The
 * conditional tests build into a TreeHarness, write signals and then call Runtime::drain(), since
 * the rebuilds they look for run in the drain. Probe and the harness's detach hook write to one
 * string log, so the order of building, effects, cleanups and node removal can be compared.
 */
#include "lumo/pieces/conditional.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "lumo/core/testing/tree_harness.hpp"
#include "lumo/core/tree.hpp"
#include "lumo/reactive/effect.hpp"
#include "lumo/reactive/owner.hpp"
#include "lumo/reactive/signal.hpp"
#include "test_pieces.hpp"

namespace lumo::pieces {
namespace {

using core::testing::TreeHarness;
using reactive::Runtime;
using reactive::Signal;
using test::Leaf;
using ::testing::ElementsAre;

// The expected values are literals because comparing two key_hash calls would miss a change that
// alters both sides alike. Integer keys go through key_hash_u64 and have vectors of their own.
TEST(KeyHash, MatchesTheZeroKeyedSipHash13Vectors) {
  struct Case {
    std::string_view key;
    std::uint64_t hash;
  };
  for (const Case& c : {Case{"", 0x30406ea523c53def}, Case{"a", 0x719b50b9a4f0e9f3},
                        Case{"BTC-USD", 0xb817cf181e5f787f}, Case{"^GSPC", 0x59f54a8f303d37ab}}) {
    SCOPED_TRACE(c.key);
    EXPECT_EQ(key_hash(c.key), c.hash);
  }
  EXPECT_EQ(key_hash_u64(0), 0xbd60acb658c79e45u);
  EXPECT_EQ(key_hash_u64(1), 0x1e9f734161d62dd9u);
  EXPECT_EQ(key_hash_u64(42), 0x7b3e724b36ebdf51u);
}

TEST(KeyHash, CollectKeysHashesEachItemInOrder) {
  // The repeated "AAPL" shows that duplicates are kept: three items give three hashes, the first
  // and third equal.
  std::vector<std::string> items = {"AAPL", "MSFT", "AAPL"};
  auto keys = collect_keys(items, [](const std::string& s) { return s; });
  EXPECT_THAT(keys, ElementsAre(key_hash("AAPL"), key_hash("MSFT"), key_hash("AAPL")));
  EXPECT_TRUE(
      collect_keys(std::vector<std::string>{}, [](const std::string& s) { return s; }).empty());
}

// A content piece that counts how often its effect runs, to show when its owner is gone.
struct Probe {
  // Borrowed, and captured by both the effect and the cleanup, so the vector must outlive the
  // owner that runs them, not just this Probe.
  std::vector<std::string>* log;
  std::string name;
  Signal<int> source;
  NodeId build(NodeId parent) && {
    NodeId node = Leaf{name, log}.build(parent);
    // The effect and the cleanup run after this rvalue Probe is used up, so they capture copies of
    // its members and not `this`. The get() subscribes the effect to the source.
    reactive::Effect::create([l = log, n = name, s = source] {
      s.get();
      l->push_back("effect " + n);
    });
    reactive::on_cleanup([l = log, n = name] { l->push_back("disposed " + n); });
    return node;
  }
};

TEST(Conditional, RebuildsOnlyOnAValueChangeAndDisposesTheOldOwnerFirst) {
  std::vector<std::string> log;  // outlives the harness, whose teardown runs the cleanups
  TreeHarness h;
  auto count = Signal<int>::create(0);
  auto other = Signal<int>::create(0);
  // Marks the moment a node is detached, which lets the log show whether cleanups ran before or
  // after it.
  h.log().during("detach_child", [&] { log.push_back("removing nodes"); });
  NodeId slot = Conditional([count] { return count.get() > 0; },
                            [&log, other] { return boxed(Probe{&log, "shown", other}); })
                    .otherwise([&log, other] { return boxed(Probe{&log, "hidden", other}); })
                    .build(h.root());
  EXPECT_THAT(log, ElementsAre("built hidden", "effect hidden"));
  log.clear();

  count.set(0);  // the value stays false: nothing is rebuilt
  Runtime::drain();
  EXPECT_TRUE(log.empty());

  count.set(2);
  Runtime::drain();
  // Going from 0 to 2 flips the condition. The old content's cleanup has to come before its nodes
  // are removed, and both before the new branch is built.
  EXPECT_THAT(log, ElementsAre("disposed hidden", "removing nodes", "built shown", "effect shown"));
  log.clear();
  count.set(3);  // true again: no rebuild
  Runtime::drain();
  // Both branches read `other`, so an effect left over from the hidden branch would add "effect
  // hidden" here.
  other.set(1);  // only the live content's effect runs
  Runtime::drain();
  EXPECT_THAT(log, ElementsAre("effect shown"));
  EXPECT_EQ(core::tree::child_count(slot), 1u);
}

TEST(Conditional, WithoutAlternativeAFalseValueLeavesTheSlotEmpty) {
  TreeHarness h;
  auto on = Signal<bool>::create(false);
  NodeId slot =
      Conditional([on] { return on.get(); }, [] { return boxed(Leaf{"x"}); }).build(h.root());
  // The slot node exists even with nothing in it; its child count goes 0, 1, 0 as the condition
  // flips.
  EXPECT_EQ(core::tree::child_count(slot), 0u);
  on.set(true);
  Runtime::drain();
  EXPECT_EQ(core::tree::child_count(slot), 1u);
  on.set(false);
  Runtime::drain();
  EXPECT_EQ(core::tree::child_count(slot), 0u);
}

// A conditional inside another's content follows its own condition whether the outer one built
// it at once or later, from its watch.
TEST(Conditional, OneBuiltInsideAnotherFollowsItsOwnCondition) {
  for (bool outer_at_start : {true, false}) {
    SCOPED_TRACE(outer_at_start ? "outer shown at build" : "outer shown later");
    TreeHarness h;
    auto outer = Signal<bool>::create(outer_at_start);
    auto inner = Signal<bool>::create(false);
    int inner_builds = 0;
    NodeId slot = Conditional([outer] { return outer.get(); },
                              [inner, &inner_builds] {
                                ++inner_builds;
                                return boxed(Conditional([inner] { return inner.get(); },
                                                         [] { return boxed(Leaf{"in"}); })
                                                 .otherwise([] { return boxed(Leaf{"out"}); }));
                              })
                      .build(h.root());
    // If the outer condition started true, this repeats it and must not rebuild; if it started
    // false, the content is first built in the drain. Both paths end with one build and the inner
    // condition false.
    outer.set(true);
    inner.set(true);
    Runtime::drain();
    inner.set(false);
    Runtime::drain();
    ASSERT_EQ(inner_builds, 1);
    const NodeId inner_slot = *core::tree::first_child(slot);
    // Looks the leaf up on each call because a flip replaces it, while inner_slot stays valid as
    // long as the outer content is not rebuilt.
    auto shown = [&] {
      return h.widget(*core::tree::first_child(inner_slot))->props_as<core::LabelProps>()->text;
    };
    EXPECT_EQ(shown(), "out");
    inner.set(true);
    Runtime::drain();
    EXPECT_EQ(shown(), "in");
    inner.set(false);
    Runtime::drain();
    EXPECT_EQ(shown(), "out");
    EXPECT_EQ(inner_builds, 1) << "the outer content is not rebuilt";
  }
}

// Content whose build fails after it started an effect: the failure reaches the drain, and the
// next rebuild still disposes what the failed build made.
TEST(Conditional, ContentThatFailsPartWayIsTornDownByTheNextRebuild) {
  std::vector<std::string> log;
  TreeHarness h;
  auto on = Signal<bool>::create(false);
  auto other = Signal<int>::create(0);
  struct FailsAfterItsEffect {
    std::vector<std::string>* log;
    Signal<int> source;
    NodeId build(NodeId parent) && {
      (void)Probe{log, "half", source}.build(parent);
      // Thrown after Probe has made its leaf, effect and cleanup, so there is something left to
      // dispose.
      throw std::runtime_error("content failed");
    }
  };
  NodeId slot = Conditional([on] { return on.get(); },
                            [&log, other] { return boxed(FailsAfterItsEffect{&log, other}); })
                    .build(h.root());
  on.set(true);
  EXPECT_THROW(Runtime::drain(), std::runtime_error);
  Runtime::reset();  // as the guard that contains the failure does
  on.set(false);
  Runtime::drain();
  EXPECT_EQ(core::tree::child_count(slot), 0u);
  // Drops the entries of the failed build and its disposal, so that only a surviving effect could
  // write to the log below.
  log.clear();
  other.set(1);
  Runtime::drain();
  EXPECT_TRUE(log.empty()) << "the failed content's effect no longer runs";
}

}  // namespace
}  // namespace lumo::pieces
