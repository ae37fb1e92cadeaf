/*
 * An in-memory node tree that runs Layout objects against canned native answers and records what
 * they do. Measure, place and baseline look up a node's record, then either answer from the leaf's
 * fixed numbers or hand the node's layout a Proxy. The Proxy sends child calls back into the tree,
 * so one call on a parent recurses as deep as its layouts ask. Proposals, rects and size requests
 * stay in the records for later queries.
 */
#include "lumo/core/testing/fake_layout.hpp"

#include <algorithm>
#include <cmath>

namespace lumo::core::testing {

// Built on the stack for one layout call and bound to the node being laid out. It holds ids and
// looks records up afresh on each call, so unknown ids yield empty answers.
class FakeLayoutTree::Proxy final : public LayoutProxy {
 public:
  Proxy(FakeLayoutTree& tree, NodeId node, double width)
      : tree_(tree), node_(node), width_(width) {}

  Size measure_child(NodeId child, Proposal proposal) override {
    return tree_.measure(child, proposal);
  }
  void place_child(NodeId child, Rect rect) override {
    // Flips x within the parent's width: at width 100, a child at x 10 and 30 wide lands at 60.
    // Only place() supplies a real width; measure and baseline build their proxy with 0.
    if (tree_.rtl) rect.x = width_ - rect.x - rect.width;
    tree_.place(child, rect);
  }
  void place_child_unmirrored(NodeId child, Rect rect) override { tree_.place(child, rect); }
  LayoutHints child_hints(NodeId child) override {
    Record* r = tree_.find(child);
    return r != nullptr ? r->hints : LayoutHints{};
  }
  std::vector<NodeId> children(NodeId node) override {
    Record* r = tree_.find(node);
    return r != nullptr ? r->children : std::vector<NodeId>{};
  }
  Size native_size(Proposal) override { return tree_.native_size_answer; }
  std::optional<double> measure_native(NodeId child, double width, double height) override {
    return tree_.baseline(child, width, height);
  }
  void set_size_request(double width, double height) override {
    if (Record* r = tree_.find(node_)) r->size_request = Size{width, height};
  }
  double native_widget(bool) override { return tree_.scroll_indicator; }
  void report_overflow(double needed, double available) override {
    tree_.overflows_.emplace_back(needed, available);
  }
  std::shared_ptr<LayoutMemo> memo() override {
    Record* r = tree_.find(node_);
    return r != nullptr && tree_.keep_memos ? r->memo : nullptr;
  }
  void keep_memo(std::shared_ptr<LayoutMemo> memo) override {
    if (Record* r = tree_.find(node_); r != nullptr && tree_.keep_memos) r->memo = std::move(memo);
  }
  void measure_generations(std::span<const NodeId> children,
                           std::span<std::uint32_t> out) override {
    for (std::size_t i = 0; i < children.size() && i < out.size(); ++i) {
      Record* r = tree_.find(children[i]);
      // With memos off every generation reads 0, matching memo(), which then returns null.
      out[i] = r != nullptr && tree_.keep_memos ? r->generation : 0;
    }
  }

 private:
  FakeLayoutTree& tree_;
  NodeId node_;
  double width_;
};

NodeId FakeLayoutTree::leaf(FakeLeaf leaf, LayoutHints hints) {
  NodeId id(next_++, 1);
  nodes_[key(id)] = Record{nullptr, leaf, {}, hints, std::nullopt, std::nullopt, {}};
  return id;
}

NodeId FakeLayoutTree::node(std::shared_ptr<Layout> layout, std::vector<NodeId> children,
                            LayoutHints hints) {
  NodeId id(next_++, 1);
  nodes_[key(id)] = Record{
      std::move(layout), std::nullopt, std::move(children), hints, std::nullopt, std::nullopt, {}};
  return id;
}

void FakeLayoutTree::set_leaf(NodeId node, FakeLeaf leaf) {
  Record* r = find(node);
  if (r == nullptr) return;
  r->leaf = leaf;
  // Walks up by searching the parents' lists: the fake world keeps no parent links.
  std::vector<NodeId> changed{node};
  // Bumps the node, then each ancestor, so a change in a leaf also shows in the generations of the
  // containers above it. A node reached by two paths is bumped twice, and the tree must hold no
  // cycles or the walk would not end.
  while (!changed.empty()) {
    const NodeId at = changed.back();
    changed.pop_back();
    if (Record* c = find(at)) ++c->generation;
    for (auto& [k, record] : nodes_) {
      if (std::ranges::find(record.children, at) != record.children.end()) {
        changed.push_back(NodeId(k, 1));
      }
    }
  }
}

FakeLayoutTree::Record* FakeLayoutTree::find(NodeId node) {
  auto it = nodes_.find(key(node));
  return it != nodes_.end() ? &it->second : nullptr;
}

namespace {

// With natural 100 and minimum 40, a proposal of 150 gives 100, 70 gives 70 and 20 gives 40.
// Without a minimum the side never shrinks below natural, while a stretching side takes any
// proposal as it is.
double side(double natural, std::optional<double> minimum, bool stretch,
            std::optional<double> proposed) {
  if (!proposed) return natural;
  if (stretch) return *proposed;
  if (*proposed >= natural) return natural;
  return std::fmax(*proposed, minimum.value_or(natural));
}

}  // namespace

Size FakeLayoutTree::measure(NodeId node, Proposal proposal) {
  Record* r = find(node);
  if (r == nullptr) return {};
  // Logged before the leaf check, so repeated measures of leaves and containers all appear in call
  // order.
  r->proposals.push_back(proposal);
  if (r->leaf) {
    const FakeLeaf& l = *r->leaf;
    return {side(l.natural.width, l.min_width, l.stretch, proposal.width),
            side(l.natural.height, l.min_height, l.stretch, proposal.height)};
  }
  if (!r->layout) return {};
  Proxy proxy(*this, node, 0);
  std::vector<NodeId> children = r->children;
  return r->layout->measure(proxy, children, proposal);
}

void FakeLayoutTree::place(NodeId node, Rect rect) {
  Record* r = find(node);
  if (r == nullptr) return;
  r->placed = rect;
  ++placement_count_;
  if (!r->layout) return;
  Proxy proxy(*this, node, rect.width);
  std::vector<NodeId> children = r->children;
  std::shared_ptr<Layout> layout = r->layout;
  // Children are laid out from a zero origin, so stored rects are relative to the parent: a child
  // at x 10 stays 10 wherever its parent sits.
  layout->place(proxy, children, Rect{0, 0, rect.width, rect.height});
}

std::optional<double> FakeLayoutTree::baseline(NodeId node, double width, double height) {
  Record* r = find(node);
  if (r == nullptr) return std::nullopt;
  if (r->leaf) return r->leaf->baseline;
  if (!r->layout) return std::nullopt;
  Proxy proxy(*this, node, 0);
  std::vector<NodeId> children = r->children;
  return r->layout->baseline(proxy, children, width, height);
}

std::optional<Rect> FakeLayoutTree::placed(NodeId node) const {
  auto it = nodes_.find(key(node));
  // Empty for an unknown node as well as for one not yet placed.
  return it != nodes_.end() ? it->second.placed : std::nullopt;
}

std::optional<Size> FakeLayoutTree::size_request(NodeId node) const {
  auto it = nodes_.find(key(node));
  return it != nodes_.end() ? it->second.size_request : std::nullopt;
}

}  // namespace lumo::core::testing
