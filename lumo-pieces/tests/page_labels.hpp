#pragma once
// Pages of one label for the navigation tests, and what a fake tree shows of them: the labels under
// the root with their frames in the root.

#include <algorithm>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "lumo/core/testing/tree_harness.hpp"
#include "lumo/core/tree.hpp"
#include "lumo/pieces/label.hpp"
#include "lumo/pieces/nav/page_factories.hpp"

namespace lumo::pieces::test {

inline PiecePtr text_page(std::string text) {
  return boxed(Label::plain(TextValue(std::move(text))));
}
inline PageBuilder text_builder(std::string text) {
  return PageBuilder([text] { return text_page(text); });
}

struct Shown {
  std::string text;
  core::Rect frame;
};

// The labels under the root, depth first, with their frames in the root.
inline std::vector<Shown> labels(core::testing::TreeHarness& h) {
  std::vector<Shown> out;
  struct At {
    core::testing::FakeWidget* widget;
    double x, y;
  };
  std::vector<At> stack{{h.root_widget(), 0, 0}};
  while (!stack.empty()) {
    const At at = stack.back();
    stack.pop_back();
    const core::Rect own = at.widget->frame.value_or(core::Rect{});
    const double x = at.x + own.x;
    const double y = at.y + own.y;
    if (const auto* props = at.widget->props_as<core::LabelProps>()) {
      out.push_back({props->text, core::Rect{x, y, own.width, own.height}});
    }
    for (auto it = at.widget->children.rbegin(); it != at.widget->children.rend(); ++it) {
      stack.push_back({it->get(), x, y});
    }
  }
  return out;
}

// Labels take the room they are offered (up to 1000 by 1000), so a frame shows the slot the
// piece around them gave them.
inline void labels_fill_offer(core::testing::TreeHarness& h) {
  h.log().set_kind_size("lumo.label", [](core::Proposal p) {
    return core::Size{std::min(1000.0, p.width.value_or(1000)),
                      std::min(1000.0, p.height.value_or(1000))};
  });
}

// The labels of what `make` builds in a 400 by 300 room whose labels fill their offer.
inline std::vector<Shown> render(const std::function<PiecePtr()>& make) {
  core::testing::TreeHarness h(400, 300);
  labels_fill_offer(h);
  (void)build_boxed(make(), h.root());
  core::tree::relayout();
  return labels(h);
}

}  // namespace lumo::pieces::test
