// The chart piece: state, canvas and the decorators its interaction list asks for.

#include "lumo/charts/piece.hpp"

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>

#include "lumo/charts/registry.hpp"
#include "lumo/charts/text_measure.hpp"
#include "lumo/core/app/ambient.hpp"
#include "lumo/core/app/appearance.hpp"
#include "lumo/core/app/windows.hpp"
#include "lumo/core/bindings.hpp"
#include "lumo/core/events.hpp"
#include "lumo/core/key_events.hpp"
#include "lumo/core/layout/decorators.hpp"
#include "lumo/core/layout/frame.hpp"
#include "lumo/core/tree.hpp"
#include "lumo/core/tree_backend.hpp"
#include "lumo/pieces/builder.hpp"
#include "lumo/pieces/canvas.hpp"
#include "lumo/pieces/label.hpp"
#include "lumo/reactive/effect.hpp"
#include "lumo/reactive/owner.hpp"
#include "lumo/reactive/runtime.hpp"

namespace lumo::charts {

// ---- frame clock

namespace {

// Turns a chart description into a node in the tree. The build creates the chart state, gives it
// its clock, appearance, modifier and link services, registers it if a registry is in context, and
// wraps a canvas in the decorators that the interaction needs call for. A decorator builds the
// piece it wraps before attaching its own behaviour. Events reach handlers that hold a copy of the
// state and pass them on to the chart_on_* functions, while painting goes through chart_draw.
// Frame callbacks run on a clock tied to the window current at build time and are cancelled when
// the chart's owner is cleaned up.
class CallbackAnimation final : public core::frame::Animation {
 public:
  explicit CallbackAnimation(std::function<bool(double)> callback)
      : callback_(std::move(callback)) {}
  // Hands on only the frame's `now`; the callback's result goes back unchanged as the answer of
  // the step.
  bool step(const core::frame::FrameTiming& timing) override { return callback_(timing.now); }

 private:
  std::function<bool(double)> callback_;
};

}  // namespace

// Forgets the ids whose animation is no longer active. They are collected first and stopped only
// after erase_if has returned, so nothing that stop_animation sets off can meet ids_ half
// rearranged.
void NodeFrameClock::stop_finished() {
  std::vector<std::uint64_t> finished;
  std::erase_if(ids_, [&](std::uint64_t id) {
    if (core::frame::animation_active(id)) return false;
    finished.push_back(id);
    return true;
  });
  for (std::uint64_t id : finished) core::frame::stop_animation(id);
}

// Sweeps ended animations before adding a new one. Callbacks that end by themselves do not remove
// their ids, so without this sweep ids_ would grow with each transition. The id returned is the
// one cancel_frame_callback expects.
std::uint64_t NodeFrameClock::add_frame_callback(std::function<bool(double)> callback) {
  stop_finished();
  const std::uint64_t id =
      core::frame::start_animation(node_, std::make_shared<CallbackAnimation>(std::move(callback)));
  ids_.push_back(id);
  core::frame::request_frame(node_);
  return id;
}

void NodeFrameClock::cancel_frame_callback(std::uint64_t id) {
  // An id this clock does not hold, because it was cancelled before or swept as finished, is
  // ignored, so a second cancel does nothing.
  if (std::erase(ids_, id) == 0) return;
  core::frame::stop_animation(id);
}

void NodeFrameClock::cancel_all() {
  // The exchange empties ids_ before the first stop. The loop walks a separate list, and a cancel
  // made while it runs finds no id to erase.
  for (std::uint64_t id : std::exchange(ids_, {})) core::frame::stop_animation(id);
}

// ---- key input

namespace key_input {

// The tree's key-event set, which the renderer reads to decide whether a key press is the chart's.
void add(core::NodeId node) {
  core::key_events::mark(node);
}
void remove(core::NodeId node) {
  core::key_events::unmark(node);
}
bool contains(core::NodeId node) {
  return core::key_events::wanted(node.bits());
}
}  // namespace key_input

// ---- small services

core::Cursor to_tree_cursor(ChartCursor cursor) {
  // The cast relies on both enums giving a shape the same number, so a shape added or moved in one
  // has to be matched in the other.
  return core::Cursor{static_cast<core::CursorShape>(cursor)};
}

std::uint32_t current_modifier_bits() {
  const core::input::Modifiers m = core::input::modifier_keys();
  // Alt has no named constant here and takes bit 16, so Alt alone gives 65536. The two named bits
  // must stay clear of it for the sum to be told apart.
  return (m.shift ? kModShift : 0u) | (m.primary ? kModPrimary : 0u) | (m.alt ? (1u << 16) : 0u);
}

namespace {

using core::NodeId;
using pieces::PiecePtr;

// The tree's cursor operation, followed by the pending flush like every tree call.
void apply_cursor(NodeId node, const core::Cursor& cursor) {
  core::tree::with_backend([&](core::TreeBackend& t) { t.set_cursor(node, cursor); });
}

// Keeps the node's cursor at the source's value; an unchanged cursor is not applied again.
pieces::DecoratorPtr cursor_decorator(std::function<core::Cursor()> source) {
  return pieces::make_decorator([source = std::move(source)](PiecePtr inner, NodeId parent) {
    NodeId node = pieces::build_boxed(std::move(inner), parent);
    // Empty until the first run, so the first cursor is applied whatever it is. The effect's
    // closure is not mutable, hence the pointer: what it points to can change between runs.
    auto last = std::make_shared<std::optional<core::Cursor>>();
    reactive::Effect::create(
        [source, node, last] {
          // Read outside untrack, so the signals behind the source are what reruns this effect.
          core::Cursor next = source();
          if (*last && (*last)->code == next.code && (*last)->custom == next.custom) return;
          // Applying the cursor runs tree code; untracked, whatever signals that code reads do not
          // become dependencies of this effect.
          reactive::untrack([&] { apply_cursor(node, next); });
          *last = std::move(next);
        },
        0);
    return node;
  });
}

// A gesture on the node the inner piece built, and `handler` as its owner-scoped event callback.
template <class F>
pieces::DecoratorPtr gesture_decorator(core::GestureKind kind, F handler) {
  return pieces::make_decorator([kind, handler](PiecePtr inner, NodeId parent) {
    NodeId node = pieces::build_boxed(std::move(inner), parent);
    core::tree::node_add_gesture(node, kind);
    // No gesture kind goes along with the handler, so the handler must recognise its own payload,
    // as the lambdas in build do with get_if.
    core::on_event(node, handler);
    return node;
  });
}

// Key input for the built node and the native node that shows it, with `handler` on the node.
template <class F>
pieces::DecoratorPtr key_decorator(F handler) {
  return pieces::make_decorator([handler](PiecePtr inner, NodeId parent) {
    NodeId node = pieces::build_boxed(std::move(inner), parent);
    std::optional<NodeId> native = core::tree::native_node(node);
    // A node that is its own native node counts as having none, so the same id is not marked and
    // unmarked twice.
    if (native == node) native.reset();
    key_input::add(node);
    if (native) key_input::add(*native);
    // The nodes leave the set with the chart, so that a long session does not collect dead ids.
    reactive::on_cleanup([node, native] {
      key_input::remove(node);
      if (native) key_input::remove(*native);
    });
    core::on_event(node, handler);
    return node;
  });
}

// A layout node around the inner piece whose context menu asks the provider for its entries.
pieces::DecoratorPtr context_menu_decorator(std::shared_ptr<const ContextMenuProvider> provider) {
  return pieces::make_decorator([provider](PiecePtr inner, NodeId parent) {
    // The wrapper has to exist before the inner piece, which is built as its child. The menu
    // belongs to the wrapper, and the wrapper is the node returned.
    NodeId node =
        pieces::mount_child(parent, "lumo.layout", {}, std::make_shared<core::PassThroughLayout>());
    NodeId inner_node = pieces::build_boxed(std::move(inner), node);
    // The provider is asked when the producer runs, not while the chart is built, and the captured
    // pointer keeps it alive until then.
    core::MenuProducer producer =
        std::make_shared<const std::function<std::vector<core::MenuItem>()>>(
            [provider] { return context_menu_entries(*provider); });
    core::tree::context_menu_fn(node, std::move(producer));
    core::run_pending_flush();
    core::tree::copy_node_flag(node, inner_node);
    return node;
  });
}

// The chart's canvas to assistive technology and the keyboard: a named chart is a focus stop whose
// name and summary follow their signals; an unnamed one that takes no keys is a decoration.
pieces::DecoratorPtr accessible_decorator(
    std::shared_ptr<const std::function<std::string()>> name,
    std::shared_ptr<const std::function<std::string()>> summary, bool keys) {
  return pieces::make_decorator([name, summary, keys](PiecePtr inner, NodeId parent) {
    NodeId node = pieces::build_boxed(std::move(inner), parent);
    if (!name) {
      // An unnamed chart that takes keys must still be reachable from the keyboard, so it becomes
      // focusable and is not hidden, though it has no label to offer.
      if (keys) {
        core::tree::set_focusable(node, true);
      } else {
        core::tree::set_accessibility(node, {.hidden = true});
      }
      core::run_pending_flush();
      return node;
    }
    core::tree::set_focusable(node, true);
    using Texts = std::pair<std::string, std::string>;
    // Both texts come from one source function, so a change in either builds a whole new record. A
    // missing summary and an empty one end the same way, with no description set.
    core::bind(
        node, [name, summary] { return Texts{(*name)(), summary ? (*summary)() : std::string()}; },
        [](NodeId target, const Texts& texts) {
          core::AccessibilityRecord record;
          record.label = texts.first;
          if (!texts.second.empty()) record.description = texts.second;
          core::tree::set_accessibility(target, std::move(record));
        },
        core::AfterApply::Nothing);
    return node;
  });
}

}  // namespace

NodeId ChartPiece::build(NodeId parent) && {
  // The needs and both texts are taken before ChartState::create, which receives the description
  // by move; reading them from it afterwards would find a moved-from object.
  const InteractionNeeds needs = interaction_needs(description.interactions);
  const std::shared_ptr<const std::function<std::string()>> state_accessible_name =
      description.accessible_name;
  const std::shared_ptr<const std::function<std::string()>> summary =
      description.accessible_summary;
  use_tree_text_measurer();
  ChartState state = ChartState::create(std::move(description));
  const NodeId window = core::windows::current_window();
  auto clock = std::make_shared<NodeFrameClock>(window);
  // The state holds a bare pointer. The clock itself is kept alive by the cleanup below and by the
  // canvas closure, which captures `clock` without using it in its body.
  state.clock = clock.get();
  state.is_dark = [] { return core::appearance::is_dark(); };
  state.reduce_motion = [] { return core::motion::reduce_motion(); };
  state.modifiers = [] { return current_modifier_bits(); };
  state.open_link = [](const std::string& link) { pieces::open_link(link); };
  // A running transition's frame callback ends with the chart.
  reactive::on_cleanup([clock] { clock->cancel_all(); });

  std::optional<std::shared_ptr<ChartRegistry>> registry =
      reactive::use_context<std::shared_ptr<ChartRegistry>>();
  std::shared_ptr<const ContextMenuProvider> provider;
  // The context may be absent or may hold a null pointer; either way the chart is not registered
  // and gets no context menu.
  if (registry && *registry) {
    (void)ChartRegistry::register_state(*registry, state);
    // The pointer is taken once, so replacing the provider on the registry later does not reach a
    // chart already built.
    provider = (*registry)->context_menu_provider();
  }

  auto builder = pieces::piece(pieces::Canvas{
      pieces::CanvasContent{[state, clock](DrawList& list, double width, double height) {
                              chart_draw(state, list, width, height);
                            },
                            {}}});
  // Decorators nest outwards: accessibility sits nearest the canvas, then the cursor and whichever
  // inputs are needed, with the context menu's wrapper around them all.
  auto chain =
      std::move(builder)
          .decorate(accessible_decorator(state_accessible_name, summary, needs.keys))
          .fill(true, true)
          .decorate(cursor_decorator([hand = state.hand_cursor, interactions = state.interactions] {
            return to_tree_cursor(chart_cursor(hand, *interactions));
          }));
  if (needs.hover) {
    chain = std::move(chain).decorate(
        gesture_decorator(core::GestureKind::Hover, [state](const core::EventPayload& p) {
          if (const auto* e = p.get_if<core::ev::Hovered>())
            chart_on_hover(state, e->x, e->y, e->phase);
        }));
  }
  if (needs.tap) {
    chain = std::move(chain).decorate(
        gesture_decorator(core::GestureKind::Tap, [state](const core::EventPayload& p) {
          if (const auto* e = p.get_if<core::ev::TappedAt>()) chart_on_tap(state, e->x, e->y);
        }));
  }
  if (needs.drag) {
    chain = std::move(chain).decorate(
        gesture_decorator(core::GestureKind::Drag, [state](const core::EventPayload& p) {
          if (const auto* e = p.get_if<core::ev::Dragged>())
            chart_on_drag(state, e->x, e->y, e->phase);
        }));
  }
  // One need brings two gestures. Scrolls and pinches arrive as different payloads and go to
  // different functions, so a change to how the view moves has to consider both.
  if (needs.pan_zoom) {
    chain = std::move(chain).decorate(
        gesture_decorator(core::GestureKind::Pan, [state](const core::EventPayload& p) {
          if (const auto* e = p.get_if<core::ev::Scrolled>()) {
            chart_on_scroll(state, e->dx, e->dy, e->x, e->y);
          }
        }));
    chain = std::move(chain).decorate(
        gesture_decorator(core::GestureKind::Pinch, [state](const core::EventPayload& p) {
          if (const auto* e = p.get_if<core::ev::Pinched>()) {
            chart_on_pinch(state, e->scale, e->x, e->y, e->phase);
          }
        }));
  }
  if (needs.keys) {
    chain = std::move(chain).decorate(key_decorator([state](const core::EventPayload& p) {
      if (const auto* e = p.get_if<core::ev::KeyPressed>()) chart_on_key(state, e->key);
    }));
  }
  // A null pointer means no wrapper node at all. A pointer to an empty function still gets the
  // wrapper, but its menu has no entries.
  if (provider) chain = std::move(chain).decorate(context_menu_decorator(std::move(provider)));
  return std::move(chain).build(parent);
}

}  // namespace lumo::charts
