#include "app_shell/root_view.hpp"

#include <string>
#include <utility>
#include <vector>

#include "app_shell/app_shell.hpp"
#include "app_shell/settings_content.hpp"
#include "lumo/core/app/windows.hpp"
#include "lumo/core/model/menu.hpp"
#include "lumo/localization_ui/text.hpp"
#include "lumo/pieces/menus.hpp"
#include "lumo/prefs/file.hpp"
#include "lumo/reactive/runtime.hpp"
#include "lumo/settings/gtk/native.hpp"
#include "lumo/settings/settings.hpp"
#include "pages/common/pages.hpp"
#include "pages/common/save_notice.hpp"
#include "pages/manage/manage.hpp"
#include "quotes/store.hpp"

namespace tickora {

namespace {

// The root piece: builds the application shell into the window root.
struct RootPiece final : lumo::pieces::Piece {
  lumo::core::NodeId build(lumo::core::NodeId parent) && override {
    return pages::app_shell(parent);
  }
};

// The application menu's Preferences and About entries open the installed settings; commands that
// something registered before are kept.
void register_settings_commands() {
  namespace menu = lumo::core::menu;
  if (menu::framework_command(menu::FrameworkCommand::Preferences) == 0) {
    menu::set_framework_command(menu::FrameworkCommand::Preferences,
                                menu::register_command([] { (void)lumo::settings::open(); }));
  }
  if (menu::framework_command(menu::FrameworkCommand::About) == 0) {
    menu::set_framework_command(menu::FrameworkCommand::About,
                                menu::register_command([] { (void)lumo::settings::open_about(); }));
  }
}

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

lumo::settings::About about_info() {
  using lumo::l10n_ui::Text;
  return lumo::settings::About{}
      .version(std::string(APP_VERSION))
      .build(std::string(APP_BUILD))
      .icon(lumo::settings::TextValue(std::string(APP_LOGO)))
      .link(Text::message("lumo_about_website").into_shared(), std::string(FRAMEWORK_SITE))
      .link(Text::message("settings_data_link").into_shared(), std::string(QUOTE_SERVICE_SITE));
}

std::shared_ptr<lumo::settings::Installed> install_settings() {
  lumo::settings::Preferences preferences =
      lumo::settings::Preferences::create().about(about_info());
  // The general page applies the stored theme and language as it is built.
  for (lumo::settings::Page& page : settings_pages(settings_content())) {
    preferences = std::move(preferences).page(std::move(page));
  }
  std::shared_ptr<lumo::settings::Installed> installed = std::move(preferences).install();
  register_settings_commands();
  return installed;
}

lumo::pieces::PiecePtr root_piece() {
  return std::make_unique<RootPiece>();
}

lumo::pieces::PiecePtr root_view() {
  // The preferences window shows the native settings panel; the about entry the about dialog.
  lumo::settings::gtk::install_native_panel();
  (void)install_settings();
  // The watches, the store and the quote resources outlive every window: they live under the
  // root owner.
  const lumo::reactive::OwnerKey root_owner = lumo::reactive::Runtime::root_owner();
  lumo::reactive::with_owner(root_owner, [] { quotes::watch_source_settings(); });
  install_app_menu_provider();
  (void)quotes::quote_store();
  // The settings and the store have read the preference file by now: saved settings it could not
  // read are told once, in the window.
  if (lumo::prefs::file::take_read_problem()) pages::settings_unread().set(true);
  // From here on, a save the store refuses is told in the window.
  watch_refused_saves();
  start_up_fetch();
  register_new_window();
  return root_piece();
}

}  // namespace tickora
