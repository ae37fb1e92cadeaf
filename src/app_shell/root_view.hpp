#pragma once
// The application's one-time set-up and the root piece that every window mounts.
//
//   lumo::run_app(app_descriptor(), [](NodeId root) { build_boxed(tickora::root_view(), root); });

#include <memory>
#include <string_view>

#include "lumo/pieces/piece.hpp"

namespace lumo::settings {
class About;
class Installed;
}  // namespace lumo::settings

namespace tickora {

inline constexpr std::string_view APP_VERSION = "0.1.7";
inline constexpr std::string_view APP_BUILD = "9";
// The about page's logo: an asset name.
inline constexpr std::string_view APP_LOGO = "app_logo";
inline constexpr std::string_view FRAMEWORK_SITE = "https://lumo.example.org/docs/";
inline constexpr std::string_view QUOTE_SERVICE_SITE = "https://finance.yahoo.com/";

// Runs the set-up once, in order: settings, source watches, the application menu, the quote store,
// the start-up fetch and new-window support; answers the root piece of the main window. Call it on
// the UI thread with the window's owner current, after the catalogs are installed (run_app installs
// those of app_descriptor()).
[[nodiscard]] lumo::pieces::PiecePtr root_view();

// The about description: version, build, logo and the two links (framework site, quote service).
[[nodiscard]] lumo::settings::About about_info();

// The settings steps of the set-up: the about description, the general and data pages installed
// for this thread (the stored theme and language are applied on the way), and the application
// menu's Preferences and About commands. Answers the installed settings.
std::shared_ptr<lumo::settings::Installed> install_settings();

// The piece every window root shows: the application shell.
[[nodiscard]] lumo::pieces::PiecePtr root_piece();

}  // namespace tickora
