#pragma once
// The WebSocket side of the libcurl transport (package-internal): what the "lumo-http-curl" worker
// does with a transfer that carries a WebSocket, from the end of its handshake to its end.
//
// The worker keeps one CurlWebSocket per WebSocket transfer and calls it at these points:
//
//   header callback, end of the 101 block  -> set_subprotocol(websocket_subprotocol(headers))
//   CURLMSG_DONE of the handshake          -> complete_handshake(easy, result, status)
//   WsSend / WsClose / GrantCredit command -> send / close / grant_credit
//   CancelTransfer                         -> cancel()
//   every round, while connected           -> pass(easy): sends, reads under credit, says which
//                                             socket to wait on and whether the WebSocket ended
//
// The easy handle of a connected WebSocket must stay in the multi handle until it is freed: libcurl
// closes a connect-only connection when its handle is removed from the multi handle (checked with
// libcurl 8.14), after which curl_ws_send and curl_ws_recv fail.

#include <curl/curl.h>

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "lumo/http/websocket.hpp"

namespace lumo::http {

// The libcurl entry points a WebSocket uses and the transport's mapping of libcurl results to
// errors.
struct CurlWsApi {
  decltype(&curl_ws_send) ws_send = nullptr;  // optional in old libcurl builds
  decltype(&curl_ws_recv) ws_recv = nullptr;
  decltype(&curl_easy_getinfo) easy_getinfo = nullptr;
  std::function<HttpError(CURLcode)> map_error;
};

// The request header line that offers `subprotocols` ("Sec-WebSocket-Protocol: a, b"); none when
// the list is empty. The worker appends it after the request's own headers.
[[nodiscard]] std::optional<std::string> websocket_protocol_line(
    const std::vector<std::string>& subprotocols);

// The value of the first "Sec-WebSocket-Protocol" header of the handshake answer (case ignored).
[[nodiscard]] std::optional<std::string> websocket_subprotocol(const Headers& headers);

class CurlWebSocket {
 public:
  CurlWebSocket(WsEventSink sink, CurlWsApi api) : sink_(std::move(sink)), api_(std::move(api)) {}
  CurlWebSocket(const CurlWebSocket&) = delete;
  CurlWebSocket& operator=(const CurlWebSocket&) = delete;

  void set_subprotocol(std::optional<std::string> subprotocol) {
    subprotocol_ = std::move(subprotocol);
  }

  // The handshake transfer finished with `result` and the last status seen. Connected (true):
  // Opened was sent and queued messages went out. Ended (false): WsFailed was sent; free the
  // transfer. A final status other than 101 is reported as "the server answered N to the upgrade",
  // also when libcurl failed the transfer because of it.
  bool complete_handshake(CURL* easy, CURLcode result, std::uint16_t status);

  // Queues a message (sent at once when connected).
  void send(CURL* easy, WsMessage message, WsSendDone done);
  // Queues a close frame; the WebSocket ends when the server's close frame arrives.
  void close(CURL* easy, std::uint16_t code, std::string_view reason);
  void grant_credit(std::uint32_t n);
  // The transfer is cancelled: Closed 1000 with no reason, queued sends fail.
  void cancel() { end(ws_event::Closed{1000, ""}); }
  // Ends with `closing` (Closed or WsFailed) unless already ended, then fails every queued send.
  void end(WsEvent closing);

  struct PassResult {
    bool ended = false;                        // free the transfer
    std::optional<curl_socket_t> wait_socket;  // add to the wait set with CURL_WAIT_POLLIN
  };
  // One round of the worker for this WebSocket: send what is queued, then read while credit lasts.
  PassResult pass(CURL* easy);

  [[nodiscard]] bool connected() const { return connected_; }
  [[nodiscard]] bool ended() const { return !sink_; }
  [[nodiscard]] std::uint32_t credit() const { return credit_; }
  [[nodiscard]] std::size_t queued() const { return queue_.size(); }

 private:
  struct Outgoing {
    WsMessage message;
    WsSendDone done;
  };
  void send_queued(CURL* easy);
  void emit(WsEvent event) const;

  WsEventSink sink_;  // taken out when the WebSocket ends
  CurlWsApi api_;
  std::deque<Outgoing> queue_;
  std::string partial_;             // the message being assembled
  unsigned int message_flags_ = 0;  // frame flags of its first frame
  bool assembling_ = false;
  curl_socket_t socket_ = CURL_SOCKET_BAD;
  std::optional<std::string> subprotocol_;
  std::uint32_t credit_ = 0;
  bool connected_ = false;
};

// The command side of the worker that handles of libcurl WebSockets use.
class CurlWsCommands {
 public:
  virtual ~CurlWsCommands() = default;
  virtual void ws_send(std::uint64_t id, WsMessage message, WsSendDone done) = 0;
  virtual void ws_close(std::uint64_t id, std::uint16_t code, std::string reason) = 0;
  virtual void ws_grant_credit(std::uint64_t id, std::uint32_t n) = 0;
};

// The handle of a libcurl WebSocket: operations only queue commands for the worker. Without
// commands (libcurl unusable) the handle is inert: sends complete with Unsupported, the rest does
// nothing.
class CurlWsHandle final : public WsHandle {
 public:
  CurlWsHandle(std::uint64_t id, std::shared_ptr<CurlWsCommands> commands)
      : id_(id), commands_(std::move(commands)) {}
  void send(WsMessage message, WsSendDone done) override;
  void probe(WsSendDone done) override { done(std::unexpected(HttpError::unsupported())); }
  void close(std::uint16_t code, std::string reason) override;
  void grant_credit(std::uint32_t n) override;

 private:
  std::uint64_t id_;
  std::shared_ptr<CurlWsCommands> commands_;
};

}  // namespace lumo::http
