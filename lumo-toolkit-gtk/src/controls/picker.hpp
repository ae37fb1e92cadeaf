#pragma once
// The picker (kind "lumo.picker"): one option out of a list, shown as a drop-down (style 0),
// linked toggle buttons (style 1) or radio-style check buttons (any other style). A user's choice
// emits ev::Selected{position} to the node; changes the core makes emit nothing.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "lumo/core/props.hpp"
#include "lumo/gtk/forward.hpp"
#include "widget_records.hpp"

namespace lumo::gtk {

// The full picker props; core::PickerProps carries the same fields and is taken alike.
struct PickerSpec {
  std::vector<std::string> options;
  std::uint64_t selected = 0;  // not below options.size(): nothing selected
  bool enabled = true;
  core::PickerStyle style = core::PickerStyle::DropDown;
};

// Builds the picker's root widget (a new floating widget); props of another type give the
// placeholder label "⟨lumo.picker⟩".
[[nodiscard]] GtkWidget* build_picker(const core::Props& props, std::uint64_t node);
// Applies a core::PickerUpdate; other values are ignored.
void update_picker(GtkWidget* widget, const core::Props& update);
// Selects with events muted; false when the widget is no picker.
bool set_picker_selection(GtkWidget* widget, std::uint64_t position);
// Replaces the options with events muted; false when the widget is no picker.
bool set_picker_options(GtkWidget* widget, const std::vector<std::string>& options);
// The selected option's text, or none (inspection).
[[nodiscard]] std::optional<std::string> picker_selected_label(GtkWidget* widget);
// The widgets of the picker whose root is `widget` (inspection), or none when it is no picker.
[[nodiscard]] std::optional<PickerWidgets> picker_widgets_of(GtkWidget* widget);
// The natural size, at least 60 x 22, whatever frame the picker was last placed in. Segments
// offered a narrower `width` take it (no less than their longest words: a segment's text breaks
// only at spaces) and the height their texts need there, on more lines.
[[nodiscard]] std::pair<double, double> measure_picker(GtkWidget* widget,
                                                       std::optional<double> width = std::nullopt);

}  // namespace lumo::gtk
