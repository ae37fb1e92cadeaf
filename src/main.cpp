// Tickora's entry: the application descriptor and its root view, handed to the framework.
#include <utility>

#include "app_shell/descriptor.hpp"
#include "app_shell/root_view.hpp"
#include "lumo/run.hpp"

namespace tickora {

// Runs the application until it quits.
void app_main() {
  lumo::run_app(app_descriptor(),
                [](lumo::core::NodeId root) { lumo::pieces::build_boxed(root_view(), root); });
}

}  // namespace tickora

int main() {
  tickora::app_main();
  return 0;
}
