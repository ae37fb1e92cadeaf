#pragma once
// The root of an application's test build: its conformance tests (registered with
// lumo::core::conformance::TestRegistrar beside it) run against the real root view, and each UI
// test starts from the application's first page.
//
//   lumo::run_app(spec, lumo::test_host([](lumo::core::NodeId root) { ...mount the root view... },
//                                       [] { (void)lumo::core::nav::open_route("home"); }));

#include <functional>

#include "lumo/core/node_id.hpp"

namespace lumo {

// Mounts the application's root as `root_view` does and registers the test host. Before each UI
// test and after the last one the host closes a dialog left over the window, then runs `reset`
// (the application's way back to its first page). UI thread.
[[nodiscard]] std::function<void(core::NodeId)> test_host(
    std::function<void(core::NodeId)> root_view, std::function<void()> reset);

}  // namespace lumo
