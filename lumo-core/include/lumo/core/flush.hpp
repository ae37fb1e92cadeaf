#pragma once
// The steps that run after a tree operation: the event flush and the deferred calls. Callers that
// only run these steps include this header; events.hpp adds the event queue and its payloads.

#include "lumo/reactive/posters.hpp"

namespace lumo::core {

// Empties the queue; returns at once when a flush is already running further up the stack.
void flush_events();

// Runs a job now (a panic is contained and logged), or defers it while a tree operation runs.
void run_or_defer(reactive::Job job);
// Runs the deferred jobs, and the jobs they defer, until none is left.
void run_deferred_calls();
// The step every tree caller runs after releasing the tree: flush when an event is pending, then
// run the deferred calls in any case.
void run_pending_flush();

}  // namespace lumo::core
