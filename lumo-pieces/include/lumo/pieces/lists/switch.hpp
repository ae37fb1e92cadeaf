#pragma once
// Pieces that re-lay out or rebuild part of their subtree.
//
//   AdaptiveStack(std::tuple{title, Spacer{}, price}, 8.0, 1, core::SizeClass::Medium)
//   SwitchPiece([=] { return mode.get(); }, [](std::uint8_t m) { return page_for(m); })
//
// The adaptive stack is a row while the window's horizontal size class is above its threshold and
// a column otherwise; only its layout's axis changes, its children are never rebuilt. The switch
// piece rebuilds only when the selected value changes, each subtree under an owner of its own.

#include <cstdint>
#include <memory>
#include <tuple>

#include "lumo/core/app/ambient.hpp"
#include "lumo/core/bindings.hpp"
#include "lumo/core/layout.hpp"
#include "lumo/core/layout/stack.hpp"
#include "lumo/pieces/builder.hpp"
#include "lumo/pieces/shared_fn.hpp"

namespace lumo::pieces {

// A stack layout whose axis can change: a row, or a column whose children are start-aligned.
class AdaptiveStackLayout final : public core::Layout {
 public:
  AdaptiveStackLayout(double spacing, core::StackAxis axis, core::StackAlignment alignment)
      : spacing(spacing), axis(axis), alignment(alignment) {}
  core::Size measure(core::LayoutProxy& ctx, const std::vector<NodeId>& children,
                     core::Proposal proposal) override;
  void place(core::LayoutProxy& ctx, const std::vector<NodeId>& children,
             core::Rect bounds) override;
  std::optional<double> baseline(core::LayoutProxy& ctx, const std::vector<NodeId>& children,
                                 double width, double height) override;

  double spacing;
  core::StackAxis axis;
  core::StackAlignment alignment;

 private:
  [[nodiscard]] core::StackLayout stack() const;
};

namespace switch_detail {
// Whether the current window counts as compact for `threshold` (tracked read of the size classes).
[[nodiscard]] bool compact(core::SizeClass threshold);
// Mounts the container and creates the axis watch; answers the container.
NodeId mount_adaptive(NodeId parent, double spacing, core::StackAlignment alignment,
                      core::SizeClass threshold);
}  // namespace switch_detail

template <class Children>
struct AdaptiveStack {
  Children children;
  double spacing = 0;
  core::StackAlignment alignment = core::StackAlignment::Start;
  core::SizeClass threshold = core::SizeClass::Medium;

  NodeId build(NodeId parent) && {
    NodeId node = switch_detail::mount_adaptive(parent, spacing, alignment, threshold);
    build_children(std::move(children), node);
    return node;
  }
};
template <class C>
AdaptiveStack(C, double, core::StackAlignment, core::SizeClass) -> AdaptiveStack<C>;

// Shows the subtree of the selected value (0..253); 255 shows nothing.
class SwitchPiece {
 public:
  static constexpr std::uint8_t kNone = 255;
  SwitchPiece(SharedFn<std::uint8_t()> selector, SharedFn<PiecePtr(std::uint8_t)> builder)
      : selector_(std::move(selector)), builder_(std::move(builder)) {}
  NodeId build(NodeId parent) &&;

 private:
  SharedFn<std::uint8_t()> selector_;
  SharedFn<PiecePtr(std::uint8_t)> builder_;
};

}  // namespace lumo::pieces
