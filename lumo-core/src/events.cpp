/*
 * Queues native events and delivers them in rounds to tree handlers or module hooks.
 * dispatch_event flushes at once unless the tree is borrowed; then it sets flush_pending, which
 * run_pending_flush acts on later. A flush repeats rounds until the queue stays empty, each one
 * handling the queued events before draining the reactive link. run_or_defer puts jobs through the
 * same borrow test. All of it works on the calling thread's CoreState.
 */
#include "lumo/core/events.hpp"

#include <exception>
#include <vector>

#include "lumo/base/log.hpp"
#include "lumo/base/panic.hpp"
#include "lumo/core/core_state.hpp"
#include "lumo/core/reactive_link.hpp"
#include "lumo/core/tree.hpp"
#include "lumo/reactive/runtime.hpp"

namespace lumo::core {
namespace {

std::string panic_text() {
  return current_panic_report("unknown panic");
}

// Catching here, per job, lets run_deferred_calls go on to the next job after one throws.
void run_contained(reactive::Job& job) {
  try {
    job();
  } catch (...) {
    log::warn("lumo_core",
              "a posted main-thread task panicked and was contained — the app continues, but "
              "reactive/UI state may be inconsistent until the next interaction. Cause: {}",
              panic_text());
    reactive_link::reset_runtime();
  }
}

// The queue borrow ends on return, before the entry is processed, so a handler can dispatch
// further events, which borrow the queue again.
std::optional<EventQueueEntry> pop_front(CoreState& state) {
  auto queue = state.queue.borrow_mut();
  if (queue->empty()) return std::nullopt;
  EventQueueEntry entry = std::move(queue->front());
  queue->pop_front();
  return entry;
}

bool queue_empty(CoreState& state) {
  return state.queue.borrow_mut()->empty();
}

std::optional<GestureKind> routed_kind(std::uint8_t tag) {
  switch (tag) {
    case tag::kTappedAt: return GestureKind::Tap;
    case tag::kSparePoint: return GestureKind::LongPress;
    case tag::kDragged: return GestureKind::Drag;
    case tag::kHovered: return GestureKind::Hover;
    case tag::kPinched: return GestureKind::Pinch;
    case tag::kScrolled: return GestureKind::Pan;
    default: return std::nullopt;
  }
}

void deliver_event(std::uint64_t target_bits, const EventPayload& payload) {
  NodeId target = target_bits == kNoNodeBits ? tree::first_root() : NodeId::from_bits(target_bits);
  if (auto kind = routed_kind(payload.tag())) {
    if (auto routed = tree::route_event(target, *kind)) target = *routed;
  }
  // The handlers are gathered into a local list before any of them runs, so one that changes the
  // tree's registrations doesn't disturb the loop below.
  std::vector<EventHandler> handlers = tree::event_handlers(target);
  // Focus and key events also reach the handlers of the target's ancestors, after the target's
  // own.
  if (payload.tag() == tag::kFocusChanged || payload.tag() == tag::kKeyPressed) {
    for (NodeId wrapper : tree::ancestors(target)) {
      std::vector<EventHandler> more = tree::event_handlers(wrapper);
      handlers.insert(handlers.end(), more.begin(), more.end());
    }
  }
  if (handlers.empty()) return;
  reactive::batch([&] {
    for (const EventHandler& handler : handlers) handler->call(payload);
  });
}

void hand_to_module(const std::function<void(const EventPayload&)>& hook,
                    const EventPayload& payload) {
  if (hook) {
    hook(payload);
  } else {
    log::debug("lumo_core::tree", "no module takes events of tag {}; dropped", payload.tag());
  }
}

void process(CoreState& state, EventQueueEntry entry) {
  const std::uint8_t t = entry.payload.tag();
  const ModuleHooks& hooks = state.hooks;
  if (t == tag::kDialogAnswered) return hand_to_module(hooks.dialog_answer, entry.payload);
  // This is a range test on tag numbers: a new tag numbered between these two would go to the
  // image hook.
  if (t >= tag::kImageDecoded && t <= tag::kPdfRendered) {
    return hand_to_module(hooks.image_event, entry.payload);
  }
  if (t == tag::kCommand) return hand_to_module(hooks.menu_command, entry.payload);
  if (t == tag::kToolbarInput) return hand_to_module(hooks.toolbar_input, entry.payload);
  if (t == tag::kLifecycle) return hand_to_module(hooks.lifecycle, entry.payload);

  if (const auto* focus = entry.payload.get_if<ev::FocusChanged>()) {
    NodeId target = NodeId::from_bits(entry.target);
    if (!focus->focused) {
      // Focus moving from A to B may be reported as "A lost" before "B gained": apply B first.
      if (auto gain = tree::take_focus_gain_elsewhere(target)) {
        tree::set_focused(NodeId::from_bits(gain->target), true);
        // Here a flush is already running, so the nested flush_events returns at once. The call
        // still clears flush_pending and runs the deferred jobs; newly queued events wait for the
        // loop in run_round.
        run_pending_flush();
        deliver_event(gain->target, gain->payload);
      }
    }
    // The tree's focus state changes before delivery, so handlers that read it see the new state.
    tree::set_focused(target, focus->focused);
    run_pending_flush();
  }
  deliver_event(entry.target, entry.payload);
}

void run_round(CoreState& state) {
  if (state.hooks.release_pending_images) state.hooks.release_pending_images();
  ++state.flush_count;
  if (state.hooks.route_change_check) state.hooks.route_change_check();
  while (auto entry = pop_front(state)) process(state, std::move(*entry));
  // Draining after the queue is empty lets the second route check see what both handlers and
  // effects changed.
  reactive_link::drain();
  if (state.hooks.route_change_check) state.hooks.route_change_check();
}

}  // namespace

void dispatch_event(std::uint64_t target, EventPayload payload) {
  CoreState& state = thread_state();
  // Copying the shared pointer ends the borrow before the call, so an observer may replace itself
  // through set_event_observer.
  EventObserver observer = *state.observer.borrow_mut();
  if (observer) (*observer)(target, payload);
  state.queue.borrow_mut()->push_back({target, std::move(payload)});
  if (state.tree.is_borrowed()) {
    state.flush_pending = true;
  } else {
    flush_events();
  }
}

void flush_events() {
  CoreState& state = thread_state();
  // An event dispatched from inside a handler is only queued; the loop of the outer flush picks it
  // up.
  if (state.in_flush) return;
  state.in_flush = true;
  try {
    do {
      run_round(state);
    } while (!queue_empty(state));
  } catch (...) {
    log::warn("lumo_core::tree",
              "a native event handler panicked and was contained — the app continues, but "
              "reactive/UI state may be inconsistent until the next interaction. Cause: {}",
              panic_text());
    // After an exception the events still waiting are dropped, not retried.
    state.queue.borrow_mut()->clear();
    state.flush_pending = false;
    reactive_link::reset_runtime();
  }
  state.in_flush = false;
}

void set_event_observer(std::function<void(std::uint64_t, const EventPayload&)> observer) {
  CoreState& state = thread_state();
  // Declared outside the inner block so that the old observer is destroyed after the borrow ends;
  // its destructor may run captured code.
  EventObserver replaced;
  {
    auto cell = state.observer.borrow_mut();
    replaced = std::exchange(
        *cell,
        observer ? std::make_shared<const std::function<void(std::uint64_t, const EventPayload&)>>(
                       std::move(observer))
                 : nullptr);
  }
}

void run_or_defer(reactive::Job job) {
  CoreState& state = thread_state();
  if (state.tree.is_borrowed()) {
    state.deferred.borrow_mut()->push_back(std::move(job));
    return;
  }
  run_contained(job);
}

void run_deferred_calls() {
  CoreState& state = thread_state();
  for (;;) {
    // Jobs are moved out before they run, so a job that defers another adds to the emptied list
    // and not to the one being looped over. The outer loop then takes the new one.
    std::vector<reactive::Job> jobs = std::move(*state.deferred.borrow_mut());
    state.deferred.borrow_mut()->clear();
    if (jobs.empty()) return;
    for (reactive::Job& job : jobs) run_contained(job);
  }
}

// The flag is cleared before the flush, so a request raised during it is kept. Queued events go
// first, then deferred jobs.
void run_pending_flush() {
  CoreState& state = thread_state();
  if (std::exchange(state.flush_pending, false)) flush_events();
  run_deferred_calls();
}

}  // namespace lumo::core
