#pragma once
// The per-window navigation state: the selected top-level route, the two stack paths and the chart
// range choice. Each window root creates one `Scene` under its own owner and provides it there;
// pages, navigation actions and chart builders reach it through `current_scene`.
//
//   Scene scene = Scene::create();                 // under the window root's owner
//   lumo::reactive::provide_context(owner, scene);
//   ...
//   std::uint32_t range = current_scene().range.get();

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lumo/reactive/keys.hpp"
#include "lumo/reactive/signal.hpp"

namespace tickora {

// The range the charts start with: "1Y" in the range table.
inline constexpr std::uint32_t INITIAL_RANGE = 3;

// The tab layout's three routes.
enum class Route : std::uint8_t { Watchlist, Manage, Settings };

// The route's id, as the Scene's `route` and a route path write it: "watchlist", "manage",
// "settings".
[[nodiscard]] std::string_view route_id(Route route);
// The route of `id`; none for any other text.
[[nodiscard]] std::optional<Route> route_of(std::string_view id);

struct Scene {
  // A route's id (route_id): the tab layout's selected route.
  lumo::reactive::Signal<std::string> route;
  // Symbols pushed on the watchlist and symbols stacks, oldest first; the last one is shown.
  lumo::reactive::Signal<std::vector<std::string>> watchlist_path;
  lumo::reactive::Signal<std::vector<std::string>> symbols_path;
  // Position in the chart range table, counted from 0.
  lumo::reactive::Signal<std::uint32_t> range;

  // Creates the four signals under the current owner, at route "watchlist", empty paths and the
  // initial range.
  [[nodiscard]] static Scene create();

  friend bool operator==(const Scene&, const Scene&) = default;
};

// An open window's `Scene` and the window's owner, under which it is provided.
struct SceneWindow {
  Scene scene;
  lumo::reactive::OwnerKey owner;
};

// The first open window that provides a `Scene`, in the open-window order, with that window's
// owner; none when no open window has one. Does not track the set of open windows.
[[nodiscard]] std::optional<SceneWindow> find_scene_window();

// find_scene_window's `Scene`, tracking the set of open windows.
[[nodiscard]] std::optional<Scene> find_scene();

// Puts `symbol` on top of the stack that `scene`'s route shows: the symbols stack on
// Route::Manage, else the watchlist stack; nothing when it is already on top.
void push_on_route_stack(const Scene& scene, std::string_view symbol);

// The `Scene` of the current owner or its ancestors, else `find_scene`'s; panics with "no window
// is open, so there is no Scene to act on" when neither exists.
[[nodiscard]] Scene current_scene();

}  // namespace tickora
