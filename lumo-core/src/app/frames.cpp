// The remembered frames file.
#include "lumo/core/app/frames.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <mutex>

#include "lumo/base/log.hpp"
#include "lumo/base/paths.hpp"
#include "lumo/base/text.hpp"
#include "lumo/base/utf8.hpp"

namespace lumo::core::frames {
namespace fs = std::filesystem;
namespace {

constexpr std::string_view kTarget = "lumo_core::frames";

std::optional<fs::path> default_config_dir() {
  return paths::config_dir();
}

ConfigDirProvider& provider() {
  static ConfigDirProvider* p = new ConfigDirProvider(default_config_dir);
  return *p;
}

// The standard floating-point syntax of one whole field: optional sign, digits with an optional
// point and fraction, optional exponent, or the spellings of infinity and not-a-number; past the
// range, the nearest end (infinity or zero).
std::optional<double> parse_number(std::string_view text) {
  return text::parse_decimal(text);
}

// Writes `contents` to `target` through a temporary sibling that is renamed over it.
bool replace_file(const fs::path& target, const std::string& contents, std::string& error) {
  fs::path temporary = target;
  temporary += ".tmp";
  int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) {
    error = std::strerror(errno);
    return false;
  }
  std::size_t written = 0;
  while (written < contents.size()) {
    ssize_t n = ::write(fd, contents.data() + written, contents.size() - written);
    if (n < 0) {
      if (errno == EINTR) continue;
      error = std::strerror(errno);
      ::close(fd);
      ::unlink(temporary.c_str());
      return false;
    }
    written += static_cast<std::size_t>(n);
  }
  if (::fsync(fd) != 0 || ::close(fd) != 0) {
    error = std::strerror(errno);
    ::unlink(temporary.c_str());
    return false;
  }
  if (::rename(temporary.c_str(), target.c_str()) != 0) {
    error = std::strerror(errno);
    ::unlink(temporary.c_str());
    return false;
  }
  return true;
}

}  // namespace

void set_config_dir_provider(ConfigDirProvider p) {
  provider() = std::move(p);
}

std::optional<fs::path> config_dir() {
  return provider() ? provider()() : std::nullopt;
}

namespace {

// The file's lines; none when the file exists but cannot be read (a save must then leave it alone).
// Only the newest kMaxFileLines lines, from the last kMaxFileBytes bytes, are read: a file that
// grew by other hands costs a bounded read at each look-up, and the next save drops the rest.
std::optional<std::vector<std::string>> read_lines(const fs::path& dir) {
  const fs::path path = dir / kFileName;
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT || errno == ENOTDIR) return std::vector<std::string>{};
    return std::nullopt;
  }
  struct stat st{};
  if (::fstat(fd, &st) != 0) {
    ::close(fd);
    return std::nullopt;
  }
  // From a tail, the line cut at its start is dropped: the byte before the tail is read too, so a
  // tail that starts on a whole line loses nothing.
  bool cut = false;
  if (static_cast<std::uint64_t>(st.st_size) > kMaxFileBytes) {
    if (::lseek(fd, st.st_size - static_cast<off_t>(kMaxFileBytes) - 1, SEEK_SET) < 0) {
      ::close(fd);
      return std::nullopt;
    }
    cut = true;
  }
  std::string text;
  char buffer[4096];
  while (text.size() <= kMaxFileBytes) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ::close(fd);
      return std::nullopt;
    }
    if (n == 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  if (cut) {
    const std::size_t first = text.find('\n');
    text.erase(0, first == std::string::npos ? text.size() : first + 1);
  }
  if (!utf8::valid(text)) return std::vector<std::string>{};
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) {
      lines.push_back(text.substr(start));
      break;
    }
    std::string line = text.substr(start, end - start);
    if (line.ends_with('\r')) line.pop_back();
    lines.push_back(std::move(line));
    start = end + 1;
  }
  if (lines.size() > kMaxFileLines) {
    lines.erase(lines.begin(), lines.end() - static_cast<std::ptrdiff_t>(kMaxFileLines));
  }
  return lines;
}

}  // namespace

std::vector<std::string> load_lines() {
  std::optional<fs::path> dir = config_dir();
  if (!dir) return {};
  return read_lines(*dir).value_or(std::vector<std::string>{});
}

std::optional<RememberedFrame> parse_line(std::string_view line) {
  std::vector<std::string_view> fields;
  std::size_t start = 0;
  for (;;) {
    std::size_t tab = line.find('\t', start);
    if (tab == std::string_view::npos) {
      fields.push_back(line.substr(start));
      break;
    }
    fields.push_back(line.substr(start, tab - start));
    start = tab + 1;
  }
  if (fields.size() < 6) return std::nullopt;
  RememberedFrame frame;
  frame.key = std::string(fields[0]);
  double* numbers[] = {&frame.x, &frame.y, &frame.width, &frame.height};
  for (std::size_t i = 0; i < 4; ++i) {
    std::optional<double> value = parse_number(fields[i + 1]);
    if (!value) return std::nullopt;
    *numbers[i] = *value;
  }
  frame.maximized = fields[5] == "1" ? 1 : 0;
  if (frame.width <= 0 || frame.height <= 0) return std::nullopt;
  return frame;
}

std::optional<RememberedFrame> remembered_frame(std::string_view key) {
  for (const std::string& line : load_lines()) {
    std::optional<RememberedFrame> frame = parse_line(line);
    if (frame && frame->key == key) return frame;
  }
  return std::nullopt;
}

std::string format_number(double value) {
  char buffer[512];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
  if (ec != std::errc()) return "0";
  return std::string(buffer, end);
}

void save_frame(std::string_view key, double x, double y, double width, double height,
                std::uint8_t maximized) {
  std::optional<fs::path> dir = config_dir();
  if (!dir) return;
  std::optional<std::vector<std::string>> lines = read_lines(*dir);
  if (!lines) {
    // Rewriting a file we cannot read would lose every other window's line.
    log::warn(kTarget, "remembered window frame not saved: {} cannot be read", kFileName);
    return;
  }
  // The other keys' lines, oldest first; the saved key's line goes last, and the oldest go when
  // the file would hold more than kMaxFileLines.
  std::vector<const std::string*> kept;
  for (const std::string& line : *lines) {
    std::optional<RememberedFrame> frame = parse_line(line);
    if (frame && frame->key == key) continue;
    kept.push_back(&line);
  }
  const std::size_t dropped = kept.size() >= kMaxFileLines ? kept.size() - (kMaxFileLines - 1) : 0;
  std::string contents;
  for (std::size_t i = dropped; i < kept.size(); ++i) {
    contents += *kept[i];
    contents += '\n';
  }
  contents += std::string(key);
  for (double number : {x, y, width, height}) {
    contents += '\t';
    contents += format_number(number);
  }
  contents += maximized == 1 ? "\t1\n" : "\t0\n";
  std::error_code ec;
  fs::create_directories(*dir, ec);
  if (ec) {
    log::warn(kTarget, "remembered window frame not saved: {}", ec.message());
    return;
  }
  std::string error;
  if (!replace_file(*dir / kFileName, contents, error)) {
    log::warn(kTarget, "remembered window frame not saved: {}", error);
  }
}

}  // namespace lumo::core::frames
