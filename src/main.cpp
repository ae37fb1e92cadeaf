// Tickora's entry: the application descriptor and its root view, handed to the framework.
#include <utility>

#include "lib/root_view.hpp"
#include "lumo/run.hpp"

namespace tickora {

// The descriptor: the framework defaults with the title "Tickora", the version "0.1.7", a
// 960 x 640 window and Tickora's own application id, the one that names its preference folder, so
// that another program built on the framework never opens inside Tickora's process.
lumo::WindowSpec app_spec() {
  lumo::WindowSpec spec;
  spec.title = "Tickora";
  spec.application_id = "dev.tickora.Tickora";
  spec.version = "0.1.7";
  spec.width = 960.0;
  spec.height = 640.0;
  return spec;
}

// Runs the application until it quits.
void app_main() {
  lumo::run_app(app_spec(),
                [](lumo::core::NodeId root) { lumo::pieces::build_boxed(root_view(), root); });
}

}  // namespace tickora

int main() {
  tickora::app_main();
  return 0;
}
