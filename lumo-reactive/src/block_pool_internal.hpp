#pragma once
// The thread's pool of small blocks: effect blocks come from large chunks, handed out one after the
// other, so that consecutive effects lie next to each other and a walk of a deep graph reads memory
// in order (the slot arrays already keep the nodes in creation order; malloc scattered the blocks
// behind them, most of all after a disposal freed a graph and a rebuild took the freed blocks back
// in bin order).
//
//   chunks_:  [ chunk 0: effect effect effect ... | bump_ -> ... end_ ]
//   free_[c]: freed blocks of size class c (c * 16 bytes), reused last freed first
//
// A block is at most kMaxBlock bytes at most 16-byte aligned; larger or over-aligned requests go
// to operator new, and the caller passes the same size and alignment back when it frees, so the
// two paths never mix. A disposal frees an owner's nodes in creation order; reverse_freed_since
// turns that run around, as the slot map does, so that the blocks created next take the freed ones
// in the same order. When the last block is freed the pool starts carving again at its first chunk,
// keeping its chunks (their pages are in memory already) until the thread exits.
//
// Under AddressSanitizer a freed block and the chunk's unused tail are poisoned, so a read through
// a dangling effect pointer is still reported.
//
// One pool per thread, made on first use. Blocks never move between threads (their counts are not
// atomic). The value cells stay on the heap: they are made in the signal templates, and a pool for
// them would put its hooks into the header every package includes. The thread's exit destructor
// frees the chunks when every block is back; otherwise the pool stays until the last one is freed
// (a value destroyed by a later exit destructor), then goes.

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace lumo::reactive::detail {

class BlockPool;
BlockPool& thread_block_pool();

class BlockPool {
 public:
  static constexpr std::size_t kGranule = 16;
  static constexpr std::size_t kMaxBlock = 512;
  static constexpr std::size_t kClasses = kMaxBlock / kGranule;  // class c holds (c + 1) * 16 bytes
  static constexpr std::size_t kFirstChunk = std::size_t{64} << 10;
  static constexpr std::size_t kLargestChunk = std::size_t{2} << 20;

  BlockPool() = default;
  BlockPool(const BlockPool&) = delete;
  BlockPool& operator=(const BlockPool&) = delete;
  ~BlockPool();

  // Whether a request of this size and alignment is served from the pool.
  static constexpr bool pooled(std::size_t size, std::size_t align) {
    return size <= kMaxBlock && align <= kGranule;
  }
  void* allocate(std::size_t size);
  // Returns a block of `size` bytes; deletes the pool when it was orphaned and this was its last.
  void deallocate(void* p, std::size_t size) noexcept;

  // The free lists' lengths, to be handed to reverse_freed_since after a run of frees.
  using Mark = std::array<std::uint32_t, kClasses>;
  [[nodiscard]] Mark free_mark() const;
  void reverse_freed_since(const Mark& mark);

  // Blocks handed out and not freed.
  [[nodiscard]] std::size_t live() const { return live_; }
  // Bytes of chunk memory the pool holds (it keeps its chunks until the thread exits).
  [[nodiscard]] std::size_t reserved() const { return reserved_; }
  // Bytes handed out from the chunks so far (since the last start-over), freed ones included.
  [[nodiscard]] std::size_t carved() const;

  // The thread's exit: frees everything now when no block is out, else once the last one returns.
  void orphan() noexcept;

 private:
  friend BlockPool& thread_block_pool();
  struct Chunk {
    char* data;
    std::size_t size;
  };
  static std::size_t class_of(std::size_t size) { return (size - 1) / kGranule; }
  void* carve(std::size_t bytes);
  void start_over() noexcept;
  static void release(Chunk c) noexcept;

  std::array<std::vector<void*>, kClasses> free_;
  std::vector<Chunk>
      chunks_;               // in carving order; each twice the size of the one before, up to 2 MiB
  std::size_t current_ = 0;  // the chunk being carved
  char* bump_ = nullptr;     // null until the first chunk
  char* end_ = nullptr;
  std::size_t live_ = 0;
  std::size_t reserved_ = 0;
  bool orphaned_ = false;
};

// The calling thread's pool, made on first use (also during the thread's exit: a pool made then is
// orphaned from the start and goes with its last block).
BlockPool& thread_block_pool();
// The thread's pool if it has one, else null.
BlockPool* thread_block_pool_if_any() noexcept;

// A block from the thread's pool, or from operator new when it is too large or over-aligned for it;
// the caller frees it with the same size and alignment, on the same thread.
[[nodiscard]] void* allocate_block(std::size_t size, std::size_t align);
void free_block(void* p, std::size_t size, std::size_t align) noexcept;

}  // namespace lumo::reactive::detail
