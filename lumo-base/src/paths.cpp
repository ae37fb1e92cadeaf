/*
 * Works out per-user data, cache and config directories from environment variables, without
 * creating or checking anything on disk. config_dir shows the full path: the application id
 * becomes a single folder name, which user_dir places below an XDG base or the home directory.
 */
#include "lumo/base/paths.hpp"

#include <cstdlib>

#include "lumo/base/text.hpp"
#include "lumo/base/utf8.hpp"

namespace lumo::paths {
namespace fs = std::filesystem;
namespace {

// A relative or empty value counts as unset, which makes user_dir go on to its next source.
std::optional<fs::path> absolute_env(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || value[0] != '/') return std::nullopt;
  return fs::path(value);
}

bool forbidden_ascii(char c) {
  // Where char is signed, UTF-8 bytes from 0x80 up would be negative and pass the test for being
  // below 0x20 without this cast.
  const auto u = static_cast<unsigned char>(c);
  return u < 0x20 || u == 0x7F || c == '"' || c == '*' || c == '/' || c == ':' || c == '<' ||
         c == '>' || c == '?' || c == '\\' || c == '|';
}

}  // namespace

std::string_view builtin_app_id() {
  return LUMO_BUILTIN_APP_ID;
}

std::string app_id() {
  const char* value = std::getenv("LUMO_APP_ID");
  if (value != nullptr && value[0] != '\0' && utf8::valid(value)) return value;
  return std::string(builtin_app_id());
}

// "a/b:c" becomes "a_b_c". Trimming comes after replacement, so a trailing space goes but a
// trailing tab is already '_' and stays. The result is never empty, "." or "..", so it cannot name
// the base folder itself or its parent.
std::string app_dir_name(std::string_view id) {
  std::string replaced;
  replaced.reserve(id.size());
  for (std::size_t i = 0; i < id.size(); ++i) {
    // C1 controls (U+0080..U+009F) are the two bytes C2 80..C2 9F in UTF-8.
    if (static_cast<unsigned char>(id[i]) == 0xC2 && i + 1 < id.size() &&
        static_cast<unsigned char>(id[i + 1]) >= 0x80 &&
        static_cast<unsigned char>(id[i + 1]) <= 0x9F) {
      replaced += '_';
      ++i;
      continue;
    }
    replaced += forbidden_ascii(id[i]) ? '_' : id[i];
  }
  std::string trimmed(text::trim_unicode(replaced));
  if (trimmed.empty() || trimmed == "." || trimmed == "..") return "lumo-app";
  return trimmed;
}

// The LUMO_ overrides come first and ignore dir: LUMO_DATA_DIR=/srv/x gives /srv/x/config for
// Config. An absolute dir would replace the base when joined, so pass a name without '/', as
// app_dir_name returns.
std::optional<fs::path> user_dir(DirKind kind, std::string_view dir) {
  if (kind == DirKind::Cache) {
    if (auto cache = absolute_env("LUMO_CACHE_DIR")) return cache;
  }
  if (auto data = absolute_env("LUMO_DATA_DIR")) {
    switch (kind) {
      case DirKind::Data: return data;
      case DirKind::Cache: return *data / "cache";
      case DirKind::Config: return *data / "config";
    }
  }
  const char* xdg = kind == DirKind::Data    ? "XDG_DATA_HOME"
                    : kind == DirKind::Cache ? "XDG_CACHE_HOME"
                                             : "XDG_CONFIG_HOME";
  if (auto base = absolute_env(xdg)) return *base / fs::path(dir);
  if (auto home = absolute_env("HOME")) {
    const char* below = kind == DirKind::Data    ? ".local/share"
                        : kind == DirKind::Cache ? ".cache"
                                                 : ".config";
    return *home / below / fs::path(dir);
  }
  return std::nullopt;
}

std::optional<fs::path> config_dir() {
  return user_dir(DirKind::Config, app_dir_name(app_id()));
}

}  // namespace lumo::paths
