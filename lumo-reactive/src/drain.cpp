// Effects and the drain: the effect phase runs queued effects in order with a per-round re-run cap,
// the turn-end phase runs the one-shot callbacks and the hooks; rounds repeat while turn-end work
// queues more.

#include <exception>
#include <optional>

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

// Runs an effect's body with the effect on top of the observer stack and its owner current, so
// that what the body creates belongs to the effect's owner whichever owner is current at drain
// time. A body that throws keeps the sources of its last complete run (and whatever it read before
// throwing): it is left clean, and the next write to any of them queues it again.
void run_started_body(ReactiveKey key, const std::function<void()>& body, OwnerKey saved) {
  try {
    body();
  } catch (...) {
    if (detail::RuntimeState* rt = detail::state_if_free()) {
      if (!rt->observers.empty()) rt->observers.pop_back();
      rt->current_owner = saved;
    }
    throw;
  }
  Access rt;
  rt->finish_run(key, saved);
}

void run_body(ReactiveKey key, const std::function<void()>& body) {
  OwnerKey saved;
  {
    Access rt;
    saved = rt->begin_run(key, rt->live_node(key));
  }
  run_started_body(key, body, saved);
}

// Takes one key from the taken list and runs its effect when it must. Returns the effect's creation
// location the one time it hits the re-run cap in this round, else null.
const std::source_location* run_queued(ReactiveKey key, std::uint64_t round) {
  detail::Rc<std::function<void()>> body;
  detail::CleanupList cleanups;
  OwnerKey saved;
  {
    Access rt;
    Node* n = rt->nodes.get(key);
    if (n == nullptr) return nullptr;  // disposed after it was queued
    detail::EffectData& fx = *n->fx;
    if (fx.round != round) {
      fx.round = round;
      fx.round_runs = 0;
    }
    std::uint32_t runs = ++fx.round_runs;
    if (runs > kRerunCap) {
      // Left clean and unqueued: the next write to a source queues it again.
      n->queued = false;
      n->state = NodeState::Clean;
      if (runs == kRerunCap + 1) return &n->location;
      return nullptr;
    }
    n->queued = false;
    if (n->state == NodeState::Clean) return nullptr;
    if (n->state == NodeState::Check) {
      // Only derived sources put an effect in Check; it runs when one of them changed after its
      // last run.
      bool changed = false;
      for (const detail::Edge& e : fx.sources) {
        const Node* source = rt->nodes.get(e.key);
        if (source != nullptr && source->change_stamp > fx.run_stamp) {
          changed = true;
          break;
        }
      }
      if (!changed) {
        n->state = NodeState::Clean;
        return nullptr;
      }
    }
    n->state = NodeState::Clean;
    if (!fx.body) return nullptr;
    body = fx.body;
    if (fx.cleanups.empty()) {
      saved = rt->begin_run(key, *n);  // the common case: the run starts in this same step
    } else {
      cleanups = std::exchange(fx.cleanups, {});
    }
  }
  if (!cleanups.empty()) {
    // Every cleanup runs even when one fails; a failure then skips the run, and the effect keeps
    // its sources.
    detail::run_all(cleanups);
    Access rt;
    Node* n = rt->nodes.get(key);
    if (n == nullptr) return nullptr;  // a cleanup disposed it
    saved = rt->begin_run(key, *n);
  }
  run_started_body(key, *body, saved);
  return nullptr;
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

void effect_phase(std::uint64_t round) {
  std::vector<ReactiveKey> list;
  std::size_t next = 0;
  try {
    for (;;) {
      {
        Access rt;
        if (rt->queue.empty()) {
          // Hand the list's storage back for the next phase.
          if (rt->spare_queue.capacity() < list.capacity()) {
            list.clear();
            rt->spare_queue = std::move(list);
          }
          return;
        }
        if (list.capacity() == 0) list = std::move(rt->spare_queue);
        list.clear();
        std::swap(list, rt->queue);  // effects queued from now on go to the next pass
        // The queue knows whether it was filled in drain order; subscriber lists keep their order
        // from run to run, so it usually was.
        if (!rt->queue_sorted && list.size() >= 2) rt->sort_queue(list);
        rt->queue_sorted = true;
      }
      for (std::size_t i = 0; i < list.size(); ++i) {
        next = i + 1;
        if (const std::source_location* where = run_queued(list[i], round)) [[unlikely]] {
          log::warn(
              kLogTarget,
              "lumo-reactive: effect created at {} exceeded the re-run cap; skipping it for the "
              "rest of this drain (the next source write re-arms it)",
              detail::format_location(*where));
        }
      }
      next = list.size();
    }
  } catch (...) {
    rearm_unprocessed(list, next);
    throw;
  }
}

struct TurnEnd {
  std::vector<TurnEndCallback> callbacks;
  std::shared_ptr<const std::vector<TurnEndHook>> hooks;
};

// Empty when there is nothing to run (no callback, no hook): the turn end then only clears the
// flags.
TurnEnd take_turn_end_callbacks() {
  Access rt;
  rt->draining = false;
  rt->flush_scheduled = false;
  if (rt->one_shot.empty() && rt->hooks->empty()) return {};
  rt->in_turn_end = true;
  TurnEnd out{std::move(rt->spare_one_shot), rt->hooks};
  out.callbacks.clear();
  std::swap(out.callbacks, rt->one_shot);
  return out;
}

// Runs the one-shot callbacks and the hooks; false when there were none (then nothing ran since the
// effect phase found the queue empty, and the drain is over). While they run, a drain they ask for
// (directly or by ending a batch) returns at once: the running drain's next round takes the work,
// so turn-end work never nests drains.
bool turn_end_phase() {
  TurnEnd turn = take_turn_end_callbacks();
  if (!turn.hooks) return false;
  struct Leave {
    ~Leave() {
      if (detail::RuntimeState* rt = detail::state_if_free()) rt->in_turn_end = false;
    }
  } leave;
  for (auto& callback : turn.callbacks) callback();
  turn.callbacks.clear();
  for (const TurnEndHook& hook : *turn.hooks) hook();
  Access rt;
  if (rt->spare_one_shot.capacity() < turn.callbacks.capacity()) {
    rt->spare_one_shot = std::move(turn.callbacks);
  }
  return true;
}

}  // namespace

void Runtime::drain() {
  std::uint64_t round;
  {
    Access rt;
    if (rt->draining || rt->in_turn_end) return;
    rt->draining = true;
    round = ++rt->round;
  }
  for (unsigned r = 0;; ++r) {
    effect_phase(round);
    if (!turn_end_phase()) return;
    {
      Access rt;
      // Work that the turn end left (effects, or callbacks deferred by a batch it opened) takes
      // another round.
      if (rt->queue.empty() && rt->one_shot.empty()) return;
      if (r + 1 < kRoundLimit) {
        rt->draining = true;
        round = ++rt->round;
        continue;
      }
    }
    log::warn(
        kLogTarget,
        "lumo-reactive: turn-end callbacks still scheduling work after {} rounds; deferring the "
        "rest to the next turn",
        kRoundLimit);
    return;
  }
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

ReactiveKey Effect::create(EffectBody body, std::uint8_t priority, std::source_location location) {
  ReactiveKey key;
  detail::Rc<std::function<void()>> run;
  {
    Access rt;
    key = rt->create_node(NodeKind::Effect, rt->current_owner, location);
    Node& n = rt->live_node(key);
    n.fx->body = detail::Rc<std::function<void()>>::make(std::move(body));
    n.priority = priority;
    run = n.fx->body;
  }
  run_body(key, *run);
  return key;
}

}  // namespace lumo::reactive
