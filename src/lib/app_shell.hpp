#pragma once
// The application shell of a window: creates and provides the window's `Scene`, then shows the
// watchlist or the manage page by the Scene's route, with a switch between them above. A symbol
// pushed on the route's stack path (pages::open_symbol) shows its detail page instead, under a
// back control ("detail_back") that pops it.

#include "lumo/core/node_id.hpp"

namespace tickora {

// Builds the shell under `parent` (a window root) and answers its node.
lumo::core::NodeId app_shell(lumo::core::NodeId parent);

}  // namespace tickora
