// Input and value steps: catalogue queries, waits, and the steps that act as a user would, by
// dispatching at the element the events the toolkit produces for real input.
#include <nlohmann/json.hpp>

#include "lumo/base/format.hpp"
#include "lumo/core/events.hpp"
#include "lumo/core/list/list.hpp"
#include "lumo/core/tree.hpp"
#include "lumo/reactive/runtime.hpp"
#include "lumo/script_protocol/ids.hpp"
#include "operations.hpp"
#include "steps.hpp"

namespace lumo::script::steps_impl {
namespace {

using ops::quote_text;
namespace ev = core::ev;

// The modifier override for the handlers of one step; cleared when the step is done, whether or
// not it was set.
class ModifierScope {
 public:
  // An empty list sets nothing, yet the destructor clears the override regardless. Scopes
  // therefore must not nest: the end of an inner one would also drop the modifiers of the outer
  // one.
  explicit ModifierScope(const protocol::TextList& names) {
    if (!names.empty()) core::input::set_modifier_override(ops::modifier_mask(names));
  }
  // A copy would clear the override when it died, while the original was still in use.
  ModifierScope(const ModifierScope&) = delete;
  ModifierScope& operator=(const ModifierScope&) = delete;
  ~ModifierScope() { core::input::set_modifier_override(std::nullopt); }
};

// Absent means 4 and 0 is raised to 1, so a gesture has at least one Changed event between Began
// and Ended, and the callers never divide by zero.
std::uint32_t gesture_steps(std::optional<std::uint32_t> steps) {
  if (!steps) return 4;
  return *steps == 0 ? 1 : *steps;
}

}  // namespace

Reply run(const s::IdCatalog&) {
  auto manifest = protocol::declarations_registry();
  if (!manifest) return ops::fail(manifest.error(), false);
  Reply reply = Reply::success();
  reply.data = protocol::manifest_to_json(manifest->get());
  return reply;
}

Reply run(const s::IdMounted&) {
  Reply reply = Reply::success();
  reply.data = nlohmann::json(core::tree::used_id_families());
  return reply;
}

// One check per call, with no loop here; the waiting comes from the step being tried again after a
// retryable failure.
Reply run(const s::WaitFor& step) {
  return ops::element_displayed(step.id);
}

Reply run(const s::WaitIdle&) {
  return ops::require_settled();
}

// Fails whatever the step holds, and not retryably, since another attempt would end the same way.
Reply run(const s::MemoryWatch&) {
  return ops::fail("memory_watch requires a transport connection", false);
}

// An edge wins over x and y, and either one scrolls the named node itself. With none of them the
// node is instead revealed within the scroll that encloses it.
Reply run(const s::ScrollTo& step) {
  auto node = ops::find_element(step.id);
  if (!node) return std::move(node.error());
  std::optional<core::ScrollTarget> target;
  if (step.edge) {
    if (*step.edge == "top") {
      target = core::ScrollTarget{core::ScrollTarget::Top{}};
    } else if (*step.edge == "bottom") {
      target = core::ScrollTarget{core::ScrollTarget::Bottom{}};
    } else if (*step.edge == "leading") {
      target = core::ScrollTarget{core::ScrollTarget::Leading{}};
    } else if (*step.edge == "trailing") {
      target = core::ScrollTarget{core::ScrollTarget::Trailing{}};
    } else {
      return ops::fail(lumo::format("scroll_to: unknown edge {} (top|bottom|leading|trailing)",
                                    quote_text(*step.edge)),
                       false);
    }
  } else if (step.x || step.y) {
    // A missing coordinate becomes 0 rather than keeping the current position: x 40 alone asks for
    // the offset (40, 0).
    target = core::ScrollTarget{core::ScrollTarget::Offset{step.x.value_or(0), step.y.value_or(0)}};
  }
  if (target) {
    if (!core::tree::scroll_to(*node, *target, false)) {
      return ops::fail(
          lumo::format("scroll_to: {} does not support this scroll target", quote_text(step.id)),
          true);
    }
  } else if (!ops::frame_of(*node) || !core::tree::scroll_reveal(*node)) {
    // Also reached when the node has no frame, because that test comes first and skips the reveal.
    return ops::fail(lumo::format("scroll_to: {} has no enclosing scroll", quote_text(step.id)),
                     true);
  }
  reactive::Runtime::drain();
  return Reply::success();
}

// The guards run in a fixed order: settled, present, displayed, enabled. Each failure returns
// before any event is sent, so a retried tap has not already clicked.
Reply run(const s::Tap& step) {
  if (Reply settled = ops::require_settled(); !settled.ok) return settled;
  // Asked only after the UI has settled, so an element still on its way in or out is not judged
  // too early. Without `if_present` a missing element goes on to the checks below.
  if (step.if_present && !core::tree::find_by_element_id(step.id)) return Reply::success();
  if (Reply shown = ops::element_displayed(step.id); !shown.ok) return shown;
  auto value = ops::element_value(step.id);
  if (!value) return std::move(value.error());
  // Retryable, as the element may become enabled by a later attempt.
  if (value->enabled == 0)
    return ops::fail(lumo::format("{} is disabled", quote_text(step.id)), true);
  auto node = ops::find_element(step.id);
  if (!node) return std::move(node.error());
  const auto [x, y] = step.at ? std::pair{step.at->x, step.at->y} : ops::default_point(*node);
  // Lives until the function returns, so handlers and the reactive work drained at the end both
  // run under the step's modifiers.
  ModifierScope modifiers(step.modifiers);
  // A repeat of 0 still taps once. A repeat of 3 sends six events, Clicked and TappedAt in turn,
  // with the drain here coming once after the last.
  const std::uint32_t count = step.repeat ? std::max<std::uint32_t>(*step.repeat, 1) : 1;
  for (std::uint32_t i = 0; i < count; ++i) {
    core::dispatch_event(node->bits(), ev::Clicked{});
    core::dispatch_event(node->bits(), ev::TappedAt{.x = x, .y = y});
  }
  reactive::Runtime::drain();
  return Reply::success();
}

// Without an id the key goes to the focused node. The modifiers travel inside the event itself, so
// no ModifierScope is opened.
Reply run(const s::Key& step) {
  std::optional<core::NodeId> target;
  if (step.id) {
    auto node = ops::find_element(*step.id);
    if (!node) return std::move(node.error());
    target = *node;
  } else {
    target = core::tree::focused_node();
    if (!target) {
      // Retryable, because focus may still arrive.
      return ops::fail("nothing has focus — name an `id`, or `focus:` a piece first", true);
    }
  }
  const core::input::Modifiers mask = ops::modifier_mask(step.modifiers);
  core::KeyModifiers keys = core::KeyModifiers::None;
  if (mask.shift) keys |= core::KeyModifiers::Shift;
  // The platform-neutral primary modifier is delivered as Control, so shift with primary gives
  // Shift and Control combined.
  if (mask.primary) keys |= core::KeyModifiers::Control;
  if (mask.alt) keys |= core::KeyModifiers::Alt;
  ops::emit_at(*target, ev::KeyPressed{.key = step.key, .modifiers = keys});
  return Reply::success();
}

// Positions are interpolated on a straight line, and dx and dy are measured from the start, not
// from the previous event. From (10, 20) to (50, 20) in 4 steps, the Changed events have x 20, 30,
// 40, 50 and dx 10, 20, 30, 40; Ended then repeats 50 and 40.
Reply run(const s::Drag& step) {
  auto node = ops::find_element(step.id);
  if (!node) return std::move(node.error());
  const std::uint32_t n = gesture_steps(step.steps);
  ModifierScope modifiers(step.modifiers);
  const auto [fx, fy] = step.from;
  const auto [tx, ty] = step.to;
  ops::emit_at(*node,
               ev::Dragged{.x = fx, .y = fy, .dx = 0, .dy = 0, .phase = core::GesturePhase::Began});
  for (std::uint32_t k = 1; k <= n; ++k) {
    // Without the cast this would be an integer division, giving 0 for every k below n.
    const double t = static_cast<double>(k) / n;
    const double x = fx + (tx - fx) * t;
    const double y = fy + (ty - fy) * t;
    ops::emit_at(
        *node,
        ev::Dragged{
            .x = x, .y = y, .dx = x - fx, .dy = y - fy, .phase = core::GesturePhase::Changed});
  }
  // Takes the end point as given rather than from the interpolation, so rounding cannot shift
  // where the drag ends.
  ops::emit_at(
      *node,
      ev::Dragged{
          .x = tx, .y = ty, .dx = tx - fx, .dy = ty - fy, .phase = core::GesturePhase::Ended});
  return Reply::success();
}

// One event per step: Began, or Ended with `leave`. Entering and leaving an element therefore take
// two steps.
Reply run(const s::Hover& step) {
  auto node = ops::find_element(step.id);
  if (!node) return std::move(node.error());
  const auto [x, y] = step.at ? std::pair{step.at->x, step.at->y} : ops::default_point(*node);
  ops::emit_at(*node, ev::Hovered{.x = x,
                                  .y = y,
                                  .phase = step.leave ? core::GesturePhase::Ended
                                                      : core::GesturePhase::Began});
  return Reply::success();
}

// Unlike in Drag, the deltas are shares of the whole and not running totals: a pan by 100 in 4
// steps sends four Changed events of 25. Began and Ended carry zero, so a handler that adds up all
// deltas arrives at the requested distance.
Reply run(const s::Pan& step) {
  auto node = ops::find_element(step.id);
  if (!node) return std::move(node.error());
  const auto [x, y] = ops::default_point(*node);
  const std::uint32_t n = gesture_steps(step.steps);
  ops::emit_at(*node,
               ev::Scrolled{.dx = 0, .dy = 0, .x = x, .y = y, .phase = core::GesturePhase::Began});
  for (std::uint32_t k = 0; k < n; ++k) {
    ops::emit_at(*node, ev::Scrolled{.dx = step.by.x / n,
                                     .dy = step.by.y / n,
                                     .x = x,
                                     .y = y,
                                     .phase = core::GesturePhase::Changed});
  }
  ops::emit_at(*node,
               ev::Scrolled{.dx = 0, .dy = 0, .x = x, .y = y, .phase = core::GesturePhase::Ended});
  return Reply::success();
}

// Each scale is absolute, counted from 1.0 at Began, so handlers must not multiply them together.
// A target of 2.0 in 4 steps sends 1.25, 1.5, 1.75 and 2.0, then Ended with 2.0 again.
Reply run(const s::Pinch& step) {
  auto node = ops::find_element(step.id);
  if (!node) return std::move(node.error());
  const auto [x, y] = ops::default_point(*node);
  const std::uint32_t n = gesture_steps(step.steps);
  ops::emit_at(*node,
               ev::Pinched{.scale = 1.0, .x = x, .y = y, .phase = core::GesturePhase::Began});
  for (std::uint32_t k = 1; k <= n; ++k) {
    const double scale = 1.0 + (step.scale - 1.0) * static_cast<double>(k) / n;
    ops::emit_at(*node,
                 ev::Pinched{.scale = scale, .x = x, .y = y, .phase = core::GesturePhase::Changed});
  }
  ops::emit_at(
      *node, ev::Pinched{.scale = step.scale, .x = x, .y = y, .phase = core::GesturePhase::Ended});
  return Reply::success();
}

Reply run(const s::Submit& step) {
  return ops::emit_at_element(step.id, ev::Submitted{});
}

// A message key wins over literal text. With neither, the string stays empty and the step sets
// empty content.
Reply run(const s::Input& step) {
  std::string text;
  if (step.key) {
    text = ops::resolve_message_text(*step.key, step.args ? &*step.args : nullptr);
  } else if (step.text) {
    text = *step.text;
  }
  auto node = ops::find_element(step.id);
  if (!node) return std::move(node.error());
  // A text field or text area takes the text as its content; any other node gets the custom
  // event. Either way the change is then reported as typed.
  core::tree::set_text(*node, text);
  // Flushed ahead of the event, so work that set_text left pending is done by the time handlers
  // hear of the change.
  core::run_pending_flush();
  // The string is moved into the event, which is why setting the content has to come first.
  ops::emit_at(*node, ev::TextChanged{.text = std::move(text)});
  return Reply::success();
}

// Reports the change and then the commit, as a control does when it is moved and let go. If the
// first event cannot be delivered, no commit follows.
Reply run(const s::SetValue& step) {
  if (Reply changed = ops::emit_at_element(step.id, ev::ValueChanged{.value = step.value});
      !changed.ok) {
    return changed;
  }
  return ops::emit_at_element(step.id, ev::ValueCommitted{.value = step.value});
}

// An explicit value is sent without reading the current state, even if the element already has it.
// Without one, the current flag is inverted, 0 giving on and anything else off, so running the
// step twice asks for opposite states.
Reply run(const s::Toggle& step) {
  bool on = false;
  if (step.value) {
    on = *step.value;
  } else {
    auto value = ops::element_value(step.id);
    if (!value) return std::move(value.error());
    on = value->flag == 0;
  }
  return ops::emit_at_element(step.id, ev::Toggled{.on = on});
}

Reply run(const s::Activate& step) {
  return ops::emit_at_element(step.id, ev::Activated{.position = step.index});
}

// With `if_present` a missing element is a success, but only once the UI has settled, so that a
// late arrival is not skipped.
Reply run(const s::Select& step) {
  if (step.if_present) {
    if (Reply settled = ops::require_settled(); !settled.ok) return settled;
    if (!core::tree::find_by_element_id(step.id)) return Reply::success();
  }
  auto node = ops::find_element(step.id);
  if (!node) return std::move(node.error());
  auto value = ops::element_value(step.id);
  if (!value) return std::move(value.error());
  const std::optional<std::string_view> kind = core::tree::kind_of(*node);
  // Only pickers have their index checked here: with 3 options 0 to 2 pass, while -1 and 3 fail
  // for good. For other kinds, or a node without a kind, the index goes into the event unchecked.
  if (kind == "lumo.picker") {
    const auto options = static_cast<std::int64_t>(value->items.size());
    if (step.index < 0 || step.index >= options) {
      return ops::fail(lumo::format("select {}: index {} is out of range for {} options",
                                    quote_text(step.id), step.index, options),
                       false);
    }
  }
  return ops::emit_at_element(step.id, ev::Selected{.selected = step.index});
}

// The move is made by the list's own function, whose reason for a refusal is passed on. A refusal
// is final, while a failed element lookup keeps its own error.
Reply run(const s::Reorder& step) {
  auto node = ops::find_element(step.id);
  if (!node) return std::move(node.error());
  auto moved = core::list::reorder_row(*node, step.from, step.to);
  if (!moved) {
    return ops::fail(lumo::format("reorder {} {}->{}: {}", quote_text(step.id), step.from, step.to,
                                  moved.error()),
                     false);
  }
  return Reply::success();
}

}  // namespace lumo::script::steps_impl
