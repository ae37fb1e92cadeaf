// The recording core of Derived: a derived node without a body records what a closure reads, and
// a later call asks whether any of it changed since.

#include "lumo/reactive/derived.hpp"

#include "runtime_internal.hpp"

namespace lumo::reactive::detail {

// The recorder's run holds while its state is Clean (a write to one of its sources marks it Dirty,
// during the run as after it), it has been stamped, and it still has every source it read (a
// disposed source leaves its subscribers' lists).
bool recording_holds(const Recording& r) {
  if (r.recorder.version == 0) return false;
  Access rt;
  const Node* n = rt->nodes.get(r.recorder);
  if (n == nullptr || n->state != NodeState::Clean) return false;
  const EffectData& fx = *n->fx;
  if (fx.run_stamp == 0 || fx.sources.size() != r.sources) return false;
  for (const Edge& e : fx.sources) {
    const Node* source = rt->nodes.get(e.key);
    if (source == nullptr || source->change_stamp > fx.run_stamp) return false;
  }
  // The reads the closure would have made, made for it: the observer follows the same sources.
  for (const Edge& e : fx.sources) rt->track(e.key);
  return true;
}

void begin_recording(Recording& r, const std::source_location& where) {
  Access rt;
  Node* n = r.recorder.version != 0 ? rt->nodes.get(r.recorder) : nullptr;
  if (n == nullptr) {
    r.recorder = rt->create_node(NodeKind::Memo, rt->current_owner, where);
    n = &rt->live_node(r.recorder);
  }
  n->state = NodeState::Clean;
  n->fx->cursor = 0;
  n->fx->run_stamp = 0;  // not valid until the run ends
  rt->push_observer(r.recorder, n->fx.get());
}

void end_recording(Recording& r) {
  Access rt;
  EffectData* fx = rt->observer_key == r.recorder ? rt->observer_fx : nullptr;
  rt->pop_observer();
  Node* n = rt->nodes.get(r.recorder);
  r.sources = 0;
  if (n == nullptr) return;  // the closure disposed the recorder's owner: nothing is kept
  if (fx == nullptr) fx = n->fx.get();
  if (fx->cursor != fx->sources.size()) rt->unlink_sources_from(r.recorder, *fx, fx->cursor);
  fx->run_stamp = rt->clock++;
  r.sources = fx->sources.size();
  for (const Edge& e : fx->sources) rt->track(e.key);
}

void end_recording_unwinding(const Recording& r) noexcept {
  (void)r;
  if (RuntimeState* rt = state_if_free()) rt->pop_observer();
}

}  // namespace lumo::reactive::detail
