#pragma once
// Toolbar items in a window's AdwHeaderBar: two boxes (start, end) packed into the bar hold the
// items' widgets in bar order. User input becomes events for no node: a button click ev::Command
// with the item's command id, a toggle, a text edit, a submitted text and a choice
// ev::ToolbarInput{command, value}. Changes the core makes (update_toolbar_item) are never echoed.

#include <vector>

#include "lumo/core/model/toolbar.hpp"
#include "lumo/gtk/forward.hpp"

namespace lumo::gtk {

// Records the header bar of a window (the window shell calls it when it builds the window). The
// entry is forgotten when the window's widget hooks run.
void set_window_header_bar(GtkWindow* window, AdwHeaderBar* header_bar);
// The header bar recorded for the root window of `widget`, or null.
[[nodiscard]] AdwHeaderBar* window_header_bar(GtkWidget* widget);

// Applies placements and removals to the bar of the window that shows `widget`. False (and nothing
// changed) when the widget's root is not a window with a recorded header bar.
bool pack_header_bar(GtkWidget* widget, const std::vector<core::ToolbarBarChange>& changes);

// Applies one item's state change to the window's stored item and its widget, without echo.
void update_toolbar_item(GtkWidget* widget, const core::ToolbarItemUpdate& update);

// The widget shown for the item `id` in the window of `widget` (borrowed), or null.
[[nodiscard]] GtkWidget* toolbar_item_widget(GtkWidget* widget, std::string_view id);

}  // namespace lumo::gtk
