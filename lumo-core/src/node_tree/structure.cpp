// The node store, the tree's own helpers and the structure operations: create, attach, move,
// remove.
#include <algorithm>
#include <format>

#include "lumo/base/format.hpp"
#include "lumo/base/panic.hpp"
#include "lumo/core/element_key.hpp"
#include "lumo/core/node_tree.hpp"
#include "node_tree_internal.hpp"

namespace lumo::core {

// ---- NodeStore
// ------------------------------------------------------------------------------------

NodeStore::NodeStore() {
  chunks_.push_back(std::make_unique<Slot[]>(kChunkSlots));
  size_ = 1;  // the sentinel: version 0, never a node
}

NodeId NodeStore::insert(Node node) {
  std::uint32_t index;
  if (free_head_ != kNoFree) {
    index = free_head_;
    free_head_ = slot(index).next_free;
    slot(index).next_free = kNoFree;
  } else {
    if (size_ >= 0xFFFFFFFFu) panic("lumo: node store is full");
    index = size_;
    if ((index >> kChunkBits) == chunks_.size()) {
      chunks_.push_back(std::make_unique<Slot[]>(kChunkSlots));
    }
    ++size_;
  }
  Slot& s = slot(index);
  s.version += 1;  // even (vacant) -> odd (live)
  s.node.emplace(std::move(node));
  ++live_;
  return NodeId(index, s.version);
}

void NodeStore::invalid_key() {
  panic("invalid SlotMap key used");
}

std::optional<Node> NodeStore::take(NodeId id) {
  if (get(id) == nullptr) return std::nullopt;
  Slot& s = slot(id.index());
  std::optional<Node> out = std::move(s.node);
  s.node.reset();
  s.version += 1;  // odd -> even
  s.next_free = free_head_;
  free_head_ = id.index();
  --live_;
  return out;
}

// ---- State helpers
// -------------------------------------------------------------------------------

NodeId NodeTree::State::first_root() const {
  if (roots.empty()) panic("lumo: the tree has no root");
  return roots.front().node;
}

std::optional<NodeId> NodeTree::State::native_ancestor(NodeId start) {
  NodeId current = start;
  for (std::size_t guard = 0; guard <= nodes.live(); ++guard) {
    Node* node = nodes.get(current);
    if (node == nullptr) break;
    if (node->widget) return current;
    if (node->parent.is_null() || node->parent == current) {
      // A logical subtree that hangs under no root is not mounted anywhere yet: its widgets are
      // mounted once, when it is attached under a mounted parent.
      if (!is_root(current)) return std::nullopt;
      break;
    }
    current = node->parent;
  }
  return first_root();
}

bool NodeTree::State::is_root(NodeId node) const {
  return std::ranges::any_of(roots, [&](const RootEntry& r) { return r.node == node; });
}

// Pre-order, never below a native node; a work stack instead of recursion, so depth costs nothing.
void NodeTree::State::native_nodes(NodeId x, std::vector<NodeId>& out) {
  std::vector<NodeId> stack{x};
  while (!stack.empty()) {
    NodeId id = stack.back();
    stack.pop_back();
    Node& node = nodes.strict(id);
    if (node.widget) {
      out.push_back(id);
      continue;
    }
    stack.insert(stack.end(), node.children.rbegin(), node.children.rend());
  }
}

std::size_t NodeTree::State::native_count(NodeId x) {
  const Node& node = nodes.strict(x);
  return node.widget ? 1 : node.native_below;
}

void NodeTree::State::adjust_native_below(NodeId start, std::ptrdiff_t delta) {
  if (delta == 0) return;
  NodeId current = start;
  for (std::size_t guard = 0; guard <= nodes.live(); ++guard) {
    Node* node = nodes.get(current);
    if (node == nullptr) return;
    node->native_below =
        static_cast<std::uint32_t>(static_cast<std::ptrdiff_t>(node->native_below) + delta);
    if (node->widget || node->parent.is_null() || node->parent == current) return;
    current = node->parent;
  }
}

void NodeTree::State::set_widget(NodeId id, WidgetRef widget) {
  Node& node = nodes.strict(id);
  const std::size_t before = node.widget ? 1 : node.native_below;
  node.widget = std::move(widget);
  const std::size_t after = node.widget ? 1 : node.native_below;
  if (!node.parent.is_null() && node.parent != id) {
    adjust_native_below(node.parent,
                        static_cast<std::ptrdiff_t>(after) - static_cast<std::ptrdiff_t>(before));
  }
}

bool NodeTree::State::is_ancestor_or_self(NodeId candidate, NodeId node) {
  NodeId current = node;
  for (std::size_t guard = 0; guard <= nodes.live(); ++guard) {
    if (current == candidate) return true;
    Node* n = nodes.get(current);
    if (n == nullptr || n->parent.is_null() || n->parent == current) return false;
    current = n->parent;
  }
  return false;
}

// Counts the native nodes that come before `native` (or before the first native node of a logical
// `native`) under `ancestor`: each child of the ancestor
// counts as its own native nodes; inside the child that holds `native`, nodes met before it count.
//
//   A(native)
//   +-- L1 (logical) --+-- w1        index of w2 = 1 (w1 before it)
//   |                  +-- w2
//   +-- w3                           index of w3 = 2
//
// The walk goes up from `native` through its parents to `ancestor` and, on each level, counts the
// native nodes on the nearer side of it: the cost is the depth plus, per level, the siblings on the
// shorter side, so appending at either end costs the depth only.
std::size_t NodeTree::State::native_insertion_index(NodeId ancestor, NodeId native) {
  std::size_t index = 0;
  NodeId current = native;
  for (std::size_t guard = 0; guard <= nodes.live() && current != ancestor; ++guard) {
    NodeId parent = nodes.strict(current).parent;
    index += natives_before(nodes.strict(parent), current);
    current = parent;
  }
  return index;
}

// Scans the children from both ends at once and stops at whichever end reaches `child` first;
// from the back, what comes before is the parent's count less the child's and those after it.
std::size_t NodeTree::State::natives_before(const Node& parent, NodeId child) {
  const std::vector<NodeId>& children = parent.children;
  std::size_t front = 0;
  std::size_t back = children.size();
  std::size_t before = 0;
  std::size_t after = 0;
  while (front < back) {
    if (children[front] == child) return before;
    before += native_count(children[front++]);
    if (front == back) break;
    if (children[back - 1] == child) {
      return parent.native_below - after - native_count(child);
    }
    after += native_count(children[--back]);
  }
  // Not listed (a reordering left it out): everything listed comes before it.
  return before + after;
}

void NodeTree::State::invalidate_chain(NodeId start) {
  NodeId current = start;
  bool past_boundary = false;
  for (std::size_t guard = 0; guard <= nodes.live(); ++guard) {
    Node* node = nodes.get(current);
    if (node == nullptr) break;
    node->needs_layout = true;
    if (!past_boundary) {
      forget_measure(current, *node);
      if (node->size_boundary) past_boundary = true;
    } else {
      note_change(current, *node);
    }
    if (node->parent.is_null() || node->parent == current) break;
    current = node->parent;
  }
  layout_dirty = true;
}

void NodeTree::State::forget_subtree_measure(NodeId root) {
  if (Node* node = nodes.get(root)) forget_measure(root, *node);
  for_subtree(root, [](Node& node) {
    node.measure_invalid = true;
    node.measure_cache.clear();
    node.note_children_changed();
  });
}

void NodeTree::State::attach(NodeId parent, NodeId child, std::size_t index) {
  Node* p = nodes.get(parent);
  if (p == nullptr) panic("attach to missing parent");
  Node* c = nodes.get(child);
  if (c == nullptr) panic("attach missing child");
  // A node has one parent, and a node never hangs below itself: either would list it twice or
  // make the parent walks loop.
  if (!c->parent.is_null()) {
    panic(lumo::format("attach of {} that already has the parent {}", child.debug(),
                       c->parent.debug()));
  }
  if (is_root(child) || is_ancestor_or_self(child, parent)) {
    panic(lumo::format("attach of {} under {} would put it inside its own subtree", child.debug(),
                       parent.debug()));
  }
  index = std::min(index, p->children.size());
  p->children.insert(p->children.begin() + static_cast<std::ptrdiff_t>(index), child);
  c->parent = parent;
  adjust_native_below(parent, static_cast<std::ptrdiff_t>(native_count(child)));

  if (std::optional<NodeId> ancestor = native_ancestor(parent)) {
    WidgetRef ancestor_widget = nodes.strict(*ancestor).widget;  // held for the rest of the step
    if (!ancestor_widget) panic("native ancestor");
    std::vector<NodeId> natives;
    native_nodes(child, natives);
    // The child's native nodes come in pre-order, so the k-th one has the k before it from the
    // child itself on top of what precedes the child: one walk for all of them.
    const std::size_t base = natives.empty() ? 0 : native_insertion_index(*ancestor, child);
    for (std::size_t k = 0; k < natives.size(); ++k) {
      WidgetRef widget = nodes.strict(natives[k]).widget;
      renderer->attach_child(ancestor_widget, widget, base + k);
    }
  }
  invalidate_chain(parent);
}

// Disposal runs from a work stack (last in, first out), so a deep subtree never recurses:
//
//   stack: [node] -> take node -> push its list rows' cells, its tree rows' cells, its children
void NodeTree::State::dispose_subtree(NodeId root) {
  std::vector<NodeId> stack{root};
  while (!stack.empty()) {
    NodeId id = stack.back();
    stack.pop_back();
    context_menus.erase(id);
    if (auto it = list_states.find(id); it != list_states.end()) {
      ListStateEntry entry = std::move(it->second);
      list_states.erase(it);
      for (auto& [key, row] : entry.rows) {
        reactive_link::dispose_owner(row.payload.owner);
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
    if (!node) continue;
    handlers.erase(id);
    gestures.erase(id);
    decorated_links.erase(id);
    if (node->rare().transition && transition_count > 0) --transition_count;
    if (node->widget) {
      if (node->kind == "lumo.list_cell") {
        node->widget.reset();
      } else {
        pending_releases.push_back({node->kind, std::move(node->widget)});
      }
    }
    // A row cell is made under an owner of its own, which goes with it.
    if (node->kind == "lumo.list_cell") reactive_link::dispose_owner(node->owner);
    for (NodeId child : node->children) stack.push_back(child);
  }
}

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
  auto it = gestures.find(node);
  return it != gestures.end() && std::ranges::find(it->second, kind) != it->second.end();
}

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

NodeTree::~NodeTree() = default;

RendererServices& NodeTree::renderer() {
  return *s_->renderer;
}
void NodeTree::set_active_window_lookup(std::function<std::optional<NodeId>()> lookup) {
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
  Node node;
  node.kind = s_->intern(kind);
  node.layout = std::move(layout);
  node.hints = hints;
  node.owner = owner;
  node.size_boundary = size_boundary;
  value_from_props(node.value, props);
  NodeId id = s_->nodes.insert(std::move(node));
  if (create_native) {
    WidgetRef widget = s_->renderer->create_widget(s_->nodes.strict(id).kind, props, id.bits());
    s_->nodes.strict(id).widget = std::move(widget);
  }
  return id;
}

void NodeTree::append_child(NodeId parent, NodeId child) {
  Node* p = s_->nodes.get(parent);
  s_->attach(parent, child, p != nullptr ? p->children.size() : 0);
}

void NodeTree::insert_child(NodeId parent, NodeId child, std::size_t index) {
  s_->attach(parent, child, index);
}

bool NodeTree::move_node(NodeId id, NodeId new_parent) {
  State& s = *s_;
  Node* node = s.nodes.get(id);
  if (node == nullptr || s.nodes.get(new_parent) == nullptr) return false;
  if (node->parent == new_parent) return true;
  for (const RootEntry& root : s.roots) {
    if (root.node == id) return false;
  }
  // A cycle: the node is the new parent or one of its ancestors.
  if (s.is_ancestor_or_self(id, new_parent)) return false;
  NodeId old_parent = node->parent;
  if (s.nodes.get(old_parent) != nullptr) {
    std::optional<NodeId> ancestor = s.native_ancestor(old_parent);
    if (WidgetRef ancestor_widget = ancestor ? s.nodes.strict(*ancestor).widget : nullptr) {
      std::vector<NodeId> natives;
      s.native_nodes(id, natives);
      for (NodeId native : natives) {
        WidgetRef widget = s.nodes.strict(native).widget;
        s.renderer->detach_child(ancestor_widget, widget);
      }
    }
    const auto erased = std::erase(s.nodes.strict(old_parent).children, id);
    s.adjust_native_below(old_parent, -static_cast<std::ptrdiff_t>(erased * s.native_count(id)));
    s.invalidate_chain(old_parent);
  }
  s.nodes.strict(id).parent = NodeId::null();
  append_child(new_parent, id);
  return true;
}

void NodeTree::set_children(NodeId id, std::vector<NodeId> children) {
  State& s = *s_;
  Node* node = s.nodes.get(id);
  if (node != nullptr && node->children == children) return;
  if (node != nullptr) {
    node->children = std::move(children);
    // A reordering keeps the count; a list that differs in its members changes it.
    std::size_t below = 0;
    for (NodeId child : node->children) {
      if (const Node* c = s.nodes.get(child)) below += c->widget ? 1 : c->native_below;
    }
    if (below != node->native_below) {
      const auto delta =
          static_cast<std::ptrdiff_t>(below) - static_cast<std::ptrdiff_t>(node->native_below);
      node->native_below = static_cast<std::uint32_t>(below);
      if (!node->widget && !node->parent.is_null() && node->parent != id) {
        s.adjust_native_below(node->parent, delta);
      }
    }
    std::optional<NodeId> ancestor = s.native_ancestor(id);
    if (ancestor && !s.nodes.strict(*ancestor).widget) panic("native ancestor");
    s.invalidate_chain(id);
  }
  s.layout_dirty = true;
}

void NodeTree::remove(NodeId id) {
  State& s = *s_;
  Node* node = s.nodes.get(id);
  std::optional<NodeId> former_parent;
  if (node != nullptr && !node->parent.is_null()) {
    former_parent = node->parent;
    if (Node* parent = s.nodes.get(node->parent)) {
      const auto erased = std::erase(parent->children, id);
      s.adjust_native_below(node->parent,
                            -static_cast<std::ptrdiff_t>(erased * s.native_count(id)));
    }
    if (s.nodes.get(*former_parent) != nullptr) {
      std::optional<NodeId> ancestor = s.native_ancestor(*former_parent);
      if (WidgetRef ancestor_widget = ancestor ? s.nodes.strict(*ancestor).widget : nullptr) {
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
void NodeTree::release_native_views(std::vector<NodeId> nodes) {
  // Each live node's widget is held for a moment and let go again; nothing changes.
  for (NodeId id : nodes) {
    if (const Node* node = s_->nodes.get(id); node != nullptr && node->widget) {
      WidgetRef held = node->widget;
    }
  }
}

}  // namespace lumo::core
