/*
 * Sets up a NodeTree that draws through a RecordingRenderer, installs it, and makes a new reactive
 * owner current, so that a test can build nodes with add and add_logical. Thread and runtime state
 * is cleared on both construction and destruction, which keeps one test from seeing another's.
 */
#include "lumo/core/testing/tree_harness.hpp"

#include "lumo/core/core_state.hpp"
#include "lumo/core/tree.hpp"
#include "lumo/reactive/owner.hpp"
#include "lumo/reactive/runtime.hpp"

namespace lumo::core::testing {

TreeHarness::TreeHarness(double width, double height) : log_(std::make_shared<RendererLog>()) {
  reset_thread_state();
  reactive::Runtime::reset();
  std::shared_ptr<FakeWidget> root_widget = log_->make_widget("root");
  // Taken before the reference is moved into the tree. Like tree_ below, it is a plain pointer
  // that owns nothing.
  root_widget_ = root_widget.get();
  auto tree = std::make_unique<NodeTree>(std::make_unique<RecordingRenderer>(log_),
                                         std::move(root_widget), width, height);
  tree_ = tree.get();
  root_ = tree->first_root();
  install_tree(std::move(tree));
  scope_ = reactive::Owner::create();
  reactive::Runtime::set_current_owner(scope_);
}

TreeHarness::~TreeHarness() {
  reactive::Runtime::reset();
  reactive::Owner::dispose(scope_);
  reset_thread_state();
}

NodeId TreeHarness::add(std::string_view kind, std::optional<NodeId> parent, Props props,
                        std::shared_ptr<Layout> layout, bool size_boundary) {
  if (!layout) layout = std::make_shared<PassiveLayout>();
  NodeId node =
      tree::create_node(kind, std::move(props), std::move(layout), LayoutHints{}, size_boundary);
  // Without a parent the node is created but stays unattached.
  if (parent) tree::append_child(*parent, node);
  return node;
}

NodeId TreeHarness::add_logical(std::optional<NodeId> parent, std::shared_ptr<Layout> layout) {
  if (!layout) layout = std::make_shared<PassiveLayout>();
  NodeId node = tree::create_pass_through(std::move(layout), LayoutHints{}, false);
  if (parent) tree::append_child(*parent, node);
  return node;
}

}  // namespace lumo::core::testing
