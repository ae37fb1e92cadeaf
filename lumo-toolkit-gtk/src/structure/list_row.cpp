// LumoListRow: list box rows that draw their content only while some of it is on view, and the
// viewport watch that draws them again when a scroll or a new size may have brought them in.
#include "structure/list_row.hpp"

#include <optional>

struct LumoListRow {
  GtkListBoxRow parent_instance;
  // The last snapshot left the content out: the row lay wholly outside its viewport.
  gboolean left_out;
};

struct LumoListRowClass {
  GtkListBoxRowClass parent_class;
};

G_DEFINE_FINAL_TYPE(LumoListRow, lumo_list_row, GTK_TYPE_LIST_BOX_ROW)

namespace lumo::gtk::structure {
namespace {

constexpr const char* kWatchKey = "lumo-list-row-watch";

LumoListRow* as_row(GtkWidget* widget) {
  return G_TYPE_CHECK_INSTANCE_CAST(widget, lumo_list_row_get_type(), LumoListRow);
}

// The viewport that scrolls the row's list (row -> list box -> viewport); null when the list is
// not the child of one, and then the row always draws.
GtkWidget* viewport_of(GtkWidget* row) {
  GtkWidget* list = gtk_widget_get_parent(row);
  GtkWidget* view = list != nullptr ? gtk_widget_get_parent(list) : nullptr;
  return view != nullptr && GTK_IS_VIEWPORT(view) ? view : nullptr;
}

// Whether `box` shares any area with the rectangle from the origin to (width, height). Touching
// edges share none: no pixel of the row would show.
bool overlaps(const graphene_rect_t& box, double width, double height) {
  return box.origin.x < width && box.origin.x + box.size.width > 0 && box.origin.y < height &&
         box.origin.y + box.size.height > 0;
}

bool on_view(GtkWidget* row, GtkWidget* view) {
  graphene_rect_t box;
  if (!gtk_widget_compute_bounds(row, view, &box)) return true;
  return overlaps(box, gtk_widget_get_width(view), gtk_widget_get_height(view));
}

// The adjustments of a viewport whose signals are watched.
struct ViewWatch {
  GtkAdjustment* horizontal = nullptr;
  GtkAdjustment* vertical = nullptr;
};

// Where the viewport shows the list once it has placed it at the adjustments' values, in the list's
// coordinates: the viewport places its child at minus the values, and a page is as long as the
// viewport.
graphene_rect_t shown_part(GtkWidget* view) {
  GtkScrollable* scrollable = GTK_SCROLLABLE(view);
  GtkAdjustment* h = gtk_scrollable_get_hadjustment(scrollable);
  GtkAdjustment* v = gtk_scrollable_get_vadjustment(scrollable);
  const auto page = [](GtkAdjustment* a, int size) {
    return a != nullptr && gtk_adjustment_get_page_size(a) > 0 ? gtk_adjustment_get_page_size(a)
                                                               : static_cast<double>(size);
  };
  return GRAPHENE_RECT_INIT(static_cast<float>(h != nullptr ? gtk_adjustment_get_value(h) : 0),
                            static_cast<float>(v != nullptr ? gtk_adjustment_get_value(v) : 0),
                            static_cast<float>(page(h, gtk_widget_get_width(view))),
                            static_cast<float>(page(v, gtk_widget_get_height(view))));
}

// Draws again the rows of the viewport's list that left their content out, which a change of the
// viewport may have brought on view, and the rows that drew and that the change takes wholly out
// of view, so that they leave their content out from then on. Those are told by the rows' places
// in the list before the list is laid out again: a row that moves within the list as well is at
// worst drawn once more than needed, or keeps its content until it is drawn again, and never left
// blank on view, because every row that left its content out is drawn again.
void redraw_rows(GtkWidget* view) {
  GtkWidget* list = gtk_viewport_get_child(GTK_VIEWPORT(view));
  if (list == nullptr) return;
  std::optional<graphene_rect_t> shown;
  for (GtkWidget* child = gtk_widget_get_first_child(list); child != nullptr;
       child = gtk_widget_get_next_sibling(child)) {
    if (!is_list_row(child)) continue;
    LumoListRow* row = as_row(child);
    if (row->left_out) {
      row->left_out = FALSE;
      gtk_widget_queue_draw(child);
      continue;
    }
    if (!shown) shown = shown_part(view);
    graphene_rect_t box;
    if (!gtk_widget_compute_bounds(child, list, &box)) continue;
    box.origin.x -= shown->origin.x;
    box.origin.y -= shown->origin.y;
    if (!overlaps(box, shown->size.width, shown->size.height)) gtk_widget_queue_draw(child);
  }
}

// A scroll moves the list; new bounds or a new page size come with a new size of the viewport or
// of the list.
void on_adjustment_moved(GtkAdjustment*, gpointer view) {
  redraw_rows(static_cast<GtkWidget*>(view));
}

void watch_adjustment(GtkAdjustment* adjustment, GtkWidget* view) {
  if (adjustment == nullptr) return;
  // Disconnected when the viewport goes.
  g_signal_connect_object(adjustment, "value-changed", G_CALLBACK(on_adjustment_moved), view,
                          G_CONNECT_DEFAULT);
  g_signal_connect_object(adjustment, "changed", G_CALLBACK(on_adjustment_moved), view,
                          G_CONNECT_DEFAULT);
}

// Watches the viewport's adjustments once, and again when the scrolled window gave it others.
void watch_view(GtkWidget* view) {
  auto* watch = static_cast<ViewWatch*>(g_object_get_data(G_OBJECT(view), kWatchKey));
  if (watch == nullptr) {
    watch = new ViewWatch;
    g_object_set_data_full(G_OBJECT(view), kWatchKey, watch,
                           [](gpointer data) { delete static_cast<ViewWatch*>(data); });
  }
  GtkAdjustment* h = gtk_scrollable_get_hadjustment(GTK_SCROLLABLE(view));
  GtkAdjustment* v = gtk_scrollable_get_vadjustment(GTK_SCROLLABLE(view));
  if (h != watch->horizontal) {
    watch->horizontal = h;
    watch_adjustment(h, view);
  }
  if (v != watch->vertical) {
    watch->vertical = v;
    watch_adjustment(v, view);
  }
}

}  // namespace
}  // namespace lumo::gtk::structure

namespace {

using namespace lumo::gtk::structure;

// The row's own background, border and focus ring are drawn by GTK around this call; the content
// is the part that costs (a sidebar row's title is text to lay out and render).
void list_row_snapshot(GtkWidget* widget, GtkSnapshot* snapshot) {
  LumoListRow* row = as_row(widget);
  if (GtkWidget* view = viewport_of(widget); view != nullptr && !on_view(widget, view)) {
    watch_view(view);
    row->left_out = TRUE;
    return;
  }
  row->left_out = FALSE;
  GTK_WIDGET_CLASS(lumo_list_row_parent_class)->snapshot(widget, snapshot);
}

}  // namespace

static void lumo_list_row_class_init(LumoListRowClass* klass) {
  GtkWidgetClass* widget_class = GTK_WIDGET_CLASS(klass);
  widget_class->snapshot = list_row_snapshot;
  // Style sheets and readers know it as the list box row it is.
  GtkWidgetClass* row_class = GTK_WIDGET_CLASS(lumo_list_row_parent_class);
  gtk_widget_class_set_css_name(widget_class, gtk_widget_class_get_css_name(row_class));
  gtk_widget_class_set_accessible_role(widget_class,
                                       gtk_widget_class_get_accessible_role(row_class));
}

static void lumo_list_row_init(LumoListRow* row) {
  row->left_out = FALSE;
}

namespace lumo::gtk::structure {

GtkWidget* list_row_new(GtkWidget* child) {
  GtkWidget* row = GTK_WIDGET(g_object_new(lumo_list_row_get_type(), nullptr));
  if (child != nullptr) gtk_list_box_row_set_child(GTK_LIST_BOX_ROW(row), child);
  return row;
}

bool is_list_row(GtkWidget* widget) {
  return widget != nullptr && G_TYPE_CHECK_INSTANCE_TYPE(widget, lumo_list_row_get_type());
}

bool list_row_left_out(GtkWidget* row) {
  return is_list_row(row) && as_row(row)->left_out;
}

}  // namespace lumo::gtk::structure
