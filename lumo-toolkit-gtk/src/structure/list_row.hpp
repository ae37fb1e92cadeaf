#pragma once
// LumoListRow: a GtkListBoxRow (GType "LumoListRow", CSS name "row") that leaves its content out
// of the frame while the row lies wholly outside the visible area of the viewport around its list.
// A long list in a scrolled window then costs the snapshot and the renderer only the rows on view.
//
// The row keeps everything else: it stays mapped and child-visible, so the accessible tree, the
// focus, keyboard movement, hover and the selected row's style are GTK's as before; only the
// content's render nodes are left out. GTK keeps a widget's render node until the widget is drawn
// again, and a scroll only moves the list, so a row that left its content out would stay blank when
// scrolled into view: a row that left it out marks itself, and when the viewport's adjustments move
// or change (a scroll, a new size, the list growing or shrinking) the marked rows are drawn again,
// in the frame that shows the new position. So are the rows that drew and that the change takes out
// of view, so that they drop their content too.

#include <gtk/gtk.h>

namespace lumo::gtk::structure {

// A new row (floating) holding `child` (may be null).
[[nodiscard]] GtkWidget* list_row_new(GtkWidget* child);
[[nodiscard]] bool is_list_row(GtkWidget* widget);
// Whether the row's last snapshot left its content out.
[[nodiscard]] bool list_row_left_out(GtkWidget* row);

}  // namespace lumo::gtk::structure
