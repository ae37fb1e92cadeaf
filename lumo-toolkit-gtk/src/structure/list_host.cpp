// Lists: a GtkListView over a row model of empty strings inside a scrolled window, each row a
// LumoCell that the list driver fills; reloads that keep the selection, the pinned section header
// overlay, the first visible row and scroll requests.
#include "structure/list_host.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <utility>
#include <vector>

#include "lumo/base/int_sizes.hpp"
#include "lumo/core/list/list.hpp"
#include "lumo/core/structure_props.hpp"
#include "lumo/gtk/gtk_renderer.hpp"
#include "lumo/gtk/main_loop.hpp"
#include "lumo/gtk/object_ref.hpp"
#include "lumo/gtk/toolkit_state.hpp"
#include "lumo/support/widget_hooks.hpp"
#include "lumo_cell.hpp"
#include "signal.hpp"
#include "structure/row_cells.hpp"
#include "structure/structure.hpp"
#include "widgets/widgets.hpp"

namespace lumo::gtk::structure {
namespace {

support::StateMap<std::shared_ptr<ListHost>>& list_hosts() {
  thread_local support::StateMap<std::shared_ptr<ListHost>> table;
  return table;
}

// The item's row host and the position, or none for a dead item.
Ref<GtkListItem> item_of(GWeakRef* ref) {
  return strong_ref<GtkListItem>(ref);
}

const core::WidgetRef& cell_ref(ListHost& host, GtkWidget* cell) {
  auto [it, inserted] = host.cell_refs.try_emplace(cell);
  if (inserted) it->second = wrap_widget(cell);
  return it->second;
}

bool is_header(const ListHost& host, std::uint64_t position) {
  return host.driver && host.driver->is_header && host.driver->is_header(position);
}

// Steps 3 to 5 of a bind: the pinned predicate decides whether the row can be selected.
void bind_row(ListHost& host, GtkListItem* item, GtkWidget* cell, std::uint64_t position) {
  const auto driver = host.driver;  // a copy: the callbacks may replace the driver
  if (!driver) return;
  if (driver->is_header) {
    const bool selectable = !driver->is_header(position);
    set_list_item_focusable(item, !selectable, host.items_take_focus);
  }
  ++host.binds;
  if (driver->bind_cell) driver->bind_cell(position, cell_ref(host, cell));
}

// Hands a row host's content back to the driver: the host goes, and its row with it.
void release_cell(ListHost& host, GtkWidget* cell) {
  auto it = host.cell_refs.find(cell);
  if (it == host.cell_refs.end()) return;
  const core::WidgetRef ref = std::move(it->second);
  host.cell_refs.erase(it);
  if (auto driver = host.driver; driver && driver->cell_released) driver->cell_released(ref);
}

// Parked hosts that no item took back once the view has drawn a frame in the window again (rows
// now out of view) are released, as GTK's teardown of their items would have.
void sweep_parked(const std::shared_ptr<ListHost>& host) {
  if (host->parked.empty() || host->parked_sweep) return;
  // Out of a window there is no frame clock: the next item set up asks again.
  host->parked_sweep =
      after_next_paint(GTK_WIDGET(host->view), [weak = std::weak_ptr<ListHost>(host)] {
        auto h = weak.lock();
        if (!h) return;
        h->parked_sweep = false;
        if (!gtk_widget_get_realized(GTK_WIDGET(h->view))) return;
        const auto parked = std::exchange(h->parked, {});
        for (const auto& [position, cell] : parked) release_cell(*h, cell);
      });
}

void on_setup(const std::weak_ptr<ListHost>& weak, GObject* object) {
  if (!GTK_IS_LIST_ITEM(object)) return;
  auto host = weak.lock();
  if (!host) return;
  GtkListItem* item = GTK_LIST_ITEM(object);
  set_list_item_focusable(item, false, host->items_take_focus);
  GtkWidget* cell = lumo_cell_new_row();
  follow_row_layout(cell, core::NodeId::from_bits(host->node), false, host->row_estimate);
  host->item_cells[item] = cell;
  if (host->reorderable) install_row_drag_source(host, cell);
  gtk_list_item_set_child(item, cell);
  sweep_parked(host);
}

// An item bound at a row whose host was parked takes that host back, content and all, in place of
// the one made at its setup; answers the host the item shows now.
GtkWidget* take_back_parked(ListHost& host, GtkListItem* item, GtkWidget* cell,
                            std::uint64_t position) {
  auto it = host.parked.find(position);
  if (it == host.parked.end()) return cell;
  GtkWidget* kept = it->second;
  host.parked.erase(it);
  // A host that showed another row before (a recycled item) hands that row back.
  host.realized.erase(cell);
  release_cell(host, cell);
  gtk_list_item_set_child(item, kept);
  host.item_cells[item] = kept;
  return kept;
}

void on_bind(const std::weak_ptr<ListHost>& weak, GObject* object) {
  if (!GTK_IS_LIST_ITEM(object)) return;
  auto host = weak.lock();
  if (!host) return;
  GtkListItem* item = GTK_LIST_ITEM(object);
  GtkWidget* cell = gtk_list_item_get_child(item);
  if (cell == nullptr || !host->driver) return;
  const std::uint64_t position = gtk_list_item_get_position(item);
  // Unbound and bound again without a teardown: an ordinary rebind.
  host->leaving.erase(cell);
  GtkWidget* shown = take_back_parked(*host, item, cell, position);
  auto& ref = host->realized[shown];
  if (!ref) {
    ref = std::make_unique<WeakItem>(item);
  } else {
    g_weak_ref_set(&ref->ref, item);
  }
  if (shown != cell) {
    // The host shows this row already: only the item's flags are set.
    if (host->driver->is_header) {
      set_list_item_focusable(item, host->driver->is_header(position), host->items_take_focus);
    }
    sweep_parked(host);
    return;
  }
  bind_row(*host, item, cell, position);
}

void on_unbind(const std::weak_ptr<ListHost>& weak, GObject* object) {
  if (!GTK_IS_LIST_ITEM(object)) return;
  auto host = weak.lock();
  if (!host) return;
  GtkListItem* item = GTK_LIST_ITEM(object);
  GtkWidget* cell = gtk_list_item_get_child(item);
  if (cell == nullptr) return;
  host->realized.erase(cell);
  const guint position = gtk_list_item_get_position(item);
  if (position != GTK_INVALID_LIST_POSITION && host->cell_refs.contains(cell) &&
      leaves_window(host->view, cell)) {
    host->leaving[cell] = position;
    return;
  }
  if (auto driver = host->driver; driver && driver->cell_unbound) {
    driver->cell_unbound(cell_ref(*host, cell));
  }
}

void on_teardown(const std::weak_ptr<ListHost>& weak, GObject* object) {
  if (!GTK_IS_LIST_ITEM(object)) return;
  auto host = weak.lock();
  if (!host) return;
  GtkListItem* item = GTK_LIST_ITEM(object);
  auto it = host->item_cells.find(item);
  if (it == host->item_cells.end()) return;
  GtkWidget* cell = it->second;
  host->item_cells.erase(it);
  host->realized.erase(cell);
  if (auto leaving = host->leaving.find(cell); leaving != host->leaving.end()) {
    const std::uint64_t position = leaving->second;
    host->leaving.erase(leaving);
    // The host stays, held by its entry in `cell_refs`, until the row is bound again.
    gtk_list_item_set_child(item, nullptr);
    if (auto old = host->parked.find(position); old != host->parked.end()) {
      release_cell(*host, old->second);
    }
    host->parked[position] = cell;
    return;
  }
  core::WidgetRef ref = cell_ref(*host, cell);
  host->cell_refs.erase(cell);
  gtk_list_item_set_child(item, nullptr);
  if (auto driver = host->driver; driver && driver->cell_released) driver->cell_released(ref);
}

struct RealizedRow {
  std::uint64_t position;
  graphene_rect_t row;      // the row widget, in host coordinates
  graphene_rect_t content;  // the row host
};

std::vector<RealizedRow> realized_rows(const ListHost& host, GtkWidget* reference) {
  std::vector<RealizedRow> rows;
  for (const auto& [cell, weak] : host.realized) {
    const Ref<GtkListItem> item = item_of(&weak->ref);
    if (!item) continue;
    const guint position = gtk_list_item_get_position(item.get());
    if (position == GTK_INVALID_LIST_POSITION) continue;
    GtkWidget* row = gtk_widget_get_parent(cell);
    if (row == nullptr || !gtk_widget_get_visible(row) || !gtk_widget_get_child_visible(row)) {
      continue;
    }
    RealizedRow r{position, {}, {}};
    if (!gtk_widget_compute_bounds(row, reference, &r.row)) continue;
    if (!gtk_widget_compute_bounds(cell, reference, &r.content)) continue;
    rows.push_back(r);
  }
  std::ranges::sort(rows, {}, &RealizedRow::position);
  return rows;
}

// ---- pinned header --------------------------------------------------------------------------

void rebind_pinned_row(const std::shared_ptr<ListHost>& host) {
  PinnedState& pin = *host->pinned;
  if (!pin.pending) return;
  const std::uint64_t h = *pin.pending;
  pin.pending.reset();
  const auto driver = host->driver;
  if (!driver || !driver->row_count || h >= driver->row_count()) return;
  if (driver->bind_cell) driver->bind_cell(h, cell_ref(*host, pin.row_host));
  pin.bound = h;
  gtk_widget_queue_resize(pin.row_host);
  gtk_widget_queue_allocate(pin.overlay);
}

}  // namespace

PinnedGeometry pinned_header_geometry(const std::shared_ptr<ListHost>& host) {
  PinnedState& pin = *host->pinned;
  const int W = gtk_widget_get_width(pin.overlay);
  const int h = gtk_widget_get_height(pin.row_host);
  const GdkRectangle off{0, -2, std::max(W, 1), 1};
  const GdkRectangle hidden{0, -h - 1, std::max(W, 1), std::max(h, 1)};
  const auto driver = host->driver;
  if (!driver || !driver->is_header) return {off, off};
  std::vector<RealizedRow> rows = realized_rows(*host, pin.overlay);
  const RealizedRow* top = nullptr;
  for (const RealizedRow& r : rows) {
    if (r.row.origin.y <= 0.5f && r.row.origin.y + r.row.size.height > 0.5f) {
      top = &r;
      break;
    }
  }
  if (top == nullptr) return {hidden, hidden};
  const std::uint64_t t = top->position;
  if (driver->first_visible) driver->first_visible(t);
  std::optional<std::uint64_t> header;
  if (pin.cache && pin.cache->second <= t && t <= pin.cache->first) {
    header = pin.cache->second;
  } else if (pin.cache && t > pin.cache->first) {
    header = pin.cache->second;
    for (std::uint64_t p = t; p > pin.cache->first; --p) {
      if (driver->is_header(p)) {
        header = p;
        break;
      }
    }
  } else {
    for (std::uint64_t p = t + 1; p-- > 0;) {
      if (driver->is_header(p)) {
        header = p;
        break;
      }
    }
    if (!header) {
      pin.cache.reset();
      return {hidden, hidden};
    }
  }
  pin.cache = std::pair{t, *header};
  if (*header == t && top->row.origin.y >= -0.5f) return {hidden, hidden};
  if (pin.bound != header) {
    const bool queued = pin.pending.has_value();
    pin.pending = *header;
    if (!queued) {
      ++pin.rebinds_queued;
      post_idle_job([weak = std::weak_ptr<ListHost>(host)] {
        if (auto h = weak.lock()) rebind_pinned_row(h);
      });
    }
    return {hidden, hidden};
  }
  const int c = round_i32(top->content.size.width);
  int m = 0;
  gtk_widget_measure(pin.row_host, GTK_ORIENTATION_VERTICAL, c, &m, nullptr, nullptr, nullptr);
  int push = 0;
  for (const RealizedRow& r : rows) {
    if (r.position > t && driver->is_header(r.position)) {
      push = std::min(round_i32(r.row.origin.y) - m, 0);
      break;
    }
  }
  graphene_rect_t list_bounds;
  int x = 0, width = W;
  if (gtk_widget_compute_bounds(GTK_WIDGET(host->view), pin.overlay, &list_bounds)) {
    x = round_i32(list_bounds.origin.x);
    width = round_i32(list_bounds.size.width);
  }
  return {{x, push, std::max(width, 1), std::max(m, 1)},
          {round_i32(top->content.origin.x), push, std::max(c, 1), std::max(m, 1)}};
}

std::optional<std::uint64_t> realized_position(const ListHost& host, GtkWidget* cell) {
  auto it = host.realized.find(cell);
  if (it == host.realized.end()) return std::nullopt;
  const Ref<GtkListItem> item = item_of(&it->second->ref);
  if (!item) return std::nullopt;
  const guint position = gtk_list_item_get_position(item.get());
  if (position == GTK_INVALID_LIST_POSITION) return std::nullopt;
  return position;
}

std::optional<double> list_row_top(const ListHost& host, std::uint64_t position) {
  for (const auto& [cell, weak] : host.realized) {
    const Ref<GtkListItem> item = item_of(&weak->ref);
    if (!item) continue;
    const guint p = gtk_list_item_get_position(item.get());
    if (p != position) continue;
    GtkWidget* row = gtk_widget_get_parent(cell);
    graphene_rect_t bounds;
    if (row == nullptr || !gtk_widget_get_child_visible(row) ||
        !gtk_widget_compute_bounds(row, GTK_WIDGET(host.view), &bounds)) {
      return std::nullopt;
    }
    return bounds.origin.y;
  }
  return std::nullopt;
}

double pinned_header_height(const ListHost& host, std::uint64_t position) {
  const auto driver = host.driver;
  if (!driver || !driver->is_header || !host.pinned) return 0;
  if (driver->is_header(position)) return 0;
  if (host.pinned->bound) {
    const int h = gtk_widget_get_height(host.pinned->row_host);
    if (h > 0) return h;
  }
  for (const auto& [cell, weak] : host.realized) {
    const Ref<GtkListItem> item = item_of(&weak->ref);
    if (!item) continue;
    const guint p = gtk_list_item_get_position(item.get());
    GtkWidget* row = gtk_widget_get_parent(cell);
    if (driver->is_header(p) && row != nullptr && gtk_widget_get_child_visible(row) &&
        gtk_widget_get_height(row) > 0) {
      return gtk_widget_get_height(row);
    }
  }
  return 0;
}

void set_list_item_focusable(GtkListItem* item, bool pinned, bool takes_focus) {
  gtk_list_item_set_selectable(item, !pinned);
  gtk_list_item_set_activatable(item, !pinned);
  gtk_list_item_set_focusable(item, !pinned && takes_focus);
}

void set_list_row_count(ListHost& host, std::uint64_t n) {
  GListModel* model = G_LIST_MODEL(host.model);
  const std::uint64_t m = g_list_model_get_n_items(model);
  // The realized items in position order, held while the model changes.
  std::vector<Ref<GtkListItem>> items;
  for (const auto& [cell, weak] : host.realized) {
    if (Ref<GtkListItem> item = item_of(&weak->ref)) items.push_back(std::move(item));
  }
  std::ranges::sort(items, {},
                    [](const Ref<GtkListItem>& i) { return gtk_list_item_get_position(i.get()); });
  if (m < n) {
    // One splice of empty strings, whatever the count.
    std::vector<const char*> rows(n - m, "");
    rows.push_back(nullptr);
    gtk_string_list_splice(host.model, static_cast<guint>(m), 0, rows.data());
  } else if (n < m) {
    gtk_string_list_splice(host.model, static_cast<guint>(n), static_cast<guint>(m - n), nullptr);
  }
  if (host.driver) {
    for (const Ref<GtkListItem>& item : items) {
      const guint p = gtk_list_item_get_position(item.get());
      GtkWidget* cell = gtk_list_item_get_child(item.get());
      if (p == GTK_INVALID_LIST_POSITION || p >= n || cell == nullptr) continue;
      bind_row(host, item.get(), cell, p);
      gtk_widget_queue_resize(cell);
    }
  }
  // Parked row hosts show their rows as they are now, or go with the rows that are gone.
  for (auto it = host.parked.begin(); it != host.parked.end();) {
    const auto driver = host.driver;
    if (!driver || !driver->bind_cell || it->first >= n) {
      release_cell(host, it->second);
      it = host.parked.erase(it);
      continue;
    }
    driver->bind_cell(it->first, cell_ref(host, it->second));
    ++it;
  }
}

void reload_list_rows(ListHost& host) {
  const std::uint64_t n = host.driver && host.driver->row_count ? host.driver->row_count() : 0;
  if (host.selection) host.suppress = true;
  set_list_row_count(host, n);
  if (host.selection) {
    apply_wanted_selection(host);
    host.suppress = false;
  }
  if (host.pinned) {
    // The rows changed: the pinned header is placed afresh.
    host.pinned->cache.reset();
    gtk_widget_queue_allocate(host.pinned->overlay);
  }
}

void apply_wanted_selection(ListHost& host) {
  if (!host.selection) return;
  const bool was = host.suppress;
  host.suppress = true;
  const guint count = g_list_model_get_n_items(G_LIST_MODEL(host.model));
  const guint target = host.wanted >= 0 && static_cast<guint>(host.wanted) < count
                           ? static_cast<guint>(host.wanted)
                           : GTK_INVALID_LIST_POSITION;
  gtk_single_selection_set_selected(host.selection, target);
  host.suppress = was;
}

std::uint64_t first_visible_estimate(double value, double row_height, std::uint64_t count) {
  const double q = std::max(value, 0.0) / row_height;
  const std::uint64_t row = q >= 18446744073709551615.0 ? std::numeric_limits<std::uint64_t>::max()
                                                        : static_cast<std::uint64_t>(q);
  const std::uint64_t last = count == 0 ? 0 : count - 1;
  return std::min(row, last);
}

double scroll_target(GtkAdjustment* adjustment, std::uint64_t count, core::ListScrollMode mode,
                     std::uint64_t position, const ListHost* host) {
  const double upper = gtk_adjustment_get_upper(adjustment);
  const double end = upper - gtk_adjustment_get_page_size(adjustment);
  if (mode != core::ListScrollMode::ToRow) return end;
  double estimate =
      count == 0 ? 0 : static_cast<double>(position) * (upper / static_cast<double>(count));
  if (host == nullptr) return std::isnan(end) ? estimate : std::min(estimate, end);
  if (std::optional<double> top = list_row_top(*host, position)) {
    estimate = *top + gtk_adjustment_get_value(adjustment);
  }
  estimate -= pinned_header_height(*host, position);
  return std::min(std::max(end, 0.0), std::max(estimate, 0.0));
}

std::shared_ptr<ListHost> list_host_of(GtkWidget* widget) {
  return list_hosts().get(widget).value_or(nullptr);
}

namespace {

GtkAdjustment* vadjustment(const ListHost& host) {
  return gtk_scrolled_window_get_vadjustment(host.scrolled);
}

std::uint64_t item_count(const ListHost& host) {
  return g_list_model_get_n_items(G_LIST_MODEL(host.model));
}

// The correction tick of a scroll to a row: once the row is realized, aim at it exactly.
void add_correction_tick(const std::shared_ptr<ListHost>& host, std::uint64_t position) {
  auto frames = std::make_shared<int>(0);
  auto weak = std::weak_ptr<ListHost>(host);
  auto* data = new std::function<bool()>([weak, position, frames] {
    auto h = weak.lock();
    if (!h) return false;
    ++*frames;
    GtkAdjustment* adj = vadjustment(*h);
    if (std::optional<double> top = list_row_top(*h, position)) {
      const double end = gtk_adjustment_get_upper(adj) - gtk_adjustment_get_page_size(adj);
      gtk_adjustment_set_value(
          adj, std::min(std::max(end, 0.0), std::max(*top + gtk_adjustment_get_value(adj) -
                                                         pinned_header_height(*h, position),
                                                     0.0)));
      return false;
    }
    return *frames < 8;
  });
  gtk_widget_add_tick_callback(
      GTK_WIDGET(host->scrolled),
      [](GtkWidget*, GdkFrameClock*, gpointer d) -> gboolean {
        auto* f = static_cast<std::function<bool()>*>(d);
        return lumo::ffi_guard(false, [&] { return (*f)(); }) ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
      },
      data, [](gpointer d) { delete static_cast<std::function<bool()>*>(d); });
}

void scroll_now(const std::shared_ptr<ListHost>& host, core::ListScrollMode mode,
                std::uint64_t position) {
  GtkAdjustment* adj = vadjustment(*host);
  gtk_adjustment_set_value(adj, scroll_target(adj, item_count(*host), mode, position, host.get()));
  if (mode == core::ListScrollMode::ToRow) add_correction_tick(host, position);
}

}  // namespace

void request_list_scroll(const std::shared_ptr<ListHost>& host, core::ListScrollMode mode,
                         std::uint64_t position) {
  const std::uint64_t generation = ++host->scroll_generation;
  GtkAdjustment* adj = vadjustment(*host);
  auto weak = std::weak_ptr<ListHost>(host);
  if (item_count(*host) > 0 && gtk_adjustment_get_page_size(adj) < gtk_adjustment_get_upper(adj)) {
    post_idle_job_at(kPriorityDefault, [weak, mode, position, generation] {
      auto h = weak.lock();
      if (h && h->scroll_generation == generation) scroll_now(h, mode, position);
    });
    return;
  }
  // Wait for the layout: a newer request for the same list stops this one.
  auto frames = std::make_shared<int>(0);
  auto* data = new std::function<bool()>([weak, mode, position, generation, frames] {
    auto h = weak.lock();
    if (!h || h->scroll_generation != generation) return false;
    const int n = ++*frames;
    GtkAdjustment* a = vadjustment(*h);
    if (item_count(*h) > 0) {
      if (n > 3 || gtk_adjustment_get_page_size(a) < gtk_adjustment_get_upper(a)) {
        scroll_now(h, mode, position);
        return false;
      }
      return true;
    }
    return n <= 59;
  });
  gtk_widget_add_tick_callback(
      GTK_WIDGET(host->scrolled),
      [](GtkWidget*, GdkFrameClock*, gpointer d) -> gboolean {
        auto* f = static_cast<std::function<bool()>*>(d);
        return lumo::ffi_guard(false, [&] { return (*f)(); }) ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
      },
      data, [](gpointer d) { delete static_cast<std::function<bool()>*>(d); });
}

namespace {

// Scroll over the pinned header scrolls the list, by the same amount as over the list itself.
void forward_scroll(GtkWidget* target, const std::weak_ptr<ListHost>& weak) {
  GtkEventController* scroll =
      gtk_event_controller_scroll_new(GTK_EVENT_CONTROLLER_SCROLL_VERTICAL);
  connect<gboolean(GtkEventControllerScroll*, double, double)>(
      scroll, "scroll", [weak](GtkEventControllerScroll* controller, double, double dy) {
        auto host = weak.lock();
        if (!host) return gboolean(TRUE);
        GtkAdjustment* adj = vadjustment(*host);
        if (gtk_event_controller_scroll_get_unit(controller) == GDK_SCROLL_UNIT_WHEEL) {
          dy *= std::pow(gtk_adjustment_get_page_size(adj), 2.0 / 3.0);
        }
        gtk_adjustment_set_value(adj, gtk_adjustment_get_value(adj) + dy);
        return gboolean(TRUE);
      });
  gtk_widget_add_controller(target, scroll);
}

GtkWidget* build_list_overlay(const std::shared_ptr<ListHost>& host) {
  auto pin = std::make_unique<PinnedState>();
  pin->overlay = gtk_overlay_new();
  gtk_overlay_set_child(GTK_OVERLAY(pin->overlay), GTK_WIDGET(host->scrolled));
  gtk_widget_set_overflow(pin->overlay, GTK_OVERFLOW_HIDDEN);
  pin->strip = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_widget_add_css_class(pin->strip, "lumo-list-pinned");
  pin->row_host = lumo_cell_new_row();
  follow_row_layout(pin->row_host, core::NodeId::from_bits(host->node), false, 0);
  gtk_widget_set_overflow(pin->strip, GTK_OVERFLOW_HIDDEN);
  for (GtkWidget* w : {pin->strip, pin->row_host}) {
    // The header row they show is already in the list.
    gtk_accessible_update_state(GTK_ACCESSIBLE(w), GTK_ACCESSIBLE_STATE_HIDDEN, TRUE, -1);
    forward_scroll(w, host);
    gtk_overlay_add_overlay(GTK_OVERLAY(pin->overlay), w);
  }
  std::weak_ptr<ListHost> weak = host;
  connect<gboolean(GtkOverlay*, GtkWidget*, GdkRectangle*)>(
      pin->overlay, "get-child-position", [weak](GtkOverlay*, GtkWidget* child, GdkRectangle* out) {
        auto h = weak.lock();
        if (!h || !h->pinned) return gboolean(FALSE);
        PinnedState& p = *h->pinned;
        if (child == p.strip) {
          p.kept = pinned_header_geometry(h);
          *out = p.kept->strip;
        } else if (p.kept) {
          *out = p.kept->row_host;
          p.kept.reset();
        } else {
          *out = pinned_header_geometry(h).row_host;
        }
        return gboolean(TRUE);
      });
  GtkAdjustment* adj = gtk_scrolled_window_get_vadjustment(host->scrolled);
  auto* overlay_ref = new WeakRef<GtkWidget>(pin->overlay);
  auto follow = [overlay_ref](GtkAdjustment*) {
    if (const auto o = overlay_ref->get()) gtk_widget_queue_allocate(o.get());
  };
  connect<void(GtkAdjustment*)>(adj, "value-changed", follow);
  connect<void(GtkAdjustment*)>(adj, "changed", follow);
  // The weak reference lives as long as the adjustment.
  g_object_set_data_full(G_OBJECT(adj), "lumo-pinned-overlay", overlay_ref,
                         [](gpointer p) { delete static_cast<WeakRef<GtkWidget>*>(p); });
  GtkWidget* overlay = pin->overlay;
  host->pinned = std::move(pin);
  return overlay;
}

// The realized row shown at `position`, or none.
GtkWidget* realized_cell_at(const ListHost& host, std::uint64_t position) {
  for (const auto& [cell, weak] : host.realized) {
    const Ref<GtkListItem> item = item_of(&weak->ref);
    if (item && gtk_list_item_get_position(item.get()) == position) return cell;
  }
  return nullptr;
}

// The row cell (the list item's child) that holds `widget`, or none outside the list's rows.
GtkWidget* row_cell_holding(const ListHost& host, GtkWidget* widget) {
  for (GtkWidget* w = widget; w != nullptr; w = gtk_widget_get_parent(w)) {
    GtkWidget* parent = gtk_widget_get_parent(w);
    if (parent == nullptr) return nullptr;
    if (gtk_widget_get_parent(parent) == GTK_WIDGET(host.view)) {
      return host.realized.contains(w) ? w : nullptr;
    }
  }
  return nullptr;
}

// Keys the focused control keeps for itself: moving in its text or changing its value.
bool keeps_vertical_keys(GtkWidget* widget) {
  return GTK_IS_EDITABLE(widget) || GTK_IS_TEXT_VIEW(widget) || GTK_IS_RANGE(widget);
}

// Puts the focus on the first control of the row at `position` or, when that row has none, of the
// next row in `step`'s direction; a row that is not realized is scrolled to and focused once it
// is.
void focus_row(const std::shared_ptr<ListHost>& host, std::uint64_t position, int step,
               bool retried) {
  const std::uint64_t count = item_count(*host);
  // Below the first row the position wraps past the count.
  for (std::uint64_t p = position; p < count; p = step > 0 ? p + 1 : p - 1) {
    GtkWidget* cell = realized_cell_at(*host, p);
    if (cell == nullptr) {
      if (retried) return;
      gtk_list_view_scroll_to(host->view, static_cast<guint>(p), GTK_LIST_SCROLL_NONE, nullptr);
      post_idle_job([weak = std::weak_ptr<ListHost>(host), p, step] {
        if (auto h = weak.lock()) focus_row(h, p, step, true);
      });
      return;
    }
    if (gtk_widget_child_focus(cell, GTK_DIR_TAB_FORWARD)) return;
  }
}

// How many rows a page holds: the rows of `row_height` that fit in the height shown of the
// scroller that moves the list (the page around it when the list is as tall as its rows), at
// least one.
std::uint64_t rows_per_page(const ListHost& host, double row_height) {
  GtkAdjustment* page = gtk_scrolled_window_get_vadjustment(host.scrolled);
  for (GtkWidget* w = gtk_widget_get_parent(GTK_WIDGET(host.scrolled)); w != nullptr;
       w = gtk_widget_get_parent(w)) {
    if (!GTK_IS_SCROLLED_WINDOW(w)) continue;
    GtkAdjustment* outer = gtk_scrolled_window_get_vadjustment(GTK_SCROLLED_WINDOW(w));
    // The innermost scroller whose content is taller than what it shows.
    if (gtk_adjustment_get_upper(outer) - gtk_adjustment_get_lower(outer) >
        gtk_adjustment_get_page_size(outer)) {
      page = outer;
      break;
    }
  }
  const double shown = gtk_adjustment_get_page_size(page);
  if (!(row_height > 0) || !(shown > row_height)) return 1;
  return static_cast<std::uint64_t>(shown / row_height);
}

// The row a moving key takes the focus to from the row at `at` of `count` (Home the first, End
// the last, Page Up and Page Down a page of rows away, kept inside the list), or none for another
// key.
std::optional<std::uint64_t> moved_row(guint keyval, std::uint64_t at, std::uint64_t count,
                                       std::uint64_t page) {
  switch (keyval) {
    case GDK_KEY_Home:
    case GDK_KEY_KP_Home: return 0;
    case GDK_KEY_End:
    case GDK_KEY_KP_End: return count - 1;
    case GDK_KEY_Page_Up:
    case GDK_KEY_KP_Page_Up: return at > page ? at - page : 0;
    case GDK_KEY_Page_Down:
    case GDK_KEY_KP_Page_Down: return std::min(count - 1, at + page);
    default: return std::nullopt;
  }
}

// Alt+Up and Alt+Down move the focused row one place, where the list's rules allow it, as a drag
// would: the list's owner is told the move, the rows show the new order and the focus stays on
// the moved row, in its new place.
bool move_row_by_key(const std::shared_ptr<ListHost>& host, std::uint64_t at, bool up) {
  const std::uint64_t count = item_count(*host);
  if (!host->reorderable || !host->driver || !host->driver->reorder_target ||
      !host->driver->reorder_commit || (up && at == 0) || (!up && at + 1 >= count)) {
    return false;
  }
  if (host->driver->is_header && host->driver->is_header(at)) return false;
  const std::int64_t answer = host->driver->reorder_target(at, up ? at - 1 : at + 1);
  if (answer < 0 || static_cast<std::uint64_t>(answer) == at) return false;
  const auto to = static_cast<std::uint64_t>(answer);
  host->driver->reorder_commit(at, to);
  post_idle_job([weak = std::weak_ptr<ListHost>(host), to, up] {
    if (auto h = weak.lock()) {
      reload_list_rows(*h);
      focus_row(h, to, up ? -1 : 1, false);
    }
  });
  return true;
}

// Keys in a list whose rows carry the focus in their own controls (its items take none): Up and
// Down go to the first control of the row above or below, as GTK moves it between items that
// take the focus (at the first and the last row they do nothing); Home, End, Page Up and Page
// Down go to the first row, the last, or a page of rows up or down, scrolled into view; Alt+Up
// and Alt+Down move a row of a list that can be reordered.
void install_row_keys(const std::shared_ptr<ListHost>& host) {
  GtkEventController* keys = gtk_event_controller_key_new();
  // Before the list's own bindings, which would move the focus to an item that cannot take it,
  // and before the page's, which would scroll it and leave the focus where it was.
  gtk_event_controller_set_propagation_phase(keys, GTK_PHASE_CAPTURE);
  std::weak_ptr<ListHost> weak = host;
  connect<gboolean(GtkEventControllerKey*, guint, guint, GdkModifierType)>(
      keys, "key-pressed",
      [weak](GtkEventControllerKey*, guint keyval, guint, GdkModifierType state) {
        const bool up = keyval == GDK_KEY_Up || keyval == GDK_KEY_KP_Up;
        const bool down = keyval == GDK_KEY_Down || keyval == GDK_KEY_KP_Down;
        const auto held =
            static_cast<GdkModifierType>(state & gtk_accelerator_get_default_mod_mask());
        const bool alt = held == GDK_ALT_MASK;
        if (held != 0 && !(alt && (up || down))) return gboolean(FALSE);
        auto host = weak.lock();
        if (!host) return gboolean(FALSE);
        GtkRoot* root = gtk_widget_get_root(GTK_WIDGET(host->view));
        GtkWidget* focus = root != nullptr ? gtk_root_get_focus(root) : nullptr;
        if (focus == nullptr || keeps_vertical_keys(focus)) return gboolean(FALSE);
        GtkWidget* cell = row_cell_holding(*host, focus);
        const std::optional<std::uint64_t> position =
            cell != nullptr ? realized_position(*host, cell) : std::nullopt;
        if (!position) return gboolean(FALSE);
        const std::uint64_t count = item_count(*host);
        if (alt) {
          // A list whose rows do not move leaves the keys to the window.
          if (!host->reorderable) return gboolean(FALSE);
          (void)move_row_by_key(host, *position, up);
          return gboolean(TRUE);
        }
        if (up || down) {
          if ((up && *position == 0) || (down && *position + 1 >= count)) return gboolean(TRUE);
          focus_row(host, up ? *position - 1 : *position + 1, up ? -1 : 1, false);
          return gboolean(TRUE);
        }
        const double row_height = host->fixed_row_height.value_or(gtk_widget_get_height(cell));
        const std::optional<std::uint64_t> to =
            moved_row(keyval, *position, count, rows_per_page(*host, row_height));
        if (!to) return gboolean(FALSE);
        if (*to != *position) focus_row(host, *to, *to < *position ? 1 : -1, false);
        return gboolean(TRUE);
      });
  gtk_widget_add_controller(GTK_WIDGET(host->view), keys);
}

void install_list_css() {
  thread_local bool installed = false;
  install_display_css(installed,
                      "listview.lumo-list > row { padding: 0; }"
                      "listview.lumo-list:not(.lumo-separators) > row { border: none; }"
                      "listview.lumo-separators > row:not(:last-child) { border-bottom: 1px solid "
                      "alpha(currentColor, 0.15); }"
                      ".lumo-list-pinned { background-color: @window_bg_color; }");
}

}  // namespace

GtkWidget* create_list(const core::Props& props, std::uint64_t node) {
  const auto* p = std::any_cast<core::ListProps>(&props);
  if (p == nullptr) return nullptr;
  auto host = std::make_shared<ListHost>();
  host->node = node;
  host->model = gtk_string_list_new(nullptr);
  std::weak_ptr<ListHost> weak = host;
  GtkListItemFactory* factory = gtk_signal_list_item_factory_new();
  using FactorySig = void(GtkSignalListItemFactory*, GObject*);
  connect<FactorySig>(factory, "setup",
                      [weak](GtkSignalListItemFactory*, GObject* o) { on_setup(weak, o); });
  connect<FactorySig>(factory, "bind",
                      [weak](GtkSignalListItemFactory*, GObject* o) { on_bind(weak, o); });
  connect<FactorySig>(factory, "unbind",
                      [weak](GtkSignalListItemFactory*, GObject* o) { on_unbind(weak, o); });
  connect<FactorySig>(factory, "teardown",
                      [weak](GtkSignalListItemFactory*, GObject* o) { on_teardown(weak, o); });
  GtkSelectionModel* selection_model = nullptr;
  if (p->selectable) {
    GtkSingleSelection* single = gtk_single_selection_new(G_LIST_MODEL(host->model));
    gtk_single_selection_set_autoselect(single, FALSE);
    gtk_single_selection_set_can_unselect(single, TRUE);
    host->selection = single;
    connect<void(GObject*, GParamSpec*)>(single, "notify::selected", [weak](GObject*, GParamSpec*) {
      auto h = weak.lock();
      if (!h || h->suppress) return;
      const guint selected = gtk_single_selection_get_selected(h->selection);
      const std::int64_t value =
          selected == GTK_INVALID_LIST_POSITION ? -1 : static_cast<std::int64_t>(selected);
      h->wanted = static_cast<int>(value);
      emit_event(h->node, core::ev::Selected{.selected = value});
    });
    selection_model = GTK_SELECTION_MODEL(single);
  } else {
    selection_model = GTK_SELECTION_MODEL(gtk_no_selection_new(G_LIST_MODEL(host->model)));
  }
  // The selection model takes the row model's reference, the view both.
  host->view = GTK_LIST_VIEW(gtk_list_view_new(selection_model, factory));
  keep_list_view_wide(host->view);
  install_list_css();
  gtk_widget_add_css_class(GTK_WIDGET(host->view), "lumo-list");
  if (p->separators) gtk_widget_add_css_class(GTK_WIDGET(host->view), "lumo-separators");
  gtk_list_view_set_single_click_activate(host->view, FALSE);
  // As in a GNOME list: Tab goes into the list at one row, through that row's controls and on out
  // of the list; the arrows go from row to row. The row's own item is a focus stop only when
  // the list selects its rows; otherwise the row's content carries the focus (a row that is a
  // control itself, its buttons), and a stop for the item would be one without a name before the
  // row's real control.
  gtk_list_view_set_tab_behavior(host->view, GTK_LIST_TAB_ITEM);
  host->items_take_focus = p->selectable;
  if (!host->items_take_focus) install_row_keys(host);
  connect<void(GtkListView*, guint)>(host->view, "activate", [weak](GtkListView*, guint position) {
    if (auto h = weak.lock()) {
      if (!is_header(*h, position)) emit_event(h->node, core::ev::Activated{.position = position});
    }
  });
  host->scrolled = GTK_SCROLLED_WINDOW(gtk_scrolled_window_new());
  gtk_scrolled_window_set_policy(host->scrolled, GTK_POLICY_NEVER, GTK_POLICY_AUTOMATIC);
  gtk_scrolled_window_set_child(host->scrolled, GTK_WIDGET(host->view));
  gtk_widget_set_vexpand(GTK_WIDGET(host->scrolled), TRUE);
  host->row_estimate = p->automatic_row_height ? 44 : std::max(p->row_height, 1.0);
  host->reorderable = p->reorderable;
  if (!p->automatic_row_height) host->fixed_row_height = p->row_height;
  if (p->reorderable) install_row_drop_target(host);
  GtkWidget* outer = GTK_WIDGET(host->scrolled);
  if (p->pinned_rows) {
    outer = build_list_overlay(host);
  } else {
    connect<void(GtkAdjustment*)>(
        gtk_scrolled_window_get_vadjustment(host->scrolled), "value-changed",
        [weak](GtkAdjustment* adj) {
          auto h = weak.lock();
          if (!h || !h->driver || !h->driver->first_visible) return;
          const auto driver = h->driver;
          driver->first_visible(first_visible_estimate(gtk_adjustment_get_value(adj),
                                                       h->row_estimate, driver->row_count()));
        });
  }
  host->outer = outer;
  list_hosts().insert(outer, host);
  forget_on_finalize(outer);
  return outer;
}

bool apply_list(GtkWidget* widget, const core::Props& props) {
  std::shared_ptr<ListHost> host = list_host_of(widget);
  if (!host) return false;
  std::weak_ptr<ListHost> weak = host;
  auto post_reload = [weak] {
    post_idle_job([weak] {
      if (auto h = weak.lock()) reload_list_rows(*h);
    });
  };
  if (const auto* setup = std::any_cast<core::ListViewSetup>(&props)) {
    if (setup->driver && setup->driver->first_visible) setup->driver->first_visible(0);
    host->driver = setup->driver;
    post_reload();
    return true;
  }
  if (const auto* op = std::any_cast<core::ListOp>(&props)) {
    if (std::holds_alternative<core::ListOp::Value>(op->op)) {
      host->wanted = static_cast<int>(std::min<std::uint64_t>(
          std::get<core::ListOp::Value>(op->op).index, std::numeric_limits<int>::max()));
      post_idle_job([weak] {
        if (auto h = weak.lock()) apply_wanted_selection(*h);
      });
    } else if (const auto* items = std::get_if<core::ListOp::Items>(&op->op)) {
      // The rows the list shows selected: the view selects one row, the first of them (none
      // clears the selection).
      host->wanted = items->items.empty()
                         ? -1
                         : static_cast<int>(std::min<std::uint64_t>(
                               items->items.front(), std::numeric_limits<int>::max()));
      post_idle_job([weak] {
        if (auto h = weak.lock()) apply_wanted_selection(*h);
      });
    } else if (std::holds_alternative<core::ListOp::RowHeight>(op->op)) {
      post_idle_job([weak] {
        if (auto h = weak.lock()) {
          for (const auto& [cell, item] : h->realized) gtk_widget_queue_resize(cell);
        }
      });
    } else {
      post_reload();
    }
    return true;
  }
  if (const auto* selection = std::any_cast<core::ListSelection>(&props)) {
    host->wanted = selection->row ? static_cast<int>(std::min<std::uint32_t>(
                                        *selection->row, std::numeric_limits<int>::max()))
                                  : -1;
    post_idle_job([weak] {
      if (auto h = weak.lock()) apply_wanted_selection(*h);
    });
    return true;
  }
  if (const auto* scroll = std::any_cast<core::ListScroll>(&props)) {
    request_list_scroll(host, scroll->mode, scroll->position);
    return true;
  }
  return false;
}

ListHost::~ListHost() {
  realized.clear();
}

WeakItem::~WeakItem() {
  g_weak_ref_clear(&ref);
}

}  // namespace lumo::gtk::structure
