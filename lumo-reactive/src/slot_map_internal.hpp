#pragma once
// A generational slot map: values addressed by {version, index} keys that go stale when their entry
// is removed. Look-up is an index into the slot array and one version comparison.
//
//   slots_:  [0: reserved] [1: v3 value] [2: v2 vacant] [3: v1 value] ...
//   free_:   {2}            a vacant slot is reused with the next version
//
// A slot's version is odd while it holds an entry and even while it is vacant: insertion and
// removal each add one. Keys carry odd versions only, so a version match alone says that the slot
// holds the key's entry, and the slot needs no flag of its own. Slot 0 is reserved at construction,
// so the first key is {version 1, index 1} and no live entry ever has index 0 or version 0. A slot
// whose version would wrap to 0 is retired instead of reused, so an old key can never name a newer
// entry. Key is any struct with `version` and `index` (both std::uint32_t).

#include <sys/mman.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>
#include <optional>
#include <utility>
#include <vector>

#include "lumo/base/panic.hpp"

namespace lumo::reactive {

// The allocator of a slot array: a large array (2 MiB and more) is aligned to 2 MiB and marked for
// transparent huge pages before its slots are written, so that walking a deep graph's nodes costs
// one TLB entry per 2 MiB instead of one per 4 KiB page (past a few thousand nodes the page walks
// were most of the extra cost per node). Smaller arrays come from the heap as usual.
template <class T>
struct SlotArrayAllocator {
  using value_type = T;
  static constexpr std::size_t kHuge = std::size_t{2} << 20;

  SlotArrayAllocator() = default;
  template <class U>
  SlotArrayAllocator(const SlotArrayAllocator<U>&) {}  // NOLINT(google-explicit-constructor)

  T* allocate(std::size_t n) {
    if (n > std::size_t(-1) / sizeof(T)) throw std::bad_array_new_length();
    const std::size_t bytes = n * sizeof(T);
    if (bytes < kHuge) return std::allocator<T>().allocate(n);
    const std::size_t rounded = (bytes + kHuge - 1) & ~(kHuge - 1);
    void* p = std::aligned_alloc(kHuge, rounded);
    if (p == nullptr) throw std::bad_alloc();
    (void)::madvise(p, rounded, MADV_HUGEPAGE);  // advice only: without it the pages stay small
    return static_cast<T*>(p);
  }
  void deallocate(T* p, std::size_t n) {
    if (n * sizeof(T) < kHuge) {
      std::allocator<T>().deallocate(p, n);
    } else {
      std::free(p);
    }
  }
  template <class U>
  friend bool operator==(const SlotArrayAllocator&, const SlotArrayAllocator<U>&) {
    return true;
  }
};

template <class T, class Key>
class SlotMap {
 public:
  // Slots including the reserved one.
  static constexpr std::uint64_t kMaxSlots = 0xFFFF'FFFFu;

  SlotMap() { slots_.emplace_back(); }
  SlotMap(const SlotMap&) = delete;
  SlotMap& operator=(const SlotMap&) = delete;

  // Stores `value` and returns its new key. Panics when the map would exceed kMaxSlots slots.
  Key insert(T value) {
    std::uint32_t index;
    const bool reuse = !free_.empty();
    if (reuse) {
      index = free_.back();
    } else {
      if (slots_.size() >= kMaxSlots) panic("lumo-reactive: slot map is full (4294967295 slots)");
      index = static_cast<std::uint32_t>(slots_.size());
      slots_.emplace_back();
      count_ = slots_.size();
    }
    Slot& slot = slots_[index];
    std::construct_at(&slot.value, std::move(value));
    if (reuse) free_.pop_back();
    ++slot.version;  // odd: holds an entry
    ++live_;
    return Key{slot.version, index};
  }

  [[nodiscard]] T* get(Key key) {
    if (key.index < count_ && (key.version & 1u) != 0) {
      Slot& slot = slots_[key.index];
      if (slot.version == key.version) return &slot.value;
    }
    return nullptr;
  }
  [[nodiscard]] const T* get(Key key) const { return const_cast<SlotMap*>(this)->get(key); }
  [[nodiscard]] bool contains(Key key) const { return get(key) != nullptr; }

  // Hands the entry back and makes every key issued for it stale; none for a stale key.
  std::optional<T> remove(Key key) {
    T* value = get(key);
    if (value == nullptr) return std::nullopt;
    std::optional<T> out(std::move(*value));
    Slot& slot = slots_[key.index];
    std::destroy_at(value);
    --live_;
    if (++slot.version != 0) free_.push_back(key.index);  // a wrapped version retires the slot
    return out;
  }

  // Freed slots are reused last freed first. A caller that frees a run of entries in order (an
  // owner's nodes, in creation order) reverses that run, so that the entries created next take the
  // slots in the same order and lie in the array in creation order, as fresh slots would.
  [[nodiscard]] std::size_t free_mark() const { return free_.size(); }
  void reverse_freed_since(std::size_t mark) {
    if (mark < free_.size())
      std::reverse(free_.begin() + static_cast<std::ptrdiff_t>(mark), free_.end());
  }

  // Live entries.
  [[nodiscard]] std::size_t size() const { return live_; }
  // Slots ever created, the reserved one included.
  [[nodiscard]] std::size_t slot_count() const { return slots_.size(); }

  // Calls f(key, value) for every live entry, in slot order.
  template <class F>
  void for_each(F&& f) {
    for (std::uint32_t i = 1; i < slots_.size(); ++i) {
      if (slots_[i].live()) f(Key{slots_[i].version, i}, slots_[i].value);
    }
  }

 private:
  struct Slot {
    union {
      T value;
    };
    std::uint32_t version = 0;

    Slot() {}  // vacant
    Slot(Slot&& o) noexcept : version(o.version) {
      if (live()) std::construct_at(&value, std::move(o.value));
    }
    Slot(const Slot&) = delete;
    Slot& operator=(const Slot&) = delete;
    Slot& operator=(Slot&&) = delete;
    ~Slot() {
      if (live()) std::destroy_at(&value);
    }
    [[nodiscard]] bool live() const { return (version & 1u) != 0; }
  };
  std::vector<Slot, SlotArrayAllocator<Slot>> slots_;
  // slots_.size(), kept apart: the vector's size is a division by the slot size on every look-up.
  std::size_t count_ = 1;
  std::vector<std::uint32_t> free_;
  std::size_t live_ = 0;
};

}  // namespace lumo::reactive
