#pragma once
// Animated changes of a widget's opacity and transform (libadwaita timed animations driving
// callback targets), one-shot frame callbacks and the reduced-motion setting. The final value is
// set at once; the animation then drives the widget from the old value. A newer animation of the
// same property replaces the older one, which is stopped first, so only the newest drives the
// widget (otherwise the older one could finish last and leave its own end value).

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "lumo/core/backend_types.hpp"
#include "lumo/core/transition.hpp"
#include "lumo/gtk/forward.hpp"

namespace lumo::gtk {

// The curve and duration of an animated change, as the toolkit runs it.
struct AnimationSpec {
  std::uint8_t curve = 3;  // 0 linear, 1 ease in, 2 ease out, 3 ease in-out, 4 spring; else 3
  std::uint32_t duration_ms = 250;
  friend bool operator==(const AnimationSpec&, const AnimationSpec&) = default;
};
// The spec of a core transition (its curve and duration); none without a transition.
[[nodiscard]] std::optional<AnimationSpec> animation_spec_of(const core::TransitionRef& transition);
// libadwaita's easing (an AdwEasing value) for a curve code: 0 linear, 1 ease-in cubic, 2 ease-out
// cubic, 4 ease-out back (the spring's overshoot), anything else ease-in-out cubic.
[[nodiscard]] int easing_of_curve(std::uint8_t curve);

// Where place_widget last put a widget inside its cell or fixed parent (single precision); the
// entry is forgotten when the widget is unmounted.
struct CellOrigin {
  float x = 0;
  float y = 0;
  friend bool operator==(const CellOrigin&, const CellOrigin&) = default;
};
void record_cell_origin(GtkWidget* widget, float x, float y);
[[nodiscard]] std::optional<CellOrigin> cell_origin_of(GtkWidget* widget);

// Sets the child transform of `widget` in its GtkFixed parent: its cell origin (or 0, 0), then
// for a value other than the identity the translation and the rotation and scale about the pivot.
// The pivot is a fraction of `width` x `height`, or of the widget's allocated size where those
// are 0 or less.
void apply_widget_transform(GtkWidget* fixed, GtkWidget* widget, const core::Transform& value,
                            double width, double height);

// Sets the opacity at once, then (with a spec) animates from the previous opacity. Without a spec
// a running opacity animation is stopped.
void animate_opacity(GtkWidget* widget, std::optional<AnimationSpec> spec, double opacity);
// Applies the transform to a child of a GtkFixed at once and stores it as the widget's transform;
// then, with a spec, animates from the stored transform of the previous call (not from the value
// on screen) to the new one. A widget in any other parent is left alone and nothing is stored.
void animate_transform(GtkWidget* widget, const core::Transform& target,
                       std::optional<AnimationSpec> spec, double width, double height);
// The transform stored for the widget (the latest target), or none.
[[nodiscard]] std::optional<core::Transform> current_transform(GtkWidget* widget);
// The running or finished transform animation of the widget (borrowed), or null.
[[nodiscard]] AdwAnimation* transform_animation_of(GtkWidget* widget);
// Forgets the widget's animations (stopping them) and transform; the widget hooks call it too.
void forget_animations(GtkWidget* widget);

// Runs `callback` once, at the widget's next frame, with the frame time in seconds. Cancelling the
// handle before that frame prevents it; dropping the handle does not.
[[nodiscard]] std::unique_ptr<core::TickHandle> add_frame_callback(
    GtkWidget* widget, std::move_only_function<void(double)> callback);

// True when the default GTK settings have animations off; false without settings.
[[nodiscard]] bool reduced_motion();

// Closes an answered dialog, again at every frame until it reports "closed" or leaves its root.
void close_dialog_when_ready(AdwDialog* dialog, std::shared_ptr<bool> closed);

}  // namespace lumo::gtk
