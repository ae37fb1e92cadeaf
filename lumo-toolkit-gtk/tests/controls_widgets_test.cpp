/*
 * Drives the GTK pickers, text area, stepper, time and combo controls and checks the rule they
 * share: a change sent by the core is silent, while a change made on the widget itself is reported
 * as an event. Tests play the core through the update functions and the user through direct GTK
 * calls or signals, then compare what EventCapture recorded. Small helpers walk the widget tree to
 * reach the inner buttons, labels and controllers. Where a control applies a change later,
 * run_until turns the main loop until the result shows.
 */
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <string>
#include <vector>

#include "controls/controls.hpp"
#include "controls/picker.hpp"
#include "controls/text_area.hpp"
#include "event_capture.hpp"
#include "lumo/base/panic.hpp"

namespace lumo::gtk {
namespace {

using testing::EventCapture;
using testing::run_until;

// Counts from zero. The walk has no check for the end, so n must be below the number of children.
GtkWidget* nth_child(GtkWidget* box, int n) {
  GtkWidget* c = gtk_widget_get_first_child(box);
  while (n-- > 0) c = gtk_widget_get_next_sibling(c);
  return c;
}

TEST(GtkPicker, ProgrammaticChangesAreSilentAndAClickReportsOnce) {
  gtk_init();
  EventCapture capture;
  // A new widget has a floating reference and no parent here to take it. Sinking it makes the test
  // the owner, and the unref at the end releases it.
  GtkWidget* seg = g_object_ref_sink(
      build_picker(PickerSpec{{"1D", "1W", "1M"}, 1, true, core::PickerStyle::Segmented}, 4));
  ASSERT_TRUE(gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(nth_child(seg, 1))));
  // Moves the active position to 2, so the two options that follow leave it out of range and it
  // must fall back to 1.
  update_picker(seg, core::PickerUpdate{core::PickerUpdate::Selected{2}});
  update_picker(seg, core::PickerUpdate{core::PickerUpdate::Options{{"Day", "Week"}}});
  // Shrunk below the active position: the last remaining option is active.
  EXPECT_EQ(picker_selected_label(seg), "Week");
  EXPECT_TRUE(capture.events.empty());
  gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(nth_child(seg, 0)), TRUE);  // a user click
  // Only the clicked segment reports, with its position 0; "Week" losing its active state must not
  // add a second event.
  EXPECT_EQ(capture.of<core::ev::Selected>(), std::vector<core::ev::Selected>{{0}});

  // Built empty, the radio list still shows options that arrive later; the empty picker is
  // insensitive until then.
  GtkWidget* radio =
      g_object_ref_sink(build_picker(PickerSpec{{}, 0, true, core::PickerStyle::RadioButtons}, 5));
  EXPECT_FALSE(gtk_widget_get_sensitive(radio));
  update_picker(radio, core::PickerUpdate{core::PickerUpdate::Options{{"a", "b"}}});
  EXPECT_EQ(picker_selected_label(radio), "a");
  EXPECT_TRUE(gtk_widget_get_sensitive(radio));
  g_object_unref(seg);
  g_object_unref(radio);
}

TEST(GtkPicker, DropDownOptionsApplyOnIdleBeforeALaterSelection) {
  gtk_init();
  EventCapture capture;
  GtkWidget* drop = g_object_ref_sink(build_picker(core::PickerProps{{"a", "b", "c"}, 2, true}, 6));
  update_picker(drop, core::PickerUpdate{core::PickerUpdate::Options{{"x", "y", "z", "w"}}});
  // Position 3 exists only in the new list of four. Applied before the options, it would point
  // past the end of "a", "b", "c".
  update_picker(drop, core::PickerUpdate{core::PickerUpdate::Selected{3}});
  EXPECT_EQ(picker_selected_label(drop), "c");  // both wait for the idle turn
  ASSERT_TRUE(run_until([&] { return picker_selected_label(drop) == "w"; }));
  EXPECT_TRUE(capture.events.empty());
  g_object_unref(drop);
}

// The widgets at and under `widget` that say they take the focus.
std::vector<GtkWidget*> focusable_under(GtkWidget* widget) {
  // A widget comes before its descendants. The focusable property is also set on widgets that are
  // not on screen, so callers who care must check for mapping themselves.
  std::vector<GtkWidget*> out;
  if (gtk_widget_get_focusable(widget)) out.push_back(widget);
  for (GtkWidget* c = gtk_widget_get_first_child(widget); c; c = gtk_widget_get_next_sibling(c)) {
    const std::vector<GtkWidget*> more = focusable_under(c);
    out.insert(out.end(), more.begin(), more.end());
  }
  return out;
}

// The text of the first label shown at or under `widget`.
std::string shown_text(GtkWidget* widget) {
  // Skipping an unmapped widget skips its whole subtree, so text on a hidden page is not taken for
  // the shown one.
  if (!gtk_widget_get_mapped(widget)) return {};
  if (GTK_IS_LABEL(widget)) return gtk_label_get_label(GTK_LABEL(widget));
  for (GtkWidget* c = gtk_widget_get_first_child(widget); c; c = gtk_widget_get_next_sibling(c)) {
    // An empty label does not end the search; the next sibling is tried.
    if (std::string text = shown_text(c); !text.empty()) return text;
  }
  return {};
}

// Looks at direct children only and also accepts derived types. Returns null when there is no
// match.
GtkWidget* child_of_type(GtkWidget* widget, GType type) {
  for (GtkWidget* c = gtk_widget_get_first_child(widget); c; c = gtk_widget_get_next_sibling(c)) {
    if (G_TYPE_CHECK_INSTANCE_TYPE(c, type)) return c;
  }
  return nullptr;
}

// A drop-down is one focus stop, its button, which shows the chosen option (also after its options
// change); the item that shows it is no second stop. The popup's items still take the focus, for
// the arrow keys.
TEST(GtkPicker, ADropDownIsOneFocusStopShowingTheChosenOption) {
  gtk_init();
  // shown_text counts only mapped widgets, so the drop-down needs a presented window. The window
  // takes the floating reference, which is why this test never unrefs the drop-down.
  GtkWidget* window = gtk_window_new();
  GtkWidget* drop = build_picker(core::PickerProps{{"Manual", "Name", "Change"}, 1, true}, 7);
  gtk_window_set_child(GTK_WINDOW(window), drop);
  gtk_window_present(GTK_WINDOW(window));
  GtkWidget* button = child_of_type(drop, GTK_TYPE_TOGGLE_BUTTON);
  ASSERT_NE(button, nullptr);
  ASSERT_TRUE(run_until([&] { return shown_text(button) == "Name"; })) << shown_text(button);
  EXPECT_EQ(focusable_under(button), std::vector<GtkWidget*>{button});

  update_picker(drop, core::PickerUpdate{core::PickerUpdate::Options{{"Day", "Week"}}});
  // Position 1 stays valid in the shorter list, so the text goes from "Name" to "Week", once the
  // idle turn has applied the options.
  ASSERT_TRUE(run_until([&] { return shown_text(button) == "Week"; })) << shown_text(button);
  EXPECT_EQ(focusable_under(button), std::vector<GtkWidget*>{button});

  // On a GtkDropDown this action signal opens the popup, so no pointer input is needed.
  g_signal_emit_by_name(drop, "activate");
  GtkWidget* popup = child_of_type(drop, GTK_TYPE_POPOVER);
  ASSERT_NE(popup, nullptr);
  const auto items = [&] {
    std::vector<GtkWidget*> found;
    for (GtkWidget* w : focusable_under(popup)) {
      // Other widgets in the popup may take the focus too, so only mapped ones with the list item
      // role count as options.
      if (gtk_accessible_get_accessible_role(GTK_ACCESSIBLE(w)) == GTK_ACCESSIBLE_ROLE_LIST_ITEM &&
          gtk_widget_get_mapped(w))
        found.push_back(w);
    }
    return found;
  };
  ASSERT_TRUE(run_until([&] { return items().size() == 2; })) << items().size();
  // Each item is named by its option for a reader (GTK's own factory leaves them unnamed), and
  // the chosen one shows the check mark, which follows the choice.
  const auto named = [](GtkWidget* item, const char* name) {
    // Returns null when the property matches, otherwise a newly allocated string with the actual
    // value, which the caller frees. g_free accepts null.
    char* found = gtk_test_accessible_check_property(GTK_ACCESSIBLE(item),
                                                     GTK_ACCESSIBLE_PROPERTY_LABEL, name);
    const bool same = found == nullptr;
    g_free(found);
    return same;
  };
  const auto marked = [](GtkWidget* item) {
    // The item's child is a box whose last child is the check mark. The mark is hidden through its
    // opacity, so a visibility test would not tell the two states apart.
    GtkWidget* box = gtk_widget_get_first_child(item);
    return box != nullptr && gtk_widget_get_opacity(gtk_widget_get_last_child(box)) > 0.5;
  };
  // Kept across the selection change below, so the same two item widgets are checked before and
  // after.
  const std::vector<GtkWidget*> shown = items();
  EXPECT_TRUE(named(shown[0], "Day"));
  EXPECT_TRUE(named(shown[1], "Week"));
  EXPECT_FALSE(marked(shown[0]));
  EXPECT_TRUE(marked(shown[1]));
  ASSERT_TRUE(set_picker_selection(drop, 0));
  // Read with no main loop turn in between: the marks must have moved by the time
  // set_picker_selection returns.
  EXPECT_TRUE(marked(shown[0]));
  EXPECT_FALSE(marked(shown[1]));
  gtk_window_destroy(GTK_WINDOW(window));
}

// Returns the first key controller in the widget's list, or null. The pointer is borrowed: the
// widget keeps the controller alive, and the caller must not unref it. The Enter test relies on
// this first one being the controller that handles submitting.
template <class T>
T* key_controller(GtkWidget* widget) {
  GListModel* list = gtk_widget_observe_controllers(widget);
  T* found = nullptr;
  for (guint i = 0; i < g_list_model_get_n_items(list); ++i) {
    auto* c = static_cast<GObject*>(g_list_model_get_item(list, i));
    if (found == nullptr && GTK_IS_EVENT_CONTROLLER_KEY(c)) found = reinterpret_cast<T*>(c);
    // g_list_model_get_item hands out a reference for each item, so the loop runs on after a match
    // and releases them all.
    g_object_unref(c);
  }
  g_object_unref(list);
  return found;
}

TEST(GtkTextArea, EnterSubmitsShiftEnterGoesToTheViewAndUpdatesAreSilent) {
  gtk_init();
  EventCapture capture;
  GtkWidget* area = g_object_ref_sink(build_text_area(
      TextAreaSpec{.text = "", .placeholder = "Notes", .submit_on_enter = true}, 8));
  GtkWidget* view = text_area_view(area);
  auto* keys = key_controller<GtkEventControllerKey>(view);
  ASSERT_NE(keys, nullptr);
  struct Case {
    guint keyval;
    GdkModifierType state;
    gboolean consumed;
  };
  // Return and Control with keypad Enter are consumed. Shift with Return and a plain letter give
  // FALSE, which leaves the key to the text view.
  const Case cases[] = {{GDK_KEY_Return, GdkModifierType(0), TRUE},
                        {GDK_KEY_KP_Enter, GDK_CONTROL_MASK, TRUE},
                        {GDK_KEY_Return, GDK_SHIFT_MASK, FALSE},
                        {GDK_KEY_a, GdkModifierType(0), FALSE}};
  for (const Case& c : cases) {
    gboolean consumed = FALSE;
    // The handler's result comes back through the last argument, which must be a gboolean.
    g_signal_emit_by_name(keys, "key-pressed", c.keyval, 0u, c.state, &consumed);
    EXPECT_EQ(consumed, c.consumed);
  }
  // One submit for each of the two consumed rows.
  EXPECT_EQ(capture.of<core::ev::Submitted>().size(), 2u);

  GtkTextBuffer* buffer = gtk_text_view_get_buffer(GTK_TEXT_VIEW(view));
  // Inserting into the buffer runs the same change handler as typing, so this reports "hi". The
  // update below replaces that text without a second report.
  gtk_text_buffer_insert_at_cursor(buffer, "hi", -1);  // typed
  update_text_area(area, core::TextAreaUpdate{core::TextAreaUpdate::Text{"set by core"}});
  EXPECT_EQ(text_buffer_text(buffer), "set by core");
  EXPECT_EQ(capture.of<core::ev::TextChanged>(), std::vector<core::ev::TextChanged>{{"hi"}});

  GtkWidget* plain = g_object_ref_sink(build_text_area(core::TextAreaProps{"x"}, 9));
  // Asked with 80, the area still answers 120, so the argument does not cap the result.
  EXPECT_EQ(measure_text_area(plain, 80.0).first, 120);
  g_object_unref(area);
  g_object_unref(plain);
}

TEST(GtkControls, ValueTexts) {
  EXPECT_EQ(shortest_number_text(3.0), "3");
  EXPECT_EQ(shortest_number_text(0.25), "0.25");
  // 0.1f widened to double is no longer the double nearest 0.1, so the shortest text that reads
  // back as the same value needs all these digits.
  EXPECT_EQ(shortest_number_text(static_cast<double>(0.1f)), "0.10000000149011612");
  EXPECT_EQ(time_text(time_from_seconds(9 * 3600 + 5 * 60 + 30)), "09:05:30");
  // Seconds are left out of the text when they are zero.
  EXPECT_EQ(time_text(time_from_seconds(9 * 3600 + 5 * 60)), "09:05");
  // Negative seconds wrap into the day before: 86400 - 60 is 86340, or 23:59.
  EXPECT_EQ(time_text(time_from_seconds(-60)), "23:59");
  EXPECT_EQ(date_text({2024, 3, 9}), "2024-03-09");
  struct Case {
    DateValue date;
    bool valid;
  };
  // 1900 divides by 100 but not by 400, so it has no 29 February; 2000 divides by 400 and has one.
  for (const Case& c :
       {Case{{2024, 2, 29}, true}, Case{{1900, 2, 29}, false}, Case{{2000, 2, 29}, true},
        Case{{2023, 4, 31}, false}, Case{{2023, 13, 1}, false}}) {
    EXPECT_EQ(date_is_valid(c.date), c.valid) << date_text(c.date);
  }
}

TEST(GtkControls, UserChangesReportValueTextsAndBuildingReportsNothing) {
  gtk_init();
  EventCapture capture;
  GtkHost host;
  PieceRenderer stepper = make_stepper_renderer();
  GtkWidget* spin = g_object_ref_sink(stepper.create(host, StepperProps{1, 0, 10, 0.25, 2}, 3));
  PieceRenderer time = make_timepicker_renderer();
  GtkWidget* clock = g_object_ref_sink(time.create(host, TimeProps{true, {9, 59, 30}}, 4));
  // Filling in the initial values must not count as a user change.
  EXPECT_TRUE(capture.events.empty());

  gtk_spin_button_set_value(GTK_SPIN_BUTTON(spin), 3);
  gtk_spin_button_set_value(GTK_SPIN_BUTTON(spin), 0.25);
  stepper.update(spin, 5.0);  // the core's change: silent
  GtkWidget* minutes = nth_child(clock, 2);
  gtk_spin_button_spin(GTK_SPIN_BUTTON(minutes), GTK_SPIN_STEP_FORWARD, 1);  // 59 wraps to 0
  // Silent, but it must replace the time the control holds: the next report reads "09:05", with
  // this minute 5 and not the earlier 0.
  time.update(clock, TimeValue{9, 5, 30});
  gtk_spin_button_set_value(GTK_SPIN_BUTTON(nth_child(clock, 4)), 0);
  std::vector<std::pair<std::string, std::string>> got;
  for (const auto& e : capture.of<core::ev::Custom>()) got.emplace_back(e.name, e.text);
  // The minute wrap leaves the hour alone, so 9:59:30 becomes 09:00:30. The 5 set by the core is
  // missing from the list.
  const std::vector<std::pair<std::string, std::string>> expected{
      {"stepper:value", "3"},
      {"stepper:value", "0.25"},
      {"timepicker:value", "09:00:30"},
      {"timepicker:value", "09:05"},
  };
  EXPECT_EQ(got, expected);
  // Props of another control's type are refused with a panic.
  EXPECT_THROW(stepper.create(host, TimeProps{}, 1), lumo::Panic);
  stepper.unmount(spin);
  g_object_unref(spin);
  g_object_unref(clock);
}

TEST(GtkControls, ComboKeepsTypedTextOverItemChanges) {
  gtk_init();
  EventCapture capture;
  GtkHost host;
  PieceRenderer combo = make_combobox_renderer();
  GtkWidget* box = g_object_ref_sink(combo.create(host, ComboProps{{"AAPL"}, "", "Symbol"}, 2));
  // GtkComboBox is deprecated in GTK 4; the guards silence the warning for this one call.
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  GtkWidget* entry = gtk_combo_box_get_child(GTK_COMBO_BOX(box));
  G_GNUC_END_IGNORE_DEPRECATIONS
  int position = 0;
  // The call moves position from 0 to 1, so the "b" lands after the "a".
  gtk_editable_insert_text(GTK_EDITABLE(entry), "a", 1, &position);  // typed
  gtk_editable_insert_text(GTK_EDITABLE(entry), "b", 1, &position);
  combo.update(box, ComboUpdate{ComboUpdate::Items{{"MSFT", "TSLA"}}});
  // The core echoes the text the entry already holds, which must neither alter it nor report
  // again.
  combo.update(box, ComboUpdate{ComboUpdate::Text{"ab"}});
  EXPECT_STREQ(gtk_editable_get_text(GTK_EDITABLE(entry)), "ab");
  EXPECT_EQ(capture.of<core::ev::TextChanged>(),
            (std::vector<core::ev::TextChanged>{{"a"}, {"ab"}}));
  EXPECT_EQ(combo.measure(box, 80.0).first, 120);
  g_object_unref(box);
}

}  // namespace
}  // namespace lumo::gtk
