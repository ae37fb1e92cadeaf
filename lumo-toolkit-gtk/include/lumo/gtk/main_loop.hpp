#pragma once
// One-shot jobs on the GLib main loop of the UI thread.
//
// Every job is boxed into a cell that its GLib source owns. When the source fires, the job is taken
// out of the cell, run once inside ffi_guard and freed, and the source is removed; when the source
// is removed before it fired, its destroy notification frees the job unrun. The element tree's
// posters (post_main_idle, post_main_timeout) may be called from any thread; the renderer's own
// jobs are posted and run on the UI thread.

#include <cstdint>
#include <functional>

namespace lumo::gtk {

using Job = std::move_only_function<void()>;

// GLib's default priority (0) and default idle priority (200).
inline constexpr int kPriorityDefault = 0;
inline constexpr int kPriorityIdle = 200;

// The MainPoster: an idle source of priority 0 on the default main context. Any thread.
// Returns the GLib source id.
unsigned post_main_idle(Job job);
// The DelayedPoster: a timeout source of priority 0 after `delay_ms`. Any thread.
unsigned post_main_timeout(std::uint32_t delay_ms, Job job);

// The renderer's deferred steps: an idle source at priority 200, or at the given priority.
unsigned post_idle_job(Job job);
unsigned post_idle_job_at(int priority, Job job);
// A timeout source of priority 0 after seconds * 1000 + nanoseconds / 1 000 000 milliseconds.
unsigned post_timeout_job(std::uint64_t seconds, std::uint32_t nanoseconds, Job job);

// Installs post_main_idle and post_main_timeout as the reactive runtime's MainPoster and
// DelayedPoster (the first installation in the process wins).
void install_posters();

}  // namespace lumo::gtk
