// Event handlers, routing, gestures, focus and pointer input.
#include <algorithm>
#include <format>

#include "lumo/base/log.hpp"
#include "lumo/core/core_state.hpp"
#include "lumo/core/node_tree.hpp"
#include "node_tree_internal.hpp"

namespace lumo::core {

// Events and routing.

// A handler for a node that is gone is dropped: no later removal would take it out of the table,
// and an event still addressed to the stale id must not run it.
void NodeTree::add_event_handler(NodeId node, EventHandler handler) {
  if (s_->nodes.get(node) == nullptr) return;
  s_->handlers[node].push_back(std::move(handler));
}

// The list is returned by value, so handlers that add others while a caller loops over the result
// do not disturb that loop. A node with no entry gives an empty list.
std::vector<EventHandler> NodeTree::event_handlers(NodeId node) {
  auto it = s_->handlers.find(node);
  if (it == s_->handlers.end()) return {};
  return it->second;
}

std::optional<NodeId> NodeTree::native_node(NodeId node) {
  return s_->native_view(node).node;
}

std::vector<NodeId> NodeTree::ancestors(NodeId node) {
  return s_->ancestors(node);
}

// A node that is its own outermost decorator gets no link. route_event starts its climb at the
// parent, so a goal equal to the start would be missed and the wrapper chain not tried.
void NodeTree::link_decorated(NodeId own, NodeId outermost) {
  if (own == outermost) return;
  s_->decorated_links[own] = outermost;
}

// Routing: the node itself; then, along a decorated link, every parent up to the outermost
// decorator (following further links from there); then the wrapper chain above the last node.
std::optional<NodeId> NodeTree::route_event(NodeId node, GestureKind kind) {
  State& s = *s_;
  if (s.takes(node, kind)) return node;
  NodeId chain_start = node;
  if (auto link = s.decorated_links.find(node); link != s.decorated_links.end()) {
    NodeId goal = link->second;
    NodeId current = node;
    for (std::size_t guard = 0;; ++guard) {
      Node* n = s.nodes.get(current);
      // A parent chain without a cycle has no more steps than there are live nodes, so a higher
      // count means a cycle and the event goes unrouted.
      if (n == nullptr || guard > s.nodes.live()) return std::nullopt;
      NodeId parent = n->parent;
      // A chain that ends before the goal also gives no target; the wrapper search below is then
      // skipped.
      if (parent == current || s.nodes.get(parent) == nullptr) return std::nullopt;
      if (s.takes(parent, kind)) return parent;
      if (parent == goal) {
        // With links A to C and C to E, a climb from A tries each parent up to C, goes on to E,
        // and only then starts the wrapper search, at E.
        if (auto next = s.decorated_links.find(goal); next != s.decorated_links.end()) {
          goal = next->second;
        } else {
          chain_start = goal;
          break;
        }
      }
      current = parent;
    }
  }
  for (NodeId wrapper : s.ancestors(chain_start)) {
    if (s.takes(wrapper, kind)) return wrapper;
  }
  return std::nullopt;
}

// Gestures and focus.

void NodeTree::add_gesture(NodeId id, GestureKind kind) {
  State& s = *s_;
  if (s.nodes.get(id) == nullptr) return;  // as handlers: nothing outlives its node
  std::vector<GestureKind>& kinds = s.gestures[id];
  // The kind is recorded before the native view is looked up, so the node keeps it even when the
  // method returns early for lack of a view.
  if (std::ranges::find(kinds, kind) == kinds.end()) kinds.push_back(kind);
  State::NativeView view = s.native_view(id);
  if (!view.node) {
    if (!view.silent) {
      log::warn(kTarget,
                "enable_gesture({}) found no native view under the target node — the gesture will "
                "not fire natively (attach it to a piece with a native handle)",
                gesture_name(kind));
    }
    return;
  }
  Node& native = s.nodes.strict(*view.node);
  // This only warns; the tap gesture is still installed on the button below.
  if (kind == GestureKind::Tap && native.kind == "lumo.button") {
    std::string id_text =
        native.element_id ? lumo::format("Some(\"{}\")", *native.element_id) : std::string("None");
    log::warn(kTarget,
              "tap gesture attached to native button {} (id: {}): use .action(...) instead of "
              ".on_tap(...) or .on_tap_at(...). A separate gesture recognizer can delay pressed "
              "feedback and bypass native keyboard, accessibility, and disabled behavior",
              view.node->debug(), id_text);
  }
  WidgetRef widget = native.widget;
  // The widget may belong to another node than the one the caller named, so the caller's id is
  // passed along with it.
  s.renderer->install_gesture(widget, id.bits(), kind);
}

// Any nonzero flag counts as true. A missing native view is ignored here without a warning, unlike
// in set_focusable.
void NodeTree::focus(NodeId id, std::uint8_t flag) {
  State& s = *s_;
  State::NativeView view = s.native_view(id);
  if (!view.node) return;
  WidgetRef widget = s.nodes.strict(*view.node).widget;
  s.renderer->focus_widget(widget, flag != 0);
}

void NodeTree::set_focusable(NodeId id, bool flag) {
  State& s = *s_;
  State::NativeView view = s.native_view(id);
  if (!view.node) {
    if (!view.silent) {
      log::warn(kTarget,
                "set_focusable found no native view under the target node — the piece will not "
                "join the focus order");
    }
    return;
  }
  WidgetRef widget = s.nodes.strict(*view.node).widget;
  s.renderer->set_widget_focusable(widget, flag, id.bits());
}

// Marks focus within: the node, its wrapper chain, and down its single-child chain to the first
// descendant with a widget.
void NodeTree::set_focused(NodeId id, bool flag) {
  State& s = *s_;
  const std::uint8_t value = flag ? 1 : 0;
  if (Node* node = s.nodes.get(id)) node->value.focused = value;
  for (NodeId wrapper : s.ancestors(id)) s.nodes.strict(wrapper).value.focused = value;
  NodeId current = id;
  // The walk down stops at a node with no child or with several, so siblings are not marked. For a
  // node over a plain wrapper over a text field with a widget, wrapper and field are both marked
  // and nothing below the field is.
  for (std::size_t step = 0; step < kChainLimit; ++step) {
    Node* node = s.nodes.get(current);
    if (node == nullptr || node->children.size() != 1) break;
    current = node->children.front();
    Node* child = s.nodes.get(current);
    if (child == nullptr) break;
    child->value.focused = value;
    if (child->widget) break;
  }
  CoreState& core = thread_state();
  if (flag) {
    core.focused_node = id;
  } else if (core.focused_node == id) {
    core.focused_node.reset();
  }
}

void NodeTree::set_cursor(NodeId id, Cursor cursor) {
  State::NativeView view = s_->native_view(id);
  if (!view.node) return;
  WidgetRef widget = s_->nodes.strict(*view.node).widget;
  s_->renderer->set_widget_cursor(widget, cursor);
}
void NodeTree::window_drag_region(NodeId id, bool flag) {
  State::NativeView view = s_->native_view(id);
  // The warning is given whenever no view is found; the silent mark of the lookup is not consulted
  // here.
  if (!view.node) {
    log::warn(kTarget,
              "window_drag_region found no native view under the target node; give the region a "
              "piece with a native view (a background, a row)");
    return;
  }
  WidgetRef widget = s_->nodes.strict(*view.node).widget;
  s_->renderer->set_drag_region(widget, flag);
}

}  // namespace lumo::core
