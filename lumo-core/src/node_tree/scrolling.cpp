// Scrolling, frame ticks and animation.
#include <algorithm>
#include <variant>

#include "layout/pass.hpp"
#include "lumo/base/panic.hpp"
#include "lumo/core/layout/environment.hpp"
#include "lumo/core/node_tree.hpp"
#include "node_tree_internal.hpp"

namespace lumo::core {
namespace {

// Turns requests on a node id into renderer calls on that node's widget, for scrolling, tick
// callbacks and animation. A call that needs a widget and finds none ends early, with false, with
// nothing done, or with a handle whose cancel does nothing. Edge and offset targets act on the
// scroller itself, while element targets go to scroll_reveal, which searches upward for one. The
// number of nodes holding a transition is kept in the shared State.
class InertTickHandle final : public TickHandle {
 public:
  void cancel() override {}
};

}  // namespace

// A scroller shows a rectangle of its content: the top or leading corner, the bottom or trailing
// edge of its requested (content) size, or an offset with the scroller's own size.
bool NodeTree::scroll_to(NodeId id, const ScrollTarget& target, bool animated) {
  State& s = *s_;
  if (const auto* element = std::get_if<ScrollTarget::Element>(&target.target)) {
    std::optional<NodeId> found = find_by_element_id(element->id);
    return found ? scroll_reveal(*found, animated) : false;
  }
  Node* node = s.nodes.get(id);
  if (node == nullptr || node->kind != "lumo.scroll" || !node->widget) return false;
  const Rect frame = node->frame.value_or(Rect{});
  const double w = frame.width, h = frame.height;
  const std::optional<Size>& requested = node->rare().requested_size;
  // Without a requested size the content counts as large as the scroller's own frame, and without
  // a frame as zero.
  const double W = requested ? requested->width : w;
  const double H = requested ? requested->height : h;
  Rect shown;
  std::visit(
      [&](const auto& t) {
        using T = std::decay_t<decltype(t)>;
        if constexpr (std::is_same_v<T, ScrollTarget::Top> ||
                      std::is_same_v<T, ScrollTarget::Leading>) {
          shown = {0, 0, 1, 1};
        } else if constexpr (std::is_same_v<T, ScrollTarget::Bottom>) {
          // A one-unit square at the far edge is enough: content 500 high gives y = 499. The clamp
          // keeps content under one unit high from giving a negative y.
          shown = {0, std::max(H - 1, 0.0), 1, 1};
        } else if constexpr (std::is_same_v<T, ScrollTarget::Trailing>) {
          shown = {std::max(W - 1, 0.0), 0, 1, 1};
        } else if constexpr (std::is_same_v<T, ScrollTarget::Offset>) {
          shown = {t.x, t.y, w, h};
        } else {
          // Element targets have already returned above, so this branch only completes the visit.
          panic("internal error: entered unreachable code: routed to scroll_reveal above");
        }
      },
      target.target);
  WidgetRef widget = node->widget;
  s.renderer->scroll_widget_to_rect(widget, shown, animated && !layout_reduce_motion());
  return true;
}

// Walks up to the nearest scroller, carrying the node's frame into the scroller's content
// coordinates: frames are relative to the nearest native ancestor, so only native ancestors'
// origins are added.
bool NodeTree::scroll_reveal(NodeId id, bool animated) {
  State& s = *s_;
  Node* node = s.nodes.get(id);
  if (node == nullptr || !node->frame) return false;
  // For a node at (5, 10) in a native parent at (20, 100) inside the scroller, the rectangle ends
  // at (25, 110) with its size unchanged.
  Rect rect = *node->frame;
  NodeId current = id;
  // The live node count bounds the walk, so a parent cycle ends in false instead of looping
  // forever.
  for (std::size_t guard = 0; guard <= s.nodes.live(); ++guard) {
    Node* n = s.nodes.get(current);
    if (n == nullptr || n->parent.is_null() || n->parent == current) return false;
    const NodeId parent_id = n->parent;
    Node* parent = s.nodes.get(parent_id);
    if (parent == nullptr) return false;
    // Tested on the parent, so a scroller passed as `id` is revealed in the one around it, not in
    // itself.
    if (parent->kind == "lumo.scroll") {
      if (!parent->widget) return false;
      WidgetRef widget = parent->widget;
      s.renderer->scroll_widget_to_rect(widget, rect, animated && !layout_reduce_motion());
      return true;
    }
    if (parent->widget && parent->frame) {
      rect.x += parent->frame->x;
      rect.y += parent->frame->y;
    }
    current = parent_id;
  }
  return false;
}

std::unique_ptr<TickHandle> NodeTree::add_tick_callback(
    NodeId id, std::move_only_function<void(double)> callback) {
  Node* node = s_->nodes.get(id);
  // The caller still gets a non-null handle to cancel, but the callback is dropped without
  // running.
  if (node == nullptr || !node->widget) return std::make_unique<InertTickHandle>();
  WidgetRef widget = node->widget;
  return s_->renderer->add_widget_tick_callback(widget, std::move(callback));
}

void NodeTree::set_transition(NodeId id, TransitionRef transition) {
  Node* node = s_->nodes.get(id);
  if (node == nullptr) return;
  const bool had = node->rare().transition != nullptr;
  // Both flags are read before the move below empties `transition`. Replacing one transition with
  // another leaves the count alone; dispose_subtree lowers it for nodes that still hold one.
  const bool has = transition != nullptr;
  if (!had && !has) return;
  node->rare_mut().transition = std::move(transition);
  if (!had && has) ++s_->transition_count;
  if (had && !has && s_->transition_count > 0) --s_->transition_count;
}

void NodeTree::animate_opacity(NodeId id, double opacity) {
  Node* node = s_->nodes.get(id);
  if (node == nullptr || !node->widget) return;
  WidgetRef widget = node->widget;
  s_->renderer->animate_widget_opacity(widget, layout_pass::transition_in_force(*s_, id), opacity);
}

void NodeTree::animate_transform(NodeId id, const Transform& transform) {
  Node* node = s_->nodes.get(id);
  if (node == nullptr || !node->widget) return;
  WidgetRef widget = node->widget;
  // A node with no frame yet passes zero width and height.
  const Rect frame = node->frame.value_or(Rect{});
  s_->renderer->animate_widget_transform(
      widget, transform, layout_pass::transition_in_force(*s_, id), frame.width, frame.height);
}

}  // namespace lumo::core
