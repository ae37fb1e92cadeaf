#pragma once
// WebSocket messages, the events a WebSocket reports, and the handle through which its owner sends,
// closes and grants credit. Both backends (libcurl and the simulation) speak these types.
//
// A WebSocket sink receives Opened, then Received messages (one credit each: without credit nothing
// is read), then exactly one of Closed or WsFailed; nothing follows.

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "lumo/http/types.hpp"

namespace lumo::http {

struct TextMessage {
  std::string text;
  friend bool operator==(const TextMessage&, const TextMessage&) = default;
};
struct BinaryMessage {
  std::string bytes;
  friend bool operator==(const BinaryMessage&, const BinaryMessage&) = default;
};
struct CloseMessage {
  std::uint16_t code = 1000;
  std::string reason;
  friend bool operator==(const CloseMessage&, const CloseMessage&) = default;
};
using WsMessage = std::variant<TextMessage, BinaryMessage, CloseMessage>;

namespace ws_event {
struct Opened {
  std::optional<std::string> subprotocol;  // chosen by the server
  friend bool operator==(const Opened&, const Opened&) = default;
};
struct Received {
  WsMessage message;  // a TextMessage or a BinaryMessage
  friend bool operator==(const Received&, const Received&) = default;
};
struct Closed {
  std::uint16_t code = 1000;
  std::string reason;
  friend bool operator==(const Closed&, const Closed&) = default;
};
struct WsFailed {
  HttpError error;
  friend bool operator==(const WsFailed&, const WsFailed&) = default;
};
}  // namespace ws_event

using WsEvent =
    std::variant<ws_event::Opened, ws_event::Received, ws_event::Closed, ws_event::WsFailed>;
using WsEventSink = std::shared_ptr<const std::function<void(WsEvent)>>;

// The result of one send: success or the error that stopped it.
using WsSendResult = std::expected<void, HttpError>;
using WsSendDone = std::move_only_function<void(WsSendResult)>;

// Control of one WebSocket. Operations may be called from any thread.
class WsHandle {
 public:
  virtual ~WsHandle() = default;
  // Sends one message; `done` learns the outcome (once).
  virtual void send(WsMessage message, WsSendDone done) = 0;
  // Answers `done` at once: success while the socket is usable, else an error (backend-defined).
  virtual void probe(WsSendDone done) = 0;
  // Closes with a close code and a reason.
  virtual void close(std::uint16_t code, std::string reason) = 0;
  // Lets the backend deliver `n` more incoming messages.
  virtual void grant_credit(std::uint32_t n) = 0;
};

// A handle for a WebSocket that never opened: sends and probes complete with Unsupported, close and
// grants do nothing.
[[nodiscard]] std::shared_ptr<WsHandle> unsupported_ws_handle();

// The payload size of a message: the text's or the bytes' length; 0 for a close message.
[[nodiscard]] std::size_t ws_payload_size(const WsMessage& message);

// A close frame's payload: the code as two bytes, most significant first, then the reason.
[[nodiscard]] std::string ws_close_payload(std::uint16_t code, std::string_view reason);
// The Closed event a close frame's payload describes: code 1005 (no status) when it has fewer than
// two bytes; the reason as text, invalid UTF-8 replaced by U+FFFD.
[[nodiscard]] ws_event::Closed ws_parse_close_payload(std::string_view payload);

// The error of a send on a WebSocket that has ended: Other "the WebSocket is closed".
[[nodiscard]] HttpError ws_closed_error();

}  // namespace lumo::http
