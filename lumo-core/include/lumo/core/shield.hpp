#pragma once
// Shields: a per-thread list of raised shields, asked by pieces that must stay put while one is up
// (a cover ignores the back request then). The question is a tracked read: the asker subscribes to
// the thread's shield trigger, a signal created under the root owner on the first question, so that
// it would run again when the trigger is notified. Nothing in this program raises a shield, so the
// answer is false; the subscription is made all the same.

#include <optional>

#include "lumo/reactive/keys.hpp"

namespace lumo::core::shield {

// Whether any shield is raised on this thread; subscribes the running observer to the trigger.
// A shield list held for writing is a re-entry and stops with "already mutably borrowed".
[[nodiscard]] bool is_active();

// The key of this thread's shield trigger, once the first question created it.
[[nodiscard]] std::optional<reactive::ReactiveKey> trigger_key();

}  // namespace lumo::core::shield
