/*
 * Runs a small HTTP/1.1 server on the loopback address for tests, and finds a port that refuses
 * connections. One thread accepts; each connection gets its own thread, which reads requests in
 * turn, records them and passes each to the handler with a connection object to answer on. The
 * mutex guards the stop flag, the open sockets, the thread list and the recorded requests.
 * Shutdown sets the flag, shuts the sockets down to wake blocked threads, and then joins them.
 */
#include "loopback_server.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "lumo/base/text.hpp"

namespace lumo::http::testing {
namespace {

// Buffered reading from one socket.
class Reader {
 public:
  // Borrows the socket, which serve() closes. Bytes read past one request stay in the buffer for
  // the next read, so one reader must serve the whole connection.
  explicit Reader(int fd) : fd_(fd) {}
  // Reads until `delimiter`; the text before it, or false at end of stream.
  bool read_until(std::string_view delimiter, std::string& out) {
    for (;;) {
      // Searches the whole buffer again after each fill, so a delimiter split between two reads is
      // still found.
      std::size_t at = buffer_.find(delimiter);
      if (at != std::string::npos) {
        out = buffer_.substr(0, at);
        buffer_.erase(0, at + delimiter.size());
        return true;
      }
      if (!fill()) return false;
    }
  }
  bool read_exact(std::size_t n, std::string& out) {
    while (buffer_.size() < n) {
      if (!fill()) return false;
    }
    // Appends to the output, where read_until replaces it.
    out.append(buffer_, 0, n);
    buffer_.erase(0, n);
    return true;
  }

 private:
  bool fill() {
    char chunk[16384];
    ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
    // Zero means the peer closed its side and a negative value an error; both end the reading.
    if (n <= 0) return false;
    buffer_.append(chunk, static_cast<std::size_t>(n));
    return true;
  }
  int fd_;
  std::string buffer_;
};

}  // namespace

// The first match wins, ignoring case. A missing header and an empty one both give "".
std::string ServerRequest::header(std::string_view name) const {
  for (const auto& [n, v] : headers) {
    if (lumo::text::ascii_iequals(n, name)) return v;
  }
  return "";
}

bool ServerConnection::write(std::string_view bytes) {
  while (!bytes.empty()) {
    // A send may take only part of the bytes, hence the loop. MSG_NOSIGNAL makes a closed peer an
    // error here instead of a signal that would end the test process.
    ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// Each extra header line must end with "\r\n", because the blank line that ends the head is added
// directly after them.
bool ServerConnection::respond(int status, std::string_view body, std::string_view extra_headers) {
  std::string out = "HTTP/1.1 " + std::to_string(status) +
                    " X\r\nContent-Length: " + std::to_string(body.size()) + "\r\n" +
                    std::string(extra_headers) + "\r\n";
  out += body;
  return write(out);
}

// Copies bytes both ways between the client and a local port, and blocks until one side closes or
// fails, or 10 seconds pass with no traffic.
void ServerConnection::relay(std::uint16_t port) {
  int upstream = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(port);
  if (::connect(upstream, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
    pollfd fds[2] = {{fd_, POLLIN, 0}, {upstream, POLLIN, 0}};
    char buffer[16384];
    bool open = true;
    while (open && ::poll(fds, 2, 10000) > 0) {
      for (int i = 0; i < 2 && open; ++i) {
        if ((fds[i].revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
        ssize_t n = ::recv(fds[i].fd, buffer, sizeof buffer, 0);
        int to = fds[1 - i].fd;
        if (n <= 0 || ::send(to, buffer, static_cast<std::size_t>(n), MSG_NOSIGNAL) != n)
          open = false;
      }
    }
  }
  ::close(upstream);
  // Makes serve() leave its loop once the handler returns, since the stream no longer carries
  // requests for this server.
  close_ = true;
}

// True when the full time passed, false as soon as the server is stopping. A handler that delays
// this way doesn't hold up the destructor.
bool ServerConnection::wait(std::chrono::milliseconds d) {
  std::unique_lock lock(server_.mutex_);
  return !server_.stop_cv_.wait_for(lock, d, [&] { return server_.stopping_; });
}

LoopbackServer::LoopbackServer(Handler handler) : handler_(std::move(handler)) {
  listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listen_fd_ < 0) throw std::runtime_error("socket failed");
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the system pick a free port, which is read back below.
  addr.sin_port = 0;
  if (::bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(listen_fd_, 128) != 0) {
    ::close(listen_fd_);
    throw std::runtime_error("bind/listen failed");
  }
  socklen_t len = sizeof addr;
  ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len);
  port_ = ntohs(addr.sin_port);
  // Started last, as the new thread uses the listening socket at once.
  acceptor_ = std::thread([this] { accept_loop(); });
}

LoopbackServer::~LoopbackServer() {
  {
    std::lock_guard lock(mutex_);
    // Set before the listening socket is shut down, so that when accept fails the accept loop sees
    // the flag and returns.
    stopping_ = true;
    for (int fd : open_fds_) ::shutdown(fd, SHUT_RDWR);
  }
  stop_cv_.notify_all();
  ::shutdown(listen_fd_, SHUT_RDWR);
  // Once the acceptor is gone no thread can be added, so the list taken below is complete.
  acceptor_.join();
  ::close(listen_fd_);
  std::vector<std::thread> threads;
  {
    std::lock_guard lock(mutex_);
    threads.swap(threads_);
  }
  // Joined without the lock, because serve() needs it to finish.
  for (std::thread& t : threads) t.join();
}

std::string LoopbackServer::url(std::string_view path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + std::string(path);
}

std::vector<ServerRequest> LoopbackServer::received() const {
  std::lock_guard lock(mutex_);
  return received_;
}

bool LoopbackServer::wait_for_requests(int n, std::chrono::milliseconds limit) const {
  std::unique_lock lock(mutex_);
  // The count is raised and the signal sent under the same mutex, so no wake is lost between check
  // and wait.
  return request_cv_.wait_for(lock, limit, [&] { return requests_.load() >= n; });
}

void LoopbackServer::accept_loop() {
  for (;;) {
    int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
      std::lock_guard lock(mutex_);
      if (stopping_) return;
      continue;
    }
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    std::lock_guard lock(mutex_);
    // Checked again because a connection may be accepted after the destructor has gone through the
    // open sockets; its thread would then never be woken.
    if (stopping_) {
      ::close(fd);
      return;
    }
    ++connections_;
    open_fds_.push_back(fd);
    threads_.emplace_back([this, fd] { serve(fd); });
  }
}

void LoopbackServer::serve(int fd) {
  Reader reader(fd);
  ServerConnection conn(fd, *this);
  for (;;) {
    std::string head;
    if (!reader.read_until("\r\n\r\n", head)) break;
    ServerRequest request;
    std::size_t line_end = head.find("\r\n");
    std::string first = head.substr(0, line_end);
    std::size_t sp1 = first.find(' ');
    std::size_t sp2 = first.find(' ', sp1 + 1);
    if (sp1 == std::string::npos || sp2 == std::string::npos) break;
    request.method = first.substr(0, sp1);
    request.target = first.substr(sp1 + 1, sp2 - sp1 - 1);
    // The head comes without its closing blank line, so a request with no headers has no line end
    // and the loop is skipped. For the same reason the last header line runs to the end of the
    // text.
    std::size_t pos = line_end == std::string::npos ? head.size() : line_end + 2;
    while (pos < head.size()) {
      std::size_t end = head.find("\r\n", pos);
      if (end == std::string::npos) end = head.size();
      std::string line = head.substr(pos, end - pos);
      std::size_t colon = line.find(':');
      if (colon != std::string::npos) {
        std::string value = line.substr(colon + 1);
        value.erase(0, value.find_first_not_of(' '));
        request.headers.emplace_back(line.substr(0, colon), value);
      }
      pos = end + 2;
    }
    if (lumo::text::ascii_iequals(request.header("Expect"), "100-continue")) {
      // A client that asked for this may hold its body back until it arrives, so it must go out
      // before the body is read.
      conn.write("HTTP/1.1 100 Continue\r\n\r\n");
    }
    bool ok = true;
    if (lumo::text::ascii_iequals(request.header("Transfer-Encoding"), "chunked")) {
      for (;;) {
        std::string size_line;
        if (!reader.read_until("\r\n", size_line)) {
          ok = false;
          break;
        }
        std::size_t size = std::stoul(size_line, nullptr, 16);
        std::string data;
        // The two extra bytes are the "\r\n" after the data. For "5\r\nhello\r\n" seven bytes are
        // read and five kept; the last chunk of size 0 has its line end read too, before the loop
        // stops.
        if (!reader.read_exact(size + 2, data)) {
          ok = false;
          break;
        }
        if (size == 0) break;
        request.body.append(data, 0, size);
      }
    } else if (std::string length = request.header("Content-Length"); !length.empty()) {
      ok = reader.read_exact(std::stoul(length), request.body);
    }
    if (!ok) break;
    {
      // Recorded before the handler runs, so a waiting test can continue while the handler is
      // still busy.
      std::lock_guard lock(mutex_);
      ++requests_;
      received_.push_back(request);
      request_cv_.notify_all();
    }
    handler_(request, conn);
    if (conn.close_) break;
  }
  ::shutdown(fd, SHUT_RDWR);
  std::lock_guard lock(mutex_);
  // Removed and closed under one lock, so the destructor can't shut down a descriptor number that
  // has since been reused.
  std::erase(open_fds_, fd);
  ::close(fd);
}

// Binds to a port the system picks but never listens on it, then closes the socket; a connect
// there is refused as long as nothing else takes the port.
std::uint16_t refused_port() {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  ::close(fd);
  return ntohs(addr.sin_port);
}

}  // namespace lumo::http::testing
