/*
 * Finds the navigation state a caller should act on and changes it. current_scene asks the owner
 * tree first and then the open windows through find_scene, which adds tracking to
 * find_scene_window's search. Route ids tie the enum to the text a Scene stores, and
 * push_on_route_stack reads that text to choose the path to extend.
 */
#include "state/scene.hpp"

#include <utility>

#include "lumo/base/panic.hpp"
#include "lumo/core/app/windows.hpp"
#include "lumo/reactive/owner.hpp"

namespace tickora {

using lumo::reactive::Signal;

std::string_view route_id(Route route) {
  switch (route) {
    case Route::Watchlist: return "watchlist";
    case Route::Manage: return "manage";
    case Route::Settings: return "settings";
  }
  return "watchlist";
}

// Compares against route_id's own texts, so both directions agree; a new route must be added to
// this list too.
std::optional<Route> route_of(std::string_view id) {
  for (const Route route : {Route::Watchlist, Route::Manage, Route::Settings}) {
    if (route_id(route) == id) return route;
  }
  return std::nullopt;
}

Scene Scene::create() {
  return Scene{
      Signal<std::string>::create(std::string(route_id(Route::Watchlist))),
      Signal<std::vector<std::string>>::create({}),
      Signal<std::vector<std::string>>::create({}),
      Signal<std::uint32_t>::create(INITIAL_RANGE),
  };
}

std::optional<SceneWindow> find_scene_window() {
  namespace windows = lumo::core::windows;
  for (const lumo::core::NodeId root : windows::window_roots()) {
    const std::optional<lumo::core::WindowRecord> record = windows::record_of(root);
    if (!record || record->closing()) continue;
    if (auto scene = lumo::reactive::use_context<Scene>(record->owner)) {
      return SceneWindow{*scene, record->owner};
    }
  }
  return std::nullopt;
}

std::optional<Scene> find_scene() {
  // Tracked before the search, so a caller that finds no scene is still subscribed to windows
  // opening.
  lumo::core::windows::windows_signal().track();
  if (std::optional<SceneWindow> found = find_scene_window()) return found->scene;
  return std::nullopt;
}

void push_on_route_stack(const Scene& scene, std::string_view symbol) {
  const bool on_symbols = route_of(scene.route.get_untracked()) == Route::Manage;
  const Signal<std::vector<std::string>>& path =
      on_symbols ? scene.symbols_path : scene.watchlist_path;
  std::vector<std::string> now = path.get_untracked();
  // Only the top is compared: with SPY, DIA on the path, SPY can be pushed again.
  if (!now.empty() && now.back() == symbol) return;
  now.emplace_back(symbol);
  path.set(std::move(now));
}

Scene current_scene() {
  if (auto scene = lumo::reactive::use_context<Scene>()) return *scene;
  if (auto scene = find_scene()) return *scene;
  lumo::panic("tickora: no window is open, so there is no Scene to act on");
}

}  // namespace tickora
