#include "app_shell/app_shell.hpp"

#include <algorithm>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "lumo/core/app/ambient.hpp"
#include "lumo/core/bindings.hpp"
#include "lumo/core/element_key.hpp"
#include "lumo/core/model/nav.hpp"
#include "lumo/core/model/toolbar.hpp"
#include "lumo/pieces/builder.hpp"
#include "lumo/pieces/containers.hpp"
#include "lumo/pieces/menus.hpp"
#include "lumo/pieces/nav/stack.hpp"
#include "lumo/pieces/toolbar.hpp"
#include "lumo/reactive/owner.hpp"
#include "lumo/reactive/runtime.hpp"
#include "lumo/settings/settings.hpp"
#include "lumo/settings/views.hpp"
#include "pages/common/pages.hpp"
#include "pages/detail/detail_page.hpp"
#include "pages/manage/manage.hpp"
#include "pages/watchlist/watchlist.hpp"
#include "quotes/store.hpp"
#include "state/scene.hpp"

namespace tickora::pages {

namespace {

using lumo::core::NodeId;
using lumo::pieces::boxed;
using lumo::pieces::Column;
using lumo::pieces::NavPreference;
using lumo::pieces::NavRowSpec;
using lumo::pieces::NavSpec;
using lumo::pieces::piece;
using lumo::pieces::PiecePtr;
using lumo::pieces::TextValue;

// A page body in a scroll view of its own that fills the page, so that each page opens at its top
// and scrolls on its own.
PiecePtr scrolled(PiecePtr page) {
  return boxed(piece(lumo::pieces::Scroll{std::move(page)}).fill(true, true));
}

PiecePtr empty_page() {
  return boxed(Column<std::vector<PiecePtr>>{});
}

PiecePtr settings_page() {
  return lumo::settings::settings_root_view(lumo::settings::installed(), false);
}

// A tab's page in a node that fills the tab. The page is the column's own child, so that the
// column sees its filling hints (a fill decorator around it would hide them and leave a stack at
// its natural height).
PiecePtr filling(PiecePtr page) {
  return boxed(piece(Column(std::tuple{std::move(page)}, 0.0)).fill(true, true));
}

// The element ids of the three tabs, on the tab buttons a person clicks.
std::string tab_id(const std::string& row) {
  const std::optional<Route> route = route_of(row);
  if (!route) return {};
  switch (*route) {
    case Route::Watchlist: return "tab_watchlist";
    case Route::Manage: return "tab_symbols";
    case Route::Settings: return "tab_settings";
  }
  return {};
}

std::string id_of(Route route) {
  return std::string(route_id(route));
}

// The add-symbol entry as a header-bar button at the end side.
lumo::pieces::ToolbarItem add_symbol_item() {
  lumo::pieces::MenuEntry entry = add_symbol_menu();
  return lumo::pieces::ToolbarItem::new_button("tb_add_symbol", entry.label)
      .icon_name("list-add-symbolic")
      .with_tooltip(entry.label)
      .on_press(entry.handler)
      .placed(lumo::core::ToolbarPlacement::End);
}

// The tracked symbols as navigation rows: id and title the symbol text, nothing else.
std::vector<NavRowSpec<std::string>> symbol_rows(
    const lumo::reactive::Signal<quotes::SymbolList>& symbols) {
  std::vector<NavRowSpec<std::string>> rows;
  for (const std::string& symbol : symbols.get()) {
    rows.push_back(lumo::pieces::nav_row(symbol, TextValue(symbol)));
  }
  return rows;
}

// A symbol's route is the symbol itself ("SPY", "BTC%2FUSD"). The sidebar takes it as the
// symbol's row; the tabs have no row for it and their stacks only take segments below a tab
// ("watchlist/SPY"), so in the tabs this handler takes a tracked symbol's route and puts the symbol
// on top of a tab's stack: the Symbols tab's while that tab is chosen, else the watchlist's, whose
// tab it then chooses. A deep link, a link or `open_symbol` thus show the same page at every window
// size; an untracked symbol is not taken, so the link is reported as matching no route.
void take_symbol_routes(const Scene& scene) {
  // Passive: the stacks report the symbol on top as their part of the route.
  lumo::core::nav::RouteHandler handler =
      lumo::core::nav::RouteHandler::passive([scene](const std::string& segment) {
        if (segment.empty() || route_of(segment)) return false;
        if (!std::ranges::contains(quotes::quote_store().symbols.get_untracked(), segment)) {
          return false;
        }
        if (route_of(scene.route.get_untracked()) != Route::Manage) {
          scene.route.set_if_changed(id_of(Route::Watchlist));
        }
        push_on_route_stack(scene, segment);
        return true;
      });
  // Deepest of all: asked first for a one-segment route, and no other handler counts as below it,
  // so segments after a symbol ("SPY/x") are left over instead of resetting the tabs.
  handler.depth = std::numeric_limits<std::uint64_t>::max();
  const std::uint64_t id = lumo::core::nav::register_route_handler(std::move(handler));
  lumo::reactive::on_cleanup([id] { lumo::core::nav::remove_route_handler(id); });
}

}  // namespace

PiecePtr shell_symbol_page(std::string symbol) {
  return scrolled(symbol_page(std::move(symbol), page_slots()));
}

PiecePtr title_block() {
  return boxed(
      piece(Column(std::tuple{piece(styled_label(message("app_title"), TextStyleCode::BodyStrong))
                                  .id("app_title"),
                              styled_label(message("app_tagline"), TextStyleCode::Annotation)},
                   2.0, lumo::pieces::StackAlignment::Start))
          .padding(lumo::pieces::SpacingStep::S2));
}

PiecePtr watchlist_page() {
  const Scene scene = current_scene();
  return boxed(
      piece(lumo::pieces::nav_stack(
                lumo::pieces::NavStack::create(scene.watchlist_path,
                                               [] { return scrolled(watchlist::header()); })
                    .with_title(message("nav_watchlist"))
                    .pages([](const std::string& symbol) { return shell_symbol_page(symbol); })
                    .persist("tickora.watchlist")))
          .id("watchlist_stack"));
}

// The add button belongs to the stack's root page: it shows while that page is on view, in the
// tab layout only while the Symbols tab is the selected one.
PiecePtr symbols_page() {
  const Scene scene = current_scene();
  return boxed(
      piece(lumo::pieces::nav_stack(
                lumo::pieces::NavStack::create(scene.symbols_path,
                                               [] { return scrolled(manage_page()); })
                    .with_title(message("nav_symbols"))
                    .toolbar(add_symbol_item().into_list())
                    .pages([](const std::string& symbol) { return shell_symbol_page(symbol); })
                    .persist("tickora.symbols")))
          .id("symbols_stack"));
}

// The tabs keep the saved page themselves, in the form the sidebar reads too: a tab's id, or the
// symbol open above the Watchlist tab. So a symbol saved by a wide window opens above its tab at
// 480 points instead of being overwritten with "watchlist", and the reverse.
//
// Before the tabs are built: the saved tab is chosen (the Watchlist tab for a tracked symbol, so
// that its stack restores its own path first); the symbol is answered, to open once it has.
std::optional<std::string> choose_saved_tab(const Scene& scene) {
  namespace nav = lumo::core::nav;
  if (nav::has_launch_deep_link()) return std::nullopt;
  std::optional<std::string> saved = nav::load_saved_route(SAVED_PAGE_KEY);
  if (!saved) return std::nullopt;
  if (!tab_id(*saved).empty()) {
    scene.route.set_if_changed(*saved);
    return std::nullopt;
  }
  if (!std::ranges::contains(quotes::quote_store().symbols.get_untracked(), *saved)) {
    return std::nullopt;
  }
  scene.route.set_if_changed(id_of(Route::Watchlist));
  return saved;
}

// After they are built: the saved symbol goes on top of the Watchlist tab's stack, and the page
// is saved whenever it changes.
void keep_saved_page(const Scene& scene, const std::optional<std::string>& symbol) {
  namespace nav = lumo::core::nav;
  if (symbol) {
    std::vector<std::string> path = scene.watchlist_path.get_untracked();
    if (path.empty() || path.back() != *symbol) {
      path.push_back(*symbol);
      scene.watchlist_path.set(std::move(path));
    }
  }
  auto page = [scene] {
    const std::string route = scene.route.get();
    if (route_of(route) != Route::Watchlist) return route;
    const std::vector<std::string> path = scene.watchlist_path.get();
    return path.empty() ? route : path.back();
  };
  auto saved = std::make_shared<std::string>(lumo::reactive::untrack(page));
  // A pending deep link decides the page: the one saved stays until the link has opened.
  if (!nav::has_launch_deep_link()) nav::save_route(SAVED_PAGE_KEY, *saved);
  lumo::core::watch(page, [saved](const std::string& now) {
    if (now.empty() || now == *saved) return;
    *saved = now;
    nav::save_route(SAVED_PAGE_KEY, now);
  });
}

NavSpec<std::string> nav_routes() {
  const Scene scene = current_scene();
  return NavSpec<std::string>::create(scene.route, NavPreference::Tabs)
      .row(id_of(Route::Watchlist), message("nav_watchlist"),
           [] { return filling(watchlist_page()); })
      .row(id_of(Route::Manage), message("nav_symbols"), [] { return filling(symbols_page()); })
      .row(id_of(Route::Settings), message("nav_settings"), [] { return filling(settings_page()); })
      .row_element_ids(&tab_id);
}

NavSpec<std::string> nav_root() {
  const lumo::reactive::Signal<quotes::SymbolList> symbols = quotes::quote_store().symbols;
  const auto selection = lumo::reactive::Signal<std::string>::create(id_of(Route::Watchlist));
  return NavSpec<std::string>::create(selection, NavPreference::Sidebar)
      .title(message("app_title"))
      .with_header([] { return title_block(); })
      .row(id_of(Route::Watchlist), message("nav_watchlist"),
           [] { return scrolled(watchlist::header()); })
      .group([symbols] { return symbol_rows(symbols); })
      .with_fallback_page(
          [](const std::string& id) { return id.empty() ? empty_page() : shell_symbol_page(id); })
      .row(id_of(Route::Manage), message("nav_symbols"), [] { return scrolled(manage_page()); })
      .row(id_of(Route::Settings), message("nav_settings"), [] { return settings_page(); })
      .persist(std::string(SAVED_PAGE_KEY));
}

NodeId app_shell(NodeId parent) {
  const Scene scene = Scene::create();
  lumo::reactive::provide_context(lumo::reactive::Runtime::current_owner(), scene);
  const lumo::core::SizeClasses classes =
      lumo::reactive::untrack([] { return lumo::core::ambient::read_current(); });
  const bool compact = classes.first != lumo::core::SizeClass::Unset &&
                       classes.second == lumo::core::SizeClass::Compact;
  const std::optional<std::string> saved_symbol =
      compact ? choose_saved_tab(scene) : std::optional<std::string>();
  const NodeId shell = lumo::pieces::build_boxed(
      lumo::pieces::nav_piece(compact ? nav_routes() : nav_root()), parent);
  if (compact) {
    take_symbol_routes(scene);
    keep_saved_page(scene, saved_symbol);
  }
  return shell;
}

}  // namespace tickora::pages
