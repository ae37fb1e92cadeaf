#pragma once
// Containers, scroll views, spacers and scoped containers.
//
//   Column(std::tuple{title, Spacer{}, footer}, 12.0)      // children top to bottom, 12 pt apart
//   Row(std::tuple{name, Spacer{}, price}).wrap(6.0)       // flows onto further lines
//   Scroll(boxed(Column(rows)))                            // a "lumo.scroll" size boundary
//
// Every container builds one "lumo.container" node with the default ContainerProps and builds its
// children under it in declaration order; it never rebuilds them.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <tuple>
#include <utility>
#include <variant>
#include <vector>

#include "lumo/core/backend_types.hpp"
#include "lumo/core/layout/stack.hpp"
#include "lumo/core/piece_props.hpp"
#include "lumo/pieces/builder.hpp"
#include "lumo/pieces/piece.hpp"
#include "lumo/pieces/shared_fn.hpp"
#include "lumo/reactive/any_signal.hpp"
#include "lumo/reactive/owner.hpp"

namespace lumo::pieces {

using core::StackAlignment;

// Measures as its first child and places it at (0, 0) with its measured size; spacers and
// conditional slots use it.
class SlotLayout final : public core::Layout {
 public:
  core::Size measure(core::LayoutProxy& ctx, const std::vector<NodeId>& children,
                     core::Proposal proposal) override;
  void place(core::LayoutProxy& ctx, const std::vector<NodeId>& children,
             core::Rect bounds) override;
};

// A card: its first child as wide as the card, as high as it measures.
class CardLayout final : public core::Layout {
 public:
  core::Size measure(core::LayoutProxy& ctx, const std::vector<NodeId>& children,
                     core::Proposal proposal) override;
  void place(core::LayoutProxy& ctx, const std::vector<NodeId>& children,
             core::Rect bounds) override;
};

namespace detail {
NodeId mount_container(NodeId parent, std::shared_ptr<core::Layout> layout,
                       core::LayoutHints hints = {},
                       core::ContainerProps props = core::ContainerProps{});
NodeId mount_stack(NodeId parent, double spacing, StackAlignment alignment, core::StackAxis axis);
NodeId mount_flow(NodeId parent, double spacing, double line_spacing, StackAlignment alignment,
                  bool equal_columns);
// A "lumo.scroll" node: fills both ways, a size boundary.
NodeId mount_scroll(NodeId parent, core::ScrollAxis axis, bool fill_height);

template <class Children>
void build_all(Children children, NodeId parent) {
  build_children(std::move(children), parent);
}
}  // namespace detail

// Children top to bottom; a tuple of pieces or a list of boxed pieces.
template <class Children = std::vector<PiecePtr>>
struct Column {
  Children children;
  double spacing = 0;
  StackAlignment alignment = StackAlignment::Start;

  NodeId build(NodeId parent) && {
    NodeId node = detail::mount_stack(parent, spacing, alignment, core::StackAxis::Vertical);
    detail::build_all(std::move(children), node);
    return node;
  }
};
template <class C>
Column(C) -> Column<C>;
template <class C>
Column(C, double) -> Column<C>;
template <class C>
Column(C, double, StackAlignment) -> Column<C>;

// What a row does when its children do not fit.
enum class RowOverflow : std::uint8_t { None = 0, Wrap = 1, WrapColumns = 2, Scroll = 3 };

// Children from the leading edge to the trailing edge.
template <class Children = std::vector<PiecePtr>>
struct Row {
  Children children;
  double spacing = 0;
  StackAlignment alignment = StackAlignment::Center;
  RowOverflow overflow = RowOverflow::None;
  double line_spacing = 0;  // Wrap and WrapColumns

  Row wrap(double lines, bool equal_columns = false) && {
    overflow = equal_columns ? RowOverflow::WrapColumns : RowOverflow::Wrap;
    line_spacing = lines;
    return std::move(*this);
  }
  Row scrolling() && {
    overflow = RowOverflow::Scroll;
    return std::move(*this);
  }

  NodeId build(NodeId parent) && {
    if (overflow == RowOverflow::Wrap || overflow == RowOverflow::WrapColumns) {
      NodeId node = detail::mount_flow(parent, spacing, line_spacing, alignment,
                                       overflow == RowOverflow::WrapColumns);
      detail::build_all(std::move(children), node);
      return node;
    }
    NodeId outer = parent;
    if (overflow == RowOverflow::Scroll)
      outer = detail::mount_scroll(parent, core::ScrollAxis::Horizontal, false);
    NodeId row = detail::mount_stack(outer, spacing, alignment, core::StackAxis::Horizontal);
    detail::build_all(std::move(children), row);
    return overflow == RowOverflow::Scroll ? outer : row;
  }
};
template <class C>
Row(C) -> Row<C>;
template <class C>
Row(C, double) -> Row<C>;
template <class C>
Row(C, double, StackAlignment) -> Row<C>;

namespace detail {
NodeId mount_card(NodeId parent);
}

// A card: rounded, clipped, the "card" surface; its children in a column 10 pt apart with 14 pt of
// padding.
template <class Children = std::vector<PiecePtr>>
struct Card {
  Children children;

  NodeId build(NodeId parent) && {
    NodeId card = detail::mount_card(parent);
    PieceBuilder(Column<Children>{std::move(children), 10.0, StackAlignment::Start})
        .padding(14.0)
        .build(card);
    return card;
  }
};
template <class C>
Card(C) -> Card<C>;

// A scroll view around one piece. With a target, every change of the target after the build
// posts one reveal of it to the main loop.
struct Scroll {
  PiecePtr content;
  std::optional<reactive::AnySignal<core::ScrollTarget>> target;
  core::ScrollAxis axis = core::ScrollAxis::Vertical;

  NodeId build(NodeId parent) &&;
};

// A flexible gap: takes the length its siblings leave over along the parent stack's axis.
struct Spacer {
  NodeId build(NodeId parent) &&;
};

// A row child that takes the room its row leaves over (an equal share of it beside other such
// children) and is as wide as that share; a fill decorator alone keeps a row child at its natural
// width, so that a long text would push the children after it out of the row.
//
//   Row(std::tuple{Grow{boxed(name_column)}, figures})
struct Grow {
  PiecePtr inner;
  NodeId build(NodeId parent) &&;
};

// Its content in a node as tall as `row_height` times the number of rows `rows` tracks (at least
// one row) and as wide as offered: a list that is not a size boundary of its own, in a scrolled
// page, takes the height of all its rows instead of a viewport's. When the count changes the node
// is measured again and the tree laid out at once, so the rows below a removed one move up in the
// same turn.
//
//   RowsHeight{boxed(list), [symbols] { return symbols.get().size(); }, 52.0}
struct RowsHeight {
  PiecePtr inner;
  SharedFn<std::size_t()> rows;
  double row_height = 0;
  NodeId build(NodeId parent) &&;
};

// A stack container built under a child owner of its own, which carries a fresh shared cell of
// type `Cell` as its context value: every piece inside finds the one cell of its own section.
template <class Cell, class Children>
NodeId build_scoped_container(Children children, NodeId parent) {
  reactive::OwnerKey owner = reactive::Owner::create();
  reactive::provide_context(owner, std::make_shared<Cell>());
  return reactive::with_owner(owner, [&] {
    NodeId node =
        detail::mount_stack(parent, 16.0, StackAlignment::Start, core::StackAxis::Vertical);
    detail::build_all(std::move(children), node);
    return node;
  });
}

}  // namespace lumo::pieces
