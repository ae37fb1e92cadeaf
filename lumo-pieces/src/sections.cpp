// Card sections, grids, forms, indents and anchored overlays.

#include "lumo/pieces/sections.hpp"

#include <algorithm>

#include "lumo/core/tree.hpp"
#include "lumo/reactive/owner.hpp"
#include "lumo/reactive/runtime.hpp"

namespace lumo::pieces {

// Positions indented and anchored content, and mounts the nodes for overlays, grids, cards and
// forms. The layout objects are handed to the nodes when these are mounted; measure then answers a
// size proposal, and place measures a child again with its final space before positioning it.
// Child order carries meaning: the overlay builds its backdrop before its panel because the anchor
// layout tells them apart by index alone.
core::Size IndentLayout::measure(core::LayoutProxy& ctx, const std::vector<NodeId>& children,
                                 core::Proposal proposal) {
  const double x = offset();
  if (children.empty()) return {x, 0};
  std::optional<double> width;
  // The child is offered what the offset leaves, never less than zero. With an offset of 24 and a
  // proposal of 100 it gets 76, and if it answers 50 the total is 74. An open width stays open.
  if (proposal.width) width = std::max(*proposal.width - x, 0.0);
  core::Size child = ctx.measure_child(children.front(), {width, proposal.height});
  return {x + child.width, child.height};
}

void IndentLayout::place(core::LayoutProxy& ctx, const std::vector<NodeId>& children,
                         core::Rect bounds) {
  if (children.empty()) return;
  // Capped so the child's width cannot go negative: an offset of 40 in bounds 30 wide gives x = 30
  // and width 0.
  const double x = std::min(offset(), bounds.width);
  (void)ctx.measure_child(children.front(), {bounds.width - x, bounds.height});
  ctx.place_child(children.front(), {x, 0, bounds.width - x, bounds.height});
}

// Takes all the space proposed without asking the children; a dimension left open counts as 0.
core::Size AnchorLayout::measure(core::LayoutProxy&, const std::vector<NodeId>&,
                                 core::Proposal proposal) {
  return {proposal.width.value_or(0), proposal.height.value_or(0)};
}

void AnchorLayout::place(core::LayoutProxy& ctx, const std::vector<NodeId>& children,
                         core::Rect bounds) {
  if (children.empty()) return;
  const double w = bounds.width;
  const double h = bounds.height;
  (void)ctx.measure_child(children[0], {w, h});
  ctx.place_child(children[0], {0, 0, w, h});
  if (children.size() < 2) return;
  core::Size panel = ctx.measure_child(children[1], {220.0, std::nullopt});
  double x = x_;
  double y = y_;
  // Keeps the panel inside the bounds: with w = 400, a panel 220 wide and x_ = 300, x becomes 180.
  // The outer max pins a panel larger than the bounds to 0. In bounds of 1 or less either way, the
  // requested position is used unchanged.
  if (w > 1 && h > 1) {
    x = std::max(std::min(x_, w - panel.width), 0.0);
    y = std::max(std::min(y_, h - panel.height), 0.0);
  }
  ctx.place_child(children[1], {x, y, panel.width, panel.height});
}

NodeId AnchoredOverlay::build(NodeId parent) && {
  core::LayoutHints hints;
  hints.fill_width = true;
  hints.fill_height = true;
  NodeId node = mount_child(parent, "lumo.layout", {}, std::make_shared<AnchorLayout>(x, y), hints);
  build_boxed(std::move(backdrop), node);
  build_boxed(std::move(panel), node);
  return node;
}

namespace detail {

NodeId mount_grid(NodeId parent, double row_spacing, double column_spacing, Alignment alignment) {
  return mount_container(parent,
                         std::make_shared<core::GridLayout>(row_spacing, column_spacing,
                                                            static_cast<std::uint8_t>(alignment)));
}

NodeId mount_grid_row(NodeId parent, std::optional<StackAlignment> alignment) {
  core::LayoutHints hints;
  hints.grid_row = true;
  // The hint records 255 when no alignment was given, while the row's own layout falls back to
  // Center.
  hints.row_alignment = alignment ? static_cast<std::uint8_t>(*alignment) : 255;
  auto layout = std::make_shared<core::StackLayout>(0.0, alignment.value_or(StackAlignment::Center),
                                                    core::StackAxis::Horizontal);
  return mount_child(parent, "lumo.layout", {}, std::move(layout), hints);
}

NodeId mount_indent(NodeId parent, std::shared_ptr<const double> depth, double step) {
  core::LayoutHints hints;
  hints.fill_width = true;
  return mount_container(parent, std::make_shared<IndentLayout>(std::move(depth), step), hints);
}

NodeId build_card_section(std::vector<PiecePtr> content, std::optional<TextValue> title,
                          std::optional<TextValue> footer, NodeId parent) {
  // Without a title or footer the card is mounted directly, so the returned node is the card
  // itself and not a column around it.
  if (!title && !footer) return Card<std::vector<PiecePtr>>{std::move(content)}.build(parent);
  std::vector<PiecePtr> parts;
  if (title) parts.push_back(boxed(Label{.text = std::move(*title)}.style(TextStyleCode::Caption)));
  parts.push_back(boxed(Card<std::vector<PiecePtr>>{std::move(content)}));
  if (footer)
    parts.push_back(
        boxed(Label{.text = std::move(*footer), .dim = true}.style(TextStyleCode::Caption)));
  return Column<std::vector<PiecePtr>>{std::move(parts), 6.0, StackAlignment::Start}.build(parent);
}

NodeId build_form(std::vector<PiecePtr> children, NodeId parent) {
  reactive::OwnerKey owner = reactive::Owner::create();
  // The context must be provided before the children are built, and they are built under this
  // owner so that they can find it. Each form makes its own FormLabelWidth, so a nested form does
  // not share the outer one.
  reactive::provide_context(owner, std::make_shared<FormLabelWidth>());
  return reactive::with_owner(owner, [&] {
    return Column<std::vector<PiecePtr>>{std::move(children), 16.0, StackAlignment::Start}.build(
        parent);
  });
}

}  // namespace detail
}  // namespace lumo::pieces
