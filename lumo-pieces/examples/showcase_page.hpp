#pragma once
// A small page of the basic pieces: a title, a row with a link, a card, a shape, an image and a
// notice shown while a flag is set. The example program shows it; its test builds it headless.

#include "lumo/core/node_id.hpp"
#include "lumo/reactive/signal.hpp"

namespace lumo::pieces::showcase {

struct PageState {
  reactive::Signal<std::string> symbol;  // shown in the card
  reactive::Signal<bool> notice;         // shows the notice while true
  reactive::Signal<double> level;        // the gauge's fill, 0..1
};

// Creates the page's signals under the current owner.
[[nodiscard]] PageState make_state();

// Builds the page under `parent` and answers its outermost node.
core::NodeId build_page(core::NodeId parent, const PageState& state);

}  // namespace lumo::pieces::showcase
