#include <adwaita.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include "event_capture.hpp"
#include "input/input.hpp"
#include "input/motion.hpp"
#include "lumo/gtk/gtk_renderer.hpp"
#include "lumo/gtk/renderers.hpp"
#include "lumo/support/widget_hooks.hpp"

namespace lumo::gtk {
namespace {

using testing::EventCapture;
using testing::run_until;
using enum core::GesturePhase;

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
      {10, 20, 0, 0, Began}, {15, 17, 5, -3, Changed}, {15, 17, 5, -3, Ended}};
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
  const std::vector<core::ev::Scrolled> expected{{-40, 0, 0, 0, Changed}, {0, -40, 0, 0, Changed}};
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
  const std::vector<core::ev::Hovered> expected{{1, 2, Began}, {4, 6, Changed}, {4, 6, Ended}};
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
      {{.max_length = 100000, .secure = true, .input_kind = core::TextContent::Digits},
       GTK_INPUT_PURPOSE_PIN,
       3074,
       false,
       65535},
      {{.secure = true, .input_kind = core::TextContent::Email},
       GTK_INPUT_PURPOSE_PASSWORD,
       3074,
       false,
       0},
      {{.input_kind = core::TextContent::Email}, GTK_INPUT_PURPOSE_EMAIL, 1034, true, 0},
      {{.max_length = 12, .input_kind = core::TextContent::Name},
       GTK_INPUT_PURPOSE_NAME,
       34,
       true,
       12},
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

// The entry's maximum length counts code points, but an insertion that does not fit is cut before
// the cluster that would be split, never inside it.
TEST(GtkInput, MaxLengthNeverSplitsAGraphemeCluster) {
  gtk_init();
  const std::string family =
      "\xf0\x9f\x91\xa8\xe2\x80\x8d\xf0\x9f\x91\xa9\xe2\x80\x8d\xf0\x9f\x91\xa7"
      "\xe2\x80\x8d\xf0\x9f\x91\xa6";  // man ZWJ woman ZWJ girl ZWJ boy: 7 code points
  struct Case {
    const char* name;
    std::uint32_t max;
    std::string before;
    std::string inserted;
    std::string shown;
  };
  const Case cases[] = {
      {"cluster past the limit", 3, "", "a" + family, "a"},
      {"cluster that fits", 8, "", "a" + family + "b", "a" + family},
      {"room left by earlier text", 9, "xy", family + "z", "xy" + family},
      {"no room for the cluster", 4, "xy", family, "xy"},
      {"plain text is cut by code points", 3, "", "abcd", "abc"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GtkWidget* entry = g_object_ref_sink(gtk_entry_new());
    configure_entry(entry, {.max_length = c.max});
    gtk_editable_set_text(GTK_EDITABLE(entry), c.before.c_str());
    int position = -1;
    gtk_editable_insert_text(GTK_EDITABLE(entry), c.inserted.c_str(),
                             static_cast<int>(c.inserted.size()), &position);
    EXPECT_EQ(std::string(gtk_editable_get_text(GTK_EDITABLE(entry))), c.shown);
    g_object_unref(entry);
  }
}

TEST(GtkMotion, OpacityIsSetAtOnceThenAnimatedAndReplacedFromCurrentValue) {
  gtk_init();
  GtkWidget* window = gtk_window_new();
  GtkWidget* label = gtk_label_new("fade");
  gtk_window_set_child(GTK_WINDOW(window), label);
  gtk_window_present(GTK_WINDOW(window));
  // A long fade, so that a loaded machine still sees frames in the middle of it.
  animate_opacity(label, AnimationSpec{.curve = 3, .duration_ms = 60000}, 0.0);
  // The final value first; the running animation then drives it from 1 back down to 0.
  EXPECT_TRUE(run_until([&] {
    const double o = gtk_widget_get_opacity(label);
    return o > 0.0 && o < 1.0;
  }));
  // Without a spec the value is set at once and the running fade no longer drives it.
  animate_opacity(label, std::nullopt, 0.5);
  EXPECT_NEAR(gtk_widget_get_opacity(label), 0.5, 1.0 / 255);  // GTK keeps 8 bits
  int frames = 0;
  const guint tick = gtk_widget_add_tick_callback(
      label,
      [](GtkWidget*, GdkFrameClock*, gpointer data) -> gboolean {
        ++*static_cast<int*>(data);
        return G_SOURCE_CONTINUE;
      },
      &frames, nullptr);
  EXPECT_TRUE(run_until([&] { return frames >= 3; }));
  gtk_widget_remove_tick_callback(label, tick);
  EXPECT_NEAR(gtk_widget_get_opacity(label), 0.5, 1.0 / 255);
  gtk_window_destroy(GTK_WINDOW(window));
}

// Where the child transform of a GtkFixed child puts the child's own point (x, y).
graphene_point_t placed(GtkWidget* fixed, GtkWidget* child, float x = 0, float y = 0) {
  GskTransform* applied = gtk_fixed_get_child_transform(GTK_FIXED(fixed), child);
  const graphene_point_t from{x, y};
  graphene_point_t to{};
  gsk_transform_transform_point(applied, &from, &to);
  return to;
}

// Hands the animation's callback target the value p, as a frame at progress p would: a timed
// animation from p to p skipped to its end (reset first, since a finished one skips no more).
void drive_to(AdwAnimation* animation, double p) {
  adw_animation_reset(animation);
  adw_timed_animation_set_value_from(ADW_TIMED_ANIMATION(animation), p);
  adw_timed_animation_set_value_to(ADW_TIMED_ANIMATION(animation), p);
  adw_animation_skip(animation);
}

// A shown window whose content is a GtkFixed holding one label at the cell origin (10, 5).
struct FixedScene {
  GtkWidget* window = gtk_window_new();
  GtkWidget* fixed = gtk_fixed_new();
  GtkWidget* child = gtk_label_new("moving");
  FixedScene() {
    gtk_window_set_child(GTK_WINDOW(window), fixed);
    gtk_fixed_put(GTK_FIXED(fixed), child, 10, 5);
    record_cell_origin(child, 10, 5);
    gtk_window_present(GTK_WINDOW(window));
    run_until([&] { return gtk_widget_get_mapped(child); });
  }
  ~FixedScene() { gtk_window_destroy(GTK_WINDOW(window)); }
};

TEST(GtkMotion, CurveCodesPickTheEasing) {
  struct Case {
    std::uint8_t curve;
    AdwEasing easing;
  };
  const Case cases[] = {{0, ADW_LINEAR},         {1, ADW_EASE_IN_CUBIC},
                        {2, ADW_EASE_OUT_CUBIC}, {3, ADW_EASE_IN_OUT_CUBIC},
                        {4, ADW_EASE_OUT_BACK},  {200, ADW_EASE_IN_OUT_CUBIC}};
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.curve));
    EXPECT_EQ(easing_of_curve(c.curve), static_cast<int>(c.easing));
  }
  EXPECT_EQ(animation_spec_of(nullptr), std::nullopt);
  EXPECT_EQ(animation_spec_of(
                std::make_shared<const core::Transition>(core::Transition::spring(0.6, 0.86, 600))),
            (AnimationSpec{.curve = 4, .duration_ms = 600}));
}

// From the identity to translation (100, 0) about the pivot (0, 0): half way the widget sits at
// (50, 0) from its cell origin. A second animation started before the first ends runs from the
// first one's target, not from where the widget is drawn at that moment; the first is stopped.
TEST(GtkMotion, TransformAnimationRunsFromTheStoredTarget) {
  gtk_init();
  FixedScene scene;
  const AnimationSpec slow{.curve = 0, .duration_ms = 60000};
  const core::Transform right{.translation_x = 100, .pivot_x = 0, .pivot_y = 0};
  animate_transform(scene.child, right, slow, 40, 20);
  EXPECT_EQ(current_transform(scene.child), right);
  AdwAnimation* first = transform_animation_of(scene.child);
  ASSERT_NE(first, nullptr);
  g_object_ref(first);
  drive_to(first, 0.5);
  EXPECT_FLOAT_EQ(placed(scene.fixed, scene.child).x, 60);
  EXPECT_FLOAT_EQ(placed(scene.fixed, scene.child).y, 5);

  const core::Transform down{.translation_y = 40, .pivot_x = 0, .pivot_y = 0};
  animate_transform(scene.child, down, slow, 40, 20);
  EXPECT_EQ(adw_animation_get_state(first), ADW_ANIMATION_FINISHED);
  AdwAnimation* second = transform_animation_of(scene.child);
  ASSERT_NE(second, first);
  drive_to(second, 0.0);
  EXPECT_FLOAT_EQ(placed(scene.fixed, scene.child).x, 110);
  EXPECT_FLOAT_EQ(placed(scene.fixed, scene.child).y, 5);
  drive_to(second, 0.25);
  EXPECT_FLOAT_EQ(placed(scene.fixed, scene.child).x, 85);
  EXPECT_FLOAT_EQ(placed(scene.fixed, scene.child).y, 15);

  // Unmounting forgets the widget's transform and origin.
  support::run_widget_hooks(scene.child);
  EXPECT_EQ(current_transform(scene.child), std::nullopt);
  EXPECT_EQ(cell_origin_of(scene.child), std::nullopt);
  EXPECT_EQ(transform_animation_of(scene.child), nullptr);
  g_object_unref(first);
}

// Rotation and scale turn about the pivot, a fraction of the frame size, or of the allocated size
// when the frame is 0 x 0. The identity is a plain move to the cell origin.
TEST(GtkMotion, TransformTurnsAboutThePivotAndTheIdentityOnlyMoves) {
  gtk_init();
  FixedScene scene;
  const core::Transform quarter{.scale_x = 2, .rotation = 90, .pivot_x = 0.5, .pivot_y = 0.5};
  animate_transform(scene.child, quarter, std::nullopt, 40, 20);
  // The pivot (20, 10) stays put; the point (40, 10) turns to below it, twice as far.
  EXPECT_NEAR(placed(scene.fixed, scene.child, 20, 10).x, 30, 1e-4);
  EXPECT_NEAR(placed(scene.fixed, scene.child, 20, 10).y, 15, 1e-4);
  EXPECT_NEAR(placed(scene.fixed, scene.child, 40, 10).x, 30, 1e-4);
  EXPECT_NEAR(placed(scene.fixed, scene.child, 40, 10).y, 55, 1e-4);

  animate_transform(scene.child, core::Transform{}, std::nullopt, 0, 0);
  GskTransform* identity = gtk_fixed_get_child_transform(GTK_FIXED(scene.fixed), scene.child);
  EXPECT_EQ(gsk_transform_get_category(identity), GSK_TRANSFORM_CATEGORY_2D_TRANSLATE);
  EXPECT_FLOAT_EQ(placed(scene.fixed, scene.child).x, 10);
  EXPECT_FLOAT_EQ(placed(scene.fixed, scene.child).y, 5);

  // Without a frame size the allocated size gives the pivot.
  gtk_widget_set_size_request(scene.child, 60, 30);
  run_until([&] { return gtk_widget_get_width(scene.child) == 60; });
  animate_transform(scene.child, core::Transform{.rotation = 180}, std::nullopt, 0, 0);
  EXPECT_NEAR(placed(scene.fixed, scene.child).x, 70, 1e-4);
  EXPECT_NEAR(placed(scene.fixed, scene.child).y, 35, 1e-4);
}

// The renderer's entry points: a transition animates, reduced motion sets at once, and a widget
// whose parent is not a GtkFixed is left alone.
TEST(GtkMotion, RendererAnimatesWithTheTransitionUnlessMotionIsReduced) {
  gtk_init();
  FixedScene scene;
  auto renderer = make_gtk_renderer(std::make_shared<GtkHost>());
  const core::WidgetRef child = wrap_widget(scene.child);
  const auto transition = std::make_shared<const core::Transition>(
      core::Transition{.curve = core::Curve::Linear, .duration_ms = 60000});
  const core::Transform right{.translation_x = 100, .pivot_x = 0, .pivot_y = 0};
  GtkSettings* settings = gtk_settings_get_default();

  g_object_set(settings, "gtk-enable-animations", FALSE, nullptr);
  renderer->animate_widget_transform(child, right, transition, 40, 20);
  renderer->animate_widget_opacity(child, transition, 0.0);
  EXPECT_EQ(transform_animation_of(scene.child), nullptr);
  EXPECT_FLOAT_EQ(placed(scene.fixed, scene.child).x, 110);
  EXPECT_EQ(gtk_widget_get_opacity(scene.child), 0.0);

  g_object_set(settings, "gtk-enable-animations", TRUE, nullptr);
  renderer->animate_widget_transform(child, core::Transform{}, transition, 40, 20);
  AdwAnimation* running = transform_animation_of(scene.child);
  ASSERT_NE(running, nullptr);
  EXPECT_EQ(adw_timed_animation_get_duration(ADW_TIMED_ANIMATION(running)), 60000u);
  EXPECT_EQ(adw_timed_animation_get_easing(ADW_TIMED_ANIMATION(running)), ADW_LINEAR);
  drive_to(running, 0.5);
  EXPECT_FLOAT_EQ(placed(scene.fixed, scene.child).x, 60);

  GtkWidget* box = g_object_ref_sink(gtk_box_new(GTK_ORIENTATION_VERTICAL, 0));
  GtkWidget* boxed = gtk_label_new("y");
  gtk_box_append(GTK_BOX(box), boxed);
  renderer->animate_widget_transform(wrap_widget(boxed), right, transition, 40, 20);
  EXPECT_EQ(current_transform(boxed), std::nullopt);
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
