// Scrolling, frame ticks and animation.
#include "lumo/core/node_tree.hpp"
#include "node_tree_internal.hpp"

namespace lumo::core {

bool NodeTree::scroll_to(NodeId, const ScrollTarget&, bool) {
  not_available("scroll_to");
}
bool NodeTree::scroll_reveal(NodeId, bool) {
  not_available("scroll_reveal");
}
std::unique_ptr<TickHandle> NodeTree::add_tick_callback(NodeId,
                                                        std::move_only_function<void(double)>) {
  not_available("add_tick_callback");
}
void NodeTree::set_transition(NodeId, TransitionRef) {
  not_available("set_transition");
}
void NodeTree::animate_opacity(NodeId, double) {
  not_available("animate_opacity");
}
void NodeTree::animate_transform(NodeId, const Transform&) {
  not_available("animate_transform");
}

}  // namespace lumo::core
