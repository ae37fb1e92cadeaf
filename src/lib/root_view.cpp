#include "lib/root_view.hpp"

#include <string>
#include <utility>
#include <vector>

#include "lib/app_shell.hpp"
#include "lumo/core/app/windows.hpp"
#include "lumo/core/model/menu.hpp"
#include "lumo/pieces/menus.hpp"
#include "lumo/reactive/runtime.hpp"
#include "pages/manage/manage.hpp"
#include "quotes/store.hpp"
#include "res/locales.hpp"

namespace tickora {

namespace {

// The root piece: builds the application shell into the window root.
struct RootPiece final : lumo::pieces::Piece {
  lumo::core::NodeId build(lumo::core::NodeId parent) && override {
    return pages::app_shell(parent);
  }
};

void install_app_menu_provider() {
  lumo::pieces::set_app_menu(lumo::pieces::SharedFn<std::vector<lumo::pieces::MenuEntry>()>(
                                 [] { return pages::symbols_menu(); }),
                             [](std::vector<lumo::core::MenuItem> items) {
                               lumo::core::menu::build_app_menu(std::move(items));
                             });
}

void start_up_fetch() {
  const quotes::SymbolList symbols = quotes::quote_store().symbols.get_untracked();
  for (const std::string& symbol : symbols) (void)quotes::quote_resource(symbol);
}

void register_new_window() {
  namespace menu = lumo::core::menu;
  lumo::core::windows::set_new_window_builder(
      [](lumo::core::NodeId root) { lumo::pieces::build_boxed(root_piece(), root); });
  if (menu::framework_command(menu::FrameworkCommand::NewWindow) == 0) {
    menu::set_framework_command(menu::FrameworkCommand::NewWindow, menu::register_command([] {
                                  (void)lumo::core::windows::open_new_window();
                                }));
  }
  menu::rebuild_app_menu();
}

}  // namespace

void install_settings() {
  // The about data, the general and "data" settings pages and their installation belong here,
  // between the catalogs and the source watches, once the settings package is linked.
}

lumo::pieces::PiecePtr root_piece() {
  return std::make_unique<RootPiece>();
}

lumo::pieces::PiecePtr root_view() {
  res::locales::install();
  install_settings();
  // The watches, the store and the quote resources outlive every window: they live under the
  // root owner.
  const lumo::reactive::OwnerKey root_owner = lumo::reactive::Runtime::root_owner();
  lumo::reactive::with_owner(root_owner, [] { quotes::watch_source_settings(); });
  install_app_menu_provider();
  (void)quotes::quote_store();
  start_up_fetch();
  register_new_window();
  return root_piece();
}

}  // namespace tickora
