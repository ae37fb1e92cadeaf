// The image piece.

#include <memory>

#include "lumo/core/bindings.hpp"
#include "lumo/core/layout/decorators.hpp"
#include "lumo/core/tree.hpp"
#include "lumo/pieces/canvas.hpp"
#include "lumo/reactive/runtime.hpp"

namespace lumo::pieces {

NodeId ImagePiece::build(NodeId parent) && {
  // The first image is read untracked, so an effect around the build doesn't come to depend on it.
  // Later changes arrive through the binding below.
  core::ImageSource shown =
      source.computed ? reactive::untrack([&] { return source.computed(); }) : source.fixed;
  core::ImageProps props{.aspect = aspect,
                         .tint = tint,
                         .source = shown,
                         .flag = flag,
                         .symbolic = symbolic,
                         .fit = fit};
  std::shared_ptr<core::Layout> layout;
  // Without an aspect ratio the node is mounted with a null layout.
  if (aspect) layout = std::make_shared<core::AspectLayout>(*aspect);
  NodeId node = mount_child(parent, "lumo.image", std::move(props), std::move(layout));
  core::bind_prop(
      node, std::move(shown), [src = std::move(source)] { return src.get(); },
      [](NodeId target, const core::ImageSource& now) {
        // Unlike a colour change, a new image asks for remeasuring, because its size may differ
        // from the last one's.
        core::tree::set_props(target, core::ImageUpdate{now}, true);
      });
  return node;
}

}  // namespace lumo::pieces
