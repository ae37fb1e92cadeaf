#pragma once
// NodeTree: the per-thread element tree, the one implementation of TreeBackend.
//
// Nodes live in a generational slot map: slot 0 is a sentinel, a live slot has an odd version, and
// a removed node's slot is reused with a higher version, so a stale NodeId never reaches its
// successor. Each operation changes the node and its widget in the same call through the
// RendererServices the tree owns; widgets of disposed nodes wait in `pending_releases` for the next
// layout pass (list cells are released at once).

#include <functional>
#include <memory>

#include "lumo/core/renderer.hpp"
#include "lumo/core/tree_backend.hpp"

namespace lumo::core {

class ShellServices;

class NodeTree final : public TreeBackend {
 public:
  // Builds the tree with its first root: a `lumo.container` node (index 1, version 1) holding
  // `root_widget`, owned by the runtime's root owner, and one root entry of the given size.
  NodeTree(std::unique_ptr<RendererServices> renderer, WidgetRef root_widget, double width,
           double height);
  ~NodeTree() override;
  NodeTree(const NodeTree&) = delete;
  NodeTree& operator=(const NodeTree&) = delete;

  [[nodiscard]] RendererServices& renderer();
  // The application model's answer to "which window root is active" (for find_by_element_id);
  // without it the first root counts as active.
  void set_active_window_lookup(std::function<std::optional<NodeId>()> lookup);
  // Installs the application shell that opens windows and answers the desktop questions.
  void set_shell(std::unique_ptr<ShellServices> shell);
  ShellServices& shell() override;
  // The layout-dirty flag: set by every change that needs a layout pass.
  [[nodiscard]] bool layout_dirty() const;
  // Widgets of disposed nodes waiting for the next layout pass to unmount them, oldest first.
  [[nodiscard]] std::size_t pending_release_count() const;

  NodeId create_node(std::string_view kind, Props props, std::shared_ptr<Layout> layout,
                     LayoutHints hints, bool create_native, bool size_boundary,
                     OwnerKey owner) override;
  void append_child(NodeId parent, NodeId child) override;
  bool move_node(NodeId node, NodeId new_parent) override;
  bool reserved_a() override;
  bool reserved_b() override;
  void release_native_views(std::vector<NodeId> nodes) override;
  std::vector<NodeId> reserved_c() override;
  void insert_child(NodeId parent, NodeId child, std::size_t index) override;
  void set_children(NodeId node, std::vector<NodeId> children) override;
  void remove(NodeId node) override;
  bool contains(NodeId node) override;
  void add_event_handler(NodeId node, EventHandler handler) override;
  std::vector<EventHandler> event_handlers(NodeId node) override;
  std::optional<NodeId> native_node(NodeId node) override;
  std::vector<NodeId> ancestors(NodeId node) override;
  std::optional<NodeId> route_event(NodeId node, GestureKind kind) override;
  void link_decorated(NodeId own, NodeId outermost) override;
  void set_element_id(NodeId node, std::string id) override;
  std::vector<std::string> used_id_families() override;
  void set_layout_hints(NodeId node, std::uint64_t packed) override;
  void copy_node_flag(NodeId to, NodeId from) override;
  void set_accessibility(NodeId node, AccessibilityRecord record) override;
  void announce(std::string text, std::uint8_t priority) override;
  void add_gesture(NodeId node, GestureKind kind) override;
  void focus(NodeId node, std::uint8_t flag) override;
  void set_focusable(NodeId node, bool flag) override;
  void set_focused(NodeId node, bool flag) override;
  void set_value_index(NodeId node, std::optional<std::int64_t> index) override;
  void set_value_text(NodeId node, std::string text, double number) override;
  void set_menu_bar(std::vector<MenuItem> items) override;
  void context_menu(NodeId node, std::vector<MenuItem> items) override;
  std::size_t set_toolbar_items(NodeId window, std::vector<ToolbarBarChange>&& entries) override;
  bool update_toolbar_item(NodeId node, const ToolbarItemUpdate& update) override;
  bool scroll_to(NodeId scroller, const ScrollTarget& target, bool animated) override;
  bool scroll_reveal(NodeId node, bool animated) override;
  void set_props(NodeId node, Props props, bool remeasure) override;
  void set_draw_list(NodeId node, DrawListRef commands) override;
  std::unique_ptr<TickHandle> add_tick_callback(
      NodeId node, std::move_only_function<void(double)> callback) override;
  void set_transition(NodeId node, TransitionRef transition) override;
  void animate_opacity(NodeId node, double opacity) override;
  void animate_transform(NodeId node, const Transform& transform) override;
  void selectable(NodeId node, bool flag) override;
  void secure(NodeId node, const TextFieldOptions& settings) override;
  void set_cursor(NodeId node, Cursor cursor) override;
  void window_drag_region(NodeId node, bool flag) override;
  void mark_tweaked(NodeId node) override;
  void invalidate_measure(NodeId node) override;
  void invalidate_layout() override;
  void invalidate_all() override;
  void layout_if_needed() override;
  void set_root_size(double width, double height) override;
  void set_route(std::string route) override;
  std::size_t child_count(NodeId node) override;
  std::optional<NodeId> first_child(NodeId node) override;
  std::optional<NodeId> parent_of(NodeId node) override;
  std::optional<std::string_view> kind_of(NodeId node) override;
  std::optional<std::string> element_id_of(NodeId node) override;
  std::optional<WidgetRef> native_widget(NodeId node) override;
  std::optional<Rect> node_frame(NodeId node) override;
  std::optional<NodeValue> node_value(NodeId node) override;
  std::optional<AccessibilityRecord> accessibility_of(NodeId node) override;
  std::optional<WidgetInspection> inspect_native(NodeId node) override;
  std::vector<NodeRecord> all_nodes() override;
  std::optional<NodeId> find_by_element_id(std::string_view id) override;
  bool toggle_pane(NodeId node) override;
  bool pop_native_navigation() override;
  DeferredCapture capture_window(std::optional<NodeId> window, bool flag) override;
  std::optional<std::uintptr_t> root_window_handle() override;
  std::uint8_t reserved_d() override;
  std::vector<ImageFormat> image_codes() override;
  SupportLevel capability_fixed() override;
  bool transitions_settled() override;
  NodeId first_root() override;
  WindowOutcome open_window(const WindowSpec& window, WindowPresentation presentation) override;
  bool adopt_root_widget(NodeId node, WidgetRef widget, double width, double height) override;
  void close_window_root(NodeId node) override;
  void set_window_root_size(NodeId root, double width, double height) override;
  void set_window_default_size(NodeId root, double width, double height) override;
  void add_root(NodeId node, double width, double height) override;
  void remove_root(NodeId node) override;
  void close_window(NodeId root) override;
  void present_window(NodeId root) override;
  void set_window_title(NodeId root, std::string title) override;
  void set_window_state(NodeId root, WindowState state) override;
  void apply_window_request(NodeId root, const WindowRequest& request) override;
  void set_app_menu(std::vector<MenuItem> items) override;
  void reserved_e() override;
  std::optional<std::uintptr_t> native_handle(NodeId node) override;
  void reserved_f() override;
  CaptureResult capture_dialog(NodeId window) override;
  void watch_edge_overshot(NodeId node, std::uint64_t value) override;
  void set_native_visible(NodeId node, bool visible) override;
  bool supports_lifecycle_phase(LifecyclePhase phase) override;
  std::uint8_t reserved_g() override;
  std::uint64_t reserved_h() override;
  std::optional<std::uint64_t> reserved_i() override;
  void answer_unsupported(std::uint64_t a, std::uint64_t b, std::uint64_t c,
                          std::move_only_function<void(std::uint64_t)> done) override;
  void reserved_j() override;
  void reserved_k() override;
  void configure_list(NodeId list, std::shared_ptr<ListConfig> config) override;
  std::shared_ptr<RowBinding> create_list_cell(NodeId list, std::uint64_t row_key, WidgetRef cell,
                                               bool self_sizing) override;
  void bind_list_row(NodeId list, std::uint64_t row_key, NodeId cell, RowPayload payload,
                     bool self_sizing) override;
  void remeasure_list_row(NodeId list, std::uint64_t row_key) override;
  void set_list_row_width(NodeId list, std::uint64_t row_key, double width) override;
  std::optional<double> list_row_height(NodeId list, std::uint64_t row_key) override;
  std::vector<std::uint64_t> bound_list_rows(NodeId list) override;
  void unbind_list_row(NodeId list, std::uint64_t row_key) override;
  void remove_list_row(NodeId list, std::uint64_t row_key) override;
  void retire_list_row(NodeId list, std::uint64_t row_key) override;
  void reload_list_rows(NodeId list) override;
  void set_list_rows(NodeId list, std::vector<std::uint64_t> rows) override;
  void reserved_l() override;
  void reserved_m() override;
  std::uint64_t input_traits() override;
  void refresh_list_rows(NodeId list) override;
  void set_list_value(NodeId list, std::uint64_t index) override;
  void set_list_items(NodeId list, std::vector<std::uint64_t> items) override;
  void set_list_flag(NodeId list, bool flag) override;
  std::shared_ptr<ListConfig> list_state(NodeId list) override;
  void configure_tree(NodeId tree, std::shared_ptr<TreeConfig> config) override;
  std::shared_ptr<RowBinding> create_tree_cell(NodeId tree, std::uint64_t row_key,
                                               WidgetRef cell) override;
  void bind_tree_row(NodeId tree, std::uint64_t row_key, NodeId cell, RowPayload payload) override;
  void remeasure_tree_row(NodeId tree, std::uint64_t row_key) override;
  void set_tree_row_width(NodeId tree, std::uint64_t row_key, double width) override;
  void set_tree_row_size(NodeId tree, std::uint64_t row_key, double width, double height) override;
  std::optional<double> tree_row_height(NodeId tree, std::uint64_t row_key) override;
  void unbind_tree_row(NodeId tree, std::uint64_t row_key) override;
  void remove_tree_row(NodeId tree, std::uint64_t row_key) override;
  void reload_tree(NodeId tree) override;
  void set_tree_item_flag(NodeId tree, std::uint64_t item, ItemExpansion expansion) override;
  void set_tree_items(NodeId tree, std::vector<std::uint64_t> items) override;
  void set_tree_value(NodeId tree, std::uint64_t value) override;
  std::shared_ptr<TreeConfig> tree_state(NodeId tree) override;
  void set_drag_source(NodeId node, std::shared_ptr<DragSource> source) override;
  void set_drop_target(NodeId node, std::shared_ptr<DropTarget> target) override;
  void context_menu_fn(NodeId node, MenuProducer producer) override;
  std::optional<MenuProducer> context_menu_of(NodeId node) override;
  void mount_list_cell(NodeId list, WidgetRef cell, NodeId content, RowPayload payload,
                       bool header) override;
  double refresh_list_cell(NodeId list, const WidgetRef& cell) override;
  void mark_list_cell(NodeId list, const WidgetRef& cell, double height) override;
  void mount_tree_cell(NodeId tree, WidgetRef cell, NodeId content, RowPayload payload) override;

  // Marks every node of the subtree for re-measuring (`needs_layout` untouched); row layout and
  // the row operations use it.
  void invalidate_subtree_measure(NodeId node);
  // An unbound list row's ids are parked so that the row cannot be found by id; restoring keeps
  // an id given meanwhile and drops the parked one.
  void park_element_ids(NodeId node);
  void restore_element_ids(NodeId node);
  // Marks a node as a secret entry: from now on its text is never kept in its value record or its
  // accessibility record (inspection and automation read those), and what is there is blanked.
  void mark_secure(NodeId node);
  // Whether the node was ever marked as a secret entry (the automation recorder keeps its text
  // out of recorded scripts).
  [[nodiscard]] bool is_secure(NodeId node) const;

  struct State;  // see src/node_tree_internal.hpp
  [[nodiscard]] State& state() { return *s_; }

 private:
  std::unique_ptr<State> s_;
};

}  // namespace lumo::core
