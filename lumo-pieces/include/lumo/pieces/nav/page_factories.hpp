#pragma once
// The pages of a navigation piece's rows: the per-row binding the piece makes for every page it
// shows, and the small factories that turn a row's page builder into what a page node holds.
//
//   page node
//     └─ page host (row, in the page's toolbar scope)          NavPiece::binding_piece
//          ├─ pane, framed to the pane width (when there is one)
//          └─ page: a room with the navigation child over it   NavPiece::page
//               └─ navigation child (in the node's scope)      NavPiece::child_piece
//                    └─ the row's page, padded by its word     NavPiece::boxed_page
//
// Meanings the factories give their arguments:
// - The word of a padded page (`PageInset`) names the two sides that take 20 points of inset:
//   the leading and trailing edges, or the top and bottom ones; `None` pads nothing.
// - `NavPiece::boxed_padded` variant 0 (`NavPageVariant::Framed`) makes the padded page fill both
//   directions, as a page node's content does; variant 1 (`Bare`) fills the width only and keeps
//   the content's natural height, at the top.
// - `NavPiece::boxed_page` variant 0 (`Framed`) is a row's own page: padded by the word captured
//   with the row's builder; variant 1 (`Bare`) is a page no row declares (the fallback page of a
//   key without a row): the builder's piece edge to edge, the word left aside.
//
//   NavRowBinding<std::string> binding = ...;   // made by the navigation piece per page
//   PiecePtr page = NavPiece::binding_piece(binding);

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "lumo/core/layout/decorators.hpp"
#include "lumo/pieces/builder.hpp"
#include "lumo/pieces/nav/model.hpp"
#include "lumo/pieces/nav/state.hpp"
#include "lumo/pieces/nav_page_host.hpp"
#include "lumo/pieces/text_value.hpp"
#include "lumo/pieces/toolbar.hpp"
#include "lumo/reactive/any_signal.hpp"

namespace lumo::pieces {

// The two sides of a padded page that take its inset.
enum class PageInset : std::uint32_t { None = 0, Horizontal = 1, Vertical = 2 };

// The inset of a padded page on each of its two sides, in points.
inline constexpr double kPageInsetPoints = 20.0;

// See the header comment for what each variant means to each factory.
enum class NavPageVariant : std::uint8_t { Framed = 0, Bare = 1 };

// A row's page builder with the word captured with it.
struct RowPage {
  PageBuilder builder;
  PageInset inset = PageInset::None;
};

// Everything a navigation piece knows of one row when it builds the row's page. The shared
// handles stay shared by a clone (the navigation node's scope, the toolbar scope of the page, the
// pages); texts, flags and item lists are copied, so a clone does not change with its original.
template <class K>
struct NavRowBinding {
  // Shared handles.
  std::shared_ptr<NavScope> scope;                 // the node the page is built on; none: no scope
  std::shared_ptr<const NavToolbarScope> toolbar;  // the page's toolbar scope; none: the open one
  std::shared_ptr<const NavPages<K>> pages;        // where the row's page is resolved
  // The row.
  std::string row_id;                  // the row's key text ("" for an absent id)
  std::optional<TextValue> title;      // the row's title; none: no row declares the key
  std::optional<TextValue> alt_title;  // shown instead while the row's content is
  std::optional<reactive::AnySignal<bool>> content_shown;  // a gated row's gate; none: not gated
  PageInset inset = PageInset::None;  // the word captured with the row's page builder
  // The pane beside the page (the detail column where the host shows none of its own).
  PageBuilder pane;
  double pane_width = 0;
  // Toolbars the page declares before its content, in order; none: only the content's own.
  std::optional<std::vector<ToolbarSource>> toolbar_groups;

  [[nodiscard]] bool gated() const { return content_shown.has_value(); }
  // Whether the page may be built now: not gated, or its gate open (read untracked).
  [[nodiscard]] bool open() const {
    return !content_shown || content_shown->object()->get_untracked();
  }
  // The route key of the row: an absent key for "" where ids are optional.
  [[nodiscard]] RowKey route_key() const {
    if constexpr (std::is_same_v<K, RowKey>) {
      return row_id.empty() ? RowKey{} : RowKey{row_id};
    } else {
      return RowKey{row_id};
    }
  }
  [[nodiscard]] NavRowBinding clone() const { return *this; }
};

// The navigation piece's page factories (see the header comment).
struct NavPiece {
  // The builder's piece inside a frame with `kPageInsetPoints` on the two sides `word` names.
  [[nodiscard]] static PageBuilder boxed_padded(PageBuilder builder, PageInset word,
                                                NavPageVariant variant) {
    return PageBuilder([builder = std::move(builder), word, variant]() -> PiecePtr {
      const double across = word == PageInset::Horizontal ? kPageInsetPoints : 0.0;
      const double along = word == PageInset::Vertical ? kPageInsetPoints : 0.0;
      PieceBuilder padded = PieceBuilder(builder()).padding(along, across, along, across);
      return boxed(std::move(padded).fill(true, variant == NavPageVariant::Framed));
    });
  }

  // The page of a row's builder: padded by its word (variant 0), or edge to edge (variant 1).
  [[nodiscard]] static PageBuilder boxed_page(RowPage page, NavPageVariant variant) {
    if (variant == NavPageVariant::Framed && page.inset != PageInset::None) {
      return boxed_padded(std::move(page.builder), page.inset, NavPageVariant::Framed);
    }
    return PageBuilder([builder = std::move(page.builder)]() -> PiecePtr {
      return boxed(PieceBuilder(builder()).fill(true, true));
    });
  }

  // The navigation child: the builder's piece built inside the navigation scope `handle` names,
  // so navigation declared in it nests one level below that node; without a handle, as it is.
  [[nodiscard]] static PiecePtr child_piece(PageBuilder builder, std::shared_ptr<NavScope> handle) {
    struct Child final : Piece {
      Child(PageBuilder b, std::shared_ptr<NavScope> h)
          : builder(std::move(b)), handle(std::move(h)) {}
      NodeId build(NodeId parent) && override {
        if (!handle) return build_boxed(builder(), parent);
        const NavScopeGuard guard(handle);
        return build_boxed(builder(), parent);
      }
      PageBuilder builder;
      std::shared_ptr<NavScope> handle;
    };
    return std::make_unique<Child>(std::move(builder), std::move(handle));
  }

  // A row's page: a room filling the page node, with the navigation child of the row's page
  // (variant 0) over it, centred. Content that fills takes the whole room.
  [[nodiscard]] static PiecePtr page(RowPage row_page, std::shared_ptr<NavScope> handle) {
    // The room measures as what it is offered, so the overlay takes the page's whole room.
    struct Room final : Piece {
      NodeId build(NodeId parent) && override {
        core::LayoutHints hints;
        hints.fill_width = true;
        hints.fill_height = true;
        return mount_child(parent, "lumo.layout", {}, std::make_shared<core::FillAllLayout>(),
                           hints);
      }
    };
    return boxed(PieceBuilder(PiecePtr(std::make_unique<Room>()))
                     .overlay(child_piece(boxed_page(std::move(row_page), NavPageVariant::Framed),
                                          std::move(handle)),
                              Alignment::Center)
                     .fill(true, true));
  }

  // The page host of a row: its pane beside the page `pages` resolves for the row, built inside
  // the row's toolbar scope (with the binding's own toolbar groups declared first). A row's own
  // page comes through `page`; a key no row declares gets the bare page in the navigation child.
  template <class K>
  [[nodiscard]] static PiecePtr binding_piece(const NavRowBinding<K>& binding) {
    struct Bound final : Piece {
      explicit Bound(NavRowBinding<K> b) : binding(std::move(b)) {}
      NodeId build(NodeId parent) && override {
        const bool own_row = binding.title.has_value();
        SharedFn<PiecePtr(PageBuilder)> frame = [scope = binding.scope, inset = binding.inset,
                                                 own_row](PageBuilder resolved) -> PiecePtr {
          if (own_row) return NavPiece::page(RowPage{std::move(resolved), inset}, scope);
          return child_piece(boxed_page(RowPage{std::move(resolved)}, NavPageVariant::Bare), scope);
        };
        PiecePtr host = nav_page_host<K>(binding.route_key(), binding.pane, binding.pages,
                                         binding.toolbar, binding.pane_width, std::move(frame));
        if (binding.toolbar_groups) {
          host = with_toolbars(*binding.toolbar_groups, std::move(host));
          if (binding.toolbar) host = in_toolbar_scope(binding.toolbar, std::move(host));
        }
        return build_boxed(std::move(host), parent);
      }
      NavRowBinding<K> binding;
    };
    return std::make_unique<Bound>(binding.clone());
  }

 private:
  // Declares `groups` (in order) for the toolbar scope open at build time, then builds `inner`.
  [[nodiscard]] static PiecePtr with_toolbars(std::vector<ToolbarSource> groups, PiecePtr inner) {
    struct Declared final : Piece {
      Declared(std::vector<ToolbarSource> g, PiecePtr i)
          : groups(std::move(g)), inner(std::move(i)) {}
      NodeId build(NodeId parent) && override {
        for (ToolbarSource& group : groups) Toolbar::build(std::nullopt, std::move(group));
        return build_boxed(std::move(inner), parent);
      }
      std::vector<ToolbarSource> groups;
      PiecePtr inner;
    };
    return std::make_unique<Declared>(std::move(groups), std::move(inner));
  }
};

}  // namespace lumo::pieces
