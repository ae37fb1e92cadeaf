// Tickora's test build: the application as it ships, with its conformance tests registered and a
// test host that brings every UI test back to the watchlist. The automation host lists and runs
// the tests (the `tests` and `run_tests` steps) once LUMOSCRIPT_PORT and LUMOSCRIPT_TOKEN are set.
#include <utility>

#include "lib/root_view.hpp"
#include "lumo/core/model/nav.hpp"
#include "lumo/run.hpp"
#include "lumo/script/test_host.hpp"

int main() {
  lumo::WindowSpec spec;
  spec.title = "Tickora";
  spec.version = "0.1.7";
  spec.width = 960.0;
  spec.height = 640.0;
  lumo::run_app(std::move(spec), lumo::test_host(
                                     [](lumo::core::NodeId root) {
                                       lumo::pieces::build_boxed(tickora::root_view(), root);
                                     },
                                     [] { (void)lumo::core::nav::open_route("watchlist"); }));
  return 0;
}
