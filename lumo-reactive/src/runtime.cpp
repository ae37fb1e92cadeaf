#include "lumo/reactive/runtime.hpp"

#include <algorithm>
#include <format>

#include "lumo/base/panic.hpp"
#include "lumo/reactive/diagnostics.hpp"
#include "lumo/reactive/task.hpp"
#include "lumo/reactive/thread_slot.hpp"
#include "runtime_internal.hpp"

namespace lumo::reactive {
namespace detail {

RuntimeState::RuntimeState() {
  OwnerRecord root;
  root.parent = kNullOwner;
  root_owner = owners.insert(std::move(root));
  current_owner = root_owner;
  hooks = std::make_shared<const std::vector<TurnEndHook>>();
}

Access::Access() : rt_(ThreadSlot<RuntimeState>::get()) {
  if (rt_.held) {
    panic(
        "lumo-reactive: the runtime is already borrowed on this thread (a reactive operation ran "
        "inside another one's bookkeeping)");
  }
  rt_.held = true;
}

RuntimeState* state_if_free() noexcept {
  if (ThreadSlot<RuntimeState>::state() != SlotState::Alive) return nullptr;
  RuntimeState& rt = ThreadSlot<RuntimeState>::get();
  return rt.held ? nullptr : &rt;
}

Node& RuntimeState::live_node(ReactiveKey key) {
  Node* node = nodes.get(key);
  if (node == nullptr) {
    panic(std::format("lumo-reactive: internal invariant failure: node key {}v{} is stale",
                      key.index, key.version));
  }
  return *node;
}

ReactiveKey RuntimeState::create_node(NodeKind kind, OwnerKey owner,
                                      const std::source_location& location) {
  OwnerRecord* record = owners.get(owner);
  Node node;
  node.kind = kind;
  node.owner = owner;
  node.depth = record != nullptr ? record->depth : 0;
  node.sequence = creation_sequence++;
  node.location = location;
  ReactiveKey key = nodes.insert(std::move(node));
  if (record != nullptr) record->nodes.push_back(key);
  return key;
}

// A read by the observer on top of the stack. The duplicate test is a scan of the observer's
// sources, skipped when no observer has recorded a read of this node since the observer's run began
// (then it cannot be among the sources, which the run started empty) or when this observer recorded
// it in this run.
void RuntimeState::track(ReactiveKey key) {
  if (observers.empty()) return;
  ReactiveKey top = observers.back();
  if (top.is_untracked_marker() || top == key) return;
  Node* observer = nodes.get(top);
  if (observer == nullptr) return;
  Node* read = nodes.get(key);
  if (read == nullptr) return;
  if (read->tracked_epoch >= observer->run_epoch) {
    if (read->tracked_by == top && read->tracked_epoch == observer->run_epoch) return;
    for (const Edge& e : observer->sources) {
      if (e.key == key) return;
    }
  }
  read->tracked_by = top;
  read->tracked_epoch = observer->run_epoch;
  observer->sources.push_back({key, static_cast<std::uint32_t>(read->subscribers.size())});
  read->subscribers.push_back({top, static_cast<std::uint32_t>(observer->sources.size() - 1)});
}

void RuntimeState::begin_run(ReactiveKey key) {
  live_node(key).run_epoch = ++epoch;
  observers.push_back(key);
}

// Pushes a change along the subscriber edges with an explicit work list (last in, first out). A
// node already at the requested state or higher stops the walk there: it and what lies behind it
// were marked.
void RuntimeState::mark_subscribers(ReactiveKey key, NodeState state) {
  Node& changed = live_node(key);
  mark_work.clear();
  for (const Edge& e : changed.subscribers) mark_work.emplace_back(e.key, state);
  while (!mark_work.empty()) {
    auto [k, m] = mark_work.back();
    mark_work.pop_back();
    Node* n = nodes.get(k);
    if (n == nullptr || n->state >= m) continue;
    n->state = m;
    switch (n->kind) {
      case NodeKind::Signal: break;
      case NodeKind::Memo:
        for (const Edge& e : n->subscribers) mark_work.emplace_back(e.key, NodeState::Check);
        break;
      case NodeKind::Effect:
        if (!n->queued) {
          n->queued = true;
          queue.push_back(k);
        }
        break;
    }
  }
}

namespace {

// Swap-removes entry `slot` of `list` (one direction of an edge) and fixes the reverse slot of the
// entry that moved into the gap; `reverse_list` picks the list of the moved entry's node that
// points back here.
template <class ReverseList>
void remove_edge_end(SlotMap<Node, ReactiveKey>& nodes, std::vector<Edge>& list, std::uint32_t slot,
                     ReverseList reverse_list) {
  list[slot] = list.back();
  list.pop_back();
  if (slot < list.size()) {
    const Edge& moved = list[slot];
    if (Node* other = nodes.get(moved.key)) (other->*reverse_list)[moved.slot].slot = slot;
  }
}

}  // namespace

void RuntimeState::detach_sources(Node& node) {
  // Each source loses the entry that points at this node.
  for (const Edge& e : node.sources) {
    if (Node* source = nodes.get(e.key))
      remove_edge_end(nodes, source->subscribers, e.slot, &Node::sources);
  }
  node.sources.clear();  // keeps the capacity: the next run tracks without allocating
}

void RuntimeState::detach_subscribers(Node& node) {
  for (const Edge& e : node.subscribers) {
    if (Node* sub = nodes.get(e.key))
      remove_edge_end(nodes, sub->sources, e.slot, &Node::subscribers);
  }
  node.subscribers.clear();
}

// Sorts by (priority, depth, creation sequence); stale keys get the largest key and keep their
// order.
void RuntimeState::sort_queue(std::vector<ReactiveKey>& list) {
  sort_buffer.clear();
  for (std::uint32_t i = 0; i < list.size(); ++i) {
    ReactiveKey k = list[i];
    if (const Node* n = nodes.get(k)) {
      sort_buffer.push_back({n->priority, n->depth, n->sequence, i, k});
    } else {
      sort_buffer.push_back({255, 0xFFFF'FFFFu, ~std::uint64_t{0}, i, k});
    }
  }
  auto before = [](const SortEntry& a, const SortEntry& b) {
    if (a.priority != b.priority) return a.priority < b.priority;
    if (a.depth != b.depth) return a.depth < b.depth;
    if (a.sequence != b.sequence) return a.sequence < b.sequence;
    return a.position < b.position;
  };
  if (std::is_sorted(sort_buffer.begin(), sort_buffer.end(), before)) return;
  std::sort(sort_buffer.begin(), sort_buffer.end(), before);
  for (std::size_t i = 0; i < list.size(); ++i) list[i] = sort_buffer[i].key;
}

std::string format_location(const std::source_location& loc) {
  return std::format("{}:{}:{}", loc.file_name(), loc.line(), loc.column());
}

void borrow_conflict() {
  panic("lumo-reactive: a Signal's value was read while a write to it is in progress");
}

std::vector<ReactiveKey> edge_keys(const std::vector<Edge>& edges) {
  std::vector<ReactiveKey> keys;
  keys.reserve(edges.size());
  for (const Edge& e : edges) keys.push_back(e.key);
  return keys;
}

void push_observer(ReactiveKey key) {
  Access rt;
  rt->observers.push_back(key);
}

void pop_observer() {
  Access rt;
  if (!rt->observers.empty()) rt->observers.pop_back();
}

void pop_observer_unwinding() noexcept {
  if (RuntimeState* rt = state_if_free()) {
    if (!rt->observers.empty()) rt->observers.pop_back();
  }
}

void set_current_owner_unwinding(OwnerKey owner) noexcept {
  if (RuntimeState* rt = state_if_free()) rt->current_owner = owner;
}

OwnerKey exchange_current_owner(OwnerKey owner) {
  Access rt;
  return std::exchange(rt->current_owner, owner);
}

void enter_batch() {
  Access rt;
  ++rt->batch_depth;  // unsigned: wraps
}

void leave_batch_unwinding() noexcept {
  if (RuntimeState* rt = state_if_free()) {
    if (rt->batch_depth > 0) --rt->batch_depth;
  }
}

void leave_batch() {
  {
    Access rt;
    if (rt->batch_depth > 0) --rt->batch_depth;
  }
  bool drain = false;
  {
    Access rt;
    drain = rt->batch_depth == 0 && !rt->draining && (!rt->queue.empty() || !rt->one_shot.empty());
  }
  if (drain) Runtime::drain();
}

}  // namespace detail

using detail::Access;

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
        n->state = NodeState::Clean;
      }
    }
    rt->queue.clear();
    rt->observers.clear();
    rt->current_owner = rt->root_owner;
  }
  // `dropped` is destroyed here, with the runtime released, so its captures may use it.
}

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

void Runtime::set_current_owner(OwnerKey owner) {
  Access rt;
  rt->current_owner = owner;
}

void Runtime::pop_observer() {
  detail::pop_observer();
}

CancelFn spawn(lumo::Task<void> task) {
  std::shared_ptr<const Spawner> spawner;
  {
    Access rt;
    spawner = rt->spawner;
  }
  if (!spawner) panic("lumo-reactive: no spawner installed (backend not started)");
  return (*spawner)(std::move(task));
}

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
                  n->run_stamp,
                  detail::edge_keys(n->sources),
                  detail::edge_keys(n->subscribers),
                  n->cleanups.size(),
                  static_cast<bool>(n->cell),
                  n->location};
}

std::optional<OwnerInfo> inspect_owner(OwnerKey key) {
  Access rt;
  const detail::OwnerRecord* o = rt->owners.get(key);
  if (o == nullptr) return std::nullopt;
  return OwnerInfo{o->parent, o->depth,           o->children,
                   o->nodes,  o->cleanups.size(), o->contexts.size()};
}

RuntimeInfo inspect_runtime() {
  Access rt;
  return RuntimeInfo{rt->clock,
                     rt->creation_sequence,
                     rt->batch_depth,
                     rt->draining,
                     rt->flush_scheduled,
                     rt->queue,
                     rt->observers,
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
