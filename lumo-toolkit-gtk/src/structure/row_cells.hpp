#pragma once
// Row cells: how the content the list and tree drivers build gets into the LumoCell row hosts of
// the list and tree views. Each row host gets a cell node of its own in the element tree, keyed by
// a number the host carries; the content is mounted under that node, laid out by the element tree
// at the row host's width, and rebound in place when the view shows another row in it.

#include <gtk/gtk.h>

#include <cstdint>
#include <memory>
#include <optional>

#include "lumo/core/list/list.hpp"

namespace lumo::gtk::structure {

// The cell host the drivers of this thread use with GTK views.
[[nodiscard]] std::shared_ptr<core::CellHost> make_row_cells();

// The row key of a row host that holds mounted content, or none.
[[nodiscard]] std::optional<std::uint64_t> row_cell_key(GtkWidget* cell);
// The row key of a row host, drawn on first use (a freed host's key is never drawn again).
[[nodiscard]] std::uint64_t claim_row_cell_key(GtkWidget* cell);

// Makes a row host follow its row: its width lays the row out again, and it asks for the height
// the element tree gave the row, or for `estimate` while it has none (a host that asked for
// nothing would make the view realize rows by the hundred). `tree` chooses the tree's row table
// over the list's.
void follow_row_layout(GtkWidget* cell, core::NodeId owner, bool tree, double estimate);

// Forgets a tree's row host whose list item goes away: its content and cell node are released.
void release_tree_cell(core::NodeId tree, GtkWidget* cell);

}  // namespace lumo::gtk::structure
