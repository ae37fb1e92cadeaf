// Measure invalidation and the layout pass.
#include "layout/pass.hpp"
#include "lumo/core/node_tree.hpp"
#include "node_tree_internal.hpp"

namespace lumo::core {

// Layout.

void NodeTree::invalidate_subtree_measure(NodeId id) {
  s_->forget_subtree_measure(id);
}

void NodeTree::invalidate_measure(NodeId node) {
  layout_pass::invalidate_measure(*this, node);
}
// Only raises two flags in the shared state; unlike the methods around it, it calls nothing in
// layout_pass, so no layout runs during the call.
void NodeTree::invalidate_layout() {
  s_->layout_dirty = true;
  s_->place_all = true;
}
void NodeTree::invalidate_all() {
  layout_pass::invalidate_all(*this);
}
void NodeTree::layout_if_needed() {
  layout_pass::layout_if_needed(*this);
}
void NodeTree::set_root_size(double width, double height) {
  layout_pass::set_root_size(*this, width, height);
}
// The route is accepted and discarded; calling this changes nothing.
void NodeTree::set_route(std::string) {}

}  // namespace lumo::core
