#include "state/scene.hpp"

#include "lumo/base/panic.hpp"
#include "lumo/core/app/windows.hpp"
#include "lumo/reactive/owner.hpp"

namespace tickora {

using lumo::reactive::Signal;

Scene Scene::create() {
  return Scene{
      Signal<std::string>::create("watchlist"),
      Signal<std::vector<std::string>>::create({}),
      Signal<std::vector<std::string>>::create({}),
      Signal<std::uint32_t>::create(INITIAL_RANGE),
  };
}

std::optional<Scene> find_scene() {
  namespace windows = lumo::core::windows;
  windows::windows_signal().track();
  for (const lumo::core::NodeId root : windows::window_roots()) {
    const std::optional<lumo::core::WindowRecord> record = windows::record_of(root);
    if (!record || record->closing()) continue;
    if (auto scene = lumo::reactive::use_context<Scene>(record->owner)) return scene;
  }
  return std::nullopt;
}

Scene current_scene() {
  if (auto scene = lumo::reactive::use_context<Scene>()) return *scene;
  if (auto scene = find_scene()) return *scene;
  lumo::panic("tickora: no window is open, so there is no Scene to act on");
}

}  // namespace tickora
