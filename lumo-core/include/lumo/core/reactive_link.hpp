#pragma once
// The reactive runtime as the element tree uses it: owner keys, owner liveness and disposal,
// batches, drains and the recovery reset. Thin names over lumo-reactive, kept in one place so that
// the tree's headers stay light.

#include "lumo/reactive/keys.hpp"

namespace lumo::core {

using OwnerKey = reactive::OwnerKey;

namespace reactive_link {

[[nodiscard]] OwnerKey root_owner();
[[nodiscard]] OwnerKey current_owner();
[[nodiscard]] bool owner_alive(OwnerKey owner);
void dispose_owner(OwnerKey owner);
void drain();
// Restores a clean runtime after a contained panic.
void reset_runtime();

}  // namespace reactive_link
}  // namespace lumo::core
