#include "lumo/core/first_paint.hpp"

#include <utility>
#include <vector>

#include "lumo/core/core_state.hpp"
#include "lumo/reactive/runtime.hpp"

namespace lumo::core::first_paint {
namespace {

FirstPaintGate& gate() {
  return thread_state().first_paint;
}

// Runs a job in a batch: the effects it starts and the layout it asks for come once, at its end.
void run_batched(reactive::Job& job) {
  reactive::batch([&] { job(); });
}

}  // namespace

void hold() {
  gate().held = true;
}

void release() {
  FirstPaintGate& g = gate();
  if (!g.held) return;
  g.held = false;
  // Each job is a turn of its own, so a job that panics leaves the others to run; all of them run
  // before the next frame, which the main loop begins at a lower priority.
  for (reactive::Job& job : std::exchange(g.waiting, {})) {
    reactive::post_to_main([job = std::move(job)]() mutable { run_batched(job); });
  }
}

bool held() {
  return gate().held;
}

void after(reactive::Job job) {
  FirstPaintGate& g = gate();
  if (g.held) {
    g.waiting.push_back(std::move(job));
    return;
  }
  job();
}

}  // namespace lumo::core::first_paint
