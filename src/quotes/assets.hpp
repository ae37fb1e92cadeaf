#pragma once
// The application's bundled files (demo documents), read from the asset folders.

#include <optional>
#include <string>
#include <string_view>

namespace tickora::quotes {

// The bytes of the asset at `path` ("demo/GC_F.json"; leading "/" ignored) from the first asset
// root that holds it (lumo::core::assets::resolve_asset) as a regular file; none when absent or
// unreadable. A path with a ".." segment, or empty, is refused (none) so that text from outside
// cannot reach files beyond the roots.
[[nodiscard]] std::optional<std::string> read_asset(std::string_view path);

}  // namespace tickora::quotes
