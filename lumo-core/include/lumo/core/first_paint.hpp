#pragma once
// The first-paint gate: work that the first screen does not need waits until the application's
// first window has painted its first frame, so that frame builds, lays out and draws only what it
// shows.
//
//   first_paint::hold();                        // the run entry, before the first window's content
//   first_paint::after([] { build_rest(); });   // waits while held, runs at once otherwise
//   first_paint::release();                     // from the first frame's after-paint
//
// Release posts the waiting jobs to the main loop in the order they were queued, each run in a
// batch, so each job's changes are laid out once; they all run before the next frame. While nothing
// holds the gate (headless trees, and every build after the first frame) a job runs at once.
// The gate is per thread, like the tree, and goes with the thread's core state.

#include "lumo/reactive/posters.hpp"

namespace lumo::core::first_paint {

// Makes later jobs wait for release(). A second hold while held changes nothing.
void hold();
// Opens the gate for good on this thread and posts the waiting jobs to the main loop; a job a
// waiting job queues runs at once. A release without a hold does nothing.
void release();
// Whether jobs wait now.
[[nodiscard]] bool held();
// Whether content is still to come: the gate holds, or jobs it released have not run yet. What
// waits for the complete page (automation steps, a start-up script) waits while this is true.
[[nodiscard]] bool pending();
// Runs `job` now, or queues it while the gate is held.
void after(reactive::Job job);

}  // namespace lumo::core::first_paint
