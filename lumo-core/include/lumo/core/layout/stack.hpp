#pragma once
// The stack layout (children one after another along one axis) and the two routines that the flow,
// grid and single-child layouts share with it: flattening transparent children and collecting
// child baselines.

#include <cstdint>
#include <optional>
#include <vector>

#include "lumo/core/layout.hpp"

namespace lumo::core {

// Cross-axis alignment of a stack or row.
enum class StackAlignment : std::uint8_t { Start = 0, Center = 1, End = 2, Baseline = 3 };
enum class StackAxis : std::uint8_t { Vertical = 0, Horizontal = 1 };

// The children with every `flatten` child replaced by its own children, recursively, in order.
// Walks with an explicit stack, so deep chains of transparent nodes cannot exhaust the call stack.
[[nodiscard]] std::vector<NodeId> flatten_children(LayoutProxy& ctx,
                                                   const std::vector<NodeId>& children);

// One optional baseline per (child, size) pair: the child's baseline at that size.
[[nodiscard]] std::vector<std::optional<double>> child_baselines(
    LayoutProxy& ctx, const std::vector<NodeId>& children, const std::vector<Size>& sizes);

// Children top to bottom (vertical) or leading to trailing (horizontal), `spacing` points apart,
// aligned across the axis. Immutable once built; it keeps nothing between calls.
class StackLayout final : public Layout {
 public:
  StackLayout(double spacing, StackAlignment alignment, StackAxis axis)
      : spacing_(spacing), alignment_(alignment), axis_(axis) {}

  Size measure(LayoutProxy& ctx, const std::vector<NodeId>& children, Proposal proposal) override;
  void place(LayoutProxy& ctx, const std::vector<NodeId>& children, Rect bounds) override;
  std::optional<double> baseline(LayoutProxy& ctx, const std::vector<NodeId>& children,
                                 double width, double height) override;

  [[nodiscard]] double spacing() const { return spacing_; }
  [[nodiscard]] StackAlignment alignment() const { return alignment_; }
  [[nodiscard]] bool horizontal() const { return axis_ == StackAxis::Horizontal; }

  // The sizes of the (already flattened) children for a proposal, after shrinking, the rest list
  // and the flexible shares.
  [[nodiscard]] std::vector<Size> measure_children(LayoutProxy& ctx,
                                                   const std::vector<NodeId>& children,
                                                   Proposal proposal) const;

 private:
  double spacing_;
  StackAlignment alignment_;
  StackAxis axis_;  // any value but Horizontal counts as vertical
};

}  // namespace lumo::core
