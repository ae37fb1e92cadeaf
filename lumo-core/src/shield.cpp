// The per-thread shield list and its trigger.
#include "lumo/core/shield.hpp"

#include <cstdint>
#include <vector>

#include "lumo/core/borrow_cell.hpp"
#include "lumo/reactive/runtime.hpp"
#include "lumo/reactive/signal.hpp"

namespace lumo::core::shield {
namespace {

struct ShieldState {
  // The raised shields, by their ids; nothing raises one in this program.
  BorrowCell<std::vector<std::uint64_t>> raised;
  // Created under the root owner on the first question, so that it lives as long as the runtime.
  std::optional<reactive::Signal<std::uint64_t>> trigger;
};

ShieldState& state() {
  thread_local ShieldState s;
  return s;
}

}  // namespace

bool is_active() {
  ShieldState& s = state();
  if (!s.trigger) {
    s.trigger = reactive::Signal<std::uint64_t>::create_in(reactive::Runtime::root_owner(), 0);
  }
  s.trigger->track();
  return !s.raised.borrow()->empty();
}

std::optional<reactive::ReactiveKey> trigger_key() {
  const ShieldState& s = state();
  if (!s.trigger) return std::nullopt;
  return s.trigger->key();
}

}  // namespace lumo::core::shield
