#pragma once
// The chart as a piece of the element tree: a `lumo.canvas` node that draws the chart, inside a
// fill node that carries the chart's cursor, gestures and key input, and, when a chart registry in
// context offers a context-menu provider, a layout node with the chart's context menu.
//
//   NodeId chart = pieces::piece(ChartPiece{std::move(description)}).padding(8).build(parent);
//
// The chart's signals, effects, handlers and registry entry belong to the owner current at the
// build; disposing of it ends the chart.

#include <cstdint>
#include <memory>
#include <vector>

#include "lumo/charts/chart_view.hpp"
#include "lumo/charts/description.hpp"
#include "lumo/charts/transition.hpp"
#include "lumo/core/backend_types.hpp"
#include "lumo/core/node_id.hpp"

namespace lumo::charts {

struct ChartPiece {
  ChartDescription description;

  // Builds the chart under `parent` and answers its outermost node: the context-menu node when
  // there is one, else the fill node.
  core::NodeId build(core::NodeId parent) &&;
};

// The frame clock of one node (a window root) over the tree's frame ticks: each callback runs as a
// frame animation of the node until it reports that it has finished or is cancelled.
class NodeFrameClock final : public FrameClock {
 public:
  explicit NodeFrameClock(core::NodeId node) : node_(node) {}
  NodeFrameClock(const NodeFrameClock&) = delete;
  NodeFrameClock& operator=(const NodeFrameClock&) = delete;

  std::uint64_t add_frame_callback(std::function<bool(double)> callback) override;
  void cancel_frame_callback(std::uint64_t id) override;
  // Stops every callback still registered (the chart's owner is going away).
  void cancel_all();

  [[nodiscard]] core::NodeId node() const { return node_; }
  // The callbacks registered and not yet stopped, finished ones included until the next change.
  [[nodiscard]] std::size_t live_callbacks() const { return ids_.size(); }

 private:
  void stop_finished();

  core::NodeId node_;
  std::vector<std::uint64_t> ids_;
};

// The nodes whose focused widgets receive key events (as `KeyPressed` payloads). A node is held
// once however often it is added; removed nodes and nodes of a disposed tree simply never receive
// events.
namespace key_input {
void add(core::NodeId node);
void remove(core::NodeId node);
[[nodiscard]] bool contains(core::NodeId node);
}  // namespace key_input

// The tree cursor of a chart cursor.
[[nodiscard]] core::Cursor to_tree_cursor(ChartCursor cursor);

// The modifier bits of the modifier keys the tree reports.
[[nodiscard]] std::uint32_t current_modifier_bits();

}  // namespace lumo::charts
