#include "lumo/prefs/file.hpp"

#include <fcntl.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <set>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "lumo/base/format.hpp"
#include "lumo/base/log.hpp"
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
// regular file or is larger than kMaxStoreBytes: reads treat it as empty, writes refuse to replace
// it. A file with lines that are not UTF-8 is `Read` and `damaged`: its other lines count.
enum class ReadState : std::uint8_t { Missing, Read, Unreadable };

struct Loaded {
  ReadState state = ReadState::Missing;
  Map map;
  bool damaged = false;  // lines that are not UTF-8 were left out
  std::string raw;       // the file's bytes, kept only when damaged (a save copies them first)
  // The key of a last line that has no line feed: while another program writes the file, that
  // line's value may be cut short.
  std::optional<std::string> unterminated_key;
};
using Snapshot = std::shared_ptr<const Loaded>;

const char* env(const char* name) {
  return std::getenv(name);
}

std::atomic<std::uint64_t>& saves_written_counter() {
  static std::atomic<std::uint64_t> count{0};
  return count;
}

std::atomic<std::uint64_t>& parses_counter() {
  static std::atomic<std::uint64_t> count{0};
  return count;
}

// Set when a read met a store it could not read whole; taken once by take_read_problem.
std::atomic<bool> g_read_problem{false};

// The problem last reported, so that every read of a store that stays unusable does not log again.
struct ProblemLog {
  std::mutex mutex;
  std::string last;
};

ProblemLog& problem_log() {
  static ProblemLog log;
  return log;
}

void note_read_problem(std::string_view what) {
  {
    ProblemLog& reported = problem_log();
    std::lock_guard lock(reported.mutex);
    if (reported.last == what) return;
    reported.last = what;
  }
  g_read_problem.store(true, std::memory_order_relaxed);
  log::warn("lumo_part_preferences::file", "lumo-part-preferences: {}", what);
}

// A store read whole: a later problem is news again.
void note_read_whole() {
  ProblemLog& reported = problem_log();
  std::lock_guard lock(reported.mutex);
  reported.last.clear();
}

// Which file, in which version: a save renames a new file over the store (a new inode, a new
// change time), and an edit in place changes the modification time or the size.
struct Stamp {
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  std::int64_t mtime_s = 0, mtime_ns = 0, ctime_s = 0, ctime_ns = 0;
  bool operator==(const Stamp&) const = default;
};

Stamp stamp_of(const struct stat& st) {
  return Stamp{st.st_dev,          st.st_ino,         st.st_size,        st.st_mtim.tv_sec,
               st.st_mtim.tv_nsec, st.st_ctim.tv_sec, st.st_ctim.tv_nsec};
}

// The last store version parsed (or written) by this process: reading the store again costs one
// stat while the file is unchanged, instead of a read and a parse of the whole file.
struct ParsedCache {
  std::mutex mutex;
  std::optional<Stamp> stamp;
  Snapshot loaded;
};

ParsedCache& parsed_cache() {
  static ParsedCache cache;
  return cache;
}

// Whether the file's modification time is far enough in the past that an edit in place within the
// same clock tick (same inode, same size, same times) cannot follow unseen. A file changed moments
// ago is parsed again at each read until then (our own saves are known whole and kept at once).
bool settled(const struct stat& st) {
  struct timespec now{};
  if (::clock_gettime(CLOCK_REALTIME, &now) != 0) return false;
  return now.tv_sec - st.st_mtim.tv_sec >= 2;
}

Snapshot cached(const Stamp& stamp) {
  ParsedCache& cache = parsed_cache();
  std::lock_guard lock(cache.mutex);
  return cache.stamp == stamp ? cache.loaded : nullptr;
}

void remember(const Stamp& stamp, Snapshot loaded) {
  ParsedCache& cache = parsed_cache();
  std::lock_guard lock(cache.mutex);
  cache.stamp = stamp;
  cache.loaded = std::move(loaded);
}

Snapshot make_snapshot(ReadState state) {
  auto out = std::make_shared<Loaded>();
  out->state = state;
  return out;
}

// The key of the text's last line when that line has an "=" and no line feed.
std::optional<std::string> unterminated_key(std::string_view text) {
  if (text.empty() || text.back() == '\n') return std::nullopt;
  const std::size_t newline = text.rfind('\n');
  const std::string_view line = newline == std::string_view::npos ? text : text.substr(newline + 1);
  const std::size_t eq = line.find('=');
  if (eq == std::string_view::npos) return std::nullopt;
  return unescape(line.substr(0, eq));
}

// Parses file text line by line, leaving out the lines that are not UTF-8 (a stray byte costs its
// own line, not the whole file).
Loaded parse_lenient(std::string text) {
  Loaded out;
  out.state = ReadState::Read;
  out.unterminated_key = unterminated_key(text);
  if (utf8::valid(text)) {
    out.map = parse(text);
    return out;
  }
  std::string clean;
  clean.reserve(text.size());
  std::string_view rest(text);
  while (!rest.empty()) {
    const std::size_t end = rest.find('\n');
    const std::string_view line = end == std::string_view::npos ? rest : rest.substr(0, end + 1);
    rest.remove_prefix(line.size());
    if (utf8::valid(line)) {
      clean += line;
    } else {
      out.damaged = true;
    }
  }
  out.map = parse(clean);
  out.raw = std::move(text);
  return out;
}

// Reads the whole of an open file, or answers the parsed version this process already has.
Snapshot read_fd(int fd) {
  struct stat st{};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    note_read_problem("the preference file is not a regular file; no setting can be read");
    return make_snapshot(ReadState::Unreadable);
  }
  const Stamp stamp = stamp_of(st);
  if (Snapshot known = cached(stamp)) return known;
  if (static_cast<std::uint64_t>(st.st_size) > kMaxStoreBytes) {
    note_read_problem(lumo::format(
        "the preference file holds {} bytes, more than the {} a store may hold; it is not read",
        static_cast<std::uint64_t>(st.st_size), kMaxStoreBytes));
    Snapshot refused = make_snapshot(ReadState::Unreadable);
    remember(stamp, refused);
    return refused;
  }
  std::string text;
  text.reserve(static_cast<std::size_t>(st.st_size));
  char buffer[16384];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      note_read_problem("the preference file cannot be read; no setting can be read");
      return make_snapshot(ReadState::Unreadable);
    }
    if (n == 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
    if (text.size() > kMaxStoreBytes) {  // it grew while being read
      note_read_problem("the preference file grew past the size a store may hold; it is not read");
      return make_snapshot(ReadState::Unreadable);
    }
  }
  parses_counter().fetch_add(1, std::memory_order_relaxed);
  auto loaded = std::make_shared<Loaded>(parse_lenient(std::move(text)));
  if (loaded->damaged) {
    note_read_problem(
        "lines of the preference file are not UTF-8 text; they are left out and the other "
        "settings are read");
  } else {
    note_read_whole();
  }
  Snapshot out = std::move(loaded);
  if (settled(st)) remember(stamp, out);
  return out;
}

// Reads the store at `path`; distinguishes "not there" from "there but unusable".
Snapshot read_store(const fs::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    if (errno == ENOENT || errno == ENOTDIR) return make_snapshot(ReadState::Missing);
    note_read_problem("the preference file cannot be opened; no setting can be read");
    return make_snapshot(ReadState::Unreadable);
  }
  Snapshot out = read_fd(fd);
  ::close(fd);
  return out;
}

Snapshot load_current() {
  auto path = store_path();
  if (!path) return make_snapshot(ReadState::Missing);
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

// A file descriptor closed when it goes out of scope.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(Fd&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}
  Fd& operator=(Fd&& o) noexcept {
    std::swap(fd_, o.fd_);
    return *this;
  }
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  [[nodiscard]] int get() const { return fd_; }
  [[nodiscard]] bool valid() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

// The file a save replaces, held by its directory: the store itself or, when the store is a
// symbolic link, the file it leads to, so that the link survives the save and its target gets the
// update. A link is followed only to an existing regular file of this user: one that leads
// anywhere else (another user's file, a device, nowhere) refuses the write (UnsafeLink), so a
// planted link cannot make a save rewrite some other file or create folders.
//
// Every later step names the file relative to `dir`, never by path again, and, for a link, checks
// that the name still holds the very file that was vetted (device and inode), so swapping the link
// after the check changes nothing.
struct Target {
  Fd dir;
  std::string name;
  bool via_link = false;
  dev_t device = 0;  // the vetted file, when reached through a link
  ino_t inode = 0;
};

// Whether the target's name still holds the file vetted through the link.
bool still_vetted(const Target& target) {
  if (!target.via_link) return true;
  struct stat st{};
  return ::fstatat(target.dir.get(), target.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
         S_ISREG(st.st_mode) && st.st_dev == target.device && st.st_ino == target.inode;
}

std::expected<Target, WriteError> open_target(const fs::path& store) {
  Target target;
  fs::path file = store;
  struct stat link_stat{};
  if (::lstat(store.c_str(), &link_stat) == 0 && S_ISLNK(link_stat.st_mode)) {
    Fd followed(::open(store.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    struct stat st{};
    if (!followed.valid() || ::fstat(followed.get(), &st) != 0 || !S_ISREG(st.st_mode) ||
        st.st_uid != ::geteuid()) {
      return std::unexpected(WriteError::UnsafeLink);
    }
    char* resolved = ::realpath(store.c_str(), nullptr);
    if (resolved == nullptr) return std::unexpected(WriteError::UnsafeLink);
    file = resolved;
    std::free(resolved);
    target.via_link = true;
    target.device = st.st_dev;
    target.inode = st.st_ino;
  } else if (file.has_parent_path()) {
    // Only the store's own folder is created, never one a link names.
    std::error_code ignored;
    fs::create_directories(file.parent_path(), ignored);
  }
  const fs::path dir = file.has_parent_path() ? file.parent_path() : fs::path(".");
  target.dir = Fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!target.dir.valid()) return std::unexpected(WriteError::Io);
  target.name = file.filename().string();
  if (target.via_link && !still_vetted(target)) return std::unexpected(WriteError::UnsafeLink);
  return target;
}

// Whether the program is giving up its waits for other processes' locks on the store (the flush at
// quit ran out of time), and the condition a wait for a lock sleeps on.
struct LockWaits {
  std::mutex mutex;
  std::condition_variable changed;
  bool giving_up = false;
};

LockWaits& lock_waits() {
  static LockWaits waits;
  return waits;
}

void give_up_lock_waits(bool on) {
  LockWaits& waits = lock_waits();
  {
    std::lock_guard lock(waits.mutex);
    waits.giving_up = on;
  }
  waits.changed.notify_all();
}

// The longest pause between two tries of a lock another process holds.
constexpr std::chrono::milliseconds kLockRetryCap{20};

// An exclusive advisory lock on "<target>.lock", held for one load-modify-save so that processes
// sharing the store never save over each other's changes. The lock file is never followed when it
// is a symbolic link, and is left in place (removing it would let two processes lock different
// files). While another process holds it, the lock is tried again after pauses growing to
// kLockRetryCap, until it is taken or the program gives up its lock waits (gave_up).
class ProcessLock {
 public:
  explicit ProcessLock(const Target& target) {
    const std::string lock = target.name + ".lock";
    fd_ = Fd(
        ::openat(target.dir.get(), lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0666));
    if (!fd_.valid()) return;
    std::chrono::milliseconds pause{1};
    for (;;) {
      if (::flock(fd_.get(), LOCK_EX | LOCK_NB) == 0) return;
      if (errno == EINTR) continue;
      if (errno != EWOULDBLOCK) {
        fd_ = Fd();
        return;
      }
      LockWaits& waits = lock_waits();
      std::unique_lock wait_lock(waits.mutex);
      if (waits.changed.wait_for(wait_lock, pause, [&] { return waits.giving_up; })) {
        fd_ = Fd();
        gave_up_ = true;
        return;
      }
      pause = std::min(pause * 2, kLockRetryCap);
    }
  }

  [[nodiscard]] bool held() const { return fd_.valid(); }
  // Why the lock is not held: Busy when the program gave up waiting for another process.
  [[nodiscard]] WriteError failure() const { return gave_up_ ? WriteError::Busy : WriteError::Io; }

 private:
  Fd fd_;  // closing releases the lock
  bool gave_up_ = false;
};

// The values this process holds for the store at one location: the values it read from the store,
// set or queued, less the keys it removed. A save writes them back where the file it read lacks
// them (see restore_held). Another store location starts with none.
struct Held {
  std::mutex mutex;
  std::optional<fs::path> at;
  Map values;
};

Held& held() {
  static Held h;
  return h;
}

// Runs `change` on the values held for the store's current location.
template <class Change>
void with_held(Change change) {
  const std::optional<fs::path> path = store_path();
  Held& h = held();
  std::lock_guard lock(h.mutex);
  if (h.at != path) {
    h.values.clear();
    h.at = path;
  }
  change(h.values);
}

void hold(std::string_view key, std::string_view value) {
  with_held([&](Map& values) {
    // Reads hold what they find: an unchanged value costs no allocation.
    if (auto it = values.find(key); it == values.end()) {
      values.emplace(std::string(key), std::string(value));
    } else if (it->second != value) {
      it->second.assign(value);
    }
  });
}

void release(std::string_view key) {
  with_held([&](Map& values) {
    if (auto it = values.find(key); it != values.end()) values.erase(it);
  });
}

// Puts back into `map`, read from the store for a save, each held value the file lacked, and each
// whose last line was cut short (the file holds a beginning of the held value without its line
// feed): another program was rewriting the store in place while it was read. A value the file holds
// whole stays, also when it differs from the held one (another program changed it).
void restore_held(Map& map, const Loaded& loaded) {
  Map values;
  with_held([&](const Map& held_values) { values = held_values; });
  for (auto& [key, value] : values) {
    auto it = map.find(key);
    if (it == map.end()) {
      map.emplace(key, std::move(value));
    } else if (loaded.unterminated_key == key && it->second != value &&
               value.starts_with(it->second)) {
      it->second = std::move(value);
    }
  }
}

// Reads the file the target names, not following a link there (the store's own link, if any, was
// resolved by open_target).
Snapshot read_target(const Target& target) {
  Fd fd(::openat(target.dir.get(), target.name.c_str(),
                 O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
  if (!fd.valid()) {
    return make_snapshot(errno == ENOENT ? ReadState::Missing : ReadState::Unreadable);
  }
  return read_fd(fd.get());
}

// The name a copy of a damaged store takes: "<store>.damaged" when free, else the first free of
// "<store>.damaged.2" .. "<store>.damaged.<kMaxDamagedCopies>", else the oldest of them (by
// modification time), which the new copy replaces.
std::string damaged_copy_name(const Target& target) {
  const int dir = target.dir.get();
  std::string oldest;
  std::int64_t oldest_s = 0, oldest_ns = 0;
  for (int n = 1; n <= kMaxDamagedCopies; ++n) {
    std::string name = target.name + ".damaged";
    if (n > 1) name += lumo::format(".{}", n);
    struct stat st{};
    if (::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno == ENOENT) return name;
      continue;
    }
    if (!S_ISREG(st.st_mode)) continue;  // not a copy of ours: left alone
    const std::int64_t s = st.st_mtim.tv_sec, ns = st.st_mtim.tv_nsec;
    if (oldest.empty() || s < oldest_s || (s == oldest_s && ns < oldest_ns)) {
      oldest = std::move(name);
      oldest_s = s;
      oldest_ns = ns;
    }
  }
  return oldest.empty() ? target.name + ".damaged" : oldest;
}

// Writes `bytes` to a copy beside the store through a temporary sibling, before a save replaces a
// store with unreadable lines. Each damaged store gets a copy of its own (damaged_copy_name).
bool keep_damaged_copy(const Target& target, std::string_view bytes) {
  const int dir = target.dir.get();
  const std::string copy = damaged_copy_name(target);
  const std::string tmp = target.name + ".damaged.tmp";
  ::unlinkat(dir, tmp.c_str(), 0);
  int fd = ::openat(dir, tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  bool written = write_all(fd, bytes) && ::fsync(fd) == 0;
  if (::close(fd) != 0) written = false;
  if (!written || ::renameat(dir, tmp.c_str(), dir, copy.c_str()) != 0) {
    ::unlinkat(dir, tmp.c_str(), 0);
    return false;
  }
  return true;
}

// Writes `map` over the target through its temporary sibling; the caller holds the process lock.
WriteResult save_locked(const Target& target, const Map& map) {
  const std::string text = serialize(map);
  // A file that is not UTF-8 would read back as empty, dropping every setting.
  if (!utf8::valid(text)) return std::unexpected(WriteError::NotUtf8);
  const int dir = target.dir.get();
  const std::string tmp = target.name + ".tmp";
  // Whatever sits under the temporary name (a file left by a crash, or a planted link) is removed,
  // never written through; the file is then created afresh, refusing anything that reappears there.
  ::unlinkat(dir, tmp.c_str(), 0);
  int fd = ::openat(dir, tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) return std::unexpected(WriteError::Io);
  // The data reaches the disk before the rename makes it the store, so a crash leaves the old store
  // or the new one, never an empty file.
  bool written = write_all(fd, text) && ::fsync(fd) == 0;
  if (::close(fd) != 0) written = false;
  if (!written) {
    ::unlinkat(dir, tmp.c_str(), 0);  // a half-written temporary file is of no use to anyone
    return std::unexpected(WriteError::Io);
  }
  if (!still_vetted(target)) {
    ::unlinkat(dir, tmp.c_str(), 0);
    return std::unexpected(WriteError::UnsafeLink);
  }
  if (::renameat(dir, tmp.c_str(), dir, target.name.c_str()) != 0) {
    ::unlinkat(dir, tmp.c_str(), 0);
    return std::unexpected(WriteError::Io);
  }
  (void)::fsync(dir);
  saves_written_counter().fetch_add(1, std::memory_order_relaxed);
  // The map just written is the store's content: the next read needs no parse.
  struct stat st{};
  if (::fstatat(dir, target.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode)) {
    auto written_map = std::make_shared<Loaded>();
    written_map->state = ReadState::Read;
    written_map->map = map;
    remember(stamp_of(st), std::move(written_map));
  }
  return {};
}

// Runs one load-modify-save; the caller holds the store mutex. `change` edits the loaded map and
// returns whether there is anything to save (AbsentKey when not); the store must be readable and
// the save succeed.
template <class Change>
WriteResult modify_locked(Change change) {
  auto path = store_path();
  if (!path) return std::unexpected(WriteError::NoLocation);
  auto target = open_target(*path);
  if (!target) return std::unexpected(target.error());
  ProcessLock process_lock(*target);
  if (!process_lock.held()) return std::unexpected(process_lock.failure());
  Snapshot loaded = read_target(*target);
  if (loaded->state == ReadState::Unreadable) return std::unexpected(WriteError::Unreadable);
  Map map = loaded->map;
  restore_held(map, *loaded);
  if (!change(map)) return std::unexpected(WriteError::AbsentKey);
  // The lines left out are gone from the new store: they survive in the copy, or nothing is saved.
  if (loaded->damaged && !keep_damaged_copy(*target, loaded->raw)) {
    return std::unexpected(WriteError::Unreadable);
  }
  return save_locked(*target, map);
}

// The save watcher, and whether the last save told to it was refused.
struct Watch {
  std::mutex mutex;
  std::shared_ptr<const SaveWatcher> watcher;
  bool refused = false;
};

Watch& watch() {
  static Watch w;
  return w;
}

// Tells the watcher of a refused save, or of the first save that succeeds after one. Called with no
// store lock held: the watcher may read the store.
void report_save(const WriteResult& result) {
  // A save given up at quit is logged by the flush that gave it up.
  if (!result && (result.error() == WriteError::AbsentKey ||
                  result.error() == WriteError::NotUtf8 || result.error() == WriteError::Busy)) {
    return;
  }
  std::shared_ptr<const SaveWatcher> watcher;
  {
    Watch& w = watch();
    std::lock_guard lock(w.mutex);
    const bool was_refused = std::exchange(w.refused, !result.has_value());
    if (result && !was_refused) return;
    watcher = w.watcher;
  }
  if (!result) {
    if (watcher && *watcher) (*watcher)(explain(result.error()));
  } else if (watcher && *watcher) {
    (*watcher)(std::nullopt);
  }
}

class Writer;
// The writer while it runs, else null: reads and direct writes need not start it.
std::atomic<Writer*> g_writer{nullptr};

// What a queued change asks for: a value to store, or none to remove the key.
struct Pending {
  std::optional<std::string> value;
  std::uint64_t generation = 0;  // the post that made it; a later post for the key replaces it
  Completion done;
};
using PendingMap = std::map<std::string, Pending, std::less<>>;

// The store's writer thread ("lumo-prefs-writer"): saves the changes queued by set_later and
// remove_later off the calling thread. Queued changes stay in `pending_` until their save is over,
// so reads see them; a change queued for a key replaces the one waiting there, and one save writes
// every key queued by then. A save holds the store mutex and the process lock, as any write does,
// and takes the queue only once it holds the process lock, so changes queued while it waited join
// it. A change the store refused moves to `refused_`: reads still see it, and the next save takes
// it along (unless a later change of its key replaced it). Destroyed at exit, after saving what is
// still queued.
class Writer {
 public:
  Writer() {
    // The statics a save uses are built first, so that they outlive the writer at exit.
    (void)store_mutex();
    (void)saves_written_counter();
    (void)parses_counter();
    (void)parsed_cache();
    (void)problem_log();
    (void)watch();
    (void)lock_waits();
    (void)held();
    (void)store_path();
    thread_ = std::thread([this] { run(); });
  }
  // A program that ends without the flush at quit still never waits longer than it would.
  ~Writer() {
    (void)finish(kQuitLockWait);
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
    g_writer.store(nullptr, std::memory_order_release);
  }
  Writer(const Writer&) = delete;
  Writer& operator=(const Writer&) = delete;

  void post(std::string_view key, std::optional<std::string> value, Completion done) {
    {
      std::lock_guard lock(mutex_);
      // Held in the order the queue takes the changes in.
      if (value) {
        hold(key, *value);
      } else {
        release(key);
      }
      Pending& entry = pending_[std::string(key)];
      entry.value = std::move(value);
      entry.generation = ++posted_;
      entry.done = std::move(done);
    }
    wake_.notify_all();
  }

  // Runs `read` with the queue as it stands, held still. The writer takes a saved change off the
  // queue only after the store holds it, so a read of the store made here, with the queue laid
  // over it, sees every change queued so far (and never loses one being saved).
  // `read` gets the refused changes, then the queued ones (which win for the same key).
  template <class Read>
  auto with_queue(Read read) {
    std::lock_guard lock(mutex_);
    return read(std::as_const(refused_), std::as_const(pending_));
  }

  // Drops the queued change of `key` (all of them when none): a direct write, made under the store
  // mutex, supersedes it. Its completion never runs.
  void drop(std::optional<std::string_view> key) {
    std::lock_guard lock(mutex_);
    if (!key) {
      pending_.clear();
      refused_.clear();
    } else {
      if (auto it = pending_.find(*key); it != pending_.end()) pending_.erase(it);
      if (auto it = refused_.find(*key); it != refused_.end()) refused_.erase(it);
    }
    if (pending_.empty()) done_.notify_all();
  }

  void flush() {
    std::unique_lock lock(mutex_);
    const std::uint64_t target = posted_;
    done_.wait(lock, [&] { return (pending_.empty() || saved_ >= target) && completing_ == 0; });
  }

  // flush, but waiting for another process's lock on the store `lock_wait` at most; the keys whose
  // save was then given up are logged and returned.
  std::vector<std::string> finish(std::chrono::milliseconds lock_wait) {
    std::unique_lock lock(mutex_);
    const std::uint64_t target = posted_;
    const auto flushed = [&] { return (pending_.empty() || saved_ >= target) && completing_ == 0; };
    if (done_.wait_for(lock, lock_wait, flushed)) return {};
    given_up_.clear();
    lock.unlock();
    // A save waiting for the lock gives up now; one that holds it already ends as usual.
    give_up_lock_waits(true);
    lock.lock();
    done_.wait(lock, flushed);
    std::vector<std::string> keys(given_up_.begin(), given_up_.end());
    given_up_.clear();
    lock.unlock();
    give_up_lock_waits(false);
    if (!keys.empty()) {
      std::string names;
      for (const std::string& key : keys) {
        if (!names.empty()) names += ", ";
        names += lumo::text::debug_quoted(key);
      }
      log::warn("lumo_part_preferences::file",
                "lumo-part-preferences: another process held the preference store's lock for "
                "{:.1f} s; these changes were not saved: {}",
                std::chrono::duration<double>(lock_wait).count(), names);
    }
    return keys;
  }

 private:
  void run() {
    pthread_setname_np(pthread_self(), "lumo-prefs-writer");
    for (;;) {
      {
        std::unique_lock lock(mutex_);
        wake_.wait(lock, [&] { return stop_ || !pending_.empty(); });
        if (pending_.empty()) return;  // stopping, and everything is saved
      }
      save_queued();
    }
  }

  // One save of everything queued; each change's completion then gets its own outcome.
  void save_queued() {
    std::vector<std::pair<Completion, WriteResult>> outcomes;
    WriteResult reported;
    {
      std::lock_guard store_lock(store_mutex());
      PendingMap batch;
      std::uint64_t batch_generation = 0;
      const std::optional<fs::path> path = store_path();
      auto take = [&] {
        std::lock_guard lock(mutex_);
        batch_generation = posted_;
        // Changes refused for another store location (the program moved it) are not taken there.
        if (refused_at_ != path) refused_.clear();
        for (const auto& [key, entry] : refused_) {
          batch.emplace(key, Pending{entry.value, entry.generation, {}});
        }
        for (const auto& [key, entry] : pending_) {
          batch.insert_or_assign(key, Pending{entry.value, entry.generation, {}});
        }
      };
      std::map<std::string, WriteResult, std::less<>> results;
      WriteResult whole = modify_locked([&](Map& map) {
        take();
        bool changed = false;
        for (const auto& [key, entry] : batch) {
          if (entry.value) {
            map.insert_or_assign(key, *entry.value);
            changed = true;
          } else if (map.erase(key) > 0) {
            changed = true;
          } else {
            results.emplace(key, std::unexpected(WriteError::AbsentKey));
          }
        }
        return changed;
      });
      if (batch.empty()) take();  // the save failed before it took the queue
      // A refusal of the store keeps the changes in memory for the next save; anything else (a
      // save, nothing to save) settles the refused ones taken along.
      const bool keep =
          !whole && whole.error() != WriteError::AbsentKey && whole.error() != WriteError::NotUtf8;
      // Changes still waiting as they were taken are done; later ones stay for the next save.
      std::lock_guard lock(mutex_);
      if (keep) {
        refused_at_ = path;
        if (whole.error() == WriteError::Busy) {
          for (const auto& [key, entry] : batch) given_up_.insert(key);
        }
      } else {
        for (const auto& [key, entry] : batch) {
          auto it = refused_.find(key);
          if (it != refused_.end() && it->second.generation == entry.generation) refused_.erase(it);
        }
      }
      for (const auto& [key, entry] : batch) {
        auto it = pending_.find(key);
        if (it == pending_.end() || it->second.generation != entry.generation) continue;
        if (keep)
          refused_.insert_or_assign(key, Pending{it->second.value, it->second.generation, {}});
        WriteResult outcome = whole;
        if (auto r = results.find(key); r != results.end()) {
          outcome = r->second;
        } else if (!whole && whole.error() == WriteError::AbsentKey) {
          outcome = {};  // nothing to save: the other keys were removals of absent keys
        }
        if (it->second.done) outcomes.emplace_back(std::move(it->second.done), outcome);
        pending_.erase(it);
      }
      saved_ = std::max(saved_, batch_generation);
      // flush waits for the watcher and the completions too, so what they hand back is there when
      // it returns.
      ++completing_;
      reported = whole;
    }
    done_.notify_all();
    report_save(reported);
    for (auto& [done, outcome] : outcomes) {
      try {
        done(outcome);
      } catch (...) {
        // A completion must not end the writer; its failure is its own.
      }
    }
    {
      std::lock_guard lock(mutex_);
      --completing_;
    }
    done_.notify_all();
  }

  std::mutex mutex_;
  std::condition_variable wake_;  // something queued, or stop
  std::condition_variable done_;  // a save finished
  PendingMap pending_;
  PendingMap refused_;                  // refused by the store, kept for the next save
  std::optional<fs::path> refused_at_;  // the store location that refused them
  std::uint64_t posted_ = 0;            // generations handed out
  std::uint64_t saved_ = 0;             // every post up to this one is saved (or refused)
  int completing_ = 0;                  // saves whose completions are still running
  std::set<std::string> given_up_;      // keys whose save finish gave up
  bool stop_ = false;
  std::thread thread_;
};

Writer& writer() {
  static Writer instance;
  return instance;
}

Writer& started_writer() {
  Writer& w = writer();
  g_writer.store(&w, std::memory_order_release);
  return w;
}

Writer* running_writer() {
  return g_writer.load(std::memory_order_acquire);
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

namespace {
Map load_with_queue() {
  if (Writer* w = running_writer()) {
    return w->with_queue([](const PendingMap& refused, const PendingMap& pending) {
      Map map = load_current()->map;
      for (const PendingMap* changes : {&refused, &pending}) {
        for (const auto& [key, entry] : *changes) {
          if (entry.value) {
            map.insert_or_assign(key, *entry.value);
          } else {
            map.erase(key);
          }
        }
      }
      return map;
    });
  }
  std::lock_guard lock(store_mutex());
  return load_current()->map;
}
}  // namespace

Map load() {
  Map map = load_with_queue();
  with_held([&](Map& values) {
    for (const auto& [key, value] : map) values.insert_or_assign(key, value);
  });
  return map;
}

namespace {
WriteResult save_whole(const Map& map) {
  std::lock_guard lock(store_mutex());
  // The whole map replaces the store, and with it whatever was queued.
  if (Writer* w = running_writer()) w->drop(std::nullopt);
  auto path = store_path();
  if (!path) return std::unexpected(WriteError::NoLocation);
  auto target = open_target(*path);
  if (!target) return std::unexpected(target.error());
  ProcessLock process_lock(*target);
  if (!process_lock.held()) return std::unexpected(process_lock.failure());
  WriteResult result = save_locked(*target, map);
  // The program now holds this map, and nothing else.
  if (result) with_held([&](Map& values) { values = map; });
  return result;
}

}  // namespace

WriteResult save(const Map& map) {
  WriteResult result = save_whole(map);
  report_save(result);
  return result;
}

namespace {
std::optional<std::string> stored_value(std::string_view key) {
  Snapshot loaded = load_current();
  auto it = loaded->map.find(key);
  if (it == loaded->map.end()) return std::nullopt;
  return it->second;
}
}  // namespace

// With the writer running, a read holds its queue still instead of the store mutex, so that it
// never waits for a save (which may wait for another process's lock): the rename makes the file
// whole at every moment.
std::optional<std::string> get(std::string_view key) {
  std::optional<std::string> value;
  if (Writer* w = running_writer()) {
    value = w->with_queue(
        [&](const PendingMap& refused, const PendingMap& pending) -> std::optional<std::string> {
          if (auto it = pending.find(key); it != pending.end()) return it->second.value;
          if (auto it = refused.find(key); it != refused.end()) return it->second.value;
          return stored_value(key);
        });
  } else {
    std::lock_guard lock(store_mutex());
    value = stored_value(key);
  }
  // A key read absent is not released: the read may have met a store another program was
  // rewriting; only the program's own removal lets a held key go.
  if (value) hold(key, *value);
  return value;
}

WriteResult set(std::string_view key, std::string_view value) {
  // Text that is not UTF-8 would make the whole file unreadable.
  if (!utf8::valid(key) || !utf8::valid(value)) return std::unexpected(WriteError::NotUtf8);
  WriteResult result;
  {
    std::lock_guard lock(store_mutex());
    if (Writer* w = running_writer()) w->drop(key);
    result = modify_locked([&](Map& map) {
      map.insert_or_assign(std::string(key), std::string(value));
      return true;
    });
    // A refused write is told to the caller and not seen by reads: the program does not hold it.
    if (result) hold(key, value);
  }
  report_save(result);
  return result;
}

WriteResult remove(std::string_view key) {
  WriteResult result;
  {
    std::lock_guard lock(store_mutex());
    if (Writer* w = running_writer()) w->drop(key);
    result = modify_locked([&](Map& map) {
      auto it = map.find(key);
      if (it == map.end()) return false;
      map.erase(it);
      return true;
    });
    if (result || result.error() == WriteError::AbsentKey) release(key);
  }
  report_save(result);
  return result;
}

WriteResult set_later(std::string_view key, std::string_view value, Completion done) {
  if (!utf8::valid(key) || !utf8::valid(value)) return std::unexpected(WriteError::NotUtf8);
  started_writer().post(key, std::string(value), std::move(done));
  return {};
}

void remove_later(std::string_view key, Completion done) {
  started_writer().post(key, std::nullopt, std::move(done));
}

void flush() {
  if (Writer* w = running_writer()) w->flush();
}

std::vector<std::string> flush_at_quit(std::chrono::milliseconds lock_wait) {
  if (Writer* w = running_writer()) return w->finish(lock_wait);
  return {};
}

std::uint64_t saves_written() {
  return saves_written_counter().load(std::memory_order_relaxed);
}

std::uint64_t store_parses() {
  return parses_counter().load(std::memory_order_relaxed);
}

bool take_read_problem() {
  return g_read_problem.exchange(false, std::memory_order_relaxed);
}

SaveProblem explain(WriteError error) {
  const auto path = store_path();
  if (!path) return {Refusal::NoLocation, {}};
  fs::path file = *path;
  struct stat st{};
  bool exists = ::lstat(file.c_str(), &st) == 0;
  if (exists && S_ISLNK(st.st_mode)) {
    if (::stat(file.c_str(), &st) != 0) {
      return {errno == ENOENT || errno == ENOTDIR ? Refusal::DanglingLink : Refusal::LinkNotToAFile,
              file};
    }
    if (!S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) return {Refusal::LinkNotToAFile, file};
    if (char* resolved = ::realpath(file.c_str(), nullptr)) {
      file = resolved;
      std::free(resolved);
    }
  }
  if (exists) {
    if (S_ISDIR(st.st_mode)) return {Refusal::Folder, file};
    if (!S_ISREG(st.st_mode)) return {Refusal::NotAFile, file};
    if (static_cast<std::uint64_t>(st.st_size) > kMaxStoreBytes) return {Refusal::TooLarge, file};
  }
  const fs::path folder = file.has_parent_path() ? file.parent_path() : fs::path(".");
  struct stat dir{};
  if (::stat(folder.c_str(), &dir) != 0 || !S_ISDIR(dir.st_mode)) {
    return {Refusal::FolderMissing, folder};
  }
  if (::access(folder.c_str(), W_OK) != 0) return {Refusal::FolderReadOnly, folder};
  if (error == WriteError::Unreadable || (exists && ::access(file.c_str(), R_OK) != 0)) {
    return {Refusal::Unreadable, file};
  }
  return {Refusal::WriteFailed, file};
}

void set_save_watcher(SaveWatcher watcher) {
  Watch& w = watch();
  std::lock_guard lock(w.mutex);
  w.watcher = watcher ? std::make_shared<const SaveWatcher>(std::move(watcher)) : nullptr;
  w.refused = false;
}

}  // namespace lumo::prefs::file
