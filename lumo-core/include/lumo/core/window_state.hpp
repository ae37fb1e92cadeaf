#pragma once
// WindowState, the state of a native window, for the window requests and events that carry it.

#include <cstdint>

namespace lumo::core {

enum class WindowState : std::uint8_t { Normal = 0, Minimized = 1, Maximized = 2, Fullscreen = 3 };

}  // namespace lumo::core
