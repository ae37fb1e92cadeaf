#pragma once
// Remembered window frames: the file "lumo-windows.txt" in the per-user configuration folder, one
// TAB-separated line per frame key (key, x, y, width, height, maximized flag). Lines that do not
// parse are kept on every rewrite; a save replaces all lines of its key and goes last. The file is
// replaced through a temporary sibling, so a failed write never costs the old file. The file is
// bounded: reads take its newest kMaxFileLines lines within its last kMaxFileBytes bytes, and a
// save keeps the newest kMaxFileLines lines, dropping the oldest.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lumo::core {

struct RememberedFrame {
  std::string key;
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
  std::uint8_t maximized = 0;
  friend bool operator==(const RememberedFrame&, const RememberedFrame&) = default;
};

}  // namespace lumo::core

namespace lumo::core::frames {

inline constexpr std::string_view kFileName = "lumo-windows.txt";
// The most lines the file keeps, and the most bytes a read takes from its end.
inline constexpr std::size_t kMaxFileLines = 256;
inline constexpr std::uint64_t kMaxFileBytes = 64 * 1024;

// Where the configuration folder is; by default lumo::paths::config_dir() (LUMO_DATA_DIR/config,
// else XDG_CONFIG_HOME or HOME/.config followed by the application id as a directory name). A
// provider answering none turns remembered frames off.
using ConfigDirProvider = std::function<std::optional<std::filesystem::path>()>;
void set_config_dir_provider(ConfigDirProvider provider);
[[nodiscard]] std::optional<std::filesystem::path> config_dir();

[[nodiscard]] std::vector<std::string> load_lines();
[[nodiscard]] std::optional<RememberedFrame> parse_line(std::string_view line);
[[nodiscard]] std::optional<RememberedFrame> remembered_frame(std::string_view key);
void save_frame(std::string_view key, double x, double y, double width, double height,
                std::uint8_t maximized);
// Saves the frame of every open native window that has a frame key (see windows.hpp).
void save_all_frames();
// A number in its shortest round-trip decimal form, never with an exponent ("1280", "12.5").
[[nodiscard]] std::string format_number(double value);

}  // namespace lumo::core::frames
