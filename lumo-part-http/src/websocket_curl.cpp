/*
 * Drives a WebSocket over a libcurl transfer, from handshake to closing event. Outgoing messages
 * pass through one queue, which send_queued empties in order until libcurl would block. pass sends
 * first, then assembles received chunks into messages while credit lasts, and tells the worker
 * which socket to wait on. end takes the sink out, and the missing sink is what marks the
 * WebSocket as ended. The state has no lock, so calls to one CurlWebSocket must not overlap;
 * CurlWsHandle forwards through CurlWsCommands instead.
 */
#include "websocket_curl.hpp"

#include <array>
#include <cstdint>
#include <string>

#include "lumo/base/log.hpp"
#include "lumo/base/utf8.hpp"

namespace lumo::http {
namespace {

constexpr std::string_view kTarget = "lumo_part_http::websocket";
constexpr std::size_t kReceiveBuffer = 65536;
constexpr CURLINFO kActiveSocket = static_cast<CURLINFO>(5242924);  // CURLINFO_ACTIVESOCKET

}  // namespace

std::optional<std::string> websocket_protocol_line(const std::vector<std::string>& subprotocols) {
  if (subprotocols.empty()) return std::nullopt;
  std::string line = "Sec-WebSocket-Protocol: ";
  for (std::size_t i = 0; i < subprotocols.size(); ++i) {
    if (i > 0) line += ", ";
    line += subprotocols[i];
  }
  return line;
}

std::optional<std::string> websocket_subprotocol(const Headers& headers) {
  if (auto value = find_header(headers, "sec-websocket-protocol")) return std::string(*value);
  return std::nullopt;
}

void CurlWebSocket::emit(WsEvent event) const {
  if (sink_) (*sink_)(std::move(event));
}

void CurlWebSocket::end(WsEvent closing) {
  WsEventSink sink = std::move(sink_);
  // ended() is true from here on, so a send made while the closing event is handled fails at once
  // and a second end reports nothing.
  sink_.reset();
  if (sink) (*sink)(std::move(closing));
  // Moved to a local, so callbacks that reach this object again cannot disturb the loop.
  std::deque<Outgoing> queued = std::move(queue_);
  queue_.clear();
  for (Outgoing& entry : queued) entry.done(std::unexpected(ws_closed_error()));
}

bool CurlWebSocket::complete_handshake(CURL* easy, CURLcode result, std::uint16_t status) {
  // libcurl itself fails a handshake answered with a final status other than 101; the status says
  // more than its generic error text.
  if (status >= 200 && result != CURLE_OK) {
    end(ws_event::WsFailed{
        HttpError::other("the server answered " + std::to_string(status) + " to the upgrade")});
    return false;
  }
  if (result != CURLE_OK) {
    end(ws_event::WsFailed{api_.map_error
                               ? api_.map_error(result)
                               : HttpError::other("libcurl error " + std::to_string(result))});
    return false;
  }
  if (status != 101) {
    end(ws_event::WsFailed{
        HttpError::other("the server answered " + std::to_string(status) + " to the upgrade")});
    return false;
  }
  // Stays CURL_SOCKET_BAD if libcurl cannot name the socket; pass then never asks for a wait on
  // it.
  curl_socket_t socket = CURL_SOCKET_BAD;
  if (api_.easy_getinfo != nullptr && api_.easy_getinfo(easy, kActiveSocket, &socket) == CURLE_OK) {
    socket_ = socket;
  }
  // Set before Opened is sent, so a message sent while that event is handled need not wait for the
  // next round.
  connected_ = true;
  emit(ws_event::Opened{subprotocol_});
  send_queued(easy);
  return true;
}

void CurlWebSocket::send(CURL* easy, WsMessage message, WsSendDone done) {
  if (ended()) {
    done(std::unexpected(ws_closed_error()));
    return;
  }
  // Goes through the queue even when connected, so it cannot overtake a message that libcurl has
  // not accepted yet.
  queue_.push_back(Outgoing{std::move(message), std::move(done)});
  if (connected_) send_queued(easy);
}

void CurlWebSocket::close(CURL* easy, std::uint16_t code, std::string_view reason) {
  if (ended()) return;
  // Takes its place behind messages already queued; nobody waits for its result, hence the empty
  // callback.
  queue_.push_back(Outgoing{CloseMessage{code, std::string(reason)}, [](WsSendResult) {}});
  if (connected_) send_queued(easy);
}

void CurlWebSocket::grant_credit(std::uint32_t n) {
  // Saturates: a huge grant must not wrap around to a small credit.
  credit_ = n > UINT32_MAX - credit_ ? UINT32_MAX : credit_ + n;
}

void CurlWebSocket::send_queued(CURL* easy) {
  if (api_.ws_send == nullptr) return;
  while (!queue_.empty()) {
    // Taken off the queue before the call, because `done` may queue another message.
    Outgoing entry = std::move(queue_.front());
    queue_.pop_front();
    // Lives outside the branch because `payload` is a view into it until ws_send returns.
    std::string close_payload;
    std::string_view payload;
    unsigned int flags = 0;
    if (const auto* text = std::get_if<TextMessage>(&entry.message)) {
      payload = text->text;
      flags = CURLWS_TEXT;
    } else if (const auto* binary = std::get_if<BinaryMessage>(&entry.message)) {
      payload = binary->bytes;
      flags = CURLWS_BINARY;
    } else {
      const auto& close = std::get<CloseMessage>(entry.message);
      close_payload = ws_close_payload(close.code, close.reason);
      payload = close_payload;
      flags = CURLWS_CLOSE;
    }
    std::size_t sent = 0;
    const CURLcode result = api_.ws_send(easy, payload.data(), payload.size(), &sent, 0, flags);
    if (result == CURLE_OK) {
      entry.done({});
    } else if (result == CURLE_AGAIN) {
      // Offered again whole in a later round; later messages wait behind it.
      queue_.push_front(std::move(entry));
      return;
    } else {
      // Fails this message alone and goes on to the next; the WebSocket itself is not ended here.
      entry.done(std::unexpected(api_.map_error ? api_.map_error(result)
                                                : HttpError::other("libcurl error")));
    }
  }
}

CurlWebSocket::PassResult CurlWebSocket::pass(CURL* easy) {
  PassResult out;
  if (ended()) {
    out.ended = true;
    return out;
  }
  send_queued(easy);
  if (api_.ws_recv == nullptr) return out;

  std::array<char, kReceiveBuffer> buffer{};
  bool would_block = false;
  // Credit gates close frames as well: at zero nothing is read, so the server's close is noticed
  // after the next grant.
  while (credit_ > 0) {
    std::size_t received = 0;
    const curl_ws_frame* frame = nullptr;
    const CURLcode result = api_.ws_recv(easy, buffer.data(), buffer.size(), &received, &frame);
    if (result == CURLE_AGAIN) {
      would_block = true;
      break;
    }
    if (result != CURLE_OK) {
      end(ws_event::WsFailed{api_.map_error ? api_.map_error(result)
                                            : HttpError::other("libcurl error")});
      out.ended = true;
      return out;
    }
    if (frame == nullptr) continue;
    // A message can arrive in several chunks, and its type is taken from the first. If a
    // 100000-byte text frame comes as 65536 and then 34464 bytes, the first chunk leaves bytesleft
    // at 34464 and the loop continues; the second brings it to 0 and completes the message.
    if (!assembling_) {
      message_flags_ = static_cast<unsigned int>(frame->flags);
      assembling_ = true;
    }
    partial_.append(buffer.data(), std::min(received, buffer.size()));
    // bytesleft means the frame is unfinished; CURLWS_CONT means further fragments of the message
    // follow.
    if (frame->bytesleft > 0 || (frame->flags & CURLWS_CONT) != 0) continue;

    std::string message = std::move(partial_);
    partial_.clear();
    assembling_ = false;
    if ((message_flags_ & CURLWS_CLOSE) != 0) {
      const ws_event::Closed closed = ws_parse_close_payload(message);
      log::debug(kTarget, "server closed the WebSocket with {}", closed.code);
      end(closed);
      out.ended = true;
      return out;
    }
    if ((message_flags_ & CURLWS_TEXT) != 0) {
      // Credit counts whole text and binary messages, not chunks. With a credit of 1, this message
      // ends the loop without would_block, so no wait socket is returned.
      --credit_;
      emit(ws_event::Received{TextMessage{utf8::to_valid_lossy(message)}});
    } else if ((message_flags_ & CURLWS_BINARY) != 0) {
      --credit_;
      emit(ws_event::Received{BinaryMessage{std::move(message)}});
    }
    // Ping and pong frames are not reported (libcurl answers pings itself).
  }
  // Without credit nothing will be read, so the socket is left out of the wait: pending data would
  // otherwise end every wait at once. A grant wakes the worker.
  if (would_block && socket_ != CURL_SOCKET_BAD) out.wait_socket = socket_;
  return out;
}

void CurlWsHandle::send(WsMessage message, WsSendDone done) {
  if (!commands_) {
    done(std::unexpected(HttpError::unsupported()));
    return;
  }
  commands_->ws_send(id_, std::move(message), std::move(done));
}

void CurlWsHandle::close(std::uint16_t code, std::string reason) {
  if (commands_) commands_->ws_close(id_, code, std::move(reason));
}

void CurlWsHandle::grant_credit(std::uint32_t n) {
  if (commands_) commands_->ws_grant_credit(id_, n);
}

}  // namespace lumo::http
