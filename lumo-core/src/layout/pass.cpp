/*
 * Runs layout over a node tree. layout_if_needed measures and places each root, lays out list and
 * tree rows whose cells are still marked, then releases queued widgets. measure and place call a
 * node's layout object, which reaches its children through a TreeProxy that calls back into these
 * functions one level deeper. Sizes are cached per node, and place skips a clean node whose frame
 * is unchanged. Calls to layouts, the renderer and event handlers may change the tree, so node
 * pointers are looked up again after them.
 */
#include "pass.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <utility>
#include <vector>

#include "lumo/base/int_sizes.hpp"
#include "lumo/base/log.hpp"
#include "lumo/base/panic.hpp"
#include "lumo/core/events.hpp"
#include "lumo/core/layout/environment.hpp"
#include "lumo/core/layout/row_layout.hpp"
#include "lumo/core/list/list.hpp"
#include "node_tree_internal.hpp"

namespace lumo::core::layout_pass {
namespace {

// Changes up to this size do not count as a move: the widget is not placed again, list rows are
// not remeasured for a new list width, and a new row height is not reported to the list widget.
constexpr double kMoveThreshold = 0.25;

// Nesting of measure, baseline and place calls on this thread (the pass runs on the UI thread
// only, and layout objects never start another pass).
struct Depth {
  static inline thread_local std::size_t current = 0;
  // Limits the warning to one per pass; layout_if_needed resets it.
  static inline thread_local bool warned = false;
  bool entered;
  Depth() : entered(current < kMaxDepth) {
    if (entered) {
      ++current;
    } else if (!warned) {
      warned = true;
      log::warn(kTarget,
                "layout nesting is deeper than {} levels; the nodes below that depth are not laid "
                "out",
                kMaxDepth);
    }
  }
  ~Depth() {
    // A refused call never raised the count, so it must not lower it.
    if (entered) --current;
  }
  Depth(const Depth&) = delete;
  Depth& operator=(const Depth&) = delete;
};

// The children a layout object is handed: a copy of the node's list, since the call may change the
// node's children, kept in a buffer that goes back to this thread's spares when the call ends, so
// that a warm pass allocates nothing for it. Calls nest (a child's call runs inside its parent's),
// so each takes a spare of its own; a leaf takes none.
class ChildrenCopy {
 public:
  explicit ChildrenCopy(const std::vector<NodeId>& children) {
    if (children.empty()) return;
    // The spare is moved out, so a nested call cannot get the same buffer. Assigning into it
    // reuses its capacity.
    if (!spares_.empty()) {
      ids_ = std::move(spares_.back());
      spares_.pop_back();
    }
    ids_.assign(children.begin(), children.end());
  }
  ~ChildrenCopy() {
    // A very long list's buffer is not kept: it would stay allocated for the thread's life.
    if (ids_.capacity() == 0 || ids_.capacity() > kLargestSpare) return;
    ids_.clear();
    spares_.push_back(std::move(ids_));
  }
  ChildrenCopy(const ChildrenCopy&) = delete;
  ChildrenCopy& operator=(const ChildrenCopy&) = delete;

  [[nodiscard]] const std::vector<NodeId>& ids() const { return ids_; }

 private:
  static constexpr std::size_t kLargestSpare = 1024;
  static inline thread_local std::vector<std::vector<NodeId>> spares_;
  std::vector<NodeId> ids_;
};

// For positions, which may be negative; extent() is for sides, which may not. Both turn NaN and
// infinity into 0, so a broken layout result does not reach the renderer.
double finite_or_zero(double v) {
  return std::isfinite(v) ? v : 0.0;
}
double extent(double v) {
  return std::isfinite(v) && v > 0 ? v : 0.0;
}
Size sane(Size size) {
  return {extent(size.width), extent(size.height)};
}

}  // namespace

// Reduced motion: none; else the animated update in progress; else the own transition of the node
// or of its nearest ancestor that has one (looked for only while some node has one).
TransitionRef transition_in_force(NodeTree::State& s, NodeId id) {
  if (layout_reduce_motion()) return nullptr;
  if (TransitionRef current = layout_current_animation()) return current;
  if (s.transition_count == 0) return nullptr;
  NodeId at = id;
  // The walk is bounded by the number of live nodes, so it ends even if the parent links form a
  // cycle.
  for (std::size_t guard = 0; guard <= s.nodes.live(); ++guard) {
    Node* node = s.nodes.get(at);
    if (node == nullptr) break;
    if (node->rare().transition) return node->rare().transition;
    if (node->parent.is_null() || node->parent == at) break;
    at = node->parent;
  }
  return nullptr;
}

namespace {

// The tree as a node's layout object sees it. For measure and baseline calls the origin and width
// are 0; for place calls the width is the node's (right-to-left placements mirror across it) and
// the origin where its children are placed from.
class TreeProxy final : public LayoutProxy {
 public:
  TreeProxy(NodeTree& tree, NodeId node, double origin_x = 0, double origin_y = 0, double width = 0)
      : tree_(tree), node_(node), ox_(origin_x), oy_(origin_y), width_(width) {}

  Size measure_child(NodeId child, Proposal proposal) override {
    return measure(tree_, child, proposal);
  }
  void place_child(NodeId child, Rect rect) override {
    // Mirrors within the node's width: in a node 200 wide, a child at x 10 with width 50 goes to
    // 200 - 10 - 50 = 140.
    if (layout_right_to_left()) rect.x = width_ - rect.x - rect.width;
    place(tree_, child, rect, false, ox_, oy_);
  }
  void place_child_unmirrored(NodeId child, Rect rect) override {
    place(tree_, child, rect, false, ox_, oy_);
  }
  LayoutHints child_hints(NodeId child) override {
    Node* node = state().nodes.get(child);
    return node != nullptr ? node->hints : LayoutHints{};
  }
  // Returned by value, so the caller can go on iterating if the tree changes. An unknown node has
  // no children.
  std::vector<NodeId> children(NodeId node) override {
    Node* n = state().nodes.get(node);
    return n != nullptr ? n->children : std::vector<NodeId>{};
  }
  // Asks the renderer how large the node's own widget wants to be. A node without a widget reports
  // an empty size.
  Size native_size(Proposal proposal) override {
    Node* node = state().nodes.get(node_);
    if (node == nullptr || !node->widget) return {};
    WidgetRef widget = node->widget;
    return sane(state().renderer->measure_widget(widget, node->kind, proposal));
  }
  // Answers with the child's baseline at the given size, not with its size.
  std::optional<double> measure_native(NodeId child, double width, double height) override {
    return baseline(tree_, child, width, height);
  }
  void set_size_request(double width, double height) override {
    Node* node = state().nodes.get(node_);
    if (node == nullptr) return;
    node->rare_mut().requested_size = Size{width, height};
    if (WidgetRef widget = node->widget)
      state().renderer->request_widget_size(widget, width, height);
  }
  double native_widget(bool) override { return 0.0; }
  void report_overflow(double, double) override {}
  // The memo is stored on the node, as the proxy itself lives for a single call.
  std::shared_ptr<LayoutMemo> memo() override {
    Node* node = state().nodes.get(node_);
    return node != nullptr ? node->layout_memo : nullptr;
  }
  void keep_memo(std::shared_ptr<LayoutMemo> memo) override {
    if (Node* node = state().nodes.get(node_)) node->layout_memo = std::move(memo);
  }
  std::optional<ChildChanges> child_changes() override {
    const Node* node = state().nodes.get(node_);
    if (node == nullptr) return std::nullopt;
    return ChildChanges{node->child_changes, node->changed_child};
  }
  // Gives a layout what its children's final positions depend on besides their rectangles: the
  // origin, the width to mirror across, the direction, and whether this pass places everything.
  std::optional<PlacementOrigin> placement_origin() override {
    return PlacementOrigin{ox_, oy_, width_, layout_right_to_left(), state().place_all};
  }
  void measure_generations(std::span<const NodeId> children,
                           std::span<std::uint32_t> out) override {
    NodeStore& nodes = state().nodes;
    const std::size_t n = std::min(children.size(), out.size());
    for (std::size_t i = 0; i < n; ++i) {
      const Node* child = nodes.get(children[i]);
      // 0 is reported for a child that is gone or whose measurement is out of date. Entries of
      // `out` beyond the list of children are left untouched.
      out[i] = child != nullptr && !child->measure_invalid ? child->measure_generation : 0;
    }
  }

 private:
  NodeTree::State& state() { return tree_.state(); }
  NodeTree& tree_;
  NodeId node_;
  double ox_, oy_;
  double width_;
};

}  // namespace

std::uint64_t measure_key(std::optional<double> side) {
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  if (!side) return kMax;
  const double tenths = std::round(*side * 10.0);
  if (std::isnan(tenths) || tenths <= 0) return 0;
  // Tested before the cast, since converting a double outside the integer's range is undefined.
  if (tenths >= 18446744073709551616.0) return kMax;  // 2^64
  return static_cast<std::uint64_t>(tenths);
}

// Brings a proposal into the form the rest relies on: a side is either absent or finite and not
// negative. NaN and negative values, minus infinity included, become 0. Plus infinity becomes
// absent, meaning no limit.
Proposal sanitize(Proposal proposal) {
  auto side = [](const std::optional<double>& v) -> std::optional<double> {
    if (!v.has_value()) return std::nullopt;
    const double x = v.value();
    if (std::isnan(x) || x < 0) return 0.0;
    if (std::isinf(x)) return std::nullopt;
    return x;
  };
  return {side(proposal.width), side(proposal.height)};
}

// Returns the node's size for a proposal, from the cache if possible. A node that is missing, has
// no layout object or lies too deep measures as empty. The depth case returns before anything is
// stored, so an empty size caused by nesting is not cached.
Size measure(NodeTree& tree, NodeId id, Proposal proposal) {
  NodeTree::State& s = tree.state();
  proposal = sanitize(proposal);
  const std::uint64_t wk = measure_key(proposal.width);
  const std::uint64_t hk = measure_key(proposal.height);
  Node* node = s.nodes.get(id);
  if (node == nullptr) return {};
  if (!node->measure_invalid) {
    for (const MeasureEntry& e : node->measure_cache) {
      if (e.width_key == wk && e.height_key == hk) return {e.width, e.height};
    }
  }
  Depth depth;
  if (!depth.entered) return {};
  // baseline() checks the invalid flag but not when its cached result was made, so a result from
  // before the invalidation has to be dropped here.
  if (node->measure_invalid) node->baseline_cache = {};
  // An own reference keeps the layout object alive if the call below removes the node or replaces
  // its layout.
  std::shared_ptr<Layout> layout = node->layout;
  const ChildrenCopy children(node->children);
  Size size;
  if (layout) {
    TreeProxy proxy(tree, id);
    size = sane(layout->measure(proxy, children.ids(), proposal));
  }
  node = s.nodes.get(id);
  if (node == nullptr) return size;
  node->settle_measure();
  // At most four proposals are remembered. A fifth empties the cache first, which keeps the lookup
  // short without tracking which entry is oldest.
  if (node->measure_cache.size() >= 4) node->measure_cache.clear();
  node->measure_cache.push_back({wk, hk, size.width, size.height});
  return size;
}

// Finds a node's baseline for a given size. A widget without children is asked through the
// renderer, any other node through its layout object. A result that is not finite counts as no
// baseline.
std::optional<double> baseline(NodeTree& tree, NodeId id, double width, double height) {
  NodeTree::State& s = tree.state();
  const Proposal p = sanitize(Proposal{width, height});
  const std::uint64_t wk = measure_key(p.width);
  const std::uint64_t hk = measure_key(p.height);
  Node* node = s.nodes.get(id);
  if (node == nullptr) return std::nullopt;
  const BaselineCache& cache = node->baseline_cache;
  if (!node->measure_invalid && cache.result && cache.width_key == wk && cache.height_key == hk) {
    return *cache.result;
  }
  Depth depth;
  if (!depth.entered) return std::nullopt;
  // A side that sanitize() left open, such as an infinite width, is passed on as 0 here, because
  // these calls take plain numbers.
  const double w = p.width.value_or(0);
  const double h = p.height.value_or(0);
  std::optional<double> result;
  if (node->widget && node->children.empty()) {
    WidgetRef widget = node->widget;
    result = s.renderer->widget_baseline(widget, node->kind, w, h);
  } else if (std::shared_ptr<Layout> layout = node->layout) {
    const ChildrenCopy children(node->children);
    TreeProxy proxy(tree, id);
    result = layout->baseline(proxy, children.ids(), w, h);
  }
  if (result && !std::isfinite(*result)) result.reset();
  if ((node = s.nodes.get(id)) != nullptr) node->baseline_cache = {wk, hk, result};
  return result;
}

// Gives a node its frame and places its children. `rect` is relative to the origin, and the sum is
// the recorded frame. `top_level` is set for roots and row cells: their frame is recorded and
// their children placed, but their own widget is not moved from here.
void place(NodeTree& tree, NodeId id, Rect rect, bool top_level, double origin_x, double origin_y) {
  NodeTree::State& s = tree.state();
  Node* node = s.nodes.get(id);
  if (node == nullptr) return;
  const double x = finite_or_zero(origin_x + rect.x);
  const double y = finite_or_zero(origin_y + rect.y);
  const double width = extent(rect.width);
  const double height = extent(rect.height);
  const Rect frame{x, y, width, height};
  // A clean node placed exactly where it was keeps its whole subtree: every change that could
  // move a descendant marks the path above it (needs_layout), and an explicit relayout request
  // places everything. (Such a node was laid out before, so it is not too deep to be.)
  if (!s.place_all && !node->needs_layout && node->frame == frame) return;
  Depth depth;
  if (!depth.entered) return;

  if (node->widget && !top_level && node->kind != "lumo.cover") {
    // This test has a tolerance while the one above is exact. A shift of 0.1 still passes down to
    // the children but does not touch this widget. A node without a frame yet always has its
    // widget placed.
    const bool unmoved = node->frame && std::abs(node->frame->x - x) <= kMoveThreshold &&
                         std::abs(node->frame->y - y) <= kMoveThreshold &&
                         std::abs(node->frame->width - width) <= kMoveThreshold &&
                         std::abs(node->frame->height - height) <= kMoveThreshold;
    if (!unmoved) {
      WidgetRef widget = node->widget;
      // Read before the renderer call, as `node` may no longer be valid after it.
      const bool canvas = node->kind == "lumo.canvas";
      s.renderer->place_widget(widget, frame, transition_in_force(s, id));
      if (canvas) dispatch_event(id.bits(), ev::Resized{width, height});
      node = s.nodes.get(id);
      if (node == nullptr) return;
    }
  }

  const std::optional<Rect> previous = node->frame;
  node->frame = frame;
  // Cleared before the children are placed, so a mark set on this node during those calls is not
  // wiped out.
  node->needs_layout = false;
  if (node->kind == "lumo.list" && previous && std::abs(previous->width - width) > kMoveThreshold) {
    // The keys are collected first because remeasuring a row may change the row table that is
    // being walked. Only bound rows are remeasured.
    std::vector<std::uint64_t> bound;
    if (auto it = s.list_states.find(id); it != s.list_states.end()) {
      for (const auto& [key, row] : it->second.rows) {
        if (row.bound) bound.push_back(key);
      }
    }
    for (std::uint64_t key : bound) tree.remeasure_list_row(id, key);
    node = s.nodes.get(id);
    if (node == nullptr) return;
  }

  std::shared_ptr<Layout> layout = node->layout;
  if (!layout) return;
  const ChildrenCopy children(node->children);
  // A widget starts a new coordinate space for its children; a node without one passes its own
  // position on. A child at (5, 5) in a plain node at (20, 30) is placed at (25, 35), but at (5,
  // 5) if that node has a widget.
  const double cx = node->widget ? 0.0 : x;
  const double cy = node->widget ? 0.0 : y;
  TreeProxy proxy(tree, id, cx, cy, width);
  layout->place(proxy, children.ids(), Rect{0, 0, width, height});
}

// Does nothing unless something has marked the layout dirty, so it is cheap to call often.
void layout_if_needed(NodeTree& tree) {
  NodeTree::State& s = tree.state();
  if (!s.layout_dirty) return;
  // Cleared at the start, so a request made during the pass survives it and leads to another one.
  s.layout_dirty = false;
  Depth::warned = false;

  // A destructor resets place_all, so the request ends with this pass even if a call below throws.
  struct EndPass {
    NodeTree::State& s;
    ~EndPass() { s.place_all = false; }
  } end_pass{s};

  // Walks a copy, as layout calls may add or remove roots.
  const std::vector<RootEntry> roots = s.roots;
  for (const RootEntry& root : roots) {
    (void)measure(tree, root.node, Proposal{root.width, root.height});
    place(tree, root.node, Rect{0, 0, root.width, root.height}, true, 0, 0);
  }

  // Rows are checked after the roots because laying out a root can already have handled some of
  // them. A cell still marked here needs a pass of its own.
  auto needs_layout = [&](NodeId cell) {
    const Node* node = s.nodes.get(cell);
    return node != nullptr && node->needs_layout;
  };
  std::vector<std::pair<NodeId, std::uint64_t>> tree_rows, list_rows;
  for (const auto& [owner, entry] : s.tree_states) {
    for (const auto& [key, row] : entry.rows) {
      if (needs_layout(row.cell)) tree_rows.emplace_back(owner, key);
    }
  }
  for (const auto& [owner, entry] : s.list_states) {
    for (const auto& [key, row] : entry.rows) {
      if (row.bound && needs_layout(row.cell)) list_rows.emplace_back(owner, key);
    }
  }
  // Sorted by owner and key, so rows are laid out in the same order whatever order the tables are
  // walked in.
  std::ranges::sort(tree_rows);
  std::ranges::sort(list_rows);
  for (const auto& [owner, key] : tree_rows) tree.remeasure_tree_row(owner, key);
  for (const auto& [owner, key] : list_rows) tree.remeasure_list_row(owner, key);

  // Widgets are released last, when no layout call of this pass can still need them. Taking the
  // list out first means that releases queued by the renderer calls go into a fresh list and wait
  // for the next pass.
  std::vector<PendingRelease> releases = std::exchange(s.pending_releases, {});
  for (PendingRelease& release : releases) {
    s.renderer->renderer_unmount(release.kind, release.widget);
    s.renderer->remove_widget(release.widget);
  }
}

void invalidate_measure(NodeTree& tree, NodeId node) {
  tree.state().invalidate_chain(node);
}

// Marks a node and everything below it for measuring and placing. It uses an explicit stack, so a
// deep tree does not use up the call stack. It does not set layout_dirty: the row functions below
// that use it measure and place the cell themselves right afterwards.
void invalidate_subtree_measure(NodeTree& tree, NodeId root) {
  NodeTree::State& s = tree.state();
  if (Node* node = s.nodes.get(root)) s.forget_measure(root, *node);
  std::vector<NodeId> stack{root};
  while (!stack.empty()) {
    NodeId id = stack.back();
    stack.pop_back();
    Node* node = s.nodes.get(id);
    if (node == nullptr) continue;
    node->measure_invalid = true;
    node->needs_layout = true;
    node->measure_cache.clear();
    node->note_children_changed();
    stack.insert(stack.end(), node->children.begin(), node->children.end());
  }
}

// Marks every node, and also forgets the width each row was laid out at; otherwise a row of
// unchanged width would look up to date to the row functions.
void invalidate_all(NodeTree& tree) {
  NodeTree::State& s = tree.state();
  s.nodes.for_each([](NodeId, Node& node) {
    node.measure_invalid = true;
    node.needs_layout = true;
    node.measure_cache.clear();
    node.note_children_changed();
  });
  for (auto& [id, entry] : s.list_states) {
    for (auto& [key, row] : entry.rows) row.laid_out_width.reset();
  }
  for (auto& [id, entry] : s.tree_states) {
    for (auto& [key, row] : entry.rows) row.laid_out_width.reset();
  }
  s.layout_dirty = true;
}

// Resizes the first root only. An unchanged size returns early, so repeated notifications of the
// same size cause no layout. Calling it on a tree without roots is a programming error and panics.
void set_root_size(NodeTree& tree, double width, double height) {
  NodeTree::State& s = tree.state();
  if (s.roots.empty()) panic("lumo: the tree has no root");
  RootEntry& root = s.roots.front();
  if (root.width == width && root.height == height) return;
  root.width = width;
  root.height = height;
  if (Node* node = s.nodes.get(root.node)) {
    node->needs_layout = true;
    s.forget_measure(root.node, *node);
  }
  s.layout_dirty = true;
}

void add_root(NodeTree& tree, NodeId node, double width, double height) {
  NodeTree::State& s = tree.state();
  // Adding a root twice keeps the first entry with its size.
  if (std::ranges::any_of(s.roots, [&](const RootEntry& r) { return r.node == node; })) return;
  s.roots.push_back({node, width, height});
  s.layout_dirty = true;
}

void remove_root(NodeTree& tree, NodeId node) {
  std::erase_if(tree.state().roots, [&](const RootEntry& r) { return r.node == node; });
}

// Width to lay a row out at: the row's own if it has one, else the list's last frame, else the
// first root's width, which covers a list that has not been placed yet. Without roots it is 0.
double list_row_width(NodeTree& tree, NodeId list, std::uint64_t row_key) {
  NodeTree::State& s = tree.state();
  if (auto it = s.list_states.find(list); it != s.list_states.end()) {
    if (auto row = it->second.rows.find(row_key);
        row != it->second.rows.end() && row->second.width) {
      return *row->second.width;
    }
  }
  if (Node* node = s.nodes.get(list); node != nullptr && node->frame) return node->frame->width;
  return s.roots.empty() ? 0.0 : s.roots.front().width;
}

// Same order of fallbacks as list_row_width, but for the rows of a tree node.
double tree_row_width(NodeTree& tree, NodeId tree_node, std::uint64_t row_key) {
  NodeTree::State& s = tree.state();
  if (auto it = s.tree_states.find(tree_node); it != s.tree_states.end()) {
    if (auto row = it->second.rows.find(row_key);
        row != it->second.rows.end() && row->second.width) {
      return *row->second.width;
    }
  }
  if (Node* node = s.nodes.get(tree_node); node != nullptr && node->frame)
    return node->frame->width;
  return s.roots.empty() ? 0.0 : s.roots.front().width;
}

// Lays out the cell of one bound row and records its height. The cell acts as a root of its own:
// it is placed at (0, 0) as top level, and its position in the list is not set here.
void layout_list_row(NodeTree& tree, NodeId list, std::uint64_t row_key, double width,
                     RowSizing sizing) {
  NodeTree::State& s = tree.state();
  // Looks the row up afresh each time, because measuring the cell can remove the row and leave an
  // earlier pointer dangling.
  auto row_of = [&]() -> ListRow* {
    auto it = s.list_states.find(list);
    if (it == s.list_states.end()) return nullptr;
    auto row = it->second.rows.find(row_key);
    return row == it->second.rows.end() ? nullptr : &row->second;
  };
  ListRow* row = row_of();
  if (row == nullptr || !row->bound) return;
  const NodeId cell = row->cell;
  const bool measured = row->self_sizing || sizing.measured;
  // A new width makes every cached size in the cell useless, so the subtree is invalidated. At the
  // same width, cached sizes are reused.
  if (!row->laid_out_width || *row->laid_out_width != width) {
    invalidate_subtree_measure(tree, cell);
    row->laid_out_width = width;
  }
  const double height =
      measured ? measure(tree, cell, Proposal{width, std::nullopt}).height : sizing.fixed_height;
  if ((row = row_of()) == nullptr) return;
  const std::optional<double> previous = row->height;
  row->height = height;
  // The list widget is told of a height only when it replaces an earlier one and differs by more
  // than the threshold. A change from 40 to 40.2 is recorded but not reported, and so is the first
  // height.
  if (previous && std::abs(*previous - height) > kMoveThreshold) {
    if (Node* node = s.nodes.get(list); node != nullptr && node->widget) {
      WidgetRef widget = node->widget;
      s.renderer->apply_props(widget, "lumo.list",
                              Props(ListOp{ListOp::RowHeight{row_key, height}}), nullptr);
    }
  }
  place(tree, cell, Rect{0, 0, width, height}, true, 0, 0);
  // Needed for rows of fixed height too: their cell is never measured above, so its measure state
  // has to be settled here.
  if (Node* node = s.nodes.get(cell)) node->settle_measure();
}

// Like layout_list_row, with two differences: a height set explicitly on the row comes before the
// measured and fixed ones, and a changed height is not reported to a widget, just stored in
// laid_out_height.
void layout_tree_row(NodeTree& tree, NodeId tree_node, std::uint64_t row_key, double width,
                     RowSizing sizing) {
  NodeTree::State& s = tree.state();
  auto row_of = [&]() -> TreeRow* {
    auto it = s.tree_states.find(tree_node);
    if (it == s.tree_states.end()) return nullptr;
    auto row = it->second.rows.find(row_key);
    return row == it->second.rows.end() ? nullptr : &row->second;
  };
  TreeRow* row = row_of();
  if (row == nullptr) return;
  const NodeId cell = row->cell;
  if (!row->laid_out_width || *row->laid_out_width != width) {
    invalidate_subtree_measure(tree, cell);
    row->laid_out_width = width;
  }
  double height;
  if (row->explicit_height) {
    height = *row->explicit_height;
  } else if (sizing.measured) {
    height = measure(tree, cell, Proposal{width, std::nullopt}).height;
  } else {
    height = sizing.fixed_height;
  }
  if ((row = row_of()) == nullptr) return;
  row->laid_out_height = height;
  place(tree, cell, Rect{0, 0, width, height}, true, 0, 0);
  if (Node* node = s.nodes.get(cell)) node->settle_measure();
}

}  // namespace lumo::core::layout_pass

namespace lumo::core {

std::int32_t clamp_size_request(double side) {
  return round_i32(side);
}

// A custom name wins over the code. The table is indexed by the numeric code, so its order has to
// match that numbering; a code past its end gives "default".
std::string_view cursor_name(const Cursor& cursor) {
  static constexpr std::array<std::string_view, 25> kNames = {
      "default",   "pointer",     "text",         "vertical-text", "crosshair",
      "move",      "grab",        "grabbing",     "not-allowed",   "wait",
      "progress",  "help",        "context-menu", "copy",          "alias",
      "cell",      "zoom-in",     "zoom-out",     "none",          "ns-resize",
      "ew-resize", "nesw-resize", "nwse-resize",  "col-resize",    "row-resize"};
  if (!cursor.custom.empty()) return cursor.custom;
  const std::size_t code = std::to_underlying(cursor.code);
  return code < kNames.size() ? kNames[code] : kNames[0];
}

}  // namespace lumo::core
