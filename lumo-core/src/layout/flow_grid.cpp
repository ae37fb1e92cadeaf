/*
 * Implements a wrapping flow layout and a grid layout. In both, measure and place go through one
 * shared planning function (flow_lines or grid_plan), so the size reported and the positions given
 * follow the same rules. The plan is not kept between the two calls: place computes it again from
 * the final bounds. Children are flattened first, and a plan without items or rows gives an empty
 * size and places nothing.
 */
#include "lumo/core/layout/flow_grid.hpp"

#include <algorithm>
#include <cmath>

#include "geometry.hpp"
#include "lumo/core/layout/stack.hpp"

namespace lumo::core {
namespace {

using layout_math::max;
using layout_math::min;

// Share of the spare height that goes above an item: 0 puts it at the top, 0.5 in the middle, 1 at
// the bottom. Unknown values count as top.
double line_factor(std::uint8_t alignment) {
  switch (alignment) {
    case 1:
    case 3: return 0.5;
    case 2: return 1.0;
    default: return 0.0;
  }
}

// Reading-order factors 0..8; anything above 8 counts as the leading top corner.
double horizontal_factor(unsigned value) {
  return value > 8 ? 0.0 : layout_math::factor(value % 3);
}
double vertical_factor(unsigned value) {
  return value > 8 ? 0.0 : layout_math::factor(value / 3);
}

// The test for n > 1 also keeps n - 1 from wrapping around when n is 0.
double gaps(double spacing, std::size_t n) {
  return n > 1 ? spacing * static_cast<double>(n - 1) : 0.0;
}

}  // namespace

// Splits the items into lines, each a half-open index range with the height of its tallest item.
// Sizes are returned in item order. With `uniform` every item gets the same cell width; otherwise
// items keep their natural width and wrap greedily.
FlowLines flow_lines(LayoutProxy& ctx, bool uniform, const std::vector<NodeId>& items,
                     double spacing, std::optional<double> width) {
  FlowLines out;
  const std::size_t n = items.size();
  out.sizes.reserve(n);
  for (NodeId item : items) out.sizes.push_back(ctx.measure_child(item, Proposal{}));
  if (n == 0) return out;

  if (!uniform) {
    // With no width to wrap at, everything goes on one line.
    if (!width) {
      double height = 0;
      for (const Size& s : out.sizes) height = max(height, s.height);
      out.lines.push_back({0, n, height});
      return out;
    }
    std::size_t first = 0;
    double x = out.sizes[0].width;
    double height = out.sizes[0].height;
    for (std::size_t i = 1; i < n; ++i) {
      const double next = x + spacing + out.sizes[i].width;
      // Half a unit of overshoot is tolerated, so rounding in the sum does not push an item to a
      // new line. With a width of 100, a line of 100.4 stays whole and one of 100.6 breaks. The
      // first item of a line is never tested, so an item wider than the line gets a line of its
      // own.
      if (next > *width + 0.5) {
        out.lines.push_back({first, i, height});
        first = i;
        x = out.sizes[i].width;
        height = out.sizes[i].height;
      } else {
        x = next;
        height = max(height, out.sizes[i].height);
      }
    }
    out.lines.push_back({first, n, height});
    return out;
  }

  // Example: widest item 30, spacing 10, width 100. floor((100 + 10) / (30 + 10)) gives 2 columns;
  // adding the spacing to the width makes up for the last column having no gap after it. If any
  // child fills, the cells grow to (100 - 10) / 2 = 45, otherwise they stay 30.
  double widest = 0;
  bool any_fill = false;
  for (std::size_t i = 0; i < n; ++i) {
    widest = max(widest, out.sizes[i].width);
    any_fill = any_fill || ctx.child_hints(items[i]).fill_width;
  }
  // Without a width, or when every item is zero wide, all the items share one line.
  std::size_t columns = n;
  double cell = widest;
  if (width) {
    if (widest > 0) {
      // Computed in floating point and bounded by the item count before the conversion, so an
      // infinite or NaN width cannot produce an out-of-range integer.
      double fit = max(std::floor((*width + spacing) / (widest + spacing)), 1.0);
      columns = static_cast<std::size_t>(min(fit, static_cast<double>(n)));
    }
    if (any_fill) {
      const double c = static_cast<double>(columns);
      cell = max((*width - spacing * (c - 1)) / c, widest);
    }
    // Matters when one column remains and the widest item does not fit: the cell shrinks to the
    // width instead of overflowing it.
    cell = min(cell, *width);
  }
  for (std::size_t i = 0; i < n; ++i) {
    // Measured again because the height can depend on the cell width, for instance when text
    // wraps.
    out.sizes[i] = Size{cell, ctx.measure_child(items[i], Proposal{cell, std::nullopt}).height};
  }
  for (std::size_t first = 0; first < n; first += columns) {
    const std::size_t end = std::min(first + columns, n);
    double height = 0;
    for (std::size_t i = first; i < end; ++i) height = max(height, out.sizes[i].height);
    out.lines.push_back({first, end, height});
  }
  return out;
}

Size FlowLayout::measure(LayoutProxy& ctx, const std::vector<NodeId>& children, Proposal proposal) {
  const std::vector<NodeId> items = flatten_children(ctx, children);
  if (items.empty()) return {};
  const FlowLines lines = flow_lines(ctx, uniform_ == 1, items, spacing_, proposal.width);
  double width = 0;
  // An offered width is reported in full, even when the lines are shorter. Without one, the single
  // line's item widths and gaps are added up.
  if (proposal.width) {
    width = *proposal.width;
  } else {
    for (const Size& s : lines.sizes) width += s.width;
    width += gaps(spacing_, items.size());
  }
  double height = gaps(line_spacing_, lines.lines.size());
  for (const FlowLine& line : lines.lines) height += line.height;
  return {width, height};
}

void FlowLayout::place(LayoutProxy& ctx, const std::vector<NodeId>& children, Rect bounds) {
  const std::vector<NodeId> items = flatten_children(ctx, children);
  if (items.empty()) return;
  // Lines are broken again at the final width, which may differ from the one proposed to measure.
  const FlowLines lines = flow_lines(ctx, uniform_ == 1, items, spacing_, bounds.width);
  const double factor = line_factor(alignment_);
  double y = 0;
  for (const FlowLine& line : lines.lines) {
    double x = 0;
    for (std::size_t i = line.first; i < line.end; ++i) {
      const Size size = lines.sizes[i];
      ctx.place_child(items[i], Rect{x, y + max((line.height - size.height) * factor, 0.0),
                                     size.width, size.height});
      x += size.width + spacing_;
    }
    y += line.height + line_spacing_;
  }
}

namespace {

// Columns a cell covers, cut at the column count.
std::size_t covered(const GridCell& cell, std::size_t columns) {
  // The comparison comes first because columns - cell.column is unsigned and would wrap for a cell
  // that starts past the last column.
  return cell.column >= columns ? 0 : std::min(cell.span, columns - cell.column);
}

// Width a cell may use: its columns plus the gaps between them, since a spanning cell also covers
// those. Columns of 40 and 60 with spacing 10 give 110. A full-width row takes the whole plan
// width, which can exceed the sum of the columns.
double area_width(const GridPlan& plan, const GridRow& row, const GridCell& cell,
                  double column_spacing) {
  if (row.full_width) return plan.width;
  const std::size_t n = covered(cell, plan.columns);
  double width = gaps(column_spacing, n);
  for (std::size_t j = cell.column; j < cell.column + n; ++j) width += plan.column_width[j];
  return width;
}

}  // namespace

// Works out the whole grid in numbered steps, each using the results of the earlier ones: widths
// must be final before heights are measured, and heights before offsets are added up. Children
// hinted as grid rows are split into cells; any other child becomes a row of its own across all
// columns.
GridPlan grid_plan(LayoutProxy& ctx, const std::vector<NodeId>& children, Proposal proposal,
                   double row_spacing, double column_spacing) {
  GridPlan plan;
  const std::optional<double> W = proposal.width;
  const std::optional<double> H = proposal.height;

  // 1. Rows and the column count.
  for (NodeId child : flatten_children(ctx, children)) {
    LayoutHints hints = ctx.child_hints(child);
    GridRow row;
    if (hints.grid_row) {
      row.alignment = hints.row_alignment;
      std::size_t column = 0;
      for (NodeId cell : flatten_children(ctx, ctx.children(child))) {
        LayoutHints cell_hints = ctx.child_hints(cell);
        // A span of 0 counts as 1, so every cell moves the column on and cell.column stays below
        // the column count.
        const std::size_t span = std::max<std::size_t>(cell_hints.column_span, 1);
        row.cells.push_back({cell, column, span, cell_hints});
        column += span;
      }
      plan.columns = std::max(plan.columns, column);
    } else {
      row.full_width = true;
      row.cells.push_back({child, 0, 1, hints});
    }
    plan.rows.push_back(std::move(row));
  }
  if (plan.rows.empty()) return plan;
  plan.columns = std::max<std::size_t>(plan.columns, 1);
  // The span of a full-width row can be set only now, when the longest row is known.
  for (GridRow& row : plan.rows) {
    if (row.full_width) row.cells.front().span = plan.columns;
  }

  // 2. Natural and filling column widths.
  std::vector<double> natural(plan.columns, 0.0), fill_width(plan.columns, 0.0);
  std::vector<bool> filling(plan.columns, false);
  for (const GridRow& row : plan.rows) {
    if (row.full_width) continue;
    for (const GridCell& cell : row.cells) {
      if (cell.hints.spacer || cell.span != 1) continue;
      if (cell.hints.fill_width) {
        filling[cell.column] = true;
        // The natural width of a filling cell is needed only when no width is offered; otherwise
        // step 4 gives its column a share of the offered width and the measurement would be
        // wasted.
        if (!W) {
          fill_width[cell.column] =
              max(fill_width[cell.column], ctx.measure_child(cell.node, Proposal{}).width);
        }
      } else {
        natural[cell.column] =
            max(natural[cell.column], ctx.measure_child(cell.node, Proposal{}).width);
      }
    }
  }
  // Spanning cells that fill mark their columns before the next loop runs, because that loop gives
  // excess width to filling columns first.
  for (const GridRow& row : plan.rows) {
    if (row.full_width) continue;
    for (const GridCell& cell : row.cells) {
      if (cell.hints.spacer || cell.span <= 1 || !cell.hints.fill_width) continue;
      for (std::size_t j = cell.column; j < cell.column + covered(cell, plan.columns); ++j) {
        filling[j] = true;
      }
    }
  }
  for (const GridRow& row : plan.rows) {
    if (row.full_width) continue;
    for (const GridCell& cell : row.cells) {
      if (cell.hints.spacer || cell.span <= 1 || cell.hints.fill_width) continue;
      const double width = ctx.measure_child(cell.node, Proposal{}).width;
      const std::size_t n = covered(cell, plan.columns);
      if (n == 0) continue;
      // Example: a cell of natural width 130 spans columns of 40 and 60 with spacing 10. They
      // already give 110, so the missing 20 is split and the columns become 50 and 70. If just one
      // of them is filling, it takes all 20. Raised widths are seen by later spanning cells, so
      // row order matters.
      double have = gaps(column_spacing, n);
      std::size_t fillers = 0;
      for (std::size_t j = cell.column; j < cell.column + n; ++j) {
        have += natural[j];
        if (filling[j]) ++fillers;
      }
      if (width <= have) continue;
      const double excess = (width - have) / static_cast<double>(fillers != 0 ? fillers : n);
      for (std::size_t j = cell.column; j < cell.column + n; ++j) {
        if (fillers == 0 || filling[j]) natural[j] += excess;
      }
    }
  }

  // 3. Full-width rows.
  double widest_full = 0;
  bool full_fills = false;
  for (const GridRow& row : plan.rows) {
    if (!row.full_width) continue;
    const GridCell& cell = row.cells.front();
    if (cell.hints.fill_width) full_fills = true;
    if (cell.hints.spacer || cell.hints.fill_width) continue;
    widest_full = max(widest_full, ctx.measure_child(cell.node, Proposal{}).width);
  }

  // 4. Column widths.
  const bool any_filling = std::ranges::find(filling, true) != filling.end();
  plan.column_width.assign(plan.columns, 0.0);
  if (any_filling && W) {
    double others = 0;
    std::size_t fillers = 0;
    for (std::size_t j = 0; j < plan.columns; ++j) {
      if (filling[j]) {
        ++fillers;
      } else {
        others += natural[j];
      }
    }
    // Example: width 300, three columns, spacing 10, one fixed column of 100. The two filling
    // columns get (300 - 100 - 20) / 2 = 90 each. When the fixed columns already use up the width,
    // the share is 0, not negative. The divisor is at least 1, since some column is filling here.
    const double share =
        max(*W - others - gaps(column_spacing, plan.columns), 0.0) / static_cast<double>(fillers);
    for (std::size_t j = 0; j < plan.columns; ++j) {
      plan.column_width[j] = filling[j] ? share : natural[j];
    }
  } else {
    for (std::size_t j = 0; j < plan.columns; ++j) {
      plan.column_width[j] = filling[j] ? max(fill_width[j], natural[j]) : natural[j];
    }
  }

  // 5. Total width.
  double content = gaps(column_spacing, plan.columns);
  for (double w : plan.column_width) content += w;
  content = max(content, widest_full);
  // The offered width is taken over only if something fills; otherwise the grid stays as wide as
  // its content.
  plan.width = ((any_filling || full_fills) && W) ? *W : content;

  // 6. Row heights.
  plan.row_height.assign(plan.rows.size(), 0.0);
  plan.cell_sizes.resize(plan.rows.size());
  std::vector<bool> row_fills(plan.rows.size(), false);
  for (std::size_t r = 0; r < plan.rows.size(); ++r) {
    const GridRow& row = plan.rows[r];
    for (const GridCell& cell : row.cells) {
      Size size;
      if (!cell.hints.spacer) {
        size = ctx.measure_child(
            cell.node, Proposal{area_width(plan, row, cell, column_spacing), std::nullopt});
      }
      // Spacers store an empty size too, so that cell_sizes[r][c] keeps matching row.cells[c],
      // which place relies on.
      plan.cell_sizes[r].push_back(size);
      plan.row_height[r] = max(plan.row_height[r], size.height);
      if (cell.hints.fill_height) row_fills[r] = true;
    }
  }
  const std::size_t filling_rows = static_cast<std::size_t>(std::ranges::count(row_fills, true));
  if (H && filling_rows > 0) {
    double used = gaps(row_spacing, plan.rows.size());
    for (double h : plan.row_height) used += h;
    // Height left over is split equally between the rows with a filling cell and added to their
    // measured height. With 200 offered, 160 used and two such rows, each grows by 20. Nothing
    // shrinks when the content is too tall.
    const double extra = max(*H - used, 0.0) / static_cast<double>(filling_rows);
    for (std::size_t r = 0; r < plan.rows.size(); ++r) {
      if (row_fills[r]) plan.row_height[r] += extra;
    }
  }

  // 7. Offsets.
  plan.column_x.assign(plan.columns, 0.0);
  for (std::size_t j = 1; j < plan.columns; ++j) {
    plan.column_x[j] = plan.column_x[j - 1] + plan.column_width[j - 1] + column_spacing;
  }
  plan.row_y.assign(plan.rows.size(), 0.0);
  for (std::size_t r = 1; r < plan.rows.size(); ++r) {
    plan.row_y[r] = plan.row_y[r - 1] + plan.row_height[r - 1] + row_spacing;
  }
  plan.height = gaps(row_spacing, plan.rows.size());
  for (double h : plan.row_height) plan.height += h;
  return plan;
}

Size GridLayout::measure(LayoutProxy& ctx, const std::vector<NodeId>& children, Proposal proposal) {
  const GridPlan plan = grid_plan(ctx, children, proposal, row_spacing_, column_spacing_);
  if (plan.rows.empty()) return {};
  return {plan.width, plan.height};
}

void GridLayout::place(LayoutProxy& ctx, const std::vector<NodeId>& children, Rect bounds) {
  // Planned with both bounds, so filling rows stretch to the final height even if measure was
  // called without one.
  const GridPlan plan = grid_plan(ctx, children, Proposal{bounds.width, bounds.height},
                                  row_spacing_, column_spacing_);
  for (std::size_t r = 0; r < plan.rows.size(); ++r) {
    const GridRow& row = plan.rows[r];
    const double y = plan.row_y[r];
    const double row_height = plan.row_height[r];
    for (std::size_t c = 0; c < row.cells.size(); ++c) {
      const GridCell& cell = row.cells[c];
      if (cell.hints.spacer) continue;
      const double x = row.full_width ? 0.0 : plan.column_x[cell.column];
      const double area = area_width(plan, row, cell, column_spacing_);
      const Size measured = plan.cell_sizes[r][c];
      // A filling cell takes its whole area; any other keeps its measured size, cut to the area.
      const double width = cell.hints.fill_width ? area : min(measured.width, area);
      const double height = cell.hints.fill_height ? row_height : min(measured.height, row_height);
      double hf, vf;
      // The cell's own alignment wins on both axes. Failing that, the grid's alignment sets the
      // horizontal side, and a row alignment of 0 to 3 replaces its vertical side.
      if (cell.hints.cell_alignment <= 8) {
        hf = horizontal_factor(cell.hints.cell_alignment);
        vf = vertical_factor(cell.hints.cell_alignment);
      } else {
        hf = horizontal_factor(alignment_);
        vf = row.alignment <= 3 ? line_factor(row.alignment) : vertical_factor(alignment_);
      }
      ctx.place_child(cell.node,
                      Rect{x + (area - width) * hf, y + (row_height - height) * vf, width, height});
    }
  }
}

}  // namespace lumo::core
