// Reordering a list's rows by dragging them within the list. The drag carries only the dragged
// row's position, as one unsigned 64-bit value with the move action, and never leaves the list it
// came from: the drop target accepts only a drag that this list started. A drag that ends on a
// place the list's rules refuse is reported to the list's node once, as the custom event
// "lumo-list-move-refused" (text: the dragged row's position, value: the refused position), so
// that whoever made the rules can say why.
#include <gtk/gtk.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "lumo/core/event_payload.hpp"
#include "lumo/gtk/main_loop.hpp"
#include "lumo/gtk/object_ref.hpp"
#include "lumo/gtk/toolkit_state.hpp"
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

// Whether the pointer is over the widget now.
bool pointer_inside(GtkWidget* widget) {
  GtkNative* native = gtk_widget_get_native(widget);
  GdkSurface* surface = native != nullptr ? gtk_native_get_surface(native) : nullptr;
  GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(widget));
  GdkDevice* pointer = seat != nullptr ? gdk_seat_get_pointer(seat) : nullptr;
  if (surface == nullptr || pointer == nullptr) return false;
  double x = 0, y = 0, sx = 0, sy = 0;
  if (!gdk_surface_get_device_position(surface, pointer, &x, &y, nullptr)) return false;
  gtk_native_get_surface_transform(native, &sx, &sy);
  const graphene_point_t at =
      GRAPHENE_POINT_INIT(static_cast<float>(x - sx), static_cast<float>(y - sy));
  graphene_point_t local;
  if (!gtk_widget_compute_point(GTK_WIDGET(native), widget, &at, &local)) return false;
  return gtk_widget_contains(widget, local.x, local.y);
}

// Reports the drag's refused drop to its list, once per drag.
void report_refusal(RowDrag& drag, std::uint64_t target) {
  if (drag.settled) return;
  drag.settled = true;
  emit_event(drag.list, core::ev::Custom{.text = std::to_string(drag.row),
                                         .name = "lumo-list-move-refused",
                                         .value = static_cast<double>(target)});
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
      source, "drag-end", [weak](GtkDragSource*, GdkDrag*, gboolean) {
        // Let go over a place the rules refused (the drop target is not asked to drop there);
        // let go outside the list, the row was not dropped at all.
        std::optional<RowDrag>& drag = list_drag();
        auto h = weak.lock();
        if (h && drag && drag->list == h->node && drag->refused_at &&
            pointer_inside(GTK_WIDGET(h->view))) {
          report_refusal(*drag, *drag->refused_at);
        }
        end_row_drag(drag);
      });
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
        std::optional<RowDrag>& drag = list_drag();
        const std::optional<std::uint64_t> position = list_drop_position(drag, context, y);
        if (drag && drag->list == h->node) {
          drag->refused_at = position ? std::nullopt : list_hover_row(context, y);
        }
        return position ? GDK_ACTION_MOVE : GdkDragAction{};
      });

  // The dropped value is not read: the drag recorded on this thread says which row moves.
  connect<gboolean(GtkDropTarget*, const GValue*, double, double)>(
      target, "drop", [weak](GtkDropTarget*, const GValue*, double, double y) {
        auto h = weak.lock();
        if (!h) return gboolean(FALSE);
        const DropQuery q = drop_query(*h);
        RowDropContext context = q.context;
        context.reorder = &q.reorder;
        std::optional<RowDrag>& drag = list_drag();
        const bool dropped = drop_row(drag, context, y, [weak] {
          post_idle_job([weak] {
            if (auto l = weak.lock()) reload_list_rows(*l);
          });
        });
        if (drag && drag->list == h->node) {
          if (dropped) {
            drag->settled = true;
          } else if (std::optional<std::uint64_t> at = list_hover_row(context, y)) {
            report_refusal(*drag, *at);
          }
        }
        return gboolean(dropped);
      });
  gtk_widget_add_controller(GTK_WIDGET(host->view), GTK_EVENT_CONTROLLER(target));
}

}  // namespace lumo::gtk::structure
