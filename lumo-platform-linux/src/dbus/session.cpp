// Opening a session-bus connection end to end: address, authentication, Hello, reader thread.

#include <fcntl.h>
#include <pthread.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <thread>

#include "dbus/connection_internal.hpp"

namespace lumo::platform {

namespace {

// Closes the descriptors it holds unless they are released.
class FdGuard {
 public:
  FdGuard() = default;
  FdGuard(const FdGuard&) = delete;
  FdGuard& operator=(const FdGuard&) = delete;
  // Closes in the order of adding. Until release() is called, each early return of the connecting
  // function gives back what was opened so far.
  ~FdGuard() {
    for (const int fd : fds_) ::close(fd);
  }
  int add(int fd) {
    fds_.push_back(fd);
    return fd;
  }
  void release() { fds_.clear(); }

 private:
  std::vector<int> fds_;
};

// The copy is a new descriptor for the same open socket, closed on exec. Each copy needs its own
// close, but socket options set through one hold for all.
DBusResult<int> duplicate(int fd) {
  const int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (copy < 0) return std::unexpected(DBusError::socket_errno(errno));
  return copy;
}

// Sends Hello with serial 1 and waits (under the receive timeout) for its reply.
DBusResult<std::string> hello(int writer, int reader) {
  auto message = DBusMessage::method_call(std::string(kBusName), std::string(kBusPath),
                                          std::string(kBusInterface), "Hello", {});
  message.serial = 1;
  auto bytes = marshal_message(message);
  if (!bytes) return std::unexpected(bytes.error());
  std::size_t done = 0;
  // send may take only part of the buffer, so the loop goes on from the first unsent byte. A
  // signal that interrupts the call just repeats it.
  while (done < bytes->size()) {
    // MSG_NOSIGNAL turns a write to a closed peer into an EPIPE error; without it SIGPIPE could
    // end the process.
    const ssize_t n = ::send(writer, bytes->data() + done, bytes->size() - done, MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(DBusError::socket_errno(errno));
    }
    done += static_cast<std::size_t>(n);
  }
  while (true) {
    auto framed = detail::read_framed_message(reader);
    // A frame marked as dropped costs only that message and reading goes on; any other read
    // failure ends the handshake.
    if (!framed && framed.error().dropped) continue;
    if (!framed) return std::unexpected(DBusError::socket(framed.error().text));
    auto reply = unmarshal_message(*framed);
    // Anything other than the answer to serial 1 is dropped, undecodable messages included.
    if (!reply || reply->reply_serial != 1u) continue;
    if (reply->message_type == MessageType::Error) {
      return std::unexpected(DBusError::remote(reply->error_name.value_or(""), ""));
    }
    if (reply->body.empty() || !reply->body.front().get_if<std::string>()) {
      return std::unexpected(DBusError::protocol("Hello returned no name"));
    }
    return *reply->body.front().get_if<std::string>();
  }
}

}  // namespace

// The order matters: authentication comes before any message, and Hello is answered before the
// reader thread exists, so that thread can't take the reply away from hello().
DBusResult<DBusConnection> connect_and_authenticate(std::string_view address) {
  auto socket = detail::connect_address(address);
  if (!socket) return std::unexpected(socket.error());
  FdGuard guard;
  const int fd = guard.add(*socket);
  if (auto authenticated = detail::authenticate(fd); !authenticated) {
    return std::unexpected(authenticated.error());
  }

  auto reader = duplicate(fd);
  if (!reader) return std::unexpected(reader.error());
  guard.add(*reader);
  auto shutdown_handle = duplicate(fd);
  if (!shutdown_handle) return std::unexpected(shutdown_handle.error());
  guard.add(*shutdown_handle);
  auto hello_reader = duplicate(fd);
  if (!hello_reader) return std::unexpected(hello_reader.error());
  // This copy serves only the Hello exchange. It has its own guard because it must be closed on
  // success too, when the main guard has been released.
  FdGuard hello_guard;
  hello_guard.add(*hello_reader);

  auto name = hello(fd, *hello_reader);
  if (!name) return std::unexpected(name.error());
  // A zero timeout means no timeout. The option belongs to the shared socket, so setting it on fd
  // also lets the reader thread wait on its copy for as long as the bus stays quiet.
  timeval none{0, 0};
  if (::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &none, sizeof none) != 0) {
    return std::unexpected(DBusError::socket_errno(errno));
  }

  // From here the record owns the writer and the shutdown handle; the reader thread owns its
  // stream.
  guard.release();
  auto record = std::make_shared<detail::ConnectionRecord>(std::move(*name), *shutdown_handle, fd);
  // The thread gets only a weak reference, so a running reader doesn't by itself keep the record
  // alive.
  std::weak_ptr<detail::ConnectionRecord> weak = record;
  const int stream = *reader;
  try {
    std::thread thread([stream, weak = std::move(weak)]() mutable {
      // Thread names are limited to 15 bytes: "lumo-platform-linux" becomes "lumo-platform-l".
      ::pthread_setname_np(::pthread_self(), "lumo-platform-l");
      try {
        detail::dispatch_incoming(stream, weak);
      } catch (...) {
        // The loop contains what a message sets off; whatever still escapes ends this reader as
        // a lost socket would, never the process.
        if (auto alive = weak.lock()) detail::mark_closed(*alive);
      }
      ::close(stream);
    });
    // Read the id before detach(), since a detached std::thread object reports an empty id.
    record->reader_thread.store(thread.get_id());
    thread.detach();
  } catch (const std::system_error& error) {
    ::close(stream);
    return std::unexpected(DBusError::socket(error.what()));
  }
  return DBusConnection(std::move(record));
}

// The explicit address wins and the runtime directory is the fallback. An empty variable counts as
// unset. If the explicit address fails, its error is returned and the fallback isn't tried.
DBusResult<DBusConnection> connect_session_bus() {
  const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (address != nullptr && *address != '\0') {
    if (!detail::is_utf8(address)) {
      return std::unexpected(DBusError::no_session_bus("DBUS_SESSION_BUS_ADDRESS is not UTF-8"));
    }
    return connect_and_authenticate(address);
  }
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime != nullptr && *runtime != '\0') {
    std::string path(runtime);
    // "/run/user/1000" and "/run/user/1000/" both lead to "/run/user/1000/bus".
    if (!path.ends_with('/')) path += '/';
    path += "bus";
    if (!detail::is_utf8(path)) {
      return std::unexpected(DBusError::no_session_bus("XDG_RUNTIME_DIR is not UTF-8"));
    }
    // The path becomes a value inside an address string, so it is escaped first; a character with
    // a meaning in the address syntax would otherwise change how it is parsed.
    return connect_and_authenticate("unix:path=" + escape_address_value(path));
  }
  return std::unexpected(
      DBusError::no_session_bus("neither DBUS_SESSION_BUS_ADDRESS nor XDG_RUNTIME_DIR is set"));
}

}  // namespace lumo::platform
