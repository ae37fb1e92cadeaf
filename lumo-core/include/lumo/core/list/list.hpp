#pragma once
// Lists: the description a list piece hands to the element tree (`ListConfig`), the sectioned
// layout of a list (`ListSections`), the callbacks the renderer's list view calls (`ListDriver`)
// and the list operations of the application model, among them three guarded edits for the
// automation host.
//
// Display positions count section headers, row indices do not:
//
//   keys     A  A  B  A          entries  [H 0] [R 0] [R 1] [H 2] [R 2] [H 3] [R 3]
//   rows     0  1  2  3          row_to_display  1, 2, 4, 6

#include <any>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "lumo/core/backend_types.hpp"
#include "lumo/core/event_payload.hpp"
#include "lumo/core/layout.hpp"
#include "lumo/core/node_id.hpp"
#include "lumo/core/widget.hpp"

namespace lumo::core {

// A shared callback through which built content shows another row (or tree item).
using RebindFn = std::shared_ptr<const std::function<void(std::uint64_t)>>;

// What a row, header or tree-cell builder returns: the content's owner, the content itself and
// the callback that rebinds it.
struct BuiltRow {
  OwnerKey owner;
  std::shared_ptr<void> content;
  RebindFn rebind;
};

// One entry of a swipe offer. Only the label is read here.
struct SwipeAction {
  std::any presentation;
  std::string label;
  std::uint8_t flag_a = 0;
  std::uint8_t flag_b = 0;
};

enum class SwipeEdge : std::uint8_t { Leading = 0, Trailing = 1 };

// The row rules of a list: maps a selection index to the index the native view shows, or none.
struct RowRule {
  std::function<std::optional<std::uint64_t>(std::uint64_t)> map_index;
};

struct ListConfig {
  struct Reorder {
    std::function<std::int64_t(std::uint64_t, std::uint64_t)> guard;
    std::function<void(std::uint64_t, std::uint64_t)> commit;
  };
  struct Delete {
    std::function<bool(std::uint64_t)> can_delete;
    std::function<void(std::uint64_t)> remove;
  };
  struct Swipe {
    std::function<std::vector<SwipeAction>(std::uint64_t, SwipeEdge)> offer;
    std::function<void(std::uint64_t, SwipeEdge, std::uint64_t)> perform;
  };

  std::uint64_t lead_word = 0;
  double lead_number = 0;
  std::function<std::uint64_t()> row_count;
  std::function<std::uint64_t(std::uint64_t)> row_id;
  std::function<BuiltRow(std::uint64_t)> build_row;
  std::optional<Reorder> reorder;
  std::optional<Delete> remove;
  std::optional<Swipe> swipe;
  std::function<std::uint64_t(std::uint64_t)> section_key;  // empty: no sections
  std::function<BuiltRow(std::uint64_t)> build_header;
  bool report_first_visible = false;
  std::shared_ptr<RowRule> row_rule;  // the row-rule part, when present
};

// What create_list_cell and create_tree_cell answer: the row's content handle when the cell was
// bound before, and the cell node.
struct RowBinding {
  std::shared_ptr<void> content;
  NodeId cell;
};

// A change the native list view must see, handed to the renderer as props of kind "lumo.list".
struct ListOp {
  struct Reload {
    friend bool operator==(const Reload&, const Reload&) = default;
  };
  struct Rows {
    std::vector<std::uint64_t> rows;
    friend bool operator==(const Rows&, const Rows&) = default;
  };
  struct RowHeight {
    std::uint64_t row_key = 0;
    double height = 0;
    friend bool operator==(const RowHeight&, const RowHeight&) = default;
  };
  struct Refresh {
    friend bool operator==(const Refresh&, const Refresh&) = default;
  };
  struct Value {
    std::uint64_t index = 0;
    friend bool operator==(const Value&, const Value&) = default;
  };
  struct Items {
    std::vector<std::uint64_t> items;
    friend bool operator==(const Items&, const Items&) = default;
  };
  struct Flag {
    bool flag = false;
    friend bool operator==(const Flag&, const Flag&) = default;
  };
  std::variant<Reload, Rows, RowHeight, Refresh, Value, Items, Flag> op;
  friend bool operator==(const ListOp&, const ListOp&) = default;
};

// The same for a tree node (props of kind "lumo.tree").
struct TreeOp {
  struct Reload {
    friend bool operator==(const Reload&, const Reload&) = default;
  };
  struct ItemFlag {
    std::uint64_t item = 0;
    ItemExpansion expansion = ItemExpansion::Collapsed;
    friend bool operator==(const ItemFlag&, const ItemFlag&) = default;
  };
  struct Items {
    std::vector<std::uint64_t> items;
    friend bool operator==(const Items&, const Items&) = default;
  };
  struct Value {
    std::uint64_t value = 0;
    friend bool operator==(const Value&, const Value&) = default;
  };
  std::variant<Reload, ItemFlag, Items, Value> op;
  friend bool operator==(const TreeOp&, const TreeOp&) = default;
};

// Drag and drop descriptions installed on a node's widget. What moves is a list of items, each
// offered in one or more representations (a MIME type and its bytes), in preference order.
struct TransferRepresentation {
  std::string mime;
  std::shared_ptr<const std::vector<std::uint8_t>> data;

  friend bool operator==(const TransferRepresentation& a, const TransferRepresentation& b) {
    return a.mime == b.mime && (a.data == b.data || (a.data && b.data && *a.data == *b.data));
  }
};
struct TransferItem {
  std::vector<TransferRepresentation> representations;
  friend bool operator==(const TransferItem&, const TransferItem&) = default;
};
struct DragSource {
  // At the start of a drag: the items to drag, a std::vector<TransferItem> (or a std::string, one
  // "text/plain" item); anything else, or an empty value, refuses the drag.
  std::function<std::any()> content;
};
struct DropTarget {
  // The MIME types taken from other applications, in preference order (drags of this application
  // always arrive whole).
  std::vector<std::string> kinds;
  // Whether a drop at (x, y) would be taken; absent: every drop is.
  std::shared_ptr<const std::function<bool(double, double)>> motion;
  // The dropped items (a std::vector<TransferItem>) at (x, y); whether they were taken.
  std::shared_ptr<const std::function<bool(const std::any&, double, double)>> drop;
};

// The layout object of list cells: keeps the content inside four insets and gives the cell at least
// its minimum height, centring shorter content vertically.
class RowCellLayout final : public Layout {
 public:
  RowCellLayout(double top, double side, double bottom, double min_height)
      : top(top), side(side), bottom(bottom), min_height(min_height) {}
  Size measure(LayoutProxy& ctx, const std::vector<NodeId>& children, Proposal proposal) override;
  void place(LayoutProxy& ctx, const std::vector<NodeId>& children, Rect bounds) override;

  double top, side, bottom, min_height;
};

namespace list {

struct Entry {
  bool header = false;
  std::uint64_t index = 0;  // a row's index; a header's first row
  friend bool operator==(const Entry&, const Entry&) = default;
};

// A section's window of display positions: rows first..last, with `headers` headers at or before.
struct SectionRange {
  std::uint64_t first = 0;
  std::uint64_t last = 0;
  std::uint64_t headers = 0;
  friend bool operator==(const SectionRange&, const SectionRange&) = default;
};

// The identity of the `n`-th section made with `key` (counting from 0).
[[nodiscard]] std::uint64_t section_id(std::uint64_t key, std::uint64_t n);

}  // namespace list

// The sectioned layout of one list node; rebuilt lazily when dirty or when the row count changed.
class ListSections {
 public:
  ListSections(NodeId node, std::shared_ptr<ListConfig> config);
  // Empty, dirty and registered for the node.
  [[nodiscard]] static std::shared_ptr<ListSections> create(NodeId node,
                                                            std::shared_ptr<ListConfig> config);

  void rebuild();
  void mark_dirty() { dirty_ = true; }
  [[nodiscard]] bool dirty() const { return dirty_; }
  [[nodiscard]] std::optional<std::uint64_t> display_index_of_row(std::uint64_t row);
  [[nodiscard]] std::optional<list::SectionRange> section_range(std::uint64_t position);
  [[nodiscard]] std::optional<list::Entry> entry(std::uint64_t position);

  // The layout as last rebuilt (no rebuild).
  [[nodiscard]] const std::vector<list::Entry>& entries() const { return entries_; }
  [[nodiscard]] const std::vector<std::uint64_t>& row_to_display() const { return row_to_display_; }
  // Per section: the display position of its header and the header's identity.
  [[nodiscard]] const std::vector<std::pair<std::uint64_t, std::uint64_t>>& sections() const {
    return sections_;
  }
  [[nodiscard]] const ListConfig& config() const { return *config_; }

 private:
  NodeId node_;
  std::shared_ptr<ListConfig> config_;
  std::vector<list::Entry> entries_;
  std::vector<std::uint64_t> row_to_display_;
  std::vector<std::pair<std::uint64_t, std::uint64_t>> sections_;
  bool dirty_ = true;
};

// The cell side of the element tree as the list and tree drivers reach it: records which content a
// native cell shows, mounts content and keeps cell heights. The list and tree hosts of the renderer
// implement it; the drivers call it only while no tree operation is running.
class CellHost {
 public:
  virtual ~CellHost() = default;
  struct ListBinding {
    RebindFn rebind;
  };
  // The content recorded for the cell when its header flag matches; a binding of the other kind is
  // disposed and none is answered.
  virtual std::optional<ListBinding> list_cell_binding(NodeId list, const WidgetRef& cell,
                                                       bool header) = 0;
  virtual void mount_list_cell(NodeId list, const WidgetRef& cell, BuiltRow content,
                               bool header) = 0;
  virtual double refresh_list_cell(NodeId list, const WidgetRef& cell) = 0;
  virtual void mark_list_cell(NodeId list, const WidgetRef& cell, double height) = 0;
  virtual void set_list_cell_height(NodeId list, const WidgetRef& cell, double height) = 0;
  virtual std::optional<double> list_cell_height(NodeId list, const WidgetRef& cell) = 0;
  virtual void list_cell_unbound(NodeId list, const WidgetRef& cell) = 0;
  virtual void release_list_cell(NodeId list, const WidgetRef& cell) = 0;

  virtual std::optional<RebindFn> tree_cell_binding(NodeId tree, const WidgetRef& cell) = 0;
  virtual void mount_tree_cell(NodeId tree, const WidgetRef& cell, BuiltRow content) = 0;
  virtual void refresh_tree_cell(NodeId tree, const WidgetRef& cell) = 0;
  virtual void set_tree_cell_height(NodeId tree, const WidgetRef& cell, double height) = 0;
  virtual void set_tree_cell_extent(NodeId tree, const WidgetRef& cell, double width,
                                    double height) = 0;
  virtual std::optional<double> tree_cell_height(NodeId tree, const WidgetRef& cell) = 0;
  virtual void request_tree_cell_layout(NodeId tree, const WidgetRef& cell) = 0;
};

// The callbacks handed to the renderer for one list node; a position is a display position.
// Optional callbacks are empty when the description lacks what they need.
struct ListDriver {
  std::function<std::uint64_t()> row_count;
  std::function<std::uint64_t(std::uint64_t)> item_id;
  std::function<void(std::uint64_t, const WidgetRef&)> bind_cell;
  std::function<void(std::uint64_t, const WidgetRef&)> bind_marked_cell;
  std::function<void(const WidgetRef&)> cell_unbound;
  std::function<void(const WidgetRef&)> cell_released;
  std::function<void(const WidgetRef&, double)> cell_height;
  std::function<double(const WidgetRef&)> recorded_height;
  std::function<void(std::uint64_t)> first_visible;
  std::function<bool(std::uint64_t)> is_header;
  std::function<std::int64_t(std::uint64_t, std::uint64_t)> reorder_target;
  std::function<void(std::uint64_t, std::uint64_t)> reorder_commit;
  std::function<bool(std::uint64_t)> can_delete;
  std::function<void(std::uint64_t)> remove;
  std::function<std::vector<SwipeAction>(std::uint64_t, SwipeEdge)> swipe_offer;
  std::function<void(std::uint64_t, SwipeEdge, std::uint64_t)> swipe_perform;
};

// Props of kind "lumo.list" that configure a list view with its driver.
struct ListViewSetup {
  std::shared_ptr<ListDriver> driver;
};

namespace list {

// The guard of a list with row rules: maps selection indices, and notes reloads of the model.
struct RowGuard {
  NodeId node;
  std::shared_ptr<ListConfig> config;
  bool model_changed = false;
};
[[nodiscard]] std::shared_ptr<RowGuard> new_row_guard(NodeId node,
                                                      std::shared_ptr<ListConfig> config);
[[nodiscard]] std::optional<std::uint64_t> map_value_index(const RowGuard& guard,
                                                           std::uint64_t index);

// The cell host the drivers of this thread use (none: cells are left alone).
void install_cell_host(std::shared_ptr<CellHost> host);
[[nodiscard]] std::shared_ptr<CellHost> cell_host();
// Forgets the cell host, the sections registry and the reorder handlers of this thread.
void reset_thread_lists();

void configure(NodeId node, std::shared_ptr<ListConfig> config);
void reload_rows(NodeId node);
void refresh_rows(NodeId node);
void set_flag(NodeId node, bool flag);
void set_value(NodeId node, std::uint64_t value);
void set_items(NodeId node, std::vector<std::uint64_t> items);

[[nodiscard]] ListDriver make_driver(NodeId node, std::shared_ptr<ListConfig> config,
                                     std::shared_ptr<ListSections> sections);

void register_sections(NodeId node, const std::shared_ptr<ListSections>& sections);
[[nodiscard]] std::shared_ptr<ListSections> sections_of(NodeId node);

// Turns display positions of a sectioned list into row indices; none drops the event.
[[nodiscard]] std::optional<EventPayload> translate_event(NodeId node, EventPayload event);

using ReorderHandler =
    std::function<std::expected<std::uint64_t, std::string>(std::uint64_t, std::uint64_t)>;
void set_reorder_handler(NodeId node, ReorderHandler handler);

// Guarded edits for the automation host: each refuses with a fixed text and then changes nothing.
[[nodiscard]] std::expected<std::string, std::string> perform_swipe(
    NodeId node, std::uint64_t row, SwipeEdge edge, std::uint64_t action,
    std::optional<std::string> expected_label);
[[nodiscard]] std::expected<void, std::string> delete_row(NodeId node, std::uint64_t row);
[[nodiscard]] std::expected<std::uint64_t, std::string> reorder_row(NodeId node, std::uint64_t from,
                                                                    std::uint64_t to);

}  // namespace list
}  // namespace lumo::core
