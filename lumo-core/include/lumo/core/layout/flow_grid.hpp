#pragma once
// Wrapping flows (greedy lines of natural widths, or uniform cells) and the grid (rows of cells in
// columns with spans, filling and two-dimensional alignment). Neither has a baseline.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "lumo/core/layout.hpp"

namespace lumo::core {

struct FlowLine {
  std::size_t first = 0;
  std::size_t end = 0;  // exclusive
  double height = 0;
  friend bool operator==(const FlowLine&, const FlowLine&) = default;
};

struct FlowLines {
  std::vector<Size> sizes;  // one per (flattened) item
  std::vector<FlowLine> lines;
};

// Breaks the (already flattened) items into lines for the proposed width (absent: one line).
[[nodiscard]] FlowLines flow_lines(LayoutProxy& ctx, bool uniform, const std::vector<NodeId>& items,
                                   double spacing, std::optional<double> width);

class FlowLayout final : public Layout {
 public:
  // alignment: vertical placement inside a line, 0 top, 1 and 3 centre, 2 bottom.
  FlowLayout(double spacing, double line_spacing, std::uint8_t alignment, std::uint8_t uniform)
      : spacing_(spacing), line_spacing_(line_spacing), alignment_(alignment), uniform_(uniform) {}

  Size measure(LayoutProxy& ctx, const std::vector<NodeId>& children, Proposal proposal) override;
  void place(LayoutProxy& ctx, const std::vector<NodeId>& children, Rect bounds) override;

 private:
  double spacing_;
  double line_spacing_;
  std::uint8_t alignment_;
  std::uint8_t uniform_;
};

struct GridCell {
  NodeId node;
  std::size_t column = 0;
  std::size_t span = 1;
  LayoutHints hints;
};

struct GridRow {
  std::vector<GridCell> cells;
  bool full_width = false;
  std::uint8_t alignment = 255;  // the row child's row_alignment
};

// What the grid computes for one proposal.
struct GridPlan {
  std::vector<GridRow> rows;
  std::size_t columns = 0;
  std::vector<double> column_x;
  std::vector<double> column_width;
  std::vector<double> row_y;
  std::vector<double> row_height;
  std::vector<std::vector<Size>> cell_sizes;  // [row][cell]
  double width = 0;
  double height = 0;
};

[[nodiscard]] GridPlan grid_plan(LayoutProxy& ctx, const std::vector<NodeId>& children,
                                 Proposal proposal, double row_spacing, double column_spacing);

class GridLayout final : public Layout {
 public:
  GridLayout(double row_spacing, double column_spacing, std::uint8_t alignment)
      : row_spacing_(row_spacing), column_spacing_(column_spacing), alignment_(alignment) {}

  Size measure(LayoutProxy& ctx, const std::vector<NodeId>& children, Proposal proposal) override;
  void place(LayoutProxy& ctx, const std::vector<NodeId>& children, Rect bounds) override;

 private:
  double row_spacing_;
  double column_spacing_;
  std::uint8_t alignment_;  // 0..8 in reading order
};

}  // namespace lumo::core
