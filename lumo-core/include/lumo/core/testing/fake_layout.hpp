#pragma once
// A layout world for headless tests of layout objects: a small tree of fake nodes (leaves with a
// natural size, or nodes with a real layout object) and a LayoutProxy over it that records every
// placement, measurement, size request and overflow report. No element tree and no widget needed.
//
//   testing::FakeLayoutTree t;
//   NodeId a = t.leaf({.natural = {80, 20}});
//   NodeId b = t.leaf({.natural = {60, 20}, .min_width = 10});
//   NodeId row = t.node(std::make_shared<StackLayout>(10, StackAlignment::Start,
//   StackAxis::Horizontal), {a, b}); EXPECT_EQ(t.measure(row, {100, std::nullopt}), (Size{100,
//   20})); t.place(row, {0, 0, 100, 20}); EXPECT_EQ(t.placed(b), (Rect{90, 0, 10, 20}));

#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "lumo/core/layout.hpp"

namespace lumo::core::testing {

// A leaf's answers. Measured with a proposal, a leaf takes its natural size on each side, shrunk
// to a proposed smaller value down to its minimum; `stretch` makes it take any proposed value.
struct FakeLeaf {
  Size natural;
  std::optional<double> min_width;   // default: cannot shrink
  std::optional<double> min_height;  // default: cannot shrink
  bool stretch = false;
  std::optional<double> baseline;  // at any size
};

class FakeLayoutTree {
 public:
  NodeId leaf(FakeLeaf leaf, LayoutHints hints = {});
  NodeId node(std::shared_ptr<Layout> layout, std::vector<NodeId> children, LayoutHints hints = {});
  // An id that names no node: measures (0, 0), has default hints and is never placed.
  [[nodiscard]] static NodeId missing() { return NodeId(0x7FFFFFFF, 1); }

  // Gives a leaf new answers; it and every node above it then answer as changed (see keep_memos).
  void set_leaf(NodeId node, FakeLeaf leaf);

  // Runs a node's layout object (or a leaf's answer) the way the element tree would.
  Size measure(NodeId node, Proposal proposal);
  // Places `node` at `rect` (relative to its parent) and its subtree below it.
  void place(NodeId node, Rect rect);
  std::optional<double> baseline(NodeId node, double width, double height);

  // The rectangle a node was last placed at, relative to its parent; nullopt when never placed.
  [[nodiscard]] std::optional<Rect> placed(NodeId node) const;
  [[nodiscard]] std::size_t placement_count() const { return placement_count_; }
  // Every proposal a node was measured with, in order.
  [[nodiscard]] const std::vector<Proposal>& measured(NodeId node) {
    return nodes_[key(node)].proposals;
  }
  [[nodiscard]] std::optional<Size> size_request(NodeId node) const;
  [[nodiscard]] const std::vector<std::pair<double, double>>& overflows() const {
    return overflows_;
  }

  bool rtl = false;             // mirror place_child
  Size native_size_answer;      // what native_size answers for any node
  double scroll_indicator = 0;  // what native_widget answers
  // Keep each node's layout memo between calls and tell which nodes changed, as the element tree
  // does; off, every call starts without a memo.
  bool keep_memos = false;

 private:
  struct Record {
    std::shared_ptr<Layout> layout;
    std::optional<FakeLeaf> leaf;
    std::vector<NodeId> children;
    LayoutHints hints;
    std::optional<Rect> placed;
    std::optional<Size> size_request;
    std::vector<Proposal> proposals;
    std::uint32_t generation = 1;
    std::shared_ptr<LayoutMemo> memo;
  };
  class Proxy;
  static std::uint32_t key(NodeId node) { return node.index(); }
  Record* find(NodeId node);

  std::map<std::uint32_t, Record> nodes_;
  std::uint32_t next_ = 1;
  std::size_t placement_count_ = 0;
  std::vector<std::pair<double, double>> overflows_;
};

}  // namespace lumo::core::testing
