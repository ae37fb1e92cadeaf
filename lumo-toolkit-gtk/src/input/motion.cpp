// Opacity and transform animations, one-shot frame callbacks, reduced motion and two users of the
// frame clock and mapping: focus at first mapping, and closing a dialog until it has closed.

#include "lumo/gtk/motion.hpp"

#include <adwaita.h>
#include <gtk/gtk.h>

#include <memory>

#include "lumo/base/panic.hpp"
#include "lumo/gtk/input.hpp"
#include "lumo/gtk/signal.hpp"
#include "lumo/support/widget_hooks.hpp"

namespace lumo::gtk {
namespace {

// One reference to an animation; a replaced animation is skipped to its end first, so that only
// the newest one drives the widget.
class AnimationRef {
 public:
  AnimationRef() = default;
  explicit AnimationRef(AdwAnimation* animation) : animation_(animation) {}
  AnimationRef(const AnimationRef& other) : animation_(other.animation_) {
    if (animation_ != nullptr) g_object_ref(animation_);
  }
  AnimationRef& operator=(AnimationRef other) {
    std::swap(animation_, other.animation_);
    return *this;
  }
  ~AnimationRef() {
    if (animation_ != nullptr) g_object_unref(animation_);
  }
  [[nodiscard]] AdwAnimation* get() const { return animation_; }

 private:
  AdwAnimation* animation_ = nullptr;
};

struct TransformEntry {
  AnimationRef opacity;
  AnimationRef transform_animation;
  TransformValue transform;
};

support::StateMap<TransformEntry>& transforms() {
  thread_local support::StateMap<TransformEntry> table;
  return table;
}

AdwEasing easing_of(std::uint8_t curve) {
  switch (curve) {
    case 1: return ADW_EASE_IN_CUBIC;
    case 2: return ADW_EASE_OUT_CUBIC;
    case 3: return ADW_LINEAR;
    default: return ADW_EASE_IN_OUT_CUBIC;
  }
}

// Skips a replaced animation without letting its last frame overwrite the new value: its target
// is told to stop applying first.
void retire(AdwAnimation* animation, const std::shared_ptr<bool>& live) {
  if (live) *live = false;
  if (animation != nullptr) adw_animation_skip(animation);
}

// The `live` flag of each running animation, keyed by the animation.
std::shared_ptr<bool> live_flag(AdwAnimation* animation) {
  if (animation == nullptr) return nullptr;
  auto* flag =
      static_cast<std::shared_ptr<bool>*>(g_object_get_data(G_OBJECT(animation), "lumo-live"));
  return flag == nullptr ? nullptr : *flag;
}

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
  adw_timed_animation_set_easing(ADW_TIMED_ANIMATION(animation), easing_of(spec.curve));
  g_object_set_data_full(G_OBJECT(animation), "lumo-live", new std::shared_ptr<bool>(live),
                         [](gpointer p) { delete static_cast<std::shared_ptr<bool>*>(p); });
  return animation;
}

// Places the child of a GtkFixed at its origin with the transform about its pivot.
void apply_widget_transform(GtkWidget* fixed, GtkWidget* widget, const TransformValue& t,
                            double width, double height) {
  double x = 0, y = 0;
  if (auto* origin =
          static_cast<graphene_point_t*>(g_object_get_data(G_OBJECT(widget), "lumo-origin"))) {
    x = origin->x;
    y = origin->y;
  } else {
    gtk_fixed_get_child_position(GTK_FIXED(fixed), widget, &x, &y);
    auto* stored = new graphene_point_t{static_cast<float>(x), static_cast<float>(y)};
    g_object_set_data_full(G_OBJECT(widget), "lumo-origin", stored,
                           [](gpointer p) { delete static_cast<graphene_point_t*>(p); });
  }
  const float pivot_x = static_cast<float>(t.px * width);
  const float pivot_y = static_cast<float>(t.py * height);
  graphene_point_t to_pivot{static_cast<float>(x + t.tx) + pivot_x,
                            static_cast<float>(y + t.ty) + pivot_y};
  graphene_point_t back{-pivot_x, -pivot_y};
  GskTransform* transform = gsk_transform_translate(nullptr, &to_pivot);
  transform = gsk_transform_rotate(transform, static_cast<float>(t.rotation));
  transform = gsk_transform_scale(transform, static_cast<float>(t.sx), static_cast<float>(t.sy));
  transform = gsk_transform_translate(transform, &back);
  gtk_fixed_set_child_transform(GTK_FIXED(fixed), widget, transform);
  gsk_transform_unref(transform);
}

}  // namespace

TransformValue interpolate_transform(const TransformValue& from, const TransformValue& to,
                                     double p) {
  auto mix = [p](double a, double b) { return a + (b - a) * p; };
  return {mix(from.tx, to.tx),
          mix(from.ty, to.ty),
          mix(from.sx, to.sx),
          mix(from.sy, to.sy),
          mix(from.rotation, to.rotation),
          to.px,
          to.py};
}

void animate_opacity(GtkWidget* widget, std::optional<AnimationSpec> spec, double opacity) {
  TransformEntry entry = transforms().get(widget).value_or(TransformEntry{});
  if (!spec) {
    retire(entry.opacity.get(), live_flag(entry.opacity.get()));
    entry.opacity = AnimationRef();
    transforms().insert(widget, std::move(entry));
    gtk_widget_set_opacity(widget, opacity);
    return;
  }
  const double from = gtk_widget_get_opacity(widget);
  gtk_widget_set_opacity(widget, opacity);
  retire(entry.opacity.get(), live_flag(entry.opacity.get()));
  g_object_ref(widget);
  AdwAnimation* animation =
      make_timed_animation(widget, *spec, from, opacity,
                           [held = std::shared_ptr<GtkWidget>(widget, g_object_unref)](
                               double value) { gtk_widget_set_opacity(held.get(), value); });
  entry.opacity = AnimationRef(animation);
  transforms().insert(widget, std::move(entry));
  adw_animation_play(animation);
}

void animate_transform(GtkWidget* widget, const TransformValue& target,
                       std::optional<AnimationSpec> spec, double width, double height) {
  GtkWidget* parent = gtk_widget_get_parent(widget);
  if (parent == nullptr || !GTK_IS_FIXED(parent)) return;
  TransformEntry entry = transforms().get(widget).value_or(TransformEntry{});
  const TransformValue from = entry.transform;
  apply_widget_transform(parent, widget, target, width, height);
  retire(entry.transform_animation.get(), live_flag(entry.transform_animation.get()));
  entry.transform = target;
  if (!spec) {
    entry.transform_animation = AnimationRef();
    transforms().insert(widget, std::move(entry));
    return;
  }
  g_object_ref(parent);
  g_object_ref(widget);
  AdwAnimation* animation = make_timed_animation(
      widget, *spec, 0.0, 1.0,
      [fixed = std::shared_ptr<GtkWidget>(parent, g_object_unref),
       child = std::shared_ptr<GtkWidget>(widget, g_object_unref), from, target, width,
       height](double p) {
        if (gtk_widget_get_parent(child.get()) != fixed.get()) return;
        apply_widget_transform(fixed.get(), child.get(), interpolate_transform(from, target, p),
                               width, height);
      });
  entry.transform_animation = AnimationRef(animation);
  transforms().insert(widget, std::move(entry));
  adw_animation_play(animation);
}

std::optional<TransformValue> current_transform(GtkWidget* widget) {
  std::optional<TransformEntry> entry = transforms().get(widget);
  if (!entry) return std::nullopt;
  return entry->transform;
}

void forget_animations(GtkWidget* widget) {
  if (std::optional<TransformEntry> entry = transforms().remove(widget)) {
    retire(entry->opacity.get(), live_flag(entry->opacity.get()));
    retire(entry->transform_animation.get(), live_flag(entry->transform_animation.get()));
  }
}

namespace {

// A pending frame callback: cancelling removes it while it has not run and the widget lives.
class FrameCallback final : public core::TickHandle {
 public:
  FrameCallback(GtkWidget* widget, std::shared_ptr<bool> fired,
                std::shared_ptr<std::move_only_function<void(double)>> callback)
      : fired_(std::move(fired)), callback_(std::move(callback)) {
    g_weak_ref_init(&widget_, widget);
  }
  ~FrameCallback() override { g_weak_ref_clear(&widget_); }
  void set_id(guint id) { id_ = id; }
  void cancel() override {
    if (callback_) *callback_ = nullptr;  // dropped uncalled
    if (id_ != 0 && !*fired_) {
      if (auto* w = static_cast<GtkWidget*>(g_weak_ref_get(&widget_))) {
        gtk_widget_remove_tick_callback(w, id_);
        g_object_unref(w);
      }
    }
    id_ = 0;
  }

 private:
  GWeakRef widget_{};
  guint id_ = 0;
  std::shared_ptr<bool> fired_;
  std::shared_ptr<std::move_only_function<void(double)>> callback_;
};

class InertHandle final : public core::TickHandle {
 public:
  void cancel() override {}
};

struct TickData {
  std::shared_ptr<bool> fired;
  std::shared_ptr<std::move_only_function<void(double)>> callback;
};

}  // namespace

std::unique_ptr<core::TickHandle> add_frame_callback(
    GtkWidget* widget, std::move_only_function<void(double)> callback) {
  if (widget == nullptr) return std::make_unique<InertHandle>();
  auto fired = std::make_shared<bool>(false);
  auto fn = std::make_shared<std::move_only_function<void(double)>>(std::move(callback));
  auto handle = std::make_unique<FrameCallback>(widget, fired, fn);
  const guint id = gtk_widget_add_tick_callback(
      widget,
      [](GtkWidget*, GdkFrameClock* clock, gpointer data) -> gboolean {
        auto* d = static_cast<TickData*>(data);
        *d->fired = true;
        const double seconds = static_cast<double>(gdk_frame_clock_get_frame_time(clock)) / 1e6;
        // Taken out first: the callback may register another one.
        std::move_only_function<void(double)> run = std::move(*d->callback);
        *d->callback = nullptr;
        if (run) ffi_guard([&] { run(seconds); });
        return G_SOURCE_REMOVE;
      },
      new TickData{fired, fn}, [](gpointer data) { delete static_cast<TickData*>(data); });
  handle->set_id(id);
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
