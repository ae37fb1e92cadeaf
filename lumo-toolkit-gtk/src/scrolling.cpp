#include "lumo/gtk/scrolling.hpp"

#include <adwaita.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <cmath>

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

void move(GtkWidget* widget, GtkAdjustment* adjustment, double start, double extent,
          bool animated) {
  if (adjustment == nullptr || std::isnan(start) || std::isnan(extent)) return;
  const double value = gtk_adjustment_get_value(adjustment);
  const double page = gtk_adjustment_get_page_size(adjustment);
  // The adjustment's own bounds, so that a glide ends where a jump would.
  const double upper = gtk_adjustment_get_upper(adjustment) - page;
  const double lower = gtk_adjustment_get_lower(adjustment);
  const double target =
      std::clamp(reveal_value(start, extent, value, page), lower, std::max(lower, upper));
  stop_glide(adjustment);
  if (!animated || target == value) {
    gtk_adjustment_set_value(adjustment, target);
    return;
  }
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
