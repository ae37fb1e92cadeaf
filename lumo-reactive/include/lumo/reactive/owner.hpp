#pragma once
// Owners: scopes of reactive state. Every node and child owner is created under an owner; disposing
// it removes its whole subtree, runs the cleanups registered on it and releases the values. Owners
// also carry context values, at most one per type, found from the owner and its descendants.
//
//   OwnerKey row = Owner::create();             // child of the current owner
//   with_owner(row, [&] { provide_context(row, theme); build(); });
//   Owner::dispose(row);                         // children first, then nodes, node cleanups, own
//   cleanups

#include <optional>
#include <source_location>
#include <utility>

#include "lumo/reactive/detail/core.hpp"
#include "lumo/reactive/keys.hpp"
#include "lumo/reactive/runtime.hpp"

namespace lumo::reactive {

// A one-shot callback run when its owner is disposed.
using Cleanup = std::move_only_function<void()>;

class Owner {
 public:
  Owner() = delete;

  // A child of the current owner.
  [[nodiscard]] static OwnerKey create();
  // A child of `parent`; with a stale parent it has depth 1 and is in no owner's child list.
  [[nodiscard]] static OwnerKey new_child_of(
      OwnerKey parent, std::source_location where = std::source_location::current());
  // A detached owner (depth 0) that no other owner's disposal reaches.
  [[nodiscard]] static OwnerKey new_root();

  [[nodiscard]] static bool is_alive(OwnerKey owner,
                                     std::source_location where = std::source_location::current());

  // Disposes the owner and everything under it: children (depth first), the owner's entry and
  // context values, the detachment from its parent, its nodes in creation order, then the nodes'
  // cleanups and the owner's cleanups. A stale key is ignored. Every owner operation panics (at
  // the caller) for a key made on another thread, whose slot would name an owner of this thread.
  static void dispose(OwnerKey owner, std::source_location where = std::source_location::current());
};

// Appends `callback` to the current owner's cleanups; on a disposed owner it is dropped unrun.
void on_cleanup(Cleanup callback);

// Stores `value` as `owner`'s context value of type T, replacing (and dropping) a previous one.
// Silent on a disposed owner.
template <class T>
void provide_context(OwnerKey owner, T value) {
  detail::provide_context(owner, std::make_unique<detail::TypedContext<T>>(std::move(value)));
}

// A copy of the nearest context value of type T on `owner` or its ancestors, or none. Records no
// dependency.
template <class T>
[[nodiscard]] std::optional<T> use_context(OwnerKey owner = Runtime::current_owner()) {
  std::optional<T> out;
  detail::use_context(
      owner, detail::type_tag<T>(),
      [](const detail::ContextBox& box, void* slot) {
        static_cast<std::optional<T>*>(slot)->emplace(
            static_cast<const detail::TypedContext<T>&>(box).value);
      },
      &out);
  return out;
}

}  // namespace lumo::reactive
