#pragma once
// Pieces: one-shot descriptions built once under a parent node of the element tree.
//
//   auto label = PieceBuilder(Label::plain("Price")).padding(8.0).id("price_label");
//   NodeId outer = std::move(label).build(parent);   // the padding's node; the id is on the label
//
// A `PieceBuilder` holds a piece value (a record with `build(NodeId) &&`, a boxed `Piece`, or
// another builder), its decorators in the order they were added, hooks run with the piece's own
// node and outer hooks run with the outermost node. Building wraps the piece with each decorator
// (the first added ends innermost), builds the outermost wrapped piece, links the own node to the
// outermost one and runs the outer hooks. Everything not yet used when a build unwinds is destroyed
// without running.

#include <concepts>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "lumo/core/layout.hpp"
#include "lumo/core/node_id.hpp"
#include "lumo/core/props.hpp"

namespace lumo::pieces {

using core::NodeId;

// The interface every piece has: build once under `parent` and answer the node that stands for it.
class Piece {
 public:
  virtual ~Piece() = default;
  virtual NodeId build(NodeId parent) && = 0;
};

using PiecePtr = std::unique_ptr<Piece>;

// A record that builds as a piece.
template <class P>
concept PieceRecord = requires(P&& p, NodeId parent) {
  { std::move(p).build(parent) } -> std::same_as<NodeId>;
};

// Builds a boxed piece under `parent` and releases it (also when the build unwinds).
NodeId build_boxed(PiecePtr piece, NodeId parent);

template <class P>
  requires PieceRecord<P> || std::same_as<std::remove_cvref_t<P>, PiecePtr>
NodeId build_piece(P&& piece, NodeId parent) {
  if constexpr (std::same_as<std::remove_cvref_t<P>, PiecePtr>) {
    return build_boxed(std::move(piece), parent);
  } else {
    return std::move(piece).build(parent);
  }
}

namespace detail {
template <class P>
struct Holder final : Piece {
  explicit Holder(P p) : value(std::move(p)) {}
  NodeId build(NodeId parent) && override { return std::move(value).build(parent); }
  P value;
};
}  // namespace detail

// Boxes any piece (a boxed piece stays as it is).
template <class P>
[[nodiscard]] PiecePtr boxed(P piece) {
  if constexpr (std::same_as<P, PiecePtr>) {
    return piece;
  } else if constexpr (std::derived_from<P, Piece>) {
    return std::make_unique<P>(std::move(piece));
  } else {
    return std::make_unique<detail::Holder<P>>(std::move(piece));
  }
}

// The element tree's mount operation: creates a node of `kind` with `props` (and the layout object,
// when given) and appends it as the parent's last child. Without a layout the node gets the
// tree's default layout.
NodeId mount_child(NodeId parent, std::string_view kind, core::Props props,
                   std::shared_ptr<core::Layout> layout = nullptr, core::LayoutHints hints = {},
                   bool size_boundary = false);

// A one-shot callable given a node id; destroyed without running when it is released unused.
using BuildHook = std::move_only_function<void(NodeId)>;

// Turns a boxed piece into a decorated piece that holds it.
class Decorator {
 public:
  virtual ~Decorator() = default;
  virtual PiecePtr wrap(PiecePtr inner) && = 0;
};
using DecoratorPtr = std::unique_ptr<Decorator>;

// A decorator from a build function `(PiecePtr inner, NodeId parent) -> NodeId`.
template <class F>
[[nodiscard]] DecoratorPtr make_decorator(F build) {
  struct Decorated final : Piece {
    Decorated(PiecePtr i, F f) : inner(std::move(i)), fn(std::move(f)) {}
    NodeId build(NodeId parent) && override { return std::move(fn)(std::move(inner), parent); }
    PiecePtr inner;
    F fn;
  };
  struct Impl final : Decorator {
    explicit Impl(F f) : fn(std::move(f)) {}
    PiecePtr wrap(PiecePtr inner) && override {
      return std::make_unique<Decorated>(std::move(inner), std::move(fn));
    }
    F fn;
  };
  return std::make_unique<Impl>(std::move(build));
}

// Calls each hook once with `node`, releasing it right after its call; when a hook unwinds the
// hooks after it are destroyed with the list, unrun.
void run_hooks(std::vector<BuildHook>& hooks, NodeId node);

namespace detail {
using NodeCell = std::shared_ptr<std::optional<NodeId>>;

// The piece with its hooks: builds the piece, runs the hooks with its own node, then stores that
// node in the cell the builder reads.
template <class P>
struct OwnBuild final : Piece {
  OwnBuild(P p, std::vector<BuildHook> h, NodeCell c)
      : props(std::move(p)), hooks(std::move(h)), cell(std::move(c)) {}
  NodeId build(NodeId parent) && override {
    NodeCell holder = std::move(cell);
    NodeId own = build_piece(std::move(props), parent);
    run_hooks(hooks, own);
    std::vector<BuildHook>().swap(hooks);
    *holder = own;
    return own;
  }
  P props;
  std::vector<BuildHook> hooks;
  NodeCell cell;
};

// The builder's sequence after the own build is boxed: wrap, build, link, outer hooks.
NodeId build_sequence(PiecePtr own, std::vector<DecoratorPtr> decorators,
                      std::vector<BuildHook> outer_hooks, const NodeCell& cell, NodeId parent);
}  // namespace detail

// The alignments of an overlay: nine positions in reading order.
enum class Alignment : std::uint8_t {
  TopLeading = 0,
  Top = 1,
  TopTrailing = 2,
  Leading = 3,
  Center = 4,
  Trailing = 5,
  BottomLeading = 6,
  Bottom = 7,
  BottomTrailing = 8
};

// A fixed width, height or both; a frame with both is a size boundary.
struct Frame {
  std::optional<double> width;
  std::optional<double> height;
  bool size_boundary = false;
  [[nodiscard]] static Frame of_width(double w) { return {w, std::nullopt, false}; }
  [[nodiscard]] static Frame of_height(double h) { return {std::nullopt, h, false}; }
  [[nodiscard]] static Frame of_size(double w, double h) { return {w, h, true}; }
};

// Spacing tokens 0..4: 4, 8, 12, 16 and 24 points.
enum class SpacingStep : std::uint8_t { S0 = 0, S1 = 1, S2 = 2, S3 = 3, S4 = 4 };
[[nodiscard]] double spacing_points(SpacingStep step);

}  // namespace lumo::pieces
