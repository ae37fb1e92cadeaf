#pragma once
// Animated changes of a widget's opacity and transform (libadwaita timed animations driving
// callback targets), one-shot frame callbacks and the reduced-motion setting. The final value is
// set at once; the animation then drives the widget from the old value. A newer animation of the
// same property replaces (and skips) the older one, so only the newest drives the widget.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "lumo/core/backend_types.hpp"

typedef struct _GtkWidget GtkWidget;
typedef struct _AdwDialog AdwDialog;

namespace lumo::gtk {

// The curve and duration of an animated change.
struct AnimationSpec {
  std::uint8_t curve = 0;  // 0 ease in-out, 1 ease in, 2 ease out, 3 linear
  std::uint32_t duration_ms = 250;
};

// Translation, scale, rotation (degrees) about a pivot given as fractions of the frame size.
struct TransformValue {
  double tx = 0, ty = 0, sx = 1, sy = 1, rotation = 0, px = 0.5, py = 0.5;
  friend bool operator==(const TransformValue&, const TransformValue&) = default;
};
// The value at progress p from `from` to `to`; the pivot is the target's.
[[nodiscard]] TransformValue interpolate_transform(const TransformValue& from,
                                                   const TransformValue& to, double p);

// Sets the opacity at once, then (with a spec) animates from the previous opacity.
void animate_opacity(GtkWidget* widget, std::optional<AnimationSpec> spec, double opacity);
// Applies the transform to a child of a GtkFixed (other parents: nothing happens, nothing is
// stored), then (with a spec) animates from the stored transform.
void animate_transform(GtkWidget* widget, const TransformValue& target,
                       std::optional<AnimationSpec> spec, double width, double height);
// The transform stored for the widget (the latest target), or none.
[[nodiscard]] std::optional<TransformValue> current_transform(GtkWidget* widget);
// Forgets the widget's animations and transform (unmount).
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
