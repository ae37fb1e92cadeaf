#pragma once
// The logging facade: a process-wide maximum level, one installed logger, records of level, target
// and message.
//
//   lumo::log::warn("lumo_core::frames", "cannot read {}: {}", path, reason);
//
// A disabled level costs one relaxed atomic load and a comparison: the message is formatted only
// after it.

#include <atomic>
#include <cstdint>
#include <format>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "lumo/base/format.hpp"

namespace lumo::log {

enum class Level : std::uint8_t { Off = 0, Error = 1, Warn = 2, Info = 3, Debug = 4, Trace = 5 };

// "ERROR", "WARN", "INFO", "DEBUG", "TRACE"; "OFF" for Off.
[[nodiscard]] std::string_view level_word(Level level);

struct Metadata {
  Level level;
  std::string_view target;
};

struct Record {
  Level level;
  std::string_view target;
  std::string_view message;
};

// A process-wide logger. Implementations must be callable from any thread.
class Logger {
 public:
  virtual ~Logger() = default;
  [[nodiscard]] virtual bool enabled(const Metadata& metadata) const = 0;
  virtual void log(const Record& record) const = 0;
  virtual void flush() const = 0;
};

namespace detail {
extern std::atomic<std::uint8_t> g_max_level;
void dispatch(Level level, std::string_view target, std::string_view message);
}  // namespace detail

// The maximum level; records above it are dropped before formatting. Off until set.
inline Level max_level() {
  return static_cast<Level>(detail::g_max_level.load(std::memory_order_relaxed));
}
void set_max_level(Level level);

[[nodiscard]] inline bool enabled(Level level) {
  return static_cast<std::uint8_t>(level) <= detail::g_max_level.load(std::memory_order_relaxed);
}

// Installs the process-wide logger once; a second installation is refused (returns false) and the
// first logger stays.
bool set_logger(std::unique_ptr<Logger> logger);
// The installed logger, or nullptr.
[[nodiscard]] const Logger* logger();

// Writes one record through the installed logger (and any active capture) when its level is
// enabled.
inline void write(Level level, std::string_view target, std::string_view message) {
  if (enabled(level)) detail::dispatch(level, target, message);
}

template <class... Args>
void logf(Level level, std::string_view target, std::format_string<Args...> fmt, Args&&... args) {
  if (!enabled(level)) return;
  detail::dispatch(level, target, lumo::vformat(fmt.get(), std::make_format_args(args...)));
}

template <class... Args>
void error(std::string_view target, std::format_string<Args...> fmt, Args&&... args) {
  logf(Level::Error, target, fmt, std::forward<Args>(args)...);
}
template <class... Args>
void warn(std::string_view target, std::format_string<Args...> fmt, Args&&... args) {
  logf(Level::Warn, target, fmt, std::forward<Args>(args)...);
}
template <class... Args>
void info(std::string_view target, std::format_string<Args...> fmt, Args&&... args) {
  logf(Level::Info, target, fmt, std::forward<Args>(args)...);
}
template <class... Args>
void debug(std::string_view target, std::format_string<Args...> fmt, Args&&... args) {
  logf(Level::Debug, target, fmt, std::forward<Args>(args)...);
}
template <class... Args>
void trace(std::string_view target, std::format_string<Args...> fmt, Args&&... args) {
  logf(Level::Trace, target, fmt, std::forward<Args>(args)...);
}

// The level that a LUMO_LOG value names: the whole value compared without ASCII case and without
// trimming with off, error, warn, info, debug and trace; anything else, or no value, is info.
[[nodiscard]] Level parse_level(const char* value);

// The framework's logger: one line per record on standard error, "LEVEL target: message", the five
// level characters coloured where the terminal conventions allow.
class CoreLogger final : public Logger {
 public:
  [[nodiscard]] bool enabled(const Metadata& metadata) const override;
  void log(const Record& record) const override;
  void flush() const override {}
};

// Reads LUMO_LOG, sets the maximum level and installs CoreLogger (a second call only changes the
// level).
void init_logging();

// The line CoreLogger writes for a record, without the newline: the level word padded to five
// characters, a space, the target, ": ", the message.
[[nodiscard]] std::string format_line(Level level, std::string_view target,
                                      std::string_view message);

// Whether standard error gets colour, by NO_COLOR, CLICOLOR_FORCE, CLICOLOR, whether it is a
// terminal, TERM and CI, in that order of precedence.
[[nodiscard]] bool stderr_wants_colour();
// The colour decision on explicit inputs (getenv results, nullptr when unset).
struct ColourEnv {
  const char* no_color = nullptr;
  const char* clicolor_force = nullptr;
  const char* clicolor = nullptr;
  const char* term = nullptr;
  const char* ci = nullptr;
  bool is_terminal = false;
};
[[nodiscard]] bool wants_colour(const ColourEnv& env);

// Removes ANSI escape sequences (CSI "ESC [ ... final", OSC "ESC ] ... BEL/ST" and two-byte
// escapes).
[[nodiscard]] std::string strip_ansi(std::string_view text);

// Collects the records written while it lives (for tests), in addition to the installed logger, and
// sets the maximum level to `level` for its lifetime. Captures nest; each sees every record.
class Capture {
 public:
  struct Entry {
    Level level;
    std::string target;
    std::string message;
  };
  explicit Capture(Level level = Level::Trace);
  ~Capture();
  Capture(const Capture&) = delete;
  Capture& operator=(const Capture&) = delete;

  [[nodiscard]] std::vector<Entry> entries() const;
  // Number of records whose message contains `needle` (and whose level is `level` when given).
  [[nodiscard]] std::size_t count(std::string_view needle) const;
  void clear();

 private:
  friend void detail::dispatch(Level, std::string_view, std::string_view);
  void add(Level level, std::string_view target, std::string_view message);
  Level previous_;
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace lumo::log
