/*
 * Locates a font folder, filters and sorts what lies directly in it, and hands each path to
 * fontconfig. Nothing is cached: each call searches the disk again, so the list registered at the
 * start of run_application and the one build_main_window checks later match only while folder and
 * environment stay the same. File system errors end in a shorter or empty list.
 */
#include "app_fonts.hpp"

#include <fontconfig/fontconfig.h>
#include <glib.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <system_error>

#include "lumo/base/log.hpp"
#include "lumo/base/text.hpp"
#include "lumo/gtk/object_ref.hpp"

namespace lumo::gtk {
namespace fs = std::filesystem;

namespace {

bool is_dir(const fs::path& path) {
  std::error_code ec;
  return fs::is_directory(path, ec);
}

bool font_extension(const fs::path& path) {
  const std::string name = path.filename().string();
  const auto dot = name.rfind('.');
  // A leading dot marks a hidden file, not an extension: ".ttf" is refused, "a.b.TTF" gives "TTF"
  // and passes.
  if (dot == std::string::npos || dot == 0) return false;
  const std::string ext = name.substr(dot + 1);
  if (!g_utf8_validate(ext.data(), static_cast<gssize>(ext.size()), nullptr)) return false;
  return g_ascii_strcasecmp(ext.c_str(), "ttf") == 0 ||
         g_ascii_strcasecmp(ext.c_str(), "otf") == 0 || g_ascii_strcasecmp(ext.c_str(), "ttc") == 0;
}

}  // namespace

std::optional<fs::path> font_root_near(const fs::path& executable_dir) {
  for (const char* relative : {"../Resources/fonts", "Resources/fonts", "fonts"}) {
    fs::path candidate = executable_dir / relative;
    if (is_dir(candidate)) return candidate;
  }
  return std::nullopt;
}

std::optional<fs::path> font_root() {
  const char* root = std::getenv("LUMO_FONT_ROOT");
  // An unusable value is not an error; the search beside the executable follows.
  if (root != nullptr && g_utf8_validate(root, -1, nullptr) && is_dir(root)) return fs::path(root);
  std::error_code ec;
  // The link gives the binary's real path, so starting through a symlink still searches beside the
  // binary itself.
  const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec || !exe.has_parent_path()) return std::nullopt;
  return font_root_near(exe.parent_path());
}

std::vector<fs::path> font_files_in(const fs::path& folder) {
  std::vector<fs::path> files;
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return files;
  // A failed increment ends the listing but keeps the files found so far.
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    std::error_code entry_ec;
    const fs::path& path = it->path();
    if (!fs::is_regular_file(path, entry_ec) || entry_ec) continue;
    if (font_extension(path)) files.push_back(path);
  }
  // Directory order is unspecified; sorting makes registration order repeatable.
  std::sort(files.begin(), files.end());
  return files;
}

std::vector<fs::path> bundled_font_files() {
  const auto root = font_root();
  if (!root) return {};
  return font_files_in(*root);
}

void register_font_files() {
  for (const fs::path& path : bundled_font_files()) {
    const std::string& native = path.native();
    // fontconfig takes a C string, which a NUL would cut short.
    if (native.find('\0') != std::string::npos) continue;
    if (!FcConfigAppFontAddFile(nullptr, reinterpret_cast<const FcChar8*>(native.c_str()))) {
      const OwnedStr shown{g_utf8_make_valid(native.c_str(), static_cast<gssize>(native.size()))};
      log::warn("lumo_toolkit_gtk", "could not register bundled font {}", shown.get());
    }
  }
}

}  // namespace lumo::gtk
