#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

#include "lumo/reactive/diagnostics.hpp"
#include "lumo/reactive/effect.hpp"
#include "lumo/reactive/owner.hpp"
#include "lumo/reactive/runtime.hpp"
#include "lumo/reactive/signal.hpp"
#include "lumo/testing/isolated.hpp"
#include "runtime_internal.hpp"

namespace lumo::reactive {
namespace {

using detail::Edge;
using detail::EdgeList;

std::vector<std::uint32_t> slots_of(const EdgeList& list) {
  std::vector<std::uint32_t> out;
  for (const Edge& e : list) out.push_back(e.slot);
  return out;
}

// The first two edges live in the list; the third moves all of them to the heap, in order, and the
// list stays there when it shrinks again.
TEST(EdgeList, KeepsTwoEdgesInPlaceAndSpillsTheThirdWithTheirOrder) {
  EdgeList list;
  EXPECT_EQ(list.capacity(), EdgeList::kInline);
  for (std::uint32_t i = 0; i < 2; ++i) list.push_back({{1, i + 1}, i});
  EXPECT_FALSE(list.spilled()) << "two edges need no heap block";
  EXPECT_EQ(slots_of(list), (std::vector<std::uint32_t>{0, 1}));

  for (std::uint32_t i = 2; i < 9; ++i) list.push_back({{1, i + 1}, i});
  EXPECT_TRUE(list.spilled());
  EXPECT_EQ(list.size(), 9u);
  EXPECT_GE(list.capacity(), 9u);
  EXPECT_EQ(slots_of(list), (std::vector<std::uint32_t>{0, 1, 2, 3, 4, 5, 6, 7, 8}));

  list.truncate(1);
  EXPECT_EQ(slots_of(list), (std::vector<std::uint32_t>{0}));
  EXPECT_TRUE(list.spilled()) << "a spilled list keeps its block for the next run";
  list.truncate(4);
  EXPECT_EQ(list.size(), 1u) << "truncate never lengthens";

  EdgeList moved = std::move(list);
  EXPECT_TRUE(list.empty());
  EXPECT_EQ(slots_of(moved), (std::vector<std::uint32_t>{0}));
  moved.push_back({{1, 20}, 20});
  EXPECT_EQ(slots_of(moved), (std::vector<std::uint32_t>{0, 20}));

  EdgeList small;
  small.push_back({{3, 4}, 7});
  moved = std::move(small);  // the spilled block is freed, the inline edge taken over
  EXPECT_FALSE(moved.spilled());
  EXPECT_EQ(slots_of(moved), (std::vector<std::uint32_t>{7}));
}

// One effect reads the first n of six signals, n changing from run to run across the two-edge
// boundary in both directions: after each run its sources are exactly the signals read, in read
// order, each signal lists the effect as a subscriber exactly when read, and a write to a signal no
// longer read queues nothing.
TEST(EdgeList, SourcesAndSubscribersFollowReadsAcrossTheInlineLimit) {
  testing::isolated([] {
    std::vector<Signal<int>> signals;
    for (int i = 0; i < 6; ++i) signals.push_back(Signal<int>::create(i));
    // Two more readers of signal 0, so its subscriber list spills and shrinks as well.
    Effect::create([s = signals[0]] { (void)s.get(); });
    Effect::create([s = signals[0]] { (void)s.get(); });
    auto count = Signal<int>::create(1);
    int runs = 0;
    ReactiveKey effect = Effect::create([&] {
      ++runs;
      int n = count.get();
      for (int i = 0; i < n; ++i) (void)signals[static_cast<std::size_t>(i)].get();
    });
    for (int n : {1, 3, 2, 0, 6, 1, 2, 5, 2}) {
      SCOPED_TRACE(n);
      count.set(n);
      Runtime::drain();
      std::vector<ReactiveKey> expected{count.key()};
      for (int i = 0; i < n; ++i) expected.push_back(signals[static_cast<std::size_t>(i)].key());
      EXPECT_EQ(inspect_node(effect)->sources, expected);
      for (int i = 0; i < 6; ++i) {
        const auto subscribers =
            inspect_node(signals[static_cast<std::size_t>(i)].key())->subscribers;
        const bool listed = std::ranges::count(subscribers, effect) == 1;
        EXPECT_EQ(listed, i < n) << "signal " << i;
      }
      EXPECT_EQ(inspect_node(signals[0].key())->subscribers.size(), n > 0 ? 3u : 2u);
      const int before = runs;
      signals[5].set(100 + n);
      Runtime::drain();
      EXPECT_EQ(runs, before + (n == 6 ? 1 : 0));
    }
  });
}

// The body lives in the effect's own block: a closure of any type and alignment is moved in once,
// runs in place with what it captured, and is destroyed once, when its owner is disposed, with the
// runtime released (its destructor may use reactive state). A closure passed as an lvalue is
// copied, and the caller's copy stays usable.
TEST(EffectBody, ClosuresLiveInTheEffectsBlockAndDieWithIt) {
  testing::isolated([] {
    struct Probe {
      int* destroyed;
      bool live = true;
      Probe(int* d) : destroyed(d) {}
      Probe(Probe&& o) noexcept : destroyed(o.destroyed) { o.live = false; }
      Probe(const Probe& o) : destroyed(o.destroyed) {}
      ~Probe() {
        if (!live) return;
        ++*destroyed;
        (void)Signal<int>::create(0);  // reaches the runtime: it must be released here
      }
    };
    struct alignas(64) Wide {
      double values[8];
    };
    int destroyed = 0;
    std::vector<std::uintptr_t> addresses;
    auto source = Signal<int>::create(1);
    int sum = 0;
    OwnerKey owner = Owner::create();
    auto lvalue = [probe = Probe(&destroyed), source, &sum] { sum += source.get(); };
    with_owner(owner, [&] {
      Effect::create([probe = Probe(&destroyed), wide = Wide{{1, 2, 3, 4, 5, 6, 7, 8}}, source,
                      &sum, &addresses] {
        addresses.push_back(reinterpret_cast<std::uintptr_t>(&wide));
        sum += static_cast<int>(wide.values[7]) * source.get();
      });
      Effect::create(lvalue);
    });
    EXPECT_EQ(sum, 8 + 1);
    source.set(2);
    Runtime::drain();
    EXPECT_EQ(sum, 9 + 16 + 2);
    ASSERT_EQ(addresses.size(), 2u);
    EXPECT_EQ(addresses[0] % 64, 0u) << "an over-aligned closure keeps its alignment";
    EXPECT_EQ(addresses[0], addresses[1]) << "the body runs where it was stored";
    EXPECT_EQ(destroyed, 0);
    Owner::dispose(owner);
    EXPECT_EQ(destroyed, 2) << "each stored closure is destroyed once, at disposal";
    lvalue();
    EXPECT_EQ(sum, 27 + 2) << "the caller's closure was copied, not moved from";
  });
}

// Nodes created after a disposal take the freed slots in the order the disposed nodes had them, so
// a graph rebuilt in a reused region lies in the slot array in creation order, as a fresh one does.
TEST(NodeSlots, NodesCreatedAfterADisposalReuseItsSlotsInCreationOrder) {
  testing::isolated([] {
    auto indices = [](OwnerKey owner) {
      std::vector<std::uint32_t> out;
      with_owner(owner, [&] {
        for (int i = 0; i < 5; ++i) {
          auto s = Signal<int>::create(i);
          out.push_back(s.key().index);
          out.push_back(Effect::create([s] { (void)s.get(); }).index);
        }
      });
      return out;
    };
    OwnerKey first = Owner::create();
    const std::vector<std::uint32_t> before = indices(first);
    ASSERT_TRUE(std::ranges::is_sorted(before));
    Owner::dispose(first);
    const std::vector<std::uint32_t> after = indices(Owner::create());
    EXPECT_EQ(after, before);
  });
}

}  // namespace
}  // namespace lumo::reactive
