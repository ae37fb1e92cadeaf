/*
 * Helpers for the HTTP value types: method names, header lookup, request bodies, error texts and
 * time-out arithmetic. Header names are compared with ASCII case folding alone, so the locale has
 * no influence. Error texts escape or quote the header names and URLs they carry, while the other
 * kinds use fixed wording, a number or the stored text.
 */
#include "lumo/http/types.hpp"

#include <array>
#include <limits>

#include "lumo/base/text.hpp"

namespace lumo::http {
namespace {

// Indexed by the numeric value of HttpMethod, so the order here must follow the enumerators;
// method_name throws std::out_of_range for a value past the end.
constexpr std::array<std::string_view, 15> kMethodNames = {
    "GET",       "POST",  "PUT",  "DELETE", "PATCH", "HEAD",   "OPTIONS", "PROPFIND",
    "PROPPATCH", "MKCOL", "COPY", "MOVE",   "LOCK",  "UNLOCK", "REPORT",
};

char fold(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

}  // namespace

std::string_view method_name(HttpMethod method) {
  return kMethodNames.at(static_cast<std::size_t>(method));
}

bool header_name_equals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (fold(a[i]) != fold(b[i])) return false;
  }
  return true;
}

// The first match wins when a name is repeated. The returned view points into `headers` and must
// not outlive it or a change to that entry.
std::optional<std::string_view> find_header(const Headers& headers, std::string_view name) {
  for (const auto& [n, v] : headers) {
    if (header_name_equals(n, name)) return std::string_view(v);
  }
  return std::nullopt;
}

bool has_header(const Headers& headers, std::string_view name) {
  return find_header(headers, name).has_value();
}

// The bytes sit behind a shared pointer, so copies of the body share one buffer.
RequestBody bytes_body(std::string data) {
  return BytesBody{std::make_shared<const std::string>(std::move(data))};
}

RequestBody stream_body(std::unique_ptr<BodyReader> reader, std::optional<std::uint64_t> length) {
  return StreamBody{length, std::make_shared<ReaderSlot>(std::move(reader))};
}

HttpError HttpError::bad_header(std::string_view name) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string shown;
  for (char c : name) {
    // Unsigned, so that a byte such as 0xC3 gives the index 12 below and not a negative one.
    const auto b = static_cast<unsigned char>(c);
    // The backslash is escaped too, which keeps the result unambiguous: a line feed becomes \x0A,
    // and a literal backslash becomes \x5C.
    if (b >= 0x20 && b < 0x7F && b != '\\') {
      shown += c;
    } else {
      shown += "\\x";
      shown += kHex[b >> 4];
      shown += kHex[b & 0xF];
    }
  }
  return {HttpErrorKind::BadHeader, std::move(shown)};
}

std::string HttpError::message() const {
  switch (kind_) {
    // Quoted: the URL is outside text, and its CR, LF or other control characters must not
    // reach a log line raw.
    case HttpErrorKind::BadUrl: return "bad url: " + lumo::text::debug_quoted(text_);
    case HttpErrorKind::TimedOut: return "request timed out";
    case HttpErrorKind::NameResolution: return "host name resolution failed";
    case HttpErrorKind::Connect: return "connection failed";
    case HttpErrorKind::Tls: return "TLS failure: " + text_;
    case HttpErrorKind::Other: return text_;
    case HttpErrorKind::Cancelled: return "request cancelled";
    case HttpErrorKind::Unsupported: return "not supported on this platform";
    case HttpErrorKind::TooManyRedirects: return "too many redirects";
    case HttpErrorKind::UnexpectedStatus: return "unexpected status " + std::to_string(number_);
    case HttpErrorKind::ResponseTooLarge:
      return "response exceeds " + std::to_string(number_) + " bytes";
    case HttpErrorKind::BadHeader: return "bad header: " + text_;
  }
  return text_;
}

// Negative operands count as zero, so -5 plus 3 gives 3.
Duration saturating_add(Duration a, Duration b) {
  constexpr auto kMax = Duration::max();
  if (a.count() < 0) a = Duration::zero();
  if (b.count() < 0) b = Duration::zero();
  // Compared by subtraction, because a + b could overflow before it was tested; with b at least
  // zero, kMax - b cannot.
  if (a > kMax - b) return kMax;
  return a + b;
}

}  // namespace lumo::http
