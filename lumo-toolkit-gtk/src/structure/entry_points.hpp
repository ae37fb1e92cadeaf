#pragma once
// Small back-end entry points of the structural widgets: key names of key events, child
// transforms inside a GtkFixed, the colour scheme, pull-to-refresh on a scroll view, the sidebar
// toggle and the content size of a scroll view.

#include <gtk/gtk.h>

#include <cstdint>
#include <optional>
#include <string>

#include "lumo/core/app/appearance.hpp"

namespace lumo::gtk::structure {

// The name a key event carries: "ArrowLeft", "ArrowUp", "ArrowRight" and "ArrowDown" for the arrow
// keys (keypad ones too) whatever the modifiers; for any other key its character, or none when
// Control, Alt, Super or Meta is held or the key has no character.
[[nodiscard]] std::optional<std::string> key_event_name(guint keyval, GdkModifierType state);

// A child transform: translation, scale, rotation in degrees, and the anchor as fractions of the
// child's size. The identity is (0, 0, 1, 1, 0, 0.5, 0.5).
struct ChildTransform {
  double tx = 0, ty = 0;
  double sx = 1, sy = 1;
  double rotation = 0;
  double ax = 0.5, ay = 0.5;
  [[nodiscard]] bool identity() const {
    return tx == 0 && ty == 0 && sx == 1 && sy == 1 && rotation == 0 && ax == 0.5 && ay == 0.5;
  }
};
// The transform of `child` in `fixed` at `origin`: about the anchor point of a width x height box
// (the widget's own size where those are 0 or below). Answers a new transform.
[[nodiscard]] GskTransform* child_transform(graphene_point_t origin, const ChildTransform& t,
                                            float width, float height);
void set_fixed_child_transform(GtkFixed* fixed, GtkWidget* child, graphene_point_t origin,
                               const ChildTransform& t, double width, double height);

// 0 light, 2 follow the system, any other code dark.
void set_color_scheme(core::Appearance scheme);

// A scroll view pulled past its top edge emits "pullrefresh:begin" to the node; other widgets are
// left alone.
void watch_pull_refresh(GtkWidget* widget, std::uint64_t node);

// Hides a shown sidebar or shows a hidden one (back at its stored width); false when the widget
// is not a sidebar host.
bool toggle_sidebar(GtkWidget* widget);

// The size request of a scroll view's content (halves away from zero); other widgets are left
// alone.
void set_content_size(GtkWidget* widget, double width, double height);

}  // namespace lumo::gtk::structure
