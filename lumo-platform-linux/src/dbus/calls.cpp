// The outgoing side of a connection: serials, sending, blocking calls, signals and bus methods.

#include <format>

#include "dbus/connection_internal.hpp"

namespace lumo::platform {

DBusResult<std::uint32_t> DBusConnection::send_message(DBusMessage message) const {
  {
    std::lock_guard lock(record_->state_mutex);
    if (record_->state.closed) return std::unexpected(DBusError::closed());
  }
  message.serial = detail::take_serial(record_->next_serial);
  auto bytes = marshal_message(message);
  if (!bytes) return std::unexpected(bytes.error());
  // A send has no caller's time-out: it waits as long as a blocking call may.
  const auto deadline = std::chrono::steady_clock::now() + kDefaultCallTimeout;
  if (auto written = detail::write_bytes(*record_, *bytes, deadline); !written) {
    return std::unexpected(written.error());
  }
  return message.serial;
}

DBusResult<void> DBusConnection::send_no_reply(std::string_view destination, std::string_view path,
                                               std::string_view interface, std::string_view member,
                                               const std::vector<DBusValue>& arguments) const {
  auto message = DBusMessage::method_call(std::string(destination), std::string(path),
                                          std::string(interface), std::string(member), arguments);
  message.flags |= kNoReplyExpected;
  auto sent = send_message(std::move(message));
  if (!sent) return std::unexpected(sent.error());
  return {};
}

DBusResult<std::vector<DBusValue>> DBusConnection::call_method(
    std::string_view destination, std::string_view path, std::string_view interface,
    std::string_view member, const std::vector<DBusValue>& arguments,
    std::chrono::milliseconds timeout) const {
  if (record_->reader_thread.load() == std::this_thread::get_id()) {
    return std::unexpected(DBusError::called_from_reader_thread());
  }
  // The time-out covers the whole call: waiting to write, writing, and waiting for the reply.
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  auto message = DBusMessage::method_call(std::string(destination), std::string(path),
                                          std::string(interface), std::string(member), arguments);
  message.serial = detail::take_serial(record_->next_serial);
  const std::uint32_t serial = message.serial;
  auto bytes = marshal_message(message);
  if (!bytes) return std::unexpected(bytes.error());

  std::promise<DBusMessage> sender;
  std::future<DBusMessage> reply = sender.get_future();
  {
    std::lock_guard lock(record_->state_mutex);
    if (record_->state.closed) return std::unexpected(DBusError::closed());
    // The entry exists before the bytes leave, so a reply cannot arrive unmatched.
    record_->state.pending_calls.insert_or_assign(serial, std::move(sender));
  }
  // True when the entry was still there, so no reply was handed over.
  const auto remove_entry = [&] {
    std::lock_guard lock(record_->state_mutex);
    return record_->state.pending_calls.erase(serial) == 1;
  };
  if (auto written = detail::write_bytes(*record_, *bytes, deadline); !written) {
    remove_entry();
    return std::unexpected(written.error());
  }

  // Otherwise the reader took the entry between the wait and the removal and is about to hand
  // the reply over (or the connection closed): the future becomes ready at once.
  if (reply.wait_until(deadline) != std::future_status::ready && remove_entry()) {
    return std::unexpected(DBusError::timed_out());
  }
  DBusMessage answer;
  try {
    answer = reply.get();
  } catch (const std::future_error&) {
    // The sending end was dropped: the connection was marked closed.
    return std::unexpected(DBusError::closed());
  }
  if (answer.message_type == MessageType::Error) {
    std::string text;
    if (!answer.body.empty()) {
      if (auto t = value_as_text(answer.body.front())) text = std::string(*t);
    }
    return std::unexpected(DBusError::remote(answer.error_name.value_or(""), std::move(text)));
  }
  return std::move(answer.body);
}

DBusResult<void> DBusConnection::emit_signal(std::string_view path, std::string_view interface,
                                             std::string_view member,
                                             const std::vector<DBusValue>& arguments) const {
  auto sent = send_message(DBusMessage::signal(std::string(path), std::string(interface),
                                               std::string(member), arguments));
  if (!sent) return std::unexpected(sent.error());
  return {};
}

// ---------------------------------------------------------------------------------------------
// Bus methods

DBusResult<std::uint32_t> DBusConnection::request_name(std::string_view name,
                                                       std::uint32_t flags) const {
  auto reply = call_method(kBusName, kBusPath, kBusInterface, "RequestName",
                           {DBusValue::string(std::string(name)), DBusValue::uint32(flags)});
  if (!reply) return std::unexpected(reply.error());
  if (reply->empty() || !reply->front().get_if<std::uint32_t>()) {
    return std::unexpected(DBusError::protocol("RequestName returned no code"));
  }
  return *reply->front().get_if<std::uint32_t>();
}

DBusResult<void> DBusConnection::release_name(std::string_view name) const {
  return send_no_reply(kBusName, kBusPath, kBusInterface, "ReleaseName",
                       {DBusValue::string(std::string(name))});
}

DBusResult<void> DBusConnection::add_match(std::string_view rule) const {
  auto reply = call_method(kBusName, kBusPath, kBusInterface, "AddMatch",
                           {DBusValue::string(std::string(rule))});
  if (!reply) return std::unexpected(reply.error());
  return {};
}

DBusResult<void> DBusConnection::remove_match(std::string_view rule) const {
  return send_no_reply(kBusName, kBusPath, kBusInterface, "RemoveMatch",
                       {DBusValue::string(std::string(rule))});
}

bool DBusConnection::name_has_owner(std::string_view name) const {
  auto reply = call_method(kBusName, kBusPath, kBusInterface, "NameHasOwner",
                           {DBusValue::string(std::string(name))});
  if (!reply || reply->size() != 1) return false;
  const auto* b = reply->front().get_if<bool>();
  return b && *b;
}

}  // namespace lumo::platform
