#pragma once
// The decorators the builder modifiers add. Layout decorators put a node of their own around the
// piece and answer it; behaviour decorators act on the piece's node and answer the piece's node.
//
//   node made          decorators
//   "lumo.layout"      fill, padding, frame, max_width, min_width
//   "lumo.container"   corner_radius, surface, background, opacity, overlay
//   none               on_event, element_id, accessibility, destructive

#include <cstdint>
#include <functional>
#include <string>

#include "lumo/core/backend_types.hpp"
#include "lumo/core/draw_list.hpp"
#include "lumo/core/element_key.hpp"
#include "lumo/core/event_payload.hpp"
#include "lumo/core/piece_props.hpp"
#include "lumo/pieces/piece.hpp"
#include "lumo/pieces/shared_fn.hpp"
#include "lumo/reactive/signal.hpp"

namespace lumo::pieces {

using core::Color;

// Equal when all four components compare equal with ==, so a NaN component never equals and is
// applied again on every run.
[[nodiscard]] bool same_color_strict(const Color& a, const Color& b);

// A fixed colour or one computed from signals.
struct Background {
  std::variant<Color, SharedFn<Color()>> value;
};

// A fixed opacity or one computed from signals.
struct Opacity {
  double fixed = 1.0;
  SharedFn<double()> computed;  // empty: fixed
};

[[nodiscard]] DecoratorPtr fill_decorator(bool fill_width, bool fill_height);
[[nodiscard]] DecoratorPtr padding_decorator(double top, double leading, double bottom,
                                             double trailing);
[[nodiscard]] DecoratorPtr frame_decorator(Frame frame);
[[nodiscard]] DecoratorPtr max_width_decorator(double max_width);
[[nodiscard]] DecoratorPtr min_width_decorator(double min_width);
[[nodiscard]] DecoratorPtr corner_radius_decorator(double radius);
[[nodiscard]] DecoratorPtr surface_decorator(core::SurfaceStyle style, double radius);
[[nodiscard]] DecoratorPtr background_decorator(Background background);
[[nodiscard]] DecoratorPtr opacity_decorator(Opacity opacity);
[[nodiscard]] DecoratorPtr overlay_decorator(PiecePtr overlay, Alignment alignment);
[[nodiscard]] DecoratorPtr element_id_decorator(std::string id);
[[nodiscard]] DecoratorPtr accessibility_decorator(core::AccessibilityRecord record);
[[nodiscard]] DecoratorPtr destructive_decorator(bool destructive);
// Accessible texts computed from signals, kept current: the name and, when given, the description
// (a chart's summary). Texts that come out empty are not written.
[[nodiscard]] DecoratorPtr accessible_texts_decorator(SharedFn<std::string()> label,
                                                      SharedFn<std::string()> description);
// A control made of a piece (a row that opens something): a focus stop of its own with the button
// role, named by `label` (kept current), that runs `activate` on a tap and on Enter or Space while
// it has the focus.
[[nodiscard]] DecoratorPtr activatable_decorator(SharedFn<std::string()> label,
                                                 std::function<void()> activate);

// The event decorator: a tap gesture on the piece's node and `handler` as its event callback, run
// only while the owner current at the build lives.
template <class F>
  requires std::invocable<F&, const core::EventPayload&>
[[nodiscard]] DecoratorPtr on_event_decorator(F handler);

// Hooks.
[[nodiscard]] BuildHook id_hook(std::string id);
// Keeps the node's id at "declaration:escaped key" while the key signal lives; an unchanged id is
// not set again. Declarations are static records: the hook keeps a reference to `declaration`.
[[nodiscard]] BuildHook keyed_id_hook(const core::KeyedIdDeclaration& declaration,
                                      reactive::Signal<std::string> key);

// On a row among rows (a control made by activatable_decorator, the node the hook runs on): Home,
// End, Page Up and Page Down move the focus to the first of `rows`, the last, or a page of rows
// up or down (as many as the window's height holds), and the page scrolls the row into view.
// `rows` gives the rows' focus stops in their order on the page.
[[nodiscard]] BuildHook row_keys_hook(SharedFn<std::vector<NodeId>()> rows);

namespace detail {
void add_tap_handler(NodeId node, core::EventHandler handler);
core::EventHandler owner_scoped(std::function<void(const core::EventPayload&)> handler);
}  // namespace detail

template <class F>
  requires std::invocable<F&, const core::EventPayload&>
DecoratorPtr on_event_decorator(F handler) {
  return make_decorator([handler = std::move(handler)](PiecePtr inner, NodeId parent) mutable {
    NodeId node = build_boxed(std::move(inner), parent);
    detail::add_tap_handler(node, detail::owner_scoped(std::move(handler)));
    return node;
  });
}

}  // namespace lumo::pieces
