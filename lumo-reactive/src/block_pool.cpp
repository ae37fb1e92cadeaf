// The thread's block pool for effect blocks (see block_pool_internal.hpp).

#include <sanitizer/asan_interface.h>
#include <sys/mman.h>

#include <algorithm>
#include <cstdlib>
#include <new>

#include "block_pool_internal.hpp"
#include "lumo/reactive/diagnostics.hpp"

namespace lumo::reactive::detail {
namespace {

// The thread's pool. Plain pointers, so that they stay readable during and after the thread's exit
// destructors.
[[gnu::tls_model("initial-exec")]] thread_local BlockPool* t_pool = nullptr;
thread_local bool t_pool_exited = false;

struct PoolExit {
  ~PoolExit() {
    t_pool_exited = true;
    if (BlockPool* pool = t_pool) pool->orphan();
  }
};

}  // namespace

BlockPool::~BlockPool() {
  for (const Chunk& c : chunks_) release(c);
}

void BlockPool::release(Chunk c) noexcept {
  ASAN_UNPOISON_MEMORY_REGION(c.data, c.size);
  std::free(c.data);
}

void* BlockPool::allocate(std::size_t size) {
  const std::size_t c = class_of(size == 0 ? 1 : size);
  const std::size_t bytes = (c + 1) * kGranule;
  void* p;
  if (std::vector<void*>& list = free_[c]; !list.empty()) {
    p = list.back();
    list.pop_back();
  } else {
    p = carve(bytes);
  }
  ASAN_UNPOISON_MEMORY_REGION(p, bytes);
  ++live_;
  return p;
}

void* BlockPool::carve(std::size_t bytes) {
  if (static_cast<std::size_t>(end_ - bump_) < bytes) {
    // The next chunk (one kept from before a start-over, else a new one); the rest of the current
    // one stays unused. A chunk of the largest size is aligned to it and advised for transparent
    // huge pages, as the slot arrays are: a deep graph's blocks then cost one TLB entry per 2 MiB.
    if (current_ + 1 >= chunks_.size()) {
      const std::size_t size =
          chunks_.empty() ? kFirstChunk : std::min(chunks_.back().size * 2, kLargestChunk);
      void* data =
          size >= kLargestChunk ? std::aligned_alloc(kLargestChunk, size) : std::malloc(size);
      if (data == nullptr) throw std::bad_alloc();
      if (size >= kLargestChunk) (void)::madvise(data, size, MADV_HUGEPAGE);  // advice only
      try {
        chunks_.push_back({static_cast<char*>(data), size});
      } catch (...) {
        std::free(data);
        throw;
      }
      reserved_ += size;
      ASAN_POISON_MEMORY_REGION(data, size);
    }
    current_ = bump_ == nullptr ? 0 : current_ + 1;
    bump_ = chunks_[current_].data;
    end_ = bump_ + chunks_[current_].size;
  }
  void* p = bump_;
  bump_ += bytes;
  return p;
}

void BlockPool::deallocate(void* p, std::size_t size) noexcept {
  const std::size_t c = class_of(size == 0 ? 1 : size);
  ASAN_POISON_MEMORY_REGION(p, (c + 1) * kGranule);
  if (--live_ == 0) {
    start_over();
    if (orphaned_) {
      if (t_pool == this) t_pool = nullptr;
      delete this;
    }
    return;
  }
  free_[c].push_back(p);  // out of memory here ends the program, as any allocation failure does
}

// Carving begins again at the first chunk; the chunks stay (their pages are in memory already) and
// are taken again in order as the carving reaches them.
void BlockPool::start_over() noexcept {
  for (std::vector<void*>& list : free_) list.clear();
  if (chunks_.empty()) return;
  current_ = 0;
  bump_ = chunks_.front().data;
  end_ = bump_ + chunks_.front().size;
  for (const Chunk& c : chunks_) ASAN_POISON_MEMORY_REGION(c.data, c.size);
}

BlockPool::Mark BlockPool::free_mark() const {
  Mark mark;
  for (std::size_t c = 0; c < kClasses; ++c) mark[c] = static_cast<std::uint32_t>(free_[c].size());
  return mark;
}

void BlockPool::reverse_freed_since(const Mark& mark) {
  for (std::size_t c = 0; c < kClasses; ++c) {
    std::vector<void*>& list = free_[c];
    if (mark[c] + 1 < list.size()) std::reverse(list.begin() + mark[c], list.end());
  }
}

std::size_t BlockPool::carved() const {
  if (chunks_.empty()) return 0;
  std::size_t total = 0;
  for (std::size_t i = 0; i < current_; ++i) total += chunks_[i].size;
  return total + static_cast<std::size_t>(bump_ - chunks_[current_].data);
}

void BlockPool::orphan() noexcept {
  orphaned_ = true;
  if (live_ == 0) {
    if (t_pool == this) t_pool = nullptr;
    delete this;
  }
}

BlockPool& thread_block_pool() {
  if (t_pool != nullptr) [[likely]]
    return *t_pool;
  auto* pool = new BlockPool();
  t_pool = pool;
  if (t_pool_exited) {
    pool->orphaned_ = true;  // made during the thread's exit: goes with its last block
  } else {
    static thread_local PoolExit exit;  // registers the exit destructor on first use
    (void)exit;
  }
  return *pool;
}

BlockPool* thread_block_pool_if_any() noexcept {
  return t_pool;
}

void* allocate_block(std::size_t size, std::size_t align) {
  if (BlockPool::pooled(size, align)) return thread_block_pool().allocate(size);
  if (align > __STDCPP_DEFAULT_NEW_ALIGNMENT__)
    return ::operator new(size, std::align_val_t{align});
  return ::operator new(size);
}

void free_block(void* p, std::size_t size, std::size_t align) noexcept {
  if (p == nullptr) return;
  if (BlockPool::pooled(size, align)) {
    // A pooled block is freed on the thread that made it, whose pool is then still there.
    if (BlockPool* pool = t_pool) pool->deallocate(p, size);
    return;
  }
  if (align > __STDCPP_DEFAULT_NEW_ALIGNMENT__) {
    ::operator delete(p, std::align_val_t{align});
  } else {
    ::operator delete(p);
  }
}

}  // namespace lumo::reactive::detail

namespace lumo::reactive {

BlockPoolInfo inspect_block_pool() {
  const detail::BlockPool* pool = detail::thread_block_pool_if_any();
  if (pool == nullptr) return {};
  return BlockPoolInfo{pool->live(), pool->reserved(), pool->carved()};
}

}  // namespace lumo::reactive
