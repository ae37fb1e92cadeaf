#pragma once
// Cookies: reading Set-Cookie header values and deciding which cookies a request carries.
//
// Parsing, domain and path matching and ordering follow RFC 6265, with these choices: Max-Age wins
// over Expires whatever their order; a Domain attribute that is a public suffix is refused unless
// it equals the request host; a Secure cookie is refused when it arrives over a scheme other than
// https or wss; HttpOnly is kept and saved but does not change matching (this is a client, not a
// script host).

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace lumo::http {

class Url;

// A wall-clock time: whole seconds since the Unix epoch (negative before it) plus nanoseconds.
struct UnixTime {
  std::int64_t seconds = 0;
  std::uint32_t nanos = 0;

  friend auto operator<=>(const UnixTime&, const UnixTime&) = default;
  // The system's wall clock.
  [[nodiscard]] static UnixTime now();
};

struct Cookie {
  std::string name;                 // as sent, case preserved
  std::string value;                // as sent after trimming, quotes kept
  std::string domain;               // lower-case host or domain the cookie belongs to
  std::string path;                 // begins with "/"
  std::optional<UnixTime> expires;  // absent for a cookie that ends with the session
  bool secure = false;
  bool http_only = false;
  bool host_only = false;      // no usable Domain attribute: only the exact host gets it back
  std::uint64_t creation = 0;  // creation sequence number within its jar

  friend bool operator==(const Cookie&, const Cookie&) = default;
};

// The cookie that one Set-Cookie header value describes, received for `request_url` at `now`; none
// when the header is refused (no "=" in its first part, empty name, URL without host, a Domain the
// host may not set, Secure over plain http). The creation number is left at 0: the jar assigns it
// when it stores.
[[nodiscard]] std::optional<Cookie> parse_set_cookie(const Url& request_url,
                                                     std::string_view header, UnixTime now);
// The same for a URL given as text (none when it does not parse).
[[nodiscard]] std::optional<Cookie> parse_set_cookie(std::string_view request_url,
                                                     std::string_view header, UnixTime now);

// Whether the cookie goes with a request to `request_host` (lower case) and `request_path` at
// `now`.
[[nodiscard]] bool cookie_matches(const Cookie& cookie, UnixTime now, bool secure_request,
                                  std::string_view request_host, std::string_view request_path);

// Whether `domain` (lower case, a trailing "." ignored) is a public suffix such as "com" or
// "co.uk", under which no site may set cookies for all its subdomains.
[[nodiscard]] bool is_public_suffix(std::string_view domain);

// Whether `host` domain-matches `domain`: equal, or `host` is a domain name (not an address
// literal) that ends with "." followed by `domain`.
[[nodiscard]] bool domain_matches(std::string_view host, std::string_view domain);

// The default cookie path of a request path: everything before its last "/", or "/" when that is
// the first character or there is none.
[[nodiscard]] std::string default_cookie_path(std::string_view request_path);

}  // namespace lumo::http
