#pragma once
// The list host: what a "lumo.list" widget keeps so that the list driver can fill its rows, and
// the row geometry that the pinned header and scroll requests read.

#include <gtk/gtk.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <unordered_map>
#include <utility>

#include "lumo/core/list/list.hpp"

namespace lumo::core {
// Declared in structure_props.hpp with its values.
enum class ListScrollMode : std::uint8_t;
}  // namespace lumo::core

namespace lumo::gtk::structure {

// A list item held weakly: recycled or destroyed items are skipped when the table is read.
struct WeakItem {
  explicit WeakItem(GtkListItem* item) { g_weak_ref_init(&ref, item); }
  ~WeakItem();
  WeakItem(const WeakItem&) = delete;
  WeakItem& operator=(const WeakItem&) = delete;
  GWeakRef ref;
};

struct PinnedGeometry {
  GdkRectangle strip;
  GdkRectangle row_host;
};

// The pinned section header over a list: a strip and a row host laid over the scrolled list.
struct PinnedState {
  GtkWidget* overlay = nullptr;          // the list's outer widget
  GtkWidget* strip = nullptr;            // owned by the overlay
  GtkWidget* row_host = nullptr;         // owned by the overlay
  std::optional<std::uint64_t> bound;    // the header row the row host shows
  std::optional<std::uint64_t> pending;  // a rebind queued for this header
  std::optional<std::pair<std::uint64_t, std::uint64_t>> cache;  // (top row, its header)
  std::optional<PinnedGeometry> kept;  // the strip's answer, for the row host in the same pass
  std::uint64_t rebinds_queued = 0;
};

// Widgets are borrowed: the widget tree owns them, and the host dies with the outer widget.
struct ListHost {
  ~ListHost();
  std::uint64_t node = 0;
  GtkWidget* outer = nullptr;
  GtkScrolledWindow* scrolled = nullptr;
  GtkListView* view = nullptr;
  GtkStringList* model = nullptr;           // one empty string per row; only the count matters
  GtkSingleSelection* selection = nullptr;  // none for a list that cannot be selected
  std::shared_ptr<core::ListDriver> driver;
  double row_estimate = 44;
  // Rows can be dragged to another position; `fixed_row_height` is the props' row height when the
  // rows have one.
  bool reorderable = false;
  std::optional<double> fixed_row_height;
  // The list items take the focus themselves: the list selects its rows. Without, the focus goes
  // to the controls inside the rows.
  bool items_take_focus = true;
  // The wanted selected row (-1 none); `suppress` is set while the host changes the selection.
  int wanted = -1;
  bool suppress = false;
  std::unordered_map<GtkListItem*, GtkWidget*> item_cells;             // setup to teardown
  std::unordered_map<GtkWidget*, std::unique_ptr<WeakItem>> realized;  // bound rows only
  std::unordered_map<GtkWidget*, core::WidgetRef> cell_refs;  // the cell handed to the driver
  // GTK tears a list view's items down when the view leaves the window (a page moved to another
  // form of its navigation host) and sets new ones up when it is back. The row hosts of those
  // items keep their content: `leaving` holds the hosts unbound on the way out, with the row
  // each showed, and `parked` the hosts whose items went, by that row, until an item at the row
  // takes its host back (the driver is told nothing: for it the rows never left). Parked hosts
  // are held by their `cell_refs` entries.
  std::unordered_map<GtkWidget*, std::uint64_t> leaving;
  std::unordered_map<std::uint64_t, GtkWidget*> parked;
  bool parked_sweep = false;  // a release of the parked hosts no row took back is waiting
  std::unique_ptr<PinnedState> pinned;
  std::uint64_t scroll_generation = 0;
  std::uint64_t binds = 0;  // every call of the driver's bind, for tests and diagnostics
};

[[nodiscard]] std::shared_ptr<ListHost> list_host_of(GtkWidget* outer);

void set_list_row_count(ListHost& host, std::uint64_t count);
void reload_list_rows(ListHost& host);
void apply_wanted_selection(ListHost& host);
// A pinned (header) row is neither selected, activated nor focused; another row takes the focus
// when the list's items do (`takes_focus`).
void set_list_item_focusable(GtkListItem* item, bool pinned, bool takes_focus);

[[nodiscard]] PinnedGeometry pinned_header_geometry(const std::shared_ptr<ListHost>& host);
[[nodiscard]] std::optional<double> list_row_top(const ListHost& host, std::uint64_t position);
[[nodiscard]] double pinned_header_height(const ListHost& host, std::uint64_t position);

// The first visible row from the scroll value and a row height estimate.
[[nodiscard]] std::uint64_t first_visible_estimate(double value, double row_height,
                                                   std::uint64_t count);
// Where a scroll request lands: the end, or the row at `position`.
[[nodiscard]] double scroll_target(GtkAdjustment* adjustment, std::uint64_t count,
                                   core::ListScrollMode mode, std::uint64_t position,
                                   const ListHost* host);
// Row reordering by dragging inside the list (reorder.cpp): a drag source on every row cell and a
// drop target on the list view.
void install_row_drag_source(const std::shared_ptr<ListHost>& host, GtkWidget* cell);
void install_row_drop_target(const std::shared_ptr<ListHost>& host);
// The position of the realized row shown in `cell`, or none.
[[nodiscard]] std::optional<std::uint64_t> realized_position(const ListHost& host, GtkWidget* cell);

void request_list_scroll(const std::shared_ptr<ListHost>& host, core::ListScrollMode mode,
                         std::uint64_t position);

}  // namespace lumo::gtk::structure
