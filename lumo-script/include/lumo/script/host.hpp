#pragma once
// The automation host: a loopback TCP server guarded by a token that hands each step to the UI
// thread and answers one reply line per request line.
//
//   LUMOSCRIPT_PORT=7878 LUMOSCRIPT_TOKEN=secret ./app
//   $ printf '{"token":"secret","step":{"op":"tap","id":"ok"}}\n' | nc 127.0.0.1 7878
//   {"ok":true,"retryable":false,"screenshot_unsupported":false,"fast_animations":false}
//
// Threads: the server thread is the gate: it accepts connections and reads the first lines of all
// that have not shown the token yet, side by side. A connection whose line carries the token is
// admitted and handed to the serving thread, which serves one connection at a time and waits for
// each reply; every step but `memory_watch` runs on the UI thread through the main poster
// (run_on_main_thread). Everything the steps touch stays on the UI thread.

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "lumo/script_protocol/request.hpp"
#include "lumo/script_protocol/step.hpp"

namespace lumo::script {

using protocol::Reply;
using protocol::Step;
class MemoryWatchSlot;

inline constexpr std::string_view kLogTarget = "lumo_script";

// What the server needs, fixed for the life of a server thread.
struct ServerConfig {
  std::uint16_t port = 0;
  std::string token;
  // From its acceptance, a connection has this long to send a whole request line that carries the
  // token; until then it is closed at this deadline whatever it sends. Connections without the
  // token wait side by side, never in line before one that has shown it. Once a line has carried
  // the token, reads wait without a limit.
  std::chrono::milliseconds auth_deadline{std::chrono::seconds(5)};
  // A whole reply or sample line must be taken by the peer within this long, or the connection is
  // closed and the next client served (a client that never reads cannot hold the server).
  std::chrono::milliseconds write_deadline{std::chrono::seconds(15)};
  // A request line longer than this is answered with a failure and skipped to its line feed; the
  // connection goes on.
  std::size_t max_line_bytes = 1 << 20;
  // Before the token, a line may hold a request with the token and a first step of up to this many
  // bytes (see first_line_limit); a connection whose line grows past that is closed, so a waiting
  // connection holds little. Drivers open with a short step (`memory_watch` 0, `wait_idle`, a tap:
  // under 100 bytes); this leaves a script player's first `input` text or `web_eval` script room.
  std::size_t first_step_bytes = 16 * 1024;
  // At most this many connections wait for the token at once. When every place is taken a new
  // connection is closed at once; the older ones keep their places (one may be a driver about to
  // send its token).
  std::size_t max_waiting = 512;
  // Waits before the first bind attempt and between attempts, and the bind deadline.
  std::chrono::milliseconds first_bind_delay{300};
  std::chrono::milliseconds bind_retry{250};
  std::chrono::milliseconds bind_deadline{std::chrono::seconds(15)};
};

// LUMOSCRIPT_PORT: an optional "+" then decimal digits, at most 65535. Anything else is none.
[[nodiscard]] std::optional<std::uint16_t> parse_port(std::string_view text);

// The server's configuration from the two variables' values (null: unset). None when either is
// unset, not UTF-8, the port is invalid, or the token is empty (an empty token would let any local
// process drive the program).
[[nodiscard]] std::optional<ServerConfig> config_from_env(const char* port, const char* token);

// Whether two tokens are equal; the time taken depends only on the lengths, never on where the
// first differing byte is.
[[nodiscard]] bool tokens_equal(std::string_view given, std::string_view expected);

// How long a line may grow before the connection has shown the token: the token written with
// every byte escaped (six characters a byte) and `first_step_bytes` for the rest of the request,
// never more than `max_line_bytes`.
[[nodiscard]] std::size_t first_line_limit(const ServerConfig& config);

// Runs a step and answers its reply. The server's default is run_on_main_thread.
using StepRunner = std::function<Reply(const Step&)>;

// Answers one request line (already cut at its line feed): "bad request: ..." for a line that is
// not UTF-8 or not a valid request, "bad token" for a wrong token, otherwise the runner's reply.
// `memory_watch` is answered here, not by the runner: with the connection's `watch` it starts or
// stops that connection's sampler; without one only stopping succeeds. `authenticated`, when
// given, is set to whether the line carried the token.
[[nodiscard]] Reply answer_line(std::string_view line, const ServerConfig& config,
                                const StepRunner& runner, MemoryWatchSlot* watch = nullptr,
                                bool* authenticated = nullptr);

// Binds 127.0.0.1 at the configured port (retrying until the deadline) and serves connections
// forever: every connection is read at once until it shows the token, and connections that have
// shown it are served one at a time in that order. Returns only when binding failed. `on_bound` is
// called with the bound port (useful with port 0) before the first accept.
void serve_script_connections(const ServerConfig& config, StepRunner runner,
                              std::function<void(std::uint16_t)> on_bound = {});

// Records what the user does as a script written to `path` (rewritten after every recorded step);
// UI thread.
void start_recording(std::string path);
// LUMO_RECORD (a file path; empty leaves recording off) and LUMO_LOG_ACTIONS ("1" prints each
// action); start_script_server runs them first.
void apply_recording_switches();

// The run entry's hook: when LUMOSCRIPT_PORT and LUMOSCRIPT_TOKEN are both valid, starts the
// detached server thread that runs steps on the UI thread. Silent otherwise.
void start_script_server();

// How long the bridge waits, in one place so tests can shorten the step default.
struct BridgeTiming {
  std::chrono::milliseconds default_step_timeout{std::chrono::seconds(5)};
  std::chrono::milliseconds main_timeout{std::chrono::seconds(30)};
  std::chrono::milliseconds retry_pause{100};
  std::chrono::milliseconds fast_retry_pause{16};

  // The defaults with main_timeout read from LUMO_SCRIPT_MAIN_TIMEOUT_SECS.
  [[nodiscard]] static BridgeTiming from_env();
};

// LUMO_SCRIPT_MAIN_TIMEOUT_SECS: a finite decimal number above 0, else none.
[[nodiscard]] std::optional<double> parse_main_timeout(const char* text);

// The process-wide request counter: the current value, then incremented (starts at 1).
[[nodiscard]] std::uint32_t next_request_number();

// On the server thread: posts the step to the UI thread, waits for its reply and retries retryable
// failures until the step's deadline. Blocks the calling thread.
[[nodiscard]] Reply run_on_main_thread(const Step& step, const BridgeTiming& timing);
[[nodiscard]] Reply run_on_main_thread(const Step& step);

// On the UI thread: runs the step once and adds the id evidence and the reduced-motion flag.
[[nodiscard]] Reply run_request(const Step& step, std::uint32_t request_number);

// On the UI thread: runs the step once (no evidence, no reduced-motion flag).
[[nodiscard]] Reply execute_step(const Step& step, std::uint32_t request_number);

}  // namespace lumo::script
