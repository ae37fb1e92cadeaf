/*
 * Builds each thread's reactive runtime on first use and keeps its graph of nodes, edges and
 * owners consistent as bodies read, write and are disposed. Reads link the observer on top of the
 * stack to its sources, and writes mark subscribers and queue effects, which are later sorted and
 * run in a drain. Edges are stored at both ends with the position of their counterpart, so a
 * removal must also fix the slot of whatever entry it moves. Bookkeeping happens under the
 * exclusive access flag, and user callbacks are called or destroyed after it is released. The
 * functions for unwinding skip their work when the runtime is gone or held.
 */
#include "lumo/reactive/runtime.hpp"

#include <algorithm>
#include <atomic>
#include <exception>
#include <format>

#include "lumo/base/log.hpp"
#include "lumo/base/panic.hpp"
#include "lumo/reactive/diagnostics.hpp"
#include "lumo/reactive/located_panic.hpp"
#include "lumo/reactive/task.hpp"
#include "runtime_internal.hpp"
#include "thread_slot_internal.hpp"

namespace lumo::reactive {
namespace detail {

namespace {
// Starts at 1 because check_owner lets keys with runtime number 0 pass as belonging to no runtime.
std::atomic<std::uint32_t> g_next_runtime_id{1};
// Signal serials still to be handed out, in blocks; 0 is never issued (it marks an empty last-read
// entry).
std::atomic<std::uint64_t> g_next_serial{1};
constexpr std::uint64_t kSerialBlock = 4096;
}  // namespace

// Relaxed order is enough because only uniqueness matters, not the order between threads. The
// first runtime to draw gets [1, 4097), the next [4097, 8193). A fresh runtime has both bounds at
// 0, so its first next_serial call comes here.
void RuntimeState::draw_serials() {
  serial_next = g_next_serial.fetch_add(kSerialBlock, std::memory_order_relaxed);
  serial_end = serial_next + kSerialBlock;
}

// The id must be set before insert_owner, which stamps it into the root's key. The hook list
// starts as an empty vector rather than null because add_turn_end_hook and inspect_runtime
// dereference it without a test.
RuntimeState::RuntimeState() : id(g_next_runtime_id.fetch_add(1, std::memory_order_relaxed)) {
  OwnerRecord root;
  root.parent = kNullOwner;
  root_owner = insert_owner(std::move(root));
  current_owner = root_owner;
  hooks = std::make_shared<const std::vector<TurnEndHook>>();
}

// The runtime's per-thread slot. Its state is trivially destructible, so an access during or after
// the thread's exit destructors finds "destroyed" and panics instead of touching freed memory.
namespace {

// t_runtime is null both before the first use and after destruction; this value tells the two
// apart.
thread_local SlotState t_runtime_state = SlotState::Uninitialised;

struct RuntimeDestroyer {
  // The state changes and the pointer is cleared before the delete runs. A captured object whose
  // destructor calls back into the runtime then reaches the panic in runtime_slow, or a null from
  // state_if_free, instead of a half-destroyed record.
  ~RuntimeDestroyer() {
    t_runtime_state = SlotState::Destroyed;
    t_last_read.serial = 0;
    delete std::exchange(t_runtime, nullptr);
  }
};

}  // namespace

RuntimeState& runtime_slow() {
  if (t_runtime_state == SlotState::Destroyed) {
    panic("lumo-reactive: per-thread state used after this thread destroyed it");
  }
  auto* rt = new RuntimeState();
  t_runtime = rt;
  t_runtime_state = SlotState::Alive;
  static thread_local RuntimeDestroyer destroyer;  // registers the exit destructor on first access
  (void)destroyer;
  return *rt;
}

// Reached when acquire finds the flag still set, for instance when a destructor or callback uses
// the runtime inside the scope of an Access.
void already_held() {
  panic(
      "lumo-reactive: the runtime is already borrowed on this thread (a reactive operation ran "
      "inside another one's bookkeeping)");
}

// For callers whose key must be live; elsewhere a stale key is an ordinary case, tested with
// nodes.get.
Node& RuntimeState::live_node(ReactiveKey key) {
  Node* node = nodes.get(key);
  if (node == nullptr) {
    panic(lumo::format("lumo-reactive: internal invariant failure: node key {}v{} is stale",
                       key.index, key.version));
  }
  return *node;
}

void RuntimeState::foreign_owner(const std::source_location& where) {
  panic_at(
      "lumo-reactive: an owner key made on another thread was used on this thread (owners belong "
      "to the thread that created them)",
      where);
}

// A key from another runtime panics, but a key without a record here is accepted: the node then
// gets depth 0 and stands in no owner's list.
ReactiveKey RuntimeState::create_node(NodeKind kind, OwnerKey owner,
                                      const std::source_location& location) {
  check_owner(owner, location);
  OwnerRecord* record = owners.get(owner);
  Node node;
  node.kind = kind;
  node.owner = owner;
  node.depth = record != nullptr ? record->depth : 0;
  node.sequence = creation_sequence++;
  node.location = location;
  // A memo needs source bookkeeping from the start, so it gets a block without a body. Other kinds
  // leave here with fx empty.
  if (kind == NodeKind::Memo) node.fx = EffectRef::make(nullptr, nullptr);
  ReactiveKey key = nodes.insert(std::move(node));
  if (record != nullptr) record->nodes.push_back(key);
  return key;
}

namespace {
// Allocation and deallocation must both ask this, since a block from the aligned operator new has
// to go back through the aligned delete.
constexpr bool over_aligned(std::size_t align) {
  return align > __STDCPP_DEFAULT_NEW_ALIGNMENT__;
}
}  // namespace

// Puts the fields and the body in one block. The body starts at the field size rounded up to its
// alignment: with 88 bytes of fields and an alignment of 32, (88 + 31) & ~31 gives 96.
EffectRef EffectRef::make(const BodyOps* ops, void* body) {
  const std::size_t align = ops != nullptr ? ops->align : alignof(EffectData);
  const std::size_t bytes =
      ops != nullptr ? EffectData::body_offset(align) + ops->size : sizeof(EffectData);
  void* block =
      over_aligned(align) ? ::operator new(bytes, std::align_val_t{align}) : ::operator new(bytes);
  EffectRef ref;
  ref.data_ = ::new (block) EffectData();
  if (ops != nullptr) {
    try {
      ops->move_to(body, static_cast<char*>(block) + EffectData::body_offset(align));
    } catch (...) {
      ref.data_->~EffectData();
      // Cleared so that the destructor of `ref` does not release the block a second time while the
      // exception leaves.
      ref.data_ = nullptr;
      if (over_aligned(align)) {
        ::operator delete(block, std::align_val_t{align});
      } else {
        ::operator delete(block);
      }
      throw;
    }
    // Set only after the move succeeded, because a non-null ops tells destroy that there is a body
    // to destroy.
    ref.data_->ops = ops;
  }
  return ref;
}

// Called when the count reaches zero. ops and the alignment are read before the fields are
// destroyed, because the choice of delete still needs them. Cleanups left in the list are
// destroyed here, not run.
void EffectRef::destroy(EffectData* data) noexcept {
  const BodyOps* ops = data->ops;
  if (ops != nullptr) ops->destroy(data->body());
  const std::size_t align = ops != nullptr ? ops->align : alignof(EffectData);
  data->~EffectData();
  if (over_aligned(align)) {
    ::operator delete(static_cast<void*>(data), std::align_val_t{align});
  } else {
    ::operator delete(static_cast<void*>(data));
  }
}

namespace {

// Points the reverse entry of `edge` (in the other node's list `reverse`) at `slot`.
void repoint(SlotMap<Node, ReactiveKey>& nodes, const Edge& edge, std::uint32_t slot,
             bool reverse_is_subscribers) {
  // `edge` has already been moved to its new place; its own slot still leads to the counterpart
  // that holds the old position. A stale node has no counterpart to fix.
  Node* other = nodes.get(edge.key);
  if (other == nullptr) return;
  if (reverse_is_subscribers) {
    other->subscribers[edge.slot].slot = slot;
  } else {
    other->fx->sources[edge.slot].slot = slot;
  }
}

// Removes entry `slot` of a subscriber list by moving the last entry into the gap.
void remove_subscriber_at(SlotMap<Node, ReactiveKey>& nodes, EdgeList& subscribers,
                          std::uint32_t slot) {
  // Removing slot 0 of [A, B, C] gives [C, B], and C's source entry is repointed to 0. When the
  // removed entry is the last, nothing moved and no repoint is needed. The removed edge's other
  // end is left to the caller.
  subscribers[slot] = subscribers.back();
  subscribers.pop_back();
  if (slot < subscribers.size()) repoint(nodes, subscribers[slot], slot, false);
}

// Removes entry `slot` of an effect's sources, keeping the sources read by a running body (those
// before the cursor) in front: the gap is filled from the read part, whose gap is then filled from
// the end of the list.
void remove_source_at(SlotMap<Node, ReactiveKey>& nodes, EffectData& fx, std::uint32_t slot) {
  // With [A, B, C, D, E] and cursor 3, removing slot 0 moves C to 0, lowers the cursor to 2 and
  // fills slot 2 with E. The result is [C, B, E, D], with C and B still counted as read.
  EdgeList& src = fx.sources;
  if (slot < fx.cursor) {
    std::uint32_t last_read = fx.cursor - 1;
    if (slot != last_read) {
      src[slot] = src[last_read];
      repoint(nodes, src[slot], slot, true);
    }
    slot = last_read;
    --fx.cursor;
  }
  src[slot] = src.back();
  src.pop_back();
  if (slot < src.size()) repoint(nodes, src[slot], slot, true);
}

}  // namespace

// A read that is neither a repeat of the last one nor the next in last run's order.
void RuntimeState::track_slow(ReactiveKey key, ReactiveKey top, EffectData& fx) {
  // track_in_order has already ruled out the entry at the cursor, the one just before it and the
  // observer itself, so the two searches below skip those positions.
  Node* read = nodes.get(key);
  if (read == nullptr) return;
  EdgeList& src = fx.sources;
  const std::uint32_t c = fx.cursor;
  // Written as i + 1 < c so that a cursor of 0 does not wrap.
  for (std::uint32_t i = 0; i + 1 < c; ++i) {
    if (src[i].key == key) return;  // read earlier in this run
  }
  for (std::uint32_t i = c + 1; i < src.size(); ++i) {
    if (src[i].key == key) {  // read last time, later in the order: move it to the cursor
      // With [A, B, C], cursor 1 and a read of C, the list becomes [A, C, B] and the cursor 2.
      // Both moved entries need their reverse slots fixed.
      std::swap(src[i], src[c]);
      repoint(nodes, src[i], i, true);
      repoint(nodes, src[c], c, true);
      fx.cursor = c + 1;
      return;
    }
  }
  // A new source, linked at the cursor; the entry there moves to the end.
  Edge edge{key, static_cast<std::uint32_t>(read->subscribers.size())};
  // The new edge took the subscriber count as its slot before this push, which is exactly where
  // the entry lands.
  read->subscribers.push_back({top, c});
  if (c < src.size()) {
    // With [A, B], cursor 1 and a new source N, B is copied to the end and repointed to slot 2,
    // then N overwrites slot 1, giving [A, N, B].
    src.push_back(Edge(src[c]));
    repoint(nodes, src.back(), static_cast<std::uint32_t>(src.size() - 1), true);
    src[c] = edge;
  } else {
    src.push_back(edge);
  }
  fx.cursor = c + 1;
}

// Ends a run by dropping what it did not read. A source appears at most once in the list, so
// removing its subscriber entry can only repoint edges of other nodes, and the list can be cut
// once after the loop.
void RuntimeState::unlink_sources_from(ReactiveKey key, EffectData& fx, std::uint32_t from) {
  (void)key;
  EdgeList& src = fx.sources;
  for (std::uint32_t i = from; i < src.size(); ++i) {
    if (Node* source = nodes.get(src[i].key)) {
      remove_subscriber_at(nodes, source->subscribers, src[i].slot);
    }
  }
  src.truncate(from);  // keeps the capacity
  fx.cursor = src.size();
}

// The loop may walk the list while removing, because remove_source_at repoints entries of a
// subscriber's other sources, never this node's list. It also lowers the cursor of a subscriber
// that is running, so disposing a source in the middle of a run keeps its read part correct.
void RuntimeState::detach_subscribers(Node& node) {
  for (const Edge& e : node.subscribers) {
    if (Node* sub = nodes.get(e.key)) remove_source_at(nodes, *sub->fx, e.slot);
  }
  node.subscribers.clear();
}

// Uses Check whatever state the memo itself received, because a change in its sources does not yet
// show that its value changed.
void RuntimeState::queue_memo_subscribers(const Node& memo) {
  for (const Edge& e : memo.subscribers) mark_work.emplace_back(e.key, NodeState::Check);
}

// A work list instead of recursion keeps long memo chains off the call stack. The state is raised
// before a node's subscribers are pushed, so an effect reached through two memos is handled once
// and the second entry is skipped.
void RuntimeState::mark_through_memos() {
  while (!mark_work.empty()) {
    auto [k, m] = mark_work.back();
    mark_work.pop_back();
    Node* n = nodes.get(k);
    if (n == nullptr || n->state >= m) continue;
    n->state = m;
    switch (n->kind) {
      case NodeKind::Signal: break;
      case NodeKind::Memo: queue_memo_subscribers(*n); break;
      case NodeKind::Effect:
        // An effect can be marked again at a higher state while it waits, and the flag keeps it
        // from entering the queue twice.
        if (!n->queued) {
          n->queued = true;
          enqueue(k, *n);
        }
        break;
    }
  }
}

// Sorts by (priority, depth, creation sequence); stale keys get the largest key and keep their
// order.
void RuntimeState::sort_queue(std::vector<ReactiveKey>& list) {
  // Keys are read once into the buffer, so comparisons need no node look-ups. At equal priority,
  // depth 2 with sequence 40 runs before depth 3 with sequence 7, so outer owners' effects go
  // first.
  sort_buffer.clear();
  for (std::uint32_t i = 0; i < list.size(); ++i) {
    ReactiveKey k = list[i];
    if (const Node* n = nodes.get(k)) {
      sort_buffer.push_back({{n->priority, n->depth, n->sequence}, i, k});
    } else {
      sort_buffer.push_back({{255, 0xFFFF'FFFFu, ~std::uint64_t{0}}, i, k});
    }
  }
  auto before = [](const SortEntry& a, const SortEntry& b) {
    if (a.order != b.order) return a.order < b.order;
    // std::sort is not stable, so the queue position settles ties.
    return a.position < b.position;
  };
  std::sort(sort_buffer.begin(), sort_buffer.end(), before);
  for (std::size_t i = 0; i < list.size(); ++i) list[i] = sort_buffer[i].key;
}

// The callables must not add to or remove from `list`, which is being iterated. The list is not
// emptied here.
void run_all(CleanupList& list) {
  std::exception_ptr first;
  for (auto& callable : list) {
    try {
      callable();
    } catch (...) {
      if (!first) {
        first = std::current_exception();
      } else {
        log::warn("lumo_reactive", "lumo-reactive: a further cleanup failed: {}",
                  current_panic_report());
      }
    }
  }
  if (first) std::rethrow_exception(first);
}

std::string format_location(const std::source_location& loc) {
  return lumo::format("{}:{}:{}", loc.file_name(), loc.line(), loc.column());
}

void borrow_conflict() {
  panic("lumo-reactive: a Signal's value was read while a write to it is in progress");
}

// Copies the keys so that a report stays valid after the runtime is released.
template <class Edges>
std::vector<ReactiveKey> edge_keys(const Edges& edges) {
  std::vector<ReactiveKey> keys;
  keys.reserve(edges.size());
  for (const Edge& e : edges) keys.push_back(e.key);
  return keys;
}

// The untracked marker and stale keys are pushed with null data, which makes track return without
// linking. Popping restores the observer underneath.
void push_observer(ReactiveKey key) {
  Access rt;
  detail::Node* n = key.is_untracked_marker() ? nullptr : rt->nodes.get(key);
  rt->push_observer(key, n != nullptr ? n->fx.get() : nullptr);
}

void pop_observer() {
  Access rt;
  rt->pop_observer();
}

// Taking an Access would panic on a held runtime; here the pop is skipped instead.
void pop_observer_unwinding() noexcept {
  if (RuntimeState* rt = state_if_free()) rt->pop_observer();
}

void set_current_owner_unwinding(OwnerKey owner) noexcept {
  if (RuntimeState* rt = state_if_free()) rt->current_owner = owner;
}

// The check comes first, so a foreign key panics with the current owner unchanged.
OwnerKey exchange_current_owner(OwnerKey owner, const std::source_location& where) {
  Access rt;
  rt->check_owner(owner, where);
  return std::exchange(rt->current_owner, owner);
}

void enter_batch() {
  Access rt;
  ++rt->batch_depth;  // unsigned: wraps
}

// Lowers the depth without draining, so effects queued in the batch stay queued.
void leave_batch_unwinding() noexcept {
  if (RuntimeState* rt = state_if_free()) {
    if (rt->batch_depth > 0) --rt->batch_depth;
  }
}

void leave_batch() {
  {
    Access rt;
    // Runtime::reset may have zeroed the depth inside an open batch; without the test it would
    // wrap to 4294967295 and block later drains.
    if (rt->batch_depth > 0) --rt->batch_depth;
  }
  bool drain = false;
  {
    Access rt;
    // Only the outermost batch starts a drain: leaving at depth 2 gives 1 and stops here. A batch
    // closed inside a running drain or its turn-end phase starts no second one. The answer is
    // stored so that the drain begins with the runtime released.
    drain = rt->batch_depth == 0 && !rt->draining && !rt->in_turn_end &&
            (!rt->queue.empty() || !rt->one_shot.empty());
  }
  if (drain) Runtime::drain();
}

}  // namespace detail

using detail::Access;

// Abandons pending work and restores the idle state; nodes, owners, hooks, scheduler and spawner
// stay.
void Runtime::reset() {
  std::vector<TurnEndCallback> dropped;
  {
    Access rt;
    rt->draining = false;
    rt->flush_scheduled = false;
    rt->batch_depth = 0;
    dropped = std::exchange(rt->one_shot, {});
    // Re-arm the effects taken out of the queue, so that the next write to a source queues them
    // again.
    for (ReactiveKey k : rt->queue) {
      if (detail::Node* n = rt->nodes.get(k)) {
        n->queued = false;
        // Marking skips nodes already at the requested state or higher, so clearing the queued
        // flag alone would leave the effect unreachable.
        n->state = NodeState::Clean;
      }
    }
    rt->queue.clear();
    rt->queue_sorted = true;
    rt->in_turn_end = false;
    rt->clear_observers();
    rt->current_owner = rt->root_owner;
  }
  // `dropped` is destroyed here, with the runtime released, so its captures may use it.
}

// Returns false when the callback was stored, and true when nothing was stored because no batch is
// open and no drain is running.
bool Runtime::defer_to_turn_end(TurnEndCallback callback) {
  Access rt;
  if (rt->batch_depth != 0 || rt->draining) {
    rt->one_shot.push_back(std::move(callback));
    return false;
  }
  return true;
}

void Runtime::add_turn_end_hook(TurnEndHook hook) {
  Access rt;
  auto next = std::make_shared<std::vector<TurnEndHook>>(*rt->hooks);
  next->push_back(std::move(hook));
  rt->hooks = std::move(next);
}

void Runtime::set_flush_scheduler(FlushScheduler scheduler) {
  // Declared outside the block so that the previous scheduler is destroyed after the release and
  // its captures may use the runtime. An empty function is stored as a null pointer.
  std::shared_ptr<const FlushScheduler> old;
  {
    Access rt;
    old = std::exchange(
        rt->scheduler,
        scheduler ? std::make_shared<const FlushScheduler>(std::move(scheduler)) : nullptr);
  }
}

void Runtime::set_spawner(Spawner spawner) {
  std::shared_ptr<const Spawner> old;
  {
    Access rt;
    old = std::exchange(rt->spawner,
                        spawner ? std::make_shared<const Spawner>(std::move(spawner)) : nullptr);
  }
}

OwnerKey Runtime::current_owner() {
  Access rt;
  return rt->current_owner;
}

OwnerKey Runtime::root_owner() {
  Access rt;
  return rt->root_owner;
}

void Runtime::set_current_owner(OwnerKey owner, std::source_location where) {
  Access rt;
  rt->check_owner(owner, where);
  rt->current_owner = owner;
}

void Runtime::pop_observer() {
  detail::pop_observer();
}

// The copied pointer keeps the spawner alive even if it is replaced during the call, and the call
// happens with the runtime released, so it may use reactive state.
CancelFn spawn(lumo::Task<void> task) {
  std::shared_ptr<const Spawner> spawner;
  {
    Access rt;
    spawner = rt->spawner;
  }
  if (!spawner) panic("lumo-reactive: no spawner installed (backend not started)");
  return (*spawner)(std::move(task));
}

// Returns a snapshot, or nothing for a stale key. Nodes without effect data report zero counts and
// no sources.
std::optional<NodeInfo> inspect_node(ReactiveKey key) {
  Access rt;
  const detail::Node* n = rt->nodes.get(key);
  if (n == nullptr) return std::nullopt;
  return NodeInfo{n->kind,
                  n->state,
                  n->priority,
                  n->queued,
                  n->owner,
                  n->depth,
                  n->sequence,
                  n->change_stamp,
                  n->fx ? n->fx->run_stamp : 0,
                  n->fx ? detail::edge_keys(n->fx->sources) : std::vector<ReactiveKey>{},
                  detail::edge_keys(n->subscribers),
                  n->fx ? n->fx->cleanups.size() : 0,
                  static_cast<bool>(n->cell),
                  n->location};
}

std::optional<OwnerInfo> inspect_owner(OwnerKey key) {
  Access rt;
  // A foreign key panics rather than returning nothing, since its index could match an unrelated
  // local record.
  rt->check_owner(key, std::source_location::current());
  const detail::OwnerRecord* o = rt->owners.get(key);
  if (o == nullptr) return std::nullopt;
  return OwnerInfo{o->parent, o->depth,           o->children,
                   o->nodes,  o->cleanups.size(), o->contexts.size()};
}

// The queue is copied in its present order, which may differ from the order it will run in.
RuntimeInfo inspect_runtime() {
  Access rt;
  return RuntimeInfo{rt->clock,
                     rt->creation_sequence,
                     rt->batch_depth,
                     rt->draining,
                     rt->flush_scheduled,
                     rt->queue,
                     rt->observer_stack(),
                     rt->one_shot.size(),
                     rt->hooks->size(),
                     static_cast<bool>(rt->scheduler),
                     static_cast<bool>(rt->spawner),
                     rt->root_owner,
                     rt->current_owner,
                     rt->nodes.size(),
                     rt->owners.size()};
}

}  // namespace lumo::reactive
