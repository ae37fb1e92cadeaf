#include "lumo/gtk/main_loop.hpp"

#include <glib.h>

#include <utility>

#include "lumo/base/panic.hpp"
#include "lumo/reactive/posters.hpp"

namespace lumo::gtk {
namespace {

// The cell a source owns. `running` guards against a second entry while the job runs (a nested
// main-loop iteration cannot dispatch the same source, but the flag makes the rule visible).
struct JobCell {
  Job job;
  bool running = false;
};

gboolean run_cell(gpointer data) {
  auto* cell = static_cast<JobCell*>(data);
  if (cell->running) return G_SOURCE_REMOVE;
  cell->running = true;
  Job job = std::exchange(cell->job, nullptr);
  if (job) {
    lumo::ffi_guard([&] { job(); });
  }
  cell->running = false;
  return G_SOURCE_REMOVE;
}

void free_cell(gpointer data) {
  // A job still here never ran (its source was removed first): it is dropped unrun.
  delete static_cast<JobCell*>(data);
}

unsigned add_idle(int priority, Job job) {
  return g_idle_add_full(priority, run_cell, new JobCell{std::move(job)}, free_cell);
}

unsigned add_timeout(int priority, std::uint32_t delay_ms, Job job) {
  return g_timeout_add_full(priority, delay_ms, run_cell, new JobCell{std::move(job)}, free_cell);
}

}  // namespace

unsigned post_main_idle(Job job) {
  return add_idle(kPriorityDefault, std::move(job));
}

unsigned post_main_timeout(std::uint32_t delay_ms, Job job) {
  return add_timeout(kPriorityDefault, delay_ms, std::move(job));
}

unsigned post_idle_job(Job job) {
  return add_idle(kPriorityIdle, std::move(job));
}

unsigned post_idle_job_at(int priority, Job job) {
  return add_idle(priority, std::move(job));
}

unsigned post_timeout_job(std::uint64_t seconds, std::uint32_t nanoseconds, Job job) {
  const std::uint64_t ms = seconds * 1000 + nanoseconds / 1'000'000;
  const auto clamped = static_cast<std::uint32_t>(ms > G_MAXUINT ? G_MAXUINT : ms);
  return add_timeout(kPriorityDefault, clamped, std::move(job));
}

void install_posters() {
  reactive::install_main_poster([](reactive::Job job) { post_main_idle(std::move(job)); });
  reactive::install_delayed_poster(
      [](std::uint32_t delay, reactive::Job job) { post_main_timeout(delay, std::move(job)); });
}

}  // namespace lumo::gtk
