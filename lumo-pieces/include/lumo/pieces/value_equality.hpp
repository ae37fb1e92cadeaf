#pragma once
// The comparisons that spare redundant updates: a binding that rebuilds a drawing or a menu on
// every run compares the new value with the one it applied last and skips the tree update when they
// are equal.
//
//   if (last && draw_lists_equal(last->commands, now.commands, now.size())) return;
//
// Numbers compare with ==, so +0.0 equals -0.0. Not-a-number values in a drawing equal each other
// (as everywhere drawings are compared), so a NaN in a picture does not redraw it on every run.

#include <cstddef>
#include <span>

#include "lumo/core/backend_types.hpp"
#include "lumo/core/draw_list.hpp"

namespace lumo::pieces {

// Whether the first `count` commands of both lists are equal, kind by kind and field by field; the
// caller has compared the lengths already. A count of 0 answers true.
[[nodiscard]] bool draw_lists_equal(std::span<const core::DrawCommand> first,
                                    std::span<const core::DrawCommand> second, std::size_t count);

// Whether two menu entries are equal: separators always are; submenus by title, nested entries (in
// order, recursively) and standard menu; ordinary entries by every field.
[[nodiscard]] bool menu_items_equal(const core::MenuItem& first, const core::MenuItem& second);

}  // namespace lumo::pieces
