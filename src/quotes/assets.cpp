#include "quotes/assets.hpp"

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <system_error>

namespace tickora::quotes {
namespace {

std::optional<std::filesystem::path> executable_dir() {
  std::error_code ec;
  std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec || exe.empty()) return std::nullopt;
  return exe.parent_path();
}

// Every "/"-separated segment of `path` except "..".
bool stays_inside(std::string_view path) {
  while (!path.empty()) {
    std::size_t slash = path.find('/');
    std::string_view segment = path.substr(0, slash);
    if (segment == "..") return false;
    if (slash == std::string_view::npos) break;
    path.remove_prefix(slash + 1);
  }
  return true;
}

std::optional<std::string> read_regular_file(const std::filesystem::path& file) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(file, ec)) return std::nullopt;
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return std::nullopt;
  return bytes;
}

}  // namespace

std::vector<std::filesystem::path> asset_roots() {
  std::vector<std::filesystem::path> roots;
  for (const char* variable : {"LUMO_ASSET_ROOT", "LUMO_PIECE_ASSET_ROOT"}) {
    const char* value = std::getenv(variable);
    if (value != nullptr && *value != '\0') roots.emplace_back(value);
  }
  if (auto dir = executable_dir()) {
    roots.push_back(*dir / ".." / "Resources" / "assets");
    roots.push_back(*dir / "Resources" / "assets");
    roots.push_back(*dir / "assets");
  }
  return roots;
}

std::optional<std::string> read_asset(std::string_view path) {
  while (path.starts_with('/')) path.remove_prefix(1);
  if (path.empty() || !stays_inside(path)) return std::nullopt;
  for (const std::filesystem::path& root : asset_roots()) {
    if (auto bytes = read_regular_file(root / std::filesystem::path(path))) return bytes;
  }
  return std::nullopt;
}

}  // namespace tickora::quotes
