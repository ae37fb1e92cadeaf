#pragma once
// One authenticated connection to the session bus, spoken directly on a Unix stream socket.
//
// A `DBusConnection` is a shared handle; the connection lives as long as any handle does. Its
// reader thread ("lumo-platform-linux") is the only reader of the socket: it completes waiting
// calls, runs signal handlers and answers method calls through the exported objects. Handlers and
// objects run on that thread and must never wait for a reply on their own connection.

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lumo/platform/dbus_value.hpp"

namespace lumo::platform {

namespace detail {
struct ConnectionRecord;
}

class ExportedObject;
struct SignalMatch;

inline constexpr std::chrono::milliseconds kDefaultCallTimeout{2000};

inline constexpr std::string_view kBusName = "org.freedesktop.DBus";
inline constexpr std::string_view kBusPath = "/org/freedesktop/DBus";
inline constexpr std::string_view kBusInterface = "org.freedesktop.DBus";

class DBusConnection;
using SignalCallback = std::function<void(const DBusConnection&, const DBusMessage&)>;

class DBusConnection {
 public:
  explicit DBusConnection(std::shared_ptr<detail::ConnectionRecord> record)
      : record_(std::move(record)) {}

  // The name Hello returned.
  [[nodiscard]] const std::string& unique_name() const;
  // True once the reader has lost the socket; a closed connection is never reopened.
  [[nodiscard]] bool is_closed() const;

  // ---- sending (any thread)

  // Numbers and writes the message; returns the serial given to it.
  DBusResult<std::uint32_t> send_message(DBusMessage message) const;
  // A method call flagged NO_REPLY_EXPECTED.
  DBusResult<void> send_no_reply(std::string_view destination, std::string_view path,
                                 std::string_view interface, std::string_view member,
                                 const std::vector<DBusValue>& arguments) const;
  // Waits at most `timeout` for the reply's body. Refused on the reader thread.
  DBusResult<std::vector<DBusValue>> call_method(
      std::string_view destination, std::string_view path, std::string_view interface,
      std::string_view member, const std::vector<DBusValue>& arguments,
      std::chrono::milliseconds timeout = kDefaultCallTimeout) const;
  DBusResult<void> emit_signal(std::string_view path, std::string_view interface,
                               std::string_view member,
                               const std::vector<DBusValue>& arguments) const;

  // ---- methods of the bus itself

  // The RequestName reply code, unchanged (1 primary owner, 2 in queue, 3 exists, 4 already owner).
  DBusResult<std::uint32_t> request_name(std::string_view name, std::uint32_t flags) const;
  DBusResult<void> release_name(std::string_view name) const;
  DBusResult<void> add_match(std::string_view rule) const;
  DBusResult<void> remove_match(std::string_view rule) const;
  // False also when the bus cannot be asked.
  [[nodiscard]] bool name_has_owner(std::string_view name) const;

  // ---- exported objects and subscriptions

  // Protocol "invalid object path {path}" / "{path} is already exported".
  DBusResult<void> export_object(std::string_view path,
                                 std::shared_ptr<ExportedObject> object) const;
  void unexport(std::string_view path) const;
  // The sorted, duplicate-free names of exported nodes directly below `path`.
  [[nodiscard]] std::vector<std::string> child_node_names(std::string_view path) const;
  // Local only: the subscriber also tells the bus with `add_match`.
  std::uint64_t subscribe_signal(SignalMatch match, SignalCallback callback) const;
  void unsubscribe_signal(std::uint64_t id) const;

  // Number of blocking calls waiting for their reply.
  [[nodiscard]] std::size_t pending_call_count() const;

  [[nodiscard]] const std::shared_ptr<detail::ConnectionRecord>& record() const { return record_; }

 private:
  std::shared_ptr<detail::ConnectionRecord> record_;
};

// What an exported object receives for one method call; owns copies of every field.
struct IncomingCall {
  std::string path;
  std::string member;
  std::vector<DBusValue> arguments;
  std::optional<std::string> interface;
  // The caller's unique bus name.
  std::optional<std::string> sender;
  // The connection the call came in on, so that the object can send signals or fire-and-forget
  // calls (never blocking calls).
  DBusConnection connection;
};

// A D-Bus error answer: sent as an Error message whose body is the single string `message`.
struct MethodError {
  std::string name;
  std::string message;

  // UnknownMethod "no method {interface}.{member} on {path}" ("*" for an absent interface).
  [[nodiscard]] static MethodError unknown_method(const IncomingCall& call);
  // UnknownProperty "no property {name}".
  [[nodiscard]] static MethodError unknown_property(std::string_view name);
  [[nodiscard]] static MethodError invalid_args(std::string message);

  friend bool operator==(const MethodError&, const MethodError&) = default;
};

inline constexpr std::string_view kErrorUnknownObject = "org.freedesktop.DBus.Error.UnknownObject";
inline constexpr std::string_view kErrorUnknownMethod = "org.freedesktop.DBus.Error.UnknownMethod";
inline constexpr std::string_view kErrorUnknownProperty =
    "org.freedesktop.DBus.Error.UnknownProperty";
inline constexpr std::string_view kErrorInvalidArgs = "org.freedesktop.DBus.Error.InvalidArgs";
inline constexpr std::string_view kErrorPropertyReadOnly =
    "org.freedesktop.DBus.Error.PropertyReadOnly";
inline constexpr std::string_view kErrorFailed = "org.freedesktop.DBus.Error.Failed";

using MethodResult = std::expected<std::vector<DBusValue>, MethodError>;

// An object answering method calls at one object path. Called on the reader thread; must be
// thread-safe.
class ExportedObject {
 public:
  virtual ~ExportedObject() = default;
  [[nodiscard]] virtual MethodResult call(const IncomingCall& call) = 0;
};

// An exported object made of one callable.
[[nodiscard]] std::shared_ptr<ExportedObject> make_exported_object(
    std::function<MethodResult(const IncomingCall&)> body);

// A subscription rule: every field it sets must be present in the signal with exactly that text.
struct SignalMatch {
  std::optional<std::string> sender;
  std::optional<std::string> path;
  std::optional<std::string> interface;
  std::optional<std::string> member;

  SignalMatch& with_sender(std::string text) {
    sender = std::move(text);
    return *this;
  }
  SignalMatch& with_interface(std::string text) {
    interface = std::move(text);
    return *this;
  }
  SignalMatch& with_member(std::string text) {
    member = std::move(text);
    return *this;
  }
};

[[nodiscard]] bool rule_matches(const SignalMatch& rule, const DBusMessage& message);

// Opens a connection to the session bus: the address from DBUS_SESSION_BUS_ADDRESS (when set and
// not empty), else the "bus" socket in XDG_RUNTIME_DIR; blocks for the whole set-up.
[[nodiscard]] DBusResult<DBusConnection> connect_session_bus();
// Connects, authenticates, says Hello and starts the reader thread for a given address.
[[nodiscard]] DBusResult<DBusConnection> connect_and_authenticate(std::string_view address);

// Address escaping: A-Z a-z 0-9 * - . / \ _ as they are, every other byte as %xx.
[[nodiscard]] std::string escape_address_value(std::string_view value);

// The introspection document: Peer and Introspectable blocks, `fragment` as given, one node line
// per child.
[[nodiscard]] std::string introspection_xml(std::string_view fragment,
                                            const std::vector<std::string>& children);

}  // namespace lumo::platform
