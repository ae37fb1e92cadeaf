#pragma once
// The event queue and delivery.
//
// Native events enter through dispatch_event, which queues them and flushes at once, unless a tree
// operation is running: then the flush waits until the operation's caller runs the pending flush.
// flush_events empties the queue in rounds (focus hand-over first, routed events to the node that
// takes their gesture kind, each event's handlers inside one reactive batch), drains the runtime
// when the queue is empty, and contains a panicking handler so that the main loop goes on.

#include <cstdint>
#include <functional>
#include <optional>

#include "lumo/core/event_payload.hpp"
#include "lumo/core/flush.hpp"
#include "lumo/core/node_id.hpp"

namespace lumo::core {

// Shows the event to the observer, queues it, and flushes now unless the tree is held.
void dispatch_event(std::uint64_t target, EventPayload payload);
// Replaces the observer that sees every dispatched event (the automation recorder's).
void set_event_observer(std::function<void(std::uint64_t, const EventPayload&)> observer);

}  // namespace lumo::core
