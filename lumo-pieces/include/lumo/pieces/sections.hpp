#pragma once
// Grouping containers: card sections, grids, forms, indented children and anchored overlays.
//
//   CardSection{boxed_rows, Text::message("settings_data").into_shared(), std::nullopt}
//   Grid{std::tuple{GridRow{std::tuple{a, b}}, GridRow{std::tuple{c, d}}}, 8, 12}

#include <cstdint>
#include <memory>
#include <optional>
#include <tuple>
#include <vector>

#include "lumo/core/layout/flow_grid.hpp"
#include "lumo/pieces/containers.hpp"
#include "lumo/pieces/label.hpp"

namespace lumo::pieces {

// The child offset by depth × step points (read at each layout), the rest of the width its own.
class IndentLayout final : public core::Layout {
 public:
  IndentLayout(std::shared_ptr<const double> depth, double step)
      : depth_(std::move(depth)), step_(step) {}
  core::Size measure(core::LayoutProxy& ctx, const std::vector<NodeId>& children,
                     core::Proposal proposal) override;
  void place(core::LayoutProxy& ctx, const std::vector<NodeId>& children,
             core::Rect bounds) override;

 private:
  [[nodiscard]] double offset() const { return (depth_ ? *depth_ : 0.0) * step_; }
  std::shared_ptr<const double> depth_;
  double step_;
};

// The first child (a backdrop) fills the node; the second (a panel 220 wide) is placed at the
// anchor, kept inside the node once the node is laid out.
class AnchorLayout final : public core::Layout {
 public:
  AnchorLayout(double x, double y) : x_(x), y_(y) {}
  core::Size measure(core::LayoutProxy& ctx, const std::vector<NodeId>& children,
                     core::Proposal proposal) override;
  void place(core::LayoutProxy& ctx, const std::vector<NodeId>& children,
             core::Rect bounds) override;

 private:
  double x_;
  double y_;
};

namespace detail {
NodeId mount_grid(NodeId parent, double row_spacing, double column_spacing, Alignment alignment);
NodeId mount_grid_row(NodeId parent, std::optional<StackAlignment> alignment);
NodeId mount_indent(NodeId parent, std::shared_ptr<const double> depth, double step);
NodeId build_card_section(std::vector<PiecePtr> content, std::optional<TextValue> title,
                          std::optional<TextValue> footer, NodeId parent);
NodeId build_form(std::vector<PiecePtr> children, NodeId parent);
}  // namespace detail

// One grid row; its cells take the grid's columns.
template <class Cells>
struct GridRow {
  Cells cells;
  std::optional<StackAlignment> alignment;
  NodeId build(NodeId parent) && {
    NodeId row = detail::mount_grid_row(parent, alignment);
    build_children(std::move(cells), row);
    return row;
  }
};
template <class C>
GridRow(C) -> GridRow<C>;

// Rows of cells in shared columns; a child that is not a GridRow spans the whole width.
template <class Rows>
struct Grid {
  Rows rows;
  double row_spacing = 0;
  double column_spacing = 0;
  Alignment alignment = Alignment::Leading;
  NodeId build(NodeId parent) && {
    NodeId grid = detail::mount_grid(parent, row_spacing, column_spacing, alignment);
    build_children(std::move(rows), grid);
    return grid;
  }
};
template <class R>
Grid(R, double, double) -> Grid<R>;

// A card with an optional title above it and an optional footer below it.
struct CardSection {
  std::vector<PiecePtr> content;
  std::optional<TextValue> title;
  std::optional<TextValue> footer;
  NodeId build(NodeId parent) && {
    return detail::build_card_section(std::move(content), std::move(title), std::move(footer),
                                      parent);
  }
};

// The shared width of a form's label column, provided to the rows of one form.
struct FormLabelWidth {
  double width = 0;
};

// Form rows in a column, under an owner of the form's own that provides the label-width cell.
struct Form {
  std::vector<PiecePtr> children;
  NodeId build(NodeId parent) && { return detail::build_form(std::move(children), parent); }
};

// A child moved toward the trailing edge by depth × step points.
struct Indent {
  std::shared_ptr<const double> depth;
  PiecePtr child;
  double step = 16;
  NodeId build(NodeId parent) && {
    NodeId node = detail::mount_indent(parent, depth, step);
    build_boxed(std::move(child), node);
    return node;
  }
};

// A panel floating over a backdrop at a point (the popup layer).
struct AnchoredOverlay {
  PiecePtr backdrop;
  PiecePtr panel;
  double x = 0;
  double y = 0;
  NodeId build(NodeId parent) &&;
};

}  // namespace lumo::pieces
