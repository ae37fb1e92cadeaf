#pragma once
// The names of the platform and toolkit the launch runs on, and the application's handlers of the
// main window's undo/redo and edit-command events.
//
//   set_platform_names("linux-gtk", "gtk");          // once per process; later stores are ignored
//   set_undo_handler([](std::uint8_t redo) { ... });  // 0 undo, 1 redo

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace lumo::core {

// Stores each name only when none is stored yet (process-wide, any thread).
void set_platform_names(std::string platform, std::string toolkit);
[[nodiscard]] std::optional<std::string> platform_name();
[[nodiscard]] std::optional<std::string> toolkit_name();

// The application's handlers (per thread): undo (0) or redo (1), and the edit commands (0 cut,
// 1 copy, 2 paste, 3 select all). An empty function removes a handler.
void set_undo_handler(std::function<void(std::uint8_t)> handler);
void set_edit_handler(std::function<void(std::uint8_t)> handler);
// Call the handler inside a reactive batch; false when none is installed.
bool invoke_undo_handler(std::uint8_t kind);
bool invoke_edit_handler(std::uint8_t kind);

}  // namespace lumo::core
