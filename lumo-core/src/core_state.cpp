/*
 * Keeps one CoreState per thread, created on first use, together with the tree back end it holds.
 * Callers that may run while the thread is ending use try_thread_state, which then gives null;
 * thread_state panics instead.
 */
#include "lumo/core/core_state.hpp"

#include "lumo/base/panic.hpp"
#include "lumo/core/tree_backend.hpp"

namespace lumo::core {
namespace {

// The per-thread slot: 0 not yet created, 1 alive, 2 destroyed.
struct Slot {
  std::unique_ptr<CoreState> state;
  std::uint8_t phase = 0;
  ~Slot() {
    // Set before the state goes, so code run by its destructor gets null from try_thread_state,
    // not a half-destroyed object.
    phase = 2;
    state.reset();
  }
};

thread_local Slot t_slot;

}  // namespace

CoreState::CoreState() = default;
CoreState::~CoreState() = default;

CoreState* try_thread_state() {
  if (t_slot.phase == 2) return nullptr;
  if (t_slot.phase == 0) {
    t_slot.state = std::make_unique<CoreState>();
    t_slot.phase = 1;
  }
  return t_slot.state.get();
}

CoreState& thread_state() {
  CoreState* state = try_thread_state();
  if (state == nullptr) {
    panic("cannot access a Thread Local Storage value during or after destruction");
  }
  return *state;
}

void install_tree(std::unique_ptr<TreeBackend> tree) {
  CoreState& state = thread_state();
  auto slot = state.tree.borrow_mut();
  slot->reset();  // the previous tree goes before the new one is stored
  *slot = std::move(tree);
}

std::unique_ptr<TreeBackend> uninstall_tree() {
  auto slot = thread_state().tree.borrow_mut();
  return std::move(*slot);
}

void reset_thread_state() {
  if (t_slot.phase != 1) return;
  std::unique_ptr<CoreState> old = std::move(t_slot.state);
  // The fresh state is in place before the old one is destroyed, so destructors that call
  // thread_state find the new one.
  t_slot.state = std::make_unique<CoreState>();
  old.reset();
}

}  // namespace lumo::core
