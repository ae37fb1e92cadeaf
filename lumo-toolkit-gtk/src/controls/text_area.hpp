#pragma once
// The text area (kind "lumo.text_area"): multi-line input with a placeholder while empty, a height
// between min and max lines, and optional submit on Enter. User edits emit ev::TextChanged with the
// whole text; Return or keypad Enter without Shift emits ev::Submitted when submit on Enter is set.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "lumo/core/props.hpp"
#include "lumo/gtk/forward.hpp"

namespace lumo::gtk {

// The full text area props. core::TextAreaProps is taken with one line minimum, no maximum,
// editable, no submit on Enter.
struct TextAreaSpec {
  std::string text;
  std::string placeholder;
  std::uint32_t min_lines = 1;
  std::uint32_t max_lines = 0;  // 0: no upper bound
  bool editable = true;
  bool submit_on_enter = false;
};

// Builds the overlay that roots the text area; props of another type give "⟨lumo.text_area⟩".
[[nodiscard]] GtkWidget* build_text_area(const core::Props& props, std::uint64_t node);
// Applies a core::TextAreaUpdate (Text, Editable); others are ignored.
void update_text_area(GtkWidget* widget, const core::Props& update);
// (width, height): the proposed or natural width, at least 120; the natural height between
// min lines and max lines (a max below min counts as min).
[[nodiscard]] std::pair<double, double> measure_text_area(GtkWidget* widget,
                                                          std::optional<double> width);
// The whole content of a buffer, hidden text excluded.
[[nodiscard]] std::string text_buffer_text(GtkTextBuffer* buffer);
// The text view inside a text area (borrowed), or null.
[[nodiscard]] GtkWidget* text_area_view(GtkWidget* widget);
// The whole text of the text area whose root is `widget` (inspection), or none.
[[nodiscard]] std::optional<std::string> text_area_text(GtkWidget* widget);

}  // namespace lumo::gtk
