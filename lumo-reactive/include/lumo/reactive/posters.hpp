#pragma once
// The two process-wide seams through which work reaches the main thread: the MainPoster (run a job
// soon) and the DelayedPoster (run a job after a delay). The GUI back end installs both once at
// launch; they are the only part of the reactive runtime that other threads may call.

#include <cstdint>
#include <functional>

namespace lumo::reactive {

// A boxed one-shot job; may be moved to another thread.
using Job = std::move_only_function<void()>;
// Runs a job once on the main thread, soon. Must be callable from any thread.
using MainPosterFn = std::function<void(Job)>;
// Runs a job once on the main thread after a delay in milliseconds. Must be callable from any
// thread.
using DelayedPosterFn = std::function<void(std::uint32_t, Job)>;

// Store the poster when the slot is still empty; a second poster is dropped and the first stays.
void install_main_poster(MainPosterFn poster);
void install_delayed_poster(DelayedPosterFn poster);

[[nodiscard]] bool main_poster_installed();

// Hand a job to the installed poster. Without one they panic with
// "lumo-reactive: no main poster installed (backend not started)" /
// "lumo-reactive: no delayed poster installed (backend not started)"; nothing is queued then.
void post_to_main(Job job);
void post_delayed(std::uint32_t delay_ms, Job job);

}  // namespace lumo::reactive
