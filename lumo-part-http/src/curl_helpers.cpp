/*
 * Turns raw values from an HTTP transfer into the library's own terms: status lines and length
 * headers into numbers, curl result codes into HttpError kinds, a version number into capability
 * flags, and durations into milliseconds or seconds. The functions share no state and can be
 * called in any order. Text that is not a number gives nullopt or 0 and throws nothing.
 */
#include <glib.h>

#include <charconv>

#include "curl_internal.hpp"
#include "lumo/base/text.hpp"

namespace lumo::http::detail {
namespace {

bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

}  // namespace

std::optional<std::uint64_t> parse_u64(std::string_view text) {
  text = text::ascii_trim(text);
  // std::from_chars takes no leading "+", so one is removed by hand; in "++5" the second sign
  // still makes the parse fail.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || ptr != text.data() + text.size()) return std::nullopt;
  return value;
}

std::uint16_t parse_status_line(std::string_view line) {
  std::size_t i = 0;
  auto skip_space = [&] {
    while (i < line.size() && is_space(line[i])) ++i;
  };
  auto skip_token = [&] {
    while (i < line.size() && !is_space(line[i])) ++i;
  };
  // In "HTTP/1.1 404 Not Found" the first token ends at index 8, start becomes 9 and the second
  // token ends at 12, leaving "404".
  skip_space();
  skip_token();
  skip_space();
  std::size_t start = i;
  skip_token();
  std::string_view token = line.substr(start, i - start);
  if (!token.empty() && token.front() == '+') token.remove_prefix(1);
  std::uint16_t status = 0;
  auto [ptr, ec] = std::from_chars(token.data(), token.data() + token.size(), status);
  // A value above 65535 does not fit and also gives 0.
  if (token.empty() || ec != std::errc() || ptr != token.data() + token.size()) return 0;
  return status;
}

std::optional<std::uint64_t> response_content_length(const Headers& headers) {
  if (std::optional<std::string_view> encoding = find_header(headers, "content-encoding")) {
    // Content-Length counts the encoded bytes, which says nothing about the size after decoding.
    if (!header_name_equals(*encoding, "identity")) return std::nullopt;
  }
  std::optional<std::string_view> length = find_header(headers, "content-length");
  if (!length) return std::nullopt;
  return parse_u64(*length);
}

HttpError map_curl_error(int code, std::string text) {
  // The text is dropped for codes 5, 6, 7 and 28, whose error kinds take no message.
  switch (code) {
    case 3: return HttpError::bad_url(std::move(text));
    case 5:
    case 6: return HttpError::name_resolution();
    case 7: return HttpError::connect();
    case 28: return HttpError::timed_out();
    case 35:
    case 58:
    case 59:
    case 60:
    case 77:
    case 83:
    case 90:
    case 91: return HttpError::tls(std::move(text));
    default: return HttpError::other(std::move(text));
  }
}

bool websockets_usable(unsigned version_num, bool ws_protocol, bool ws_functions) {
  // 8.11.0 is 0x080B00 and passes, while 8.10.1 is 0x080A01 and does not.
  return version_num > 0x080AFF && ws_protocol && ws_functions;
}

ClientCapabilities curl_capabilities_for(unsigned version_num, bool websockets) {
  ClientCapabilities caps;
  caps.flags[0] = caps.flags[1] = caps.flags[2] = true;
  caps.flags[ClientCapabilities::RedirectsVisible] = true;
  // The first version above this bound is 7.71.0, 0x074700.
  caps.flags[ClientCapabilities::ClientCertificates] = version_num > 0x0746FF;
  // Chains are read through a handshake-only connection and accepted keys pinned (7.44.0).
  caps.flags[ClientCapabilities::CertificateInspection] = version_num > 0x072BFF;
  caps.flags[10] = true;
  caps.flags[11] = websockets;
  caps.flags[13] = websockets;
  return caps;
}

std::int64_t to_millis(Duration d) {
  if (d.count() <= 0) return 0;
  return std::chrono::duration_cast<std::chrono::milliseconds>(d).count();
}

std::int64_t stall_seconds(Duration connect_timeout) {
  // 2500 ms gives 2, and 400 ms divides to 0 and is raised to 1.
  return std::max<std::int64_t>(to_millis(connect_timeout) / 1000, 1);
}

}  // namespace lumo::http::detail
