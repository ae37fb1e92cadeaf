#pragma once
// Pieces of the libcurl transport that do not need libcurl: header-line reading, the content length
// rule, error mapping, capability flags and time-out conversions.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "lumo/http/transport.hpp"
#include "lumo/http/types.hpp"

namespace lumo::http::detail {

// The status of an "HTTP/..." line: its second whitespace-separated token as a decimal number with
// an optional "+"; 0 when missing or not a number in range.
[[nodiscard]] std::uint16_t parse_status_line(std::string_view line);
// An unsigned 64-bit decimal with an optional leading "+", surrounding white space removed.
[[nodiscard]] std::optional<std::uint64_t> parse_u64(std::string_view text);
// The declared length of a response body: absent under a content encoding other than "identity",
// else the first Content-Length when it parses.
[[nodiscard]] std::optional<std::uint64_t> response_content_length(const Headers& headers);
// libcurl's result code as an HttpError carrying `text` (libcurl's message) where the kind has one.
[[nodiscard]] HttpError map_curl_error(int code, std::string text);
// Capability flags of a libcurl of version `version_num` (0xMMmmpp).
[[nodiscard]] ClientCapabilities curl_capabilities_for(unsigned version_num, bool websockets);
// Whether WebSockets are usable: 8.11.0 or later, "ws" among the protocols and both entry points
// found.
[[nodiscard]] bool websockets_usable(unsigned version_num, bool ws_protocol, bool ws_functions);
// Milliseconds for libcurl, at most INT64_MAX.
[[nodiscard]] std::int64_t to_millis(Duration d);
// The stall window in whole seconds from the connect time-out, at least 1.
[[nodiscard]] std::int64_t stall_seconds(Duration connect_timeout);

}  // namespace lumo::http::detail
