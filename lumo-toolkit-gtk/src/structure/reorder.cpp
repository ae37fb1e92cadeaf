// Reordering a list's rows by dragging them within the list. The drag carries only the dragged
// row's position, as one unsigned 64-bit value with the move action, and never leaves the list it
// came from: the drop target accepts only a drag that this list started.
#include <gtk/gtk.h>

#include <functional>
#include <optional>
#include <vector>

#include "lumo/gtk/main_loop.hpp"
#include "lumo/gtk/object_ref.hpp"
#include "signal.hpp"
#include "structure/list_host.hpp"
#include "transfer.hpp"

namespace lumo::gtk::structure {
namespace {

// The row drag in progress on this thread: at most one at a time.
std::optional<RowDrag>& list_drag() {
  thread_local std::optional<RowDrag> drag;
  return drag;
}

struct DropQuery {
  RowDropContext context;
  ReorderCallbacks reorder;
};

// What the drop target needs to know about the list at this moment; the callbacks are copies, so
// the driver may change while they run.
DropQuery drop_query(const ListHost& host) {
  DropQuery q;
  q.context.list = host.node;
  if (host.driver && host.driver->row_count) q.context.item_count = host.driver->row_count();
  q.context.fixed_row_height = host.fixed_row_height;
  q.context.scroll_offset =
      gtk_adjustment_get_value(gtk_scrolled_window_get_vadjustment(host.scrolled));
  std::vector<GtkWidget*> rows;
  std::vector<std::uint64_t> positions;
  for (const auto& [cell, weak] : host.realized) {
    GtkWidget* row = gtk_widget_get_parent(cell);
    std::optional<std::uint64_t> position = realized_position(host, cell);
    if (row == nullptr || !position) continue;
    rows.push_back(row);
    positions.push_back(*position);
  }
  q.context.row_at = [view = GTK_WIDGET(host.view), rows, positions,
                      count = q.context.item_count.value_or(0)](double y) {
    return bound_row_at(view, rows, positions, count, y);
  };
  if (host.driver) {
    q.reorder.target = host.driver->reorder_target;
    q.reorder.move = host.driver->reorder_commit;
  }
  return q;
}

}  // namespace

void install_row_drag_source(const std::shared_ptr<ListHost>& host, GtkWidget* cell) {
  GtkDragSource* source = gtk_drag_source_new();
  gtk_drag_source_set_actions(source, GDK_ACTION_MOVE);
  std::weak_ptr<ListHost> weak = host;
  connect<GdkContentProvider*(GtkDragSource*, double, double)>(
      source, "prepare", [weak, cell](GtkDragSource* src, double x, double y) {
        auto h = weak.lock();
        if (!h) return static_cast<GdkContentProvider*>(nullptr);
        const auto driver = h->driver;
        std::function<bool(std::uint64_t)> pinned = driver ? driver->is_header : nullptr;
        std::optional<std::uint64_t> row =
            prepare_row_drag(list_drag(), h->node, realized_position(*h, cell), pinned);
        if (!row) return static_cast<GdkContentProvider*>(nullptr);
        const auto icon = Ref<GdkPaintable>::adopt(gtk_widget_paintable_new(cell));
        gtk_drag_source_set_icon(src, icon.get(), static_cast<int>(x), static_cast<int>(y));
        GValue value = G_VALUE_INIT;
        g_value_init(&value, G_TYPE_UINT64);
        g_value_set_uint64(&value, *row);
        GdkContentProvider* provider = gdk_content_provider_new_for_value(&value);
        g_value_unset(&value);
        return provider;
      });
  connect<void(GtkDragSource*, GdkDrag*, gboolean)>(
      source, "drag-end", [](GtkDragSource*, GdkDrag*, gboolean) { end_row_drag(list_drag()); });
  gtk_widget_add_controller(cell, GTK_EVENT_CONTROLLER(source));
}

void install_row_drop_target(const std::shared_ptr<ListHost>& host) {
  GtkDropTarget* target = gtk_drop_target_new(G_TYPE_UINT64, GDK_ACTION_MOVE);
  std::weak_ptr<ListHost> weak = host;
  connect<GdkDragAction(GtkDropTarget*, double, double)>(
      target, "motion", [weak](GtkDropTarget*, double, double y) {
        auto h = weak.lock();
        if (!h) return GdkDragAction{};
        const DropQuery q = drop_query(*h);
        RowDropContext context = q.context;
        context.reorder = &q.reorder;
        return list_drop_position(list_drag(), context, y) ? GDK_ACTION_MOVE : GdkDragAction{};
      });
  // The dropped value is not read: the drag recorded on this thread says which row moves.
  connect<gboolean(GtkDropTarget*, const GValue*, double, double)>(
      target, "drop", [weak](GtkDropTarget*, const GValue*, double, double y) {
        auto h = weak.lock();
        if (!h) return gboolean(FALSE);
        const DropQuery q = drop_query(*h);
        RowDropContext context = q.context;
        context.reorder = &q.reorder;
        return gboolean(drop_row(list_drag(), context, y, [weak] {
          post_idle_job([weak] {
            if (auto l = weak.lock()) reload_list_rows(*l);
          });
        }));
      });
  gtk_widget_add_controller(GTK_WIDGET(host->view), GTK_EVENT_CONTROLLER(target));
}

}  // namespace lumo::gtk::structure
