// The thread's block pool of effect blocks.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

#include "block_pool_internal.hpp"
#include "lumo/reactive/diagnostics.hpp"
#include "lumo/reactive/effect.hpp"
#include "lumo/reactive/owner.hpp"
#include "lumo/reactive/runtime.hpp"
#include "lumo/reactive/signal.hpp"
#include "lumo/testing/isolated.hpp"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#endif

namespace lumo::reactive {
namespace {

using detail::BlockPool;
using lumo::testing::isolated;

char* byte_at(void* p) {
  return static_cast<char*>(p);
}

// Blocks are carved one after the other, each rounded up to 16 bytes; a freed block is what the
// next request of its size class gets, and other classes do not take it.
TEST(BlockPool, CarvesInOrderAndReusesFreedBlocksOfTheirClass) {
  BlockPool pool;
  void* a = pool.allocate(24);
  void* b = pool.allocate(24);
  void* c = pool.allocate(150);
  void* d = pool.allocate(24);
  EXPECT_EQ(byte_at(b), byte_at(a) + 32);
  EXPECT_EQ(byte_at(c), byte_at(b) + 32);
  EXPECT_EQ(byte_at(d), byte_at(c) + 160);
  EXPECT_EQ(pool.live(), 4u);

  pool.deallocate(b, 24);
  EXPECT_EQ(pool.allocate(150), byte_at(d) + 32)
      << "a 160-byte request does not take a 32-byte block";
  EXPECT_EQ(pool.allocate(20), b) << "a freed block goes to the next request of its class";
  EXPECT_EQ(pool.allocate(24), byte_at(d) + 192);
  EXPECT_EQ(pool.live(), 6u);
}

// A run of frees in creation order, turned around, hands the blocks out again in that order.
TEST(BlockPool, ReversedRunOfFreesIsReusedInCreationOrder) {
  BlockPool pool;
  void* keep = pool.allocate(32);  // keeps the pool from starting over
  std::vector<void*> blocks;
  for (int i = 0; i < 5; ++i) blocks.push_back(pool.allocate(96));
  const BlockPool::Mark mark = pool.free_mark();
  for (void* p : blocks) pool.deallocate(p, 96);
  pool.reverse_freed_since(mark);
  for (void* p : blocks) EXPECT_EQ(pool.allocate(96), p);
  pool.deallocate(keep, 32);
}

// When the last block returns, the pool carves again from its first chunk, through the chunks it
// kept: a graph built again after its disposal lies in the same memory, in the same order.
TEST(BlockPool, StartsOverInItsKeptChunksWhenTheLastBlockReturns) {
  BlockPool pool;
  std::vector<void*> blocks;
  for (std::size_t bytes = 0; bytes < 3 * BlockPool::kFirstChunk; bytes += 512) {
    blocks.push_back(pool.allocate(512));
  }
  const std::size_t reserved = pool.reserved();
  EXPECT_GT(reserved, BlockPool::kFirstChunk);
  for (void* p : blocks) pool.deallocate(p, 512);
  EXPECT_EQ(pool.live(), 0u);
  EXPECT_EQ(pool.carved(), 0u);
  for (void* p : blocks) ASSERT_EQ(pool.allocate(512), p);
  EXPECT_EQ(pool.reserved(), reserved) << "no new chunk";
  for (void* p : blocks) pool.deallocate(p, 512);
}

// An orphaned pool (its thread is exiting) stays until its last block returns, then frees itself;
// the leak check of the sanitizer build fails the test if it does not.
TEST(BlockPool, OrphanedPoolGoesWithItsLastBlock) {
  auto* pool = new BlockPool();
  void* a = pool->allocate(64);
  void* b = pool->allocate(64);
  pool->orphan();
  pool->deallocate(a, 64);
  EXPECT_EQ(pool->live(), 1u);
  pool->deallocate(b, 64);  // deletes the pool
}

#if defined(__SANITIZE_ADDRESS__)
// A freed block, and the part of a chunk not handed out yet, are poisoned: a read through a
// dangling effect pointer is reported by the sanitizer.
TEST(BlockPool, FreedBlocksArePoisoned) {
  BlockPool pool;
  void* keep = pool.allocate(48);
  void* p = pool.allocate(48);
  EXPECT_FALSE(__asan_address_is_poisoned(p));
  EXPECT_TRUE(__asan_address_is_poisoned(byte_at(p) + 48)) << "the chunk's unused tail";
  pool.deallocate(p, 48);
  EXPECT_TRUE(__asan_address_is_poisoned(p));
  EXPECT_TRUE(__asan_address_is_poisoned(byte_at(p) + 47));
  EXPECT_EQ(pool.allocate(48), p);
  EXPECT_FALSE(__asan_address_is_poisoned(byte_at(p) + 47));
  pool.deallocate(p, 48);
  pool.deallocate(keep, 48);
}
#endif

// The runtime's effect blocks come from the thread's pool: an owner's disposal hands them all back,
// and a graph built again takes the freed blocks, in the order it had them, instead of carving new
// ones.
TEST(BlockPool, OwnerDisposalReturnsEffectBlocks) {
  isolated([] {
    const std::size_t live_before = inspect_block_pool().live;
    auto build = [] {
      OwnerKey owner = Owner::create();
      with_owner(owner, [] {
        Signal<std::int64_t> prev = Signal<std::int64_t>::create(1);
        for (int i = 0; i < 100; ++i) {
          auto next = Signal<std::int64_t>::create(0);
          Effect::create([prev, next] { next.set_if_changed(prev.get() + 1); });
          prev = next;
        }
      });
      return owner;
    };
    OwnerKey first = build();
    const BlockPoolInfo built = inspect_block_pool();
    EXPECT_EQ(built.live, live_before + 100) << "one block per effect";
    Owner::dispose(first);
    EXPECT_EQ(inspect_block_pool().live, live_before);

    OwnerKey second = build();
    EXPECT_EQ(inspect_block_pool().live, built.live);
    EXPECT_LE(inspect_block_pool().carved_bytes, built.carved_bytes)
        << "the rebuilt graph reuses the freed blocks";
    Owner::dispose(second);
  });
}

// Many threads at once, each with its own runtime and pool: counts and values stay each thread's
// own, and each thread's pool goes with the thread.
TEST(BlockPool, EachThreadHasItsOwnPool) {
  constexpr int kThreads = 8;
  std::atomic<int> good = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t, &good] {
      const int count = 200 + 50 * t;
      OwnerKey owner = Owner::create();
      Signal<std::int64_t> head = Signal<std::int64_t>::create_in(owner, 0);
      Signal<std::int64_t> tail = head;
      with_owner(owner, [&] {
        for (int i = 0; i < count; ++i) {
          auto next = Signal<std::int64_t>::create(0);
          Effect::create([prev = tail, next] { next.set_if_changed(prev.get() + 1); });
          tail = next;
        }
      });
      bool ok = inspect_block_pool().live == static_cast<std::size_t>(count);
      head.set(t);
      Runtime::drain();
      ok = ok && tail.get_untracked() == t + count;
      Owner::dispose(owner);
      ok = ok && inspect_block_pool().live == 0;
      if (ok) ++good;
    });
  }
  for (std::thread& th : threads) th.join();
  EXPECT_EQ(good.load(), kThreads);
}

}  // namespace
}  // namespace lumo::reactive
