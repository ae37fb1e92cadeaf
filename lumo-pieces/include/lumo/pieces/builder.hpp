#pragma once
// PieceBuilder: a piece with its decorators, hooks and outer hooks. Each modifier takes the builder
// by value, appends one element and hands the builder back, so that modifiers chain:
//
//   PieceBuilder(Label::plain("Total")).padding(SpacingStep::S2).background(Color{1, 1, 1, 1})

#include <string>
#include <utility>
#include <vector>

#include "lumo/pieces/decorators.hpp"
#include "lumo/pieces/piece.hpp"

namespace lumo::pieces {

struct MenuEntry;
using ContextMenuFn = SharedFn<std::vector<MenuEntry>(double, double)>;
// Defined with the menus (menus.hpp); a builder that uses them includes that header.
[[nodiscard]] DecoratorPtr context_menu_decorator(std::vector<MenuEntry> entries);
[[nodiscard]] DecoratorPtr context_menu_fn_decorator(ContextMenuFn entries);

template <class P>
class PieceBuilder final : public Piece {
 public:
  explicit PieceBuilder(P props) : props_(std::move(props)) {}

  NodeId build(NodeId parent) && override {
    auto cell = std::make_shared<std::optional<NodeId>>();
    PiecePtr own =
        std::make_unique<detail::OwnBuild<P>>(std::move(props_), std::move(hooks_), cell);
    return detail::build_sequence(std::move(own), std::move(decorators_), std::move(outer_hooks_),
                                  cell, parent);
  }

  [[nodiscard]] P& props() { return props_; }

  PieceBuilder decorate(DecoratorPtr decorator) && {
    decorators_.push_back(std::move(decorator));
    return std::move(*this);
  }
  PieceBuilder hook(BuildHook hook) && {
    hooks_.push_back(std::move(hook));
    return std::move(*this);
  }
  PieceBuilder outer_hook(BuildHook hook) && {
    outer_hooks_.push_back(std::move(hook));
    return std::move(*this);
  }

  // Layout decorators.
  PieceBuilder fill(bool width, bool height) && {
    return std::move(*this).decorate(fill_decorator(width, height));
  }
  PieceBuilder padding(double top, double leading, double bottom, double trailing) && {
    return std::move(*this).decorate(padding_decorator(top, leading, bottom, trailing));
  }
  PieceBuilder padding(double all) && { return std::move(*this).padding(all, all, all, all); }
  PieceBuilder padding(SpacingStep step) && {
    return std::move(*this).padding(spacing_points(step));
  }
  PieceBuilder frame(Frame frame) && { return std::move(*this).decorate(frame_decorator(frame)); }
  PieceBuilder max_width(double width) && {
    return std::move(*this).decorate(max_width_decorator(width));
  }
  PieceBuilder min_width(double width) && {
    return std::move(*this).decorate(min_width_decorator(width));
  }
  PieceBuilder corner_radius(double radius) && {
    return std::move(*this).decorate(corner_radius_decorator(radius));
  }
  PieceBuilder surface(core::SurfaceStyle style, double radius) && {
    return std::move(*this).decorate(surface_decorator(style, radius));
  }
  PieceBuilder background(Color color) && {
    return std::move(*this).decorate(background_decorator(Background{color}));
  }
  PieceBuilder background(SharedFn<Color()> color) && {
    return std::move(*this).decorate(background_decorator(Background{std::move(color)}));
  }
  PieceBuilder opacity(double value) && {
    return std::move(*this).decorate(opacity_decorator(Opacity{value, {}}));
  }
  PieceBuilder opacity(SharedFn<double()> value) && {
    return std::move(*this).decorate(opacity_decorator(Opacity{1.0, std::move(value)}));
  }
  PieceBuilder overlay(PiecePtr piece, Alignment alignment = Alignment::Center) && {
    return std::move(*this).decorate(overlay_decorator(std::move(piece), alignment));
  }

  // Behaviour decorators and hooks.
  template <class F>
  PieceBuilder on_event(F handler) && {
    return std::move(*this).decorate(on_event_decorator(std::move(handler)));
  }
  PieceBuilder id(std::string id) && { return std::move(*this).hook(id_hook(std::move(id))); }
  PieceBuilder element_id(std::string id) && {
    return std::move(*this).decorate(element_id_decorator(std::move(id)));
  }
  PieceBuilder keyed_id(const core::KeyedIdDeclaration& declaration,
                        reactive::Signal<std::string> key) && {
    return std::move(*this).hook(keyed_id_hook(declaration, key));
  }
  PieceBuilder accessibility(core::AccessibilityRecord record) && {
    return std::move(*this).decorate(accessibility_decorator(std::move(record)));
  }
  // A context menu with fixed entries, or with entries produced for the point where it opens.
  template <class E = MenuEntry>
  PieceBuilder context_menu(std::vector<E> entries) && {
    return std::move(*this).decorate(context_menu_decorator(std::move(entries)));
  }
  PieceBuilder context_menu_fn(ContextMenuFn entries) && {
    return std::move(*this).decorate(context_menu_fn_decorator(std::move(entries)));
  }
  // Accessible name and description kept current (a chart's title and summary).
  PieceBuilder accessible_texts(SharedFn<std::string()> label,
                                SharedFn<std::string()> description = {}) && {
    return std::move(*this).decorate(
        accessible_texts_decorator(std::move(label), std::move(description)));
  }
  // A focusable control with the button role, named by `label`: a tap, Enter or Space runs
  // `activate`.
  PieceBuilder activatable(SharedFn<std::string()> label, std::function<void()> activate) && {
    return std::move(*this).decorate(activatable_decorator(std::move(label), std::move(activate)));
  }
  PieceBuilder destructive(bool flag) && {
    return std::move(*this).decorate(destructive_decorator(flag));
  }

  // Label builders only: a fixed colour in place of whatever colour the label held.
  PieceBuilder color(Color color) &&
    requires requires(P& p) { p.set_color(color); }
  {
    props_.set_color(color);
    return std::move(*this);
  }

 private:
  P props_;
  std::vector<DecoratorPtr> decorators_;
  std::vector<BuildHook> hooks_;
  std::vector<BuildHook> outer_hooks_;
};

// A builder around `props`; unlike `PieceBuilder(b)` on a builder `b` (which only moves it), this
// always adds a level, so a builder can be the piece of another builder.
template <class P>
[[nodiscard]] PieceBuilder<P> piece(P props) {
  return PieceBuilder<P>(std::move(props));
}

// Builds each piece of a fixed tuple under `parent`, first to last; when one unwinds, the members
// not yet built are destroyed unbuilt.
template <class... P>
void build_children(std::tuple<P...> children, NodeId parent) {
  std::apply([parent](auto&&... member) { (build_piece(std::move(member), parent), ...); },
             std::move(children));
}

// The same for a list of boxed pieces, in list order.
void build_children(std::vector<PiecePtr> children, NodeId parent);

}  // namespace lumo::pieces
