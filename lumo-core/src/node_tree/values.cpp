// Node values, element ids, accessibility, props and the read-only queries.
#include <algorithm>
#include <utility>

#include "lumo/base/log.hpp"
#include "lumo/core/core_state.hpp"
#include "lumo/core/element_key.hpp"
#include "lumo/core/model/conformance.hpp"
#include "lumo/core/node_tree.hpp"
#include "node_tree_internal.hpp"

namespace lumo::core {

// Element ids and accessibility.

void NodeTree::set_element_id(NodeId id, std::string element_id) {
  // The record carries nothing but the identifier, and the id is copied into it before the string
  // is moved into the node. Family noting comes after the null check, so an id for a dead node is
  // not counted, and before the move, while the string is still whole.
  State& s = *s_;
  Node* node = s.nodes.get(id);
  if (node == nullptr) return;
  s.note_family(element_id);
  AccessibilityRecord naming;
  naming.identifier = element_id;
  node->element_id = std::move(element_id);
  AccessibilityRecord& accessibility = node->rare_mut().accessibility;
  accessibility.merge(naming);
  if (WidgetRef widget = node->widget) s.renderer->apply_accessibility(widget, accessibility);
}

// Returns a copy, so the caller's list does not change as more ids are noted.
std::vector<std::string> NodeTree::used_id_families() {
  return {s_->used_id_families.begin(), s_->used_id_families.end()};
}

// An empty answer covers both a dead node and a live one with no id, including one whose id is
// parked.
std::optional<std::string> NodeTree::element_id_of(NodeId id) {
  Node* node = s_->nodes.get(id);
  if (node == nullptr) return std::nullopt;
  return node->element_id;
}

void NodeTree::set_accessibility(NodeId id, AccessibilityRecord record) {
  State& s = *s_;
  Node* node = s.nodes.get(id);
  if (node == nullptr) return;
  AccessibilityRecord& accessibility = node->rare_mut().accessibility;
  accessibility.merge(record);
  // Must follow the merge, which may have brought in a value text, and come before the canvas and
  // renderer steps, which would otherwise pass that text on.
  if (node->secure) State::scrub_secret(*node);
  // A canvas takes its text value from its accessibility record, with the value text ahead of the
  // label. Label "Chart" with value text "42" gives "42"; the label alone gives "Chart"; with
  // neither, the earlier text stays.
  if (node->kind == "lumo.canvas") {
    if (accessibility.value_text) {
      node->value.text = *accessibility.value_text;
    } else if (accessibility.label) {
      node->value.text = *accessibility.label;
    }
  }
  if (WidgetRef widget = node->widget) s.renderer->apply_accessibility(widget, accessibility);
}

// Only a dead node gives an empty answer; a live node that was never described still yields a
// record.
std::optional<AccessibilityRecord> NodeTree::accessibility_of(NodeId id) {
  Node* node = s_->nodes.get(id);
  if (node == nullptr) return std::nullopt;
  return node->rare().accessibility;
}

void NodeTree::announce(std::string text, std::uint8_t priority) {
  conformance::record_announcement(text);
  s_->renderer->announce(text, priority);
}

void NodeTree::set_value_index(NodeId id, std::optional<std::int64_t> index) {
  Node* node = s_->nodes.get(id);
  if (node == nullptr) return;
  // No selection is kept as -1, and the number mirrors the index: 3 becomes 3.0, none becomes
  // -1.0. Only the value record changes; the widget is not told.
  node->value.index = index.value_or(-1);
  node->value.number = static_cast<double>(node->value.index);
}

void NodeTree::set_value_text(NodeId id, std::string text, double number) {
  Node* node = s_->nodes.get(id);
  if (node == nullptr) return;
  // A secure node drops the text but still takes the number.
  if (!node->secure) node->value.text = std::move(text);
  node->value.number = number;
}

// None under reduced motion; else the animation of the update in progress; else the node's own
// transition or its nearest ancestor's (looked for only while some node has one).
TransitionRef NodeTree::State::transition_for(NodeId id) {
  const ModuleHooks& hooks = thread_state().hooks;
  // Each hook is optional, so it is tested before it is called. Reduced motion is asked first
  // because it overrides even an animation already in progress.
  if (hooks.reduce_motion && hooks.reduce_motion()) return nullptr;
  if (hooks.current_animation) {
    if (TransitionRef animation = hooks.current_animation()) return animation;
  }
  if (transition_count == 0) return nullptr;
  NodeId current = id;
  // The bound ends the walk if parent links ever form a cycle: with 3 live nodes it runs at most 4
  // times, enough to visit every node of a proper chain.
  for (std::size_t guard = 0; guard <= nodes.live(); ++guard) {
    Node* n = nodes.get(current);
    if (n == nullptr) break;
    if (n->rare().transition) return n->rare().transition;
    // The top of a tree has either a null parent or itself as parent, so both forms end the walk.
    if (n->parent.is_null() || n->parent == current) break;
    current = n->parent;
  }
  return nullptr;
}

// Runs after each write that could bring text into a secure node: set_accessibility, set_props and
// mark_secure call it. Only the value text is reset in the accessibility record; its other fields
// stay.
void NodeTree::State::scrub_secret(Node& node) {
  node.value.text.clear();
  if (node.rare_fields) node.rare_fields->accessibility.value_text.reset();
}

// One-way: the flag is set here and not cleared when a field later stops being secure. Text
// already held is erased at once.
void NodeTree::mark_secure(NodeId id) {
  Node* node = s_->nodes.get(id);
  if (node == nullptr) return;
  node->secure = true;
  State::scrub_secret(*node);
}

// Moves every id in the subtree aside. While parked, the nodes are passed over by
// find_by_element_id and all_nodes, which read element_id. The exchange with nullopt matters,
// because an optional that was merely moved from still counts as holding a value.
void NodeTree::park_element_ids(NodeId id) {
  s_->for_subtree(id, [](Node& node) {
    if (node.element_id) {
      node.rare_mut().parked_element_id = std::exchange(node.element_id, std::nullopt);
    }
  });
}

void NodeTree::restore_element_ids(NodeId id) {
  s_->for_subtree(id, [](Node& node) {
    if (!node.rare().parked_element_id) return;
    std::optional<std::string>& parked = node.rare_mut().parked_element_id;
    // An id assigned while the old one was parked wins: with "save" parked and "send" set since,
    // the node keeps "send".
    if (!node.element_id) node.element_id = std::move(parked);
    // Clears the slot in both cases. After a move the optional would still be engaged, and a later
    // restore could put a moved-from string on the node.
    parked.reset();
  });
}

// Dead nodes and nodes without a widget are left out, so the result may be shorter than the input
// and positions do not correspond.
std::vector<WidgetRef> NodeTree::State::live_widgets(const std::vector<NodeId>& ids) {
  std::vector<WidgetRef> out;
  for (NodeId id : ids) {
    if (Node* node = nodes.get(id); node != nullptr && node->widget) out.push_back(node->widget);
  }
  return out;
}

std::vector<NodeId> NodeTree::State::bound_cells(const ListStateEntry& list) {
  std::vector<NodeId> out;
  for (const auto& [key, row] : list.rows) {
    // A row that is not bound still has an entry with a cell, but that cell is not reported.
    if (row.bound) out.push_back(row.cell);
  }
  return out;
}

// Props and node fields.

void NodeTree::set_layout_hints(NodeId id, std::uint64_t packed) {
  // Unpacks bits 0-15 as column span, 16-23 as cell alignment, 24-31 as row alignment and bit 32
  // as the grid row flag. A span of 0 or an alignment of 255 leaves the field alone. For example,
  // 0x1FF020003 sets span 3 and cell alignment 2, keeps the row alignment and marks a grid row. A
  // packed 0 still sets both alignments to 0.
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
  // The bit can only turn the flag on; a later call without it does not turn it off.
  if ((packed >> 32) & 1) node->hints.grid_row = true;
}

void NodeTree::copy_node_flag(NodeId to, NodeId from) {
  Node* target = s_->nodes.get(to);
  if (target == nullptr) return;
  const Node* source = s_->nodes.get(from);
  // A dead source counts as not having the flag, so the target's flag is cleared rather than kept.
  target->hints.edge_to_edge = source != nullptr && source->hints.edge_to_edge;
}

void NodeTree::set_props(NodeId id, Props props, bool remeasure) {
  State& s = *s_;
  Node* node = s.nodes.get(id);
  if (node == nullptr) return;
  // The value record is updated even when there is no widget yet. For a secure node the scrub
  // follows directly, while the renderer below still receives the props unchanged.
  value_from_update(node->value, props);
  if (node->secure) State::scrub_secret(*node);
  if (WidgetRef widget = node->widget) {
    s.renderer->apply_props(widget, node->kind, props, s.transition_for(id));
  }
  if (remeasure) s.invalidate_chain(id);
}

void NodeTree::set_draw_list(NodeId id, DrawListRef commands) {
  Node* node = s_->nodes.get(id);
  // The commands are not kept on the node, so a list sent before the widget exists is dropped.
  if (node == nullptr || !node->widget) return;
  WidgetRef widget = node->widget;
  // Before layout has given the node a frame, the size of a default Rect is used.
  Rect frame = node->frame.value_or(Rect{});
  s_->renderer->redraw(widget, commands, frame.width, frame.height);
}

void NodeTree::mark_tweaked(NodeId id) {
  // Read by adopt_mode_widget, which warns when a rebuilt widget loses the tweak.
  if (Node* node = s_->nodes.get(id)) node->tweaked = true;
}

namespace {

// Tells adopt_mode_widget which switch caused the replacement; this picks the warning and decides
// whether the frame is dropped.
enum class NativeMode : std::uint8_t { Selectable, Secure };

// A mode switch that needed another native class answered a replacement widget: it becomes the
// node's widget and the old one is released. A tweak applied to the old widget is lost, so a
// tweaked node warns. A secure field's new widget is measured again.
void adopt_mode_widget(NodeTree::State& s, NodeId id, WidgetRef replacement, NativeMode mode) {
  Node* node = s.nodes.get(id);
  if (node == nullptr) return;
  if (node->tweaked) {
    if (mode == NativeMode::Selectable) {
      log::warn(kTarget,
                "`.selectable()` rebuilt this widget as a different native class, discarding an "
                "earlier tweak's changes — apply `.selectable()` BEFORE the tweak so it runs "
                "against the widget that ships (docs/tweaks.md).");
    } else {
      log::warn(kTarget,
                "a text field's `.secure()` rebuilt this widget as a different native class, "
                "discarding an earlier tweak's changes (docs/tweaks.md).");
    }
  }
  // The replacement is stored before the old widget is removed, so the node does not point at a
  // released widget while the renderer works.
  WidgetRef old = std::exchange(node->widget, std::move(replacement));
  s.renderer->remove_widget(old);
  if (mode == NativeMode::Secure) {
    // The node is looked up again after the call into the renderer instead of reusing the earlier
    // pointer. Clearing the frame discards the size that belonged to the old widget.
    if ((node = s.nodes.get(id)) != nullptr) node->frame.reset();
    s.invalidate_chain(id);
  }
}

}  // namespace

void NodeTree::selectable(NodeId id, bool flag) {
  Node* node = s_->nodes.get(id);
  if (node == nullptr || !node->widget) return;
  WidgetRef widget = node->widget;
  WidgetRef replacement = s_->renderer->set_label_selectable(widget, flag);
  // An empty answer means there is nothing to adopt, and the node keeps its current widget.
  if (replacement) adopt_mode_widget(*s_, id, std::move(replacement), NativeMode::Selectable);
}
void NodeTree::secure(NodeId id, const TextFieldOptions& settings) {
  Node* node = s_->nodes.get(id);
  if (node == nullptr) return;
  // A field that was ever secure keeps no text in its value record.
  if (settings.secure) mark_secure(id);
  // The secure mark is already set by now, so a field without a widget still has its text kept out
  // of the value record.
  if (!node->widget) return;
  WidgetRef widget = node->widget;
  WidgetRef replacement = s_->renderer->set_entry_secure(widget, settings);
  if (replacement) adopt_mode_widget(*s_, id, std::move(replacement), NativeMode::Secure);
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
  // A node that is its own parent is a root, so it is reported as having none.
  if (node == nullptr || node->parent.is_null() || node->parent == id) return std::nullopt;
  return node->parent;
}

std::optional<std::string_view> NodeTree::kind_of(NodeId id) {
  Node* node = s_->nodes.get(id);
  if (node == nullptr) return std::nullopt;
  return node->kind;
}

std::optional<WidgetRef> NodeTree::native_widget(NodeId id) {
  Node* node = s_->nodes.get(id);
  if (node == nullptr || !node->widget) return std::nullopt;
  return node->widget;
}

// Empty for a dead node and also for a live one without a frame, such as a field whose widget
// secure() has just replaced.
std::optional<Rect> NodeTree::node_frame(NodeId id) {
  Node* node = s_->nodes.get(id);
  if (node == nullptr) return std::nullopt;
  return node->frame;
}

bool NodeTree::is_secure(NodeId id) const {
  const Node* node = s_->nodes.get(id);
  return node != nullptr && node->secure;
}

std::optional<NodeValue> NodeTree::node_value(NodeId id) {
  Node* node = s_->nodes.get(id);
  if (node == nullptr) return std::nullopt;
  return node->value;
}

// What the toolkit shows of the node's own widget. A secure field's text never leaves the widget,
// whatever the renderer reads from it.
std::optional<WidgetInspection> NodeTree::inspect_native(NodeId id) {
  Node* node = s_->nodes.get(id);
  if (node == nullptr || !node->widget) return std::nullopt;
  // Taken before the renderer call so that the node pointer is not needed afterwards.
  const bool secure = node->secure;
  WidgetRef widget = node->widget;
  WidgetInspection inspection = s_->renderer->inspect_widget(widget);
  if (secure) inspection.text.reset();
  return inspection;
}

std::vector<NodeRecord> NodeTree::all_nodes() {
  std::vector<NodeRecord> out;
  s_->nodes.for_each([&](NodeId, Node& node) {
    // Only nodes with both an id and a widget are listed, so parked ids and widgets not yet built
    // do not show up. Secure text is removed as in inspect_native.
    if (!node.element_id || !node.widget) return;
    WidgetRef widget = node.widget;
    WidgetInspection inspection = s_->renderer->inspect_widget(widget);
    if (node.secure) inspection.text.reset();
    out.push_back({*node.element_id, node.rare().accessibility, node.kind, std::move(inspection)});
  });
  return out;
}

// The first node in slot order carrying the id whose ancestry reaches the active window's root;
// else the first match anywhere (a detached subtree, another window).
std::optional<NodeId> NodeTree::find_by_element_id(std::string_view id) {
  State& s = *s_;
  std::optional<NodeId> active;
  if (s.active_window_lookup) active = s.active_window_lookup();
  // From here on `active` always holds a value, which the dereference in the walk below relies on.
  if (!active) active = s.first_root();

  // A list cell can have no parent link to its list, so the owner is found by searching the rows
  // of every list and then every tree. The cost grows with the total number of rows.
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
    // The iteration is not stopped early; once an answer is found, the remaining nodes return
    // here.
    if (answer || !node.element_id || *node.element_id != id) return;
    NodeId current = candidate;
    for (std::size_t guard = 0; guard <= s.nodes.live(); ++guard) {
      Node* n = s.nodes.get(current);
      if (n == nullptr) break;
      // Tested before following the parent, because a root taken over by adopt_root_widget may
      // still have one. Any root ends the walk, so a match inside another window is not credited
      // to the active one.
      if (is_root(current)) {
        if (current == *active) answer = candidate;
        break;
      }
      if (n->parent.is_null() || n->parent == current) {
        // At the top of a detached chain only a list cell can go on, by jumping to its owner. If
        // cell 12 has no parent but sits in a row of list 5, the walk continues from 5 up to that
        // list's root.
        if (n->kind != "lumo.list_cell") break;
        std::optional<NodeId> owner = row_owner(current);
        if (!owner) break;
        current = *owner;
        continue;
      }
      current = n->parent;
    }
    // Keeps the first match that did not reach the active root; it is returned only if no better
    // one turns up.
    if (!answer && !fallback) fallback = candidate;
  });
  return answer ? answer : fallback;
}

NodeId NodeTree::first_root() {
  return s_->first_root();
}

}  // namespace lumo::core
