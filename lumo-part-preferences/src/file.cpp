#include "lumo/prefs/file.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <system_error>

#include "lumo/base/paths.hpp"
#include "lumo/base/text.hpp"
#include "lumo/base/utf8.hpp"

namespace lumo::prefs::file {
namespace {

namespace fs = std::filesystem;

// Serialises every load-modify-save sequence of the process. std::mutex is released by unwinding,
// so a thread that failed while holding it does not block later operations.
std::mutex& store_mutex() {
  static std::mutex mutex;
  return mutex;
}

// What reading the store found. `Unreadable` covers a file that exists but cannot be read, is not a
// regular file or is not UTF-8: reads treat it as empty, writes refuse to replace it.
enum class ReadState : std::uint8_t { Missing, Read, Unreadable };

struct Loaded {
  ReadState state = ReadState::Missing;
  Map map;
};

const char* env(const char* name) {
  return std::getenv(name);
}

// Reads the whole file at `path`; distinguishes "not there" from "there but unusable".
Loaded read_store(const fs::path& path) {
  Loaded out;
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    out.state = (errno == ENOENT || errno == ENOTDIR) ? ReadState::Missing : ReadState::Unreadable;
    return out;
  }
  struct stat st{};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    out.state = ReadState::Unreadable;
    return out;
  }
  std::string text;
  char buffer[16384];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      ::close(fd);
      out.state = ReadState::Unreadable;
      return out;
    }
    if (n == 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  if (!utf8::valid(text)) {
    out.state = ReadState::Unreadable;
    return out;
  }
  out.state = ReadState::Read;
  out.map = parse(text);
  return out;
}

Loaded load_current() {
  auto path = store_path();
  if (!path) return {};
  return read_store(*path);
}

bool write_all(int fd, std::string_view text) {
  while (!text.empty()) {
    ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    text.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// The file a save replaces: the store itself or, when the store is a symbolic link, the file it
// finally leads to, so that the link survives the save and its target gets the update.
fs::path write_target(const fs::path& store) {
  fs::path current = store;
  // As many links as the kernel follows; a longer chain (or a loop) is left for the read to refuse.
  for (int hops = 0; hops < 40; ++hops) {
    std::error_code ec;
    if (!fs::is_symlink(fs::symlink_status(current, ec)) || ec) return current;
    fs::path next = fs::read_symlink(current, ec);
    if (ec) return current;
    current = next.is_absolute() ? next : current.parent_path() / next;
  }
  return current;
}

// An exclusive advisory lock on "<target>.lock", held for one load-modify-save so that processes
// sharing the store never save over each other's changes. The lock file is never followed when it
// is a symbolic link, and is left in place (removing it would let two processes lock different
// files).
class ProcessLock {
 public:
  explicit ProcessLock(const fs::path& target) {
    fs::path lock = target;
    lock += ".lock";
    fd_ = ::open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (fd_ < 0) return;
    while (::flock(fd_, LOCK_EX) != 0) {
      if (errno == EINTR) continue;
      ::close(fd_);
      fd_ = -1;
      return;
    }
  }
  ~ProcessLock() {
    if (fd_ >= 0) ::close(fd_);  // closing releases the lock
  }
  ProcessLock(const ProcessLock&) = delete;
  ProcessLock& operator=(const ProcessLock&) = delete;

  [[nodiscard]] bool held() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

void sync_directory(const fs::path& dir) {
  int fd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  (void)::fsync(fd);
  ::close(fd);
}

// Writes `map` over `target` through its temporary sibling; the caller holds the process lock.
WriteResult save_locked(const fs::path& target, const Map& map) {
  const std::string text = serialize(map);
  // A file that is not UTF-8 would read back as empty, dropping every setting.
  if (!utf8::valid(text)) return std::unexpected(WriteError::NotUtf8);
  const fs::path tmp = temp_path(target);
  // Whatever sits under the temporary name (a file left by a crash, or a planted link) is removed,
  // never written through; the file is then created afresh, refusing anything that reappears there.
  ::unlink(tmp.c_str());
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) return std::unexpected(WriteError::Io);
  // The data reaches the disk before the rename makes it the store, so a crash leaves the old store
  // or the new one, never an empty file.
  bool written = write_all(fd, text) && ::fsync(fd) == 0;
  if (::close(fd) != 0) written = false;
  if (!written) {
    ::unlink(tmp.c_str());  // a half-written temporary file is of no use to anyone
    return std::unexpected(WriteError::Io);
  }
  if (::rename(tmp.c_str(), target.c_str()) != 0) {
    ::unlink(tmp.c_str());
    return std::unexpected(WriteError::Io);
  }
  sync_directory(target.parent_path());
  return {};
}

// Runs one load-modify-save under both locks. `change` edits the loaded map and returns whether
// there is anything to save (AbsentKey when not); the store must be readable and the save succeed.
template <class Change>
WriteResult modify(Change change) {
  std::lock_guard lock(store_mutex());
  auto path = store_path();
  if (!path) return std::unexpected(WriteError::NoLocation);
  const fs::path target = write_target(*path);
  std::error_code ignored;
  if (target.has_parent_path()) fs::create_directories(target.parent_path(), ignored);
  ProcessLock process_lock(target);
  if (!process_lock.held()) return std::unexpected(WriteError::Io);
  Loaded loaded = read_store(*path);
  if (loaded.state == ReadState::Unreadable) return std::unexpected(WriteError::Unreadable);
  if (!change(loaded.map)) return std::unexpected(WriteError::AbsentKey);
  return save_locked(target, loaded.map);
}

}  // namespace

std::string escape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '=': out += "\\e"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      default: out += c;
    }
  }
  return out;
}

std::string unescape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c != '\\') {
      out += c;
      continue;
    }
    if (++i == text.size()) break;  // a lone trailing backslash is dropped
    switch (text[i]) {
      case 'e': out += '='; break;
      case 'n': out += '\n'; break;
      case 'r': out += '\r'; break;
      default: out += text[i];  // "\\" and any other escaped character stand for themselves
    }
  }
  return out;
}

Map parse(std::string_view text) {
  Map map;
  while (!text.empty()) {
    std::size_t end = text.find('\n');
    std::string_view line;
    if (end == std::string_view::npos) {
      line = text;  // a final line without LF is taken whole, a trailing CR included
      text = {};
    } else {
      line = text.substr(0, end);
      text.remove_prefix(end + 1);
      if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    }
    if (line.empty()) continue;
    std::size_t eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    map.insert_or_assign(unescape(line.substr(0, eq)), unescape(line.substr(eq + 1)));
  }
  return map;
}

std::string serialize(const Map& map) {
  std::string text;
  for (const auto& [key, value] : map) {
    text += escape(key);
    text += '=';
    text += escape(value);
    text += '\n';
  }
  return text;
}

std::string_view builtin_application_id() {
  return paths::builtin_app_id();
}

std::string safe_directory_name(std::string_view id) {
  return paths::app_dir_name(id);
}

// The id becomes a file name: a "/" or ".." in it must not move the store out of its directory.
std::string application_id() {
  return paths::app_dir_name(paths::app_id());
}

std::optional<fs::path> config_dir() {
  return paths::config_dir();
}

std::optional<fs::path> store_path() {
  const char* dir = env("LUMO_PREFS_DIR");
  if (dir != nullptr && dir[0] != '\0') return fs::path(dir) / (application_id() + ".store");
  auto config = config_dir();
  if (!config) return std::nullopt;
  return *config / "preferences.store";
}

fs::path temp_path(const fs::path& store) {
  fs::path tmp = store;
  tmp += ".tmp";
  return tmp;
}

Map load() {
  return load_current().map;
}

WriteResult save(const Map& map) {
  std::lock_guard lock(store_mutex());
  auto path = store_path();
  if (!path) return std::unexpected(WriteError::NoLocation);
  const fs::path target = write_target(*path);
  std::error_code ignored;
  if (target.has_parent_path()) fs::create_directories(target.parent_path(), ignored);
  ProcessLock process_lock(target);
  if (!process_lock.held()) return std::unexpected(WriteError::Io);
  return save_locked(target, map);
}

std::optional<std::string> get(std::string_view key) {
  std::lock_guard lock(store_mutex());
  Loaded loaded = load_current();
  auto it = loaded.map.find(key);
  if (it == loaded.map.end()) return std::nullopt;
  return std::move(it->second);
}

WriteResult set(std::string_view key, std::string_view value) {
  // Text that is not UTF-8 would make the whole file unreadable.
  if (!utf8::valid(key) || !utf8::valid(value)) return std::unexpected(WriteError::NotUtf8);
  return modify([&](Map& map) {
    map.insert_or_assign(std::string(key), std::string(value));
    return true;
  });
}

WriteResult remove(std::string_view key) {
  return modify([&](Map& map) {
    auto it = map.find(key);
    if (it == map.end()) return false;
    map.erase(it);
    return true;
  });
}

}  // namespace lumo::prefs::file
