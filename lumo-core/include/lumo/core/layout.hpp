#pragma once
// Geometry in points, the per-node layout hints, and the interfaces of a node's layout object and
// of the tree view it measures and places its children through.

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "lumo/core/node_id.hpp"

namespace lumo::core {

struct Size {
  double width = 0;
  double height = 0;
  friend bool operator==(const Size&, const Size&) = default;
};

// A size proposal: an absent side means "unconstrained".
struct Proposal {
  std::optional<double> width;
  std::optional<double> height;
  friend bool operator==(const Proposal&, const Proposal&) = default;
};

struct Rect {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
  friend bool operator==(const Rect&, const Rect&) = default;
};

// Hints that the parent's layout object reads. `grid_row` can only be set by a packed update;
// `edge_to_edge` is the copy flag that copy_node_flag carries from a piece to its decorator.
struct LayoutHints {
  std::uint16_t column_span = 0;
  std::uint8_t cell_alignment = 255;  // 255 = unset
  std::uint8_t row_alignment = 255;   // 255 = unset
  bool grid_row = false;
  bool fill_width = false;
  bool fill_height = false;
  bool fill_rest = false;
  bool spacer = false;
  bool flatten = false;
  bool edge_to_edge = false;
  friend bool operator==(const LayoutHints&, const LayoutHints&) = default;
};

// What a layout object remembers about one node's children from one call to the next (their
// sizes, say), so that a pass after a small change asks again only the children that changed.
// The tree keeps one per node for the node's layout object; a layout object shared by several
// nodes therefore never mixes their children.
class LayoutMemo {
 public:
  virtual ~LayoutMemo() = default;
};

// What a tree counts of the changes below one node: `count` moves each time one of the node's
// children may start to answer measure or baseline questions differently or must be placed again
// even where it stands, by one when that one child is `last`, by more when a change touched
// several children at once. A memo that saw the
// count in one call learns in the next which of its children to ask about again (none, `last`,
// or all). The count wraps; a memo never waits for 2^32 changes between two calls.
struct ChildChanges {
  std::uint32_t count = 0;
  NodeId last;
};

// Where a node's children land when placed: a child placed at the same rect from an equal origin
// gets the same frame. `everything` is set while the tree places every node even where it stands.
struct PlacementOrigin {
  double x = 0;
  double y = 0;
  double width = 0;  // what right-to-left placement mirrors across
  bool mirrored = false;
  bool everything = false;
  friend bool operator==(const PlacementOrigin&, const PlacementOrigin&) = default;
};

// The tree as a layout object sees it while it measures or places one node.
class LayoutProxy {
 public:
  virtual Size measure_child(NodeId child, Proposal proposal) = 0;
  // `rect` is relative to the node; x is mirrored under a right-to-left layout direction.
  virtual void place_child(NodeId child, Rect rect) = 0;
  virtual void place_child_unmirrored(NodeId child, Rect rect) = 0;
  virtual LayoutHints child_hints(NodeId child) = 0;
  virtual std::vector<NodeId> children(NodeId node) = 0;
  virtual Size native_size(Proposal proposal) = 0;
  virtual std::optional<double> measure_native(NodeId child, double width, double height) = 0;
  virtual void set_size_request(double width, double height) = 0;
  virtual double native_widget(bool vertical_axis) = 0;
  virtual void report_overflow(double needed, double available) = 0;

  // The memo kept for the node being laid out: null until the layout object keeps one, and always
  // null from a tree that keeps none (the default). Held by the caller for the length of a call,
  // since a node may go away while its children are placed.
  virtual std::shared_ptr<LayoutMemo> memo() { return nullptr; }
  // Keeps `memo` for the node being laid out, replacing the one before; ignored by default.
  virtual void keep_memo(std::shared_ptr<LayoutMemo> /*memo*/) {}
  // For each child, a number that stays the same as long as the child answers every measure and
  // baseline question as it did: 0 when it waits to be measured again, is missing or the tree
  // does not tell (the default), so that an answer remembered under 0 is never trusted.
  // `out` has one place per child.
  virtual void measure_generations(std::span<const NodeId> /*children*/,
                                   std::span<std::uint32_t> out) {
    std::ranges::fill(out, 0u);
  }
  // The changes counted under the node being laid out; none from a tree that does not count them
  // (the default), so that a memo asks about every child.
  virtual std::optional<ChildChanges> child_changes() { return std::nullopt; }
  // Where the children of the node being placed land; none from a tree that does not tell (the
  // default), so that every child is placed.
  virtual std::optional<PlacementOrigin> placement_origin() { return std::nullopt; }

 protected:
  ~LayoutProxy() = default;
};

// A node's layout object, shared by the node and whoever created it.
class Layout {
 public:
  virtual ~Layout() = default;
  virtual Size measure(LayoutProxy& ctx, const std::vector<NodeId>& children,
                       Proposal proposal) = 0;
  virtual void place(LayoutProxy& ctx, const std::vector<NodeId>& children, Rect bounds) = 0;
  virtual std::optional<double> baseline(LayoutProxy& /*ctx*/,
                                         const std::vector<NodeId>& /*children*/, double /*width*/,
                                         double /*height*/) {
    return std::nullopt;
  }
};

// Measures as its first child and places it at its measured size in the leading top corner; the
// layout of window roots.
class TopLeadingLayout final : public Layout {
 public:
  Size measure(LayoutProxy& ctx, const std::vector<NodeId>& children, Proposal proposal) override;
  void place(LayoutProxy& ctx, const std::vector<NodeId>& children, Rect bounds) override;
};

// A layout object without behaviour: measures as zero and places nothing.
class PassiveLayout final : public Layout {
 public:
  Size measure(LayoutProxy&, const std::vector<NodeId>&, Proposal) override { return {}; }
  void place(LayoutProxy&, const std::vector<NodeId>&, Rect) override {}
};

}  // namespace lumo::core
