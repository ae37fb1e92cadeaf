#pragma once
// A private temporary folder removed with everything in it when the owner goes.

#include <filesystem>
#include <string>
#include <string_view>

namespace lumo::testing {

class TempDir {
 public:
  // Creates "<system temp>/lumo-<tag>-XXXXXX" with mode 0700; a failure fails the test at once.
  explicit TempDir(std::string_view tag = "test");
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  [[nodiscard]] const std::filesystem::path& path() const { return path_; }
  [[nodiscard]] std::filesystem::path operator/(std::string_view name) const {
    return path_ / name;
  }

  // Writes `contents` to `name` inside the folder (parents created) and returns the file's path.
  std::filesystem::path write(std::string_view name, std::string_view contents) const;
  // The whole contents of `name`, or an empty text when it cannot be read.
  [[nodiscard]] std::string read(std::string_view name) const;

 private:
  std::filesystem::path path_;
};

}  // namespace lumo::testing
