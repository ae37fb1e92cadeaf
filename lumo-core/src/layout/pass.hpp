#pragma once
// The layout pass over NodeTree's state: measure and baseline caches, placement of widgets,
// window roots, list and tree rows, and the release of disposed widgets. The NodeTree operations
// of the layout family call these; layout objects reach them only through the proxy.

#include <cstdint>
#include <optional>

#include "lumo/core/layout.hpp"
#include "lumo/core/node_tree.hpp"

namespace lumo::core::layout_pass {

// Nesting deeper than this is not laid out (a warning says so once per pass): each level costs a
// few stack frames inside the layout objects, so an unbounded depth could exhaust the stack.
inline constexpr std::size_t kMaxDepth = 400;

// Key of a proposal side in tenths of a point: round(v × 10) half away from zero, negative taken
// as 0, saturated to the u64 range; NaN keys as 0 and an absent side as the maximum.
[[nodiscard]] std::uint64_t measure_key(std::optional<double> side);

// A proposal as the pass hands it on: NaN and negative sides become 0 and +∞ becomes absent, so
// that proposals with equal keys mean the same thing.
[[nodiscard]] Proposal sanitize(Proposal proposal);

// The transition a widget moves or animates with.
[[nodiscard]] TransitionRef transition_in_force(NodeTree::State& state, NodeId node);

[[nodiscard]] Size measure(NodeTree& tree, NodeId node, Proposal proposal);
[[nodiscard]] std::optional<double> baseline(NodeTree& tree, NodeId node, double width,
                                             double height);
void place(NodeTree& tree, NodeId node, Rect rect, bool top_level, double origin_x,
           double origin_y);

void layout_if_needed(NodeTree& tree);
void invalidate_measure(NodeTree& tree, NodeId node);
void invalidate_all(NodeTree& tree);
void set_root_size(NodeTree& tree, double width, double height);
void add_root(NodeTree& tree, NodeId node, double width, double height);
void remove_root(NodeTree& tree, NodeId node);
// Marks a node's whole subtree for re-measuring (a work list, not recursion).
void invalidate_subtree_measure(NodeTree& tree, NodeId node);

// How a list or tree lays out its rows when a row does not measure itself.
struct RowSizing {
  bool measured = true;
  double fixed_height = 0;
};

// Lays out one row of a list (only a bound row) or tree at `width` and records its height.
void layout_list_row(NodeTree& tree, NodeId list, std::uint64_t row_key, double width,
                     RowSizing sizing);
void layout_tree_row(NodeTree& tree, NodeId tree_node, std::uint64_t row_key, double width,
                     RowSizing sizing);

// The width a row is measured at: its stored width, else the list's frame width, else the first
// root's width.
[[nodiscard]] double list_row_width(NodeTree& tree, NodeId list, std::uint64_t row_key);
[[nodiscard]] double tree_row_width(NodeTree& tree, NodeId tree_node, std::uint64_t row_key);

}  // namespace lumo::core::layout_pass
