#pragma once
// The runtime record and its nodes and owners, shared by the files of this package.

#include <bit>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <source_location>
#include <utility>
#include <vector>

#include "lumo/reactive/detail/core.hpp"
#include "lumo/reactive/keys.hpp"
#include "lumo/reactive/runtime.hpp"
#include "slot_map_internal.hpp"

namespace lumo::reactive::detail {

using CleanupList = std::vector<std::move_only_function<void()>>;

// Key equality as one comparison of the two halves together.
[[gnu::always_inline]] inline bool same_key(ReactiveKey a, ReactiveKey b) {
  return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
}

// One end of a dependency edge: the node at the other end and the position of the reverse entry in
// that node's list, so that removing an edge is a swap removal without a search.
//
//     signal S                         effect E
//     subscribers: [.., {E, slot j}]   sources: [.., {S, slot i}]
//                        i  ^-----------------------------'  j
//
// A swap removal moves the list's last entry into the gap; the moved entry's reverse slot is then
// fixed.
struct Edge {
  ReactiveKey key;
  std::uint32_t slot;
};

// A node's source or subscriber list. Most nodes have one or two edges (a signal read by one or
// two effects, an effect that reads one or two signals), so the first two live in the list itself
// and only a longer list goes to the heap; the node is then one block of memory with its edges, and
// walking the graph reaches no further cache line for them.
//
//     inline (size <= 2, never spilled):  [ edge 0 | edge 1 ] [size]
//     spilled:                            [ data -> heap | capacity ] [size | kSpilled]
//
// A list that once spilled keeps its heap block (a re-run reads about as many sources again).
class EdgeList {
 public:
  static constexpr std::uint32_t kInline = 2;

  EdgeList() = default;
  EdgeList(EdgeList&& o) noexcept : size_(std::exchange(o.size_, 0)) {
    std::memcpy(static_cast<void*>(&u_), &o.u_, sizeof u_);
  }
  EdgeList& operator=(EdgeList&& o) noexcept {
    if (this != &o) {
      release();
      std::memcpy(static_cast<void*>(&u_), &o.u_, sizeof u_);
      size_ = std::exchange(o.size_, 0);
    }
    return *this;
  }
  EdgeList(const EdgeList&) = delete;
  EdgeList& operator=(const EdgeList&) = delete;
  ~EdgeList() { release(); }

  [[nodiscard]] std::uint32_t size() const { return size_ & ~kSpilled; }
  [[nodiscard]] bool empty() const { return size() == 0; }
  [[nodiscard]] bool spilled() const { return (size_ & kSpilled) != 0; }
  [[nodiscard]] std::uint32_t capacity() const { return spilled() ? u_.heap.capacity : kInline; }
  Edge* data() { return spilled() ? heap_data() : u_.edges; }
  const Edge* data() const { return spilled() ? heap_data() : u_.edges; }
  Edge* begin() { return data(); }
  Edge* end() { return data() + size(); }
  const Edge* begin() const { return data(); }
  const Edge* end() const { return data() + size(); }
  Edge& operator[](std::uint32_t i) { return data()[i]; }
  const Edge& operator[](std::uint32_t i) const { return data()[i]; }
  Edge& back() { return data()[size() - 1]; }
  void pop_back() { --size_; }
  void clear() { size_ &= kSpilled; }
  // Drops the entries from `count` on (no-op when the list is not longer).
  void truncate(std::uint32_t count) {
    if (count < size()) size_ = (size_ & kSpilled) | count;
  }
  void push_back(Edge e) {
    const std::uint32_t n = size();
    if (n == capacity()) grow();
    data()[n] = e;
    ++size_;
  }

 private:
  static constexpr std::uint32_t kSpilled = 0x8000'0000u;

  void grow() {
    const std::uint32_t n = size();
    const std::uint32_t capacity = n * 2;
    auto* data = static_cast<Edge*>(::operator new(sizeof(Edge) * capacity));
    std::memcpy(static_cast<void*>(data), this->data(), sizeof(Edge) * n);
    release();
    u_.heap.capacity = capacity;
    std::memcpy(u_.heap.data, &data, sizeof data);
    size_ = n | kSpilled;
  }
  void release() {
    if (spilled()) ::operator delete(heap_data());
  }
  Edge* heap_data() const {
    Edge* data;
    std::memcpy(&data, u_.heap.data, sizeof data);
    return data;
  }

  // The heap pointer is kept as bytes so that the list needs only 4-byte alignment (28 bytes, which
  // packs with the node's 4-byte fields).
  struct Heap {
    unsigned char data[sizeof(Edge*)];
    std::uint32_t capacity;
  };
  union Storage {
    Edge edges[kInline];
    Heap heap;
  };
  Storage u_{};
  std::uint32_t size_ = 0;  // low bits: the size; kSpilled: the edges are on the heap
};

// The part of a node that only nodes with a body (effects) need; plain signals carry none of it.
//
// A run re-reads its sources in place: `cursor` counts the sources the running body has read so
// far, which sit at the front of `sources` in first-read order. A read of the source at the cursor
// (the same order as last time) just moves the cursor; a new source is linked at the cursor. When
// the run ends, the sources past the cursor (not read this time) are unlinked. So a run that reads
// what it read last time changes no list, and the subscriber lists keep their order.
//
// The body lives in the same heap block, right behind these fields (at body_offset), so that a run
// reaches one block for its bookkeeping and its closure:
//
//     [ refs | cursor | round_runs | sources | round | run_stamp | ops | cleanups ][ body ... ]
//
// The block is counted: a run keeps it (and so its body) alive while the body runs, since the body
// may dispose its own node.
struct EffectData {
  std::uint32_t refs = 1;
  std::uint32_t cursor = 0;      // sources read by the running body
  std::uint32_t round_runs = 0;  // times taken from the queue in that round
  EdgeList sources;              // in first-read order
  std::uint64_t round = 0;       // drain round of `round_runs`
  std::uint64_t run_stamp = 0;
  const BodyOps* ops = nullptr;  // none: a node without a body
  CleanupList cleanups;          // run before the next run and at disposal

  // Alignments are powers of two: a mask, not a division, on every run.
  static std::size_t body_offset(std::size_t align) {
    const std::size_t a = align > alignof(EffectData) ? align : alignof(EffectData);
    return (sizeof(EffectData) + a - 1) & ~(a - 1);
  }
  // Bodies of the usual alignment sit right behind the fields, without the rounding.
  void* body() {
    const std::size_t align = ops->align;
    return reinterpret_cast<char*>(this) +
           (align <= alignof(EffectData) ? sizeof(EffectData) : body_offset(align));
  }
  void run() { ops->run(body()); }
};

// A counted reference to an EffectData block.
class EffectRef {
 public:
  EffectRef() = default;
  // A block with the body moved out of `body` (none when `ops` is null).
  static EffectRef make(const BodyOps* ops, void* body);
  EffectRef(const EffectRef& o) : data_(o.data_) {
    if (data_) ++data_->refs;
  }
  EffectRef(EffectRef&& o) noexcept : data_(std::exchange(o.data_, nullptr)) {}
  EffectRef& operator=(EffectRef o) noexcept {
    std::swap(data_, o.data_);
    return *this;
  }
  ~EffectRef() { reset(); }
  // Drops the reference (the block goes with the last one).
  void reset() {
    if (EffectData* data = std::exchange(data_, nullptr); data != nullptr && --data->refs == 0)
      destroy(data);
  }
  EffectData& operator*() const { return *data_; }
  EffectData* operator->() const { return data_; }
  [[nodiscard]] EffectData* get() const { return data_; }
  explicit operator bool() const { return data_ != nullptr; }

 private:
  static void destroy(EffectData* data) noexcept;
  EffectData* data_ = nullptr;
};

// One reactive node.
//
// Edges: b is in a.sources exactly when a is in b.subscribers (for live nodes).
struct Node {
  NodeKind kind = NodeKind::Signal;
  NodeState state = NodeState::Clean;
  std::uint8_t priority = 1;       // first drain ordering key
  bool queued = false;             // the key is in the pending-effect queue
  std::uint32_t depth = 0;         // owner depth at creation: second ordering key
  std::uint64_t sequence = 0;      // creation sequence: third ordering key
  std::uint64_t change_stamp = 0;  // clock at the last change of the value
  CellRef cell;                    // signals: the value
  // Effects: body, sources, cleanups, run bookkeeping (see EffectData).
  EffectRef fx;
  std::source_location location;  // where the node was created
  EdgeList subscribers;           // nodes that read this one during their last run
  OwnerKey owner;                 // the owner that disposes the node
};

// A context value slot of an owner.
struct ContextEntry {
  TypeTag type;
  std::unique_ptr<ContextBox> value;
};

struct OwnerRecord {
  std::vector<OwnerKey> children;  // creation order until a removal swaps the last into a gap
  std::vector<ReactiveKey> nodes;  // creation order
  CleanupList cleanups;            // run once, at disposal
  OwnerKey parent = kNullOwner;
  std::uint32_t depth = 0;
  std::uint32_t child_slot = 0;        // position in the parent's children (live parent only)
  std::vector<ContextEntry> contexts;  // at most one per type; few per owner, so a flat list
};

// Drain ordering key of a queued effect.
struct OrderKey {
  std::uint8_t priority;
  std::uint32_t depth;
  std::uint64_t sequence;
  friend constexpr auto operator<=>(const OrderKey&, const OrderKey&) = default;
};

struct SortEntry {
  OrderKey order;
  std::uint32_t
      position;  // queue position: keeps stale keys (which share the maximum key) in order
  ReactiveKey key;
};

struct RuntimeState {
  RuntimeState();

  SlotMap<Node, ReactiveKey> nodes;
  SlotMap<OwnerRecord, OwnerKey> owners;
  // The observer stack (version 0 = untracked marker): its top, when it has one, is observer_key,
  // and the entries under it are in `observers_below`, bottom first. So a run that pushes onto an
  // empty stack (every run of the drain) and pops back to it touches no vector.
  std::vector<ReactiveKey> observers_below;
  bool has_observer = false;  // the stack is not empty: observer_key is its top
  ReactiveKey observer_key;
  // The observer on top of the stack when it is a live node with a body, else null: what a tracked
  // read subscribes, without a look-up per read. Kept by push_observer, pop_observer and
  // clear_observers, and cleared by the disposal of that node.
  EffectData* observer_fx = nullptr;
  std::vector<ReactiveKey> queue;  // pending effects, each at most once (queued flag)
  std::vector<ReactiveKey> spare_queue;
  std::vector<SortEntry> sort_buffer;
  std::vector<std::pair<ReactiveKey, NodeState>> mark_work;
  std::shared_ptr<const FlushScheduler> scheduler;
  std::shared_ptr<const Spawner> spawner;
  // Copy-on-write: a turn end takes a reference to the current list, so hooks added meanwhile run
  // next time.
  std::shared_ptr<const std::vector<TurnEndHook>> hooks;
  std::vector<TurnEndCallback> one_shot;
  std::vector<TurnEndCallback> spare_one_shot;
  OwnerKey root_owner;
  OwnerKey current_owner;
  std::uint64_t clock = 1;
  std::uint64_t creation_sequence = 0;
  std::uint64_t round = 0;
  std::uint64_t serial_next = 0;  // the runtime's block of signal serials: [next, end)
  std::uint64_t serial_end = 0;
  unsigned __int128 last_queued = 0;  // ordering key of the queue's last entry (see enqueue)
  std::uint32_t id;                   // this runtime's number in the process (handles carry it)
  std::uint32_t batch_depth = 0;
  bool draining = false;
  bool flush_scheduled = false;
  bool in_turn_end = false;  // the turn-end phase of a drain is running
  bool queue_sorted = true;  // the queue is in drain order (no sort needed)
  bool held = false;         // the exclusive access flag

  ReactiveKey create_node(NodeKind kind, OwnerKey owner, const std::source_location& location);
  // Stores an owner record under a key that carries this runtime's number.
  OwnerKey insert_owner(OwnerRecord record) {
    OwnerKey key = owners.insert(std::move(record));
    key.runtime = id;
    return key;
  }
  // Panics, at `where`, for a key that another runtime (thread) made; keys of no runtime pass and
  // name nothing.
  void check_owner(OwnerKey key, const std::source_location& where) const {
    if (key.runtime != id && key.runtime != 0) [[unlikely]]
      foreign_owner(where);
  }
  [[noreturn]] static void foreign_owner(const std::source_location& where);
  // A new signal serial (see Handle): taken from blocks that the runtimes draw from one
  // process-wide counter.
  std::uint64_t next_serial() {
    if (serial_next == serial_end) [[unlikely]]
      draw_serials();
    return serial_next++;
  }
  void draw_serials();
  // A read by the observer on top of the stack. The running body's sources are re-read in place
  // (see EffectData): a read of the last source read (a repeated read) or of the source at the
  // cursor (the order of the last run) costs a comparison; anything else searches the list.
  void track(ReactiveKey key) {
    if (!track_in_order(key)) [[unlikely]]
      track_slow(key, observer_key, *observer_fx);
  }
  // The cases of track that cost a comparison; false leaves the read to track_slow.
  // The source at the cursor (the order of the last run) is tried first, being the usual case; the
  // observer never has itself among its sources, so the order of the tests changes no answer.
  bool track_in_order(ReactiveKey key) {
    EffectData* const observer = observer_fx;
    if (observer == nullptr) return true;
    EffectData& fx = *observer;
    const std::uint32_t cursor = fx.cursor;
    Edge* const at = fx.sources.data() + cursor;
    if (cursor != fx.sources.size() && same_key(at->key, key)) {
      fx.cursor = cursor + 1;
      return true;
    }
    return (cursor != 0 && same_key(at[-1].key, key)) || same_key(observer_key, key);
  }
  void push_observer(ReactiveKey key, EffectData* fx) {
    if (has_observer) observers_below.push_back(observer_key);
    has_observer = true;
    observer_fx = fx;
    observer_key = key;
  }
  // Pops the top (if any) and finds the observer of the new top.
  void pop_observer() {
    observer_fx = nullptr;
    if (observers_below.empty()) [[likely]] {
      has_observer = false;
      return;
    }
    ReactiveKey top = observers_below.back();
    observers_below.pop_back();
    observer_key = top;
    if (top.is_untracked_marker()) return;
    if (Node* n = nodes.get(top)) observer_fx = n->fx.get();
  }
  void clear_observers() {
    observers_below.clear();
    has_observer = false;
    observer_fx = nullptr;
  }
  // The stack, bottom first.
  [[nodiscard]] std::vector<ReactiveKey> observer_stack() const {
    std::vector<ReactiveKey> stack = observers_below;
    if (has_observer) stack.push_back(observer_key);
    return stack;
  }
  void track_slow(ReactiveKey key, ReactiveKey top, EffectData& fx);
  // Pushes a change along the subscriber edges. Direct subscribers are visited in list order;
  // memos pass the change on through an explicit work list (last in, first out). A node already at
  // the requested state or higher stops the walk there: it and what lies behind it were marked.
  [[gnu::always_inline]] void mark_subscribers(const Node& changed, NodeState state) {
    bool through_memo = false;
    for (const Edge& e : changed.subscribers) {
      Node* n = nodes.get(e.key);
      if (n == nullptr || n->state >= state) continue;
      n->state = state;
      if (n->kind == NodeKind::Effect) {
        if (!n->queued) {
          n->queued = true;
          enqueue(e.key, *n);
        }
      } else if (n->kind == NodeKind::Memo) {
        if (!through_memo) mark_work.clear();
        through_memo = true;
        queue_memo_subscribers(*n);
      }
    }
    if (through_memo) mark_through_memos();
  }
  [[gnu::noinline]] void queue_memo_subscribers(const Node& memo);
  void mark_through_memos();
  void enqueue(ReactiveKey key, const Node& node) {
    // The ordering key as one number: priority, then depth, then creation sequence.
    unsigned __int128 order =
        (static_cast<unsigned __int128>((std::uint64_t{node.priority} << 32) | node.depth) << 64) |
        node.sequence;
    if (order < last_queued && !queue.empty()) queue_sorted = false;
    last_queued = order;
    // The queue keeps its storage from drain to drain: growing it is rare, and kept out of the
    // marking loop.
    if (queue.size() == queue.capacity()) [[unlikely]]
      grow_queue();
    queue.push_back(key);
  }
  [[gnu::noinline, gnu::cold]] void grow_queue() {
    queue.reserve(queue.empty() ? 16 : queue.size() * 2);
  }
  // Unlinks sources [from, end) of an effect and drops them from its list.
  void unlink_sources_from(ReactiveKey key, EffectData& fx, std::uint32_t from);
  // Removes the node from the source lists of its subscribers (disposal).
  void detach_subscribers(Node& node);
  // Puts `key` on the observer stack for a run of its body and makes its owner current; returns the
  // owner that was current.
  OwnerKey begin_run(ReactiveKey key, Node& node) {
    node.fx->cursor = 0;
    push_observer(key, node.fx.get());
    return std::exchange(current_owner, node.owner);
  }
  // Ends a run that returned: pops the observer, unlinks the sources it did not read, restores the
  // owner and stamps the run.
  void finish_run(ReactiveKey key, OwnerKey saved_owner) {
    // The run's own entry is normally still on top, and then it names the live effect; a body that
    // disposed its own node, or a recovery that emptied the stack, leaves a look-up to decide.
    EffectData* fx = observer_key == key ? observer_fx : nullptr;
    pop_observer();
    current_owner = saved_owner;
    finish_kept_run(key, fx);
  }
  // The end of finish_run for a run whose observer entry and owner the drain handles: stamps the
  // run and unlinks the sources it did not read. `fx` is the run's data when the observer slot
  // still named it, else null (a look-up decides).
  void finish_kept_run(ReactiveKey key, EffectData* fx) {
    std::uint64_t stamp = clock++;
    if (fx == nullptr) [[unlikely]] {
      Node* n = nodes.get(key);
      if (n == nullptr) return;
      fx = n->fx.get();
    }
    if (fx->cursor != fx->sources.size()) {
      unlink_sources_from(key, *fx, fx->cursor);
    }
    fx->run_stamp = stamp;
  }
  void sort_queue(std::vector<ReactiveKey>& list);
  Node& live_node(ReactiveKey key);
};

// Runs every callable of `list` in order, also when one throws; rethrows the first failure after
// the last one ran (later failures are logged).
void run_all(CleanupList& list);

// The calling thread's runtime once it is built and until the thread destroys it; null otherwise.
// Read on every access, so it is a plain pointer in the thread's static block.
[[gnu::tls_model("initial-exec")]] inline thread_local RuntimeState* t_runtime = nullptr;

// Builds the thread's runtime on first use; panics after the thread destroyed it.
RuntimeState& runtime_slow();
[[noreturn]] void already_held();

// Takes exclusive access to the calling thread's runtime for one bookkeeping step; release() ends
// it. Taking it ends the validity of the thread's last-read entry (see LastRead). Access is the
// scoped form; the drain takes and releases by hand so that one hold spans the bookkeeping between
// two effect runs.
inline RuntimeState& acquire() {
  RuntimeState& rt = t_runtime != nullptr ? *t_runtime : runtime_slow();
  if (rt.held) [[unlikely]]
    already_held();
  rt.held = true;
  t_last_read.serial = 0;
  return rt;
}
inline void release(RuntimeState& rt) noexcept {
  rt.held = false;
}

class Access {
 public:
  Access() : rt_(acquire()) {}
  ~Access() { release(rt_); }
  Access(const Access&) = delete;
  Access& operator=(const Access&) = delete;
  RuntimeState* operator->() const { return &rt_; }
  RuntimeState& operator*() const { return rt_; }

 private:
  RuntimeState& rt_;
};

// The runtime when it is alive and not held, for restores that run while an exception unwinds.
inline RuntimeState* state_if_free() noexcept {
  RuntimeState* rt = t_runtime;
  if (rt == nullptr || rt->held) return nullptr;
  t_last_read.serial = 0;  // the caller changes the runtime
  return rt;
}

// Removes the first entry equal to `key`, moving the last entry into its place.
template <class K>
void swap_remove(std::vector<K>& list, K key) {
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (list[i] == key) {
      list[i] = list.back();
      list.pop_back();
      return;
    }
  }
}

}  // namespace lumo::reactive::detail
