#pragma once
// NodeTree's state, shared by the files that implement its operations (and white-box tests).

#include <cstdint>
#include <format>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <variant>
#include <vector>

#include "lumo/base/format.hpp"
#include "lumo/base/panic.hpp"
#include "lumo/core/node_tree.hpp"
#include "lumo/core/shell.hpp"

namespace lumo::core {

inline constexpr std::string_view kTarget = "lumo_core::tree";
// The longest wrapper or single-child chain the tree walks.
inline constexpr std::size_t kChainLimit = 16;

struct MeasureEntry {
  std::uint64_t width_key = 0;
  std::uint64_t height_key = 0;
  double width = 0;
  double height = 0;
};

struct BaselineCache {
  std::uint64_t width_key = 0;
  std::uint64_t height_key = 0;
  // Outer optional: computed or not; inner: the baseline, if the node has one.
  std::optional<std::optional<double>> result;
};

// The fields few nodes ever set, kept out of `Node` so that the common record stays small: a node
// allocates them the first time one of them is written.
struct NodeRareFields {
  // The size the node's layout object last asked its widget to have.
  std::optional<Size> requested_size;
  TransitionRef transition;
  AccessibilityRecord accessibility;
  // The element id kept aside while a list row is unbound.
  std::optional<std::string> parked_element_id;
};

// One tree node. `kind` refers to the tree's interned copy of the piece kind text.
struct Node {
  std::optional<Rect> frame;
  BaselineCache baseline_cache;
  std::vector<NodeId> children;
  std::vector<MeasureEntry> measure_cache;  // at most 4 entries
  NodeValue value;
  std::optional<std::string> element_id;
  std::string_view kind;
  NodeId parent = NodeId::null();
  std::shared_ptr<Layout> layout;
  // What the layout object keeps about the children between passes (shared so that a call in
  // progress keeps it while a placement's event handler removes the node).
  std::shared_ptr<LayoutMemo> layout_memo;
  OwnerKey owner;
  WidgetRef widget;
  // Null until one of the rare fields is written; read them through `rare()`.
  std::unique_ptr<NodeRareFields> rare_fields;
  // How many nearest native descendants the node's children hold (each child counting as itself
  // when native, else as its own count); kept for every node by attach and detach, so that an
  // insertion index costs the depth plus the siblings on the shorter side, never a subtree walk.
  std::uint32_t native_below = 0;
  // Counts the times the node became measured after an invalidation (skipping 0 on wrap), so a
  // parent's layout memo can tell an answer it remembers from one the node would give now.
  std::uint32_t measure_generation = 0;
  // The changes to the children (see `ChildChanges`): moved by one with the child named in
  // `changed_child` when one child is invalidated or marked for layout, by two when all are.
  std::uint32_t child_changes = 0;
  NodeId changed_child = NodeId::null();
  LayoutHints hints;
  bool measure_invalid = true;
  bool needs_layout = true;
  bool size_boundary = false;
  bool tweaked = false;
  // A secret entry: its text is never mirrored into the value or accessibility records.
  bool secure = false;

  // Counts a change to every child at once.
  void note_children_changed() { child_changes += 2; }

  // Marks the node measured; the first time after an invalidation starts a new generation.
  void settle_measure() {
    if (!measure_invalid) return;
    measure_invalid = false;
    if (++measure_generation == 0) measure_generation = 1;
  }

  // The rare fields, or their defaults (no requested size, no transition, an empty accessibility
  // record, no parked id) when the node never wrote one.
  [[nodiscard]] const NodeRareFields& rare() const {
    static const NodeRareFields defaults;
    return rare_fields ? *rare_fields : defaults;
  }
  // The rare fields for writing; creates them on first use.
  NodeRareFields& rare_mut() {
    if (!rare_fields) rare_fields = std::make_unique<NodeRareFields>();
    return *rare_fields;
  }
};

// The generational node store.
//
//   chunk 0: [0: sentinel v0] [1: node v1] [2: vacant v2] [3: node v5] ... [255]
//   chunk 1: [256] ...
//   free list: head -> most recently vacated slot -> ... (last freed, first reused)
//
// Live slots have odd versions. Removing bumps the version to even and pushes the slot on the free
// list; creating pops it and bumps the version back to odd. Slots live in fixed chunks that never
// move: growing the store adds a chunk, so a `Node&` or `Node*` stays valid, whatever is created
// meanwhile, until that node is removed.
class NodeStore {
 public:
  static constexpr std::uint32_t kChunkBits = 8;
  static constexpr std::uint32_t kChunkSlots = 1u << kChunkBits;

  NodeStore();
  NodeId insert(Node node);
  [[nodiscard]] Node* get(NodeId id) {
    if (id.index() >= size_) return nullptr;
    Slot& s = slot(id.index());
    if (s.version != id.version() || !s.node) return nullptr;
    return &*s.node;
  }
  [[nodiscard]] const Node* get(NodeId id) const { return const_cast<NodeStore*>(this)->get(id); }
  // A lookup the tree's invariants guarantee; a stale id stops the program.
  [[nodiscard]] Node& strict(NodeId id) {
    Node* node = get(id);
    if (node == nullptr) invalid_key();
    return *node;
  }
  // Takes the node out; its slot becomes vacant.
  std::optional<Node> take(NodeId id);
  [[nodiscard]] std::size_t live() const { return live_; }
  // Slots in use or vacated, the sentinel included.
  [[nodiscard]] std::size_t slot_count() const { return size_; }
  // Visits live nodes in slot order.
  template <class F>
  void for_each(F&& f) {
    for (std::uint32_t i = 1; i < size_; ++i) {
      Slot& s = slot(i);
      if (s.node) f(NodeId(i, s.version), *s.node);
    }
  }

 private:
  static constexpr std::uint32_t kNoFree = 0xFFFFFFFFu;
  struct Slot {
    std::uint32_t version = 0;
    std::uint32_t next_free = kNoFree;
    std::optional<Node> node;
  };
  [[noreturn]] static void invalid_key();
  Slot& slot(std::uint32_t index) {
    return chunks_[index >> kChunkBits][index & (kChunkSlots - 1)];
  }
  std::vector<std::unique_ptr<Slot[]>> chunks_;
  std::uint32_t size_ = 0;
  std::uint32_t free_head_ = kNoFree;
  std::size_t live_ = 0;
};

struct RootEntry {
  NodeId node;
  double width = 0;
  double height = 0;
};

struct PendingRelease {
  std::string_view kind;
  WidgetRef widget;
};

// One binding of a list row.
struct ListRow {
  std::optional<double> width;
  std::optional<double> laid_out_width;
  std::optional<double> height;
  NodeId cell;
  RowPayload payload;
  bool bound = false;
  bool self_sizing = false;
  bool retired = false;
  bool header = false;                // the cell shows a section header (mount_list_cell)
  std::optional<double> mark_height;  // set by mark_list_cell
};

struct TreeRow {
  std::optional<double> width;
  std::optional<double> explicit_height;
  std::optional<double> laid_out_width;
  std::optional<double> laid_out_height;
  NodeId cell;
  RowPayload payload;
};

class ListSections;

struct ListStateEntry {
  std::shared_ptr<ListConfig> config;
  std::map<std::uint64_t, ListRow> rows;  // by row key
  std::shared_ptr<void> guard;
  std::shared_ptr<ListSections> sections;  // the sectioned layout, for a list with sections
};

struct TreeStateEntry {
  std::shared_ptr<TreeConfig> config;
  std::map<std::uint64_t, TreeRow> rows;
};

using ContextMenuEntry = std::variant<std::vector<MenuItem>, MenuProducer>;

struct NodeTree::State {
  std::unique_ptr<RendererServices> renderer;
  NodeStore nodes;
  std::vector<RootEntry> roots;
  std::vector<PendingRelease> pending_releases;
  std::unordered_map<NodeId, std::vector<EventHandler>> handlers;
  std::unordered_map<NodeId, std::vector<GestureKind>> gestures;
  std::unordered_map<NodeId, NodeId> decorated_links;
  std::unordered_map<NodeId, ListStateEntry> list_states;
  std::unordered_map<NodeId, TreeStateEntry> tree_states;
  std::unordered_map<NodeId, ContextMenuEntry> context_menus;
  std::set<std::string> used_id_families;
  std::uint64_t transition_count = 0;
  bool layout_dirty = true;
  // Set by an explicit invalidate_layout: the next pass places every node, not only the dirty
  // paths.
  bool place_all = true;
  std::function<std::optional<NodeId>()> active_window_lookup;
  // Piece kind texts, one copy each, so a node's kind never outlives its text.
  std::set<std::string, std::less<>> kinds;

  [[nodiscard]] std::string_view intern(std::string_view kind);

  [[nodiscard]] NodeId first_root() const;
  [[nodiscard]] bool is_root(NodeId node) const;
  // The first node with a widget walking up from `start`; the first root when the walk ends at a
  // root or a missing node; none when it ends at a detached node (nothing to mount into yet).
  [[nodiscard]] std::optional<NodeId> native_ancestor(NodeId start);
  // `x` itself when native, else its nearest native descendants in pre-order.
  void native_nodes(NodeId x, std::vector<NodeId>& out);
  [[nodiscard]] std::size_t native_count(NodeId x);
  // Adds `delta` to the counts of `start` and of its logical ancestors, up to and including the
  // first native one (whose own count as a child stays 1).
  void adjust_native_below(NodeId start, std::ptrdiff_t delta);
  // Gives a node a widget or takes it away, keeping the counts above it.
  void set_widget(NodeId node, WidgetRef widget);
  [[nodiscard]] std::size_t native_insertion_index(NodeId ancestor, NodeId native);
  // The native nodes that come before `child` among the children of `parent`.
  [[nodiscard]] std::size_t natives_before(const Node& parent, NodeId child);
  // Whether `candidate` is `node` or one of its ancestors (a bounded walk up).
  [[nodiscard]] bool is_ancestor_or_self(NodeId candidate, NodeId node);
  void invalidate_chain(NodeId start);
  // Counts a change to `node` (whose id is `id`) in its parent.
  void note_change(NodeId id, const Node& node) {
    if (Node* parent = nodes.get(node.parent)) {
      ++parent->child_changes;
      parent->changed_child = id;
    }
  }
  // Marks `node` for measuring again and counts the change in its parent.
  void forget_measure(NodeId id, Node& node) {
    node.measure_invalid = true;
    node.measure_cache.clear();
    note_change(id, node);
  }
  // Marks a whole subtree for measuring again (a work list, not recursion), with its root counted
  // as a change in the root's parent.
  void forget_subtree_measure(NodeId root);
  void attach(NodeId parent, NodeId child, std::size_t index);
  void dispose_subtree(NodeId node);
  // The wrapper chain above a node: live single-child parents without widget, at most 16.
  [[nodiscard]] std::vector<NodeId> ancestors(NodeId node);
  // The node's native view: the node or down a chain of single children, at most 16 nodes.
  // `silent` is true when the walk ended at a stale id (callers then do not warn).
  struct NativeView {
    std::optional<NodeId> node;
    bool silent = false;
  };
  [[nodiscard]] NativeView native_view(NodeId node);
  [[nodiscard]] bool takes(NodeId node, GestureKind kind) const;
  void note_family(std::string_view id);
  // The widgets (each a new reference) of those listed nodes that are live and native, in order.
  [[nodiscard]] std::vector<WidgetRef> live_widgets(const std::vector<NodeId>& ids);
  // The cell nodes of a list's bound rows, by row key.
  [[nodiscard]] static std::vector<NodeId> bound_cells(const ListStateEntry& list);
  // Calls `f` on every live node of the subtree (a work stack, no recursion).
  template <class F>
  void for_subtree(NodeId root, F&& f) {
    std::vector<NodeId> stack{root};
    while (!stack.empty()) {
      Node* node = nodes.get(stack.back());
      stack.pop_back();
      if (node == nullptr) continue;
      f(*node);
      stack.insert(stack.end(), node->children.rbegin(), node->children.rend());
    }
  }
  [[nodiscard]] TransitionRef transition_for(NodeId node);
  // Blanks what a secure node must not keep in the clear.
  static void scrub_secret(Node& node);

  // The application shell for the window and application operations; none in a bare tree.
  std::unique_ptr<ShellServices> shell;
  // What a bare tree answers for its shell: a shell without an application.
  ShellServices no_application;
};

}  // namespace lumo::core
