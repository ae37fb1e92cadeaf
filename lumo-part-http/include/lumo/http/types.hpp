#pragma once
// The values every part of the HTTP client passes around: methods, requests with their bodies,
// response heads, responses, transfer statistics and errors with their display texts.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace lumo::http {

// Durations of the client (time-outs, clock readings). Sums saturate rather than overflow.
using Duration = std::chrono::nanoseconds;

enum class HttpMethod : std::uint8_t {
  Get = 0,
  Post = 1,
  Put = 2,
  Delete = 3,
  Patch = 4,
  Head = 5,
  Options = 6,
  Propfind = 7,
  Proppatch = 8,
  Mkcol = 9,
  Copy = 10,
  Move = 11,
  Lock = 12,
  Unlock = 13,
  Report = 14,
};

// The method's name on the wire, upper case ("GET", "PROPFIND", ...).
[[nodiscard]] std::string_view method_name(HttpMethod method);

// A header: name as given (never re-cased) and value.
using Header = std::pair<std::string, std::string>;
using Headers = std::vector<Header>;

// ASCII case-insensitive equality of header names (A-Z fold to a-z; nothing else folds).
[[nodiscard]] bool header_name_equals(std::string_view a, std::string_view b);
// The value of the first header called `name` (ASCII case ignored).
[[nodiscard]] std::optional<std::string_view> find_header(const Headers& headers,
                                                          std::string_view name);
[[nodiscard]] bool has_header(const Headers& headers, std::string_view name);

// Reads a request body piece by piece: the count of bytes written into `buffer` (0 at the end), or
// the operating system's message of a read error.
class BodyReader {
 public:
  virtual ~BodyReader() = default;
  virtual std::expected<std::size_t, std::string> read(char* buffer, std::size_t size) = 0;
};

// A reader that can be taken exactly once; copies of a request share it, so a stream body is sent
// once.
class ReaderSlot {
 public:
  ReaderSlot() = default;
  explicit ReaderSlot(std::unique_ptr<BodyReader> reader) : reader_(std::move(reader)) {}
  // The reader, or null when it was taken before.
  [[nodiscard]] std::unique_ptr<BodyReader> take() {
    std::lock_guard lock(mutex_);
    return std::move(reader_);
  }

 private:
  std::mutex mutex_;
  std::unique_ptr<BodyReader> reader_;
};

// Request bodies. Bytes and streams are shared between copies of a request; files are read when
// sent.
struct EmptyBody {};
struct BytesBody {
  std::shared_ptr<const std::string> data;
};
struct FileBody {
  std::filesystem::path path;
};
struct StreamBody {
  std::optional<std::uint64_t> length;
  std::shared_ptr<ReaderSlot> slot;
};
struct MultipartPart {
  std::variant<std::string, std::filesystem::path> source;  // in-memory bytes or a file
  std::string name;
  std::optional<std::string> filename;
  std::optional<std::string> content_type;
};
struct MultipartBody {
  std::string boundary;  // written on the wire exactly as stored
  std::vector<MultipartPart> parts;
};
using RequestBody = std::variant<EmptyBody, BytesBody, FileBody, StreamBody, MultipartBody>;

// Convenience constructors for the shared bodies.
[[nodiscard]] RequestBody bytes_body(std::string data);
[[nodiscard]] RequestBody stream_body(std::unique_ptr<BodyReader> reader,
                                      std::optional<std::uint64_t> length);

using UploadProgressFn =
    std::function<void(std::optional<std::uint64_t> total, std::uint64_t sent)>;

// One request. Copies share the byte buffer, the stream slot and the progress callback.
struct HttpRequest {
  std::string url;
  Headers headers;
  std::vector<std::string> subprotocols;  // WebSocket subprotocols; empty for ordinary requests
  RequestBody body;
  // The time allowed to connect, also the libcurl stall window and the simulation's inactivity
  // limit; absent: the client's (30 s by default).
  std::optional<Duration> connect_timeout;
  // Deadline of the whole exchange from its start; absent: the client's (none by default).
  std::optional<Duration> timeout;
  std::shared_ptr<const UploadProgressFn> upload_progress;
  HttpMethod method = HttpMethod::Get;

  HttpRequest() = default;
  explicit HttpRequest(std::string url_text, HttpMethod m = HttpMethod::Get)
      : url(std::move(url_text)), method(m) {}

  // Appends (name, value) as given: no check, no re-casing, no replacement of a same-named header.
  HttpRequest& header(std::string_view name, std::string_view value) & {
    headers.emplace_back(std::string(name), std::string(value));
    return *this;
  }
  HttpRequest header(std::string_view name, std::string_view value) && {
    headers.emplace_back(std::string(name), std::string(value));
    return std::move(*this);
  }
};

struct ResponseHead {
  std::optional<std::uint64_t> content_length;  // absent when the transport does not know it
  Headers headers;
  std::string url;  // the URL that answered
  std::uint16_t status = 0;
};

// Statistics of one transfer, filled by the transport at its end.
struct TransferInfo {
  std::optional<std::uint64_t> bytes_sent;
  std::optional<std::uint64_t> bytes_received;
  std::optional<std::string> http_version;  // "http/1.0", "http/1.1", "h2", "h3"
  std::optional<std::string> remote_address;
  std::optional<Duration> dns_time;
  std::optional<Duration> connect_time;
  std::optional<Duration> tls_time;
  std::optional<Duration> first_byte_time;
  std::optional<Duration> total_time;
  std::uint32_t redirect_count = 0;  // set by the exchange
  std::optional<bool> reused_connection;

  bool operator==(const TransferInfo&) const = default;
};

struct HttpResponse {
  std::optional<TransferInfo> info;
  Headers headers;
  std::string body;
  std::string url;  // the final URL, after redirects
  std::uint16_t status = 0;
};

enum class HttpErrorKind : std::uint16_t {
  BadUrl = 0,
  TimedOut = 1,
  NameResolution = 2,
  Connect = 3,
  Tls = 4,
  Other = 5,
  Cancelled = 6,
  Unsupported = 7,
  TooManyRedirects = 8,
  UnexpectedStatus = 9,
  ResponseTooLarge = 10,
  BadHeader = 11,
};

// A failure of the client, as a value. Only BadUrl, Tls, Other and BadHeader carry a text;
// UnexpectedStatus carries a status; ResponseTooLarge and TooManyRedirects carry the URL they
// failed on and the limit they ran into (bytes, redirects).
class HttpError {
 public:
  [[nodiscard]] static HttpError bad_url(std::string url) {
    return {HttpErrorKind::BadUrl, std::move(url)};
  }
  [[nodiscard]] static HttpError timed_out() { return HttpError(HttpErrorKind::TimedOut); }
  [[nodiscard]] static HttpError name_resolution() {
    return HttpError(HttpErrorKind::NameResolution);
  }
  [[nodiscard]] static HttpError connect() { return HttpError(HttpErrorKind::Connect); }
  [[nodiscard]] static HttpError tls(std::string text) {
    return {HttpErrorKind::Tls, std::move(text)};
  }
  [[nodiscard]] static HttpError other(std::string text) {
    return {HttpErrorKind::Other, std::move(text)};
  }
  [[nodiscard]] static HttpError cancelled() { return HttpError(HttpErrorKind::Cancelled); }
  [[nodiscard]] static HttpError unsupported() { return HttpError(HttpErrorKind::Unsupported); }
  // `url` is the redirect target that would have gone past `limit` redirects.
  [[nodiscard]] static HttpError too_many_redirects(std::string url = {}, std::uint32_t limit = 0) {
    HttpError e(HttpErrorKind::TooManyRedirects);
    e.url_ = std::move(url);
    e.number_ = limit;
    return e;
  }
  // A request header that cannot be sent as one header line: a name that is not an HTTP token, or
  // a value holding CR, LF or NUL. The payload is the header's name, with bytes outside printable
  // ASCII written as \xNN; the value never appears (it may be a secret).
  [[nodiscard]] static HttpError bad_header(std::string_view name);
  [[nodiscard]] static HttpError unexpected_status(std::uint16_t status) {
    HttpError e(HttpErrorKind::UnexpectedStatus);
    e.number_ = status;
    return e;
  }
  // `limit` is the byte limit the body of `url` went past.
  [[nodiscard]] static HttpError response_too_large(std::uint64_t limit, std::string url = {}) {
    HttpError e(HttpErrorKind::ResponseTooLarge);
    e.url_ = std::move(url);
    e.number_ = limit;
    return e;
  }

  [[nodiscard]] HttpErrorKind kind() const { return kind_; }
  [[nodiscard]] std::uint16_t tag() const { return static_cast<std::uint16_t>(kind_); }
  // The payload text of BadUrl, Tls, Other and BadHeader; empty for the others.
  [[nodiscard]] const std::string& text() const { return text_; }
  // The status of UnexpectedStatus, the byte limit of ResponseTooLarge or the redirect limit of
  // TooManyRedirects; 0 for the others.
  [[nodiscard]] std::uint64_t number() const { return number_; }
  // The URL a ResponseTooLarge or TooManyRedirects failed on; empty for the others.
  [[nodiscard]] const std::string& url() const { return url_; }
  // The display text ("bad url: ...", "request timed out", ...).
  [[nodiscard]] std::string message() const;

  bool operator==(const HttpError&) const = default;

 private:
  explicit HttpError(HttpErrorKind kind) : kind_(kind) {}
  HttpError(HttpErrorKind kind, std::string text) : kind_(kind), text_(std::move(text)) {}

  HttpErrorKind kind_;
  std::string text_;
  std::string url_;
  std::uint64_t number_ = 0;
};

// Saturating sum of two non-negative durations.
[[nodiscard]] Duration saturating_add(Duration a, Duration b);

}  // namespace lumo::http
