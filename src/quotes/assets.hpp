#pragma once
// The application's bundled files (demo documents), read from the asset folders.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tickora::quotes {

// The folders searched in order: LUMO_ASSET_ROOT and LUMO_PIECE_ASSET_ROOT when set and not
// empty, then "../Resources/assets", "Resources/assets" and "assets" next to the executable.
[[nodiscard]] std::vector<std::filesystem::path> asset_roots();

// The bytes of the asset at `path` ("demo/GC_F.json"; leading "/" ignored) from the first root that
// holds it as a regular file; none when absent or unreadable. A path with a ".." segment, or empty,
// is refused (none) so that text from outside cannot reach files beyond the roots.
[[nodiscard]] std::optional<std::string> read_asset(std::string_view path);

}  // namespace tickora::quotes
