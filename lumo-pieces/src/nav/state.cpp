// The per-thread navigation state.

#include "lumo/pieces/nav/state.hpp"

#include <algorithm>
#include <functional>

#include "lumo/base/panic.hpp"
#include "lumo/core/structure_props.hpp"
#include "lumo/core/tree.hpp"
#include "lumo/reactive/runtime.hpp"

namespace lumo::pieces {
namespace {

// Trivially destructible, so it still answers while the thread's other objects are destroyed.
thread_local bool t_state_destroyed = false;

// The destructor body runs before the member is destroyed, so the flag is already set while the
// state's own members are torn down.
struct StateHolder {
  NavState state;
  StateHolder() = default;
  StateHolder(const StateHolder&) = delete;
  StateHolder& operator=(const StateHolder&) = delete;
  ~StateHolder() { t_state_destroyed = true; }
};

}  // namespace

NavState& NavState::init_thread_local() {
  if (t_state_destroyed) {
    panic("lumo-pieces: the navigation state was used after its thread's record was destroyed");
  }
  // Created on the thread's first call. The check above must come first, or a holder already
  // destroyed would be handed out.
  thread_local StateHolder holder;
  return holder.state;
}

void NavState::add_hold(std::uint64_t key) {
  ++(*holds.borrow_mut())[key];
}

void NavState::release_hold(std::uint64_t key) {
  auto map = holds.borrow_mut();
  auto it = map->find(key);
  // Unknown keys are not inserted and a count stops at zero. An entry that reaches zero stays, and
  // hold_count reports it like a missing key.
  if (it != map->end() && it->second > 0) --it->second;
}

std::uint64_t NavState::hold_count(std::uint64_t key) {
  auto map = holds.borrow();
  auto it = map->find(key);
  return it == map->end() ? 0 : it->second;
}

// The depth is read before the push: with 2 scopes open it stores 2, and the destructor cuts the
// stack back to 2.
NavScopeGuard::NavScopeGuard(NavScopeEntry entry)
    : depth_(NavState::init_thread_local().scopes.borrow()->size()) {
  NavState::init_thread_local().scopes.borrow_mut()->push_back(std::move(entry));
}

NavScopeGuard::~NavScopeGuard() {
  auto scopes = NavState::init_thread_local().scopes.borrow_mut();
  // The size check matters because resize on a shorter stack would add default entries.
  if (scopes->size() > depth_) scopes->resize(depth_);
}

std::uint64_t nav_depth() {
  return NavState::init_thread_local().scopes.borrow()->size();
}

std::shared_ptr<NavScope> current_nav_scope() {
  auto scopes = NavState::init_thread_local().scopes.borrow();
  if (scopes->empty()) return nullptr;
  // Only the innermost entry counts: if it holds another alternative the result is null, even when
  // a NavScope lies further down.
  const auto* scope = std::get_if<std::shared_ptr<NavScope>>(&scopes->back());
  return scope != nullptr ? *scope : nullptr;
}

ToolbarScopeSnapshot capture_toolbar_scope() {
  return ToolbarScopeSnapshot{.window = core::toolbar::scope_window(),
                              .active = core::toolbar::current_scope(),
                              .owner = core::toolbar::scope_owner(),
                              .item = core::toolbar::scope_item()};
}

std::function<bool()> nav_route_guard() {
  // The scope is captured when the guard is made, not when it is called. Without a scope the
  // answer is true.
  return [shown = core::toolbar::current_scope()] {
    return !shown || reactive::untrack([&] { return (*shown)(); });
  };
}

core::toolbar::Visibility nav_page_predicate(
    std::vector<std::optional<reactive::AnySignal<bool>>> flags) {
  // A false outer scope answers before any flag is read. An absent flag counts as true, so an
  // empty list leaves the decision to the outer scope.
  return std::make_shared<const std::function<bool()>>([flags = std::move(flags),
                                                        outer = core::toolbar::current_scope()] {
    if (outer && !(*outer)()) return false;
    return std::ranges::all_of(
        flags, [](const std::optional<reactive::AnySignal<bool>>& f) { return !f || f->get(); });
  });
}

void nav_hold_count(NavScope& scope, bool hold) {
  const std::uint64_t old = scope.hold_count;
  if (hold) {
    ++scope.hold_count;
  } else if (scope.hold_count > 0) {
    --scope.hold_count;
  }
  // Only a change between zero and nonzero goes to the node: 0 to 1 sends blocked, 1 to 2 sends
  // nothing, and 1 to 0 sends unblocked.
  if ((old == 0) == (scope.hold_count == 0)) return;
  const core::NodeId node = core::NodeId::from_bits(scope.node_bits);
  if (!core::tree::contains(node)) return;
  core::tree::set_props_and_flush(
      node, core::NavCommand{core::NavCommand::CanPop{.blocked = scope.hold_count != 0}}, false);
}

}  // namespace lumo::pieces
