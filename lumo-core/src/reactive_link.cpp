/*
 * Forwards owner and runtime calls to the reactive library, so that core code reaches them through
 * a few plain functions; it keeps no state of its own.
 */
#include "lumo/core/reactive_link.hpp"

#include "lumo/reactive/owner.hpp"
#include "lumo/reactive/runtime.hpp"

namespace lumo::core::reactive_link {

OwnerKey root_owner() {
  return reactive::Runtime::root_owner();
}
OwnerKey current_owner() {
  return reactive::Runtime::current_owner();
}
bool owner_alive(OwnerKey owner) {
  return reactive::Owner::is_alive(owner);
}
void dispose_owner(OwnerKey owner) {
  reactive::Owner::dispose(owner);
}
void drain() {
  reactive::Runtime::drain();
}
void reset_runtime() {
  reactive::Runtime::reset();
}

}  // namespace lumo::core::reactive_link
