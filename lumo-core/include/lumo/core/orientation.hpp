#pragma once
// The directions of scroll views, dividers and splits, as their props and layouts carry them.

#include <cstdint>

namespace lumo::core {

// The direction a scroll view scrolls in (only that one).
enum class ScrollAxis : std::uint8_t { Vertical = 0, Horizontal = 1 };

// Which way a divider's line or a split's panes run.
enum class Orientation : std::uint8_t { Horizontal = 0, Vertical = 1 };

}  // namespace lumo::core
