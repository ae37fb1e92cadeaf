#pragma once
// Inspection of native widgets for the automation host: what GTK shows of a control (shown,
// enabled, on, its text or value, its box in the window's content area), read from the widget
// itself rather than from the node's props. Secure text (a hidden-text entry) is never returned.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "lumo/core/backend_types.hpp"
#include "lumo/gtk/forward.hpp"

namespace lumo::gtk {

struct InspectedBounds {
  double x = 0, y = 0, width = 0, height = 0;
  friend bool operator==(const InspectedBounds&, const InspectedBounds&) = default;
};

struct NativeInspection {
  std::optional<double> value;  // a slider's value or a progress bar's fraction
  std::optional<InspectedBounds> bounds;
  std::optional<std::string> text_a;  // always absent here
  std::optional<std::string> text_b;  // always absent here
  std::optional<std::string> text_c;  // always absent here
  std::optional<std::string> text;
  bool flag_a = false;  // always false here
  bool flag_b = false;  // always false here
  std::optional<bool> checked;
  std::optional<bool> sensitive;
  std::optional<bool> visible;  // absent when it cannot be told
  friend bool operator==(const NativeInspection&, const NativeInspection&) = default;
};

// The widgets of a picker, as the picker table records them.
struct PickerWidgets {
  std::vector<GtkWidget*> toggle_buttons;
  std::vector<GtkWidget*> check_buttons;
  GtkWidget* drop_down = nullptr;
};

// The tables inspection reads, owned by the toolkit state.
struct InspectionTables {
  // The picker whose root widget this is, or none.
  std::function<std::optional<PickerWidgets>(GtkWidget*)> picker;
  // The whole text of the text area registered under the widget, or none.
  std::function<std::optional<std::string>(GtkWidget*)> text_area_text;
};

// The selected option's label of a picker: the drop-down's selected string, else the first
// active toggle button's label, else the first active check button's label.
[[nodiscard]] std::optional<std::string> picker_selected_label(const PickerWidgets& picker);

[[nodiscard]] NativeInspection inspect_widget(GtkWidget* widget,
                                              const InspectionTables& tables = {});

// The tables of this thread's pickers and text areas.
[[nodiscard]] InspectionTables toolkit_inspection_tables();

// The inspection the element tree asks for (`inspect_native`, the automation host's records): the
// answer above, read with this thread's tables, with whether the widget is mapped and a slider's
// range.
[[nodiscard]] core::WidgetInspection inspect_for_tree(GtkWidget* widget);

}  // namespace lumo::gtk
