// Measure invalidation and the layout pass.
#include "lumo/core/node_tree.hpp"
#include "node_tree_internal.hpp"

namespace lumo::core {

// Layout.

void NodeTree::invalidate_subtree_measure(NodeId id) {
  s_->for_subtree(id, [](Node& node) {
    node.measure_invalid = true;
    node.measure_cache.clear();
  });
}

void NodeTree::invalidate_measure(NodeId) {
  not_available("invalidate_measure");
}
void NodeTree::invalidate_layout() {
  not_available("invalidate_layout");
}
void NodeTree::invalidate_all() {
  not_available("invalidate_all");
}
void NodeTree::layout_if_needed() {
  not_available("layout_if_needed");
}
void NodeTree::set_root_size(double, double) {
  not_available("set_root_size");
}
void NodeTree::set_route(std::string) {}

}  // namespace lumo::core
