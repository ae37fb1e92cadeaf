#include "lib/app_shell.hpp"

#include <optional>
#include <string>
#include <tuple>
#include <utility>

#include "lib/scene.hpp"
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

lumo::core::NodeId app_shell(lumo::core::NodeId parent) {
  using lumo::pieces::boxed;
  using lumo::pieces::piece;
  const Scene scene = Scene::create();
  lumo::reactive::provide_context(lumo::reactive::Runtime::current_owner(), scene);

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
  lumo::pieces::Conditional page(
      [route = scene.route] { return route.get() == "manage"; },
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
