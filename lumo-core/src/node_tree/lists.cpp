// Lists, trees, their rows and cells, drag and drop.
#include "lumo/core/node_tree.hpp"
#include "node_tree_internal.hpp"

namespace lumo::core {

// Lists and tree pieces.

void NodeTree::configure_list(NodeId, std::shared_ptr<ListConfig>) {
  not_available("configure_list");
}
std::shared_ptr<RowBinding> NodeTree::create_list_cell(NodeId, std::uint64_t, WidgetRef, bool) {
  not_available("create_list_cell");
}
void NodeTree::bind_list_row(NodeId, std::uint64_t, NodeId, RowPayload, bool) {
  not_available("bind_list_row");
}
void NodeTree::remeasure_list_row(NodeId, std::uint64_t) {
  not_available("remeasure_list_row");
}
void NodeTree::set_list_row_width(NodeId, std::uint64_t, double) {
  not_available("set_list_row_width");
}
std::optional<double> NodeTree::list_row_height(NodeId, std::uint64_t) {
  not_available("list_row_height");
}
std::vector<std::uint64_t> NodeTree::bound_list_rows(NodeId) {
  not_available("bound_list_rows");
}
void NodeTree::unbind_list_row(NodeId, std::uint64_t) {
  not_available("unbind_list_row");
}
void NodeTree::remove_list_row(NodeId, std::uint64_t) {
  not_available("remove_list_row");
}
void NodeTree::retire_list_row(NodeId, std::uint64_t) {
  not_available("retire_list_row");
}
void NodeTree::reload_list_rows(NodeId) {
  not_available("reload_list_rows");
}
void NodeTree::set_list_rows(NodeId, std::vector<std::uint64_t>) {
  not_available("set_list_rows");
}
void NodeTree::reserved_l() {}
void NodeTree::reserved_m() {}
std::uint64_t NodeTree::input_traits() {
  return 0;
}
void NodeTree::refresh_list_rows(NodeId) {
  not_available("refresh_list_rows");
}
void NodeTree::set_list_value(NodeId, std::uint64_t) {
  not_available("set_list_value");
}
void NodeTree::set_list_items(NodeId, std::vector<std::uint64_t>) {
  not_available("set_list_items");
}
void NodeTree::set_list_flag(NodeId, std::uint8_t) {
  not_available("set_list_flag");
}
std::shared_ptr<ListConfig> NodeTree::list_state(NodeId) {
  not_available("list_state");
}
void NodeTree::configure_tree(NodeId, std::shared_ptr<TreeConfig>) {
  not_available("configure_tree");
}
std::shared_ptr<RowBinding> NodeTree::create_tree_cell(NodeId, std::uint64_t, WidgetRef) {
  not_available("create_tree_cell");
}
void NodeTree::bind_tree_row(NodeId, std::uint64_t, NodeId, RowPayload) {
  not_available("bind_tree_row");
}
void NodeTree::remeasure_tree_row(NodeId, std::uint64_t) {
  not_available("remeasure_tree_row");
}
void NodeTree::set_tree_row_width(NodeId, std::uint64_t, double) {
  not_available("set_tree_row_width");
}
void NodeTree::set_tree_row_size(NodeId, std::uint64_t, double, double) {
  not_available("set_tree_row_size");
}
std::optional<double> NodeTree::tree_row_height(NodeId, std::uint64_t) {
  not_available("tree_row_height");
}
void NodeTree::unbind_tree_row(NodeId, std::uint64_t) {
  not_available("unbind_tree_row");
}
void NodeTree::reload_tree(NodeId) {
  not_available("reload_tree");
}
void NodeTree::set_tree_item_flag(NodeId, std::uint64_t, std::uint8_t) {
  not_available("set_tree_item_flag");
}
void NodeTree::set_tree_items(NodeId, std::vector<std::uint64_t>) {
  not_available("set_tree_items");
}
void NodeTree::set_tree_value(NodeId, std::uint64_t) {
  not_available("set_tree_value");
}
std::shared_ptr<TreeConfig> NodeTree::tree_state(NodeId) {
  not_available("tree_state");
}
void NodeTree::set_drag_source(NodeId, std::shared_ptr<DragSource>) {
  not_available("set_drag_source");
}
void NodeTree::set_drop_target(NodeId, std::shared_ptr<DropTarget>) {
  not_available("set_drop_target");
}

void NodeTree::mount_list_cell(NodeId, WidgetRef, NodeId, std::shared_ptr<RowBinding>, bool) {
  not_available("mount_list_cell");
}
double NodeTree::refresh_list_cell(NodeId, const WidgetRef&) {
  not_available("refresh_list_cell");
}
void NodeTree::mark_list_cell(NodeId, const WidgetRef&, double) {
  not_available("mark_list_cell");
}
void NodeTree::mount_tree_cell(NodeId, WidgetRef, NodeId, std::shared_ptr<RowBinding>) {
  not_available("mount_tree_cell");
}

}  // namespace lumo::core
