#pragma once
// Files the application ships beside its executable: assets, images and vector icons, looked up
// in a fixed order of roots (environment overrides first, then folders next to the executable).
// Names come from the program and from outside text (symbols, ids): a name with a ".." segment is
// refused, so no lookup leaves its root. Nothing here keeps state; any thread may call it.

#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace lumo::core::assets {

// The bytes of an asset, read-only: a file mapped into memory, or bytes an asset reader keeps
// alive through `owner`. The bytes live as long as any copy.
class MappedBytes {
 public:
  // Bytes that stay valid while `owner` lives.
  [[nodiscard]] static MappedBytes from_owner(std::shared_ptr<const void> owner,
                                              std::span<const std::byte> bytes);

  [[nodiscard]] std::span<const std::byte> bytes() const;
  [[nodiscard]] std::string_view text() const;
  [[nodiscard]] std::size_t size() const { return bytes().size(); }

 private:
  friend std::optional<MappedBytes> map_file(const std::filesystem::path& path);
  struct Mapping;
  std::shared_ptr<const Mapping> mapping_;
};

// Answers an asset name with its bytes, or none; installed once per process (the toolkit installs
// one over a loaded resource bundle). Called from any thread.
using AssetReader = std::function<std::optional<MappedBytes>(std::string_view name)>;
// Installs the process's asset reader; false (and nothing changes) when one was installed before.
bool install_asset_reader(AssetReader reader);

// LUMO_ASSET_ROOT, LUMO_PIECE_ASSET_ROOT (set and valid UTF-8; empty is the working directory),
// then "../Resources/assets", "Resources/assets" and "assets" beside the executable: the first
// candidate that exists (any kind of file system object).
[[nodiscard]] std::optional<std::filesystem::path> resolve_asset(std::string_view name);
// The asset's bytes: from the installed asset reader when it has the name, else the resolved file
// mapped into memory; none on any failure, without a message.
[[nodiscard]] std::optional<MappedBytes> read_asset(std::string_view name);
// A regular file mapped read-only; none when it is no regular file or cannot be mapped.
[[nodiscard]] std::optional<MappedBytes> map_file(const std::filesystem::path& path);
// `folder` + "/" + `name` without its leading "/" characters.
[[nodiscard]] std::string asset_path(std::string_view folder, std::string_view name);
// A regular image file by name, trying its "__light"/"__bold"-less variant after every root, and
// the extensions png, jpg, jpeg, gif, bmp, webp, pdf and svg when the name has none.
[[nodiscard]] std::optional<std::filesystem::path> resolve_image(std::string_view name);
// `name`.svg in LUMO_VECTOR_SVG_ROOT, "../Resources/vectors/svg" and "vectors/svg", then the name
// without a "__light" or "__bold" suffix.
[[nodiscard]] std::optional<std::filesystem::path> resolve_vector_svg(std::string_view name);

}  // namespace lumo::core::assets
