#include "scrolling.hpp"

#include <adwaita.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <cmath>

#include "flag_scope.hpp"
#include "signal.hpp"

namespace lumo::gtk {
namespace {

constexpr guint kGlideMs = 250;
// Where a running glide lives on its adjustment; replacing or finalizing the adjustment drops it.
constexpr char kGlideKey[] = "lumo-scroll-glide";

void stop_glide(GtkAdjustment* adjustment) {
  if (auto* glide =
          static_cast<AdwAnimation*>(g_object_get_data(G_OBJECT(adjustment), kGlideKey))) {
    adw_animation_pause(glide);
  }
  g_object_set_data(G_OBJECT(adjustment), kGlideKey, nullptr);
}

// A jump that the adjustment's bounds cut short because the content has grown but not yet been
// allocated (the layout has just asked for its new size): the value wanted is kept on the
// adjustment and tried once more, as far as the new bounds allow, when they next change (the
// scrolled window's next allocation). Any other move of the value drops it first, so the view never
// jumps under the user.
struct PendingJump {
  double target = 0;
  bool applying = false;
};
constexpr char kPendingKey[] = "lumo-scroll-pending";
constexpr char kWatchedKey[] = "lumo-scroll-watched";

PendingJump* pending_of(GtkAdjustment* adjustment) {
  return static_cast<PendingJump*>(g_object_get_data(G_OBJECT(adjustment), kPendingKey));
}

void drop_pending(GtkAdjustment* adjustment) {
  g_object_set_data(G_OBJECT(adjustment), kPendingKey, nullptr);
}

double max_value(GtkAdjustment* adjustment) {
  return std::max(gtk_adjustment_get_lower(adjustment),
                  gtk_adjustment_get_upper(adjustment) - gtk_adjustment_get_page_size(adjustment));
}

void watch_bounds(GtkAdjustment* adjustment) {
  if (g_object_get_data(G_OBJECT(adjustment), kWatchedKey) != nullptr) return;
  g_object_set_data(G_OBJECT(adjustment), kWatchedKey, GINT_TO_POINTER(1));
  connect<void(GtkAdjustment*)>(adjustment, "changed", [](GtkAdjustment* a) {
    PendingJump* pending = pending_of(a);
    if (pending == nullptr) return;
    {
      const FlagScope applying(pending->applying);
      gtk_adjustment_set_value(a, std::min(pending->target, max_value(a)));
    }
    drop_pending(a);
  });
  connect<void(GtkAdjustment*)>(adjustment, "value-changed", [](GtkAdjustment* a) {
    if (PendingJump* pending = pending_of(a); pending != nullptr && !pending->applying) {
      drop_pending(a);
    }
  });
}

void jump(GtkAdjustment* adjustment, double wanted, double target) {
  drop_pending(adjustment);
  gtk_adjustment_set_value(adjustment, target);
  if (wanted <= target) return;
  watch_bounds(adjustment);
  g_object_set_data_full(G_OBJECT(adjustment), kPendingKey, new PendingJump{wanted},
                         [](gpointer data) { delete static_cast<PendingJump*>(data); });
}

void move(GtkWidget* widget, GtkAdjustment* adjustment, double start, double extent,
          bool animated) {
  if (adjustment == nullptr || std::isnan(start) || std::isnan(extent)) return;
  const double value = gtk_adjustment_get_value(adjustment);
  const double page = gtk_adjustment_get_page_size(adjustment);
  // The adjustment's own bounds, so that a glide ends where a jump would.
  const double upper = gtk_adjustment_get_upper(adjustment) - page;
  const double lower = gtk_adjustment_get_lower(adjustment);
  const double wanted = reveal_value(start, extent, value, page);
  const double target = std::clamp(wanted, lower, std::max(lower, upper));
  stop_glide(adjustment);
  if (!animated || target == value) {
    jump(adjustment, wanted, target);
    return;
  }
  drop_pending(adjustment);
  AdwAnimationTarget* property = adw_property_animation_target_new(G_OBJECT(adjustment), "value");
  AdwAnimation* glide = adw_timed_animation_new(widget, value, target, kGlideMs, property);
  adw_timed_animation_set_easing(ADW_TIMED_ANIMATION(glide), ADW_EASE_OUT_CUBIC);
  g_object_set_data_full(G_OBJECT(adjustment), kGlideKey, glide, g_object_unref);
  adw_animation_play(glide);
}

}  // namespace

double reveal_value(double start, double extent, double value, double page) {
  if (start + extent > value + page) return std::min(start, start + extent - page);
  return std::min(start, value);
}

void scroll_to_rect(GtkWidget* widget, core::Rect rect, bool animated) {
  if (widget == nullptr || !GTK_IS_SCROLLED_WINDOW(widget)) return;
  auto* scrolled = GTK_SCROLLED_WINDOW(widget);
  move(widget, gtk_scrolled_window_get_vadjustment(scrolled), rect.y, rect.height, animated);
  move(widget, gtk_scrolled_window_get_hadjustment(scrolled), rect.x, rect.width, animated);
}

bool scroll_animation_running(GtkAdjustment* adjustment) {
  auto* glide = static_cast<AdwAnimation*>(g_object_get_data(G_OBJECT(adjustment), kGlideKey));
  return glide != nullptr && adw_animation_get_state(glide) == ADW_ANIMATION_PLAYING;
}

}  // namespace lumo::gtk
