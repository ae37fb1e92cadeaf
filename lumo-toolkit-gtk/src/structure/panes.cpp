// Split and inspector hosts, their pane nodes, divider positions and pane sizes.
#include "structure/panes.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "lumo/base/int_sizes.hpp"
#include "lumo/core/structure_props.hpp"
#include "lumo/gtk/main_loop.hpp"
#include "lumo/gtk/toolkit_state.hpp"
#include "lumo/support/widget_hooks.hpp"
#include "lumo_cell.hpp"
#include "signal.hpp"
#include "structure/structure.hpp"
#include "widgets/widgets.hpp"

namespace lumo::gtk::structure {
namespace {

// What create_pane records about a pane's widget before a host has it. attach_pane reads it back
// through pane_entry, which turns it into the host's own PaneEntry.
struct PaneInfo {
  std::uint64_t node = 0;
  std::uint8_t slot = 0;  // 0 or 1 name a side; 2 leaves it to the attach position
};

// The table holds the lasting strong reference to a host, while the signal handlers, size
// callbacks and idle jobs hold weak ones. It is thread-local, so a lookup from another thread
// finds nothing.
support::StateMap<std::shared_ptr<SplitHost>>& split_hosts() {
  thread_local support::StateMap<std::shared_ptr<SplitHost>> table;
  return table;
}
support::StateMap<std::shared_ptr<InspectorHost>>& inspector_hosts() {
  thread_local support::StateMap<std::shared_ptr<InspectorHost>> table;
  return table;
}
// Split panes and inspector panes are kept apart because attach_pane chooses the table by the kind
// of host. A pane created for the other kind is not found there and counts as a plain child: node
// 0, side by position.
support::StateMap<PaneInfo>& split_panes() {
  thread_local support::StateMap<PaneInfo> table;
  return table;
}
support::StateMap<PaneInfo>& inspector_panes() {
  thread_local support::StateMap<PaneInfo> table;
  return table;
}

// NaN passes through unchanged and becomes position 0 in round_px, which puts the divider at the
// start. Infinities end up at 0 or 1.
double clamp_fraction(double fraction) {
  return std::isnan(fraction) ? fraction : std::clamp(fraction, 0.0, 1.0);
}

// The ids are gathered first and the events sent afterwards, so a handler that attaches or
// detaches a pane cannot invalidate the loop over `panes`. Children with node 0 have nobody to
// tell and are skipped.
void emit_slot_sizes(const std::vector<PaneEntry>& panes, std::uint8_t slot, int width,
                     int height) {
  std::vector<std::uint64_t> nodes;
  for (const PaneEntry& entry : panes) {
    if (entry.slot == slot && entry.node != 0) nodes.push_back(entry.node);
  }
  for (std::uint64_t node : nodes) {
    emit_event(node, core::ev::Resized{.width = double(width), .height = double(height)});
  }
}

// The job keeps a weak reference, so a host that goes away before the main loop gets to it is
// simply not reported. While the report runs, the locked pointer keeps the host alive.
void post_inspector_report(const std::weak_ptr<InspectorHost>& weak) {
  post_idle_job([weak] {
    if (auto host = weak.lock()) report_inspector_sizes(*host);
  });
}

// Where a child goes in a pane host: its registered side, else by position.
PaneEntry pane_entry(const support::StateMap<PaneInfo>& panes, GtkWidget* child,
                     std::size_t index) {
  // A registered slot of 0 or 1 wins over the position. With slot 2, or for an unregistered child,
  // index 1 gives side 1 and any other index, such as 0 or 2, gives side 0.
  const std::optional<PaneInfo> info = panes.get(child);
  if (info && info->slot < 2) return {child, info->node, info->slot};
  return {child, info ? info->node : 0, static_cast<std::uint8_t>(index == 1 ? 1 : 0)};
}

// Answers true even when the child was not in the list: the answer says that the parent is a pane
// host, not that something was removed.
bool remove_pane(std::vector<PaneEntry>& panes, GtkWidget* child) {
  if (GtkWidget* parent = gtk_widget_get_parent(child); is_lumo_cell(parent)) {
    // The cell may hold the last reference to the child, so after this call the pointer is only
    // compared, not used as a widget.
    lumo_cell_remove_child(parent, child);
  }
  std::erase_if(panes, [child](const PaneEntry& e) { return e.pane == child; });
  return true;
}

}  // namespace

int round_px(double value) {
  return round_i32(value);
}

std::shared_ptr<SplitHost> split_host_of(GtkWidget* root) {
  // A widget that is no split's root gives null. attach_pane, detach_pane and apply_panes rely on
  // that to tell the kinds of host apart.
  return split_hosts().get(root).value_or(nullptr);
}
std::shared_ptr<InspectorHost> inspector_host_of(GtkWidget* root) {
  return inspector_hosts().get(root).value_or(nullptr);
}

int apply_split_fraction(SplitHost& host, std::optional<std::pair<int, int>> size) {
  GtkWidget* paned = GTK_WIDGET(host.paned);
  const bool vertical =
      gtk_orientable_get_orientation(GTK_ORIENTABLE(paned)) == GTK_ORIENTATION_VERTICAL;
  const auto [width, height] =
      size.value_or(std::pair{gtk_widget_get_width(paned), gtk_widget_get_height(paned)});
  // A paned 401 pixels long has length 400, so a fraction of 0.25 puts the divider at 100. The
  // maximum keeps an unallocated paned at 0 instead of -1.
  const int length = std::max((vertical ? height : width) - 1, 0);
  if (length > 0) {
    // Setting the position emits notify::position before the call returns. The flag must be up
    // around it, or the handler in create_split would take the host's own move for the user's and
    // send an event.
    host.positioning = true;
    gtk_paned_set_position(host.paned, round_px(length * host.fraction));
    host.laid_out = true;
    host.positioning = false;
  }
  return length;
}

std::shared_ptr<const CellHostCallback> fixed_split_callback(std::weak_ptr<SplitHost> weak,
                                                             double distance, bool from_end) {
  // The callback is stored as const and its captures cannot change, so the once-only flag lives
  // behind a shared pointer, which copies of the callback would share too.
  auto used = std::make_shared<bool>(false);
  return std::make_shared<const CellHostCallback>(
      [weak, used, distance, from_end](int width, int height) {
        if (*used) return;
        auto host = weak.lock();
        if (!host) return;
        const bool vertical =
            gtk_orientable_get_orientation(GTK_ORIENTABLE(host->paned)) == GTK_ORIENTATION_VERTICAL;
        const int size = vertical ? height : width;
        const int d = round_px(distance);
        // Placing from the end needs a size; a call without one leaves the callback armed for the
        // first real size, so the divider is never left where GTK put it.
        if (from_end && size <= 0) return;
        *used = true;
        // With a size of 401 and a distance of 100, the divider goes to 100 from the start or to
        // 401 - 1 - 100 = 300 from the end. The fraction kept below is then 0.25 or 0.75. A
        // distance longer than the host gives 0 from the end.
        const int position = from_end ? std::max(size - 1 - d, 0) : d;
        host->positioning = true;
        gtk_paned_set_position(host->paned, position);
        // The divider is where the node asked: user moves from here on are reported, and a new
        // orientation keeps the same share of the length.
        if (const int length = size - 1; length > 0) {
          host->fraction = std::clamp(double(position) / length, 0.0, 1.0);
        }
        host->laid_out = true;
        host->positioning = false;
      });
}

// The size across the split is set to -1 to clear a request left from the other orientation. A
// minimum of 80 is (80, -1) side by side and (-1, 80) once stacked.
void set_split_min_sizes(SplitHost& host) {
  const int m = round_px(host.min_pane_size);
  const bool vertical =
      gtk_orientable_get_orientation(GTK_ORIENTABLE(host.paned)) == GTK_ORIENTATION_VERTICAL;
  for (GtkWidget* cell : host.cells) {
    gtk_widget_set_size_request(cell, vertical ? -1 : m, vertical ? m : -1);
  }
}

// An inspector at the start needs no total, as its width is the position. At the end, a total of
// 1000 and a width of 280 give 1000 - 280 - 1 = 719. Without a total it stays unplaced, and
// `placed` remains false so that divider moves are not yet taken for the user's.
void set_inspector_position(InspectorHost& host, int total) {
  const int w = round_px(host.width);
  int position = w;
  if (!host.inspector_first) {
    if (total <= 0) return;
    position = std::max(total - w - 1, 0);
  }
  host.positioning = true;
  gtk_paned_set_position(host.paned, position);
  host.placed = true;
  host.positioning = false;
}

void report_inspector_sizes(const InspectorHost& host) {
  const int width = gtk_widget_get_width(host.root);
  const int height = gtk_widget_get_height(host.root);
  // Before the first layout there is no size worth sending; the root's size callback posts another
  // report once there is one.
  if (width < 1 || height < 1) return;
  const int cell = gtk_widget_get_width(host.cells[1]);
  // While shown, the inspector's real cell width counts, since GTK may have given it something
  // other than the recorded width. At 1000 wide with a cell of 280, the main content gets 1000 -
  // 281 = 719. While hidden, the main content gets the full 1000 and the inspector's panes are
  // still told the recorded width.
  const double e = host.shown && cell > 0 ? cell : host.width;
  const double main = std::max(width - (host.shown ? e + 1 : 0), 0.0);
  // Sizes are copied out before the first event, because a handler may change the host's pane
  // list.
  std::vector<std::pair<std::uint64_t, double>> sizes;
  for (const PaneEntry& entry : host.panes) {
    if (entry.node != 0) sizes.emplace_back(entry.node, entry.slot == 1 ? e : main);
  }
  for (const auto& [node, w] : sizes) {
    emit_event(node, core::ev::Resized{.width = w, .height = double(height)});
  }
}

GtkWidget* create_split(const core::Props& props, std::uint64_t node) {
  // Props of another type are not an error: the split is then built from the default SplitProps.
  const auto* p = std::any_cast<core::SplitProps>(&props);
  const core::SplitProps defaults;
  const core::SplitProps& config = p != nullptr ? *p : defaults;
  auto host = std::make_shared<SplitHost>();
  host->node = node;
  host->fraction = clamp_fraction(config.fraction);
  host->min_pane_size = config.min_pane_size;
  for (GtkWidget*& cell : host->cells) cell = lumo_cell_new_host();
  host->paned = GTK_PANED(gtk_paned_new(config.orientation == core::Orientation::Vertical
                                            ? GTK_ORIENTATION_VERTICAL
                                            : GTK_ORIENTATION_HORIZONTAL));
  gtk_paned_set_start_child(host->paned, host->cells[0]);
  gtk_paned_set_end_child(host->paned, host->cells[1]);
  // Both sides may take a share of added space. With shrinking off, GTK keeps a side from going
  // below its minimum, which is what gives the requests of set_split_min_sizes their effect on the
  // divider.
  gtk_paned_set_resize_start_child(host->paned, TRUE);
  gtk_paned_set_resize_end_child(host->paned, TRUE);
  gtk_paned_set_shrink_start_child(host->paned, FALSE);
  gtk_paned_set_shrink_end_child(host->paned, FALSE);
  host->root = lumo_cell_new_host();
  lumo_cell_add(host->root, GTK_WIDGET(host->paned));
  set_split_min_sizes(*host);
  std::weak_ptr<SplitHost> weak = host;
  // The divider goes to its place once, at the first real size: at its fraction, or at its
  // distance from the start or the end; later sizes leave it where the user or GTK put it.
  if (config.distance) {
    lumo_cell_set_host_callback(host->root,
                                fixed_split_callback(weak, *config.distance, config.from_end));
  } else {
    lumo_cell_set_host_callback(
        host->root, std::make_shared<const CellHostCallback>([weak](int width, int height) {
          auto h = weak.lock();
          if (h && !h->laid_out && width > 0 && height > 0) {
            apply_split_fraction(*h, std::pair{width, height});
          }
        }));
  }
  for (std::uint8_t slot = 0; slot < 2; ++slot) {
    // `slot` is captured by value, so the callback goes on naming its own side after the loop
    // ends. Panes are told the size of the cell around them.
    lumo_cell_set_host_callback(host->cells[slot],
                                dedup_size_callback([weak, slot](int width, int height) {
                                  if (auto h = weak.lock()) {
                                    emit_slot_sizes(h->panes, slot, width, height);
                                  }
                                }));
  }
  // Before the fraction is applied the divider sits where GTK's first layout put it, which the
  // node never asked for: only later moves are reported. A move keeps its fraction, so that a new
  // orientation puts the divider where the user left it; moves below a ten-thousandth of the
  // length are not worth a report.
  connect<void(GObject*, GParamSpec*)>(
      host->paned, "notify::position", [weak](GObject* object, GParamSpec*) {
        auto h = weak.lock();
        if (!h || h->positioning || !h->laid_out) return;
        GtkWidget* paned = GTK_WIDGET(object);
        const bool vertical =
            gtk_orientable_get_orientation(GTK_ORIENTABLE(paned)) == GTK_ORIENTATION_VERTICAL;
        const int length =
            (vertical ? gtk_widget_get_height(paned) : gtk_widget_get_width(paned)) - 1;
        if (length <= 0) return;
        const int position = gtk_paned_get_position(GTK_PANED(paned));
        const double fraction = std::clamp(double(position) / length, 0.0, 1.0);
        // At a length of 400 one pixel is 0.0025, well over the limit.
        if (!(std::fabs(fraction - h->fraction) > 0.0001)) return;
        // The fraction is stored before the event goes out, so a handler that sets another
        // fraction through apply_panes is not overwritten. The event carries the position in
        // pixels, not the fraction.
        h->fraction = fraction;
        emit_event(h->node, core::ev::ValueChanged{.value = double(position)});
      });
  // Without this entry the last strong reference would end with this function, and the callbacks
  // above would find no host.
  split_hosts().insert(host->root, host);
  forget_on_finalize(host->root);
  return host->root;
}

GtkWidget* create_inspector(const core::Props& props, std::uint64_t node) {
  const auto* p = std::any_cast<core::InspectorProps>(&props);
  const core::InspectorProps defaults;
  const core::InspectorProps& config = p != nullptr ? *p : defaults;
  auto host = std::make_shared<InspectorHost>();
  host->node = node;
  host->width = config.width;
  host->shown = config.shown;
  host->inspector_first = config.inspector_first;
  for (GtkWidget*& cell : host->cells) cell = lumo_cell_new_host();
  // The minimum is 160 or the configured width if that is smaller: 280 gives 160, while 120 gives
  // 120, so a narrow inspector can still have the width it asked for.
  gtk_widget_set_size_request(host->cells[1], round_px(std::fmin(config.width, 160)), -1);
  gtk_widget_set_visible(host->cells[1], config.shown);
  host->paned = GTK_PANED(gtk_paned_new(GTK_ORIENTATION_HORIZONTAL));
  const bool first = config.inspector_first;
  // cells[1] is the inspector on whichever side it stands. Only its place in the paned changes, so
  // slot numbers mean the same in both layouts.
  gtk_paned_set_start_child(host->paned, host->cells[first ? 1 : 0]);
  gtk_paned_set_end_child(host->paned, host->cells[first ? 0 : 1]);
  gtk_paned_set_resize_start_child(host->paned, first);
  gtk_paned_set_resize_end_child(host->paned, !first);
  gtk_paned_set_shrink_start_child(host->paned, FALSE);
  gtk_paned_set_shrink_end_child(host->paned, FALSE);
  host->root = lumo_cell_new_host();
  lumo_cell_add(host->root, GTK_WIDGET(host->paned));
  // At the start the position does not depend on the host's width, so it can be set before any
  // layout. At the end it has to wait for the root's first size.
  if (first) set_inspector_position(*host, 0);
  std::weak_ptr<InspectorHost> weak = host;
  // Every new host size puts the divider back at the inspector's width and reports the panes.
  lumo_cell_set_host_callback(host->root, dedup_size_callback([weak](int width, int) {
                                auto h = weak.lock();
                                if (!h) return;
                                if (h->shown) set_inspector_position(*h, width);
                                post_inspector_report(weak);
                              }));
  // A pane that GTK gave a new size reports it once the allocation is done; a report made straight
  // from a divider move would still read the sizes of the frame before.
  for (GtkWidget* cell : host->cells) {
    lumo_cell_set_host_callback(
        cell, dedup_size_callback([weak](int, int) { post_inspector_report(weak); }));
  }
  // The user moved the divider: the inspector keeps the new width and the node is told.
  connect<void(GObject*, GParamSpec*)>(
      host->paned, "notify::position", [weak](GObject* paned, GParamSpec*) {
        auto h = weak.lock();
        if (!h || h->positioning || !h->placed) return;
        const int position = gtk_paned_get_position(GTK_PANED(paned));
        const int total = gtk_widget_get_width(h->root);
        if (!h->shown || total <= 0) return;
        // The reverse of set_inspector_position: at a total of 1000, position 719 gives 1000 - 719
        // - 1 = 280. The event still carries the raw position, 719, not the inspector's width.
        h->width = h->inspector_first ? position : std::max(total - position - 1, 0);
        emit_event(h->node, core::ev::ValueChanged{.value = double(position)});
        post_inspector_report(weak);
      });
  inspector_hosts().insert(host->root, host);
  forget_on_finalize(host->root);
  return host->root;
}

// The pane is only registered here and gets its cell in attach_pane. Props that are not PaneProps
// give slot 0, so such a pane goes to the first side whatever its position.
GtkWidget* create_pane(const core::Props& props, std::uint64_t node, bool inspector) {
  const auto* p = std::any_cast<core::PaneProps>(&props);
  GtkWidget* pane = gtk_fixed_new();
  (inspector ? inspector_panes() : split_panes())
      .insert(pane, PaneInfo{node, p != nullptr ? p->slot : std::uint8_t{0}});
  forget_on_finalize(pane);
  return pane;
}

bool attach_pane(GtkWidget* parent, GtkWidget* child, std::size_t index) {
  if (auto split = split_host_of(parent)) {
    PaneEntry entry = pane_entry(split_panes(), child, index);
    lumo_cell_add(split->cells[entry.slot], child);
    split->panes.push_back(entry);
    return true;
  }
  if (auto inspector = inspector_host_of(parent)) {
    PaneEntry entry = pane_entry(inspector_panes(), child, index);
    lumo_cell_add(inspector->cells[entry.slot], child);
    inspector->panes.push_back(entry);
    // A pane added to a host that is already laid out learns its size this way, without waiting
    // for the layout to change.
    post_inspector_report(inspector);
    return true;
  }
  return false;
}

bool detach_pane(GtkWidget* parent, GtkWidget* child) {
  if (auto split = split_host_of(parent)) return remove_pane(split->panes, child);
  if (auto inspector = inspector_host_of(parent)) return remove_pane(inspector->panes, child);
  return false;
}

// Answers false when the props are neither kind of update or the widget is not a host of the
// matching kind, and then changes nothing.
bool apply_panes(GtkWidget* widget, const core::Props& props) {
  if (const auto* update = std::any_cast<core::SplitUpdate>(&props)) {
    auto host = split_host_of(widget);
    if (!host) return false;
    if (const auto* f = std::get_if<core::SplitUpdate::Fraction>(&update->value)) {
      host->fraction = clamp_fraction(f->fraction);
      // Before the first layout the fraction is only stored, for the root's size callback to use.
      // A split created with a distance replaces it when its divider is placed.
      if (host->laid_out) apply_split_fraction(*host);
    } else if (const auto* o = std::get_if<core::SplitUpdate::Orientation>(&update->value)) {
      gtk_orientable_set_orientation(GTK_ORIENTABLE(host->paned),
                                     o->orientation == core::Orientation::Vertical
                                         ? GTK_ORIENTATION_VERTICAL
                                         : GTK_ORIENTATION_HORIZONTAL);
      // Must come after the orientation change, since it reads the new orientation from the paned.
      set_split_min_sizes(*host);
      // The paned's length along the new orientation is known after the next layout.
      if (host->laid_out) {
        post_idle_job([weak = std::weak_ptr<SplitHost>(host)] {
          if (auto h = weak.lock()) apply_split_fraction(*h);
        });
      }
    }
    return true;
  }
  if (const auto* update = std::any_cast<core::InspectorUpdate>(&props)) {
    auto host = inspector_host_of(widget);
    if (!host) return false;
    host->shown = update->shown;
    gtk_widget_set_visible(host->cells[1], update->shown);
    // `width` survives hiding, so the inspector comes back as wide as the user left it.
    if (update->shown) set_inspector_position(*host, gtk_widget_get_width(host->root));
    // Showing or hiding changes the panes' shares without changing the host's size, so a report is
    // posted here as well.
    post_idle_job([weak = std::weak_ptr<InspectorHost>(host)] {
      auto h = weak.lock();
      if (!h) return;
      gtk_widget_queue_resize(h->root);
      report_inspector_sizes(*h);
    });
    return true;
  }
  return false;
}

}  // namespace lumo::gtk::structure
