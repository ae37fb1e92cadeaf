/*
 * Lets code that holds no tree pointer work on the tree installed on its own thread. The tree sits
 * in a slot of the thread's CoreState; call_backend borrows the slot for the length of one
 * callback and panics when there is no tree, while try_call_backend answers false when the state,
 * the slot or the tree cannot be had. The functions below wrap tree and shell operations, and
 * those with several steps run them in one callback, so that nothing else can borrow the tree in
 * between. Events, deferred calls and flush requests are kept in CoreState beside the slot.
 */
#include "lumo/core/tree.hpp"

#include <algorithm>
#include <type_traits>

#include "lumo/base/panic.hpp"
#include "lumo/core/app/appearance.hpp"
#include "lumo/core/core_state.hpp"
#include "lumo/core/events.hpp"
#include "lumo/core/model/conformance.hpp"
#include "lumo/core/shell.hpp"
#include "lumo/core/tree_access.hpp"
#include "lumo/core/tree_backend.hpp"
#include "lumo/reactive/owner.hpp"
#include "lumo/reactive/runtime.hpp"
#include "lumo/reactive/signal.hpp"

namespace lumo::core::tree {
namespace {

[[noreturn]] void no_tree() {
  panic("lumo: no tree installed on this thread");
}

}  // namespace

// This also passes while a tree operation is running, because is_installed counts a held slot as
// an installed tree. It does not promise that the tree can be borrowed now; is_free answers that.
void expect_installed() {
  if (!is_installed()) no_tree();
}

namespace detail {

// The access rule: take the slot (a re-entry stops with "already borrowed"), stop without a tree,
// call, release (also when the call unwinds).
void call_backend(Call<TreeBackend> call, void* context) {
  CoreState& state = thread_state();
  auto slot = state.tree.borrow_mut();
  if (!*slot) no_tree();
  call(context, **slot);
}

// The non-panicking rule: nothing when the state is gone, the slot is held or empty.
bool try_call_backend(Call<TreeBackend> call, void* context) {
  CoreState* state = try_thread_state();
  if (state == nullptr) return false;
  auto slot = state->tree.try_borrow_mut();
  // `slot` is empty when another borrow holds the tree. Otherwise `*slot` is the borrow guard,
  // `**slot` the owning pointer, which is null before a tree is installed, and `***slot` the tree
  // itself.
  if (!slot || !**slot) return false;
  call(context, ***slot);
  // True says that `call` ran, not how it went; a result has to travel through `context`.
  return true;
}

namespace {

// Packs a shell callback and its context into one pointer, since a tree callback carries a single
// context.
struct ShellCall {
  Call<ShellServices> call;
  void* context;
};

// Unpacks the pair and passes on the tree's shell. The tree slot stays borrowed while the shell
// callback runs, so that callback cannot borrow the tree again.
void on_shell(void* context, TreeBackend& tree) {
  auto* shell_call = static_cast<ShellCall*>(context);
  shell_call->call(shell_call->context, tree.shell());
}

}  // namespace

void call_shell(Call<ShellServices> call, void* context) {
  // A local is enough here: the callback runs before call_backend returns, so the pointer to this
  // frame does not outlive it.
  ShellCall shell_call{call, context};
  call_backend(&on_shell, &shell_call);
}

bool try_call_shell(Call<ShellServices> call, void* context) {
  ShellCall shell_call{call, context};
  return try_call_backend(&on_shell, &shell_call);
}

}  // namespace detail

// ---- slot and core state
// -------------------------------------------------------------------------

void install(std::unique_ptr<TreeBackend> tree) {
  install_tree(std::move(tree));
}

bool is_installed() {
  CoreState* state = try_thread_state();
  if (state == nullptr) return false;
  if (state->tree.is_borrowed()) return true;  // a tree operation is running
  // The slot was just seen to be free, so this borrow succeeds, and it ends with the statement.
  return static_cast<bool>(*state->tree.borrow_mut());
}
// False can mean a free tree, an empty slot or a thread without state, so it does not show that a
// tree is there.
bool is_busy() {
  CoreState* state = try_thread_state();
  return state != nullptr && state->tree.is_borrowed();
}
// Tells whether a tree call could start right now. It differs from is_installed in one case: while
// the slot is held, that one answers true and this one false.
bool is_free() {
  CoreState* state = try_thread_state();
  if (state == nullptr || state->tree.is_borrowed()) return false;
  return static_cast<bool>(*state->tree.borrow_mut());
}

// Reads CoreState without borrowing the tree slot, so it can also be asked while a tree operation
// is running. The same goes for flush_count and request_flush.
std::optional<NodeId> focused_node() {
  return thread_state().focused_node;
}
std::uint64_t flush_count() {
  return thread_state().flush_count;
}
// Leaves a mark and runs nothing. Several requests made before the mark is cleared count as one.
void request_flush() {
  thread_state().flush_pending = true;
}

// Appends the event without delivering it. `target` is a node id in the form NodeId::bits() gives,
// which is what take_focus_gain_elsewhere compares. The queue has a borrow cell of its own, so
// events can be queued while the tree slot is held.
void queue_event(std::uint64_t target, EventPayload payload) {
  thread_state().queue.borrow_mut()->push_back({target, std::move(payload)});
}

void queue_events(std::vector<EventQueueEntry> entries) {
  // One borrow covers the whole loop, so the entries stay next to each other and in the given
  // order.
  auto queue = thread_state().queue.borrow_mut();
  for (EventQueueEntry& entry : entries) queue->push_back(std::move(entry));
}

void clear_event_queue() {
  thread_state().queue.borrow_mut()->clear();
}

// Takes the oldest queued focus gain that is aimed at a node other than `node`, and leaves the
// rest in order. With a loss for A, a gain for `node`, a gain for B and a gain for C in the queue,
// it returns the gain for B and the other three stay.
std::optional<EventQueueEntry> take_focus_gain_elsewhere(NodeId node) {
  auto queue = thread_state().queue.borrow_mut();
  // Compared as a whole payload, so a FocusChanged with `focused` false does not match.
  const EventPayload gained = ev::FocusChanged{.focused = true};
  for (auto it = queue->begin(); it != queue->end(); ++it) {
    if (it->target == node.bits()) continue;
    if (it->payload == gained) {
      // The entry is moved out before the erase, and the loop ends right after it, because erasing
      // invalidates the iterator.
      EventQueueEntry entry = std::move(*it);
      queue->erase(it);
      return entry;
    }
  }
  return std::nullopt;
}

// Stores the call and does not run it, so whatever it captures must still be valid when the list
// is worked off later. The type is move-only, so a call may own things that cannot be copied.
void defer_call(std::move_only_function<void()> call) {
  thread_state().deferred.borrow_mut()->push_back(std::move(call));
}

// ---- structure and queries
// -----------------------------------------------------------------------

NodeId create_node(std::string_view kind, Props props, std::shared_ptr<Layout> layout,
                   LayoutHints hints, bool size_boundary) {
  // Read before the tree is borrowed, and passed along so that the node is tied to the reactive
  // owner that is current where the caller stands.
  OwnerKey owner = reactive_link::current_owner();
  return with_backend([&](TreeBackend& t) {
    // Besides the kind and the props, the `true` before `size_boundary` is what sets this call
    // apart from create_pass_through, which passes `false` there.
    return t.create_node(kind, std::move(props), std::move(layout), hints, true, size_boundary,
                         owner);
  });
}

NodeId create_node_default_layout(std::string_view kind, Props props, LayoutHints hints) {
  // Each node gets a PassiveLayout object of its own, and none created this way is a size
  // boundary.
  return create_node(kind, std::move(props), std::make_shared<PassiveLayout>(), hints, false);
}

NodeId create_pass_through(std::shared_ptr<Layout> layout, LayoutHints hints, bool size_boundary) {
  OwnerKey owner = reactive_link::current_owner();
  return with_backend([&](TreeBackend& t) {
    return t.create_node("lumo.layout", Props{}, std::move(layout), hints, false, size_boundary,
                         owner);
  });
}

void append_child(NodeId parent, NodeId child) {
  with_backend([&](TreeBackend& t) { t.append_child(parent, child); });
}
void insert_child(NodeId parent, NodeId child, std::size_t index) {
  with_backend([&](TreeBackend& t) { t.insert_child(parent, child, index); });
}
bool move_node(NodeId node, NodeId new_parent) {
  return with_backend([&](TreeBackend& t) { return t.move_node(node, new_parent); });
}
void remove(NodeId node) {
  with_backend([&](TreeBackend& t) { t.remove(node); });
}
void remove_and_relayout(NodeId node) {
  with_backend([&](TreeBackend& t) {
    // The node goes first, so the pass no longer meets it. invalidate_layout then makes that pass
    // place every node instead of only the dirty paths, and layout_if_needed runs it before the
    // tree is released.
    t.remove(node);
    t.invalidate_layout();
    t.layout_if_needed();
  });
}
// Leaves the layout pass to a later call, so that several removals in a row can share one pass.
void remove_and_invalidate_layout(NodeId node) {
  with_backend([&](TreeBackend& t) {
    t.remove(node);
    t.invalidate_layout();
  });
}
// Runs a full placement at once, even when no node was marked before the call.
void relayout() {
  with_backend([&](TreeBackend& t) {
    t.invalidate_layout();
    t.layout_if_needed();
  });
}
// Marks two things: the node's measurement, so that its size is asked for again, and the placement
// of the tree. The pass itself is not run here.
void invalidate_measure(NodeId node) {
  with_backend([&](TreeBackend& t) {
    t.invalidate_measure(node);
    t.invalidate_layout();
  });
}
std::optional<NodeId> first_child(NodeId node) {
  return with_backend([&](TreeBackend& t) { return t.first_child(node); });
}
std::size_t child_count(NodeId node) {
  return with_backend([&](TreeBackend& t) { return t.child_count(node); });
}
bool contains(NodeId node) {
  return with_backend([&](TreeBackend& t) { return t.contains(node); });
}
// NodeTree keeps one interned copy of each kind text, so the view can outlive the node but not the
// tree.
std::optional<std::string_view> kind_of(NodeId node) {
  return with_backend([&](TreeBackend& t) { return t.kind_of(node); });
}
std::optional<NodeId> parent_of(NodeId node) {
  return with_backend([&](TreeBackend& t) { return t.parent_of(node); });
}
NodeId first_root() {
  return with_backend([&](TreeBackend& t) { return t.first_root(); });
}
std::vector<NodeId> ancestors(NodeId node) {
  return with_backend([&](TreeBackend& t) { return t.ancestors(node); });
}
std::optional<NodeId> route_event(NodeId node, GestureKind kind) {
  return with_backend([&](TreeBackend& t) { return t.route_event(node, kind); });
}
std::vector<EventHandler> event_handlers(NodeId node) {
  return with_backend([&](TreeBackend& t) { return t.event_handlers(node); });
}
// Adds to `out` without clearing it: first the node's own handlers, then those of each node that
// ancestors() lists, in its order. A caller that reuses a vector has to empty it first.
void handlers_up_to_root(NodeId node, std::vector<EventHandler>& out) {
  with_backend_raw([&](TreeBackend& t) {
    // The handlers are collected, not called, because the slot is held here and a handler that
    // wants the tree could not borrow it. The caller runs them after this returns.
    std::vector<EventHandler> own = t.event_handlers(node);
    out.insert(out.end(), own.begin(), own.end());
    for (NodeId wrapper : t.ancestors(node)) {
      std::vector<EventHandler> more = t.event_handlers(wrapper);
      out.insert(out.end(), more.begin(), more.end());
    }
  });
}
std::vector<NodeRecord> all_nodes() {
  return with_backend([&](TreeBackend& t) { return t.all_nodes(); });
}
std::optional<NodeId> find_by_element_id(std::string_view id) {
  return with_backend([&](TreeBackend& t) { return t.find_by_element_id(id); });
}
std::vector<std::string> used_id_families() {
  return with_backend([&](TreeBackend& t) { return t.used_id_families(); });
}
std::optional<NodeId> native_node(NodeId node) {
  return with_backend([&](TreeBackend& t) { return t.native_node(node); });
}

// ---- values and attributes
// -----------------------------------------------------------------------

void set_props_and_flush(NodeId node, Props props, bool remeasure) {
  // set_props has returned and let go of the tree before the flush starts, so the work that the
  // flush runs can borrow the tree again.
  set_props(node, std::move(props), remeasure);
  run_pending_flush();
}

void set_input_text(NodeId node, std::string text) {
  with_backend([&](TreeBackend& t) {
    std::optional<std::string_view> kind = t.kind_of(node);
    // When kind_of has no answer, both comparisons are false, and the text is dropped just as for
    // a node of another kind.
    if (kind == "lumo.text_area") {
      // A whole property set serves as a request to set the text: value_from_update copies the
      // text out of it and leaves the other value fields as they are.
      t.set_props(node, TextAreaProps{std::move(text)}, false);
    } else if (kind == "lumo.text_field") {
      t.set_props(node, TextFieldProps{.text = std::move(text), .flag = 0}, false);
    }
  });
}

// Does the same as set_input_text for the two text kinds. Any other node, and also one whose kind
// is not known, gets the text as a Custom event instead, so its handlers decide what to do with
// it.
void set_text(NodeId node, std::string text) {
  with_backend_raw([&](TreeBackend& t) {
    std::optional<std::string_view> kind = t.kind_of(node);
    if (kind == "lumo.text_area") {
      t.set_props(node, TextAreaProps{std::move(text)}, false);
    } else if (kind == "lumo.text_field") {
      t.set_props(node, TextFieldProps{.text = std::move(text), .flag = 0}, false);
    } else {
      // The slot is still held, so the event is queued for the caller's next flush.
      dispatch_event(node.bits(),
                     ev::Custom{.text = std::move(text), .name = "lumo:synthesized-text"});
    }
  });
}

void set_value_index(NodeId node, std::optional<std::int64_t> index) {
  with_backend([&](TreeBackend& t) { t.set_value_index(node, index); });
}
void set_value_text(NodeId node, std::string text, double number) {
  with_backend([&](TreeBackend& t) { t.set_value_text(node, std::move(text), number); });
}
void set_focused(NodeId node, bool flag) {
  with_backend([&](TreeBackend& t) { t.set_focused(node, flag); });
}
void animate_opacity(NodeId node, double opacity) {
  with_backend([&](TreeBackend& t) { t.animate_opacity(node, opacity); });
}
void animate_transform(NodeId node, const Transform& transform) {
  with_backend([&](TreeBackend& t) { t.animate_transform(node, transform); });
}

void mark_tweaked(NodeId node) {
  with_backend([&](TreeBackend& t) { t.mark_tweaked(node); });
}
// Answers whether the widget takes style classes, not whether one was added: with `flag` false a
// fitting widget is left alone and the answer is still true. A class added earlier is not taken
// away here.
bool add_destructive_class(NodeId node, bool flag) {
  // The widget is changed after the tree is released: the class is the toolkit's business.
  std::optional<WidgetRef> widget =
      with_backend([&](TreeBackend& t) { return t.native_widget(node); });
  // The tree may have no widget to give, and the reference it gives may be null; both end here, as
  // does a widget without style classes.
  if (!widget || !*widget || !(*widget)->takes_style_classes()) return false;
  if (flag) (*widget)->add_style_class("destructive-action");
  return true;
}
void node_add_gesture(NodeId node, GestureKind kind) {
  with_backend([&](TreeBackend& t) { t.add_gesture(node, kind); });
}
void set_focusable(NodeId node, bool flag) {
  with_backend([&](TreeBackend& t) { t.set_focusable(node, flag); });
}
void copy_node_flag(NodeId to, NodeId from) {
  with_backend([&](TreeBackend& t) { t.copy_node_flag(to, from); });
}
void node_link_decorated(NodeId own, NodeId outermost) {
  with_backend([&](TreeBackend& t) { t.link_decorated(own, outermost); });
}
void set_layout_hints(NodeId node, std::uint64_t packed) {
  with_backend([&](TreeBackend& t) { t.set_layout_hints(node, packed); });
}
std::optional<AccessibilityRecord> accessibility_of(NodeId node) {
  return with_backend([&](TreeBackend& t) { return t.accessibility_of(node); });
}
std::optional<std::string> element_id_of(NodeId node) {
  return with_backend([&](TreeBackend& t) { return t.element_id_of(node); });
}

// ---- raw functions
// -------------------------------------------------------------------------------

void set_props(NodeId node, Props props, bool remeasure) {
  with_backend_raw([&](TreeBackend& t) { t.set_props(node, std::move(props), remeasure); });
}
void set_props_and_relayout(NodeId node, Props props, bool invalidate_node_measure) {
  with_backend_raw([&](TreeBackend& t) {
    // Passes false for `remeasure`, since the caller's own flag decides about that on the next
    // line.
    t.set_props(node, std::move(props), false);
    // Without this the pass may reuse a size remembered for the old props, so leave the flag false
    // only when the new props cannot change the node's size.
    if (invalidate_node_measure) t.invalidate_measure(node);
    t.invalidate_layout();
    t.layout_if_needed();
  });
}
void set_draw_list(NodeId node, DrawListRef commands) {
  with_backend_raw([&](TreeBackend& t) { t.set_draw_list(node, std::move(commands)); });
}
void set_element_id(NodeId node, std::string id) {
  with_backend_raw([&](TreeBackend& t) { t.set_element_id(node, std::move(id)); });
}
void set_children(NodeId node, std::vector<NodeId> children) {
  with_backend_raw([&](TreeBackend& t) { t.set_children(node, std::move(children)); });
}
void add_event_handler(NodeId node, EventHandler handler) {
  with_backend_raw([&](TreeBackend& t) { t.add_event_handler(node, std::move(handler)); });
}
void set_accessibility(NodeId node, AccessibilityRecord record) {
  with_backend_raw([&](TreeBackend& t) { t.set_accessibility(node, std::move(record)); });
}
std::optional<Rect> node_frame(NodeId node) {
  return with_backend_raw([&](TreeBackend& t) { return t.node_frame(node); });
}
std::optional<NodeValue> node_value(NodeId node) {
  return with_backend_raw([&](TreeBackend& t) { return t.node_value(node); });
}
// The first child's lower edge: a frame with y 12 and height 30 gives 42. The answer is 0.0 both
// without a child and without a frame, so 0.0 does not show that a layout has taken place.
double first_child_bottom(NodeId node) {
  return with_backend_raw([&](TreeBackend& t) {
    std::optional<NodeId> child = t.first_child(node);
    if (!child) return 0.0;
    std::optional<Rect> frame = t.node_frame(*child);
    return frame ? frame->y + frame->height : 0.0;
  });
}
std::optional<Rect> first_root_frame() {
  return with_backend_raw([&](TreeBackend& t) { return t.node_frame(t.first_root()); });
}

// ---- recorder answers
// ----------------------------------------------------------------------------

std::optional<std::string> try_element_id(NodeId node) {
  // try_with_backend wraps an answer that is itself optional. value_or folds the two layers into
  // one, so an unreachable tree and a node without an id look the same to the caller.
  return try_with_backend([&](TreeBackend& t) { return t.element_id_of(node); })
      .value_or(std::nullopt);
}

// The accessibility label wins, even when it is empty, and the value's text comes next. A node
// without an accessibility record gives no label at all, even if it has a text. accessible_name
// differs on both points: it skips empty strings and goes on to the text when there is no record.
std::optional<std::string> node_label(NodeId node) {
  return try_with_backend([&](TreeBackend& t) -> std::optional<std::string> {
           std::optional<AccessibilityRecord> record = t.accessibility_of(node);
           if (!record) return std::nullopt;
           if (record->label) return record->label;
           std::optional<NodeValue> value = t.node_value(node);
           if (!value) return std::nullopt;
           return value->text;
         })
      .value_or(std::nullopt);
}

// The outer optional is empty when the tree could not be asked; the inner one is empty when it was
// asked and the node has no name. Keep the two apart, since only the first may change on a second
// try.
std::optional<std::optional<std::string>> accessible_name(std::uint64_t packed) {
  // Bit 32 is forced on before the id is rebuilt: 0x000000007 becomes 0x100000007, and a value
  // that already has the bit passes unchanged.
  const NodeId node = NodeId::from_bits(packed | (std::uint64_t{1} << 32));
  return try_with_backend_raw([&](TreeBackend& t) -> std::optional<std::string> {
    if (auto record = t.accessibility_of(node);
        record && record->label && !record->label->empty()) {
      return *record->label;
    }
    if (auto value = t.node_value(node); value && !value->text.empty()) return value->text;
    return std::nullopt;
  });
}

// ---- non-panicking forms
// -------------------------------------------------------------------------

std::optional<bool> try_is_dark() {
  // An empty answer means that the shell could not be asked, which is not the same as a light
  // appearance.
  return try_with_shell([](ShellServices& s) { return s.is_dark(); });
}
std::optional<bool> try_reduce_motion() {
  return try_with_shell([](ShellServices& s) { return s.reduce_motion(); });
}
std::optional<TextMetrics> try_measure_text(std::string_view text, const FontSpec& font) {
  return try_with_shell([&](ShellServices& s) { return s.measure_text(text, font); })
      .value_or(std::nullopt);
}
// An unreachable tree and a row without a height both come out as an empty optional.
std::optional<double> try_list_row_height(NodeId list, std::uint64_t row_key) {
  return try_with_backend([&](TreeBackend& t) { return t.list_row_height(list, row_key); })
      .value_or(std::nullopt);
}
// The lambda returns true just to give try_with_backend something to wrap, so the result tells
// whether the tree was reached. It does not tell whether the row exists. The other row functions
// here that return bool work the same way.
bool try_set_list_row_width(NodeId list, std::uint64_t row_key, double width) {
  return try_with_backend([&](TreeBackend& t) {
           t.set_list_row_width(list, row_key, width);
           return true;
         })
      .has_value();
}
bool try_unbind_list_row(NodeId list, std::uint64_t row_key) {
  return try_with_backend([&](TreeBackend& t) {
           t.unbind_list_row(list, row_key);
           return true;
         })
      .has_value();
}
bool try_remove_list_row(NodeId list, std::uint64_t row_key) {
  return try_with_backend([&](TreeBackend& t) {
           t.remove_list_row(list, row_key);
           return true;
         })
      .has_value();
}
// The payload is taken by value and moved on only inside the lambda. On false the lambda did not
// run and the payload is gone with the call, so a caller that wants to try again needs a copy.
bool try_bind_list_row(NodeId list, std::uint64_t row_key, NodeId cell, RowPayload payload,
                       bool self_sizing) {
  return try_with_backend([&](TreeBackend& t) {
           t.bind_list_row(list, row_key, cell, std::move(payload), self_sizing);
           return true;
         })
      .has_value();
}
bool try_remeasure_list_row(NodeId list, std::uint64_t row_key) {
  return try_with_backend([&](TreeBackend& t) {
           t.remeasure_list_row(list, row_key);
           return true;
         })
      .has_value();
}
bool try_bind_tree_row(NodeId tree, std::uint64_t row_key, NodeId cell, RowPayload payload) {
  return try_with_backend([&](TreeBackend& t) {
           t.bind_tree_row(tree, row_key, cell, std::move(payload));
           return true;
         })
      .has_value();
}
bool try_remeasure_tree_row(NodeId tree, std::uint64_t row_key) {
  return try_with_backend([&](TreeBackend& t) {
           t.remeasure_tree_row(tree, row_key);
           return true;
         })
      .has_value();
}
std::optional<double> try_tree_row_height(NodeId tree, std::uint64_t row_key) {
  return try_with_backend([&](TreeBackend& t) { return t.tree_row_height(tree, row_key); })
      .value_or(std::nullopt);
}
bool try_set_tree_row_width(NodeId tree, std::uint64_t row_key, double width) {
  return try_with_backend([&](TreeBackend& t) {
           t.set_tree_row_width(tree, row_key, width);
           return true;
         })
      .has_value();
}
bool try_set_tree_row_size(NodeId tree, std::uint64_t row_key, double width, double height) {
  return try_with_backend([&](TreeBackend& t) {
           t.set_tree_row_size(tree, row_key, width, height);
           return true;
         })
      .has_value();
}
bool try_unbind_tree_row(NodeId tree, std::uint64_t row_key) {
  return try_with_backend([&](TreeBackend& t) {
           t.unbind_tree_row(tree, row_key);
           return true;
         })
      .has_value();
}
bool try_remove_tree_row(NodeId tree, std::uint64_t row_key) {
  return try_with_backend([&](TreeBackend& t) {
           t.remove_tree_row(tree, row_key);
           return true;
         })
      .has_value();
}

// ---- windows, application, platform
// --------------------------------------------------------------

SupportLevel capability(Cap id) {
  return with_shell([&](ShellServices& s) { return s.capability(id); });
}
WindowOutcome open_window(const WindowSpec& window, WindowPresentation presentation) {
  return with_backend([&](TreeBackend& t) { return t.open_window(window, presentation); });
}
void present_window(NodeId root) {
  with_backend([&](TreeBackend& t) { t.present_window(root); });
}
void close_window(NodeId root) {
  with_backend([&](TreeBackend& t) { t.close_window(root); });
}
void close_window_root(NodeId root) {
  with_backend([&](TreeBackend& t) { t.close_window_root(root); });
}
void set_window_state(NodeId root, WindowState state) {
  with_backend([&](TreeBackend& t) { t.set_window_state(root, state); });
}
void apply_window_request(NodeId root, const WindowRequest& request) {
  with_backend([&](TreeBackend& t) { t.apply_window_request(root, request); });
}
void set_window_root_size(NodeId root, double width, double height) {
  with_backend([&](TreeBackend& t) { t.set_window_root_size(root, width, height); });
}
void add_root(NodeId node) {
  // The root is entered as 0 by 0, so its size has to come from a later call such as
  // set_window_root_size.
  with_backend([&](TreeBackend& t) { t.add_root(node, 0.0, 0.0); });
}
void remove_root_and_node(NodeId node) {
  with_backend([&](TreeBackend& t) {
    // The root entry goes before the node, so the list of roots does not name a node that is no
    // longer there.
    t.remove_root(node);
    t.remove(node);
  });
}
void set_appearance(Appearance appearance) {
  with_shell([&](ShellServices& s) { s.set_appearance(appearance); });
}
bool supports_lifecycle_phase(LifecyclePhase phase) {
  return with_backend([&](TreeBackend& t) { return t.supports_lifecycle_phase(phase); });
}
void set_app_menu(std::vector<MenuItem> items) {
  with_backend([&](TreeBackend& t) { t.set_app_menu(std::move(items)); });
}
void set_app_hold(bool hold) {
  with_shell([&](ShellServices& s) { s.set_app_hold(hold); });
}
void quit() {
  with_shell([&](ShellServices& s) { s.quit(); });
}
Status dismiss_dialog(std::uint64_t dialog_id) {
  return with_shell([&](ShellServices& s) { return s.dismiss_dialog(dialog_id); });
}
std::optional<std::string> unawaited_dialog() {
  return with_shell([](ShellServices& s) { return s.unawaited_dialog(); });
}
bool close_unawaited_dialog() {
  return with_shell([](ShellServices& s) { return s.close_unawaited_dialog(); });
}
std::vector<MonitorRecord> monitors() {
  return with_shell([&](ShellServices& s) { return s.monitors(); });
}
std::optional<std::uintptr_t> root_window_handle() {
  return with_backend([&](TreeBackend& t) { return t.root_window_handle(); });
}
CaptureResult capture_content() {
  return with_shell([&](ShellServices& s) { return s.capture_content(); });
}
bool transitions_settled() {
  return with_backend([&](TreeBackend& t) { return t.transitions_settled(); });
}
bool pop_native_navigation() {
  return with_backend([&](TreeBackend& t) { return t.pop_native_navigation(); });
}
std::uint64_t input_traits() {
  return with_backend([&](TreeBackend& t) { return t.input_traits(); });
}
bool toggle_pane(NodeId node) {
  return with_backend([&](TreeBackend& t) { return t.toggle_pane(node); });
}
void focus(NodeId node, std::uint8_t flag) {
  // Any flag other than 0 goes on as 1, so the tree sees only these two numbers.
  with_backend([&](TreeBackend& t) { t.focus(node, flag != 0 ? 1 : 0); });
}
void set_secure(NodeId node, const TextFieldOptions& options) {
  with_backend([&](TreeBackend& t) { t.secure(node, options); });
}
bool scroll_to(NodeId scroller, const ScrollTarget& target, bool animated) {
  // A node target is revealed by its own scroller; the tree's scroll_to never sees one.
  if (const auto* node = std::get_if<ScrollTarget::Node>(&target.target)) {
    // `scroller` plays no part for a node target; only the node and `animated` are passed on.
    return with_backend([&](TreeBackend& t) { return t.scroll_reveal(node->node, animated); });
  }
  return with_backend([&](TreeBackend& t) { return t.scroll_to(scroller, target, animated); });
}
// Reveals without animation. To animate, call scroll_to with a node target.
bool scroll_reveal(NodeId node) {
  return with_backend([&](TreeBackend& t) { return t.scroll_reveal(node, false); });
}
std::optional<MenuProducer> context_menu_of(NodeId node) {
  return with_backend([&](TreeBackend& t) { return t.context_menu_of(node); });
}
Status open_url(std::string url) {
  // A running conformance test with capture on records the URL instead of opening it.
  if (conformance::record_opened_url(url)) return {};
  return with_shell([&](ShellServices& s) { return s.open_url(url); });
}
// An announcement to assistive technology (priority 0 medium, 1 high).
void announce(std::string text, std::uint8_t priority) {
  with_backend([&](TreeBackend& t) { t.announce(std::move(text), priority); });
}

void set_window_default_size(NodeId root, double width, double height) {
  with_backend_raw([&](TreeBackend& t) {
    t.set_window_default_size(root, width, height);
    t.invalidate_layout();
    t.layout_if_needed();
  });
}
// Unlike set_window_root_size, this asks for a layout pass in the same borrow, so frames read
// afterwards belong to the new size.
void set_window_root_size_and_relayout(NodeId root, double width, double height) {
  with_backend_raw([&](TreeBackend& t) {
    t.set_window_root_size(root, width, height);
    t.invalidate_layout();
    t.layout_if_needed();
  });
}
void context_menu(NodeId node, std::vector<MenuItem> items) {
  with_backend_raw([&](TreeBackend& t) { t.context_menu(node, std::move(items)); });
}
void context_menu_fn(NodeId node, MenuProducer producer) {
  with_backend_raw([&](TreeBackend& t) { t.context_menu_fn(node, std::move(producer)); });
}
std::optional<WidgetInspection> inspect_native(NodeId node) {
  return with_backend_raw([&](TreeBackend& t) { return t.inspect_native(node); });
}
CaptureResult capture_dialog(NodeId window) {
  return with_backend_raw([&](TreeBackend& t) { return t.capture_dialog(window); });
}
DeferredCapture capture_window(std::optional<NodeId> window, bool flag) {
  return with_backend_raw([&](TreeBackend& t) { return t.capture_window(window, flag); });
}
void set_menu_bar(std::vector<MenuItem> items) {
  with_backend_raw([&](TreeBackend& t) { t.set_menu_bar(std::move(items)); });
}

// ---- lists and tree pieces
// -----------------------------------------------------------------------

std::shared_ptr<ListConfig> list_state(NodeId list) {
  return with_backend([&](TreeBackend& t) { return t.list_state(list); });
}
std::shared_ptr<TreeConfig> tree_state(NodeId tree) {
  return with_backend([&](TreeBackend& t) { return t.tree_state(tree); });
}
void configure_list(NodeId list, std::shared_ptr<ListConfig> config) {
  with_backend_raw([&](TreeBackend& t) { t.configure_list(list, std::move(config)); });
}
void configure_tree(NodeId tree, std::shared_ptr<TreeConfig> config) {
  with_backend_raw([&](TreeBackend& t) { t.configure_tree(tree, std::move(config)); });
}
void reload_list_rows(NodeId list) {
  with_backend([&](TreeBackend& t) { t.reload_list_rows(list); });
}
void refresh_list_rows(NodeId list) {
  with_backend([&](TreeBackend& t) { t.refresh_list_rows(list); });
}
void set_list_flag(NodeId list, bool flag) {
  with_backend([&](TreeBackend& t) { t.set_list_flag(list, flag); });
}
void set_list_value(NodeId list, std::uint64_t index) {
  with_backend([&](TreeBackend& t) { t.set_list_value(list, index); });
}
void set_list_items(NodeId list, std::vector<std::uint64_t> items) {
  with_backend_raw([&](TreeBackend& t) { t.set_list_items(list, std::move(items)); });
}
void reload_tree(NodeId tree) {
  with_backend([&](TreeBackend& t) { t.reload_tree(tree); });
}
void set_tree_value(NodeId tree, std::uint64_t value) {
  with_backend([&](TreeBackend& t) { t.set_tree_value(tree, value); });
}
void set_tree_items(NodeId tree, std::vector<std::uint64_t> items) {
  with_backend_raw([&](TreeBackend& t) { t.set_tree_items(tree, std::move(items)); });
}
// For code that knows the tree to be free. Where the slot may be held, try_remeasure_tree_row
// answers false instead.
void remeasure_tree_row(NodeId tree, std::uint64_t row_key) {
  with_backend([&](TreeBackend& t) { t.remeasure_tree_row(tree, row_key); });
}

// ---- application model entry points
// ----------------------------------------------------------

RootSize root_size() {
  return with_backend_raw([](TreeBackend& t) {
    std::optional<Rect> frame = t.node_frame(t.first_root());
    // The leading `true` marks a frame that was really read, so a root laid out as 0 by 0 can be
    // told from one without a frame.
    return frame ? RootSize{true, frame->width, frame->height} : RootSize{};
  });
}

std::optional<ImageSupport> image_support() {
  return try_with_backend_raw([](TreeBackend& t) {
    ImageSupport out;
    // Any level other than Unsupported counts as support, here and for PDF.
    out.canvas_bitmap = t.shell().capability(Cap::CanvasBitmap) != SupportLevel::Unsupported;
    out.canvas_pdf = t.shell().capability(Cap::CanvasPdf) != SupportLevel::Unsupported;
    // The format list is looked at only when bitmaps can be made; otherwise `format_0` keeps its
    // default.
    if (out.canvas_bitmap) {
      out.format_0 = std::ranges::contains(t.image_codes(), ImageFormat::Png);
    }
    return out;
  });
}

bool update_toolbar_item(NodeId owner, const ToolbarItemUpdate& update) {
  return with_backend_raw([&](TreeBackend& t) { return t.update_toolbar_item(owner, update); });
}
std::size_t set_toolbar_items(NodeId owner, std::vector<ToolbarBarChange> changes) {
  return with_backend_raw(
      [&](TreeBackend& t) { return t.set_toolbar_items(owner, std::move(changes)); });
}
void mount_list_cell(NodeId list, WidgetRef cell, NodeId content, RowPayload payload, bool header) {
  with_backend_raw([&](TreeBackend& t) {
    t.mount_list_cell(list, std::move(cell), content, std::move(payload), header);
  });
}
void refresh_list_cell(NodeId list, const WidgetRef& cell, std::uint8_t mark) {
  with_backend_raw([&](TreeBackend& t) {
    double height = t.refresh_list_cell(list, cell);
    // The new height is passed back to the tree only when `mark` is exactly 1; with 0, 2 or any
    // other number the cell is refreshed and the height is dropped.
    if (mark == 1) t.mark_list_cell(list, cell, height);
  });
}
void mount_tree_cell(NodeId tree, WidgetRef cell, NodeId content, RowPayload payload) {
  with_backend_raw([&](TreeBackend& t) {
    t.mount_tree_cell(tree, std::move(cell), content, std::move(payload));
  });
}

void add_window_event_handler(NodeId root) {
  // The handler looks the hook up again at each event, so a hook that is set or replaced after
  // this call takes effect, and events that come while there is none are ignored. It captures the
  // root's id and no pointer into the tree.
  EventHandler handler = make_event_handler([root](const EventPayload& payload) {
    if (auto& hook = thread_state().hooks.window_event) hook(root, payload);
  });
  with_backend_raw([&](TreeBackend& t) { t.add_event_handler(root, std::move(handler)); });
}
void add_cover_event_handler(NodeId cover, std::shared_ptr<void> cells) {
  // The handler shares ownership of `cells`, so they live at least as long as the handler does.
  // The hook receives them untyped and has to know what they are.
  EventHandler handler =
      make_event_handler([cover, cells = std::move(cells)](const EventPayload& payload) {
        if (auto& hook = thread_state().hooks.cover_event) hook(cover, cells, payload);
      });
  with_backend_raw([&](TreeBackend& t) { t.add_event_handler(cover, std::move(handler)); });
}
void set_cover_hidden(NodeId cover) {
  with_backend_raw(
      [&](TreeBackend& t) { t.set_props(cover, CoverProps{CoverProps::Hidden{}}, false); });
}
// Asks for neither a new measurement nor a layout pass; set_cover_shown_and_relayout does both.
void set_cover_shown(NodeId cover) {
  with_backend_raw(
      [&](TreeBackend& t) { t.set_props(cover, CoverProps{CoverProps::Shown{}}, false); });
}
void set_cover_shown_and_relayout(NodeId cover, std::uint8_t background) {
  with_backend_raw([&](TreeBackend& t) {
    // Only the lowest bit of `background` counts: 1 and 3 give true, 0 and 2 give false.
    t.set_props(cover, CoverProps{CoverProps::Shown{.background = (background & 1) != 0}}, false);
    // A size remembered from before the change may no longer fit, so the cover is measured again
    // in the pass below.
    t.invalidate_measure(cover);
    t.invalidate_layout();
    t.layout_if_needed();
  });
}

void present_alert(std::uint64_t dialog_id, const DialogSpec& dialog) {
  with_shell([&](ShellServices& s) { s.present_alert(dialog_id, dialog); });
}
// The optional tells whether the tree was reached; the pointer inside is the tree's own answer, so
// a caller has to look at both.
std::optional<std::shared_ptr<RowBinding>> try_create_list_cell(NodeId list, std::uint64_t row_key,
                                                                WidgetRef cell, bool plain) {
  return try_with_backend(
      [&](TreeBackend& t) { return t.create_list_cell(list, row_key, std::move(cell), plain); });
}
std::optional<std::shared_ptr<RowBinding>> try_create_tree_cell(NodeId tree, std::uint64_t row_key,
                                                                WidgetRef cell) {
  return try_with_backend(
      [&](TreeBackend& t) { return t.create_tree_cell(tree, row_key, std::move(cell)); });
}

reactive::Signal<bool> appearance_signal_init() {
  // The shell is asked first and the borrow ends with this line, so the tree is free again while
  // the signal is being created.
  const bool dark = with_shell([](ShellServices& s) { return s.is_dark(); });
  // The signal gets a root owner of its own. Under the owner that happens to be current, it would
  // be disposed together with that owner, while CoreState still refers to it.
  OwnerKey owner = reactive::Owner::new_root();
  auto signal = std::make_shared<reactive::Signal<bool>>(
      reactive::with_owner(owner, [&] { return reactive::Signal<bool>::create(dark); }));
  CoreState& state = thread_state();
  // Checked this late because the steps above could have led back here and stored a signal
  // already. Replacing that one would leave its readers tracking a signal that CoreState no longer
  // holds.
  if (state.dark_style) panic("reentrant init");
  state.dark_style = signal;
  return *signal;
}

// Makes `root` the current window while `build` runs and then puts the previous one back. Calls
// can be nested: if the build for A starts one for B, the current window goes from A to B and back
// to A.
void with_current_window(NodeId root, const std::function<void()>& build) {
  // The destructor does the restoring, so it also happens when `build` throws.
  struct Restore {
    std::optional<NodeId> previous;
    ~Restore() { thread_state().current_window = previous; }
  } restore{std::exchange(thread_state().current_window, root)};
  // No tree slot is held here, so `build` is free to call the functions above.
  build();
}

// The reference can be used after the borrow has ended, which is how add_destructive_class changes
// a widget with the tree released.
std::optional<WidgetRef> native_widget(NodeId node) {
  return with_backend([&](TreeBackend& t) { return t.native_widget(node); });
}

}  // namespace lumo::core::tree
