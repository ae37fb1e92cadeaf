#pragma once
// A small client of the automation protocol for the tests: starts a program with the host on a
// free loopback port, connects, sends request lines and reads reply lines.
//
//   auto app = ScriptDriver::launch(LUMO_SCRIPT_PROBE, "token");
//   nlohmann::json reply = app->step({{"op", "tap"}, {"id", "probe_button"}});
//   EXPECT_EQ(reply["ok"], true);

#include <sys/types.h>

#include <chrono>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace lumo::script::testing {

// A loopback TCP connection that reads and writes whole lines.
class LineClient {
 public:
  // Connects to 127.0.0.1:port; none when the connection is refused.
  [[nodiscard]] static std::optional<LineClient> connect(std::uint16_t port);
  LineClient(LineClient&& other) noexcept;
  LineClient& operator=(LineClient&& other) noexcept;
  LineClient(const LineClient&) = delete;
  LineClient& operator=(const LineClient&) = delete;
  ~LineClient();

  // Sends the bytes as they are (add the line feed yourself).
  [[nodiscard]] bool send_raw(std::string_view bytes);
  // The next line without its line feed; none when the peer closed or nothing came in `timeout`.
  [[nodiscard]] std::optional<std::string> read_line(
      std::chrono::milliseconds timeout = std::chrono::seconds(60));
  // Whether the peer closed the connection within `timeout` (no byte arrived before the end).
  [[nodiscard]] bool closed_by_peer(std::chrono::milliseconds timeout);
  // Whether the connection ends within `timeout`, closed or reset by the peer; bytes that arrive
  // before the end are read and dropped.
  [[nodiscard]] bool ends_within(std::chrono::milliseconds timeout);

 private:
  explicit LineClient(int fd) : fd_(fd) {}
  int fd_ = -1;
  std::string buffer_;
};

// A port on 127.0.0.1 that was free a moment ago.
[[nodiscard]] std::uint16_t free_port();

class ScriptDriver {
 public:
  // Starts the program with LUMOSCRIPT_PORT (a free port) and LUMOSCRIPT_TOKEN set, plus `env`,
  // and connects once the host accepts (within 60 s), authenticating the connection with a first
  // request that carries the token; none when it never does.
  [[nodiscard]] static std::unique_ptr<ScriptDriver> launch(
      const std::string& program, std::string token,
      std::vector<std::pair<std::string, std::string>> env = {});
  ~ScriptDriver();
  ScriptDriver(const ScriptDriver&) = delete;
  ScriptDriver& operator=(const ScriptDriver&) = delete;

  // Sends one request with the driver's token and the step's JSON, and answers the reply line.
  [[nodiscard]] std::string step_line(const nlohmann::json& step);
  // The same, parsed.
  [[nodiscard]] nlohmann::json step(const nlohmann::json& step);
  [[nodiscard]] LineClient& connection() { return *client_; }
  [[nodiscard]] std::uint16_t port() const { return port_; }
  [[nodiscard]] const std::string& token() const { return token_; }
  [[nodiscard]] pid_t pid() const { return pid_; }
  // Whether the program is still running.
  [[nodiscard]] bool running();

 private:
  ScriptDriver() = default;
  pid_t pid_ = -1;
  std::uint16_t port_ = 0;
  std::string token_;
  std::optional<LineClient> client_;
};

}  // namespace lumo::script::testing
