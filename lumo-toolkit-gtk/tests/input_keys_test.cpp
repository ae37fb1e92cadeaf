// Key presses on a focusable widget: the names come from the key-name table, keys it does not name
// and presses on a widget without the focus report nothing.
#include <adwaita.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <optional>
#include <string>

#include "event_capture.hpp"
#include "lumo/gtk/input.hpp"

namespace lumo::gtk {
namespace {

using testing::EventCapture;
using testing::run_until;

GtkEventController* key_controller_of(GtkWidget* widget) {
  GListModel* list = gtk_widget_observe_controllers(widget);
  GtkEventController* found = nullptr;
  for (guint i = 0; i < g_list_model_get_n_items(list) && found == nullptr; ++i) {
    auto* c = static_cast<GObject*>(g_list_model_get_item(list, i));
    if (GTK_IS_EVENT_CONTROLLER_KEY(c)) found = GTK_EVENT_CONTROLLER(c);
    g_object_unref(c);
  }
  g_object_unref(list);
  return found;
}

gboolean press(GtkEventController* keys, guint keyval, GdkModifierType state) {
  gboolean handled = FALSE;
  g_signal_emit_by_name(keys, "key-pressed", keyval, 0u, state, &handled);
  return handled;
}

TEST(GtkKeys, KeyEventsCarryTheTableNamesOnlyForTheFocusedWidget) {
  gtk_init();
  EventCapture capture;
  GtkWidget* window = gtk_window_new();
  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  GtkWidget* focused = gtk_button_new_with_label("focused");
  GtkWidget* other = gtk_button_new_with_label("other");
  gtk_box_append(GTK_BOX(box), focused);
  gtk_box_append(GTK_BOX(box), other);
  gtk_window_set_child(GTK_WINDOW(window), box);
  set_focusable(focused, 3, true);
  set_focusable(other, 4, true);
  gtk_window_present(GTK_WINDOW(window));
  ASSERT_TRUE(run_until([&] { return gtk_widget_get_mapped(focused); }));
  gtk_widget_grab_focus(focused);
  ASSERT_TRUE(gtk_widget_is_focus(focused));
  GtkEventController* keys = key_controller_of(focused);
  ASSERT_NE(keys, nullptr);

  const auto kShift = GDK_SHIFT_MASK;
  const auto kNone = static_cast<GdkModifierType>(0);
  struct Case {
    guint keyval;
    GdkModifierType state;
    std::optional<std::string> key;  // none: no event
    std::uint8_t modifiers;
  };
  const Case cases[] = {
      {GDK_KEY_A, kShift, "A", 1},
      {GDK_KEY_7, kNone, "7", 0},
      {GDK_KEY_eacute, kNone, "\u00e9", 0},
      {GDK_KEY_KP_Left, kShift, "ArrowLeft", 1},
      {GDK_KEY_Left, GDK_CONTROL_MASK, "ArrowLeft", 2},
      {GDK_KEY_Down, GDK_ALT_MASK, "ArrowDown", 4},
      {GDK_KEY_a, GDK_CONTROL_MASK, std::nullopt, 0},
      {GDK_KEY_7, GDK_ALT_MASK, std::nullopt, 0},
      {GDK_KEY_F5, kNone, std::nullopt, 0},
      // Escape goes by its name (the charts clear their selection on it), with any modifier.
      {GDK_KEY_Escape, kNone, "Escape", 0},
      {GDK_KEY_Escape, GDK_CONTROL_MASK, "Escape", 2},
      {GDK_KEY_Shift_L, kShift, std::nullopt, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(gdk_keyval_name(c.keyval));
    capture.events.clear();
    // Key handling goes on to GTK either way.
    EXPECT_FALSE(press(keys, c.keyval, c.state));
    const auto pressed = capture.of<core::ev::KeyPressed>();
    if (!c.key) {
      EXPECT_TRUE(pressed.empty());
      continue;
    }
    ASSERT_EQ(pressed.size(), 1u);
    EXPECT_EQ(capture.events[0].first, 3u);
    EXPECT_EQ(pressed[0], (core::ev::KeyPressed{.key = *c.key, .modifiers = c.modifiers}));
  }

  // The other widget's controller stays quiet while it does not have the focus.
  capture.events.clear();
  press(key_controller_of(other), GDK_KEY_x, kNone);
  EXPECT_TRUE(capture.of<core::ev::KeyPressed>().empty());
  gtk_window_destroy(GTK_WINDOW(window));
}

}  // namespace
}  // namespace lumo::gtk
