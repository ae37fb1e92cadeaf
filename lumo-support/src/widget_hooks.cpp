/*
 * Runs per-thread hooks for a widget key, and logs each placeholder kind once per process under a
 * mutex.
 */
#include "lumo/support/widget_hooks.hpp"

#include <mutex>
#include <set>
#include <string>

#include "lumo/base/log.hpp"

namespace lumo::support {
namespace {

core::BorrowCell<std::vector<WidgetHook>>& registry() {
  thread_local core::BorrowCell<std::vector<WidgetHook>> hooks;
  return hooks;
}

}  // namespace

void register_widget_hook(WidgetHook hook) {
  registry().borrow_mut()->push_back(std::move(hook));
}

void run_widget_hooks(WidgetKey widget) {
  // The copy ends the borrow before any hook runs, so a hook can register another; that one first
  // runs on the next call.
  std::vector<WidgetHook> snapshot = *registry().borrow();
  for (WidgetHook& hook : snapshot) {
    (*hook)(widget);
    hook.reset();
  }
}

namespace {

// The kinds reported as placeholders, process-wide.
struct PlaceholderKinds {
  std::mutex mutex;
  std::set<std::string, std::less<>> reported;
};

PlaceholderKinds& placeholder_kinds_state() {
  // Never deleted, so it stays usable while other static objects are destroyed at exit.
  static auto* state = new PlaceholderKinds();
  return *state;
}

}  // namespace

void placeholder(std::string_view kind, std::string_view backend) {
  PlaceholderKinds& state = placeholder_kinds_state();
  std::lock_guard lock(state.mutex);
  // Only the kind is the key: the same kind on a second backend logs nothing.
  if (!state.reported.emplace(kind).second) return;
  log::warn("lumo_spec::placeholder",
            "no renderer for piece kind \"{}\" on {} — is the piece's {} feature enabled? "
            "(rendering a placeholder)",
            kind, backend, backend);
}

std::vector<std::string> placeholder_kinds() {
  PlaceholderKinds& state = placeholder_kinds_state();
  std::lock_guard lock(state.mutex);
  // Copied under the lock, in the set's sorted order.
  return {state.reported.begin(), state.reported.end()};
}

}  // namespace lumo::support
