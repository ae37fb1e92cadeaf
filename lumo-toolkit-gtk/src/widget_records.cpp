/*
 * Takes a snapshot of what GTK currently shows of one widget. inspect_widget reads the state
 * common to widgets first, then asks the picker table, and only then reads by widget type, with
 * the text area table as the last resort. inspect_for_tree runs it with the calling thread's
 * tables and converts the answer to the core's record, adding the mapped state and a range's
 * limits. What does not apply or cannot be told stays absent instead of getting a default.
 */
#include "widget_records.hpp"

#include <adwaita.h>
#include <gtk/gtk.h>

#include <utility>

#include "controls/picker.hpp"
#include "controls/text_area.hpp"

namespace lumo::gtk {
namespace {

// In a mapped window GTK's own drawable state answers. Otherwise the flags up the parent chain can
// only prove that the widget is hidden, so the result is false or unknown, never true.
std::optional<bool> visibility_of(GtkWidget* widget) {
  GtkRoot* root = gtk_widget_get_root(widget);
  if (root && gtk_widget_get_mapped(GTK_WIDGET(root))) return gtk_widget_is_drawable(widget);
  for (GtkWidget* w = widget; w; w = gtk_widget_get_parent(w)) {
    // The child-visible flag is checked separately, because containers such as a stack hide their
    // inactive pages with it while the page's own visible flag stays set.
    if (!gtk_widget_is_visible(w) || !gtk_widget_get_child_visible(w)) return false;
  }
  // Every ancestor would be shown, but the window is not on screen.
  return std::nullopt;
}

// The widget's bounds in its window's content: the content of the outermost toolbar view, the one
// under the window's own header bar (a page may have a toolbar view of its own inside it).
std::optional<InspectedBounds> bounds_of(GtkWidget* widget) {
  if (!gtk_widget_get_mapped(widget)) return std::nullopt;
  GtkWidget* outermost = nullptr;
  for (GtkWidget* w = gtk_widget_get_parent(widget); w; w = gtk_widget_get_parent(w)) {
    // The walk goes on to the top instead of stopping at the first match, so the last one found is
    // the outermost.
    if (ADW_IS_TOOLBAR_VIEW(w)) outermost = w;
  }
  if (outermost == nullptr) return std::nullopt;
  GtkWidget* content = adw_toolbar_view_get_content(ADW_TOOLBAR_VIEW(outermost));
  if (!content) return std::nullopt;
  graphene_rect_t r;
  // The box is relative to the content, not clipped to it, so a widget scrolled out of view may
  // have negative coordinates.
  if (!gtk_widget_compute_bounds(widget, content, &r)) return std::nullopt;
  return InspectedBounds{r.origin.x, r.origin.y, r.size.width, r.size.height};
}

std::optional<std::string> button_text(GtkWidget* button) {
  GtkWidget* child = gtk_button_get_child(GTK_BUTTON(button));
  if (!child) return std::nullopt;
  if (GTK_IS_LABEL(child)) return gtk_label_get_text(GTK_LABEL(child));
  // A button with an icon and text holds a box; its first direct label counts, and labels nested
  // deeper are not searched.
  if (GTK_IS_BOX(child)) {
    for (GtkWidget* c = gtk_widget_get_first_child(child); c; c = gtk_widget_get_next_sibling(c)) {
      if (GTK_IS_LABEL(c)) return gtk_label_get_text(GTK_LABEL(c));
    }
  }
  return std::nullopt;
}

// Entries whose text is secret: hidden text, or a password or PIN field.
bool secret_entry(GtkEntry* entry) {
  if (!gtk_entry_get_visibility(entry)) return true;
  const GtkInputPurpose purpose = gtk_entry_get_input_purpose(entry);
  return purpose == GTK_INPUT_PURPOSE_PASSWORD || purpose == GTK_INPUT_PURPOSE_PIN;
}

std::optional<std::string> label_or_none(const char* label) {
  // GTK returns null for a button without a label, and a std::string cannot be built from null.
  if (!label) return std::nullopt;
  return std::string(label);
}

}  // namespace

std::optional<std::string> picker_selected_label(const PickerWidgets& picker) {
  // The first kind of widget present decides alone: a drop-down with nothing selected gives none
  // and does not fall through to the buttons.
  if (picker.drop_down) {
    gpointer item = gtk_drop_down_get_selected_item(GTK_DROP_DOWN(picker.drop_down));
    if (item && GTK_IS_STRING_OBJECT(item)) {
      return std::string(gtk_string_object_get_string(GTK_STRING_OBJECT(item)));
    }
    return std::nullopt;
  }
  if (!picker.toggle_buttons.empty()) {
    for (GtkWidget* b : picker.toggle_buttons) {
      if (gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(b))) {
        return label_or_none(gtk_button_get_label(GTK_BUTTON(b)));
      }
    }
    return std::nullopt;
  }
  for (GtkWidget* b : picker.check_buttons) {
    if (gtk_check_button_get_active(GTK_CHECK_BUTTON(b))) {
      return label_or_none(gtk_check_button_get_label(GTK_CHECK_BUTTON(b)));
    }
  }
  return std::nullopt;
}

InspectionTables toolkit_inspection_tables() {
  return {.picker = [](GtkWidget* w) { return picker_widgets_of(w); },
          .text_area_text = [](GtkWidget* w) { return text_area_text(w); }};
}

core::WidgetInspection inspect_for_tree(GtkWidget* widget) {
  // Built once per thread; the functions hold no state and look the widget up on each call.
  thread_local const InspectionTables tables = toolkit_inspection_tables();
  NativeInspection seen = inspect_widget(widget, tables);
  core::WidgetInspection out{.value = seen.value,
                             .text = std::move(seen.text),
                             .checked = seen.checked,
                             .sensitive = seen.sensitive,
                             .visible = seen.visible,
                             .mapped = gtk_widget_get_mapped(widget) != 0};
  if (seen.bounds) {
    out.bounds =
        core::Rect{seen.bounds->x, seen.bounds->y, seen.bounds->width, seen.bounds->height};
  }
  // Covers each GtkRange, whereas inspect_widget reads a value only from a GtkScale.
  if (GTK_IS_RANGE(widget)) {
    GtkAdjustment* adjustment = gtk_range_get_adjustment(GTK_RANGE(widget));
    out.range_min = gtk_adjustment_get_lower(adjustment);
    out.range_max = gtk_adjustment_get_upper(adjustment);
  }
  return out;
}

NativeInspection inspect_widget(GtkWidget* widget, const InspectionTables& tables) {
  NativeInspection out;
  out.sensitive = gtk_widget_is_sensitive(widget);
  out.visible = visibility_of(widget);
  out.bounds = bounds_of(widget);
  // Comes before the type checks, so that a picker's root is not read as the plain widget it is
  // built from. Only the text is filled in, and it stays absent when nothing is selected.
  if (tables.picker) {
    if (auto picker = tables.picker(widget)) {
      out.text = picker_selected_label(*picker);
      return out;
    }
  }
  if (GTK_IS_LABEL(widget)) {
    out.text = gtk_label_get_text(GTK_LABEL(widget));
  } else if (GTK_IS_BUTTON(widget)) {
    out.text = button_text(widget);
    // A toggle button is also a GtkButton and so must be told apart here; other buttons show their
    // state only through the checked flag. GtkCheckButton does not derive from GtkButton in GTK 4
    // and has its own branch.
    out.checked = GTK_IS_TOGGLE_BUTTON(widget)
                      ? gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(widget)) != 0
                      : (gtk_widget_get_state_flags(widget) & GTK_STATE_FLAG_CHECKED) != 0;
  } else if (GTK_IS_SWITCH(widget)) {
    out.checked = gtk_switch_get_active(GTK_SWITCH(widget)) != 0;
  } else if (GTK_IS_CHECK_BUTTON(widget)) {
    out.checked = gtk_check_button_get_active(GTK_CHECK_BUTTON(widget)) != 0;
  } else if (GTK_IS_SCALE(widget)) {
    out.value = gtk_range_get_value(GTK_RANGE(widget));
  } else if (GTK_IS_PROGRESS_BAR(widget)) {
    out.value = gtk_progress_bar_get_fraction(GTK_PROGRESS_BAR(widget));
  } else if (GTK_IS_ENTRY(widget)) {
    // Text of a secret entry stays absent instead of empty, so it cannot be mistaken for an empty
    // field.
    if (!secret_entry(GTK_ENTRY(widget))) {
      out.text = gtk_editable_get_text(GTK_EDITABLE(widget));
    }
  } else if (tables.text_area_text) {
    out.text = tables.text_area_text(widget);
  }
  return out;
}

}  // namespace lumo::gtk
