#pragma once
// The connection record shared by the sending side, the reader loop and the set-up code.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "lumo/platform/dbus_connection.hpp"

namespace lumo::platform::detail {

struct SignalHandler {
  SignalMatch match;
  std::uint64_t id = 0;
  std::shared_ptr<const SignalCallback> callback;
};

// Everything the state lock guards.
struct ConnectionState {
  // In insertion order.
  std::vector<SignalHandler> subscriptions;
  std::uint64_t next_subscription_id = 1;
  // One entry per blocking call that waits for its reply; dropping the promise wakes the waiter.
  std::map<std::uint32_t, std::promise<DBusMessage>> pending_calls;
  std::map<std::string, std::shared_ptr<ExportedObject>, std::less<>> exported_objects;
  bool closed = false;
};

struct ConnectionRecord {
  ConnectionRecord(std::string unique_name, int shutdown_fd, int writer_fd)
      : unique_name(std::move(unique_name)), shutdown_fd(shutdown_fd), writer_fd(writer_fd) {}
  ConnectionRecord(const ConnectionRecord&) = delete;
  ConnectionRecord& operator=(const ConnectionRecord&) = delete;
  // Shuts the socket down (so the reader's blocking read returns) and closes the descriptors.
  // Never joins the reader: it may run on the reader thread itself.
  ~ConnectionRecord();

  const std::string unique_name;
  // Used only to shut the socket down when the record is destroyed.
  const int shutdown_fd;

  // Timed, so that a sender waiting behind a stalled write gives up at its deadline.
  std::timed_mutex writer_mutex;
  // All outgoing bytes, under writer_mutex.
  const int writer_fd;

  mutable std::mutex state_mutex;
  ConnectionState state;

  // Set once, right after the reader thread starts.
  std::atomic<std::thread::id> reader_thread{};
  // Next serial to hand out; Hello used 1.
  std::atomic<std::uint32_t> next_serial{2};
};

// The read error of a message whose values would take more than `kMaxReadCost`.
inline constexpr std::string_view kMessageTooCostly = "message would take too much memory";

// The header of one whole message (type, flags, serial and header fields) without reading its
// body; used to answer a call whose body could not be read.
DBusResult<DBusMessage> unmarshal_header(std::span<const std::uint8_t> bytes);

// Whether the bytes are well-formed UTF-8.
bool is_utf8(std::string_view text);

// Takes the next serial, never 0.
std::uint32_t take_serial(std::atomic<std::uint32_t>& counter);

// Sets `closed` and drops every pending call, so that each waiting call wakes with Closed.
void mark_closed(ConnectionRecord& record);

// Writes the whole buffer under the writer lock, giving up at `deadline` (waiting for the lock
// counts): TimedOut. A message cut off part-way cannot be followed by another, so the socket is
// then shut down and the reader closes the connection.
DBusResult<void> write_bytes(ConnectionRecord& record, std::span<const std::uint8_t> bytes,
                             std::chrono::steady_clock::time_point deadline);

// ---- socket set-up (connection.cpp)

// An I/O failure while reading a framed message: end of stream, a system error, or a framing
// error ("unknown byte order mark", "message too long").
struct IoError {
  std::string text;
  bool end_of_stream = false;
  // The message could not be held in memory and was read past and dropped; the stream is intact.
  bool dropped = false;
};

// Connects a Unix stream socket for the first usable entry of the address.
DBusResult<int> connect_address(std::string_view address);
// The SASL EXTERNAL exchange on a connected socket.
DBusResult<void> authenticate(int fd);
// Reads one whole message (fixed part, header fields, body) with the 128 MiB limits.
std::expected<std::vector<std::uint8_t>, IoError> read_framed_message(int fd);
// The value of the first `key` pair of one address entry, unescaped.
std::optional<std::string> address_value(std::string_view entry_pairs, std::string_view key);

// ---- reader (dispatch.cpp)

// Called by the reader with each whole message before it handles it; null in the program. Tests
// set it to make the handling of a message throw.
inline std::atomic<void (*)(std::span<const std::uint8_t>)> reader_fault_hook{nullptr};

void dispatch_incoming(int fd, std::weak_ptr<ConnectionRecord> weak);

}  // namespace lumo::platform::detail
