#pragma once
// TreeBackend: the one contract through which everything above the element tree changes the tree
// and the native widgets that show it. NodeTree is its implementation; callers reach it only under
// the access rule (lumo/core/tree_access.hpp, and the access functions of lumo/core/tree.hpp built
// on it), which holds the thread's tree slot for one call.
//
// The contract is made of role interfaces, each with the operations of one concern: structure,
// layout and queries; what a node shows and how it takes input; windows and the application;
// lists and tree pieces; menus. The work of the application shell (the desktop, the application
// itself, images) is the shell's: `shell()` reaches it, and the tree adds nothing to it.
//
// Conventions for every operation:
// - A NodeId that names no live node makes the operation do nothing and return its empty result
//   (false, none, 0, an empty list), except where an operation says otherwise.
// - Values moved in (texts, lists, callbacks, props) are consumed whether or not the node exists.
// - An operation that changes a node changes its widget in the same call; only measuring and
//   placing wait for layout_if_needed.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lumo/core/backend_types.hpp"
#include "lumo/core/props.hpp"
#include "lumo/core/widget.hpp"

namespace lumo::core {

class ShellServices;

// Nodes and their children, the layout pass, and the queries.
class TreeStructure {
 public:
  // Structure.
  virtual NodeId create_node(std::string_view kind, Props props, std::shared_ptr<Layout> layout,
                             LayoutHints hints, bool create_native, bool size_boundary,
                             OwnerKey owner) = 0;
  virtual void append_child(NodeId parent, NodeId child) = 0;
  virtual bool move_node(NodeId node, NodeId new_parent) = 0;
  virtual bool reserved_a() = 0;
  virtual bool reserved_b() = 0;
  virtual void release_native_views(std::vector<NodeId> nodes) = 0;
  virtual std::vector<NodeId> reserved_c() = 0;
  virtual void insert_child(NodeId parent, NodeId child, std::size_t index) = 0;
  virtual void set_children(NodeId node, std::vector<NodeId> children) = 0;
  virtual void remove(NodeId node) = 0;
  virtual bool contains(NodeId node) = 0;

  // Layout.
  virtual void invalidate_measure(NodeId node) = 0;
  virtual void invalidate_layout() = 0;
  virtual void invalidate_all() = 0;
  virtual void layout_if_needed() = 0;
  virtual void set_root_size(double width, double height) = 0;
  virtual void set_route(std::string route) = 0;

  // Queries.
  virtual std::size_t child_count(NodeId node) = 0;
  virtual std::optional<NodeId> first_child(NodeId node) = 0;
  virtual std::optional<NodeId> parent_of(NodeId node) = 0;
  virtual std::optional<std::string_view> kind_of(NodeId node) = 0;
  virtual std::optional<std::string> element_id_of(NodeId node) = 0;
  virtual std::optional<WidgetRef> native_widget(NodeId node) = 0;
  virtual std::optional<Rect> node_frame(NodeId node) = 0;
  virtual std::optional<NodeValue> node_value(NodeId node) = 0;
  virtual std::optional<AccessibilityRecord> accessibility_of(NodeId node) = 0;
  virtual std::optional<WidgetInspection> inspect_native(NodeId node) = 0;
  virtual std::vector<NodeRecord> all_nodes() = 0;
  virtual std::optional<NodeId> find_by_element_id(std::string_view id) = 0;
  virtual void reserved_l() = 0;
  virtual void reserved_m() = 0;

 protected:
  ~TreeStructure() = default;
};

// What a node shows and how it takes input: event handlers, element ids, accessibility, focus,
// values, props and drawings, scrolling, animation and native settings.
class TreeNodeSettings {
 public:
  // Events and element ids.
  virtual void add_event_handler(NodeId node, EventHandler handler) = 0;
  virtual std::vector<EventHandler> event_handlers(NodeId node) = 0;
  virtual std::optional<NodeId> native_node(NodeId node) = 0;
  virtual std::vector<NodeId> ancestors(NodeId node) = 0;
  virtual std::optional<NodeId> route_event(NodeId node, GestureKind kind) = 0;
  virtual void link_decorated(NodeId own, NodeId outermost) = 0;
  virtual void set_element_id(NodeId node, std::string id) = 0;
  virtual std::vector<std::string> used_id_families() = 0;

  // Hints, accessibility, focus, values.
  virtual void set_layout_hints(NodeId node, std::uint64_t packed) = 0;
  virtual void copy_node_flag(NodeId to, NodeId from) = 0;
  virtual void set_accessibility(NodeId node, AccessibilityRecord record) = 0;
  virtual void announce(std::string text, std::uint8_t priority) = 0;
  virtual void add_gesture(NodeId node, GestureKind kind) = 0;
  virtual void focus(NodeId node, std::uint8_t flag) = 0;
  virtual void set_focusable(NodeId node, bool flag) = 0;
  virtual void set_focused(NodeId node, bool flag) = 0;
  virtual void set_value_index(NodeId node, std::optional<std::int64_t> index) = 0;
  virtual void set_value_text(NodeId node, std::string text, double number) = 0;

  // Scrolling, props, animation, native settings.
  virtual bool scroll_to(NodeId scroller, const ScrollTarget& target, bool animated) = 0;
  virtual bool scroll_reveal(NodeId node, bool animated) = 0;
  virtual void set_props(NodeId node, Props props, bool remeasure) = 0;
  virtual void set_draw_list(NodeId node, DrawListRef commands) = 0;
  virtual std::unique_ptr<TickHandle> add_tick_callback(
      NodeId node, std::move_only_function<void(double)> callback) = 0;
  virtual void set_transition(NodeId node, TransitionRef transition) = 0;
  virtual void animate_opacity(NodeId node, double opacity) = 0;
  virtual void animate_transform(NodeId node, const Transform& transform) = 0;
  virtual void selectable(NodeId node, bool flag) = 0;
  virtual void secure(NodeId node, const TextFieldOptions& settings) = 0;
  virtual void set_cursor(NodeId node, Cursor cursor) = 0;
  virtual void window_drag_region(NodeId node, bool flag) = 0;
  virtual void mark_tweaked(NodeId node) = 0;
  virtual void set_drag_source(NodeId node, std::shared_ptr<DragSource> source) = 0;
  virtual void set_drop_target(NodeId node, std::shared_ptr<DropTarget> target) = 0;

 protected:
  ~TreeNodeSettings() = default;
};

// Windows, their roots and toolbars, captures, capabilities and the application shell.
class TreeWindows {
 public:
  // The application shell; a tree without one answers through a shell without an application.
  virtual ShellServices& shell() = 0;

  virtual std::size_t set_toolbar_items(NodeId window, std::vector<ToolbarBarChange>&& entries) = 0;
  virtual bool update_toolbar_item(NodeId node, const ToolbarItemUpdate& update) = 0;
  virtual bool toggle_pane(NodeId node) = 0;
  virtual bool pop_native_navigation() = 0;
  virtual DeferredCapture capture_window(std::optional<NodeId> window, bool flag) = 0;
  virtual std::optional<std::uintptr_t> root_window_handle() = 0;
  virtual std::uint8_t reserved_d() = 0;
  virtual std::vector<ImageFormat> image_codes() = 0;
  virtual SupportLevel capability_fixed() = 0;
  virtual bool transitions_settled() = 0;
  virtual NodeId first_root() = 0;
  virtual WindowOutcome open_window(const WindowSpec& window, WindowPresentation presentation) = 0;
  virtual bool adopt_root_widget(NodeId node, WidgetRef widget, double width, double height) = 0;
  virtual void close_window_root(NodeId node) = 0;
  virtual void set_window_root_size(NodeId root, double width, double height) = 0;
  virtual void set_window_default_size(NodeId root, double width, double height) = 0;
  virtual void add_root(NodeId node, double width, double height) = 0;
  virtual void remove_root(NodeId node) = 0;
  virtual void close_window(NodeId root) = 0;
  virtual void present_window(NodeId root) = 0;
  virtual void set_window_title(NodeId root, std::string title) = 0;
  virtual void set_window_state(NodeId root, WindowState state) = 0;
  // Sizes, flags and visibility of the window that shows the root (a state request as above).
  virtual void apply_window_request(NodeId root, const WindowRequest& request) = 0;
  virtual void set_app_menu(std::vector<MenuItem> items) = 0;
  virtual void reserved_e() = 0;
  virtual std::optional<std::uintptr_t> native_handle(NodeId node) = 0;
  virtual void reserved_f() = 0;
  virtual CaptureResult capture_dialog(NodeId window) = 0;
  virtual void watch_edge_overshot(NodeId node, std::uint64_t value) = 0;
  virtual void set_native_visible(NodeId node, bool visible) = 0;
  virtual bool supports_lifecycle_phase(LifecyclePhase phase) = 0;
  virtual std::uint8_t reserved_g() = 0;
  virtual std::uint64_t reserved_h() = 0;
  virtual std::optional<std::uint64_t> reserved_i() = 0;
  virtual void answer_unsupported(std::uint64_t a, std::uint64_t b, std::uint64_t c,
                                  std::move_only_function<void(std::uint64_t)> done) = 0;
  virtual void reserved_j() = 0;
  virtual void reserved_k() = 0;
  virtual std::uint64_t input_traits() = 0;

 protected:
  ~TreeWindows() = default;
};

// Lists and tree pieces: their configuration, row bindings and native cells.
class TreeLists {
 public:
  virtual void configure_list(NodeId list, std::shared_ptr<ListConfig> config) = 0;
  virtual std::shared_ptr<RowBinding> create_list_cell(NodeId list, std::uint64_t row_key,
                                                       WidgetRef cell, bool self_sizing) = 0;
  virtual void bind_list_row(NodeId list, std::uint64_t row_key, NodeId cell, RowPayload payload,
                             bool self_sizing) = 0;
  virtual void remeasure_list_row(NodeId list, std::uint64_t row_key) = 0;
  virtual void set_list_row_width(NodeId list, std::uint64_t row_key, double width) = 0;
  virtual std::optional<double> list_row_height(NodeId list, std::uint64_t row_key) = 0;
  virtual std::vector<std::uint64_t> bound_list_rows(NodeId list) = 0;
  virtual void unbind_list_row(NodeId list, std::uint64_t row_key) = 0;
  virtual void remove_list_row(NodeId list, std::uint64_t row_key) = 0;
  virtual void retire_list_row(NodeId list, std::uint64_t row_key) = 0;
  virtual void reload_list_rows(NodeId list) = 0;
  virtual void set_list_rows(NodeId list, std::vector<std::uint64_t> rows) = 0;
  virtual void refresh_list_rows(NodeId list) = 0;
  virtual void set_list_value(NodeId list, std::uint64_t index) = 0;
  virtual void set_list_items(NodeId list, std::vector<std::uint64_t> items) = 0;
  virtual void set_list_flag(NodeId list, bool flag) = 0;
  virtual std::shared_ptr<ListConfig> list_state(NodeId list) = 0;
  virtual void configure_tree(NodeId tree, std::shared_ptr<TreeConfig> config) = 0;
  virtual std::shared_ptr<RowBinding> create_tree_cell(NodeId tree, std::uint64_t row_key,
                                                       WidgetRef cell) = 0;
  virtual void bind_tree_row(NodeId tree, std::uint64_t row_key, NodeId cell,
                             RowPayload payload) = 0;
  virtual void remeasure_tree_row(NodeId tree, std::uint64_t row_key) = 0;
  virtual void set_tree_row_width(NodeId tree, std::uint64_t row_key, double width) = 0;
  virtual void set_tree_row_size(NodeId tree, std::uint64_t row_key, double width,
                                 double height) = 0;
  virtual std::optional<double> tree_row_height(NodeId tree, std::uint64_t row_key) = 0;
  virtual void unbind_tree_row(NodeId tree, std::uint64_t row_key) = 0;
  // The row's cell went: the row leaves the table, its owner is disposed, its cell node removed.
  virtual void remove_tree_row(NodeId tree, std::uint64_t row_key) = 0;
  virtual void reload_tree(NodeId tree) = 0;
  virtual void set_tree_item_flag(NodeId tree, std::uint64_t item, ItemExpansion expansion) = 0;
  virtual void set_tree_items(NodeId tree, std::vector<std::uint64_t> items) = 0;
  virtual void set_tree_value(NodeId tree, std::uint64_t value) = 0;
  virtual std::shared_ptr<TreeConfig> tree_state(NodeId tree) = 0;
  // Cell operations of the native lists and tree pieces. A native cell is known by the key the
  // renderer gives it (RendererServices::row_cell_key); a widget without one is no cell.
  //
  // Mounts built row content into a native list cell: what the cell showed goes (its owner
  // disposed, its cell node removed), a new cell node holds `content` (the built row's top node)
  // and the row is recorded, bound, with `payload` (the row's owner and content handle). Content
  // that cannot be mounted (no list state, no cell key) is removed and its owner disposed.
  virtual void mount_list_cell(NodeId list, WidgetRef cell, NodeId content, RowPayload payload,
                               bool header) = 0;
  // Lays the cell's row out again and answers its height; a cell without a measured row answers
  // the list's default row height (its fixed row height, else 44).
  virtual double refresh_list_cell(NodeId list, const WidgetRef& cell) = 0;
  // Marks the cell's row with `height`, tells the native list the row's height and requests
  // layout; nothing for a cell without a row.
  virtual void mark_list_cell(NodeId list, const WidgetRef& cell, double height) = 0;
  // As mount_list_cell, for a tree piece's native cell.
  virtual void mount_tree_cell(NodeId tree, WidgetRef cell, NodeId content, RowPayload payload) = 0;

 protected:
  ~TreeLists() = default;
};

// The menu bar and context menus.
class TreeMenus {
 public:
  virtual void set_menu_bar(std::vector<MenuItem> items) = 0;
  virtual void context_menu(NodeId node, std::vector<MenuItem> items) = 0;
  virtual void context_menu_fn(NodeId node, MenuProducer producer) = 0;
  virtual std::optional<MenuProducer> context_menu_of(NodeId node) = 0;

 protected:
  ~TreeMenus() = default;
};

class TreeBackend : public TreeStructure,
                    public TreeNodeSettings,
                    public TreeWindows,
                    public TreeLists,
                    public TreeMenus {
 public:
  virtual ~TreeBackend() = default;
};

}  // namespace lumo::core
