#pragma once
// The names of the platform and toolkit the launch runs on.
//
//   set_platform_names("linux-gtk", "gtk");  // once per process; later stores are ignored

#include <optional>
#include <string>

namespace lumo::core {

// Stores each name only when none is stored yet (process-wide, any thread).
void set_platform_names(std::string platform, std::string toolkit);
[[nodiscard]] std::optional<std::string> platform_name();
[[nodiscard]] std::optional<std::string> toolkit_name();

}  // namespace lumo::core
