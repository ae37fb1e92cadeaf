#pragma once
// What assistive technology sees of a node's widget: its name (the element id), accessible role,
// label, description, value text, heading level, and its selected and hidden states; and
// announcements made on a window.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "lumo/core/backend_types.hpp"
#include "lumo/gtk/forward.hpp"

namespace lumo::gtk {

// The GTK accessible role (a GtkAccessibleRole value) of a role of the accessibility record; none
// for Unset and for codes outside the list.
[[nodiscard]] std::optional<int> accessible_role_of(core::AccessibilityRole role);

// Sets the widget's accessible label and drops its labelled-by relation, which GTK would read
// first (a button with a text is labelled by its own label).
void set_accessible_label(GtkWidget* widget, const std::string& label);
// The label a control takes from what it shows (a button's title), unless a piece gave it a label
// of its own through its record: that one stays.
void set_content_label(GtkWidget* widget, const std::string& content);

// Applies the record to the widget. A label given here stays the widget's name through later
// changes of what it shows, and replaces any labelled-by relation. The element id names the widget.
// The role is written only while the widget is not yet realized (GTK fixes it with the widget's
// accessibility context) and only when it differs. Texts are written when set; a heading's level (0
// counts as 1) goes with them. A selected state other than unset is written; the hidden state is
// written only when set, and kept through later mappings of the widget.
void apply_accessible_record(GtkWidget* widget, const core::AccessibilityRecord& record);

// Announces `text` to assistive technology on `target` (priority 0 medium, 1 and above high).
// Nothing happens without a target, when its accessibility context is not the AT-SPI one (no
// screen reader can hear it then), or for a text holding a NUL character. True when the
// announcement was made.
bool announce_on(GtkWidget* target, std::string_view text, std::uint8_t priority);

}  // namespace lumo::gtk
