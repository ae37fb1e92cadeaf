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
#include "lumo/core/node_id.hpp"
#include "lumo/reactive/posters.hpp"

namespace lumo::core {

// Shows the event to the observer, queues it, and flushes now unless the tree is held.
void dispatch_event(std::uint64_t target, EventPayload payload);
// Empties the queue; returns at once when a flush is already running further up the stack.
void flush_events();
// Replaces the observer that sees every dispatched event (the automation recorder's).
void set_event_observer(std::function<void(std::uint64_t, const EventPayload&)> observer);

// Runs a job now (a panic is contained and logged), or defers it while a tree operation runs.
void run_or_defer(reactive::Job job);
// Runs the deferred jobs, and the jobs they defer, until none is left.
void run_deferred_calls();
// The step every tree caller runs after releasing the tree: flush when an event is pending, then
// run the deferred calls in any case.
void run_pending_flush();

}  // namespace lumo::core
