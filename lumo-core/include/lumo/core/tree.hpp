#pragma once
// The tree access functions: the only way to the thread's installed tree.
//
// Each function takes the thread's tree slot exclusively, calls one TreeBackend operation (or a
// fixed sequence of them), releases the slot, and then runs the pending flush, so events the
// toolkit raised during the operation are delivered as soon as it has returned. Three variants:
// - flushing functions (most): stop with "lumo: no tree installed on this thread" without a tree
// and
//   with "already borrowed" when called from inside a tree operation;
// - try_ functions: answer an unavailable value instead, and then run no flush;
// - raw functions (marked below): no flush; the caller runs run_pending_flush() right after.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lumo/core/node_id.hpp"
#include "lumo/core/tree_access.hpp"
#include "lumo/core/tree_fwd.hpp"
#include "lumo/core/widget.hpp"

namespace lumo::reactive {
template <class T>
class Signal;
}

namespace lumo::core::tree {

// Slot and core state.
void install(std::unique_ptr<TreeBackend> tree);
[[nodiscard]] bool is_installed();
[[nodiscard]] std::optional<NodeId> focused_node();
[[nodiscard]] std::uint64_t flush_count();
void request_flush();

// Queue and deferred calls (no flush of their own).
void queue_event(std::uint64_t target, EventPayload payload);
void queue_events(std::vector<EventQueueEntry> entries);
void clear_event_queue();
// Takes out the first queued focus gain of a node other than `node`; the rest keep their order.
[[nodiscard]] std::optional<EventQueueEntry> take_focus_gain_elsewhere(NodeId node);
void defer_call(std::move_only_function<void()> call);

// Structure and queries (flushing).
[[nodiscard]] NodeId create_node(std::string_view kind, Props props, std::shared_ptr<Layout> layout,
                                 LayoutHints hints, bool size_boundary);
[[nodiscard]] NodeId create_node_default_layout(std::string_view kind, Props props,
                                                LayoutHints hints);
[[nodiscard]] NodeId create_pass_through(std::shared_ptr<Layout> layout, LayoutHints hints,
                                         bool size_boundary);
void append_child(NodeId parent, NodeId child);
void insert_child(NodeId parent, NodeId child, std::size_t index);
[[nodiscard]] bool move_node(NodeId node, NodeId new_parent);
void remove(NodeId node);
void remove_and_relayout(NodeId node);
void remove_and_invalidate_layout(NodeId node);
void relayout();
void invalidate_measure(NodeId node);
[[nodiscard]] std::optional<NodeId> first_child(NodeId node);
[[nodiscard]] std::size_t child_count(NodeId node);
[[nodiscard]] bool contains(NodeId node);
[[nodiscard]] std::optional<std::string_view> kind_of(NodeId node);
[[nodiscard]] std::optional<NodeId> parent_of(NodeId node);
[[nodiscard]] NodeId first_root();
[[nodiscard]] std::vector<NodeId> ancestors(NodeId node);
[[nodiscard]] std::optional<NodeId> route_event(NodeId node, GestureKind kind);
[[nodiscard]] std::vector<EventHandler> event_handlers(NodeId node);
// Appends the handlers of the node and of its wrapper chain, nearest first (no flush).
void handlers_up_to_root(NodeId node, std::vector<EventHandler>& out);
[[nodiscard]] std::vector<NodeRecord> all_nodes();
[[nodiscard]] std::optional<NodeId> find_by_element_id(std::string_view id);
[[nodiscard]] std::vector<std::string> used_id_families();
[[nodiscard]] std::optional<NodeId> native_node(NodeId node);

// Node values and attributes (flushing).
void set_props_and_flush(NodeId node, Props props, bool remeasure);
// A text field or text area gets the text as props; other kinds are left alone.
void set_input_text(NodeId node, std::string text);
// As set_input_text, but any other kind (or a missing node) receives a custom event
// "lumo:synthesized-text" carrying the text, delivered by the caller's next flush (raw).
void set_text(NodeId node, std::string text);
void set_value_index(NodeId node, std::optional<std::int64_t> index);
void set_value_text(NodeId node, std::string text, double number);
void set_focused(NodeId node, bool flag);
void mark_tweaked(NodeId node);
// Gives the node's own widget the style class "destructive-action" when `flag` is set (flushing).
// True when the node has a toolkit widget (also with the flag clear, which adds nothing); false,
// and nothing changed, when it has none.
bool add_destructive_class(NodeId node, bool flag);
void node_add_gesture(NodeId node, GestureKind kind);
// Lets the node's widget take the keyboard focus (a focus stop of Tab) or not.
void set_focusable(NodeId node, bool flag);
void copy_node_flag(NodeId to, NodeId from);
void node_link_decorated(NodeId own, NodeId outermost);
void animate_opacity(NodeId node, double opacity);
// Moves, scales or rotates the node's widget, animated with the transition in force.
void animate_transform(NodeId node, const Transform& transform);
void set_layout_hints(NodeId node, std::uint64_t packed);
[[nodiscard]] std::optional<AccessibilityRecord> accessibility_of(NodeId node);
[[nodiscard]] std::optional<std::string> element_id_of(NodeId node);

// Raw functions: no flush; run run_pending_flush() right after.
void set_props(NodeId node, Props props, bool remeasure);
void set_props_and_relayout(NodeId node, Props props, bool invalidate_node_measure = false);
void set_draw_list(NodeId node, DrawListRef commands);
void set_element_id(NodeId node, std::string id);
void set_children(NodeId node, std::vector<NodeId> children);
void add_event_handler(NodeId node, EventHandler handler);
void set_accessibility(NodeId node, AccessibilityRecord record);
[[nodiscard]] std::optional<Rect> node_frame(NodeId node);
[[nodiscard]] std::optional<NodeValue> node_value(NodeId node);
// y + height of the first child's frame; 0 without a child or a frame.
[[nodiscard]] double first_child_bottom(NodeId node);
[[nodiscard]] std::optional<Rect> first_root_frame();

// Answers for the automation recorder: nothing when the slot is busy or empty (no stop).
[[nodiscard]] std::optional<std::string> try_element_id(NodeId node);
[[nodiscard]] std::optional<std::string> node_label(NodeId node);
// Tolerant: unknown (outer none) when the slot is busy or empty; else the accessible label when
// not empty, else the value text when not empty, else none. `packed` has its version forced odd.
[[nodiscard]] std::optional<std::optional<std::string>> accessible_name(std::uint64_t packed);

// Non-panicking forms of back-end questions: none when unavailable (no tree, or the tree busy).
[[nodiscard]] std::optional<bool> try_is_dark();
[[nodiscard]] std::optional<bool> try_reduce_motion();
[[nodiscard]] std::optional<TextMetrics> try_measure_text(std::string_view text,
                                                          const FontSpec& font);
[[nodiscard]] std::optional<double> try_list_row_height(NodeId list, std::uint64_t row_key);
[[nodiscard]] bool try_set_list_row_width(NodeId list, std::uint64_t row_key, double width);
[[nodiscard]] bool try_unbind_list_row(NodeId list, std::uint64_t row_key);
[[nodiscard]] bool try_remove_list_row(NodeId list, std::uint64_t row_key);
[[nodiscard]] std::optional<double> try_tree_row_height(NodeId tree, std::uint64_t row_key);
[[nodiscard]] bool try_set_tree_row_width(NodeId tree, std::uint64_t row_key, double width);
[[nodiscard]] bool try_set_tree_row_size(NodeId tree, std::uint64_t row_key, double width,
                                         double height);
[[nodiscard]] bool try_unbind_tree_row(NodeId tree, std::uint64_t row_key);
[[nodiscard]] bool try_remove_tree_row(NodeId tree, std::uint64_t row_key);
// The cell hosts of the renderer: record a row whose content was mounted under its cell node, and
// lay a row out again at its width (the stored one, else the list's).
[[nodiscard]] bool try_bind_list_row(NodeId list, std::uint64_t row_key, NodeId cell,
                                     RowPayload payload, bool self_sizing);
[[nodiscard]] bool try_remeasure_list_row(NodeId list, std::uint64_t row_key);
[[nodiscard]] bool try_bind_tree_row(NodeId tree, std::uint64_t row_key, NodeId cell,
                                     RowPayload payload);
[[nodiscard]] bool try_remeasure_tree_row(NodeId tree, std::uint64_t row_key);

// Windows, application and platform (flushing; back ends answer as their operations say).
[[nodiscard]] SupportLevel capability(Cap id);
[[nodiscard]] WindowOutcome open_window(const WindowSpec& window, WindowPresentation presentation);
void present_window(NodeId root);
void close_window(NodeId root);
void close_window_root(NodeId root);
void set_window_state(NodeId root, WindowState state);
void apply_window_request(NodeId root, const WindowRequest& request);
void set_window_root_size(NodeId root, double width, double height);
void add_root(NodeId node);
void remove_root_and_node(NodeId node);
void set_appearance(Appearance appearance);
[[nodiscard]] bool supports_lifecycle_phase(LifecyclePhase phase);
void set_app_menu(std::vector<MenuItem> items);
void set_app_hold(bool hold);
void quit();
[[nodiscard]] Status dismiss_dialog(std::uint64_t dialog_id);
// The title of a dialog shown over a window that no presentation awaits (an about dialog), and
// closing it; none and false without one.
[[nodiscard]] std::optional<std::string> unawaited_dialog();
bool close_unawaited_dialog();
[[nodiscard]] std::vector<MonitorRecord> monitors();
[[nodiscard]] std::optional<std::uintptr_t> root_window_handle();
[[nodiscard]] CaptureResult capture_content();
[[nodiscard]] bool transitions_settled();
[[nodiscard]] bool pop_native_navigation();
[[nodiscard]] std::uint64_t input_traits();
[[nodiscard]] bool toggle_pane(NodeId node);
void focus(NodeId node, std::uint8_t flag);
void set_secure(NodeId node, const TextFieldOptions& options);
[[nodiscard]] bool scroll_to(NodeId scroller, const ScrollTarget& target, bool animated);
[[nodiscard]] bool scroll_reveal(NodeId node);
[[nodiscard]] std::optional<MenuProducer> context_menu_of(NodeId node);
// Opens a URL with the desktop's default handler.
[[nodiscard]] Status open_url(std::string url);
// An announcement to assistive technology (priority 0 medium, 1 high).
void announce(std::string text, std::uint8_t priority);
// Raw forms.
void set_window_default_size(NodeId root, double width, double height);
void set_window_root_size_and_relayout(NodeId root, double width, double height);
void context_menu(NodeId node, std::vector<MenuItem> items);
void context_menu_fn(NodeId node, MenuProducer producer);
[[nodiscard]] std::optional<WidgetInspection> inspect_native(NodeId node);
[[nodiscard]] CaptureResult capture_dialog(NodeId window);
[[nodiscard]] DeferredCapture capture_window(std::optional<NodeId> window, bool flag);
void set_menu_bar(std::vector<MenuItem> items);

// The application model's entry points (raw: the caller runs the pending flush where it needs it).
struct RootSize {
  bool has_frame = false;
  double width = 0;
  double height = 0;
  friend bool operator==(const RootSize&, const RootSize&) = default;
};
// The first root's frame size.
[[nodiscard]] RootSize root_size();
struct ImageSupport {
  bool canvas_bitmap = false;  // Cap::CanvasBitmap supported at any level
  bool canvas_pdf = false;
  bool format_0 = false;  // the format list holds code 0 (asked only with Cap::CanvasBitmap)
  friend bool operator==(const ImageSupport&, const ImageSupport&) = default;
};
// Tolerant: none (unknown) when the slot is busy or empty.
[[nodiscard]] std::optional<ImageSupport> image_support();
// The update and the list go to the tree unread.
[[nodiscard]] bool update_toolbar_item(NodeId owner, const ToolbarItemUpdate& update);
[[nodiscard]] std::size_t set_toolbar_items(NodeId owner, std::vector<ToolbarBarChange> changes);
// The cell operations of TreeBackend (raw).
void mount_list_cell(NodeId list, WidgetRef cell, NodeId content, RowPayload payload, bool header);
// Re-applies the cell's size; with `mark` 1 the cell is then marked with the height answered.
void refresh_list_cell(NodeId list, const WidgetRef& cell, std::uint8_t mark);
void mount_tree_cell(NodeId tree, WidgetRef cell, NodeId content, RowPayload payload);

// The window model's forms (raw). The handlers run the window model's window or cover handler
// (installed in CoreState's hooks) for that node; `cells` is the cover's shared state.
void add_window_event_handler(NodeId root);
void add_cover_event_handler(NodeId cover, std::shared_ptr<void> cells);
// Cover props, measure flag 0: hidden; shown without background and not blocking; shown with the
// background flag's lowest bit and a clear colour, then the cover re-measured and the tree laid
// out.
void set_cover_hidden(NodeId cover);
void set_cover_shown(NodeId cover);
void set_cover_shown_and_relayout(NodeId cover, std::uint8_t background);

// Presents a dialog natively; its answer arrives later as a dialog-answered event (flushing).
void present_alert(std::uint64_t dialog_id, const DialogSpec& dialog);
// Cell creation while a list or tree update may hold the tree: none when unavailable.
[[nodiscard]] std::optional<std::shared_ptr<RowBinding>> try_create_list_cell(NodeId list,
                                                                              std::uint64_t row_key,
                                                                              WidgetRef cell,
                                                                              bool plain);
[[nodiscard]] std::optional<std::shared_ptr<RowBinding>> try_create_tree_cell(NodeId tree,
                                                                              std::uint64_t row_key,
                                                                              WidgetRef cell);

// The dark-style flag of this thread: created on first use from the tree's is_dark (flushing),
// under a root owner of its own. A re-entered first call stops with "reentrant init".
[[nodiscard]] reactive::Signal<bool> appearance_signal_init();

// Runs `build` with `root` as the current window and restores the previous one afterwards, also
// when `build` unwinds; what it builds for a window finds its window this way.
void with_current_window(NodeId root, const std::function<void()>& build);

// The toolkit's seam for the destructive decorator: the node's native widget, if any (flushing).
// The toolkit package adds its style class to it.
[[nodiscard]] std::optional<WidgetRef> native_widget(NodeId node);

// Lists and tree pieces (flushing).
[[nodiscard]] std::shared_ptr<ListConfig> list_state(NodeId list);
[[nodiscard]] std::shared_ptr<TreeConfig> tree_state(NodeId tree);
void configure_list(NodeId list, std::shared_ptr<ListConfig> config);
void configure_tree(NodeId tree, std::shared_ptr<TreeConfig> config);
void reload_list_rows(NodeId list);
void refresh_list_rows(NodeId list);
void set_list_flag(NodeId list, bool flag);
void set_list_value(NodeId list, std::uint64_t index);
void set_list_items(NodeId list, std::vector<std::uint64_t> items);
void reload_tree(NodeId tree);
void set_tree_value(NodeId tree, std::uint64_t value);
void set_tree_items(NodeId tree, std::vector<std::uint64_t> items);
void remeasure_tree_row(NodeId tree, std::uint64_t row_key);

}  // namespace lumo::core::tree
