// Node values, element ids, accessibility, props and the read-only queries.
#include <algorithm>

#include "lumo/core/core_state.hpp"
#include "lumo/core/element_key.hpp"
#include "lumo/core/node_tree.hpp"
#include "node_tree_internal.hpp"

namespace lumo::core {

// Element ids and accessibility.

void NodeTree::set_element_id(NodeId id, std::string element_id) {
  State& s = *s_;
  Node* node = s.nodes.get(id);
  if (node == nullptr) return;
  s.note_family(element_id);
  AccessibilityRecord naming;
  naming.identifier = element_id;
  node->element_id = std::move(element_id);
  node->accessibility.merge(naming);
  if (WidgetRef widget = node->widget) s.renderer->apply_accessibility(widget, node->accessibility);
}

std::vector<std::string> NodeTree::used_id_families() {
  return {s_->used_id_families.begin(), s_->used_id_families.end()};
}

std::optional<std::string> NodeTree::element_id_of(NodeId id) {
  Node* node = s_->nodes.get(id);
  if (node == nullptr) return std::nullopt;
  return node->element_id;
}

void NodeTree::set_accessibility(NodeId id, AccessibilityRecord record) {
  State& s = *s_;
  Node* node = s.nodes.get(id);
  if (node == nullptr) return;
  node->accessibility.merge(record);
  if (node->kind == "lumo.canvas") {
    if (node->accessibility.value_text) {
      node->value.text = *node->accessibility.value_text;
    } else if (node->accessibility.label) {
      node->value.text = *node->accessibility.label;
    }
  }
  if (WidgetRef widget = node->widget) s.renderer->apply_accessibility(widget, node->accessibility);
}

std::optional<AccessibilityRecord> NodeTree::accessibility_of(NodeId id) {
  Node* node = s_->nodes.get(id);
  if (node == nullptr) return std::nullopt;
  return node->accessibility;
}

void NodeTree::announce(std::string text, std::uint8_t priority) {
  s_->renderer->announce(text, priority);
}

void NodeTree::set_value_index(NodeId id, std::optional<std::int64_t> index) {
  Node* node = s_->nodes.get(id);
  if (node == nullptr) return;
  node->value.index = index.value_or(-1);
  node->value.number = static_cast<double>(node->value.index);
}

void NodeTree::set_value_text(NodeId id, std::string text, double number) {
  Node* node = s_->nodes.get(id);
  if (node == nullptr) return;
  node->value.text = std::move(text);
  node->value.number = number;
}

// Props and node fields.

void NodeTree::set_layout_hints(NodeId id, std::uint64_t packed) {
  Node* node = s_->nodes.get(id);
  if (node == nullptr) return;
  if (auto span = static_cast<std::uint16_t>(packed & 0xFFFF); span != 0) {
    node->hints.column_span = span;
  }
  if (auto first = static_cast<std::uint8_t>((packed >> 16) & 0xFF); first != 255) {
    node->hints.cell_alignment = first;
  }
  if (auto second = static_cast<std::uint8_t>((packed >> 24) & 0xFF); second != 255) {
    node->hints.row_alignment = second;
  }
  if ((packed >> 32) & 1) node->hints.grid_row = true;
}

void NodeTree::copy_node_flag(NodeId to, NodeId from) {
  Node* target = s_->nodes.get(to);
  if (target == nullptr) return;
  const Node* source = s_->nodes.get(from);
  target->hints.edge_to_edge = source != nullptr && source->hints.edge_to_edge;
}

void NodeTree::set_props(NodeId id, Props props, bool remeasure) {
  State& s = *s_;
  Node* node = s.nodes.get(id);
  if (node == nullptr) return;
  value_from_update(node->value, props);
  if (WidgetRef widget = node->widget) {
    TransitionRef transition;
    if (s.transition_count != 0) {
      for (NodeId current = id;;) {
        Node* n = s.nodes.get(current);
        if (n == nullptr) break;
        if (n->transition) {
          transition = n->transition;
          break;
        }
        if (n->parent.is_null() || n->parent == current) break;
        current = n->parent;
      }
    }
    s.renderer->apply_props(widget, node->kind, props, transition);
  }
  if (remeasure) s.invalidate_chain(id);
}

void NodeTree::set_draw_list(NodeId id, DrawListRef commands) {
  Node* node = s_->nodes.get(id);
  if (node == nullptr || !node->widget) return;
  WidgetRef widget = node->widget;
  Rect frame = node->frame.value_or(Rect{});
  s_->renderer->redraw(widget, commands, frame.width, frame.height);
}

void NodeTree::mark_tweaked(NodeId id) {
  if (Node* node = s_->nodes.get(id)) node->tweaked = true;
}

void NodeTree::selectable(NodeId, bool) {
  not_available("selectable");
}
void NodeTree::secure(NodeId, const TextFieldOptions&) {
  not_available("secure");
}

// Queries.

std::size_t NodeTree::child_count(NodeId id) {
  Node* node = s_->nodes.get(id);
  return node != nullptr ? node->children.size() : 0;
}

std::optional<NodeId> NodeTree::first_child(NodeId id) {
  Node* node = s_->nodes.get(id);
  if (node == nullptr || node->children.empty()) return std::nullopt;
  return node->children.front();
}

std::optional<NodeId> NodeTree::parent_of(NodeId id) {
  Node* node = s_->nodes.get(id);
  if (node == nullptr || node->parent.is_null() || node->parent == id) return std::nullopt;
  return node->parent;
}

std::optional<std::string_view> NodeTree::kind_of(NodeId id) {
  Node* node = s_->nodes.get(id);
  if (node == nullptr) return std::nullopt;
  return node->kind;
}

std::optional<WidgetRef> NodeTree::native_widget(NodeId) {
  not_available("native_widget");
}

std::optional<Rect> NodeTree::node_frame(NodeId id) {
  Node* node = s_->nodes.get(id);
  if (node == nullptr) return std::nullopt;
  return node->frame;
}

std::optional<NodeValue> NodeTree::node_value(NodeId id) {
  Node* node = s_->nodes.get(id);
  if (node == nullptr) return std::nullopt;
  return node->value;
}

std::optional<WidgetInspection> NodeTree::inspect_native(NodeId) {
  not_available("inspect_native");
}

std::vector<NodeRecord> NodeTree::all_nodes() {
  std::vector<NodeRecord> out;
  s_->nodes.for_each([&](NodeId, Node& node) {
    if (!node.element_id || !node.widget) return;
    WidgetRef widget = node.widget;
    out.push_back(
        {*node.element_id, node.accessibility, node.kind, s_->renderer->inspect_widget(widget)});
  });
  return out;
}

// The first node in slot order carrying the id whose ancestry reaches the active window's root;
// else the first match anywhere (a detached subtree, another window).
std::optional<NodeId> NodeTree::find_by_element_id(std::string_view id) {
  State& s = *s_;
  std::optional<NodeId> active;
  if (s.active_window_lookup) active = s.active_window_lookup();
  if (!active) active = s.first_root();

  auto row_owner = [&](NodeId cell) -> std::optional<NodeId> {
    for (auto& [list, entry] : s.list_states) {
      for (auto& [key, row] : entry.rows) {
        if (row.cell == cell) return list;
      }
    }
    for (auto& [tree, entry] : s.tree_states) {
      for (auto& [key, row] : entry.rows) {
        if (row.cell == cell) return tree;
      }
    }
    return std::nullopt;
  };
  auto is_root = [&](NodeId node) {
    return std::ranges::any_of(s.roots, [&](const RootEntry& r) { return r.node == node; });
  };

  std::optional<NodeId> answer;
  std::optional<NodeId> fallback;
  s.nodes.for_each([&](NodeId candidate, Node& node) {
    if (answer || !node.element_id || *node.element_id != id) return;
    NodeId current = candidate;
    for (std::size_t guard = 0; guard <= s.nodes.live(); ++guard) {
      Node* n = s.nodes.get(current);
      if (n == nullptr) break;
      if (is_root(current)) {
        if (current == *active) answer = candidate;
        break;
      }
      if (n->parent.is_null() || n->parent == current) {
        if (n->kind != "lumo.list_cell") break;
        std::optional<NodeId> owner = row_owner(current);
        if (!owner) break;
        current = *owner;
        continue;
      }
      current = n->parent;
    }
    if (!answer && !fallback) fallback = candidate;
  });
  return answer ? answer : fallback;
}

NodeId NodeTree::first_root() {
  return s_->first_root();
}

}  // namespace lumo::core
