/*
 * Checks what inspect_widget reports for live GTK widgets, in three tests that each build their
 * own widget tree. The first runs a table of widgets outside any window and compares text, checked
 * state, value and sensitivity. The second passes an InspectionTables whose callbacks recognise
 * widgets by pointer, and shows which answers come from those callbacks instead of the widget
 * type. The third presents a real window, because bounds are reported only for a mapped widget,
 * and then hides an ancestor to see them go. Each test releases its widgets at its end.
 */
#include "widget_records.hpp"

#include <adwaita.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>

namespace lumo::gtk {
namespace {

// Widgets that are not in a window: sensitive and texts, with visibility from the parent chain.
TEST(InspectWidget, ReadsTextsStatesAndValuesByType) {
  gtk_init();
  // A new widget has a floating reference. Sinking it makes the test the owner of the box, and the
  // box in turn owns each widget appended to it, so the single unref at the end releases them all.
  GtkWidget* holder = g_object_ref_sink(gtk_box_new(GTK_ORIENTATION_VERTICAL, 0));
  auto add = [&](GtkWidget* w) {
    gtk_box_append(GTK_BOX(holder), w);
    return w;
  };
  GtkWidget* label = add(gtk_label_new("Last 187.20"));
  GtkWidget* button = add(gtk_button_new_with_label("Refresh"));
  GtkWidget* icon_button = add(gtk_button_new_from_icon_name("view-refresh-symbolic"));
  // This button has no label of its own. Its expected text, "Add symbol", has to be found inside
  // the child box, past the image that comes first.
  GtkWidget* boxed = add(gtk_button_new());
  GtkWidget* inner = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 4);
  gtk_box_append(GTK_BOX(inner), gtk_image_new_from_icon_name("list-add-symbolic"));
  gtk_box_append(GTK_BOX(inner), gtk_label_new("Add symbol"));
  gtk_button_set_child(GTK_BUTTON(boxed), inner);
  GtkWidget* styled = add(gtk_button_new_with_label("Styled"));
  // The last argument, false, adds the flag without clearing the others. A plain button has no
  // active property, so this flag is the only thing that can make it report checked.
  gtk_widget_set_state_flags(styled, GTK_STATE_FLAG_CHECKED, false);
  GtkWidget* toggle = add(gtk_toggle_button_new_with_label("Live"));
  gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(toggle), true);
  gtk_widget_set_state_flags(toggle, GTK_STATE_FLAG_CHECKED, false);
  GtkWidget* idle_toggle = add(gtk_toggle_button_new_with_label("Idle"));
  gtk_widget_set_state_flags(idle_toggle, GTK_STATE_FLAG_CHECKED, false);  // not its active state
  GtkWidget* sw = add(gtk_switch_new());
  gtk_switch_set_active(GTK_SWITCH(sw), true);
  // The label is deliberate: the table expects checked to be false and no text at all, so "Alerts"
  // must not be reported.
  GtkWidget* check = add(gtk_check_button_new_with_label("Alerts"));
  GtkWidget* scale = add(gtk_scale_new_with_range(GTK_ORIENTATION_HORIZONTAL, 0, 10, 1));
  gtk_range_set_value(GTK_RANGE(scale), 3);
  GtkWidget* progress = add(gtk_progress_bar_new());
  gtk_progress_bar_set_fraction(GTK_PROGRESS_BAR(progress), 0.25);
  GtkWidget* entry = add(gtk_entry_new());
  gtk_editable_set_text(GTK_EDITABLE(entry), "AAPL");
  // Three ways of holding a secret follow, and each must report no text: an entry with its
  // characters hidden, an entry whose only mark is its PIN input purpose, and the separate
  // password entry widget.
  GtkWidget* password = add(gtk_entry_new());
  gtk_editable_set_text(GTK_EDITABLE(password), "hunter2");
  gtk_entry_set_visibility(GTK_ENTRY(password), false);
  GtkWidget* pin = add(gtk_entry_new());
  gtk_editable_set_text(GTK_EDITABLE(pin), "1234");
  gtk_entry_set_input_purpose(GTK_ENTRY(pin), GTK_INPUT_PURPOSE_PIN);
  GtkWidget* password_entry = add(gtk_password_entry_new());
  gtk_editable_set_text(GTK_EDITABLE(password_entry), "hunter2");
  GtkWidget* disabled = add(gtk_label_new("off"));
  gtk_widget_set_sensitive(disabled, false);

  // An empty optional means the field must be absent, which differs from false or zero: a label
  // expects no checked state, while an idle toggle expects false.
  struct Case {
    const char* name;
    GtkWidget* widget;
    std::optional<std::string> text;
    std::optional<bool> checked;
    std::optional<double> value;
    bool sensitive = true;
  };
  const std::vector<Case> cases = {
      {"label", label, "Last 187.20", std::nullopt, std::nullopt},
      {"button", button, "Refresh", false, std::nullopt},
      {"icon-only button", icon_button, std::nullopt, false, std::nullopt},
      {"button with box", boxed, "Add symbol", false, std::nullopt},
      {"button checked by state", styled, "Styled", true, std::nullopt},
      {"active toggle", toggle, "Live", true, std::nullopt},
      {"toggle uses its active state", idle_toggle, "Idle", false, std::nullopt},
      {"switch", sw, std::nullopt, true, std::nullopt},
      {"check button", check, std::nullopt, false, std::nullopt},
      {"scale", scale, std::nullopt, std::nullopt, 3.0},
      {"progress", progress, std::nullopt, std::nullopt, 0.25},
      {"entry", entry, "AAPL", std::nullopt, std::nullopt},
      {"hidden-text entry", password, std::nullopt, std::nullopt, std::nullopt},
      {"pin entry", pin, std::nullopt, std::nullopt, std::nullopt},
      {"password entry", password_entry, std::nullopt, std::nullopt, std::nullopt},
      {"insensitive", disabled, "off", std::nullopt, std::nullopt, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const NativeInspection got = inspect_widget(c.widget);
    EXPECT_EQ(got.text, c.text);
    EXPECT_EQ(got.checked, c.checked);
    // Exact comparison works here because 3.0 and 0.25 both have exact binary representations.
    EXPECT_EQ(got.value, c.value);
    EXPECT_EQ(got.sensitive, c.sensitive);
    EXPECT_FALSE(got.visible) << "not in a shown window: absent";
    EXPECT_FALSE(got.bounds);
    EXPECT_FALSE(got.text_a || got.text_b || got.text_c || got.flag_a || got.flag_b);
  }
  g_object_unref(holder);
}

TEST(InspectWidget, PickersAndTextAreasFromTheTables) {
  gtk_init();
  GtkWidget* holder = g_object_ref_sink(gtk_box_new(GTK_ORIENTATION_VERTICAL, 0));
  GtkWidget* linked = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
  GtkWidget* day = gtk_toggle_button_new_with_label("1D");
  GtkWidget* week = gtk_toggle_button_new_with_label("1W");
  gtk_box_append(GTK_BOX(linked), day);
  gtk_box_append(GTK_BOX(linked), week);
  gtk_box_append(GTK_BOX(holder), linked);
  const char* options[] = {"USD", "EUR", nullptr};
  GtkWidget* drop = gtk_drop_down_new_from_strings(options);
  gtk_drop_down_set_selected(GTK_DROP_DOWN(drop), 1);
  // The check buttons are never appended to this box, so the expected "B" can come only from the
  // list the picker callback returns, not from a walk over children.
  GtkWidget* checks = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  GtkWidget* a = gtk_check_button_new_with_label("A");
  GtkWidget* b = gtk_check_button_new_with_label("B");
  gtk_check_button_set_active(GTK_CHECK_BUTTON(b), true);
  GtkWidget* note = gtk_text_view_new();
  gtk_box_append(GTK_BOX(holder), note);

  InspectionTables tables;
  // The callback fills toggle buttons first, then check buttons, then a drop-down, leaving the
  // unused kinds empty. Widgets it does not recognise get nullopt.
  tables.picker = [&](GtkWidget* w) -> std::optional<PickerWidgets> {
    if (w == linked) return PickerWidgets{{day, week}, {}, nullptr};
    if (w == drop) return PickerWidgets{{}, {}, drop};
    if (w == checks) return PickerWidgets{{}, {a, b}, nullptr};
    // A picker root that is itself a toggle button: still reported as a picker.
    if (w == day) return PickerWidgets{{day}, {}, nullptr};
    return std::nullopt;
  };
  tables.text_area_text = [&](GtkWidget* w) -> std::optional<std::string> {
    if (w == note) return "watch list notes";
    return std::nullopt;
  };

  // Neither toggle is active yet, so the picker has no selection to report as text.
  auto none = inspect_widget(linked, tables);
  EXPECT_FALSE(none.text);
  EXPECT_FALSE(none.checked);
  // Without the tables this inactive toggle would report its label and checked as false.
  // EXPECT_FALSE on an optional tests for absence, so a stored false would fail here.
  auto via_button = inspect_widget(day, tables);
  EXPECT_FALSE(via_button.text);
  EXPECT_FALSE(via_button.checked) << "a picker reports no checked state";

  gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(week), true);
  EXPECT_EQ(inspect_widget(linked, tables).text, "1W");
  // Selection counts from zero, so index 1 is "EUR".
  EXPECT_EQ(inspect_widget(drop, tables).text, "EUR");
  EXPECT_EQ(inspect_widget(checks, tables).text, "B");
  EXPECT_EQ(inspect_widget(note, tables).text, "watch list notes");
  // The notes string was never put in the view's buffer, so without the callback there is no text.
  EXPECT_FALSE(inspect_widget(note).text);

  // These four have no parent and are still floating. Sinking them first gives the test references
  // it can drop; holder was sunk when it was created.
  g_object_ref_sink(drop);
  g_object_ref_sink(checks);
  g_object_ref_sink(a);
  g_object_ref_sink(b);
  for (GtkWidget* w : {drop, checks, a, b, holder}) g_object_unref(w);
}

TEST(InspectWidget, VisibilityAndBoundsInAShownWindow) {
  adw_init();
  GtkWidget* window = gtk_window_new();
  GtkWidget* view = adw_toolbar_view_new();
  GtkWidget* top = gtk_label_new("top bar");
  adw_toolbar_view_add_top_bar(ADW_TOOLBAR_VIEW(view), top);
  GtkWidget* content = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  GtkWidget* spacer = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_widget_set_size_request(spacer, 10, 25);
  // A page with a toolbar view of its own: bounds stay relative to the window's content.
  GtkWidget* inner = adw_toolbar_view_new();
  GtkWidget* inner_top = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_widget_set_size_request(inner_top, 10, 30);
  adw_toolbar_view_add_top_bar(ADW_TOOLBAR_VIEW(inner), inner_top);
  GtkWidget* label = gtk_label_new("inside");
  gtk_widget_set_halign(label, GTK_ALIGN_START);
  gtk_widget_set_valign(label, GTK_ALIGN_START);
  gtk_widget_set_size_request(label, 60, 20);
  adw_toolbar_view_set_content(ADW_TOOLBAR_VIEW(inner), label);
  gtk_box_append(GTK_BOX(content), spacer);
  gtk_box_append(GTK_BOX(content), inner);
  adw_toolbar_view_set_content(ADW_TOOLBAR_VIEW(view), content);
  gtk_window_set_child(GTK_WINDOW(window), view);

  // The window itself is hidden until presented.
  EXPECT_EQ(inspect_widget(label).visible, false);

  // Presenting only starts the process: mapping and size allocation happen in later main loop
  // turns, and the bounds checked below need both.
  gtk_window_present(GTK_WINDOW(window));
  while (!gtk_widget_get_mapped(label) || gtk_widget_get_height(label) == 0) {
    g_main_context_iteration(nullptr, true);
  }
  const NativeInspection shown = inspect_widget(label);
  EXPECT_EQ(shown.visible, true);
  ASSERT_TRUE(shown.bounds);
  EXPECT_EQ(shown.bounds->x, 0);
  // With the inner bar allocated its requested 30, y is 25 + 30 = 55. The outer top bar's height
  // is not counted.
  EXPECT_EQ(shown.bounds->y, 25 + gtk_widget_get_height(inner_top))
      << "relative to the window's content, below its top bar and the page's";
  // The 60 by 20 request is only a minimum, so the expected size is read from the allocation.
  EXPECT_EQ(shown.bounds->width, gtk_widget_get_width(label));
  EXPECT_EQ(shown.bounds->height, gtk_widget_get_height(label));
  // Outside any toolbar view: no bounds.
  EXPECT_FALSE(inspect_widget(view).bounds);

  // The label's own visible flag stays set, so the false below must come from its hidden ancestor.
  // Hiding unmaps at once, so no main loop turn is needed.
  gtk_widget_set_visible(inner, false);
  const NativeInspection hidden = inspect_widget(label);
  EXPECT_EQ(hidden.visible, false);
  EXPECT_FALSE(hidden.bounds) << "an unmapped widget has no bounds";
  // GTK itself holds the reference to a toplevel window, so it is destroyed, not unreferenced, and
  // its children go with it.
  gtk_window_destroy(GTK_WINDOW(window));
}

}  // namespace
}  // namespace lumo::gtk
