// Owners, disposal, context values and cleanups.

#include "lumo/reactive/owner.hpp"

#include <exception>
#include <optional>

#include "runtime_internal.hpp"

namespace lumo::reactive {

using detail::Access;
using detail::Node;
using detail::OwnerRecord;

namespace {

OwnerKey insert_owner(detail::RuntimeState& rt, OwnerKey parent) {
  OwnerRecord* p = rt.owners.get(parent);
  OwnerRecord record;
  record.parent = parent;
  record.depth = p != nullptr ? p->depth + 1 : 1;
  OwnerKey key = rt.insert_owner(std::move(record));
  if (p = rt.owners.get(parent); p != nullptr) {  // insert may move records
    rt.owners.get(key)->child_slot = static_cast<std::uint32_t>(p->children.size());
    p->children.push_back(key);
  }
  return key;
}

}  // namespace

OwnerKey Owner::create() {
  Access rt;
  return insert_owner(*rt, rt->current_owner);
}

OwnerKey Owner::new_child_of(OwnerKey parent, std::source_location where) {
  Access rt;
  rt->check_owner(parent, where);
  return insert_owner(*rt, parent);
}

OwnerKey Owner::new_root() {
  Access rt;
  OwnerRecord record;
  record.parent = kNullOwner;
  record.depth = 0;
  return rt->insert_owner(std::move(record));
}

bool Owner::is_alive(OwnerKey owner, std::source_location where) {
  Access rt;
  rt->check_owner(owner, where);
  return rt->owners.contains(owner);
}

// Disposal order: children (depth first, each completely before the next), then the owner's entry
// and its context values, the detachment from its parent, its nodes in creation order (each leaves
// the graph in both directions), then the nodes' cleanups and the owner's own cleanups. Values and
// callables leave the maps while the runtime is held but are destroyed after it is released, so
// their destructors may use it.
//
// Every step is constant time per owner, node and edge: an owner knows its position in its parent's
// child list and an edge its position in the other node's list, so each removal is a swap removal
// without a search. A cleanup that throws does not stop the disposal: the remaining children are
// disposed and the remaining cleanups run, then the first failure goes on to the caller.
void Owner::dispose(OwnerKey owner, std::source_location where) {
  std::vector<OwnerKey> children;
  {
    Access rt;
    rt->check_owner(owner, where);
    const OwnerRecord* record = rt->owners.get(owner);
    if (record == nullptr) return;
    children = record->children;
  }
  std::exception_ptr failure;
  for (OwnerKey child : children) {
    try {
      dispose(child);
    } catch (...) {
      if (!failure) failure = std::current_exception();
    }
  }

  std::optional<OwnerRecord> removed;
  std::vector<Node> graveyard;
  detail::CleanupList cleanups;
  {
    Access rt;
    removed = rt->owners.remove(owner);
    if (!removed) {  // a cleanup of a child disposed it already
      if (failure) std::rethrow_exception(failure);
      return;
    }
    if (OwnerRecord* parent = rt->owners.get(removed->parent)) {
      std::vector<OwnerKey>& siblings = parent->children;
      std::uint32_t slot = removed->child_slot;
      if (slot < siblings.size() && siblings[slot] == owner) {
        siblings[slot] = siblings.back();
        siblings.pop_back();
        if (slot < siblings.size()) {
          if (OwnerRecord* moved = rt->owners.get(siblings[slot])) moved->child_slot = slot;
        }
      }
    }
    graveyard.reserve(removed->nodes.size());
    const std::size_t free_mark = rt->nodes.free_mark();
    for (ReactiveKey key : removed->nodes) {
      Node* n = rt->nodes.get(key);
      if (n == nullptr) continue;
      if (n->queued) rt->queue_sorted = false;  // a stale key sorts last
      if (n->fx) {
        if (n->fx.get() == rt->observer_fx)
          rt->observer_fx = nullptr;  // a body that disposed itself
        rt->unlink_sources_from(key, *n->fx, 0);
        for (auto& cleanup : n->fx->cleanups) cleanups.push_back(std::move(cleanup));
        n->fx->cleanups.clear();
      }
      rt->detach_subscribers(*n);
      graveyard.push_back(std::move(*rt->nodes.remove(key)));
    }
    rt->nodes.reverse_freed_since(free_mark);
  }
  removed->contexts.clear();
  removed->children.clear();
  graveyard.clear();
  for (auto& cleanup : removed->cleanups) cleanups.push_back(std::move(cleanup));
  try {
    detail::run_all(cleanups);
  } catch (...) {
    if (!failure) failure = std::current_exception();
  }
  if (failure) std::rethrow_exception(failure);
}

void on_cleanup(Cleanup callback) {
  Cleanup dropped;
  Access rt;
  if (OwnerRecord* o = rt->owners.get(rt->current_owner)) {
    o->cleanups.push_back(std::move(callback));
  } else {
    dropped = std::move(callback);  // destroyed after the access ends (declared before it)
  }
}

namespace detail {

void provide_context(OwnerKey owner, std::unique_ptr<ContextBox> box) {
  std::unique_ptr<ContextBox> dropped;  // destroyed after the access ends
  Access rt;
  rt->check_owner(owner, std::source_location::current());
  OwnerRecord* o = rt->owners.get(owner);
  if (o == nullptr) {
    dropped = std::move(box);
    return;
  }
  for (ContextEntry& entry : o->contexts) {
    if (entry.type == box->type()) {
      dropped = std::exchange(entry.value, std::move(box));
      return;
    }
  }
  TypeTag type = box->type();
  o->contexts.push_back({type, std::move(box)});
}

bool use_context(OwnerKey owner, TypeTag type, void (*copy)(const ContextBox&, void*), void* out) {
  Access rt;
  rt->check_owner(owner, std::source_location::current());
  OwnerKey at = owner;
  while (const OwnerRecord* o = rt->owners.get(at)) {
    for (const ContextEntry& entry : o->contexts) {
      if (entry.type == type) {
        if (entry.value->type() != type) return false;
        copy(*entry.value, out);
        return true;
      }
    }
    at = o->parent;
  }
  return false;
}

}  // namespace detail
}  // namespace lumo::reactive
