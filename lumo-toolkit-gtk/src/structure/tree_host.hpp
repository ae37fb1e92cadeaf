#pragma once
// The tree host: what a "lumo.tree" widget keeps so that the tree driver can fill its rows, with
// the expansion and selection the program asked for.

#include <gtk/gtk.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "lumo/core/list/tree_driver.hpp"
#include "lumo/gtk/object_ref.hpp"

namespace lumo::gtk::structure {

// The ids above a row, outermost first.
using TreeIdPath = std::vector<std::uint64_t>;

// Widgets are borrowed: the widget tree owns them, and the host dies with the scrolled window.
struct TreeHost {
  std::uint64_t node = 0;
  bool multiple = false;
  // From the node's props: a fixed row height (none: measured), points of indent per depth
  // level (none: GTK's own), section roots drawn as headers, rows selectable, rows draggable.
  std::optional<double> row_height;
  std::optional<double> indent;
  bool section_roots = false;
  bool selectable = true;
  bool reorderable = false;
  GtkScrolledWindow* scrolled = nullptr;
  GtkListView* view = nullptr;
  GtkSelectionModel* selection = nullptr;  // held by the view; none until the model job ran
  std::shared_ptr<core::TreeDriver> driver;
  std::set<std::uint64_t> expanded;
  std::vector<std::uint64_t> selected;
  // Set while the host itself changes expansion or selection: GTK's notifications stay silent.
  bool syncing = false;
  std::unordered_set<GObject*> expand_handlers;  // rows whose "notify::expanded" is connected
  std::unordered_map<GtkWidget*, core::WidgetRef> cell_refs;
  std::unordered_map<GtkWidget*, std::uint64_t> row_items;  // row host -> the item it shows
  // As a list's: the rows whose list items GTK tore down as the view left the window keep their
  // expander and row host (content and all), by item id, until an item bound to that id takes
  // them back; the driver is told nothing.
  std::unordered_map<std::uint64_t, Ref<GtkWidget>> parked;
  // Each list item's expander from setup to teardown (GTK takes it out of the item first).
  std::unordered_map<GtkListItem*, Ref<GtkWidget>> item_expanders;
  bool parked_sweep = false;  // a release of the parked rows no item took back is waiting
  // The context menu of a row by item id (none: rows have no menu).
  std::shared_ptr<const std::function<std::vector<core::MenuItem>(std::uint64_t)>> row_menu;
  std::uint64_t binds = 0;
  // The id lists the tree model shows: the root's (held) and each expanded parent's (weak, the
  // tree model holds them), with the ids on the path of its items. A reload splices them in place,
  // so rows that stay keep their widgets.
  struct ChildList {
    std::unique_ptr<WeakRef<GtkStringList>> list;
    std::shared_ptr<const TreeIdPath> path;
  };
  Ref<GtkStringList> root_ids;
  std::unordered_map<std::uint64_t, ChildList> child_lists;
};

// Makes `list` hold `ids` with one splice of the part between the common head and tail.
void splice_item_ids(GtkStringList* list, const std::vector<std::uint64_t>& ids);

[[nodiscard]] std::shared_ptr<TreeHost> tree_host_of(GtkWidget* outer);

// An item id in decimal, with an optional leading "+"; none for anything else or past 64 bits.
[[nodiscard]] std::optional<std::uint64_t> parse_item_id(std::string_view text);
// The ids of the selected rows, in row order.
[[nodiscard]] std::vector<std::uint64_t> selected_tree_rows(GtkSelectionModel* model);
void sync_tree_expansion(TreeHost& host);
void select_tree_rows(TreeHost& host);
void scroll_tree_to_item(TreeHost& host, std::uint64_t item);
// A secondary press or long press at (x, y) of the tree view: the menu of the row under the point,
// shown there when it has entries. Answers the popover (borrowed) or null. The tree piece's menu
// (through the driver) wins over the props' menu.
GtkPopover* tree_row_press(TreeHost& host, double x, double y);
// The item id of the row whose cell holds `widget` (or is it); none outside the rows.
[[nodiscard]] std::optional<std::uint64_t> tree_item_at(const TreeHost& host, GtkWidget* widget);

}  // namespace lumo::gtk::structure
