// Tickora's test build: the application as it ships, with its conformance tests registered and a
// test host that brings every UI test back to the watchlist. The automation host lists and runs
// the tests (the `tests` and `run_tests` steps) once LUMOSCRIPT_PORT and LUMOSCRIPT_TOKEN are set.
#include <utility>

#include "app_shell/descriptor.hpp"
#include "app_shell/root_view.hpp"
#include "lumo/core/model/nav.hpp"
#include "lumo/run.hpp"
#include "lumo/script/test_host.hpp"

int main() {
  // The shipped descriptor under an id of its own, so that the test build and a running Tickora
  // never open inside each other's process.
  lumo::WindowSpec spec = tickora::app_descriptor();
  spec.application_id = "dev.tickora.Tickora.Test";
  lumo::run_app(std::move(spec), lumo::test_host(
                                     [](lumo::core::NodeId root) {
                                       lumo::pieces::build_boxed(tickora::root_view(), root);
                                     },
                                     [] { (void)lumo::core::nav::open_route("watchlist"); }));
  return 0;
}
