// The pieces showcase. Until the GTK renderer is part of the build it builds the page on a
// headless tree and prints what it made: one line per identified node with its kind and text.

#include <cstdio>
#include <memory>

#include "lumo/core/node_tree.hpp"
#include "lumo/core/testing/recording_renderer.hpp"
#include "lumo/core/tree.hpp"
#include "lumo/pieces/label.hpp"
#include "showcase_page.hpp"

int main() {
  using namespace lumo;
  auto log = std::make_shared<core::testing::RendererLog>();
  core::tree::install(
      std::make_unique<core::NodeTree>(std::make_unique<core::testing::RecordingRenderer>(log),
                                       log->make_widget("window"), 960, 640));
  // The headless tree answers no capability; the GTK renderer shows links inside label text.
  pieces::set_link_support_probe([] { return std::uint8_t{0}; });
  pieces::showcase::PageState state = pieces::showcase::make_state();
  pieces::showcase::build_page(core::tree::first_root(), state);
  state.notice.set(true);
  reactive::Runtime::drain();
  for (const core::NodeRecord& node : core::tree::all_nodes()) {
    if (node.element_id.empty()) continue;
    std::optional<core::NodeId> id = core::tree::find_by_element_id(node.element_id);
    std::optional<core::NodeValue> value = id ? core::tree::node_value(*id) : std::nullopt;
    std::printf("%-16s %-15.*s %s\n", node.element_id.c_str(), static_cast<int>(node.kind.size()),
                node.kind.data(), value ? value->text.c_str() : "");
  }
  return 0;
}
