#pragma once
// What the layout pass and the animation operations of the tree ask of the application model:
// the layout direction, reduced motion and the transition of an animated update in progress.
// The application model installs its own answers per thread; until it does, the defaults read the
// process environment: right to left when `LUMO_LOCALE` names a right-to-left language (decided
// once per thread), reduced motion when `LUMO_TEST_FAST` or `LUMO_REDUCE_MOTION` is exactly "1",
// and no animation in progress.

#include <functional>
#include <string_view>

#include "lumo/core/tree_fwd.hpp"

namespace lumo::core {

struct LayoutEnvironment {
  std::function<bool()> right_to_left;
  std::function<bool()> reduce_motion;
  std::function<TransitionRef()> current_animation;
};

// Replaces this thread's answers; an empty function keeps the default for that question.
void set_layout_environment(LayoutEnvironment environment);

// The answers the tree uses.
[[nodiscard]] bool layout_right_to_left();
[[nodiscard]] bool layout_reduce_motion();
[[nodiscard]] TransitionRef layout_current_animation();

// Whether a language tag names a right-to-left language: its part before the first "_" or "-",
// lower-cased (ASCII), is one of ar, he, iw, fa, ur, ps, sd, ug, yi, dv, ku.
[[nodiscard]] bool is_rtl_language(std::string_view tag);

}  // namespace lumo::core
