// The reader loop: replies to waiting calls, signals to subscribers, method calls to the built-in
// Peer and Introspectable behaviour or to the exported objects.

#include <format>
#include <fstream>
#include <sstream>

#include "dbus/connection_internal.hpp"
#include "lumo/base/format.hpp"
#include "lumo/base/panic.hpp"

namespace lumo::platform {

// Handles incoming D-Bus messages one after another on the reader thread. `dispatch_incoming`
// reads a framed message and passes it to `handle_message`, which decodes it and branches by type:
// replies fulfil the promise of the waiting call, signals run the matching callbacks, and method
// calls go through `answer_method_call` and `send_answer`. The record's state mutex guards the
// lookups but is released before callbacks, objects or promises are used. Exceptions are contained
// per message, so one failing message does not end the loop.
MethodError MethodError::unknown_method(const IncomingCall& call) {
  return {
      std::string(kErrorUnknownMethod),
      lumo::format("no method {}.{} on {}", call.interface.value_or("*"), call.member, call.path)};
}

MethodError MethodError::unknown_property(std::string_view name) {
  return {std::string(kErrorUnknownProperty), lumo::format("no property {}", name)};
}

MethodError MethodError::invalid_args(std::string message) {
  return {std::string(kErrorInvalidArgs), std::move(message)};
}

namespace {

// Adapts a plain function to the `ExportedObject` interface. An empty function throws when called,
// which `answer_method_call` turns into an error reply.
class FunctionObject final : public ExportedObject {
 public:
  explicit FunctionObject(std::function<MethodResult(const IncomingCall&)> body)
      : body_(std::move(body)) {}
  MethodResult call(const IncomingCall& call) override { return body_(call); }

 private:
  std::function<MethodResult(const IncomingCall&)> body_;
};

}  // namespace

std::shared_ptr<ExportedObject> make_exported_object(
    std::function<MethodResult(const IncomingCall&)> body) {
  return std::make_shared<FunctionObject>(std::move(body));
}

// Wraps `fragment` and the child names in a full introspection document. Both are inserted
// unescaped, so they must already be valid XML. Peer and Introspectable are listed for every
// object because `answer_method_call` answers them itself when the object does not.
std::string introspection_xml(std::string_view fragment, const std::vector<std::string>& children) {
  std::string xml =
      "<!DOCTYPE node PUBLIC \"-//freedesktop//DTD D-BUS Object Introspection 1.0//EN\"\n"
      " \"http://www.freedesktop.org/standards/dbus/1.0/introspect.dtd\">\n"
      "<node>\n"
      " <interface name=\"org.freedesktop.DBus.Peer\">\n"
      "  <method name=\"Ping\"/>\n"
      "  <method name=\"GetMachineId\"><arg type=\"s\" name=\"machine_uuid\" "
      "direction=\"out\"/></method>\n"
      " </interface>\n"
      " <interface name=\"org.freedesktop.DBus.Introspectable\">\n"
      "  <method name=\"Introspect\"><arg type=\"s\" name=\"xml_data\" "
      "direction=\"out\"/></method>\n"
      " </interface>\n";
  xml += fragment;
  for (const auto& child : children) xml += lumo::format(" <node name=\"{}\"/>\n", child);
  xml += "</node>\n";
  return xml;
}

namespace {

constexpr std::string_view kErrorLimitsExceeded = "org.freedesktop.DBus.Error.LimitsExceeded";
constexpr std::string_view kPeerInterface = "org.freedesktop.DBus.Peer";
constexpr std::string_view kIntrospectableInterface = "org.freedesktop.DBus.Introspectable";

// Gives nothing when the file cannot be opened or read, or is not UTF-8, which a D-Bus string must
// be. An empty file gives an empty string, so callers test for that themselves.
std::optional<std::string> read_text_file(const char* path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream content;
  content << in.rdbuf();
  if (in.bad()) return std::nullopt;
  std::string text = content.str();
  if (!detail::is_utf8(text)) return std::nullopt;
  return text;
}

// Returns a view into `text`, which must therefore outlive the result. "abc\n" gives "abc", and a
// text of nothing but white space gives an empty view.
std::string_view trim(std::string_view text) {
  const auto is_space = [](char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
  };
  while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
  return text;
}

MethodResult machine_id() {
  auto text = read_text_file("/etc/machine-id");
  // The second path is tried only when the first file cannot be read; a blank first file leads to
  // the error below.
  if (!text) text = read_text_file("/var/lib/dbus/machine-id");
  if (!text || trim(*text).empty()) {
    return std::unexpected(MethodError{std::string(kErrorFailed), "no machine id"});
  }
  return std::vector<DBusValue>{DBusValue::string(std::string(trim(*text)))};
}

// Sends the answer of a method call unless the caller asked for none.
void send_answer(const DBusConnection& connection, const DBusMessage& call, MethodResult result) {
  if (call.flags & kNoReplyExpected) return;
  DBusMessage reply;
  if (result) {
    reply.message_type = MessageType::MethodReturn;
    // The reply carries the serial of the call, which is how the caller's side finds the call that
    // is waiting for it.
    reply.reply_serial = call.serial;
    reply.destination = call.sender;
    reply.flags = kNoReplyExpected;
    reply.body = std::move(*result);
  } else {
    reply = DBusMessage::error_reply(call, std::move(result.error().name),
                                     std::move(result.error().message));
  }
  auto sent = connection.send_message(std::move(reply));
  // With a Protocol error the reply did not go out and the caller would be left waiting, so a
  // plain error reply takes its place. Other kinds of failure get no second attempt, and the
  // result of this one is ignored.
  if (!sent && sent.error().kind() == DBusErrorKind::Protocol) {
    (void)connection.send_message(DBusMessage::error_reply(
        call, std::string(kErrorFailed),
        lumo::format("reply could not be sent: {}", sent.error().message())));
  }
}

// Takes the message by mutable reference because the body is moved out of it; callers must save
// what they need beforehand.
MethodResult answer_method_call(const DBusConnection& connection, DBusMessage& message) {
  const std::string path = message.path.value_or("/");
  const std::string member = message.member.value_or("");
  // Peer is handled before the object lookup, so Ping works on any path, even one without an
  // object. A call without an interface does not match here and goes on to the object.
  if (message.interface == kPeerInterface) {
    if (member == "Ping") return std::vector<DBusValue>{};
    if (member == "GetMachineId") return machine_id();
    return std::unexpected(MethodError{std::string(kErrorUnknownMethod),
                                       lumo::format("no method {}.{}", kPeerInterface, member)});
  }
  const bool introspection = member == "Introspect" &&
                             (!message.interface || message.interface == kIntrospectableInterface);

  std::shared_ptr<ExportedObject> object;
  {
    // The shared pointer is copied under the lock and keeps the object alive during the call, even
    // if it is removed from the map meanwhile. The call itself runs unlocked, so the object may
    // use the connection without deadlocking on this mutex.
    std::lock_guard lock(connection.record()->state_mutex);
    const auto& objects = connection.record()->state.exported_objects;
    if (auto it = objects.find(path); it != objects.end()) object = it->second;
  }
  if (!object) {
    // A path with no object may still lead to others: with an object only at "/a/b", introspecting
    // "/a" lists the child node so that tools can walk the tree. Anything else here is an unknown
    // object.
    auto children = connection.child_node_names(path);
    if (introspection && !children.empty()) {
      return std::vector<DBusValue>{DBusValue::string(introspection_xml("", children))};
    }
    return std::unexpected(
        MethodError{std::string(kErrorUnknownObject), lumo::format("no object at {}", path)});
  }
  IncomingCall call{path,           member,    std::move(message.body), message.interface,
                    message.sender, connection};
  MethodResult result = [&]() -> MethodResult {
    try {
      return object->call(call);
    } catch (...) {
      // An object that throws must not take the reader thread (and the process) down with it.
      return std::unexpected(
          MethodError{std::string(kErrorFailed), "method failed: " + current_panic_text()});
    }
  }();
  // An object that does not implement Introspect still gets a generic description with its child
  // nodes. Only the unknown-method error is replaced; other errors reach the caller unchanged.
  if (!result && introspection && result.error().name == kErrorUnknownMethod) {
    return std::vector<DBusValue>{
        DBusValue::string(introspection_xml("", connection.child_node_names(path)))};
  }
  return result;
}

// Hands a reply or an error message to the call that waits for it. The entry is erased as it is
// taken, so a second reply with the same serial finds nothing and is dropped.
void deliver_reply(detail::ConnectionRecord& record, DBusMessage message) {
  if (!message.reply_serial) return;
  std::optional<std::promise<DBusMessage>> waiter;
  {
    std::lock_guard lock(record.state_mutex);
    auto it = record.state.pending_calls.find(*message.reply_serial);
    if (it == record.state.pending_calls.end()) return;  // the caller timed out
    waiter.emplace(std::move(it->second));
    record.state.pending_calls.erase(it);
  }
  // Fulfilled after the lock is released, so the woken thread does not run straight into a held
  // mutex.
  waiter->set_value(std::move(message));
}

void deliver_signal(const DBusConnection& connection, const DBusMessage& message) {
  // The callbacks are collected under the lock and run without it, so a handler may change the
  // subscriptions without deadlocking. The shared pointers keep each callback alive, which also
  // means that one unsubscribed in the meantime can still run for this signal.
  std::vector<std::shared_ptr<const SignalCallback>> callbacks;
  {
    std::lock_guard lock(connection.record()->state_mutex);
    for (const auto& handler : connection.record()->state.subscriptions) {
      if (rule_matches(handler.match, message)) callbacks.push_back(handler.callback);
    }
  }
  // They run on the reader thread in subscription order, and no further message is read until the
  // last one returns.
  for (const auto& callback : callbacks) {
    try {
      (*callback)(connection, message);
    } catch (...) {
      // A throwing handler must not end the reader; the remaining handlers still run.
    }
  }
}

}  // namespace

namespace {

// Answers a method call whose handling failed before it produced an answer (its body would take
// too much memory, or something threw); other messages are dropped.
void answer_failed_call(const DBusConnection& connection, std::span<const std::uint8_t> bytes,
                        std::string_view name, std::string text) noexcept {
  try {
    // The header is decoded afresh from the raw bytes, since the full message could not be read or
    // may already have been moved from. Only method calls are answered; replying to a reply or a
    // signal would make no sense to its sender.
    auto header = detail::unmarshal_header(bytes);
    if (!header || header->message_type != MessageType::MethodCall) return;
    send_answer(connection, *header,
                std::unexpected(MethodError{std::string(name), std::move(text)}));
  } catch (...) {
    // Nothing more can be done for this message.
  }
}

void handle_message(const DBusConnection& connection, detail::ConnectionRecord& record,
                    std::span<const std::uint8_t> bytes) {
  if (auto* hook = detail::reader_fault_hook.load()) hook(bytes);
  auto message = unmarshal_message(bytes);
  if (!message) {
    // Only a message over the memory limit gets an answer, because its header can still be read;
    // other undecodable messages are dropped.
    if (message.error().text() == detail::kMessageTooCostly) {
      answer_failed_call(connection, bytes, kErrorLimitsExceeded, message.error().text());
    }
    return;
  }
  switch (message->message_type) {
    case MessageType::MethodReturn:
    case MessageType::Error: deliver_reply(record, std::move(*message)); break;
    case MessageType::Signal: deliver_signal(connection, *message); break;
    case MessageType::MethodCall: {
      // The body moves into the IncomingCall; the answer needs only the header.
      DBusMessage header;
      // These fields are copied before `answer_method_call` changes the message: the serial and
      // sender address the reply, and the flags tell whether one is wanted.
      header.serial = message->serial;
      header.sender = message->sender;
      header.flags = message->flags;
      auto result = answer_method_call(connection, *message);
      send_answer(connection, header, std::move(result));
      break;
    }
  }
}

}  // namespace

void detail::dispatch_incoming(int fd, std::weak_ptr<ConnectionRecord> weak) {
  while (true) {
    // The blocking read comes before `weak.lock()`, so the reader holds no reference while it
    // waits. The last owner can then destroy the record, whose destructor shuts the socket down;
    // the read returns, the lock fails and the loop ends.
    auto framed = read_framed_message(fd);
    std::shared_ptr<ConnectionRecord> record = weak.lock();
    if (!record) return;
    if (!framed) {
      // A message too large to hold was read past: the stream goes on.
      if (framed.error().dropped) continue;
      // The stream cannot be followed any further, so the waiting calls are woken instead of
      // running to their deadlines.
      mark_closed(*record);
      return;
    }
    // This and `record` keep the record alive while the message is handled. If they are the last
    // owners, it is destroyed on this thread at the end of the pass.
    const DBusConnection connection(record);
    try {
      handle_message(connection, *record, *framed);
    } catch (...) {
      // Whatever one message sets off (running out of memory included) stays with it: a call is
      // answered with an error, anything else is dropped, and the connection lives on.
      answer_failed_call(connection, *framed, kErrorFailed,
                         "message could not be handled: " + current_panic_text());
    }
  }
}

}  // namespace lumo::platform
