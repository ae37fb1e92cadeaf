// The connection record, address parsing, SASL EXTERNAL authentication and message framing.

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>
#include <format>
#include <set>

#include "dbus/connection_internal.hpp"
#include "lumo/base/format.hpp"

namespace lumo::platform {

namespace detail {

// Shutdown acts on the socket itself, not on one descriptor, so a thread blocked on a duplicate of
// it wakes with end of stream. Closing alone would not do that while a duplicate stays open.
ConnectionRecord::~ConnectionRecord() {
  ::shutdown(shutdown_fd, SHUT_RDWR);
  ::close(shutdown_fd);
  ::close(writer_fd);
}

// Zero is not a valid D-Bus serial, so it is skipped when the counter wraps: after 4294967295 the
// next serial is 1. Relaxed order is enough because only the uniqueness of the number matters.
std::uint32_t take_serial(std::atomic<std::uint32_t>& counter) {
  while (true) {
    const std::uint32_t serial = counter.fetch_add(1, std::memory_order_relaxed);
    if (serial != 0) return serial;
  }
}

// The flag is set and the pending calls are taken under one lock. A concurrent call_method
// therefore either sees `closed` and gives up, or has its promise in the map being emptied; none
// is left waiting on a dead connection. A second call finds an empty map and changes nothing.
void mark_closed(ConnectionRecord& record) {
  std::map<std::uint32_t, std::promise<DBusMessage>> dropped;
  {
    std::lock_guard lock(record.state_mutex);
    record.state.closed = true;
    dropped.swap(record.state.pending_calls);
  }
  // The promises die here, outside the lock: every waiting call wakes with a broken promise.
}

// Holds the writer mutex for the whole message, so messages from several threads never interleave
// on the stream. The deadline covers both the wait for the mutex and the sending.
DBusResult<void> write_bytes(ConnectionRecord& record, std::span<const std::uint8_t> bytes,
                             std::chrono::steady_clock::time_point deadline) {
  // Waits for the time left rather than until the deadline: libstdc++ 14 cannot wait on a
  // steady-clock deadline in a ThreadSanitizer build.
  std::unique_lock lock(record.writer_mutex, deadline - std::chrono::steady_clock::now());
  // Nothing has been written yet, so the stream is intact and only this message fails.
  if (!lock.owns_lock()) return std::unexpected(DBusError::timed_out());
  std::size_t done = 0;
  while (done < bytes.size()) {
    // Non-blocking for this call only: the descriptor's own flags are shared with the reader.
    const ssize_t n = ::send(record.writer_fd, bytes.data() + done, bytes.size() - done,
                             MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
      continue;
    }
    if (n == 0) return std::unexpected(DBusError::socket("failed to write whole buffer"));
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) {
      return std::unexpected(DBusError::socket_errno(errno));
    }
    // Rounded up, so that a remaining 0.4 ms polls for 1 ms instead of counting as expired. With
    // no time left poll is skipped, since a negative time-out would make it wait without limit.
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd p{record.writer_fd, POLLOUT, 0};
    const int ready = left.count() > 0 ? ::poll(&p, 1, static_cast<int>(left.count())) : 0;
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) return std::unexpected(DBusError::socket_errno(errno));
    if (ready == 0) {
      // A partly sent message cannot be taken back: the peer would read the next message as the
      // rest of this one. The socket is therefore shut down. With nothing sent, the stream is
      // still at a message boundary and stays usable.
      if (done > 0) ::shutdown(record.writer_fd, SHUT_RDWR);
      return std::unexpected(DBusError::timed_out());
    }
  }
  return {};
}

// ---------------------------------------------------------------------------------------------
// Address

namespace {

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Decodes %XX escapes: "%2f" gives 2 * 16 + 15 = 47, a slash. A malformed or cut-off escape such
// as "%zz" or a final "%2" is copied as it stands.
std::string unescape(std::string_view value) {
  std::string out;
  for (std::size_t i = 0; i < value.size(); ++i) {
    if (value[i] == '%' && i + 2 < value.size() && hex_digit(value[i + 1]) >= 0 &&
        hex_digit(value[i + 2]) >= 0) {
      out.push_back(static_cast<char>(hex_digit(value[i + 1]) * 16 + hex_digit(value[i + 2])));
      i += 2;
    } else {
      out.push_back(value[i]);
    }
  }
  return out;
}

// Connects a Unix stream socket to `name`; `abstract` selects the abstract namespace.
DBusResult<int> connect_unix(const std::string& name, bool abstract) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // An abstract name starts after a leading NUL, which the zeroed `addr` already holds.
  const std::size_t offset = abstract ? 1 : 0;
  // A path needs room for its terminating NUL; an abstract name does not.
  const std::size_t room = sizeof(addr.sun_path) - offset - (abstract ? 0 : 1);
  if (name.size() > room) return std::unexpected(DBusError::socket_errno(ENAMETOOLONG));
  // Unescaping "%00" can put a NUL into a path, where it would end the path early and name a
  // different socket. Abstract names may contain NULs because their length is passed explicitly.
  if (!abstract && name.find('\0') != std::string::npos) {
    return std::unexpected(DBusError::socket_errno(EINVAL));
  }
  std::memcpy(addr.sun_path + offset, name.data(), name.size());
  // The exact length matters for an abstract name, where trailing zero bytes would count as part
  // of it. A path includes its terminating NUL.
  const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + offset +
                                             name.size() + (abstract ? 0 : 1));
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return std::unexpected(DBusError::socket_errno(errno));
  while (::connect(fd, reinterpret_cast<sockaddr*>(&addr), length) != 0) {
    if (errno == EINTR) continue;
    // Saved first, because close may overwrite errno.
    const int error = errno;
    ::close(fd);
    return std::unexpected(DBusError::socket_errno(error));
  }
  return fd;
}

}  // namespace

// Finds the first pair with this key in a list such as "path=/run/bus,guid=ab". Values are
// unescaped only after the split, so an escaped comma ("%2c") does not end a value. Pairs without
// "=" are passed over.
std::optional<std::string> address_value(std::string_view pairs, std::string_view key) {
  while (true) {
    const std::size_t comma = pairs.find(',');
    const std::string_view pair = pairs.substr(0, comma);
    const std::size_t eq = pair.find('=');
    if (eq != std::string_view::npos && pair.substr(0, eq) == key) {
      return unescape(pair.substr(eq + 1));
    }
    if (comma == std::string_view::npos) return std::nullopt;
    pairs.remove_prefix(comma + 1);
  }
}

// Tries the entries between semicolons from left to right and returns the first connected
// descriptor, which the caller then owns. Other transports, and unix entries with neither "path"
// nor "abstract", are skipped. If every attempt fails, the last error is returned; if nothing
// could be attempted, the error is no_session_bus.
DBusResult<int> connect_address(std::string_view address) {
  std::optional<DBusError> last_error;
  std::string_view rest = address;
  while (true) {
    const std::size_t semicolon = rest.find(';');
    const std::string_view entry = rest.substr(0, semicolon);
    const std::size_t colon = entry.find(':');
    if (colon != std::string_view::npos && entry.substr(0, colon) == "unix") {
      const std::string_view pairs = entry.substr(colon + 1);
      // Empty means that the entry offered nothing to try, as opposed to an attempt that failed.
      std::optional<DBusResult<int>> attempt;
      if (auto path = address_value(pairs, "path")) {
        attempt = connect_unix(*path, false);
      } else if (auto name = address_value(pairs, "abstract")) {
        attempt = connect_unix(*name, true);
      }
      if (attempt) {
        if (*attempt) return **attempt;
        last_error = attempt->error();
      }
    }
    if (semicolon == std::string_view::npos) break;
    rest.remove_prefix(semicolon + 1);
  }
  if (last_error) return std::unexpected(*last_error);
  return std::unexpected(
      DBusError::no_session_bus(lumo::format("no unix transport in {}", address)));
}

// ---------------------------------------------------------------------------------------------
// Authentication

namespace {

constexpr std::size_t kAuthLineLimit = 1024;

// Without MSG_NOSIGNAL, a peer that has closed the socket would raise SIGPIPE instead of giving an
// error here.
DBusResult<void> send_all(int fd, std::string_view text) {
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::send(fd, text.data() + done, text.size() - done, MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(DBusError::socket_errno(errno));
    }
    done += static_cast<std::size_t>(n);
  }
  return {};
}

// Reads one byte at a time so that nothing beyond the line ending is consumed; later bytes stay in
// the socket for the next reader. The line is returned without its "\r\n".
DBusResult<std::string> read_auth_line(int fd) {
  std::string buffer;
  while (true) {
    if (buffer.size() > 1 && buffer.ends_with("\r\n")) {
      buffer.resize(buffer.size() - 2);
      if (!is_utf8(buffer)) return std::unexpected(DBusError::auth("reply is not text"));
      return buffer;
    }
    if (buffer.size() > kAuthLineLimit) {
      return std::unexpected(DBusError::auth("overlong reply line"));
    }
    char c;
    const ssize_t n = ::recv(fd, &c, 1, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(DBusError::socket_errno(errno));
    }
    if (n == 0) return std::unexpected(DBusError::closed());
    buffer.push_back(c);
  }
}

// Matches a whole command word: "OK" and "OK 1234" match "OK", but "OKAY" does not.
bool is_word_line(std::string_view line, std::string_view word) {
  return line == word ||
         (line.starts_with(word) && line.size() > word.size() && line[word.size()] == ' ');
}

}  // namespace

// Runs the client side of the handshake, which must finish before any message is framed on this
// socket. Success means that BEGIN was sent, after which the stream carries binary messages
// instead of lines.
DBusResult<void> authenticate(int fd) {
  // Limits each single receive to ten seconds, not the exchange as a whole, and remains set on the
  // socket after the return.
  timeval timeout{10, 0};
  if (::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout) != 0) {
    return std::unexpected(DBusError::socket_errno(errno));
  }
  std::string auth = "AUTH EXTERNAL";
  struct stat self{};
  if (::stat("/proc/self", &self) == 0) {
    auth += ' ';
    // The user id goes out as the hex codes of its decimal digits: 1000 becomes "31303030". If
    // stat fails, AUTH is sent without an identity.
    for (const char digit : std::to_string(self.st_uid)) {
      auth += lumo::format("{:02x}", static_cast<unsigned char>(digit));
    }
  }
  auth += "\r\n";
  // The protocol starts with one NUL byte. The explicit length is needed because a view built from
  // the bare literal would be empty.
  if (auto sent = send_all(fd, std::string_view("\0", 1)); !sent) return sent;
  if (auto sent = send_all(fd, auth); !sent) return sent;
  auto line = read_auth_line(fd);
  if (!line) return std::unexpected(line.error());
  // The server asks for more data; the empty answer leaves it to take the identity from the
  // socket's credentials.
  if (is_word_line(*line, "DATA")) {
    if (auto sent = send_all(fd, "DATA\r\n"); !sent) return sent;
    line = read_auth_line(fd);
    if (!line) return std::unexpected(line.error());
  }
  if (is_word_line(*line, "OK")) return send_all(fd, "BEGIN\r\n");
  (void)send_all(fd, "CANCEL\r\n");
  return std::unexpected(DBusError::auth(*line));
}

// ---------------------------------------------------------------------------------------------
// Framing

namespace {

// Reads exactly `length` bytes.
std::expected<void, IoError> read_exact(int fd, std::uint8_t* data, std::size_t length) {
  std::size_t done = 0;
  while (done < length) {
    const ssize_t n = ::recv(fd, data + done, length - done, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(IoError{std::system_category().message(errno)});
    }
    // The flag marks an end of stream, so that callers can tell it from a socket error.
    if (n == 0) return std::unexpected(IoError{"failed to fill whole buffer", true});
    done += static_cast<std::size_t>(n);
  }
  return {};
}

// Reads and discards the `left` bytes of a message that cannot be held, keeping the framing.
std::expected<std::vector<std::uint8_t>, IoError> skip_message(int fd, std::size_t left) {
  // A fixed buffer, since this runs just after a heap allocation has failed.
  std::uint8_t scrap[65536];
  while (left > 0) {
    const std::size_t step = std::min(left, sizeof scrap);
    if (auto read = read_exact(fd, scrap, step); !read) return std::unexpected(read.error());
    left -= step;
  }
  // An error even though the skipping worked. The last flag sets this case apart: the stream now
  // stands at the next message, so reading can go on.
  return std::unexpected(IoError{"message too large to hold", false, true});
}

}  // namespace

// Returns one whole message, header included. Its first 16 bytes hold the byte order, the body
// length at offset 4 and the header field length at offset 12, which is enough to work out the
// total size.
std::expected<std::vector<std::uint8_t>, IoError> read_framed_message(int fd) {
  std::vector<std::uint8_t> buffer(16);
  if (auto read = read_exact(fd, buffer.data(), 16); !read) return std::unexpected(read.error());
  if (buffer[0] != 'l' && buffer[0] != 'B') {
    return std::unexpected(IoError{"unknown byte order mark"});
  }
  const bool big = buffer[0] == 'B';
  const auto number = [&](std::size_t at) {
    std::uint32_t v;
    std::memcpy(&v, buffer.data() + at, 4);
    // Swaps only when the message's byte order differs from the machine's: on a little-endian host
    // "B" is swapped and "l" is not.
    return big != (std::endian::native == std::endian::big) ? std::byteswap(v) : v;
  };
  const std::uint64_t body_length = number(4);
  const std::uint64_t fields_length = number(12);
  // The header fields are padded to a multiple of 8 before the body: 109 bytes of fields and 5 of
  // body give 16 + 112 + 5 = 133. In 64 bits the sum of two 32-bit lengths cannot wrap round to a
  // small total.
  const std::uint64_t total = 16 + (fields_length + 7) / 8 * 8 + body_length;
  if (body_length > kMaxMessageLength || fields_length > kMaxMessageLength ||
      total > kMaxMessageLength) {
    return std::unexpected(IoError{"message too long"});
  }
  // The buffer grows as the bytes arrive, so a peer that announces a large message and sends
  // little of it does not hold that much memory.
  std::size_t have = 16;
  while (have < total) {
    // For a total of 200000 the buffer grows to 65536, then 131072, then 200000.
    const std::size_t next = std::min<std::size_t>(total, std::max<std::size_t>(have * 2, 65536));
    try {
      buffer.resize(next);
    } catch (const std::bad_alloc&) {
      buffer = {};
      return skip_message(fd, total - have);
    }
    if (auto read = read_exact(fd, buffer.data() + have, next - have); !read) {
      return std::unexpected(read.error());
    }
    have = next;
  }
  return buffer;
}

}  // namespace detail

// ---------------------------------------------------------------------------------------------
// Handle operations on the state

std::string escape_address_value(std::string_view value) {
  // The inverse of detail::unescape: "a b" becomes "a%20b". Separators and "%" itself are escaped
  // too, so the value cannot split an address.
  std::string out;
  for (const char c : value) {
    const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                       c == '*' || c == '-' || c == '.' || c == '/' || c == '\\' || c == '_';
    if (plain) {
      out.push_back(c);
    } else {
      out += lumo::format("%{:02x}", static_cast<unsigned char>(c));
    }
  }
  return out;
}

// An unset rule field accepts anything, while a set one needs the message to carry an equal value;
// an empty rule thus matches every message. The message type is not looked at.
bool rule_matches(const SignalMatch& rule, const DBusMessage& message) {
  const auto field = [](const std::optional<std::string>& want,
                        const std::optional<std::string>& have) {
    return !want || (have && *want == *have);
  };
  return field(rule.sender, message.sender) && field(rule.path, message.path) &&
         field(rule.interface, message.interface) && field(rule.member, message.member);
}

// The reference points into the record and is valid only as long as the record lives.
const std::string& DBusConnection::unique_name() const {
  return record_->unique_name;
}

bool DBusConnection::is_closed() const {
  std::lock_guard lock(record_->state_mutex);
  return record_->state.closed;
}

// A path in use is refused, not replaced. Lookup and insertion share one lock, so two threads
// cannot both claim the same path.
DBusResult<void> DBusConnection::export_object(std::string_view path,
                                               std::shared_ptr<ExportedObject> object) const {
  if (!is_valid_object_path(path)) {
    return std::unexpected(DBusError::protocol(lumo::format("invalid object path {}", path)));
  }
  std::lock_guard lock(record_->state_mutex);
  auto& objects = record_->state.exported_objects;
  if (objects.find(path) != objects.end()) {
    return std::unexpected(DBusError::protocol(lumo::format("{} is already exported", path)));
  }
  objects.emplace(std::string(path), std::move(object));
  return {};
}

void DBusConnection::unexport(std::string_view path) const {
  // Declared before the lock so that it is destroyed after it: an object's destructor may then use
  // this connection without meeting a held mutex. Keep this order.
  std::shared_ptr<ExportedObject> removed;  // released outside the lock
  std::lock_guard lock(record_->state_mutex);
  auto& objects = record_->state.exported_objects;
  if (auto it = objects.find(path); it != objects.end()) {
    removed = std::move(it->second);
    objects.erase(it);
  }
}

// Lists the direct children below `path`, sorted and without duplicates: with "/a/b", "/a/c/d" and
// "/a/c/e" exported, "/a" gives "b" and "c". The slash ending the prefix keeps "/ab" from counting
// as a child of "/a".
std::vector<std::string> DBusConnection::child_node_names(std::string_view path) const {
  const std::string prefix = path == "/" ? std::string("/") : std::string(path) + "/";
  std::set<std::string> names;
  {
    std::lock_guard lock(record_->state_mutex);
    for (const auto& [exported, object] : record_->state.exported_objects) {
      if (!exported.starts_with(prefix)) continue;
      std::string_view rest = std::string_view(exported).substr(prefix.size());
      rest = rest.substr(0, rest.find('/'));
      // Empty when the root object itself is exported and `path` is "/".
      if (!rest.empty()) names.emplace(rest);
    }
  }
  return {names.begin(), names.end()};
}

// Registers the callback locally only; nothing is sent to the bus, so a match rule has to be added
// separately with add_match. The returned id is what unsubscribe_signal takes.
std::uint64_t DBusConnection::subscribe_signal(SignalMatch match, SignalCallback callback) const {
  std::lock_guard lock(record_->state_mutex);
  const std::uint64_t id = record_->state.next_subscription_id++;
  record_->state.subscriptions.push_back(
      {std::move(match), id, std::make_shared<const SignalCallback>(std::move(callback))});
  return id;
}

// An unknown id is ignored, and the remaining subscriptions keep their order.
void DBusConnection::unsubscribe_signal(std::uint64_t id) const {
  std::vector<detail::SignalHandler> removed;  // callbacks released outside the lock
  std::lock_guard lock(record_->state_mutex);
  auto& subscriptions = record_->state.subscriptions;
  for (auto it = subscriptions.begin(); it != subscriptions.end();) {
    if (it->id == id) {
      removed.push_back(std::move(*it));
      it = subscriptions.erase(it);
    } else {
      ++it;
    }
  }
}

// Counts the calls still without a reply; call_method adds an entry before writing, and
// mark_closed empties the map.
std::size_t DBusConnection::pending_call_count() const {
  std::lock_guard lock(record_->state_mutex);
  return record_->state.pending_calls.size();
}

}  // namespace lumo::platform
