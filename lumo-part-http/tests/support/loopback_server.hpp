#pragma once
// A small threaded HTTP/1.1 server on 127.0.0.1 for tests and benchmarks: an ephemeral port, one
// thread per connection, keep-alive, Content-Length and chunked request bodies, "Expect:
// 100-continue" answered with an interim 100. Handlers write raw response bytes, so tests can send
// malformed or stalled answers.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace lumo::http::testing {

struct ServerRequest {
  std::string method;
  std::string target;  // path and query
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;

  // The first header called `name` (ASCII case ignored), or "".
  [[nodiscard]] std::string header(std::string_view name) const;
};

class LoopbackServer;

class ServerConnection {
 public:
  // Writes raw bytes; false once the peer is gone.
  bool write(std::string_view bytes);
  // Writes a complete response with Content-Length and the given extra header lines ("Name:
  // value\r\n").
  bool respond(int status, std::string_view body, std::string_view extra_headers = "");
  // Closes the connection after the handler returns.
  void close_after() { close_ = true; }
  // Connects to 127.0.0.1:`port` and copies bytes both ways until one side closes (a CONNECT
  // tunnel).
  void relay(std::uint16_t port);
  // Sleeps up to `d`; returns early (false) when the server stops.
  bool wait(std::chrono::milliseconds d);

 private:
  friend class LoopbackServer;
  ServerConnection(int fd, LoopbackServer& server) : fd_(fd), server_(server) {}
  int fd_;
  LoopbackServer& server_;
  bool close_ = false;
};

class LoopbackServer {
 public:
  using Handler = std::function<void(const ServerRequest&, ServerConnection&)>;

  explicit LoopbackServer(Handler handler);
  ~LoopbackServer();
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  [[nodiscard]] std::uint16_t port() const { return port_; }
  // "http://127.0.0.1:<port>" followed by `path`.
  [[nodiscard]] std::string url(std::string_view path) const;
  [[nodiscard]] int requests() const { return requests_.load(); }
  // Waits until at least `n` requests arrived; false when `limit` passed first.
  bool wait_for_requests(int n, std::chrono::milliseconds limit = std::chrono::seconds(20)) const;
  [[nodiscard]] int connections() const { return connections_.load(); }
  // Requests received so far (method and target), in arrival order.
  [[nodiscard]] std::vector<ServerRequest> received() const;

 private:
  friend class ServerConnection;
  void accept_loop();
  void serve(int fd);

  Handler handler_;
  int listen_fd_ = -1;
  std::uint16_t port_ = 0;
  std::atomic<int> requests_{0};
  std::atomic<int> connections_{0};
  mutable std::mutex mutex_;
  std::condition_variable stop_cv_;
  mutable std::condition_variable request_cv_;
  bool stopping_ = false;
  std::vector<int> open_fds_;
  std::vector<std::thread> threads_;
  std::vector<ServerRequest> received_;
  std::thread acceptor_;
};

// A TCP port on 127.0.0.1 on which nothing listens (bound, then closed).
[[nodiscard]] std::uint16_t refused_port();

}  // namespace lumo::http::testing
