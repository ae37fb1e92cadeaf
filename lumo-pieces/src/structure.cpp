// The build sequence of pieces and builders, and child lists.

#include "lumo/base/panic.hpp"
#include "lumo/core/layout.hpp"
#include "lumo/core/layout/decorators.hpp"
#include "lumo/core/tree.hpp"
#include "lumo/pieces/builder.hpp"
#include "lumo/pieces/piece.hpp"

namespace lumo::pieces {

NodeId build_boxed(PiecePtr piece, NodeId parent) {
  if (!piece) panic("lumo-pieces: built an empty piece box");
  return std::move(*piece).build(parent);
}

NodeId mount_child(NodeId parent, std::string_view kind, core::Props props,
                   std::shared_ptr<core::Layout> layout, core::LayoutHints hints,
                   bool size_boundary) {
  NodeId node;
  if (kind == "lumo.layout") {
    // Layout-only nodes have no widget: the renderer never sees them.
    node = core::tree::create_pass_through(
        layout ? std::move(layout) : std::make_shared<core::PassiveLayout>(), hints, size_boundary);
  } else if (layout) {
    node = core::tree::create_node(kind, std::move(props), std::move(layout), hints, size_boundary);
  } else {
    // A leaf without a layout of its own is as large as its widget says; the one layout object
    // is stateless and shared by every such node.
    static const std::shared_ptr<core::Layout> native = std::make_shared<core::NativeLayout>();
    node = core::tree::create_node(kind, std::move(props), native, hints, size_boundary);
  }
  core::tree::append_child(parent, node);
  return node;
}

void run_hooks(std::vector<BuildHook>& hooks, NodeId node) {
  for (BuildHook& slot : hooks) {
    BuildHook hook = std::move(slot);
    slot = nullptr;
    hook(node);
  }
}

double spacing_points(SpacingStep step) {
  static constexpr double kPoints[] = {4, 8, 12, 16, 24};
  auto i = static_cast<std::size_t>(step);
  return i < std::size(kPoints) ? kPoints[i] : kPoints[std::size(kPoints) - 1];
}

void build_children(std::vector<PiecePtr> children, NodeId parent) {
  for (PiecePtr& child : children) build_boxed(std::move(child), parent);
}

namespace detail {

//   parent ── outer decorator ── ... ── first decorator ── own piece
//   The cell carries the own node's id back here, so that the own node can be linked to `outer`.
NodeId build_sequence(PiecePtr own, std::vector<DecoratorPtr> decorators,
                      std::vector<BuildHook> outer_hooks, const NodeCell& cell, NodeId parent) {
  PiecePtr current = std::move(own);
  const bool decorated = !decorators.empty();
  for (DecoratorPtr& slot : decorators) {
    DecoratorPtr decorator = std::move(slot);
    current = std::move(*decorator).wrap(std::move(current));
  }
  std::vector<DecoratorPtr>().swap(decorators);
  NodeId outer = build_boxed(std::move(current), parent);
  if (decorated && cell->has_value()) core::tree::node_link_decorated(**cell, outer);
  run_hooks(outer_hooks, outer);
  return outer;
}

}  // namespace detail
}  // namespace lumo::pieces
