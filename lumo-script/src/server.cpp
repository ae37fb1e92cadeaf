// The automation server: start-up from the environment, the bind loop, the gate where new
// connections show the token (all side by side, each within its own deadline), and the serving of
// admitted connections one at a time, one request line at a time.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <expected>
#include <limits>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "lumo/base/format.hpp"
#include "lumo/base/log.hpp"
#include "lumo/base/utf8.hpp"
#include "lumo/script/host.hpp"
#include "memory_watch.hpp"

namespace lumo::script {
namespace {

using Clock = std::chrono::steady_clock;

// Owns one socket descriptor.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Fd& operator=(Fd&& other) noexcept {
    if (this != &other) {
      reset();
      fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() { reset(); }

  [[nodiscard]] int get() const { return fd_; }
  [[nodiscard]] bool valid() const { return fd_ >= 0; }
  void reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
};

std::string errno_text(int error) {
  return std::strerror(error);
}

std::expected<Fd, std::string> bind_loopback(std::uint16_t port) {
  Fd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd.valid()) return std::unexpected(errno_text(errno));
  const int on = 1;
  (void)::setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(fd.get(), 128) != 0) {
    return std::unexpected(errno_text(errno));
  }
  return fd;
}

std::uint16_t bound_port(const Fd& fd) {
  sockaddr_in address{};
  socklen_t length = sizeof address;
  if (::getsockname(fd.get(), reinterpret_cast<sockaddr*>(&address), &length) != 0) return 0;
  return ntohs(address.sin_port);
}

// The time left until a deadline for poll(): -1 without a deadline, 0 once it has passed.
int poll_timeout(std::optional<Clock::time_point> deadline) {
  if (!deadline) return -1;
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now()).count();
  return static_cast<int>(std::clamp<std::int64_t>(left, 0, std::numeric_limits<int>::max()));
}

// What a line reader does with a line longer than its limit.
enum class OverlongLine : std::uint8_t {
  // Reads it to its end without keeping it, then reports it; the connection goes on.
  ReadToEnd,
  // Reports it as soon as it passes the limit, the rest unread; the connection is to be closed.
  Stop,
};

// Reads lines from a connection with an 8192-byte buffer; a line is kept up to the limit (its line
// feed not counted), never more. A read given a deadline gives up at it, however the bytes trickle
// in; the part of a line read so far is kept for the next call, so a reader can be asked again and
// again with a deadline of now.
class LineReader {
 public:
  enum class Outcome : std::uint8_t { Line, Overlong, Closed, TimedOut, Failed };

  LineReader(int fd, std::size_t max_line, OverlongLine overlong)
      : fd_(fd), max_line_(max_line), on_overlong_(overlong) {}

  // Applies to the line being read and to the lines after it.
  void set_limit(std::size_t max_line, OverlongLine overlong) {
    max_line_ = max_line;
    on_overlong_ = overlong;
  }

  Outcome read_line(std::string& line, std::optional<Clock::time_point> deadline) {
    for (;;) {
      const char* start = buffer_ + begin_;
      const char* newline = static_cast<const char*>(std::memchr(start, '\n', end_ - begin_));
      const std::size_t length =
          newline ? static_cast<std::size_t>(newline - start) : end_ - begin_;
      const std::size_t take = newline ? length + 1 : length;
      if (!overlong_) {
        if (partial_.size() + length > max_line_) {
          overlong_ = true;
          partial_ = std::string();
          if (on_overlong_ == OverlongLine::Stop) {
            begin_ = end_;
            return Outcome::Overlong;
          }
        } else {
          partial_.append(start, take);
        }
      }
      begin_ += take;
      if (newline != nullptr) return finish(line);
      const Outcome filled = fill(deadline);
      if (filled == Outcome::Closed) {
        if (!overlong_ && partial_.empty()) return Outcome::Closed;
        return finish(line);
      }
      if (filled != Outcome::Line) return filled;
    }
  }

  // Whether bytes already read wait in the buffer (poll() cannot tell).
  [[nodiscard]] bool buffered() const { return begin_ < end_; }

 private:
  Outcome finish(std::string& line) {
    const bool overlong = std::exchange(overlong_, false);
    line = std::exchange(partial_, std::string());
    if (overlong) line.clear();
    return overlong ? Outcome::Overlong : Outcome::Line;
  }

  Outcome fill(std::optional<Clock::time_point> deadline) {
    begin_ = 0;
    end_ = 0;
    pollfd waiting{.fd = fd_, .events = POLLIN, .revents = 0};
    for (;;) {
      const int ready = ::poll(&waiting, 1, poll_timeout(deadline));
      if (ready == 0) return Outcome::TimedOut;
      if (ready < 0) {
        if (errno == EINTR) continue;
        return Outcome::Failed;
      }
      const ssize_t n = ::recv(fd_, buffer_, sizeof buffer_, 0);
      if (n < 0) {
        if (errno == EINTR) continue;
        return Outcome::Failed;
      }
      if (n == 0) return Outcome::Closed;
      end_ = static_cast<std::size_t>(n);
      return Outcome::Line;
    }
  }

  int fd_;
  std::size_t max_line_;
  OverlongLine on_overlong_;
  char buffer_[8192];
  std::size_t begin_ = 0;
  std::size_t end_ = 0;
  std::string partial_;
  bool overlong_ = false;
};

// Writes whole lines; the lock keeps a line from interleaving with another writer's. Each line
// must be taken whole within the write deadline; a line cut short leaves the stream unusable, so
// every later write fails at once.
class LineWriter final : public LineSink {
 public:
  LineWriter(int fd, std::chrono::milliseconds deadline) : fd_(fd), deadline_(deadline) {}

  [[nodiscard]] bool write_line(std::string_view line) override {
    std::lock_guard lock(mutex_);
    if (broken_) return false;
    const Clock::time_point deadline = Clock::now() + deadline_;
    while (!line.empty()) {
      const ssize_t n = ::send(fd_, line.data(), line.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
      if (n >= 0) {
        line.remove_prefix(static_cast<std::size_t>(n));
        continue;
      }
      if (errno == EINTR) continue;
      if (errno != EAGAIN && errno != EWOULDBLOCK) break;
      pollfd waiting{.fd = fd_, .events = POLLOUT, .revents = 0};
      const int ready = ::poll(&waiting, 1, poll_timeout(deadline));
      if (ready == 0) break;
      if (ready < 0 && errno != EINTR) break;
    }
    broken_ = !line.empty();
    return !broken_;
  }

 private:
  int fd_;
  std::chrono::milliseconds deadline_;
  std::mutex mutex_;
  bool broken_ = false;
};

// A reply the server builds itself: no fast_animations and nothing else.
Reply server_failure(std::string error) {
  return Reply::failure(std::move(error), false);
}

// The connection's answer to `memory_watch`: the interval rule, then the watch itself.
Reply answer_memory_watch(std::uint64_t interval_ms, MemoryWatchSlot* watch) {
  if (!memory_watch_interval_valid(interval_ms)) {
    return server_failure("memory_watch interval must be 0 or 100..60000 ms");
  }
  if (watch != nullptr) {
    // The old watch's last sample and the new one's first are written before this reply.
    watch->set_interval(interval_ms);
    return Reply::success();
  }
  // Without a connection there is nothing to stream to; stopping (0) has nothing to stop.
  if (interval_ms == 0) return Reply::success();
  return server_failure("memory_watch: sampling is not available in this build");
}

// A request line read and its token checked: the request, or the refusal the server answers.
std::expected<protocol::Request, Reply> read_request(std::string_view line,
                                                     const ServerConfig& config) {
  if (!utf8::valid(line)) {
    return std::unexpected(server_failure("bad request: request line is not UTF-8"));
  }
  auto request = protocol::Request::from_line(line);
  if (!request) return std::unexpected(server_failure("bad request: " + request.error()));
  if (!tokens_equal(request->token, config.token)) {
    return std::unexpected(server_failure("bad token"));
  }
  return std::move(*request);
}

// A connection whose line has shown the token, with the reader that holds what it sent after that
// line; it waits for the one served slot.
struct Admitted {
  Fd connection;
  std::unique_ptr<LineReader> reader;
  std::string first_line;
};

// The admitted connections in arrival order, handed from the gate to the serving thread.
class AdmittedQueue {
 public:
  void push(Admitted admitted) {
    {
      std::lock_guard lock(mutex_);
      queue_.push_back(std::move(admitted));
    }
    ready_.notify_one();
  }
  Admitted pop() {
    std::unique_lock lock(mutex_);
    ready_.wait(lock, [this] { return !queue_.empty(); });
    Admitted admitted = std::move(queue_.front());
    queue_.pop_front();
    return admitted;
  }

 private:
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<Admitted> queue_;
};

// Serves one admitted connection to its end: its first line, then line after line without a
// read deadline.
void serve_admitted(Admitted admitted, const ServerConfig& config, const StepRunner& runner) {
  const auto writer =
      std::make_shared<LineWriter>(admitted.connection.get(), config.write_deadline);
  // Declared after the writer: the connection's end stops the watch while the socket is open.
  MemoryWatchSlot watch(writer);
  std::string line = std::move(admitted.first_line);
  LineReader::Outcome outcome = LineReader::Outcome::Line;
  for (;;) {
    if (outcome == LineReader::Outcome::Closed || outcome == LineReader::Outcome::Failed ||
        outcome == LineReader::Outcome::TimedOut) {
      return;
    }
    const Reply reply = outcome == LineReader::Outcome::Overlong
                            ? server_failure(lumo::format("bad request: line longer than {} bytes",
                                                          config.max_line_bytes))
                            : answer_line(line, config, runner, &watch);
    if (!writer->write_line(reply.to_line())) {
      log::info(kLogTarget, "lumo-script: closing a connection that did not take its reply");
      return;
    }
    outcome = admitted.reader->read_line(line, std::nullopt);
  }
}

// What the gate makes of one whole line from a connection that has not shown the token yet: the
// refusal to send back, or none when the line carries the token.
std::optional<Reply> refusal_of(std::string_view line, const ServerConfig& config) {
  std::expected<protocol::Request, Reply> request = read_request(line, config);
  if (!request) return std::move(request.error());
  return std::nullopt;
}

// Sends a short line without waiting; false when the peer's buffers cannot take it whole now (a
// client that does not read its refusals is not waited for).
bool send_without_waiting(int fd, std::string_view line) {
  while (!line.empty()) {
    const ssize_t n = ::send(fd, line.data(), line.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    line.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// A connection at the gate: accepted, its deadline counted from that moment, no line with the
// token yet.
struct Waiting {
  Fd connection;
  Clock::time_point deadline;
  std::unique_ptr<LineReader> reader;
};

// Lines read from one waiting connection before the gate turns to the others.
constexpr int kLinesPerTurn = 16;

enum class GateOutcome : std::uint8_t { Waiting, Admitted, Closed };

// Reads the lines a waiting connection has sent, without waiting for more: refused lines are
// answered at once, the first line with the token admits the connection.
GateOutcome read_at_gate(Waiting& waiting, const ServerConfig& config, AdmittedQueue& admitted) {
  std::string line;
  for (int turn = 0; turn < kLinesPerTurn; ++turn) {
    const LineReader::Outcome outcome = waiting.reader->read_line(line, Clock::now());
    if (outcome == LineReader::Outcome::TimedOut) return GateOutcome::Waiting;
    if (outcome == LineReader::Outcome::Closed || outcome == LineReader::Outcome::Failed) {
      return GateOutcome::Closed;
    }
    if (outcome == LineReader::Outcome::Overlong) {
      // No request with the token is that long: the connection is told why and closed, and what
      // it sent is not kept.
      const std::size_t limit = first_line_limit(config);
      log::info(kLogTarget,
                "lumo-script: closing a connection whose line passed {} bytes before the token",
                limit);
      (void)send_without_waiting(
          waiting.connection.get(),
          server_failure(lumo::format("bad request: line longer than {} bytes", limit)).to_line());
      return GateOutcome::Closed;
    }
    std::optional<Reply> refusal = refusal_of(line, config);
    if (!refusal) {
      // Past the token, lines may be as long as any request.
      waiting.reader->set_limit(config.max_line_bytes, OverlongLine::ReadToEnd);
      admitted.push(Admitted{.connection = std::move(waiting.connection),
                             .reader = std::move(waiting.reader),
                             .first_line = std::move(line)});
      return GateOutcome::Admitted;
    }
    if (!send_without_waiting(waiting.connection.get(), refusal->to_line())) {
      return GateOutcome::Closed;
    }
  }
  return GateOutcome::Waiting;
}

// The gate: accepts every connection at once and reads the waiting ones side by side, each until
// its own deadline, so a client that never shows the token delays nobody. Admitted connections go
// to the serving thread in the order they showed the token. Never returns.
[[noreturn]] void run_gate(const Fd& listener, const ServerConfig& config,
                           AdmittedQueue& admitted) {
  std::deque<Waiting> waiting;
  std::vector<pollfd> polled;
  // Whether newcomers are being turned away (logged once each time the places fill up).
  bool full = false;
  for (;;) {
    polled.clear();
    polled.push_back({.fd = listener.get(), .events = POLLIN, .revents = 0});
    std::optional<Clock::time_point> wake;
    bool buffered = false;
    for (const Waiting& w : waiting) {
      polled.push_back({.fd = w.connection.get(), .events = POLLIN, .revents = 0});
      if (!wake || w.deadline < *wake) wake = w.deadline;
      buffered = buffered || w.reader->buffered();
    }
    const int ready = ::poll(polled.data(), polled.size(), buffered ? 0 : poll_timeout(wake));
    if (ready < 0 && errno != EINTR) {
      // Nothing to do but try again; the pause keeps a persistent failure from spinning.
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      continue;
    }
    // Lines first, then the deadlines, then the newcomers (the deque's order is not disturbed
    // while the poll results are read).
    std::deque<Waiting> still;
    const Clock::time_point now = Clock::now();
    for (std::size_t i = 0; i < waiting.size(); ++i) {
      Waiting& w = waiting[i];
      const bool readable = ready > 0 && polled[i + 1].revents != 0;
      if (readable || w.reader->buffered()) {
        const GateOutcome outcome = read_at_gate(w, config, admitted);
        if (outcome != GateOutcome::Waiting) continue;
      }
      if (now >= w.deadline) {
        log::info(kLogTarget,
                  "lumo-script: closing a connection that sent no request with the token "
                  "within {} ms",
                  config.auth_deadline.count());
        continue;
      }
      still.push_back(std::move(w));
    }
    waiting = std::move(still);
    if (ready > 0 && polled.front().revents != 0) {
      for (;;) {
        Fd connection(::accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC));
        if (!connection.valid()) {
          // A failed accept is skipped; the pause keeps a persistent failure (no descriptors
          // left) from spinning the thread.
          if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
          }
          break;
        }
        const int on = 1;
        (void)::setsockopt(connection.get(), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        if (waiting.size() >= config.max_waiting) {
          // The newcomer is closed; the connections already waiting keep their places, for one of
          // them may be a driver about to send its token.
          if (!std::exchange(full, true)) {
            log::info(kLogTarget,
                      "lumo-script: {} connections wait for the token; closing new ones until a "
                      "place frees",
                      waiting.size());
          }
          continue;
        }
        full = false;
        auto reader = std::make_unique<LineReader>(connection.get(), first_line_limit(config),
                                                   OverlongLine::Stop);
        waiting.push_back(Waiting{.connection = std::move(connection),
                                  .deadline = Clock::now() + config.auth_deadline,
                                  .reader = std::move(reader)});
      }
    }
  }
}

}  // namespace

std::optional<std::uint16_t> parse_port(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint32_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint32_t>(c - '0');
    if (value > 65535) return std::nullopt;
  }
  return static_cast<std::uint16_t>(value);
}

std::optional<ServerConfig> config_from_env(const char* port, const char* token) {
  if (port == nullptr || token == nullptr) return std::nullopt;
  if (!utf8::valid(port) || !utf8::valid(token)) return std::nullopt;
  const std::optional<std::uint16_t> parsed = parse_port(port);
  if (!parsed || *token == '\0') return std::nullopt;
  ServerConfig config;
  config.port = *parsed;
  config.token = token;
  return config;
}

std::size_t first_line_limit(const ServerConfig& config) {
  // The longest form of a token byte in a JSON string is a "\u00XX" escape.
  constexpr std::size_t kEscapedByte = 6;
  return std::min(config.max_line_bytes,
                  config.token.size() * kEscapedByte + config.first_step_bytes);
}

bool tokens_equal(std::string_view given, std::string_view expected) {
  // Every byte of the longer text is visited, so the time says nothing about the first mismatch.
  const std::size_t n = std::max(given.size(), expected.size());
  unsigned difference = given.size() == expected.size() ? 0U : 1U;
  for (std::size_t i = 0; i < n; ++i) {
    const auto a = static_cast<unsigned char>(i < given.size() ? given[i] : 0);
    const auto b = static_cast<unsigned char>(i < expected.size() ? expected[i] : 0);
    difference |= static_cast<unsigned>(a ^ b);
  }
  // Keep the compiler from ending the loop early on a known difference.
  volatile unsigned sink = difference;
  return sink == 0;
}

Reply answer_line(std::string_view line, const ServerConfig& config, const StepRunner& runner,
                  MemoryWatchSlot* watch, bool* authenticated) {
  if (authenticated != nullptr) *authenticated = false;
  std::expected<protocol::Request, Reply> request = read_request(line, config);
  if (!request) return std::move(request.error());
  if (authenticated != nullptr) *authenticated = true;
  if (const auto* watch_step = request->step.get_if<protocol::steps::MemoryWatch>()) {
    return answer_memory_watch(watch_step->interval_ms, watch);
  }
  return runner(request->step);
}

void serve_script_connections(const ServerConfig& config, StepRunner runner,
                              std::function<void(std::uint16_t)> on_bound) {
  std::this_thread::sleep_for(config.first_bind_delay);
  const Clock::time_point deadline = Clock::now() + config.bind_deadline;
  bool warned = false;
  Fd listener;
  for (;;) {
    auto bound = bind_loopback(config.port);
    if (bound) {
      listener = std::move(*bound);
      break;
    }
    if (Clock::now() >= deadline) {
      log::error(kLogTarget,
                 "lumo-script: bind 127.0.0.1:{} failed after 15s: {} — this app has NO "
                 "lumoscript engine; anything driving this port is reaching a DIFFERENT process",
                 config.port, bound.error());
      return;
    }
    if (!warned) {
      warned = true;
      log::warn(kLogTarget, "lumo-script: 127.0.0.1:{} still busy ({}) — waiting for it",
                config.port, bound.error());
    }
    std::this_thread::sleep_for(config.bind_retry);
  }
  // Accepting must not block the gate: the listener is non-blocking.
  (void)::fcntl(listener.get(), F_SETFL, ::fcntl(listener.get(), F_GETFL) | O_NONBLOCK);
  if (on_bound) on_bound(bound_port(listener));
  // One admitted connection is served at a time, on a thread of its own, so that the gate goes on
  // reading and closing waiting connections meanwhile.
  auto admitted = std::make_shared<AdmittedQueue>();
  try {
    std::thread([admitted, config, runner = std::move(runner)] {
      for (;;) serve_admitted(admitted->pop(), config, runner);
    }).detach();
  } catch (const std::system_error&) {
    log::error(kLogTarget, "failed to spawn thread");
    std::abort();
  }
  run_gate(listener, config, *admitted);
}

void start_script_server() {
  apply_recording_switches();
  std::optional<ServerConfig> config =
      config_from_env(std::getenv("LUMOSCRIPT_PORT"), std::getenv("LUMOSCRIPT_TOKEN"));
  if (!config) return;
  try {
    std::thread([config = std::move(*config)] {
      serve_script_connections(config, [](const Step& step) { return run_on_main_thread(step); });
    }).detach();
  } catch (const std::system_error&) {
    log::error(kLogTarget, "failed to spawn thread");
    std::abort();
  }
}

}  // namespace lumo::script
