/*
 * Keeps a tree of interface nodes in versioned slots and mirrors it into native widgets through a
 * RendererServices object. A node either holds a widget or is purely logical; attach, move_node
 * and remove look up the nearest ancestor with a widget and add or detach the topmost widgets of
 * the moved subtree there. Structural changes end in invalidate_chain, which marks measure and
 * layout state on the way up. NodeTree is a thin front over State, whose side tables for handlers,
 * gestures and rows are keyed by NodeId and cleared by dispose_subtree along with the node. Many
 * operations only panic through not_available.
 */
#include "lumo/core/node_tree.hpp"

#include <algorithm>
#include <format>

#include "lumo/base/log.hpp"
#include "lumo/base/panic.hpp"
#include "lumo/core/core_state.hpp"
#include "lumo/core/element_key.hpp"
#include "node_tree_internal.hpp"

namespace lumo::core {
namespace {

constexpr std::string_view kTarget = "lumo_core::tree";
// Bounds the walks over single-child chains in ancestors, native_view and set_focused. A wrapper
// chain longer than 16 is cut off there, so a widget or handler beyond the limit is not found.
constexpr std::size_t kChainLimit = 16;

// Being noreturn lets callers with a non-void result end in this call without a return statement.
// The operation name goes into the panic text, so it should match the calling method.
[[noreturn]] void not_available(std::string_view operation) {
  panic(std::format("lumo: {} is not available yet", operation));
}

}  // namespace

// ---- NodeStore
// ------------------------------------------------------------------------------------

NodeStore::NodeStore() {
  // Slot 0 stays empty for the life of the store and is not on the free list, so real nodes start
  // at index 1 and an id with index 0 resolves to nothing.
  slots_.emplace_back();
}  // the sentinel: version 0, never a node

// Reuses the most recently freed slot first and grows the store only when the free list is empty.
// The version tells successive tenants of one slot apart: a new slot goes 0 -> 1, take makes it 2,
// the next insert makes it 3, so an id issued with version 1 no longer matches.
NodeId NodeStore::insert(Node node) {
  std::uint32_t index;
  if (free_head_ != kNoFree) {
    index = free_head_;
    free_head_ = slots_[index].next_free;
    slots_[index].next_free = kNoFree;
  } else {
    // Checked before the cast below, so the new index fits in 32 bits without being cut short.
    if (slots_.size() >= 0xFFFFFFFFu) panic("lumo: node store is full");
    index = static_cast<std::uint32_t>(slots_.size());
    slots_.emplace_back();
  }
  Slot& slot = slots_[index];
  slot.version += 1;  // even (vacant) -> odd (live)
  slot.node.emplace(std::move(node));
  ++live_;
  return NodeId(index, slot.version);
}

// Resolves an id or returns nullptr when the index is out of range, the slot is vacant or the
// version belongs to an earlier tenant. Callers rely on this to treat stale ids as missing nodes,
// so the result must be tested or strict used instead.
Node* NodeStore::get(NodeId id) {
  if (id.index() >= slots_.size()) return nullptr;
  Slot& slot = slots_[id.index()];
  if (slot.version != id.version() || !slot.node) return nullptr;
  return &*slot.node;
}

const Node* NodeStore::get(NodeId id) const {
  // Casting const away is sound because the non-const get changes nothing; the result is const
  // again on return.
  return const_cast<NodeStore*>(this)->get(id);
}

// For ids that must be live, such as those read from a child list. A stale id panics here instead
// of being skipped.
Node& NodeStore::strict(NodeId id) {
  Node* node = get(id);
  if (node == nullptr) panic("invalid SlotMap key used");
  return *node;
}

// Moves the node out and frees its slot; a stale id yields nullopt, so taking the same id twice is
// harmless. The children are not touched, which leaves their disposal to the caller.
std::optional<Node> NodeStore::take(NodeId id) {
  if (get(id) == nullptr) return std::nullopt;
  Slot& slot = slots_[id.index()];
  std::optional<Node> out = std::move(slot.node);
  // Moving from an optional leaves it engaged with a moved-from node, so it has to be reset for
  // the slot to read as vacant.
  slot.node.reset();
  slot.version += 1;  // odd -> even
  // Pushes the slot on the front of the free list. The id argument still holds the old odd
  // version, but only its index is needed here.
  slot.next_free = free_head_;
  free_head_ = id.index();
  --live_;
  return out;
}

// ---- State helpers
// -------------------------------------------------------------------------------

NodeId NodeTree::State::first_root() const {
  // A tree without roots has no fallback for native_ancestor and no default window for
  // find_by_element_id, so this panics instead of returning a null id.
  if (roots.empty()) panic("lumo: the tree has no root");
  return roots.front().node;
}

// Returns the closest node with a widget, counting start itself. If the chain ends without one, as
// in a detached logical subtree, the first root is the answer, so callers always get an id to
// resolve.
NodeId NodeTree::State::native_ancestor(NodeId start) {
  NodeId current = start;
  // The climb can visit at most as many distinct nodes as are live, so this count ends the loop
  // even if parent links form a cycle.
  for (std::size_t guard = 0; guard <= nodes.live(); ++guard) {
    Node* node = nodes.get(current);
    if (node == nullptr) break;
    if (node->widget) return current;
    if (node->parent.is_null() || node->parent == current) break;
    current = node->parent;
  }
  return first_root();
}

// Collects the topmost widgets at or below x in child order. The descent stops at a widget,
// because widgets deeper down are attached to that one and move with it. A stale child id panics
// through strict.
void NodeTree::State::native_nodes(NodeId x, std::vector<NodeId>& out) {
  Node& node = nodes.strict(x);
  if (node.widget) {
    out.push_back(x);
    return;
  }
  for (NodeId child : node.children) native_nodes(child, out);
}

bool NodeTree::State::subtree_contains(NodeId root, NodeId target) {
  // The ids are compared before the lookup, so a node counts as inside itself even when its id is
  // stale.
  if (root == target) return true;
  Node* node = nodes.get(root);
  if (node == nullptr) return false;
  for (NodeId child : node->children) {
    if (subtree_contains(child, target)) return true;
  }
  return false;
}

// Counts the native nodes that come before `native` under `ancestor`: each child of the ancestor
// counts as its own native nodes; inside the child that holds `native`, nodes met before it count.
//
//   A(native)
//   +-- L1 (logical) --+-- w1        index of w2 = 1 (w1 before it)
//   |                  +-- w2
//   +-- w3                           index of w3 = 2
std::size_t NodeTree::State::native_insertion_index(NodeId ancestor, NodeId native) {
  std::size_t index = 0;
  // Declared as std::function so that the lambda can call itself. The return value only stops the
  // walk; the result is gathered in index.
  std::function<bool(NodeId)> walk = [&](NodeId container) -> bool {
    for (NodeId child : nodes.strict(container).children) {
      if (child == native) return true;
      if (subtree_contains(child, native)) {
        if (nodes.strict(child).widget) return true;  // cannot happen below the native ancestor
        return walk(child);
      }
      // This child lies wholly before the wanted node, so all its topmost widgets count, not just
      // one: a logical child with three widgets adds 3, one with none adds 0.
      std::vector<NodeId> natives;
      native_nodes(child, natives);
      index += natives.size();
    }
    return false;
  };
  // If native is not under ancestor at all, the walk runs to the end and index becomes the total
  // number of topmost widgets there, that is, the append position.
  walk(ancestor);
  return index;
}

// Marks start and its ancestors after a change. Layout is marked all the way up, but cached
// measurements are dropped only up to and including the first size boundary, since sizes above it
// do not depend on its content. For label -> panel (boundary) -> root, label and panel lose their
// caches while root only gets needs_layout.
void NodeTree::State::invalidate_chain(NodeId start) {
  NodeId current = start;
  bool past_boundary = false;
  for (std::size_t guard = 0; guard <= nodes.live(); ++guard) {
    Node* node = nodes.get(current);
    if (node == nullptr) break;
    node->needs_layout = true;
    if (!past_boundary) {
      node->measure_invalid = true;
      node->measure_cache.clear();
      if (node->size_boundary) past_boundary = true;
    }
    if (node->parent.is_null() || node->parent == current) break;
    current = node->parent;
  }
  // Set even when start no longer exists, so a call with a stale id still requests a layout pass.
  layout_dirty = true;
}

// Links child under parent and attaches its topmost widgets to the nearest native ancestor. An
// index past the end is clamped to an append. The child is not taken out of a previous parent's
// list, so it must be unlinked first, as move_node does. A missing parent or child panics.
void NodeTree::State::attach(NodeId parent, NodeId child, std::size_t index) {
  Node* p = nodes.get(parent);
  if (p == nullptr) panic("attach to missing parent");
  index = std::min(index, p->children.size());
  p->children.insert(p->children.begin() + static_cast<std::ptrdiff_t>(index), child);
  Node* c = nodes.get(child);
  if (c == nullptr) panic("attach missing child");
  c->parent = parent;

  // The child list was updated above, because native_insertion_index finds each position by
  // walking the logical tree and must meet the child in its new place.
  NodeId ancestor = native_ancestor(parent);
  WidgetRef ancestor_widget = nodes.strict(ancestor).widget;  // held for the rest of the step
  if (!ancestor_widget) panic("native ancestor");
  std::vector<NodeId> natives;
  native_nodes(child, natives);
  // Tree order matters: each position counts the widgets before it, including those attached
  // earlier in this loop. A logical child holding two widgets, placed after one existing widget,
  // attaches them at 1 and then 2.
  for (NodeId native : natives) {
    std::size_t at = native_insertion_index(ancestor, native);
    WidgetRef widget = nodes.strict(native).widget;
    renderer->attach_child(ancestor_widget, widget, at);
  }
  invalidate_chain(parent);
}

// Disposal runs from a work stack (last in, first out), so a deep subtree never recurses:
//
//   stack: [node] -> take node -> push its list rows' cells, its tree rows' cells, its children
void NodeTree::State::dispose_subtree(NodeId root) {
  // Frees root and everything below it, with its side-table entries and row owners. It neither
  // unlinks root from its parent nor calls detach_child, so remove does both beforehand while the
  // nodes can still be resolved.
  std::vector<NodeId> stack{root};
  while (!stack.empty()) {
    NodeId id = stack.back();
    stack.pop_back();
    context_menus.erase(id);
    if (auto it = list_states.find(id); it != list_states.end()) {
      // The entry is moved out and erased before its rows are walked, so the loop runs over a
      // local copy and does not depend on list_states staying unchanged.
      ListStateEntry entry = std::move(it->second);
      list_states.erase(it);
      for (auto& [key, row] : entry.rows) {
        reactive_link::dispose_owner(row.payload.owner);
        // Cells are reached through the row table rather than a child list, so they have to be
        // pushed here or their nodes would outlive the list.
        stack.push_back(row.cell);
      }
    }
    if (auto it = tree_states.find(id); it != tree_states.end()) {
      TreeStateEntry entry = std::move(it->second);
      tree_states.erase(it);
      for (auto& [key, row] : entry.rows) {
        reactive_link::dispose_owner(row.payload.owner);
        stack.push_back(row.cell);
      }
    }
    std::optional<Node> node = nodes.take(id);
    // An id that is stale or was pushed twice ends here, after its table entries have been looked
    // up. Nothing below runs twice for one node.
    if (!node) continue;
    handlers.erase(id);
    gestures.erase(id);
    decorated_links.erase(id);
    // The zero check keeps the unsigned count from wrapping round; set_props reads any nonzero
    // count as a reason to search for transitions.
    if (node->transition && transition_count > 0) --transition_count;
    if (node->widget) {
      if (node->kind == "lumo.list_cell") {
        // A list cell's widget only has this reference dropped. Other widgets are moved to
        // pending_releases, which keeps them alive after the node is gone.
        node->widget.reset();
      } else {
        pending_releases.push_back({node->kind, std::move(node->widget)});
      }
    }
    for (NodeId child : node->children) stack.push_back(child);
  }
}

// Lists the wrappers above start, nearest first and without start itself. A wrapper is a parent
// with no widget and exactly one child; the first parent that has a widget or a second child ends
// the chain, since it no longer stands for this node alone.
std::vector<NodeId> NodeTree::State::ancestors(NodeId start) {
  std::vector<NodeId> out;
  NodeId current = start;
  while (out.size() < kChainLimit) {
    Node* node = nodes.get(current);
    if (node == nullptr || node->parent == current) break;
    Node* parent = nodes.get(node->parent);
    if (parent == nullptr || parent->widget || parent->children.size() != 1) break;
    out.push_back(node->parent);
    current = node->parent;
  }
  return out;
}

// Finds the widget that represents start by going down while there is exactly one child. The
// silent flag is true only if a node is missing, which lets add_gesture skip its warning for a
// node that has gone. Having no child or several gives no view but is worth reporting.
NodeTree::State::NativeView NodeTree::State::native_view(NodeId start) {
  NodeId current = start;
  for (std::size_t examined = 0; examined < kChainLimit; ++examined) {
    Node* node = nodes.get(current);
    if (node == nullptr) return {std::nullopt, true};
    if (node->widget) return {current, false};
    if (node->children.size() != 1) return {std::nullopt, false};
    current = node->children.front();
  }
  return {std::nullopt, false};
}

bool NodeTree::State::takes(NodeId node, GestureKind kind) const {
  // Uses find rather than the subscript operator, so asking about a node does not create an empty
  // gesture entry.
  auto it = gestures.find(node);
  return it != gestures.end() && std::ranges::find(it->second, kind) != it->second.end();
}

// Returns the element held in kinds instead of the caller's view, so a node's kind does not depend
// on the buffer passed to create_node. Equal kinds share one entry.
std::string_view NodeTree::State::intern(std::string_view kind) {
  auto it = kinds.find(kind);
  if (it == kinds.end()) it = kinds.emplace(kind).first;
  return *it;
}

void NodeTree::State::note_family(std::string_view id) {
  used_id_families.emplace(id_family(id));
}

// ---- NodeTree
// ------------------------------------------------------------------------------------

NodeTree::NodeTree(std::unique_ptr<RendererServices> renderer, WidgetRef root_widget, double width,
                   double height)
    : s_(std::make_unique<State>()) {
  // The root is the one node here given its widget from outside. It is a size boundary, so measure
  // invalidation stops at it, and its widget makes it the last stop for native_ancestor.
  s_->renderer = std::move(renderer);
  Node root;
  root.kind = "lumo.container";
  root.widget = std::move(root_widget);
  root.layout = std::make_shared<TopLeadingLayout>();
  root.owner = reactive_link::root_owner();
  root.size_boundary = true;
  NodeId id = s_->nodes.insert(std::move(root));
  s_->roots.push_back({id, width, height});
}

// Defined in this file because unique_ptr needs the complete State type to destroy it.
NodeTree::~NodeTree() = default;

RendererServices& NodeTree::renderer() {
  return *s_->renderer;
}
void NodeTree::set_active_window_lookup(std::function<std::optional<NodeId>()> lookup) {
  // Called by find_by_element_id on each search. With no function set, or when it returns nullopt,
  // the first root stands for the active window.
  s_->active_window_lookup = std::move(lookup);
}
bool NodeTree::layout_dirty() const {
  return s_->layout_dirty;
}
std::size_t NodeTree::pending_release_count() const {
  return s_->pending_releases.size();
}

// Structure.

NodeId NodeTree::create_node(std::string_view kind, Props props, std::shared_ptr<Layout> layout,
                             LayoutHints hints, bool create_native, bool size_boundary,
                             OwnerKey owner) {
  // Builds a detached node; it has no parent until append_child, insert_child or move_node links
  // it. With create_native false it stays logical and its children's widgets go to an ancestor.
  Node node;
  node.kind = s_->intern(kind);
  node.layout = std::move(layout);
  node.hints = hints;
  node.owner = owner;
  node.size_boundary = size_boundary;
  value_from_props(node.value, props);
  // Inserted before the widget is created, because create_widget receives the id's bits. The node
  // is then looked up again by id, so no reference is held across the renderer call.
  NodeId id = s_->nodes.insert(std::move(node));
  if (create_native) {
    WidgetRef widget = s_->renderer->create_widget(s_->nodes.strict(id).kind, props, id.bits());
    s_->nodes.strict(id).widget = std::move(widget);
  }
  return id;
}

void NodeTree::append_child(NodeId parent, NodeId child) {
  Node* p = s_->nodes.get(parent);
  // A missing parent passes 0 only to avoid reading through a null pointer; attach then panics on
  // it.
  s_->attach(parent, child, p != nullptr ? p->children.size() : 0);
}

void NodeTree::insert_child(NodeId parent, NodeId child, std::size_t index) {
  s_->attach(parent, child, index);
}

// Reparents a node to the end of new_parent's children. Returns false for missing nodes, for roots
// and for moves that would make a cycle. If the node is already under new_parent it returns true
// and keeps its position.
bool NodeTree::move_node(NodeId id, NodeId new_parent) {
  State& s = *s_;
  Node* node = s.nodes.get(id);
  if (node == nullptr || s.nodes.get(new_parent) == nullptr) return false;
  if (node->parent == new_parent) return true;
  for (const RootEntry& root : s.roots) {
    if (root.node == id) return false;
  }
  // A cycle: the node is the new parent or one of its ancestors.
  for (NodeId current = new_parent;;) {
    if (current == id) return false;
    Node* n = s.nodes.get(current);
    if (n == nullptr || n->parent.is_null() || n->parent == current) break;
    current = n->parent;
  }
  NodeId old_parent = node->parent;
  // Skipped for a node that was detached. Otherwise the widgets leave the old native ancestor,
  // found from old_parent just as attach found it, before the logical link is cut.
  if (s.nodes.get(old_parent) != nullptr) {
    NodeId ancestor = s.native_ancestor(old_parent);
    if (WidgetRef ancestor_widget = s.nodes.strict(ancestor).widget) {
      std::vector<NodeId> natives;
      s.native_nodes(id, natives);
      for (NodeId native : natives) {
        WidgetRef widget = s.nodes.strict(native).widget;
        s.renderer->detach_child(ancestor_widget, widget);
      }
    }
    std::erase(s.nodes.strict(old_parent).children, id);
    s.invalidate_chain(old_parent);
  }
  // attach sets the new parent itself; clearing the old one first means the node is a proper
  // detached node in between.
  s.nodes.strict(id).parent = NodeId::null();
  append_child(new_parent, id);
  return true;
}

void NodeTree::set_children(NodeId id, std::vector<NodeId> children) {
  State& s = *s_;
  Node* node = s.nodes.get(id);
  // An identical list returns without marking layout dirty. Otherwise only the child list and the
  // layout marks change: parent links and native widgets stay as they were.
  if (node != nullptr && node->children == children) return;
  if (node != nullptr) {
    node->children = std::move(children);
    if (!s.nodes.strict(s.native_ancestor(id)).widget) panic("native ancestor");
    s.invalidate_chain(id);
  }
  // invalidate_chain has already set this for a live node, so the line matters when the id is
  // stale.
  s.layout_dirty = true;
}

// Unlinks the node, detaches its topmost widgets, disposes of the subtree and then invalidates the
// former parent. Detaching has to come before disposal, because native_nodes and strict need the
// nodes to be live.
void NodeTree::remove(NodeId id) {
  State& s = *s_;
  Node* node = s.nodes.get(id);
  std::optional<NodeId> former_parent;
  if (node != nullptr && !node->parent.is_null()) {
    former_parent = node->parent;
    if (Node* parent = s.nodes.get(node->parent)) std::erase(parent->children, id);
    if (s.nodes.get(*former_parent) != nullptr) {
      NodeId ancestor = s.native_ancestor(*former_parent);
      if (WidgetRef ancestor_widget = s.nodes.strict(ancestor).widget) {
        std::vector<NodeId> natives;
        s.native_nodes(id, natives);
        for (NodeId native : natives) {
          WidgetRef widget = s.nodes.strict(native).widget;
          s.renderer->detach_child(ancestor_widget, widget);
        }
      }
    }
  }
  s.dispose_subtree(id);
  // The parent's id was copied earlier because the node that held it has been taken by now.
  if (former_parent) s.invalidate_chain(*former_parent);
  s.layout_dirty = true;
}

bool NodeTree::contains(NodeId id) {
  return s_->nodes.get(id) != nullptr;
}

bool NodeTree::reserved_a() {
  return false;
}
bool NodeTree::reserved_b() {
  return true;
}
std::vector<NodeId> NodeTree::reserved_c() {
  return {};
}
void NodeTree::release_native_views(std::vector<NodeId>) {
  not_available("release_native_views");
}

// Appearance.

bool NodeTree::is_dark() {
  not_available("is_dark");
}
bool NodeTree::reduce_motion() {
  not_available("reduce_motion");
}
void NodeTree::set_appearance(std::uint8_t) {
  not_available("set_appearance");
}
void NodeTree::set_app_badge(std::optional<std::uint64_t>) {
  not_available("set_app_badge");
}

// Events and routing.

void NodeTree::add_event_handler(NodeId node, EventHandler handler) {
  // Handlers accumulate in the order they are added. The node is not checked for existence; the
  // entry goes away when dispose_subtree handles that id.
  s_->handlers[node].push_back(std::move(handler));
}

// Returns a copy, so a caller can run the handlers while one of them adds more or removes the
// node.
std::vector<EventHandler> NodeTree::event_handlers(NodeId node) {
  auto it = s_->handlers.find(node);
  if (it == s_->handlers.end()) return {};
  return it->second;
}

std::optional<NodeId> NodeTree::native_node(NodeId node) {
  // The silent flag is dropped here, so a missing node and a node without a single widget below it
  // both give nullopt.
  return s_->native_view(node).node;
}

std::vector<NodeId> NodeTree::ancestors(NodeId node) {
  return s_->ancestors(node);
}

void NodeTree::link_decorated(NodeId own, NodeId outermost) {
  // A self link would make route_event look for the node among its own parents, miss it and give
  // up before trying the wrapper chain. A later link for the same node replaces the earlier one.
  if (own == outermost) return;
  s_->decorated_links[own] = outermost;
}

// Routing: the node itself; then, along a decorated link, every parent up to the outermost
// decorator (following further links from there); then the wrapper chain above the last node.
std::optional<NodeId> NodeTree::route_event(NodeId node, GestureKind kind) {
  State& s = *s_;
  // The node's own gesture wins over any decorator. As an example with links label -> frame and
  // frame -> card, and parents label < pad < frame < shadow < card, the order tried is label, pad,
  // frame, shadow, card, then the wrappers above card.
  if (s.takes(node, kind)) return node;
  NodeId chain_start = node;
  if (auto link = s.decorated_links.find(node); link != s.decorated_links.end()) {
    NodeId goal = link->second;
    NodeId current = node;
    for (std::size_t guard = 0;; ++guard) {
      Node* n = s.nodes.get(current);
      // A broken chain, or more steps than there are live nodes, ends routing with no target
      // instead of falling through to the wrapper chain.
      if (n == nullptr || guard > s.nodes.live()) return std::nullopt;
      NodeId parent = n->parent;
      if (parent == current || s.nodes.get(parent) == nullptr) return std::nullopt;
      // Unlike the wrapper chain, this walk accepts parents that have a widget or several
      // children, because the link already says they belong to the node.
      if (s.takes(parent, kind)) return parent;
      if (parent == goal) {
        if (auto next = s.decorated_links.find(goal); next != s.decorated_links.end()) {
          goal = next->second;
        } else {
          chain_start = goal;
          break;
        }
      }
      current = parent;
    }
  }
  for (NodeId wrapper : s.ancestors(chain_start)) {
    if (s.takes(wrapper, kind)) return wrapper;
  }
  return std::nullopt;
}

// Element ids and accessibility.

void NodeTree::set_element_id(NodeId id, std::string element_id) {
  State& s = *s_;
  Node* node = s.nodes.get(id);
  if (node == nullptr) return;
  // Done before element_id is moved into the node below. The accessibility identifier likewise
  // takes its copy first.
  s.note_family(element_id);
  AccessibilityRecord naming;
  naming.identifier = element_id;
  node->element_id = std::move(element_id);
  node->accessibility.merge(naming);
  if (WidgetRef widget = node->widget) s.renderer->apply_accessibility(widget, node->accessibility);
}

std::vector<std::string> NodeTree::used_id_families() {
  return {s_->used_id_families.begin(), s_->used_id_families.end()};
}

std::optional<std::string> NodeTree::element_id_of(NodeId id) {
  Node* node = s_->nodes.get(id);
  if (node == nullptr) return std::nullopt;
  // Gives nullopt both for a missing node and for one without an id; contains tells the two apart.
  return node->element_id;
}

void NodeTree::set_accessibility(NodeId id, AccessibilityRecord record) {
  State& s = *s_;
  Node* node = s.nodes.get(id);
  if (node == nullptr) return;
  node->accessibility.merge(record);
  if (node->kind == "lumo.canvas") {
    // A canvas takes its text value from accessibility, with value_text preferred over label. The
    // test reads the merged record, not just the incoming one. With neither present, the old text
    // stays.
    if (node->accessibility.value_text) {
      node->value.text = *node->accessibility.value_text;
    } else if (node->accessibility.label) {
      node->value.text = *node->accessibility.label;
    }
  }
  if (WidgetRef widget = node->widget) s.renderer->apply_accessibility(widget, node->accessibility);
}

std::optional<AccessibilityRecord> NodeTree::accessibility_of(NodeId id) {
  Node* node = s_->nodes.get(id);
  if (node == nullptr) return std::nullopt;
  return node->accessibility;
}

void NodeTree::announce(std::string, std::uint8_t) {
  not_available("announce");
}

// Gestures and focus.

void NodeTree::add_gesture(NodeId id, GestureKind kind) {
  State& s = *s_;
  std::vector<GestureKind>& kinds = s.gestures[id];
  // The kind is stored on the requested node, where route_event looks for it, and is stored only
  // once. The native side is dealt with separately below.
  if (std::ranges::find(kinds, kind) == kinds.end()) kinds.push_back(kind);
  State::NativeView view = s.native_view(id);
  if (!view.node) {
    if (!view.silent) {
      log::warn(kTarget,
                "enable_gesture({}) found no native view under the target node — the gesture will "
                "not fire natively (attach it to a piece with a native handle)",
                gesture_name(kind));
    }
    return;
  }
  Node& native = s.nodes.strict(*view.node);
  // This case only warns; the gesture is still installed on the button.
  if (kind == GestureKind::Tap && native.kind == "lumo.button") {
    std::string id_text =
        native.element_id ? std::format("Some(\"{}\")", *native.element_id) : std::string("None");
    log::warn(kTarget,
              "tap gesture attached to native button {} (id: {}): use .action(...) instead of "
              ".on_tap(...) or .on_tap_at(...). A separate gesture recognizer can delay pressed "
              "feedback and bypass native keyboard, accessibility, and disabled behavior",
              view.node->debug(), id_text);
  }
  WidgetRef widget = native.widget;
  // The widget may belong to a descendant, but the bits passed are those of the requested node,
  // the one whose gesture entry was just recorded.
  s.renderer->install_gesture(widget, id.bits(), kind);
}

void NodeTree::focus(NodeId, std::uint8_t) {
  not_available("focus");
}
void NodeTree::set_focusable(NodeId, bool) {
  not_available("set_focusable");
}

// Marks focus within: the node, its wrapper chain, and down its single-child chain to the first
// descendant with a widget.
void NodeTree::set_focused(NodeId id, bool flag) {
  State& s = *s_;
  const std::uint8_t value = flag ? 1 : 0;
  if (Node* node = s.nodes.get(id)) node->value.focused = value;
  for (NodeId wrapper : s.ancestors(id)) s.nodes.strict(wrapper).value.focused = value;
  // The walk starts below id, so a widget on id itself does not stop it. It ends at the first
  // descendant with a widget, which is marked too.
  NodeId current = id;
  for (std::size_t step = 0; step < kChainLimit; ++step) {
    Node* node = s.nodes.get(current);
    if (node == nullptr || node->children.size() != 1) break;
    current = node->children.front();
    Node* child = s.nodes.get(current);
    if (child == nullptr) break;
    child->value.focused = value;
    if (child->widget) break;
  }
  CoreState& core = thread_state();
  if (flag) {
    core.focused_node = id;
  } else if (core.focused_node == id) {
    core.focused_node.reset();
  }
}

void NodeTree::set_value_index(NodeId id, std::optional<std::int64_t> index) {
  Node* node = s_->nodes.get(id);
  if (node == nullptr) return;
  // No selection is stored as -1, and number mirrors it, so nullopt gives -1 and -1.0 while index
  // 2 gives 2 and 2.0.
  node->value.index = index.value_or(-1);
  node->value.number = static_cast<double>(node->value.index);
}

void NodeTree::set_value_text(NodeId id, std::string text, double number) {
  Node* node = s_->nodes.get(id);
  if (node == nullptr) return;
  node->value.text = std::move(text);
  node->value.number = number;
}

// Props and node fields.

void NodeTree::set_layout_hints(NodeId id, std::uint64_t packed) {
  // Unpacks bits 0-15 as column span, 16-23 as cell alignment, 24-31 as row alignment and bit 32
  // as grid_row. Span 0 and alignment 255 mean keep the current value. For 0x1FF020003 the span
  // becomes 3, the cell alignment 2, the row alignment is kept and grid_row is set.
  Node* node = s_->nodes.get(id);
  if (node == nullptr) return;
  if (auto span = static_cast<std::uint16_t>(packed & 0xFFFF); span != 0) {
    node->hints.column_span = span;
  }
  if (auto first = static_cast<std::uint8_t>((packed >> 16) & 0xFF); first != 255) {
    node->hints.cell_alignment = first;
  }
  if (auto second = static_cast<std::uint8_t>((packed >> 24) & 0xFF); second != 255) {
    node->hints.row_alignment = second;
  }
  // This bit can only turn grid_row on; a zero bit leaves an earlier true in place.
  if ((packed >> 32) & 1) node->hints.grid_row = true;
}

void NodeTree::copy_node_flag(NodeId to, NodeId from) {
  Node* target = s_->nodes.get(to);
  if (target == nullptr) return;
  const Node* source = s_->nodes.get(from);
  // Copies only edge_to_edge. A missing source counts as false, so it clears the flag on the
  // target.
  target->hints.edge_to_edge = source != nullptr && source->hints.edge_to_edge;
}

void NodeTree::set_props(NodeId id, Props props, bool remeasure) {
  State& s = *s_;
  Node* node = s.nodes.get(id);
  if (node == nullptr) return;
  // The stored value is updated even for a logical node; only the renderer call below needs a
  // widget.
  value_from_update(node->value, props);
  if (WidgetRef widget = node->widget) {
    TransitionRef transition;
    // Looks for the nearest transition, starting at the node itself and going up. The count lets
    // the usual case, a tree without transitions, skip the climb on every property update.
    if (s.transition_count != 0) {
      for (NodeId current = id;;) {
        Node* n = s.nodes.get(current);
        if (n == nullptr) break;
        if (n->transition) {
          transition = n->transition;
          break;
        }
        if (n->parent.is_null() || n->parent == current) break;
        current = n->parent;
      }
    }
    s.renderer->apply_props(widget, node->kind, props, transition);
  }
  // Left to the caller, since a change that cannot alter the size needs no new measurement.
  if (remeasure) s.invalidate_chain(id);
}

void NodeTree::set_draw_list(NodeId id, DrawListRef commands) {
  Node* node = s_->nodes.get(id);
  if (node == nullptr || !node->widget) return;
  WidgetRef widget = node->widget;
  // Before a first layout there is no frame, so the drawing is sent with the size of a default
  // Rect. The commands are not kept on the node.
  Rect frame = node->frame.value_or(Rect{});
  s_->renderer->redraw(widget, commands, frame.width, frame.height);
}

void NodeTree::mark_tweaked(NodeId id) {
  if (Node* node = s_->nodes.get(id)) node->tweaked = true;
}

// Operations whose behaviour arrives with the menu, toolbar, scrolling and animation modules.

void NodeTree::set_menu_bar(std::vector<MenuItem>) {
  not_available("set_menu_bar");
}
void NodeTree::context_menu(NodeId, std::vector<MenuItem>) {
  not_available("context_menu");
}
std::size_t NodeTree::set_toolbar_items(NodeId, std::vector<ToolbarBarChange>&&) {
  not_available("set_toolbar_items");
}
bool NodeTree::update_toolbar_item(NodeId, const ToolbarItemUpdate&) {
  not_available("update_toolbar_item");
}
bool NodeTree::scroll_to(NodeId, const ScrollTarget&, bool) {
  not_available("scroll_to");
}
bool NodeTree::scroll_reveal(NodeId, bool) {
  not_available("scroll_reveal");
}
std::unique_ptr<TickHandle> NodeTree::add_tick_callback(NodeId,
                                                        std::move_only_function<void(double)>) {
  not_available("add_tick_callback");
}
void NodeTree::set_transition(NodeId, TransitionRef) {
  // Whoever stores a transition on a node must keep transition_count in step: dispose_subtree
  // lowers it once per node that has one, and set_props ignores transitions while it is zero.
  not_available("set_transition");
}
void NodeTree::animate_opacity(NodeId, double) {
  not_available("animate_opacity");
}
void NodeTree::animate_transform(NodeId, const Transform&) {
  not_available("animate_transform");
}
void NodeTree::selectable(NodeId, bool) {
  not_available("selectable");
}
void NodeTree::secure(NodeId, const TextFieldOptions&) {
  not_available("secure");
}
void NodeTree::set_cursor(NodeId, Cursor) {
  not_available("set_cursor");
}
void NodeTree::window_drag_region(NodeId, bool) {
  not_available("window_drag_region");
}

// Layout.

void NodeTree::invalidate_measure(NodeId) {
  not_available("invalidate_measure");
}
void NodeTree::invalidate_layout() {
  not_available("invalidate_layout");
}
void NodeTree::invalidate_all() {
  not_available("invalidate_all");
}
void NodeTree::layout_if_needed() {
  not_available("layout_if_needed");
}
void NodeTree::set_root_size(double, double) {
  not_available("set_root_size");
}
// Accepts the call and drops the value, so unlike most neighbouring operations it can be called
// without a panic.
void NodeTree::set_route(std::string) {}

// Queries.

std::size_t NodeTree::child_count(NodeId id) {
  Node* node = s_->nodes.get(id);
  // Counts logical children, which can differ from the number of widgets attached natively. A
  // missing node counts as having none.
  return node != nullptr ? node->children.size() : 0;
}

std::optional<NodeId> NodeTree::first_child(NodeId id) {
  Node* node = s_->nodes.get(id);
  if (node == nullptr || node->children.empty()) return std::nullopt;
  return node->children.front();
}

std::optional<NodeId> NodeTree::parent_of(NodeId id) {
  Node* node = s_->nodes.get(id);
  // A null parent and a node that is its own parent both mean the top of a tree, the same test the
  // climbing loops use.
  if (node == nullptr || node->parent.is_null() || node->parent == id) return std::nullopt;
  return node->parent;
}

std::optional<std::string_view> NodeTree::kind_of(NodeId id) {
  Node* node = s_->nodes.get(id);
  if (node == nullptr) return std::nullopt;
  return node->kind;
}

std::optional<WidgetRef> NodeTree::native_widget(NodeId) {
  not_available("native_widget");
}

std::optional<Rect> NodeTree::node_frame(NodeId id) {
  Node* node = s_->nodes.get(id);
  if (node == nullptr) return std::nullopt;
  return node->frame;
}

std::optional<NodeValue> NodeTree::node_value(NodeId id) {
  Node* node = s_->nodes.get(id);
  if (node == nullptr) return std::nullopt;
  return node->value;
}

std::optional<WidgetInspection> NodeTree::inspect_native(NodeId) {
  not_available("inspect_native");
}

std::vector<NodeRecord> NodeTree::all_nodes() {
  std::vector<NodeRecord> out;
  s_->nodes.for_each([&](NodeId, Node& node) {
    // Only nodes with both an element id and a widget are reported, so a logical node with an id
    // is left out here although find_by_element_id can still return it.
    if (!node.element_id || !node.widget) return;
    WidgetRef widget = node.widget;
    out.push_back(
        {*node.element_id, node.accessibility, node.kind, s_->renderer->inspect_widget(widget)});
  });
  return out;
}

// The first node in slot order carrying the id whose ancestry reaches the active window's root;
// else the first match anywhere (a detached subtree, another window).
std::optional<NodeId> NodeTree::find_by_element_id(std::string_view id) {
  State& s = *s_;
  std::optional<NodeId> active;
  if (s.active_window_lookup) active = s.active_window_lookup();
  if (!active) active = s.first_root();

  // Cells have no parent link to their list or tree, so the owner is found by scanning every bound
  // row. This costs time in proportion to the rows, but is reached only when a climb ends at a
  // cell.
  auto row_owner = [&](NodeId cell) -> std::optional<NodeId> {
    for (auto& [list, entry] : s.list_states) {
      for (auto& [key, row] : entry.rows) {
        if (row.cell == cell) return list;
      }
    }
    for (auto& [tree, entry] : s.tree_states) {
      for (auto& [key, row] : entry.rows) {
        if (row.cell == cell) return tree;
      }
    }
    return std::nullopt;
  };
  auto is_root = [&](NodeId node) {
    return std::ranges::any_of(s.roots, [&](const RootEntry& r) { return r.node == node; });
  };

  std::optional<NodeId> answer;
  std::optional<NodeId> fallback;
  s.nodes.for_each([&](NodeId candidate, Node& node) {
    // for_each runs over every node, so once an answer exists the remaining calls return at once.
    if (answer || !node.element_id || *node.element_id != id) return;
    NodeId current = candidate;
    for (std::size_t guard = 0; guard <= s.nodes.live(); ++guard) {
      Node* n = s.nodes.get(current);
      if (n == nullptr) break;
      if (is_root(current)) {
        // Reaching a root of another window ends the climb without an answer. If slot 3 in one
        // window and slot 7 in the active window carry the same id, 3 becomes the fallback, 7 the
        // answer, and 7 is returned.
        if (current == *active) answer = candidate;
        break;
      }
      if (n->parent.is_null() || n->parent == current) {
        // Only a parentless node of this kind may continue through its row's owner; other
        // parentless nodes are detached and can serve only as the fallback.
        if (n->kind != "lumo.list_cell") break;
        std::optional<NodeId> owner = row_owner(current);
        if (!owner) break;
        current = *owner;
        continue;
      }
      current = n->parent;
    }
    if (!answer && !fallback) fallback = candidate;
  });
  return answer ? answer : fallback;
}

NodeId NodeTree::first_root() {
  return s_->first_root();
}

// Windows, application, captures and images.

bool NodeTree::toggle_pane(NodeId) {
  not_available("toggle_pane");
}
bool NodeTree::pop_native_navigation() {
  return false;
}
DeferredCapture NodeTree::capture_window(std::optional<NodeId>, bool) {
  not_available("capture_window");
}
CaptureResult NodeTree::capture_content() {
  not_available("capture_content");
}
// The lookup is made only for its check: a tree without roots panics, and otherwise there is no
// handle to report.
std::optional<std::uintptr_t> NodeTree::root_window_handle() {
  (void)s_->first_root();
  return std::nullopt;
}
CaptureResult NodeTree::capture_window_root() {
  not_available("capture_window_root");
}
std::shared_ptr<NativeImage> NodeTree::image_from_bytes(std::vector<std::uint8_t>) {
  not_available("image_from_bytes");
}
ImageRecord NodeTree::image_info(const NativeImage&) {
  not_available("image_info");
}
std::uint8_t NodeTree::reserved_d() {
  return 2;
}
std::vector<std::uint8_t> NodeTree::encode_image(const NativeImage&, std::uint8_t, std::uint8_t) {
  not_available("encode_image");
}
std::vector<std::uint8_t> NodeTree::image_codes() {
  return {0, 4, 5, 4};
}
void NodeTree::release_image(std::uint64_t) {
  not_available("release_image");
}
void NodeTree::image_to_surface(const NativeImage&, DrawTarget&) {
  not_available("image_to_surface");
}
Status NodeTree::export_pdf(const DrawList&, Size, PdfOutput&) {
  not_available("export_pdf");
}
// Answers with a constant, whereas capability panics for every argument.
SupportLevel NodeTree::capability_fixed() {
  return 0;
}
std::vector<std::string> NodeTree::font_families() {
  not_available("font_families");
}
std::optional<TextMetrics> NodeTree::measure_text(std::string_view, const FontSpec&) {
  not_available("measure_text");
}
// Answers true without looking at transition_count or at any node.
bool NodeTree::transitions_settled() {
  return true;
}
WindowOutcome NodeTree::open_window(const WindowSpec&, std::uint8_t) {
  not_available("open_window");
}
bool NodeTree::adopt_root_widget(NodeId, WidgetRef, double, double) {
  not_available("adopt_root_widget");
}
void NodeTree::close_window_root(NodeId) {
  not_available("close_window_root");
}
void NodeTree::set_window_root_size(NodeId, double, double) {
  not_available("set_window_root_size");
}
void NodeTree::set_window_default_size(NodeId, double, double) {
  not_available("set_window_default_size");
}
void NodeTree::add_root(NodeId, double, double) {
  // Membership in the roots list has effects elsewhere: move_node refuses such a node, and
  // find_by_element_id ends its climb there and compares it with the active window.
  not_available("add_root");
}
void NodeTree::remove_root(NodeId) {
  not_available("remove_root");
}
void NodeTree::close_window(NodeId) {
  not_available("close_window");
}
void NodeTree::quit() {
  not_available("quit");
}
void NodeTree::present_window(NodeId) {
  not_available("present_window");
}
void NodeTree::set_window_title(NodeId, std::string) {
  not_available("set_window_title");
}
void NodeTree::set_window_state(NodeId, WindowState) {
  not_available("set_window_state");
}
// The menu is discarded without a panic, unlike set_menu_bar.
void NodeTree::set_app_menu(std::vector<MenuItem>) {}
Status NodeTree::start_status_item(const StatusItemSpec&) {
  not_available("start_status_item");
}
void NodeTree::set_app_progress(std::uint8_t, double) {
  not_available("set_app_progress");
}
void NodeTree::reserved_e() {}
void NodeTree::set_app_hold(bool) {
  not_available("set_app_hold");
}
std::optional<std::uintptr_t> NodeTree::native_handle(NodeId) {
  return std::nullopt;
}
std::vector<MonitorRecord> NodeTree::monitors() {
  not_available("monitors");
}
void NodeTree::reserved_f() {}
CaptureResult NodeTree::capture_dialog(NodeId) {
  not_available("capture_dialog");
}
SupportLevel NodeTree::capability(std::uint8_t) {
  not_available("capability");
}
void NodeTree::watch_edge_overshot(NodeId, std::uint64_t) {
  not_available("watch_edge_overshot");
}
void NodeTree::set_native_visible(NodeId, bool) {
  not_available("set_native_visible");
}
bool NodeTree::supports_lifecycle_phase(std::uint8_t) {
  not_available("supports_lifecycle_phase");
}
void NodeTree::present_alert(std::uint64_t, const DialogSpec&) {
  not_available("present_alert");
}
Status NodeTree::dismiss_dialog(std::uint64_t) {
  not_available("dismiss_dialog");
}
Status NodeTree::open_url(std::string) {
  not_available("open_url");
}
std::uint8_t NodeTree::reserved_g() {
  return 2;
}
std::uint64_t NodeTree::reserved_h() {
  return 0;
}
std::optional<std::uint64_t> NodeTree::reserved_i() {
  return std::nullopt;
}
void NodeTree::answer_unsupported(std::uint64_t, std::uint64_t, std::uint64_t,
                                  std::move_only_function<void(std::uint64_t)> done) {
  // Answers 0 at once, before this method returns, so the caller must be ready for the callback to
  // run inside the call. The test is needed because calling an empty move_only_function is
  // undefined.
  if (done) done(0);
}
void NodeTree::reserved_j() {}
void NodeTree::reserved_k() {}

// Lists and tree pieces.

void NodeTree::configure_list(NodeId, std::shared_ptr<ListConfig>) {
  // Code that fills list_states is bound by its readers: dispose_subtree ends each row's owner and
  // frees its cell, and find_by_element_id climbs from a cell to its list through the same rows.
  not_available("configure_list");
}
std::shared_ptr<RowBinding> NodeTree::create_list_cell(NodeId, std::uint64_t, WidgetRef, bool) {
  not_available("create_list_cell");
}
void NodeTree::bind_list_row(NodeId, std::uint64_t, NodeId, RowPayload, bool) {
  not_available("bind_list_row");
}
void NodeTree::remeasure_list_row(NodeId, std::uint64_t) {
  not_available("remeasure_list_row");
}
void NodeTree::set_list_row_width(NodeId, std::uint64_t, double) {
  not_available("set_list_row_width");
}
std::optional<double> NodeTree::list_row_height(NodeId, std::uint64_t) {
  not_available("list_row_height");
}
std::vector<std::uint64_t> NodeTree::bound_list_rows(NodeId) {
  not_available("bound_list_rows");
}
void NodeTree::unbind_list_row(NodeId, std::uint64_t) {
  not_available("unbind_list_row");
}
void NodeTree::remove_list_row(NodeId, std::uint64_t) {
  not_available("remove_list_row");
}
void NodeTree::retire_list_row(NodeId, std::uint64_t) {
  not_available("retire_list_row");
}
void NodeTree::reload_list_rows(NodeId) {
  not_available("reload_list_rows");
}
void NodeTree::set_list_rows(NodeId, std::vector<std::uint64_t>) {
  not_available("set_list_rows");
}
void NodeTree::reserved_l() {}
void NodeTree::reserved_m() {}
std::uint64_t NodeTree::input_traits() {
  return 0;
}
void NodeTree::refresh_list_rows(NodeId) {
  not_available("refresh_list_rows");
}
void NodeTree::set_list_value(NodeId, std::uint64_t) {
  not_available("set_list_value");
}
void NodeTree::set_list_items(NodeId, std::vector<std::uint64_t>) {
  not_available("set_list_items");
}
void NodeTree::set_list_flag(NodeId, std::uint8_t) {
  not_available("set_list_flag");
}
std::shared_ptr<ListConfig> NodeTree::list_state(NodeId) {
  not_available("list_state");
}
void NodeTree::configure_tree(NodeId, std::shared_ptr<TreeConfig>) {
  // tree_states follows the same contract as list_states. For the climb in find_by_element_id to
  // leave a tree's cell, that cell must also have the kind "lumo.list_cell".
  not_available("configure_tree");
}
std::shared_ptr<RowBinding> NodeTree::create_tree_cell(NodeId, std::uint64_t, WidgetRef) {
  not_available("create_tree_cell");
}
void NodeTree::bind_tree_row(NodeId, std::uint64_t, NodeId, RowPayload) {
  not_available("bind_tree_row");
}
void NodeTree::remeasure_tree_row(NodeId, std::uint64_t) {
  not_available("remeasure_tree_row");
}
void NodeTree::set_tree_row_width(NodeId, std::uint64_t, double) {
  not_available("set_tree_row_width");
}
void NodeTree::set_tree_row_size(NodeId, std::uint64_t, double, double) {
  not_available("set_tree_row_size");
}
std::optional<double> NodeTree::tree_row_height(NodeId, std::uint64_t) {
  not_available("tree_row_height");
}
void NodeTree::unbind_tree_row(NodeId, std::uint64_t) {
  not_available("unbind_tree_row");
}
void NodeTree::reload_tree(NodeId) {
  not_available("reload_tree");
}
void NodeTree::set_tree_item_flag(NodeId, std::uint64_t, std::uint8_t) {
  not_available("set_tree_item_flag");
}
void NodeTree::set_tree_items(NodeId, std::vector<std::uint64_t>) {
  not_available("set_tree_items");
}
void NodeTree::set_tree_value(NodeId, std::uint64_t) {
  not_available("set_tree_value");
}
std::shared_ptr<TreeConfig> NodeTree::tree_state(NodeId) {
  not_available("tree_state");
}
void NodeTree::set_drag_source(NodeId, std::shared_ptr<DragSource>) {
  not_available("set_drag_source");
}
void NodeTree::set_drop_target(NodeId, std::shared_ptr<DropTarget>) {
  not_available("set_drop_target");
}

// Context menus.

void NodeTree::context_menu_fn(NodeId, MenuProducer) {
  // Entries in context_menus are keyed by node id and erased by dispose_subtree, so a menu does
  // not outlast its node.
  not_available("context_menu_fn");
}
std::optional<MenuProducer> NodeTree::context_menu_of(NodeId) {
  not_available("context_menu_of");
}

}  // namespace lumo::core
