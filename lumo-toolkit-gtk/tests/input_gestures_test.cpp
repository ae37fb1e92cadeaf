#include <adwaita.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include "event_capture.hpp"
#include "lumo/gtk/input.hpp"
#include "lumo/gtk/motion.hpp"
#include "lumo/support/widget_hooks.hpp"

namespace lumo::gtk {
namespace {

using testing::EventCapture;
using testing::run_until;

template <class T>
T* controller_of(GtkWidget* widget) {
  GListModel* list = gtk_widget_observe_controllers(widget);
  T* found = nullptr;
  for (guint i = 0; i < g_list_model_get_n_items(list) && found == nullptr; ++i) {
    auto* c = static_cast<GObject*>(g_list_model_get_item(list, i));
    if (G_TYPE_CHECK_INSTANCE_TYPE(c, g_type_from_name(T::type_name)))
      found = reinterpret_cast<T*>(c);
    g_object_unref(c);
  }
  g_object_unref(list);
  return found;
}
struct Drag {
  static constexpr const char* type_name = "GtkGestureDrag";
};
struct Scroll {
  static constexpr const char* type_name = "GtkEventControllerScroll";
};
struct Motion {
  static constexpr const char* type_name = "GtkEventControllerMotion";
};
struct Key {
  static constexpr const char* type_name = "GtkEventControllerKey";
};

TEST(GtkInput, PanReportsStartPlusOffsetInThreePhases) {
  gtk_init();
  EventCapture capture;
  GtkWidget* box = g_object_ref_sink(gtk_box_new(GTK_ORIENTATION_VERTICAL, 0));
  add_gesture(box, 7, 2);
  add_gesture(box, 7, 2);  // installed once
  auto* drag = controller_of<Drag>(box);
  ASSERT_NE(drag, nullptr);
  g_signal_emit_by_name(drag, "drag-begin", 10.0, 20.0);
  g_signal_emit_by_name(drag, "drag-update", 5.0, -3.0);
  g_signal_emit_by_name(drag, "drag-end", 5.0, -3.0);
  const std::vector<core::ev::Dragged> expected{
      {10, 20, 0, 0, 0}, {15, 17, 5, -3, 1}, {15, 17, 5, -3, 2}};
  EXPECT_EQ(capture.of<core::ev::Dragged>(), expected);
  for (const auto& [node, p] : capture.events) EXPECT_EQ(node, 7u);
  g_object_unref(box);
}

TEST(GtkInput, ScrollOnWidgetLetsVerticalPassAndReportsHorizontalWheelSteps) {
  gtk_init();
  EventCapture capture;
  GtkWidget* box = g_object_ref_sink(gtk_box_new(GTK_ORIENTATION_VERTICAL, 0));
  GtkWidget* canvas = g_object_ref_sink(gtk_drawing_area_new());
  add_gesture(box, 1, 5);
  add_gesture(canvas, 2, 5);
  struct Case {
    GtkWidget* widget;
    double dx, dy;
    gboolean handled;
  };
  const Case cases[] = {
      {box, 0, 1, FALSE},  // mostly vertical: goes on to the scrollable ancestor
      {box, 1, 0, TRUE},
      {canvas, 0, 1, TRUE},
  };
  for (const Case& c : cases) {
    gboolean handled = FALSE;
    g_signal_emit_by_name(controller_of<Scroll>(c.widget), "scroll", c.dx, c.dy, &handled);
    EXPECT_EQ(handled, c.handled);
  }
  const std::vector<core::ev::Scrolled> expected{{-40, 0, 0, 0, 1}, {0, -40, 0, 0, 1}};
  EXPECT_EQ(capture.of<core::ev::Scrolled>(), expected);
  g_object_unref(box);
  g_object_unref(canvas);
}

TEST(GtkInput, HoverLeaveReportsLastPositionAndGesturesComeBackAfterUnmount) {
  gtk_init();
  EventCapture capture;
  GtkWidget* box = g_object_ref_sink(gtk_box_new(GTK_ORIENTATION_VERTICAL, 0));
  add_gesture(box, 3, 3);
  auto* motion = controller_of<Motion>(box);
  g_signal_emit_by_name(motion, "enter", 1.0, 2.0);
  g_signal_emit_by_name(motion, "motion", 4.0, 6.0);
  g_signal_emit_by_name(motion, "leave");
  const std::vector<core::ev::Hovered> expected{{1, 2, 0}, {4, 6, 1}, {4, 6, 2}};
  EXPECT_EQ(capture.of<core::ev::Hovered>(), expected);
  // After the widget hooks ran for it, the same address may take the kind again.
  support::run_widget_hooks(box);
  add_gesture(box, 3, 3);
  GListModel* list = gtk_widget_observe_controllers(box);
  int motions = 0;
  for (guint i = 0; i < g_list_model_get_n_items(list); ++i) {
    auto* c = static_cast<GObject*>(g_list_model_get_item(list, i));
    motions += GTK_IS_EVENT_CONTROLLER_MOTION(c) ? 1 : 0;
    g_object_unref(c);
  }
  g_object_unref(list);
  EXPECT_EQ(motions, 2);
  g_object_unref(box);
}

TEST(GtkInput, FocusRequestedWhileHiddenIsTakenOnFirstMappingOnly) {
  gtk_init();
  EventCapture capture;
  GtkWidget* window = gtk_window_new();
  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  GtkWidget* first = gtk_button_new_with_label("first");
  GtkWidget* second = gtk_button_new_with_label("second");
  gtk_box_append(GTK_BOX(box), first);
  gtk_box_append(GTK_BOX(box), second);
  gtk_window_set_child(GTK_WINDOW(window), box);
  set_focusable(second, 9, true);
  focus_widget(second, true);  // not mapped yet
  gtk_window_present(GTK_WINDOW(window));
  ASSERT_TRUE(run_until([&] { return gtk_widget_has_focus(second); }));
  EXPECT_FALSE(capture.of<core::ev::FocusChanged>().empty());
  gtk_widget_grab_focus(first);
  gtk_widget_set_visible(second, FALSE);
  gtk_widget_set_visible(second, TRUE);
  ASSERT_TRUE(run_until([&] { return gtk_widget_get_mapped(second); }));
  EXPECT_TRUE(gtk_widget_has_focus(first));
  focus_widget(first, false);
  EXPECT_EQ(gtk_root_get_focus(GTK_ROOT(window)), nullptr);
  gtk_window_destroy(GTK_WINDOW(window));
}

TEST(GtkInput, SecureEntryHidesTextAndTakesPinOrPasswordPurpose) {
  gtk_init();
  GtkWidget* entry = g_object_ref_sink(gtk_entry_new());
  struct Case {
    core::TextFieldOptions options;
    GtkInputPurpose purpose;
    unsigned hints;
    bool visible;
    int max_length;
  };
  const Case cases[] = {
      {{.max_length = 100000, .secure = true, .input_kind = 5},
       GTK_INPUT_PURPOSE_PIN,
       3074,
       false,
       65535},
      {{.secure = true, .input_kind = 2}, GTK_INPUT_PURPOSE_PASSWORD, 3074, false, 0},
      {{.input_kind = 2}, GTK_INPUT_PURPOSE_EMAIL, 1034, true, 0},
      {{.max_length = 12, .input_kind = 1}, GTK_INPUT_PURPOSE_NAME, 34, true, 12},
  };
  for (const Case& c : cases) {
    configure_entry(entry, c.options);
    EXPECT_EQ(gtk_entry_get_input_purpose(GTK_ENTRY(entry)), c.purpose);
    EXPECT_EQ(static_cast<unsigned>(gtk_entry_get_input_hints(GTK_ENTRY(entry))), c.hints);
    EXPECT_EQ(gtk_entry_get_visibility(GTK_ENTRY(entry)), c.visible);
    EXPECT_EQ(gtk_entry_get_max_length(GTK_ENTRY(entry)), c.max_length);
  }
  g_object_unref(entry);
}

TEST(GtkMotion, OpacityIsSetAtOnceThenAnimatedAndReplacedFromCurrentValue) {
  gtk_init();
  GtkWidget* window = gtk_window_new();
  GtkWidget* label = gtk_label_new("fade");
  gtk_window_set_child(GTK_WINDOW(window), label);
  gtk_window_present(GTK_WINDOW(window));
  animate_opacity(label, AnimationSpec{.curve = 3, .duration_ms = 200}, 0.0);
  // The final value first; the running animation then drives it from 1 back down to 0.
  EXPECT_TRUE(run_until([&] {
    const double o = gtk_widget_get_opacity(label);
    return o > 0.0 && o < 1.0;
  }));
  EXPECT_TRUE(run_until([&] { return gtk_widget_get_opacity(label) == 0.0; }));
  animate_opacity(label, std::nullopt, 0.5);
  EXPECT_NEAR(gtk_widget_get_opacity(label), 0.5, 1.0 / 255);  // GTK keeps 8 bits
  gtk_window_destroy(GTK_WINDOW(window));
}

TEST(GtkMotion, TransformAtHalfProgressAndOnlyInsideFixed) {
  gtk_init();
  const TransformValue identity{};
  const TransformValue target{
      .tx = 100, .ty = 0, .sx = 1, .sy = 1, .rotation = 0, .px = 0, .py = 0};
  EXPECT_EQ(interpolate_transform(identity, target, 0.5), (TransformValue{50, 0, 1, 1, 0, 0, 0}));

  GtkWidget* fixed = g_object_ref_sink(gtk_fixed_new());
  GtkWidget* child = gtk_label_new("x");
  gtk_fixed_put(GTK_FIXED(fixed), child, 0, 0);
  animate_transform(child, target, std::nullopt, 40, 20);
  EXPECT_EQ(current_transform(child), target);
  GskTransform* applied = gtk_fixed_get_child_transform(GTK_FIXED(fixed), child);
  graphene_point_t origin{0, 0}, moved{};
  gsk_transform_transform_point(applied, &origin, &moved);
  EXPECT_FLOAT_EQ(moved.x, 100);
  EXPECT_FLOAT_EQ(moved.y, 0);

  GtkWidget* box = g_object_ref_sink(gtk_box_new(GTK_ORIENTATION_VERTICAL, 0));
  GtkWidget* boxed = gtk_label_new("y");
  gtk_box_append(GTK_BOX(box), boxed);
  animate_transform(boxed, target, std::nullopt, 40, 20);
  EXPECT_FALSE(current_transform(boxed).has_value());
  g_object_unref(fixed);
  g_object_unref(box);
}

TEST(GtkMotion, FrameCallbackRunsOnceAndACancelledOneNever) {
  gtk_init();
  GtkWidget* window = gtk_window_new();
  GtkWidget* label = gtk_label_new("tick");
  gtk_window_set_child(GTK_WINDOW(window), label);
  gtk_window_present(GTK_WINDOW(window));
  int runs = 0, cancelled_runs = 0;
  auto handle = add_frame_callback(label, [&](double seconds) {
    EXPECT_GT(seconds, 0);
    ++runs;
  });
  auto cancelled = add_frame_callback(label, [&](double) { ++cancelled_runs; });
  cancelled->cancel();
  // A third callback re-registers itself once, so two more frames pass after the first.
  int frames = 0;
  std::unique_ptr<core::TickHandle> again;
  auto counter = add_frame_callback(label, [&](double) {
    ++frames;
    again = add_frame_callback(label, [&](double) { ++frames; });
  });
  ASSERT_TRUE(run_until([&] { return frames == 2; }));
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(cancelled_runs, 0);
  handle->cancel();  // after the frame: nothing left to remove
  gtk_window_destroy(GTK_WINDOW(window));
}

TEST(GtkMotion, ReducedMotionFollowsTheAnimationsSetting) {
  gtk_init();
  GtkSettings* settings = gtk_settings_get_default();
  g_object_set(settings, "gtk-enable-animations", FALSE, nullptr);
  EXPECT_TRUE(reduced_motion());
  g_object_set(settings, "gtk-enable-animations", TRUE, nullptr);
  EXPECT_FALSE(reduced_motion());
}

}  // namespace
}  // namespace lumo::gtk
