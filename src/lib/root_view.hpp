#pragma once
// The application's one-time set-up and the root piece that every window mounts.
//
//   lumo::run_app(spec, [](NodeId root) { build_boxed(tickora::root_view(), root); });

#include "lumo/pieces/piece.hpp"

namespace tickora {

// Runs the set-up once, in order: catalogs, settings, source watches, the application menu, the
// quote store, the start-up fetch and new-window support; answers the root piece of the main
// window. Call it on the UI thread with the window's owner current.
[[nodiscard]] lumo::pieces::PiecePtr root_view();

// The settings steps of the set-up (about data, settings pages, their installation). Nothing is
// installed while the settings package is not part of the program.
void install_settings();

// The piece every window root shows: the application shell.
[[nodiscard]] lumo::pieces::PiecePtr root_piece();

}  // namespace tickora
