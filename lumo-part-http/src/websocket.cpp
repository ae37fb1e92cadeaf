/*
 * WebSocket helpers that do not depend on a transport: payload sizes, the close frame's payload in
 * both directions, and a handle that refuses to send.
 */
#include "lumo/http/websocket.hpp"

#include "lumo/base/utf8.hpp"

namespace lumo::http {

std::size_t ws_payload_size(const WsMessage& message) {
  if (const auto* text = std::get_if<TextMessage>(&message)) return text->text.size();
  if (const auto* binary = std::get_if<BinaryMessage>(&message)) return binary->bytes.size();
  return 0;
}

std::string ws_close_payload(std::uint16_t code, std::string_view reason) {
  std::string payload;
  payload.reserve(2 + reason.size());
  // The code goes first in network byte order: 1000 is 0x03E8, so the bytes are 03 and E8.
  payload += static_cast<char>(code >> 8);
  payload += static_cast<char>(code & 0xFF);
  payload += reason;
  return payload;
}

ws_event::Closed ws_parse_close_payload(std::string_view payload) {
  // Without two bytes there is no code; 1005 is the standard's value for "no status received".
  if (payload.size() < 2) return ws_event::Closed{1005, ""};
  // Unsigned, since a sign-extended low byte such as E8 would corrupt the combined code.
  const auto hi = static_cast<unsigned char>(payload[0]);
  const auto lo = static_cast<unsigned char>(payload[1]);
  return ws_event::Closed{static_cast<std::uint16_t>((hi << 8) | lo),
                          utf8::to_valid_lossy(payload.substr(2))};
}

HttpError ws_closed_error() {
  return HttpError::other("the WebSocket is closed");
}

namespace {

class UnsupportedWsHandle final : public WsHandle {
 public:
  void send(WsMessage, WsSendDone done) override {
    // The callback runs before send returns.
    done(std::unexpected(HttpError::unsupported()));
  }
  void probe(WsSendDone done) override { done(std::unexpected(HttpError::unsupported())); }
  void close(std::uint16_t, std::string) override {}
  void grant_credit(std::uint32_t) override {}
};

}  // namespace

std::shared_ptr<WsHandle> unsupported_ws_handle() {
  return std::make_shared<UnsupportedWsHandle>();
}

}  // namespace lumo::http
