#pragma once
// LumoCell: the toolkit's own container widget (GType "LumoCell", a direct GtkWidget subclass). It
// hosts node widgets where a GTK container would impose a layout of its own, in one of two modes
// chosen right after construction:
//
// - absolute mode (the default): each child is allocated at the frame stored for it (the element
//   tree's layout computed it); the cell asks for the height that a measure callback answers, else
//   for the bottom edge of its lowest frame. List and tree rows are absolute cells.
// - host mode: every allocation goes to a host callback and each child is stretched over the whole
//   cell; the cell asks for no size of its own. Window content, pages and panes are host cells.
//
// Frames hold no reference to their child. A child without a frame sits at the origin at its
// minimum size. Sizes handed to GTK are rounded half away from zero and saturate to 32 bits.

#include <gtk/gtk.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace lumo::gtk {

struct CellFrame {
  double x = 0, y = 0, width = 0, height = 0;
  friend bool operator==(const CellFrame&, const CellFrame&) = default;
};

using CellHostCallback = std::function<void(int width, int height)>;
using CellWidthCallback = std::function<void(GtkWidget* cell, double width)>;
using CellMeasureCallback = std::function<double(GtkWidget* cell)>;

// The type, registered on first use.
[[nodiscard]] GType lumo_cell_get_type();
// A new absolute cell (floating), overflow hidden.
[[nodiscard]] GtkWidget* lumo_cell_new();
// A new absolute cell for a list or tree row: it asks for the height of its content (the lowest
// frame bottom or the natural height of a child without a frame) while nothing else measures it.
[[nodiscard]] GtkWidget* lumo_cell_new_row();
// A new host cell (floating), overflow hidden.
[[nodiscard]] GtkWidget* lumo_cell_new_host();
[[nodiscard]] bool is_lumo_cell(GtkWidget* widget);
[[nodiscard]] bool lumo_cell_is_host(GtkWidget* cell);

// Makes `child` a child of the cell (no frame is stored); a child with another parent is left
// alone.
void lumo_cell_add(GtkWidget* cell, GtkWidget* child);
// Stores the child's frame (replacing an earlier one) and queues a resize of the cell, unless the
// width callback is running or the cell does not resize for frames. No size request is set.
void lumo_cell_set_child_frame(GtkWidget* cell, GtkWidget* child, const CellFrame& frame);
[[nodiscard]] std::optional<CellFrame> lumo_cell_child_frame(GtkWidget* cell, GtkWidget* child);
// Drops the child's frame, then unparents the child while the cell is its parent.
void lumo_cell_remove_child(GtkWidget* cell, GtkWidget* child);
// Removes every child and frame.
void lumo_cell_clear(GtkWidget* cell);
// With `flag` set, storing a frame queues no resize (the caller allocates the cell itself).
void lumo_cell_set_no_resize(GtkWidget* cell, bool flag);

// Host mode: called with every allocation of the cell; null clears it.
void lumo_cell_set_host_callback(GtkWidget* cell, std::shared_ptr<const CellHostCallback> callback);
// Absolute mode: replaces the width and measure callbacks (either may be null); a cell that already
// has a width gets the new width callback called with it at once. The caller queues the resize.
void lumo_cell_set_layout_callbacks(GtkWidget* cell,
                                    std::shared_ptr<const CellWidthCallback> width_callback,
                                    std::shared_ptr<const CellMeasureCallback> measure_callback);

// A host callback that ignores sizes of 0 or below and repeats of the last size it forwarded.
[[nodiscard]] std::shared_ptr<const CellHostCallback> dedup_size_callback(
    std::function<void(int, int)> forward);

// The height an absolute cell asks for: a measure answer above 0 rounded up, else the lowest frame
// bottom rounded up (0 without frames or when that is below 1). Saturates; NaN answers fall back.
[[nodiscard]] int lumo_cell_requested_height(std::optional<double> measured,
                                             const std::vector<CellFrame>& frames);

}  // namespace lumo::gtk
