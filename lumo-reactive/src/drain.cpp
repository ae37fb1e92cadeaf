// Effects and the drain: the effect phase runs queued effects in order with a per-round re-run cap,
// the turn-end phase runs the one-shot callbacks and the hooks; rounds repeat while turn-end work
// queues more.

#include <exception>
#include <functional>
#include <memory>
#include <source_location>
#include <string_view>
#include <utility>
#include <vector>

#include "lumo/base/log.hpp"
#include "lumo/reactive/effect.hpp"
#include "lumo/reactive/runtime.hpp"
#include "runtime_internal.hpp"

namespace lumo::reactive {
namespace {

using detail::Access;
using detail::Node;

constexpr std::uint32_t kRerunCap = 100;
constexpr unsigned kRoundLimit = 8;
constexpr std::string_view kLogTarget = "lumo_reactive";

// Runs an effect's body, started with begin_run (the effect on top of the observer stack and its
// owner current, so that what the body creates belongs to the effect's owner whichever owner is
// current at drain time), with the runtime released. A body that throws keeps the sources of its
// last complete run (and whatever it read before throwing): it is left clean, and the next write to
// any of them queues it again.
[[gnu::always_inline]] inline void run_started_body_released(detail::EffectData& fx,
                                                             OwnerKey saved) {
  try {
    fx.run();
  } catch (...) {
    if (detail::RuntimeState* rt = detail::state_if_free()) {
      rt->pop_observer();
      rt->current_owner = saved;
    }
    throw;
  }
}

void run_started_body(ReactiveKey key, detail::EffectData& fx, OwnerKey saved) {
  run_started_body_released(fx, saved);
  Access rt;
  rt->finish_run(key, saved);
}

void run_body(ReactiveKey key, detail::EffectData& fx) {
  OwnerKey saved;
  {
    Access rt;
    saved = rt->begin_run(key, rt->live_node(key));
  }
  run_started_body(key, fx, saved);
}

// Re-arms the keys a panic left unprocessed in the taken list (queued flag cleared, state Clean),
// so they react to the next write instead of staying queued forever.
void rearm_unprocessed(const std::vector<ReactiveKey>& list, std::size_t from) noexcept {
  detail::RuntimeState* rt = detail::state_if_free();
  if (rt == nullptr) return;
  for (std::size_t i = from; i < list.size(); ++i) {
    if (Node* n = rt->nodes.get(list[i])) {
      n->queued = false;
      n->state = NodeState::Clean;
    }
  }
}

// Takes the hold again after user code ran.
void reacquire(detail::RuntimeState& rt) {
  if (rt.held) [[unlikely]]
    detail::already_held();
  rt.held = true;
  detail::t_last_read.serial = 0;
}

// Whether an effect in Check must run: only derived sources put it there, and it runs when one of
// them changed after its last run.
bool source_changed(const detail::RuntimeState& rt, const detail::EffectData& fx) {
  for (const detail::Edge& e : fx.sources) {
    const Node* source = rt.nodes.get(e.key);
    if (source != nullptr && source->change_stamp > fx.run_stamp) return true;
  }
  return false;
}

// The effect phase: takes the queue, runs its effects in order, and takes the queue again until it
// stays empty. Entered and left with the runtime held; the hold is released only around cleanups,
// bodies and warnings, so the bookkeeping between two runs (finishing one run, taking the queue,
// deciding about the next key and starting its run) is one hold.
void effect_phase(detail::RuntimeState& rt, std::uint64_t round) {
  std::vector<ReactiveKey> list = std::move(rt.spare_queue);
  list.clear();
  std::size_t next = 0;   // the first key of `list` not taken yet
  std::size_t count = 0;  // keys in `list`
  bool held = true;
  try {
    for (;;) {
      if (next == count) {
        if (rt.queue.empty()) break;
        list.clear();
        list.swap(rt.queue);  // effects queued from now on go to the next pass
        count = list.size();
        // The queue knows whether it was filled in drain order; subscriber lists keep their order
        // from run to run, so it usually was.
        if (!rt.queue_sorted && count >= 2) rt.sort_queue(list);
        rt.queue_sorted = true;
        next = 0;
      }
      const ReactiveKey key = list[next++];
      Node* n = rt.nodes.get(key);
      if (n == nullptr) continue;  // disposed after it was queued
      detail::EffectData& fx = *n->fx;
      if (fx.round != round) {
        fx.round = round;
        fx.round_runs = 0;
      }
      n->queued = false;
      if (++fx.round_runs > kRerunCap) [[unlikely]] {
        // Left clean and unqueued: the next write to a source queues it again.
        n->state = NodeState::Clean;
        if (fx.round_runs == kRerunCap + 1) {
          const std::source_location where = n->location;
          detail::release(rt);
          held = false;
          log::warn(kLogTarget,
                    "lumo-reactive: effect created at {} exceeded the re-run cap; skipping it for "
                    "the rest of this drain (the next source write re-arms it)",
                    detail::format_location(where));
          reacquire(rt);
          held = true;
        }
        continue;
      }
      if (n->state == NodeState::Clean) continue;
      if (n->state == NodeState::Check && !source_changed(rt, fx)) {
        n->state = NodeState::Clean;
        continue;
      }
      n->state = NodeState::Clean;
      if (fx.ops == nullptr) continue;
      if (!fx.cleanups.empty()) [[unlikely]] {
        // Every cleanup runs even when one fails; a failure then skips the run, and the effect
        // keeps its sources.
        detail::CleanupList cleanups = std::exchange(fx.cleanups, {});
        detail::release(rt);
        held = false;
        detail::run_all(cleanups);
        cleanups.clear();
        reacquire(rt);
        held = true;
        n = rt.nodes.get(key);
        if (n == nullptr) continue;  // a cleanup disposed it
      }
      // The body may dispose its own node: the run keeps a reference to the effect's data, dropped
      // while the runtime is released (a body destroyed then may use the runtime in its
      // destructor).
      detail::EffectRef running = n->fx;
      const OwnerKey saved = rt.begin_run(key, *n);
      detail::release(rt);
      held = false;
      run_started_body_released(*running, saved);
      running.reset();
      reacquire(rt);
      held = true;
      rt.finish_run(key, saved);
    }
  } catch (...) {
    if (held) detail::release(rt);
    rearm_unprocessed(list, next);
    throw;
  }
  // Hand the list's storage back for the next phase.
  if (rt.spare_queue.capacity() < list.capacity()) rt.spare_queue = std::move(list);
}

}  // namespace

void Runtime::drain() {
  detail::RuntimeState& rt = detail::acquire();
  if (rt.draining || rt.in_turn_end) {
    detail::release(rt);
    return;
  }
  rt.draining = true;
  std::uint64_t round = ++rt.round;
  for (unsigned r = 0;; ++r) {
    effect_phase(rt, round);
    // Turn end, still in the same hold: clear the flags and take the callbacks.
    rt.draining = false;
    rt.flush_scheduled = false;
    if (rt.one_shot.empty() && rt.hooks->empty()) {
      // Nothing to run: the effect phase left the queue empty, so the drain is over.
      detail::release(rt);
      return;
    }
    rt.in_turn_end = true;
    std::vector<TurnEndCallback> callbacks = std::move(rt.spare_one_shot);
    callbacks.clear();
    std::swap(callbacks, rt.one_shot);
    std::shared_ptr<const std::vector<TurnEndHook>> hooks = rt.hooks;
    detail::release(rt);
    // While they run, a drain they ask for (directly or by ending a batch) returns at once: the
    // running drain's next round takes the work, so turn-end work never nests drains.
    {
      struct Leave {
        ~Leave() {
          if (detail::RuntimeState* free = detail::state_if_free()) free->in_turn_end = false;
        }
      } leave;
      for (auto& callback : callbacks) callback();
      callbacks.clear();
      for (const TurnEndHook& hook : *hooks) hook();
      hooks.reset();
    }
    reacquire(rt);
    if (rt.spare_one_shot.capacity() < callbacks.capacity()) {
      rt.spare_one_shot = std::move(callbacks);
    }
    // Work that the turn end left (effects, or callbacks deferred by a batch it opened) takes
    // another round.
    if (rt.queue.empty() && rt.one_shot.empty()) {
      detail::release(rt);
      return;
    }
    if (r + 1 == kRoundLimit) break;
    rt.draining = true;
    round = ++rt.round;
  }
  detail::release(rt);
  log::warn(
      kLogTarget,
      "lumo-reactive: turn-end callbacks still scheduling work after {} rounds; deferring the "
      "rest to the next turn",
      kRoundLimit);
}

void Runtime::flush_now() {
  std::uint32_t saved;
  {
    Access rt;
    saved = std::exchange(rt->batch_depth, 0);
  }
  struct Restore {
    std::uint32_t saved;
    ~Restore() {
      if (detail::RuntimeState* rt = detail::state_if_free()) rt->batch_depth = saved;
    }
  } restore{saved};
  drain();
}

namespace detail {

ReactiveKey create_effect(const BodyOps& ops, void* body, std::uint8_t priority,
                          const std::source_location& location) {
  // The block is made (and the body moved into it) before the runtime is taken: a move
  // constructor is user code.
  EffectRef running = EffectRef::make(&ops, body);
  ReactiveKey key;
  {
    Access rt;
    key = rt->create_node(NodeKind::Effect, rt->current_owner, location);
    Node& n = rt->live_node(key);
    n.fx = running;
    n.priority = priority;
  }
  run_body(key, *running);
  return key;
}

}  // namespace detail

}  // namespace lumo::reactive
