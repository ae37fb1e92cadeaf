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

// Runs a job in a batch, so the effects it starts run once, then ends the turn: the turn-end hooks
// (the program's layout among them) run even when the job only built nodes and wrote no signal.
void run_batched(reactive::Job& job) {
  reactive::batch([&] { job(); });
  reactive::Runtime::drain();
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
    ++g.released_unrun;
    reactive::post_to_main([job = std::move(job)]() mutable {
      struct Ran {
        ~Ran() {
          if (CoreState* state = try_thread_state()) --state->first_paint.released_unrun;
        }
      } ran;
      run_batched(job);
    });
  }
}

bool held() {
  return gate().held;
}

bool pending() {
  const FirstPaintGate& g = gate();
  return g.held || g.released_unrun > 0;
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
