#pragma once
// Scrolling a scrolled window so that a rectangle of its content shows.

#include "lumo/core/backend_types.hpp"
#include "lumo/gtk/forward.hpp"

namespace lumo::gtk {

// The adjustment value that shows the span [start, start + extent) with the least scroll from
// `value` in a page of `page` units: the far edge is brought in without hiding the near edge, and a
// span taller than the page shows its start. The adjustment clamps the answer to its bounds.
[[nodiscard]] double reveal_value(double start, double extent, double value, double page);

// Scrolls `widget`, a GtkScrolledWindow, vertically then horizontally by the least amount that
// shows `rect` (in content coordinates); any other widget is left alone. Animated, the adjustments
// glide to their new values (a newer scroll replaces a running glide); otherwise they jump.
void scroll_to_rect(GtkWidget* widget, core::Rect rect, bool animated);

// True while a glide drives the adjustment.
[[nodiscard]] bool scroll_animation_running(GtkAdjustment* adjustment);

}  // namespace lumo::gtk
