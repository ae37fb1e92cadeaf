/*
 * Starts a program as a child process and drives it over a loopback TCP connection, one JSON
 * request line out and one reply line back. launch picks a port, passes it with the token through
 * the environment and retries until the program accepts a connection; later steps go through the
 * LineClient it keeps. A LineClient owns its socket and carries bytes received beyond one line
 * over to the next read. Destroying the driver closes the connection, then ends the child and
 * waits for it.
 */
#include "script_driver.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

extern char** environ;

namespace lumo::script::testing {

// A refused connection gives nullopt, which launch takes to mean that the program is not listening
// yet.
std::optional<LineClient> LineClient::connect(std::uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return std::nullopt;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return std::nullopt;
  }
  return LineClient(fd);
}

// The source is left with -1, so its destructor does not close the socket that moved here.
LineClient::LineClient(LineClient&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), buffer_(std::move(other.buffer_)) {}

LineClient& LineClient::operator=(LineClient&& other) noexcept {
  // Without this check, a self-move would close the socket and keep its dead number.
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
    buffer_ = std::move(other.buffer_);
  }
  return *this;
}

LineClient::~LineClient() {
  if (fd_ >= 0) ::close(fd_);
}

bool LineClient::send_raw(std::string_view bytes) {
  while (!bytes.empty()) {
    // send may take only part of the bytes, so the loop goes on with the rest. MSG_NOSIGNAL turns
    // a closed peer into an error return instead of a SIGPIPE that would end the test.
    const ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// The deadline covers the whole line, not each chunk. Buffered text is looked at first: after
// receiving "a\nb\n", the first call returns a and the next returns b without touching the socket.
// On a timeout, a partial line stays buffered.
std::optional<std::string> LineClient::read_line(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    if (const auto newline = buffer_.find('\n'); newline != std::string::npos) {
      std::string line = buffer_.substr(0, newline);
      buffer_.erase(0, newline + 1);
      return line;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return std::nullopt;
    pollfd waiting{.fd = fd_, .events = POLLIN, .revents = 0};
    if (::poll(&waiting, 1, static_cast<int>(left.count())) <= 0) return std::nullopt;
    char chunk[65536];
    const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
    if (n <= 0) return std::nullopt;
    buffer_.append(chunk, static_cast<std::size_t>(n));
  }
}

// True only for an orderly end, where recv returns 0. Data arriving instead gives false and loses
// its first byte.
bool LineClient::closed_by_peer(std::chrono::milliseconds timeout) {
  pollfd waiting{.fd = fd_, .events = POLLIN, .revents = 0};
  if (::poll(&waiting, 1, static_cast<int>(timeout.count())) <= 0) return false;
  char byte = 0;
  return ::recv(fd_, &byte, 1, 0) == 0;
}

// Unlike closed_by_peer, this reads and discards whatever still arrives until the connection ends
// or time runs out.
bool LineClient::ends_within(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd waiting{.fd = fd_, .events = POLLIN, .revents = 0};
    const int ready = ::poll(&waiting, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno != EINTR) return false;
    if (ready <= 0) continue;
    char chunk[65536];
    const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
    if (n == 0) return true;
    // An error such as a reset also counts as an end; an interrupted or empty read is tried again.
    if (n < 0 && errno != EINTR && errno != EAGAIN) return true;
  }
}

std::uint16_t free_port() {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  // Port 0 lets the kernel choose; getsockname then reads the choice back.
  address.sin_port = 0;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  (void)::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
  socklen_t length = sizeof address;
  (void)::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  ::close(fd);
  return ntohs(address.sin_port);
}

std::unique_ptr<ScriptDriver> ScriptDriver::launch(
    const std::string& program, std::string token,
    std::vector<std::pair<std::string, std::string>> env) {
  std::unique_ptr<ScriptDriver> driver(new ScriptDriver());
  driver->port_ = free_port();
  driver->token_ = std::move(token);
  env.emplace_back("LUMOSCRIPT_PORT", std::to_string(driver->port_));
  // An application id of its own, so the program never hands its launch to another test's
  // instance of the same program on the shared session bus.
  env.emplace_back("LUMO_APP_ID", "org.lumo.ScriptDriver.p" + std::to_string(driver->port_));
  env.emplace_back("LUMOSCRIPT_TOKEN", driver->token_);
  std::vector<std::string> entries;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string_view entry(*e);
    bool replaced = false;
    for (const auto& [name, value] : env) {
      // The "=" makes the whole name match: an override of HOME drops HOME=/x but keeps
      // HOMEPAGE=/y.
      if (entry.starts_with(name + "=")) replaced = true;
    }
    if (!replaced) entries.emplace_back(entry);
  }
  for (const auto& [name, value] : env) entries.push_back(name + "=" + value);
  std::vector<char*> envp;
  // These pointers lead into the strings of entries, which must not change or grow until the spawn
  // is done.
  for (std::string& entry : entries) envp.push_back(entry.data());
  envp.push_back(nullptr);
  std::string path = program;
  char* argv[] = {path.data(), nullptr};
  if (::posix_spawn(&driver->pid_, path.c_str(), nullptr, nullptr, argv, envp.data()) != 0) {
    return nullptr;
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  // running() ends the wait early when the program exits before it listens.
  while (std::chrono::steady_clock::now() < deadline && driver->running()) {
    driver->client_ = LineClient::connect(driver->port_);
    // The host closes a connection that sends no line with the token soon after it connects; a
    // memory_watch that stops nothing is answered by the server itself and authenticates this one.
    if (driver->client_) {
      if (!driver->step(nlohmann::json{{"op", "memory_watch"}, {"interval_ms", 0}})
               .value("ok", false)) {
        // Returning here destroys the driver, which also stops the child.
        return nullptr;
      }
      return driver;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return nullptr;
}

ScriptDriver::~ScriptDriver() {
  client_.reset();
  // After running() has reaped the child, pid_ is -1, and kill with -1 would signal every process
  // it may reach.
  if (pid_ > 0) {
    ::kill(pid_, SIGTERM);
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }
}

bool ScriptDriver::running() {
  if (pid_ <= 0) return false;
  int status = 0;
  // With WNOHANG, 0 means the child has not exited yet.
  if (::waitpid(pid_, &status, WNOHANG) == 0) return true;
  pid_ = -1;  // reaped: never signal that number again
  return false;
}

std::string ScriptDriver::step_line(const nlohmann::json& step) {
  const nlohmann::json request = {{"token", token_}, {"step", step}};
  // A failed send and a missing reply both come back as an empty string.
  if (!client_->send_raw(request.dump() + "\n")) return {};
  return client_->read_line().value_or(std::string());
}

nlohmann::json ScriptDriver::step(const nlohmann::json& step) {
  const std::string line = step_line(step);
  // With exceptions off, an empty or malformed line gives a discarded value instead of a throw.
  return nlohmann::json::parse(line, nullptr, false);
}

}  // namespace lumo::script::testing
