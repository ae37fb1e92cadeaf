#pragma once
// An element tree for one test: the thread's core state is reset, a NodeTree with a recording
// renderer is installed with a root widget "w1" of the given size, the harness's ManualLoop feeds
// the posters (and schedules drains as the program does), and the test runs under an owner of its
// own (`scope()`), so the signals and effects it creates are disposed when it ends. At the end the
// tree and the core state are dropped and the root owner is current again. For a fresh reactive
// runtime as well, build the harness inside lumo::testing::isolated.
//
//   testing::TreeHarness h;
//   NodeId label = h.add("lumo.label", h.root(), LabelProps{"Hi"});
//   EXPECT_EQ(h.log().children_of(h.root_widget()), "w2");

#include <memory>
#include <string_view>

#include "lumo/core/node_tree.hpp"
#include "lumo/core/testing/manual_loop.hpp"
#include "lumo/core/testing/recording_renderer.hpp"

namespace lumo::core::testing {

class TreeHarness {
 public:
  explicit TreeHarness(double width = 800, double height = 600);
  ~TreeHarness();
  TreeHarness(const TreeHarness&) = delete;
  TreeHarness& operator=(const TreeHarness&) = delete;

  [[nodiscard]] RendererLog& log() { return *log_; }
  [[nodiscard]] ManualLoop& loop() { return loop_; }
  // The owner current while the test runs.
  [[nodiscard]] OwnerKey scope() const { return scope_; }
  [[nodiscard]] NodeId root() const { return root_; }
  [[nodiscard]] FakeWidget* root_widget() const { return root_widget_; }
  // The installed tree, for direct calls (not while a tree access function holds the slot).
  [[nodiscard]] NodeTree& tree() { return *tree_; }
  // The widget of a node, or nullptr.
  [[nodiscard]] FakeWidget* widget(NodeId node) const { return log_->widget_of(node.bits()); }

  // Creates a node of `kind` (with a widget unless the kind is widgetless) under the current owner
  // and appends it to `parent` (not attached when `parent` is absent). The layout object is the
  // caller's, or one that measures nothing and places nothing.
  NodeId add(std::string_view kind, std::optional<NodeId> parent, Props props = {},
             std::shared_ptr<Layout> layout = nullptr, bool size_boundary = false);
  // A logical node (kind lumo.layout, no widget) appended to `parent`.
  NodeId add_logical(std::optional<NodeId> parent, std::shared_ptr<Layout> layout = nullptr);

 private:
  ManualLoop loop_;
  std::shared_ptr<RendererLog> log_;
  FakeWidget* root_widget_ = nullptr;
  NodeTree* tree_ = nullptr;
  NodeId root_;
  OwnerKey scope_;
};

}  // namespace lumo::core::testing
