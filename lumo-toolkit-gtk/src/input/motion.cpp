// Opacity and transform animations, one-shot frame callbacks, reduced motion and two users of the
// frame clock and mapping: focus at first mapping, and closing a dialog until it has closed.

#include "input/motion.hpp"

#include <adwaita.h>
#include <gtk/gtk.h>

#include <cstdint>
#include <memory>
#include <utility>

#include "input/input.hpp"
#include "lumo/base/panic.hpp"
#include "lumo/core/layout/frame.hpp"
#include "lumo/gtk/object_ref.hpp"
#include "lumo/support/widget_hooks.hpp"
#include "signal.hpp"

namespace lumo::gtk {
namespace {

// A shared reference to an animation: the transforms table copies its entries.
using AnimationRef = std::shared_ptr<AdwAnimation>;

// A widget's entry in the transforms table: its two animations and the target of its latest
// transform operation (what placement applies again).
struct TransformEntry {
  AnimationRef opacity;
  AnimationRef transform_animation;
  core::Transform transform;
};

// The `live` flag of a running animation's target, kept on the animation.
constexpr const char* kLiveKey = "lumo-live";

std::shared_ptr<bool> live_flag(AdwAnimation* animation) {
  if (animation == nullptr) return nullptr;
  auto* flag =
      static_cast<std::shared_ptr<bool>*>(g_object_get_data(G_OBJECT(animation), kLiveKey));
  return flag == nullptr ? nullptr : *flag;
}

// Stops a replaced animation for good: its target stops applying first, so that skipping it to
// its end does not overwrite the newer value.
void retire(AdwAnimation* animation) {
  if (animation == nullptr) return;
  if (std::shared_ptr<bool> live = live_flag(animation)) *live = false;
  adw_animation_skip(animation);
}

void retire_entry(TransformEntry entry) {
  retire(entry.opacity.get());
  retire(entry.transform_animation.get());
}

support::StateMap<TransformEntry>& transforms() {
  thread_local support::StateMap<TransformEntry> table(&retire_entry);
  return table;
}

support::StateMap<CellOrigin>& cell_origins() {
  thread_local support::StateMap<CellOrigin> table;
  return table;
}

// A timed animation from `from` to `to` whose callback target hands each value to `apply` while
// the animation is live. Not yet playing.
AdwAnimation* make_timed_animation(GtkWidget* widget, const AnimationSpec& spec, double from,
                                   double to, std::function<void(double)> apply) {
  auto live = std::make_shared<bool>(true);
  struct TargetData {
    std::function<void(double)> apply;
    std::shared_ptr<bool> live;
  };
  auto* data = new TargetData{std::move(apply), live};
  AdwAnimationTarget* target = adw_callback_animation_target_new(
      [](double value, gpointer user) {
        auto* d = static_cast<TargetData*>(user);
        if (*d->live) ffi_guard([&] { d->apply(value); });
      },
      data, [](gpointer user) { delete static_cast<TargetData*>(user); });
  AdwAnimation* animation = adw_timed_animation_new(widget, from, to, spec.duration_ms, target);
  adw_timed_animation_set_easing(ADW_TIMED_ANIMATION(animation),
                                 static_cast<AdwEasing>(easing_of_curve(spec.curve)));
  g_object_set_data_full(G_OBJECT(animation), kLiveKey, new std::shared_ptr<bool>(live),
                         [](gpointer p) { delete static_cast<std::shared_ptr<bool>*>(p); });
  return animation;
}

// A strong reference that a closure can hold.
std::shared_ptr<GtkWidget> hold(GtkWidget* widget) {
  return shared_ref(Ref<GtkWidget>::ref(widget));
}

}  // namespace

std::optional<AnimationSpec> animation_spec_of(const core::TransitionRef& transition) {
  if (transition == nullptr) return std::nullopt;
  return AnimationSpec{.curve = static_cast<std::uint8_t>(transition->curve),
                       .duration_ms = transition->duration_ms};
}

int easing_of_curve(std::uint8_t curve) {
  switch (curve) {
    case 0: return ADW_LINEAR;
    case 1: return ADW_EASE_IN_CUBIC;
    case 2: return ADW_EASE_OUT_CUBIC;
    case 4: return ADW_EASE_OUT_BACK;
    default: return ADW_EASE_IN_OUT_CUBIC;
  }
}

void record_cell_origin(GtkWidget* widget, float x, float y) {
  cell_origins().insert(widget, CellOrigin{x, y});
}

std::optional<CellOrigin> cell_origin_of(GtkWidget* widget) {
  return cell_origins().get(widget);
}

void apply_widget_transform(GtkWidget* fixed, GtkWidget* widget, const core::Transform& value,
                            double width, double height) {
  const CellOrigin origin = cell_origin_of(widget).value_or(CellOrigin{});
  GskTransform* transform = nullptr;
  if (value.is_identity()) {
    const graphene_point_t at{origin.x, origin.y};
    transform = gsk_transform_translate(nullptr, &at);
  } else {
    const float w =
        width > 0 ? static_cast<float>(width) : static_cast<float>(gtk_widget_get_width(widget));
    const float h =
        height > 0 ? static_cast<float>(height) : static_cast<float>(gtk_widget_get_height(widget));
    const float px = w * static_cast<float>(value.pivot_x);
    const float py = h * static_cast<float>(value.pivot_y);
    const graphene_point_t to_pivot{static_cast<float>(value.translation_x) + origin.x + px,
                                    static_cast<float>(value.translation_y) + origin.y + py};
    const graphene_point_t back{-px, -py};
    transform = gsk_transform_translate(nullptr, &to_pivot);
    transform = gsk_transform_rotate(transform, static_cast<float>(value.rotation));
    transform = gsk_transform_scale(transform, static_cast<float>(value.scale_x),
                                    static_cast<float>(value.scale_y));
    transform = gsk_transform_translate(transform, &back);
  }
  gtk_fixed_set_child_transform(GTK_FIXED(fixed), widget, transform);
  gsk_transform_unref(transform);
}

void animate_opacity(GtkWidget* widget, std::optional<AnimationSpec> spec, double opacity) {
  TransformEntry entry = transforms().get(widget).value_or(TransformEntry{});
  const double from = gtk_widget_get_opacity(widget);
  retire(entry.opacity.get());
  gtk_widget_set_opacity(widget, opacity);
  if (!spec) {
    entry.opacity.reset();
    transforms().insert(widget, std::move(entry));
    return;
  }
  AdwAnimation* animation = make_timed_animation(
      widget, *spec, from, opacity,
      [held = hold(widget)](double value) { gtk_widget_set_opacity(held.get(), value); });
  entry.opacity = shared_ref(Ref<AdwAnimation>::adopt(animation));
  transforms().insert(widget, std::move(entry));
  adw_animation_play(animation);
}

void animate_transform(GtkWidget* widget, const core::Transform& target,
                       std::optional<AnimationSpec> spec, double width, double height) {
  GtkWidget* parent = gtk_widget_get_parent(widget);
  if (parent == nullptr || !GTK_IS_FIXED(parent)) return;
  TransformEntry entry = transforms().get(widget).value_or(TransformEntry{});
  const core::Transform from = entry.transform;
  retire(entry.transform_animation.get());
  apply_widget_transform(parent, widget, target, width, height);
  entry.transform = target;
  if (!spec) {
    entry.transform_animation.reset();
    transforms().insert(widget, std::move(entry));
    return;
  }
  AdwAnimation* animation = make_timed_animation(
      widget, *spec, 0.0, 1.0,
      [fixed = hold(parent), child = hold(widget), from, target, width, height](double p) {
        // A widget moved to another parent meanwhile is no longer this animation's.
        if (gtk_widget_get_parent(child.get()) != fixed.get()) return;
        apply_widget_transform(fixed.get(), child.get(),
                               core::Transform::interpolate(from, target, p), width, height);
      });
  entry.transform_animation = shared_ref(Ref<AdwAnimation>::adopt(animation));
  transforms().insert(widget, std::move(entry));
  adw_animation_play(animation);
}

std::optional<core::Transform> current_transform(GtkWidget* widget) {
  std::optional<TransformEntry> entry = transforms().get(widget);
  if (!entry) return std::nullopt;
  return entry->transform;
}

AdwAnimation* transform_animation_of(GtkWidget* widget) {
  std::optional<TransformEntry> entry = transforms().get(widget);
  return entry ? entry->transform_animation.get() : nullptr;
}

void forget_animations(GtkWidget* widget) {
  transforms().remove(widget);  // the table's removal callback stops the animations
}

namespace {

// A pending frame callback, held by the core's tick registry under `id`: cancelling drops it
// uncalled from the registry and removes the tick while it has not run and the widget lives.
class FrameCallback final : public core::TickHandle {
 public:
  FrameCallback(GtkWidget* widget, std::shared_ptr<bool> fired, std::uint64_t id)
      : widget_(widget), fired_(std::move(fired)), id_(id) {}
  void set_tick(guint tick) { tick_ = tick; }
  void cancel() override {
    if (id_ != 0) core::frame::unregister_tick_callback(std::exchange(id_, 0));
    if (tick_ != 0 && !*fired_) {
      if (const auto w = widget_.get()) gtk_widget_remove_tick_callback(w.get(), tick_);
    }
    tick_ = 0;
  }

 private:
  WeakRef<GtkWidget> widget_;
  std::shared_ptr<bool> fired_;
  std::uint64_t id_ = 0;
  guint tick_ = 0;
};

class InertHandle final : public core::TickHandle {
 public:
  void cancel() override {}
};

struct TickData {
  std::shared_ptr<bool> fired;
  std::uint64_t id = 0;
};

}  // namespace

std::unique_ptr<core::TickHandle> add_frame_callback(
    GtkWidget* widget, std::move_only_function<void(double)> callback) {
  if (widget == nullptr) return std::make_unique<InertHandle>();
  auto fired = std::make_shared<bool>(false);
  const std::uint64_t id = core::frame::register_tick_callback(
      [run = std::move(callback)](const core::frame::FrameInfo& info) mutable {
        if (run) run(info.time);
      });
  auto handle = std::make_unique<FrameCallback>(widget, fired, id);
  const guint tick = gtk_widget_add_tick_callback(
      widget,
      [](GtkWidget*, GdkFrameClock* clock, gpointer data) -> gboolean {
        auto* d = static_cast<TickData*>(data);
        *d->fired = true;
        const double seconds = static_cast<double>(gdk_frame_clock_get_frame_time(clock)) / 1e6;
        // The registry takes the callback out before it runs, so the callback may ask for
        // another frame; a cancelled one is no longer there.
        ffi_guard([&] {
          core::frame::run_tick_callback(d->id, core::frame::FrameInfo{.time = seconds});
        });
        return G_SOURCE_REMOVE;
      },
      new TickData{fired, id},
      [](gpointer data) {
        // A widget that goes before its frame takes its callback along, uncalled.
        std::unique_ptr<TickData> d(static_cast<TickData*>(data));
        if (!*d->fired) core::frame::unregister_tick_callback(d->id);
      });
  handle->set_tick(tick);
  return handle;
}

bool reduced_motion() {
  GtkSettings* settings = gtk_settings_get_default();
  if (settings == nullptr) return false;
  gboolean enabled = TRUE;
  g_object_get(settings, "gtk-enable-animations", &enabled, nullptr);
  return !enabled;
}

void focus_when_mapped(GtkWidget* widget) {
  auto handler = std::make_shared<gulong>(0);
  *handler = connect<void(GtkWidget*)>(widget, "map", [handler](GtkWidget* w) {
    gtk_widget_grab_focus(w);
    if (const gulong id = std::exchange(*handler, 0); id != 0) g_signal_handler_disconnect(w, id);
  });
}

void close_dialog_when_ready(AdwDialog* dialog, std::shared_ptr<bool> closed) {
  if (*closed) return;
  auto* data = new std::shared_ptr<bool>(std::move(closed));
  gtk_widget_add_tick_callback(
      GTK_WIDGET(dialog),
      [](GtkWidget* widget, GdkFrameClock*, gpointer user) -> gboolean {
        auto& flag = *static_cast<std::shared_ptr<bool>*>(user);
        if (*flag || gtk_widget_get_root(widget) == nullptr) return G_SOURCE_REMOVE;
        ffi_guard([&] { adw_dialog_close(ADW_DIALOG(widget)); });
        return *flag ? G_SOURCE_REMOVE : G_SOURCE_CONTINUE;
      },
      data, [](gpointer user) { delete static_cast<std::shared_ptr<bool>*>(user); });
}

}  // namespace lumo::gtk
