#pragma once
// The layout of a navigation stack's "lumo.nav" node: it takes the room it is offered (480 × 640
// when nothing is proposed) and places nothing, since its pages are layout roots of their own,
// placed where the toolkit's navigation view puts them. Shared by every stack that mounts such a
// node (the route-driven stack, the settings root view).

#include <vector>

#include "lumo/core/layout.hpp"

namespace lumo::pieces {

class StackHostLayout final : public core::Layout {
 public:
  core::Size measure(core::LayoutProxy&, const std::vector<core::NodeId>&,
                     core::Proposal proposal) override {
    return {proposal.width.value_or(480.0), proposal.height.value_or(640.0)};
  }
  void place(core::LayoutProxy&, const std::vector<core::NodeId>&, core::Rect) override {}
};

}  // namespace lumo::pieces
