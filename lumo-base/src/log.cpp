/*
 * Routes each record from dispatch to the live Capture objects first and then to the one installed
 * Logger, if that logger accepts the level and target. init_logging takes the threshold from
 * LUMO_LOG and installs CoreLogger, which builds a line, colours it or strips its escapes, and
 * writes it to standard error. A Capture changes the same process-wide threshold while it lives,
 * so it also affects what CoreLogger prints. The capture list, the installation and the output
 * each have their own mutex.
 */
#include "lumo/base/log.hpp"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "lumo/base/text.hpp"

namespace lumo::log {
namespace detail {
std::atomic<std::uint8_t> g_max_level{static_cast<std::uint8_t>(Level::Off)};
}  // namespace detail

namespace {

// Non-owning copy of the pointer in logger_slot(), so that dispatch can read it without the
// install mutex. Once non-null it is not replaced, because set_logger refuses further installs.
std::atomic<Logger*> g_logger{nullptr};
// The installed logger is owned here and lives to the end of the process.
std::unique_ptr<Logger>& logger_slot() {
  static std::unique_ptr<Logger> slot;
  return slot;
}
std::mutex g_install_mutex;

std::mutex& capture_mutex() {
  static std::mutex m;
  return m;
}
// Guarded by capture_mutex(). The pointers are non-owning: a Capture adds itself in its
// constructor and removes itself in its destructor.
std::vector<Capture*>& captures() {
  static std::vector<Capture*> list;
  return list;
}
std::atomic<int> g_capture_count{0};

// One lock for every record written to standard error, so lines of different threads never
// interleave.
std::mutex g_stderr_mutex;

bool set_nonempty(const char* v) {
  return v != nullptr && *v != '\0';
}

std::string_view colour_code(Level level) {
  switch (level) {
    case Level::Error: return "\x1b[31m";
    case Level::Warn: return "\x1b[33m";
    case Level::Info: return "\x1b[32m";
    case Level::Debug: return "\x1b[34m";
    case Level::Trace: return "\x1b[36m";
    case Level::Off: break;
  }
  return "";
}

}  // namespace

std::string_view level_word(Level level) {
  switch (level) {
    case Level::Off: return "OFF";
    case Level::Error: return "ERROR";
    case Level::Warn: return "WARN";
    case Level::Info: return "INFO";
    case Level::Debug: return "DEBUG";
    case Level::Trace: return "TRACE";
  }
  return "";
}

void set_max_level(Level level) {
  detail::g_max_level.store(static_cast<std::uint8_t>(level), std::memory_order_relaxed);
}

// The test and the store share one lock, so two racing callers cannot both succeed. When a logger
// is already installed the call returns false and the new one is destroyed.
bool set_logger(std::unique_ptr<Logger> logger) {
  std::lock_guard lock(g_install_mutex);
  if (g_logger.load() != nullptr) return false;
  logger_slot() = std::move(logger);
  // Published only after the slot owns the object; this store pairs with the acquire load in
  // dispatch, so a reader that sees the pointer also sees a fully built logger.
  g_logger.store(logger_slot().get());
  return true;
}

const Logger* logger() {
  return g_logger.load();
}

void detail::dispatch(Level level, std::string_view target, std::string_view message) {
  if (g_capture_count.load(std::memory_order_relaxed) > 0) {
    // Held for the whole loop: a Capture's destructor needs this mutex too, so a capture cannot go
    // away while add() runs on it.
    std::lock_guard lock(capture_mutex());
    for (Capture* c : captures()) c->add(level, target, message);
  }
  if (const Logger* l = g_logger.load(std::memory_order_acquire)) {
    Record record{level, target, message};
    if (l->enabled(Metadata{level, target})) l->log(record);
  }
}

// Matches the whole word in any ASCII case: "WARN" gives Warn, while null, an empty value or
// "warning" gives Info.
Level parse_level(const char* value) {
  if (value == nullptr) return Level::Info;
  std::string_view v(value);
  static constexpr std::pair<std::string_view, Level> kNames[] = {
      {"off", Level::Off},   {"error", Level::Error}, {"warn", Level::Warn},
      {"info", Level::Info}, {"debug", Level::Debug}, {"trace", Level::Trace},
  };
  for (const auto& [name, level] : kNames) {
    if (text::ascii_iequals(v, name)) return level;
  }
  return Level::Info;
}

// Pads the level word to five columns, so Info, "net" and "up" give "INFO  net: up".
// CoreLogger::log relies on that width when it cuts the line at position 5.
std::string format_line(Level level, std::string_view target, std::string_view message) {
  std::string line;
  line.reserve(8 + target.size() + message.size());
  std::string_view word = level_word(level);
  line.append(word);
  line.append(word.size() < 5 ? 5 - word.size() : 0, ' ');
  line.push_back(' ');
  line.append(target);
  line.append(": ");
  line.append(message);
  return line;
}

// The first rule that applies wins. CLICOLOR_FORCE=1 gives colour even when output is redirected,
// unless NO_COLOR is non-empty; TERM=dumb on a terminal gives colour only if CLICOLOR or CI is
// set.
bool wants_colour(const ColourEnv& env) {
  if (set_nonempty(env.no_color)) return false;
  if (set_nonempty(env.clicolor_force)) return true;
  if (env.clicolor != nullptr && std::string_view(env.clicolor) == "0") return false;
  if (!env.is_terminal) return false;
  if (env.term != nullptr && std::string_view(env.term) != "dumb") return true;
  if (env.clicolor != nullptr) return true;
  if (env.ci != nullptr) return true;
  return false;
}

bool stderr_wants_colour() {
  return wants_colour(ColourEnv{std::getenv("NO_COLOR"), std::getenv("CLICOLOR_FORCE"),
                                std::getenv("CLICOLOR"), std::getenv("TERM"), std::getenv("CI"),
                                isatty(STDERR_FILENO) == 1});
}

// Turns "\x1b[31mred\x1b[0m" into "red". A sequence that is still unfinished at the end of the
// text is dropped along with everything after its start.
std::string strip_ansi(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    if (text[i] != '\x1b') {
      out.push_back(text[i++]);
      continue;
    }
    if (i + 1 >= text.size()) break;
    char kind = text[i + 1];
    i += 2;
    if (kind == '[') {
      // CSI: parameter and intermediate bytes, then one final byte in 0x40..0x7e.
      while (i < text.size() && !(text[i] >= 0x40 && text[i] <= 0x7e)) ++i;
      if (i < text.size()) ++i;
    } else if (kind == ']') {
      // OSC: ends at BEL or at ESC backslash.
      while (i < text.size()) {
        if (text[i] == '\x07') {
          ++i;
          break;
        }
        if (text[i] == '\x1b' && i + 1 < text.size() && text[i + 1] == '\\') {
          i += 2;
          break;
        }
        ++i;
      }
    }
    // Any other escape is two bytes long and already skipped.
  }
  return out;
}

bool CoreLogger::enabled(const Metadata& metadata) const {
  // The log:: qualifier is needed: a plain enabled would find this member function instead of the
  // namespace one. The target plays no part in the decision.
  return log::enabled(metadata.level);
}

void CoreLogger::log(const Record& record) const {
  if (!log::enabled(record.level)) return;
  std::string line = format_line(record.level, record.target, record.message);
  std::string out;
  if (stderr_wants_colour()) {
    out.reserve(line.size() + 16);
    out.append(colour_code(record.level));
    // Only the padded level word is coloured; the reset comes before the target and message.
    out.append(line, 0, 5);
    out.append("\x1b[0m");
    out.append(line, 5);
  } else {
    out = strip_ansi(line);
  }
  out.push_back('\n');
  std::lock_guard lock(g_stderr_mutex);
  // Write errors are dropped: logging never fails its caller.
  [[maybe_unused]] std::size_t n = std::fwrite(out.data(), 1, out.size(), stderr);
  std::fflush(stderr);
}

// The threshold is set even if set_logger then refuses because another logger is already
// installed.
void init_logging() {
  set_max_level(parse_level(std::getenv("LUMO_LOG")));
  set_logger(std::make_unique<CoreLogger>());
}

struct Capture::State {
  mutable std::mutex mutex;
  std::vector<Entry> entries;
};

// Saves the old threshold first and sets the new one last, so this thread's records that pass the
// new level already find the capture registered.
Capture::Capture(Level level) : previous_(max_level()), state_(std::make_unique<State>()) {
  {
    std::lock_guard lock(capture_mutex());
    captures().push_back(this);
  }
  g_capture_count.fetch_add(1);
  set_max_level(level);
}

// Puts back the saved level whatever it is now, so nested captures must end in reverse order of
// creation, and a set_max_level call made in between is undone.
Capture::~Capture() {
  set_max_level(previous_);
  g_capture_count.fetch_sub(1);
  std::lock_guard lock(capture_mutex());
  std::erase(captures(), this);
}

// Runs with capture_mutex() held by dispatch, so the lock order is that mutex, then the state
// mutex. The text is copied because the views need not outlive the call.
void Capture::add(Level level, std::string_view target, std::string_view message) {
  std::lock_guard lock(state_->mutex);
  state_->entries.push_back(Entry{level, std::string(target), std::string(message)});
}

std::vector<Capture::Entry> Capture::entries() const {
  std::lock_guard lock(state_->mutex);
  return state_->entries;
}

// Counts entries, not occurrences: a message holding the needle twice adds one. The target is not
// searched, and an empty needle matches each entry.
std::size_t Capture::count(std::string_view needle) const {
  std::lock_guard lock(state_->mutex);
  return static_cast<std::size_t>(
      std::count_if(state_->entries.begin(), state_->entries.end(),
                    [&](const Entry& e) { return e.message.find(needle) != std::string::npos; }));
}

void Capture::clear() {
  std::lock_guard lock(state_->mutex);
  state_->entries.clear();
}

}  // namespace lumo::log
