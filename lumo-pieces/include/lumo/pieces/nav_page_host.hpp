#pragma once
// The page host of a navigation view: the side pane and the page of the current route side by
// side, built inside the navigation's toolbar scope so that toolbars declared by the page belong
// to it.
//
//   auto scope = std::make_shared<NavToolbarScope>(NavToolbarScope{.owner = nav_node, ...});
//   PiecePtr host = nav_page_host(core::nav::current_route(), pane, pages, scope, 260.0);

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "lumo/core/layout/decorators.hpp"
#include "lumo/core/model/toolbar.hpp"
#include "lumo/pieces/builder.hpp"
#include "lumo/pieces/containers.hpp"
#include "lumo/pieces/nav/model.hpp"

namespace lumo::pieces {

// The toolbar scope a navigation builds its pages in: the node owning their toolbar entries, its
// window, when the entries show (empty: always) and the byte they carry. Shared, so the navigation
// can fill in its node once mounted; a build reads it as it stands then.
struct NavToolbarScope {
  NodeId owner;
  NodeId window;
  core::toolbar::Visibility active;
  core::ToolbarScopeItem item = core::ToolbarScopeItem::None;
};

// Builds `inner` inside the toolbar scope that `scope` describes when the build runs; without a
// scope, as it is. The scope is closed again also when the build throws.
[[nodiscard]] inline PiecePtr in_toolbar_scope(std::shared_ptr<const NavToolbarScope> scope,
                                               PiecePtr inner) {
  struct Scoped final : Piece {
    Scoped(std::shared_ptr<const NavToolbarScope> s, PiecePtr i)
        : scope(std::move(s)), inner(std::move(i)) {}
    NodeId build(NodeId parent) && override {
      if (!scope) return build_boxed(std::move(inner), parent);
      const NavToolbarScope now = *scope;
      NodeId built;
      core::toolbar::with_scope(now.owner, now.window, now.active, now.item,
                                [&] { built = build_boxed(std::move(inner), parent); });
      return built;
    }
    std::shared_ptr<const NavToolbarScope> scope;
    PiecePtr inner;
  };
  return std::make_unique<Scoped>(std::move(scope), std::move(inner));
}

// The navigation id a route key stands for: an absent key is the absent id, or "" where ids are
// required texts.
template <class K>
[[nodiscard]] K nav_id_of_route(const RowKey& route_key) {
  if constexpr (std::is_same_v<K, RowKey>) {
    return route_key;
  } else {
    return route_key.value_or(std::string());
  }
}

namespace nav_host_detail {

// Takes the whole room the strip leaves it (a stack shares its free length among such nodes) and
// gives it to its content, whatever the content's natural size.
struct RoomSlot final : Piece {
  explicit RoomSlot(PiecePtr c) : content(std::move(c)) {}
  NodeId build(NodeId parent) && override {
    core::LayoutHints hints;
    hints.fill_width = true;
    hints.fill_height = true;
    const NodeId slot =
        mount_child(parent, "lumo.layout", {}, std::make_shared<core::FillAllLayout>(), hints);
    (void)build_boxed(std::move(content), slot);
    return slot;
  }
  PiecePtr content;
};

// A horizontal strip of the pane (framed to `pane_width`, filling the height) and `body`
// (filling both directions), filling both directions, inside the toolbar scope `scope` describes.
[[nodiscard]] inline PiecePtr strip(const PageBuilder& pane, PiecePtr body,
                                    std::shared_ptr<const NavToolbarScope> scope,
                                    double pane_width) {
  std::vector<PiecePtr> children;
  if (pane) {
    children.push_back(
        boxed(PieceBuilder(pane()).frame(Frame::of_width(pane_width)).fill(false, true)));
  }
  children.push_back(std::make_unique<RoomSlot>(std::move(body)));
  return in_toolbar_scope(
      std::move(scope),
      boxed(PieceBuilder(Row<std::vector<PiecePtr>>{std::move(children), 0}).fill(true, true)));
}

// Calls its builder when it is built, so the page is made inside the scopes open then.
struct LaterPage final : Piece {
  explicit LaterPage(PageBuilder b) : builder(std::move(b)) {}
  NodeId build(NodeId parent) && override { return build_boxed(builder(), parent); }
  PageBuilder builder;
};

}  // namespace nav_host_detail

// A horizontal strip of the pane (framed to `pane_width`, filling the height) and the page of
// `route_key` as `pages` resolves it (filling both directions); the strip fills both directions
// and builds inside the toolbar scope `scope` describes. The page is resolved now; an empty pane
// factory leaves the pane out.
template <class K>
[[nodiscard]] PiecePtr nav_page_host(const RowKey& route_key, const PageBuilder& pane,
                                     const NavPages<K>& pages,
                                     std::shared_ptr<const NavToolbarScope> scope,
                                     double pane_width) {
  return nav_host_detail::strip(pane, NavPages<K>::resolve(pages, nav_id_of_route<K>(route_key)),
                                std::move(scope), pane_width);
}

// The same strip over shared pages, resolving the page only when the strip is built (inside the
// toolbar scope), through `frame` when one is given: it receives the resolving builder and
// answers the piece that stands for the page.
template <class K>
[[nodiscard]] PiecePtr nav_page_host(const RowKey& route_key, const PageBuilder& pane,
                                     std::shared_ptr<const NavPages<K>> pages,
                                     std::shared_ptr<const NavToolbarScope> scope,
                                     double pane_width,
                                     const SharedFn<PiecePtr(PageBuilder)>& frame = {}) {
  PageBuilder resolved([pages = std::move(pages), id = nav_id_of_route<K>(route_key)] {
    return NavPages<K>::resolve(*pages, id);
  });
  PiecePtr body = frame ? frame(std::move(resolved))
                        : std::make_unique<nav_host_detail::LaterPage>(std::move(resolved));
  return nav_host_detail::strip(pane, std::move(body), std::move(scope), pane_width);
}

}  // namespace lumo::pieces
