// Drawing and menu comparisons.
#include "lumo/pieces/value_equality.hpp"

#include <algorithm>

namespace lumo::pieces {

// Compares only the first `count` commands; whatever follows is ignored. A count of 0 makes any
// two lists equal.
bool draw_lists_equal(std::span<const core::DrawCommand> first,
                      std::span<const core::DrawCommand> second, std::size_t count) {
  // Checked first because the comparison below reads `count` commands from both lists.
  if (first.size() < count || second.size() < count) return false;
  return std::equal(first.begin(), first.begin() + static_cast<std::ptrdiff_t>(count),
                    second.begin());
}

bool menu_items_equal(const core::MenuItem& a, const core::MenuItem& b) {
  using Kind = core::MenuItem::Kind;
  if (a.kind != b.kind) return false;
  // Only the fields relevant to the kind are compared: separators are equal whatever else they
  // hold, and submenus compare their children recursively and in order.
  switch (a.kind) {
    case Kind::Separator: return true;
    case Kind::Submenu:
      return a.label == b.label && std::ranges::equal(a.children, b.children, menu_items_equal) &&
             a.standard_menu == b.standard_menu;
    case Kind::Item: break;
  }
  return a.command == b.command && a.enabled == b.enabled && a.action_id == b.action_id &&
         a.label == b.label && a.shortcut == b.shortcut && a.check == b.check && a.role == b.role &&
         a.icon == b.icon && a.element_id == b.element_id;
}

}  // namespace lumo::pieces
