// The dark-style signal, the modifier override and the window search fields.
#include "lumo/core/app/appearance.hpp"

#include <algorithm>

#include "app/app_state.hpp"
#include "lumo/core/app/windows.hpp"
#include "lumo/core/core_state.hpp"
#include "lumo/core/tree.hpp"
#include "lumo/reactive/owner.hpp"
#include "lumo/reactive/runtime.hpp"

namespace lumo::core::appearance {
namespace {

// The thread's one dark-style flag. The start-up makes it from the tree as soon as the tree is
// installed; made here first, it asks the tree when the tree can answer, and reads light when there
// is none yet (or it is busy in an operation) until refresh_dark learns better.
reactive::Signal<bool> dark_signal() {
  CoreState& core = thread_state();
  if (core.dark_style) return *core.dark_style;
  if (tree::try_is_dark()) return tree::appearance_signal_init();
  const OwnerKey owner = reactive::Owner::new_root();
  core.dark_style =
      std::make_shared<reactive::Signal<bool>>(reactive::Signal<bool>::create_in(owner, false));
  return *core.dark_style;
}

}  // namespace

bool is_dark() {
  return dark_signal().get();
}

void set_dark(Appearance appearance) {
  tree::set_appearance(appearance);
  refresh_dark();
}

void refresh_dark() {
  if (const std::optional<bool> dark = tree::try_is_dark()) dark_signal().set_if_changed(*dark);
}

}  // namespace lumo::core::appearance

namespace lumo::core::input {
namespace {

app_detail::AppFacts& facts() {
  return app_detail::app_state().facts;
}

}  // namespace

Modifiers modifier_keys() {
  return facts().modifier_override.value_or(Modifiers{});
}

void set_modifier_override(std::optional<Modifiers> modifiers) {
  facts().modifier_override = modifiers;
}

void register_window_search(NodeId search) {
  const NodeId window = windows::current_window();
  auto searches = facts().window_searches.borrow_mut();
  std::erase_if(*searches, [&](const auto& entry) { return entry.second == search; });
  searches->emplace_back(window, search);
}

void unregister_window_search(NodeId search) {
  std::erase_if(*facts().window_searches.borrow_mut(),
                [&](const auto& entry) { return entry.second == search; });
}

std::optional<NodeId> active_window_search() {
  const NodeId window = windows::active_window();
  auto searches = facts().window_searches.borrow();
  for (auto it = searches->rbegin(); it != searches->rend(); ++it) {
    if (it->first == window) return it->second;
  }
  return std::nullopt;
}

}  // namespace lumo::core::input
