// Tickora's entry: the application descriptor and its root view, handed to the framework.
#include <utility>

#include "lumo/core/backend_types.hpp"
#include "lumo/core/tree.hpp"
#include "lumo/run.hpp"

namespace tickora {

// The root view. Its pages are not built yet: the window shows an empty container.
void root_view(lumo::core::NodeId root) {
  const lumo::core::NodeId content =
      lumo::core::tree::create_node_default_layout("lumo.container", {}, {});
  lumo::core::tree::append_child(root, content);
}

}  // namespace tickora

int main() {
  lumo::WindowSpec spec;
  spec.title = "Tickora";
  spec.version = "0.1.7";
  spec.width = 960.0;
  spec.height = 640.0;
  lumo::run_app(std::move(spec), tickora::root_view);
  return 0;
}
