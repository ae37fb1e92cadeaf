// The canvas piece.

#include "lumo/pieces/canvas.hpp"

#include <memory>

#include "lumo/core/bindings.hpp"
#include "lumo/core/events.hpp"
#include "lumo/core/tree.hpp"
#include "lumo/reactive/effect.hpp"
#include "lumo/reactive/runtime.hpp"
#include "lumo/reactive/signal.hpp"

namespace lumo::pieces {
namespace {

// Mounts a canvas node with an empty draw list and fills it from an effect that calls the piece's
// draw function with the node's current size. The effect runs again when a signal read by the draw
// function changes or when a resize event bumps a counter signal. Tap and drag handlers are added
// only when the piece has callbacks for them, and a tap is tested against the size read at that
// moment.
core::Size canvas_size(NodeId node) {
  std::optional<core::Rect> frame = core::tree::node_frame(node);
  core::run_pending_flush();
  return frame ? core::Size{frame->width, frame->height} : core::Size{};
}

}  // namespace

NodeId Canvas::build(NodeId parent) && {
  NodeId node = mount_child(parent, "lumo.canvas", DrawList{});
  // The number itself is not used; changing it is what makes the effect run again.
  auto tick = reactive::Signal<std::uint64_t>::create(0);
  core::on_event(node, [tick](const core::EventPayload& payload) {
    if (payload.get_if<core::ev::Resized>() != nullptr) tick.update([](std::uint64_t& v) { ++v; });
  });

  // The list last handed to the tree, shared with it: a chart of many marks draws a long list,
  // which is neither copied nor kept twice.
  auto last = std::make_shared<std::shared_ptr<const DrawList>>(std::make_shared<DrawList>());
  reactive::Effect::create(
      [draw = content.draw, node, tick, last] {
        tick.track();
        core::Size size = canvas_size(node);
        auto list = std::make_shared<DrawList>();
        draw(*list, size.width, size.height);
        // An unchanged drawing stops here. As `last` starts out as an empty list, like the mounted
        // node, a first drawing with no commands sends nothing either.
        if (*list == **last) return;
        *last = list;
        // Untracked, so that signals read during the tree update do not become reasons to redraw.
        reactive::untrack([&] {
          core::tree::set_draw_list(node, std::move(list));
          core::run_pending_flush();
        });
      },
      0);

  if (on_tap) {
    core::tree::node_add_gesture(node, core::GestureKind::Tap);
    core::on_event(node,
                   [hit = content.hit, on_tap = on_tap, node](const core::EventPayload& payload) {
                     const auto* tap = payload.get_if<core::ev::TappedAt>();
                     if (tap == nullptr) return;
                     core::Size size = canvas_size(node);
                     // With no hit test, a tap anywhere on the canvas counts.
                     if (!hit || hit(tap->x, tap->y, size.width, size.height)) on_tap();
                   });
  }
  if (on_drag) {
    core::tree::node_add_gesture(node, core::GestureKind::Drag);
    core::on_event(node, [on_drag = on_drag](const core::EventPayload& payload) {
      const auto* drag = payload.get_if<core::ev::Dragged>();
      if (drag == nullptr) return;
      on_drag(DragValues{drag->x, drag->y, drag->dx, drag->dy, drag->phase});
    });
  }
  return node;
}

}  // namespace lumo::pieces
