#include "lib/app_shell.hpp"

#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "lib/scene.hpp"
#include "lumo/core/element_key.hpp"
#include "lumo/core/model/nav.hpp"
#include "lumo/localization_ui/text.hpp"
#include "lumo/pieces/builder.hpp"
#include "lumo/pieces/button.hpp"
#include "lumo/pieces/conditional.hpp"
#include "lumo/pieces/containers.hpp"
#include "lumo/pieces/lists/for_each.hpp"
#include "lumo/pieces/picker.hpp"
#include "lumo/reactive/owner.hpp"
#include "lumo/reactive/runtime.hpp"
#include "pages/detail/detail_page.hpp"
#include "pages/manage/manage.hpp"
#include "pages/mod/pages.hpp"
#include "pages/watchlist/watchlist.hpp"

namespace tickora {

namespace {

using lumo::pieces::boxed;
using lumo::pieces::piece;
using lumo::pieces::PiecePtr;
using PathSignal = lumo::reactive::Signal<std::vector<std::string>>;

// The stack path of the page that `route` shows: the symbols path on "manage", else the
// watchlist path.
PathSignal path_of(const Scene& scene, const std::string& route) {
  return route == "manage" ? scene.symbols_path : scene.watchlist_path;
}

// The symbol on top of the shown path (read tracked), none on a page's root.
std::optional<std::string> top_symbol(const Scene& scene) {
  const std::vector<std::string> path = path_of(scene, scene.route.get()).get();
  if (path.empty()) return std::nullopt;
  return path.back();
}

// Drops the top symbol of the shown path; false when the path is already at its root.
bool pop_symbol(const Scene& scene) {
  const PathSignal path = path_of(scene, scene.route.get_untracked());
  std::vector<std::string> now = path.get_untracked();
  if (now.empty()) return false;
  now.pop_back();
  path.set(std::move(now));
  return true;
}

// The symbol's page under a back control; its header takes the watchlist's change chip and the
// demo notice.
PiecePtr symbol_view(const Scene& scene, std::string symbol) {
  detail::Slots slots{
      .change_chip =
          [](quotes::QuoteResource resource, std::string id) {
            return watchlist::change_chip(std::move(resource),
                                          lumo::core::KeyedElementId{.text = std::move(id)});
          },
      .demo_notice = [] { return pages::demo_notice_section(); },
  };
  // The chevron is mirrored by the text layout in a right-to-left locale.
  auto back = lumo::pieces::Button::make(
      lumo::pieces::SharedFn<std::string()>([route = scene.route] {
        return "\u2039 " + lumo::l10n_ui::Text::message(route.get() == "manage" ? "nav_symbols"
                                                                                : "nav_watchlist")
                               .resolve();
      }),
      [scene] { (void)pop_symbol(scene); });
  return boxed(lumo::pieces::Column(
      std::tuple{piece(std::move(back)).id("detail_back").padding(8, 16, 0, 16),
                 piece(pages::symbol_page(std::move(symbol), std::move(slots))).fill(true, true)},
      0.0));
}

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
      .back = [scene] { return pop_symbol(scene); },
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
  // The page of the symbol on top of the route's stack path, rebuilt when the top changes; the
  // route's own page while the path is empty. Each has a scroller of its own, so that a page
  // opens at its top.
  auto scrolled = [](PiecePtr page) {
    return boxed(piece(lumo::pieces::Scroll{std::move(page)}).fill(true, true));
  };
  lumo::pieces::Conditional stacked([scene] { return top_symbol(scene).has_value(); },
                                    [scene, scrolled] {
                                      return scrolled(boxed(lumo::pieces::ForEach<std::string>(
                                          [scene] {
                                            std::optional<std::string> top = top_symbol(scene);
                                            return top ? std::vector<std::string>{*top}
                                                       : std::vector<std::string>{};
                                          },
                                          [](const std::string& symbol) { return symbol; },
                                          [scene](lumo::pieces::RowItem<std::string> row) {
                                            return symbol_view(scene, row.item.get_untracked());
                                          })));
                                    });
  auto body = std::move(stacked).otherwise([route = scene.route, scrolled] {
    return scrolled(boxed(lumo::pieces::Conditional([route] { return route.get() == "manage"; },
                                                    [] { return pages::manage_page(); })
                              .otherwise([] { return watchlist::header(); })));
  });
  return piece(lumo::pieces::Column(
                   std::tuple{piece(std::move(switcher)).id("nav").padding(8, 16, 0, 16),
                              piece(std::move(body)).fill(true, true)},
                   0.0))
      .fill(true, true)
      .build(parent);
}

}  // namespace tickora
