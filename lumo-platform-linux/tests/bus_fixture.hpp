#pragma once
// Test helpers: a private dbus-daemon per test, commands run to their end (the standard D-Bus tools
// as peers, through the shared child process), and a scripted fake bus on a socket.

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "dbus/connection_internal.hpp"
#include "lumo/platform/dbus_connection.hpp"
#include "lumo/testing/environment.hpp"
#include "lumo/testing/process.hpp"
#include "lumo/testing/wait.hpp"
#include "printers.hpp"

namespace lumo::platform::testing {

using lumo::testing::Child;

// Runs a command to its end: (exit status, or -1 when it did not end in time; output and errors).
inline std::pair<int, std::string> run_command(const std::vector<std::string>& argv) {
  Child child(argv, {}, Child::Errors::IntoOutput);
  (void)child.read_all(std::chrono::seconds(20));
  const int status = child.wait(std::chrono::seconds(20)).value_or(-1);
  return {status, child.output()};
}

// A private session bus for one test: DBUS_SESSION_BUS_ADDRESS points at it while it lives.
class PrivateBus {
 public:
  PrivateBus() : daemon_({"dbus-daemon", "--session", "--nofork", "--print-address=1"}) {
    if (!daemon_.wait_for_output("\n")) throw std::runtime_error("dbus-daemon gave no address");
    address_ = daemon_.output().substr(0, daemon_.output().find('\n'));
    env_.emplace({lumo::testing::ScopedEnv::Entry{"DBUS_SESSION_BUS_ADDRESS", address_}});
  }
  [[nodiscard]] const std::string& address() const { return address_; }
  // Ends the daemon at once: every client's socket closes.
  void kill_now() {
    daemon_.kill(SIGKILL);
    (void)daemon_.wait(std::chrono::seconds(10));
  }

 private:
  Child daemon_;
  std::string address_;
  std::optional<lumo::testing::ScopedEnv> env_;
};

// ---- a scripted bus on a socket, for authentication and Hello

inline void send_text(int fd, std::string_view text) {
  ASSERT_EQ(::send(fd, text.data(), text.size(), MSG_NOSIGNAL), static_cast<ssize_t>(text.size()));
}

// Everything the peer has sent so far, without waiting.
inline std::string drain_text(int fd) {
  std::string out;
  char buffer[4096];
  while (true) {
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
    if (n <= 0) return out;
    out.append(buffer, static_cast<std::size_t>(n));
  }
}

// Reads bytes until `end` has been seen.
inline std::string read_until(int fd, std::string_view end) {
  std::string out;
  char c;
  while (!out.ends_with(end) && ::recv(fd, &c, 1, 0) == 1) out.push_back(c);
  return out;
}

// The server side of a successful EXTERNAL exchange.
inline void accept_auth(int fd) {
  read_until(fd, "\r\n");
  send_text(fd, "OK 0123456789abcdef0123456789abcdef\r\n");
  read_until(fd, "BEGIN\r\n");
}

inline void send_message_raw(int fd, DBusMessage message) {
  auto bytes = marshal_message(message);
  ASSERT_TRUE(bytes) << bytes.error().message();
  ASSERT_EQ(::send(fd, bytes->data(), bytes->size(), MSG_NOSIGNAL),
            static_cast<ssize_t>(bytes->size()));
}

inline std::optional<DBusMessage> read_message_raw(int fd) {
  auto framed = detail::read_framed_message(fd);
  if (!framed) return std::nullopt;
  auto message = unmarshal_message(*framed);
  if (!message) return std::nullopt;
  return *message;
}

inline DBusMessage method_return(std::uint32_t reply_serial, std::vector<DBusValue> body) {
  DBusMessage m;
  m.message_type = MessageType::MethodReturn;
  m.reply_serial = reply_serial;
  m.serial = 1000 + reply_serial;
  m.body = std::move(body);
  return m;
}

// Listens on a Unix socket (a path, or an abstract name) and runs `session` on the first
// connection, on its own thread.
class FakeBus {
 public:
  FakeBus(std::string name, bool abstract, std::function<void(int)> session)
      : name_(std::move(name)), abstract_(abstract) {
    listener_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const std::size_t offset = abstract ? 1 : 0;
    std::memcpy(addr.sun_path + offset, name_.data(), name_.size());
    const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + offset +
                                               name_.size() + (abstract ? 0 : 1));
    if (!abstract) ::unlink(name_.c_str());
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&addr), length) != 0 ||
        ::listen(listener_, 4) != 0) {
      throw std::runtime_error("cannot listen on " + name_);
    }
    thread_ = std::thread([this, session = std::move(session)] {
      const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) return;
      session(fd);
      ::close(fd);
    });
  }
  FakeBus(const FakeBus&) = delete;
  FakeBus& operator=(const FakeBus&) = delete;
  ~FakeBus() {
    ::shutdown(listener_, SHUT_RDWR);
    thread_.join();
    ::close(listener_);
    if (!abstract_) ::unlink(name_.c_str());
  }

 private:
  std::string name_;
  bool abstract_;
  int listener_ = -1;
  std::thread thread_;
};

// A name unique to this process and call, for abstract sockets.
inline std::string unique_socket_name(std::string_view stem) {
  static int counter = 0;
  return std::string(stem) + "-" + std::to_string(::getpid()) + "-" + std::to_string(++counter);
}

// Ids of this process's threads named like the connection reader.
inline std::set<std::string> reader_threads() {
  std::set<std::string> ids;
  const std::string dir = "/proc/self/task";
  if (auto* d = ::opendir(dir.c_str())) {
    while (auto* e = ::readdir(d)) {
      if (e->d_name[0] == '.') continue;
      const std::string path = dir + "/" + e->d_name + "/comm";
      if (FILE* f = std::fopen(path.c_str(), "r")) {
        char name[64] = {};
        if (std::fgets(name, sizeof name, f) && std::string(name).starts_with("lumo-platform-l")) {
          ids.insert(e->d_name);
        }
        std::fclose(f);
      }
    }
    ::closedir(d);
  }
  return ids;
}

using lumo::testing::eventually;

}  // namespace lumo::platform::testing
