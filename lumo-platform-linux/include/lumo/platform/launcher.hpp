#pragma once
// The launcher entry: the "Update" signal of com.canonical.Unity.LauncherEntry that docks read to
// show a count badge, a progress bar and an urgency hint on the application's icon.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "lumo/platform/dbus_connection.hpp"

namespace lumo::platform {

struct LauncherProps {
  std::optional<std::int64_t> count;
  // Meant in 0 to 1; clamped when sent.
  std::optional<double> progress;
  std::optional<bool> urgent;
};

// "/com/canonical/unity/launcherentry/" + the decimal FNV-1a 64-bit hash of `id` (an id already
// without its ".desktop" suffix).
[[nodiscard]] std::string launcher_entry_path(std::string_view id);
// The application id without a trailing ".desktop" (when at least 8 bytes long).
[[nodiscard]] std::string_view launcher_app_id(std::string_view app_id);
[[nodiscard]] std::uint64_t fnv1a_64(std::string_view bytes);

// Sends the Update signal for the application; fire-and-forget.
DBusResult<void> launcher_entry_update(const DBusConnection& connection, std::string_view app_id,
                                       const LauncherProps& props);

}  // namespace lumo::platform
