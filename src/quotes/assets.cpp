/*
 * Trims leading slashes, refuses what is then empty, and copies the bytes the shared asset reader
 * returns into a string.
 */
#include "quotes/assets.hpp"

#include "lumo/core/model/assets.hpp"

namespace tickora::quotes {

std::optional<std::string> read_asset(std::string_view path) {
  while (path.starts_with('/')) path.remove_prefix(1);
  if (path.empty()) return std::nullopt;
  auto bytes = lumo::core::assets::read_asset(path);
  if (!bytes) return std::nullopt;
  return std::string(bytes->text());
}

}  // namespace tickora::quotes
