#include "lib/app_shell.hpp"

#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "lib/scene.hpp"
#include "lumo/core/model/nav.hpp"
#include "lumo/pieces/builder.hpp"
#include "lumo/pieces/conditional.hpp"
#include "lumo/pieces/containers.hpp"
#include "lumo/pieces/picker.hpp"
#include "lumo/reactive/owner.hpp"
#include "lumo/reactive/runtime.hpp"
#include "pages/manage/manage.hpp"
#include "pages/mod/pages.hpp"
#include "pages/watchlist/watchlist.hpp"

namespace tickora {

namespace {

// The shell's two routes take route texts from the navigation model, so a deep link or an opened
// URL ("tickora://manage") selects the page; the handler goes with the window.
void follow_routes(const Scene& scene) {
  namespace nav = lumo::core::nav;
  nav::RouteHandler handler{
      .navigate =
          [route = scene.route](const std::string& segment) {
            if (segment != "watchlist" && segment != "manage") return false;
            route.set_if_changed(segment);
            return true;
          },
      .back = [] { return false; },
      .top_key = [route = scene.route] { return route.get_untracked(); },
      .accept_pending = [](const std::string&) { return false; },
      .segments = [route = scene.route] { return std::vector<std::string>{route.get_untracked()}; },
      .activation = [] { return std::uint64_t{1}; },
      .is_active = [] { return true; },
      .depth = 0,
  };
  const std::uint64_t id = nav::register_route_handler(std::move(handler));
  lumo::reactive::on_cleanup([id] { nav::remove_route_handler(id); });
}

}  // namespace

lumo::core::NodeId app_shell(lumo::core::NodeId parent) {
  using lumo::pieces::boxed;
  using lumo::pieces::piece;
  const Scene scene = Scene::create();
  lumo::reactive::provide_context(lumo::reactive::Runtime::current_owner(), scene);
  follow_routes(scene);

  lumo::pieces::PickerOptions<std::string> routes{
      {"watchlist", pages::message("nav_watchlist")},
      {"manage", pages::message("nav_symbols")},
  };
  lumo::pieces::Picker<std::string> switcher{
      .options = std::move(routes),
      .selected = [route = scene.route] { return std::optional(route.get()); },
      .on_change = [route = scene.route](const std::string& to) { route.set_if_changed(to); },
      .style = 1,
  };
  lumo::pieces::Conditional page([route = scene.route] { return route.get() == "manage"; },
                                 [] { return pages::manage_page(); });
  auto body = std::move(page).otherwise([] { return watchlist::header(); });
  return piece(lumo::pieces::Column(
                   std::tuple{piece(std::move(switcher)).id("nav").padding(8, 16, 0, 16),
                              piece(lumo::pieces::Scroll{boxed(std::move(body))}).fill(true, true)},
                   0.0))
      .fill(true, true)
      .build(parent);
}

}  // namespace tickora
