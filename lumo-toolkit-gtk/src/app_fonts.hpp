#pragma once
// The application's own font files: where they are, which files count, and their registration with
// fontconfig for this process before any GTK object exists.

#include <filesystem>
#include <optional>
#include <vector>

namespace lumo::gtk {

// LUMO_FONT_ROOT when it names an existing directory; otherwise the first existing directory of
// "../Resources/fonts", "Resources/fonts" and "fonts" next to the running executable; else none.
[[nodiscard]] std::optional<std::filesystem::path> font_root();
// The same search next to `executable_dir` (for tests and for the root above).
[[nodiscard]] std::optional<std::filesystem::path> font_root_near(
    const std::filesystem::path& executable_dir);

// The regular files directly in the font folder whose extension is ttf, otf or ttc (any ASCII
// case), in ascending path order; empty without a folder or when it cannot be listed.
[[nodiscard]] std::vector<std::filesystem::path> bundled_font_files();
[[nodiscard]] std::vector<std::filesystem::path> font_files_in(const std::filesystem::path& folder);

// Registers every bundled font file with fontconfig; a refused file warns
// "could not register bundled font <path>" and the rest go on.
void register_font_files();

}  // namespace lumo::gtk
