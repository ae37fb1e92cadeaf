#pragma once
// The application id and the per-user data, cache and config directories. Nothing here creates a
// directory; each caller decides what an absent answer means for it.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace lumo::paths {

enum class DirKind : std::uint8_t { Data, Cache, Config };

// The reverse-DNS id fixed at build time.
[[nodiscard]] std::string_view builtin_app_id();
// LUMO_APP_ID when set, valid UTF-8 and not empty; else the built-in id.
[[nodiscard]] std::string app_id();
// The id as a directory name: '"', '*', '/', ':', '<', '>', '?', '\', '|' and control characters
// (C0, DEL and C1) become "_", white space is trimmed; "lumo-app" when that leaves "", "." or "..".
[[nodiscard]] std::string app_dir_name(std::string_view id);
// Variables count only when they hold an absolute path. Cache: LUMO_CACHE_DIR itself; then
// LUMO_DATA_DIR itself (data) or joined with "cache"/"config"; then XDG_{DATA,CACHE,CONFIG}_HOME or
// HOME/{.local/share,.cache,.config}, joined with `dir`. None when no variable applies.
[[nodiscard]] std::optional<std::filesystem::path> user_dir(DirKind kind, std::string_view dir);
// user_dir(Config, app_dir_name(app_id())).
[[nodiscard]] std::optional<std::filesystem::path> config_dir();

}  // namespace lumo::paths
