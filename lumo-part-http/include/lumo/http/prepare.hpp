#pragma once
// A request turned into what a transport sends: method text, checked URL, final headers and body.

#include <cstdint>
#include <expected>
#include <string>
#include <variant>
#include <vector>

#include "lumo/http/types.hpp"

namespace lumo::http {

struct RequestContext;

struct PreparedNone {};
struct PreparedFile {
  std::filesystem::path path;
  std::uint64_t length = 0;  // measured at preparation
};
// Bytes share the request's buffer; a stream carries its optional length and its once-only reader
// slot.
using PreparedBody = std::variant<PreparedNone, BytesBody, PreparedFile, StreamBody>;

struct PreparedTransfer {
  std::string method;
  std::string url;  // the parsed URL's serialisation
  Headers headers;  // client defaults, the request's headers, "Cookie", the multipart content type
  std::vector<std::string> subprotocols;
  PreparedBody body;
  Duration connect_timeout{};
};

// The body size a transport declares: none 0, bytes their length, a file its measured length, a
// stream its declared length (absent when unknown).
[[nodiscard]] std::optional<std::uint64_t> prepared_body_size(const PreparedBody& body);

// Prepares one transfer of `request` in `context`, before anything is sent. Fails with BadUrl
// (carrying the URL as given, without its user-info) for a URL that holds a space or a control
// character once its surrounding white space is gone, does not parse, has another scheme than
// http/https (ws/wss when `for_websocket`) or no host; with BadHeader for a header whose name is
// not a token or whose value holds CR, LF or NUL (and, for a WebSocket, a subprotocol that is not
// a token); and with Other carrying the system's message when a body file cannot be opened or
// measured.
[[nodiscard]] std::expected<PreparedTransfer, HttpError> prepare_transfer(
    const HttpRequest& request, const RequestContext& context, bool for_websocket = false);

// Lays out a multipart/form-data body: the chained reader and its total length. Fails with Other
// when a part's file cannot be opened or measured.
struct MultipartStream {
  std::unique_ptr<BodyReader> reader;
  std::uint64_t length = 0;
};
[[nodiscard]] std::expected<MultipartStream, HttpError> layout_multipart(const MultipartBody& body);

// Reads a reader to its end (for tests and small bodies).
[[nodiscard]] std::expected<std::string, std::string> read_all(BodyReader& reader);

}  // namespace lumo::http
