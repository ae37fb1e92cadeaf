#pragma once
// LumoCell: the toolkit's own container for row hosts, pane and column cells. Its children fill
// the cell unless a frame places them; it reports every allocation to one optional size callback,
// through which the hosts learn the sizes of their pages and rows.

#include <gtk/gtk.h>

#include <functional>
#include <memory>

namespace lumo::gtk::structure {

using CellSizeCallback = std::function<void(int, int)>;

// A new cell (floating). `clip`: children are clipped to the cell and overflow is hidden.
[[nodiscard]] GtkWidget* lumo_cell_new(bool clip = true);
[[nodiscard]] bool is_lumo_cell(GtkWidget* widget);
// Appends `child` to the cell, filling it.
void lumo_cell_add(GtkWidget* cell, GtkWidget* child);
// Places `child` at a frame inside the cell (a child not yet in the cell is appended first).
void lumo_cell_place(GtkWidget* cell, GtkWidget* child, int x, int y, int width, int height);
// Drops the child's frame and unparents it while the cell is its parent.
void lumo_cell_remove_child(GtkWidget* cell, GtkWidget* child);
// Removes every child.
void lumo_cell_clear(GtkWidget* cell);
// Replaces the size callback (the previous one is released); null clears it. Called with the
// allocated width and height at every allocation of the cell.
void lumo_cell_set_size_callback(GtkWidget* cell, std::shared_ptr<const CellSizeCallback> callback);

// A size callback that ignores sizes of 0 or below and repeats of the last size it forwarded.
[[nodiscard]] std::shared_ptr<const CellSizeCallback> dedup_size_callback(
    std::function<void(int, int)> forward);

}  // namespace lumo::gtk::structure
