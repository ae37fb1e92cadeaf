// Owners, disposal, context values and cleanups.

#include "lumo/reactive/owner.hpp"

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
  OwnerKey key = rt.owners.insert(std::move(record));
  if (p = rt.owners.get(parent); p != nullptr)
    p->children.push_back(key);  // insert may move records
  return key;
}

}  // namespace

OwnerKey Owner::create() {
  Access rt;
  return insert_owner(*rt, rt->current_owner);
}

OwnerKey Owner::new_child_of(OwnerKey parent) {
  Access rt;
  return insert_owner(*rt, parent);
}

OwnerKey Owner::new_root() {
  Access rt;
  OwnerRecord record;
  record.parent = kNullOwner;
  record.depth = 0;
  return rt->owners.insert(std::move(record));
}

bool Owner::is_alive(OwnerKey owner) {
  Access rt;
  return rt->owners.contains(owner);
}

// Disposal order: children (depth first, each completely before the next), then the owner's entry
// and its context values, the detachment from its parent, its nodes in creation order (each leaves
// the graph in both directions), then the nodes' cleanups and the owner's own cleanups. Values and
// callables leave the maps while the runtime is held but are destroyed after it is released, so
// their destructors may use it.
void Owner::dispose(OwnerKey owner) {
  std::vector<OwnerKey> children;
  {
    Access rt;
    const OwnerRecord* record = rt->owners.get(owner);
    if (record == nullptr) return;
    children = record->children;
  }
  for (OwnerKey child : children) dispose(child);

  std::optional<OwnerRecord> removed;
  std::vector<Node> graveyard;
  detail::CleanupList node_cleanups;
  {
    Access rt;
    removed = rt->owners.remove(owner);
    if (!removed) return;  // a cleanup of a child disposed it already
    if (OwnerRecord* parent = rt->owners.get(removed->parent)) {
      detail::swap_remove(parent->children, owner);
    }
    graveyard.reserve(removed->nodes.size());
    for (ReactiveKey key : removed->nodes) {
      Node* n = rt->nodes.get(key);
      if (n == nullptr) continue;
      rt->detach_sources(*n);
      for (auto& cleanup : n->cleanups) node_cleanups.push_back(std::move(cleanup));
      n->cleanups.clear();
      rt->detach_subscribers(*n);
      graveyard.push_back(std::move(*rt->nodes.remove(key)));
    }
  }
  removed->contexts.clear();
  removed->children.clear();
  graveyard.clear();
  for (auto& cleanup : node_cleanups) cleanup();
  for (auto& cleanup : removed->cleanups) cleanup();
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
