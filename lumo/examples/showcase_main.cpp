// The pieces showcase: opens a window with the showcase page through the framework's run entry.
// Every two seconds the page switches between two states (symbol, gauge level and notice), so
// that it can be seen following its signals.

#include <utility>

#include "lumo/gtk/main_loop.hpp"
#include "lumo/run.hpp"
#include "showcase_page.hpp"

namespace {

void cycle_every_two_seconds(lumo::pieces::showcase::PageState state) {
  lumo::gtk::post_main_timeout(2000, [state] {
    const bool showing = state.notice.get_untracked();
    state.symbol.set(showing ? "BTC-USD" : "ETH-USD");
    state.level.set(showing ? 0.6 : 0.3);
    state.notice.set(!showing);
    cycle_every_two_seconds(state);
  });
}

}  // namespace

int main() {
  lumo::WindowSpec spec;
  spec.title = "Lumo pieces";
  spec.width = 720;
  spec.height = 480;
  lumo::run_app(std::move(spec), [](lumo::core::NodeId root) {
    const lumo::pieces::showcase::PageState state = lumo::pieces::showcase::make_state();
    lumo::pieces::showcase::build_page(root, state);
    cycle_every_two_seconds(state);
  });
  return 0;
}
