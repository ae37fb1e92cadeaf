// Key presses on a focusable widget: the names come from the key-name table, keys it does not name
// and presses on a widget without the focus report nothing. A key that the node takes stops there;
// any other goes on to GTK (checked with real key presses under Xvfb).
#include <adwaita.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <optional>
#include <string>
#include <vector>

#include "event_capture.hpp"
#include "input/input.hpp"
#include "lumo/core/key_events.hpp"
#include "widgets/widgets.hpp"
#include "x_input.hpp"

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
  core::key_events::mark(core::NodeId::from_bits(3));
  core::key_events::mark(core::NodeId::from_bits(4));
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
    core::KeyModifiers modifiers;
  };
  using enum core::KeyModifiers;
  const Case cases[] = {
      {GDK_KEY_A, kShift, "A", Shift},
      {GDK_KEY_7, kNone, "7", None},
      {GDK_KEY_eacute, kNone, "\u00e9", None},
      {GDK_KEY_KP_Left, kShift, "ArrowLeft", Shift},
      {GDK_KEY_Left, GDK_CONTROL_MASK, "ArrowLeft", Control},
      {GDK_KEY_Down, GDK_ALT_MASK, "ArrowDown", Alt},
      {GDK_KEY_a, GDK_CONTROL_MASK, std::nullopt, None},
      {GDK_KEY_7, GDK_ALT_MASK, std::nullopt, None},
      {GDK_KEY_F5, kNone, std::nullopt, None},
      // Escape goes by its name (the charts clear their selection on it), with any modifier.
      {GDK_KEY_Escape, kNone, "Escape", None},
      {GDK_KEY_Escape, GDK_CONTROL_MASK, "Escape", Control},
      {GDK_KEY_Shift_L, kShift, std::nullopt, None},
      // Tab and Shift+Tab always move the focus, whoever takes keys.
      {GDK_KEY_Tab, kNone, std::nullopt, None},
      {GDK_KEY_ISO_Left_Tab, kShift, std::nullopt, None},
      // The page keys stay the page's (it scrolls) unless the node lists them.
      {GDK_KEY_Home, kNone, std::nullopt, None},
      {GDK_KEY_Page_Down, kNone, std::nullopt, None},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(gdk_keyval_name(c.keyval));
    capture.events.clear();
    // A reported key is handled; any other goes on to GTK.
    EXPECT_EQ(press(keys, c.keyval, c.state), c.key.has_value());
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
  EXPECT_FALSE(press(key_controller_of(other), GDK_KEY_x, kNone));
  EXPECT_TRUE(capture.of<core::ev::KeyPressed>().empty());

  // A node that takes only its activation keys (a row that opens on Enter or Space) reports
  // those and leaves the arrows to GTK (the list around it moves on them).
  core::key_events::unmark(core::NodeId::from_bits(3));
  core::key_events::mark_keys(core::NodeId::from_bits(3), {"\r", " "});
  capture.events.clear();
  EXPECT_TRUE(press(keys, GDK_KEY_Return, kNone));
  EXPECT_TRUE(press(keys, GDK_KEY_space, kNone));
  EXPECT_FALSE(press(keys, GDK_KEY_Down, kNone));
  EXPECT_FALSE(press(keys, GDK_KEY_x, kNone));
  EXPECT_EQ(capture.of<core::ev::KeyPressed>(),
            (std::vector<core::ev::KeyPressed>{{.key = "\r"}, {.key = " "}}));

  // A row among rows lists the page keys too, and gets them by name.
  core::key_events::add_keys(core::NodeId::from_bits(3), {"Home", "End", "PageUp", "PageDown"});
  capture.events.clear();
  EXPECT_TRUE(press(keys, GDK_KEY_KP_Home, kNone));
  EXPECT_TRUE(press(keys, GDK_KEY_Page_Up, kNone));
  EXPECT_TRUE(press(keys, GDK_KEY_Return, kNone));
  EXPECT_FALSE(press(keys, GDK_KEY_Down, kNone));
  EXPECT_EQ(capture.of<core::ev::KeyPressed>(),
            (std::vector<core::ev::KeyPressed>{{.key = "Home"}, {.key = "PageUp"}, {.key = "\r"}}));

  // A node that does not take key presses reports nothing and leaves every key to GTK.
  core::key_events::unmark(core::NodeId::from_bits(3));
  capture.events.clear();
  EXPECT_FALSE(press(keys, GDK_KEY_Left, kNone));
  EXPECT_FALSE(press(keys, GDK_KEY_7, kNone));
  EXPECT_TRUE(capture.of<core::ev::KeyPressed>().empty());
  core::key_events::unmark(core::NodeId::from_bits(4));
  gtk_window_destroy(GTK_WINDOW(window));
}

// Keys typed on the keyboard into a focused entry and a focused canvas: the node that takes key
// presses gets them and the widget does not; once it stops taking them, the entry types them.
// Real key presses reach the whole display: the test runs alone (RealInput*).
TEST(RealInputKeys, KeysTheNodeTakesStopBeforeTheWidgetsOwnHandling) {
  gtk_init();
  testing::XInput input;
  ASSERT_TRUE(input.usable()) << "needs X11 with XTEST (run under Xvfb)";
  EventCapture capture;
  constexpr std::uint64_t kEntry = 11, kCanvas = 12;
  GtkWidget* window = gtk_window_new();
  gtk_window_set_decorated(GTK_WINDOW(window), FALSE);
  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  GtkWidget* entry = gtk_entry_new();
  GtkWidget* canvas = widgets::create_canvas("lumo.canvas", core::Props{}, kCanvas);
  gtk_widget_set_size_request(canvas, 200, 100);
  gtk_box_append(GTK_BOX(box), entry);
  gtk_box_append(GTK_BOX(box), canvas);
  gtk_window_set_child(GTK_WINDOW(window), box);
  set_focusable(entry, kEntry, true);
  // A canvas is a focus stop once its piece makes it one (a chart with a name or with keys).
  EXPECT_FALSE(gtk_widget_get_focusable(canvas));
  set_focusable(canvas, kCanvas, true);
  gtk_window_present(GTK_WINDOW(window));
  ASSERT_TRUE(run_until([&] { return gtk_widget_get_height(canvas) > 0; }));
  // Keys go to the window under the pointer.
  input.move_to(entry, 10, 10);
  gtk_widget_grab_focus(entry);
  const auto keys_of = [&](std::uint64_t node) {
    std::vector<std::string> out;
    for (const auto& [n, p] : capture.events) {
      if (const auto* k = p.get_if<core::ev::KeyPressed>(); k && n == node) out.push_back(k->key);
    }
    return out;
  };
  const auto text = [&] { return std::string(gtk_editable_get_text(GTK_EDITABLE(entry))); };

  core::key_events::mark(core::NodeId::from_bits(kEntry));
  input.type(GDK_KEY_a);
  ASSERT_TRUE(run_until([&] { return !keys_of(kEntry).empty(); }));
  EXPECT_EQ(keys_of(kEntry), std::vector<std::string>{"a"});
  EXPECT_EQ(text(), "");

  // The node no longer takes keys: the entry types the next one, and nothing is reported.
  core::key_events::unmark(core::NodeId::from_bits(kEntry));
  input.type(GDK_KEY_b);
  ASSERT_TRUE(run_until([&] { return text() == "b"; }));
  EXPECT_EQ(keys_of(kEntry), std::vector<std::string>{"a"});

  // The canvas takes the focus at a click and reports the keys of its node.
  core::key_events::mark(core::NodeId::from_bits(kCanvas));
  input.move_to(canvas, 50, 50);
  input.click(1);
  ASSERT_TRUE(run_until([&] { return gtk_widget_is_focus(canvas); }));
  input.type(GDK_KEY_Left);
  ASSERT_TRUE(run_until([&] { return !keys_of(kCanvas).empty(); }));
  EXPECT_EQ(keys_of(kCanvas), std::vector<std::string>{"ArrowLeft"});
  // The arrow did not go on to move the focus either.
  EXPECT_TRUE(gtk_widget_is_focus(canvas));
  EXPECT_EQ(text(), "b");
  core::key_events::unmark(core::NodeId::from_bits(kCanvas));
  gtk_window_destroy(GTK_WINDOW(window));
}

}  // namespace
}  // namespace lumo::gtk
