#include "lumo/http/cookies.hpp"

#include <libpsl.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <limits>
#include <mutex>

#include "cookies_text.hpp"
#include "lumo/base/text.hpp"
#include "lumo/http/http_date.hpp"
#include "lumo/http/url.hpp"

namespace lumo::http {
namespace {

// HTTP white space around names, values and attributes.
std::string_view trim(std::string_view text) {
  return text::ascii_trim(text);
}

// A signed 64-bit decimal with an optional sign; anything else (or overflow) gives none.
std::optional<std::int64_t> parse_max_age(std::string_view text) {
  if (text.empty()) return std::nullopt;
  bool negative = false;
  if (text.front() == '+' || text.front() == '-') {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return std::nullopt;
  // Accumulate as a negative number so that INT64_MIN is reachable.
  std::int64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const int digit = c - '0';
    if (value < (std::numeric_limits<std::int64_t>::min() + digit) / 10) return std::nullopt;
    value = value * 10 - digit;
  }
  if (!negative) {
    if (value == std::numeric_limits<std::int64_t>::min()) return std::nullopt;
    value = -value;
  }
  return value;
}

std::optional<UnixTime> parse_expires(std::string_view value) {
  if (auto t = parse_cookie_date(value)) return UnixTime{*t, 0};
  return std::nullopt;
}

// Control characters other than tab: a header holding one is dropped whole, so that nothing a
// server sends can put a line break or a NUL into a later request's Cookie header.
bool has_control_character(std::string_view text) {
  return std::ranges::any_of(text, [](char c) {
    const auto b = static_cast<unsigned char>(c);
    return (b < 0x20 && b != '\t') || b == 0x7F;
  });
}

const psl_ctx_t* psl_context() {
  static const psl_ctx_t* ctx = [] {
    // The system's list when installed, else the one built into the library.
    const psl_ctx_t* latest = psl_latest(nullptr);
    return latest != nullptr ? latest : psl_builtin();
  }();
  return ctx;
}

}  // namespace

UnixTime UnixTime::now() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  const auto secs = std::chrono::floor<std::chrono::seconds>(since);
  const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(since - secs);
  return UnixTime{secs.count(), static_cast<std::uint32_t>(nanos.count())};
}

bool is_public_suffix(std::string_view domain) {
  while (!domain.empty() && domain.back() == '.') domain.remove_suffix(1);
  if (domain.empty()) return true;
  const psl_ctx_t* ctx = psl_context();
  const std::string text = text::ascii_lower(domain);
  if (ctx == nullptr) {
    // Without any list, a single label is the only thing known to be a suffix.
    return text.find('.') == std::string::npos;
  }
  return psl_is_public_suffix2(ctx, text.c_str(), PSL_TYPE_ANY) != 0;
}

bool domain_matches(std::string_view host, std::string_view domain) {
  if (host == domain) return true;
  if (domain.empty() || host.size() <= domain.size() || !host.ends_with(domain)) return false;
  if (host[host.size() - domain.size() - 1] != '.') return false;
  return !detail::is_ip_literal(host);
}

std::string default_cookie_path(std::string_view request_path) {
  const auto last = request_path.rfind('/');
  if (last == std::string_view::npos || last == 0) return "/";
  return std::string(request_path.substr(0, last));
}

std::optional<Cookie> parse_set_cookie(std::string_view request_url, std::string_view header,
                                       UnixTime now) {
  const auto url = Url::parse(request_url);
  if (!url) return std::nullopt;
  return parse_set_cookie(*url, header, now);
}

std::optional<Cookie> parse_set_cookie(const Url& url, std::string_view header, UnixTime now) {
  if (has_control_character(header)) return std::nullopt;
  const auto semicolon = header.find(';');
  const std::string_view pair = header.substr(0, semicolon);
  const std::string_view attributes =
      semicolon == std::string_view::npos ? std::string_view{} : header.substr(semicolon + 1);

  const auto eq = pair.find('=');
  if (eq == std::string_view::npos) return std::nullopt;
  const std::string_view name = trim(pair.substr(0, eq));
  if (name.empty()) return std::nullopt;
  const std::string_view value = trim(pair.substr(eq + 1));

  if (url.host().empty()) return std::nullopt;

  Cookie cookie;
  cookie.name = std::string(name);
  cookie.value = std::string(value);
  cookie.domain = url.host();
  cookie.host_only = true;
  cookie.path = default_cookie_path(url.path());

  std::optional<std::string> domain_attr;
  std::optional<UnixTime> expires;
  std::optional<std::int64_t> max_age;
  bool max_age_seen = false;

  std::string_view rest = attributes;
  bool more = semicolon != std::string_view::npos;
  while (more) {
    const auto next = rest.find(';');
    const std::string_view attr = rest.substr(0, next);
    more = next != std::string_view::npos;
    if (more) rest.remove_prefix(next + 1);

    const auto attr_eq = attr.find('=');
    const std::string attr_name = text::ascii_lower(trim(attr.substr(0, attr_eq)));
    const std::string_view attr_value =
        attr_eq == std::string_view::npos ? std::string_view{} : trim(attr.substr(attr_eq + 1));

    if (attr_name == "path") {
      if (!attr_value.empty() && attr_value.front() == '/') cookie.path = std::string(attr_value);
    } else if (attr_name == "domain") {
      std::string_view d = attr_value;
      while (!d.empty() && d.front() == '.') d.remove_prefix(1);
      if (!d.empty()) domain_attr = text::ascii_lower(d);
    } else if (attr_name == "expires") {
      expires = parse_expires(attr_value);
    } else if (attr_name == "max-age") {
      max_age = parse_max_age(attr_value);
      max_age_seen = true;
    } else if (attr_name == "secure") {
      cookie.secure = true;
    } else if (attr_name == "httponly") {
      cookie.http_only = true;
    }
  }

  if (domain_attr) {
    const std::string& d = *domain_attr;
    const std::string& h = url.host();
    if (is_public_suffix(d)) {
      // A public suffix may only name itself, and then the cookie stays with that one host: as a
      // domain cookie it would go to every site registered below the suffix.
      if (d != h) return std::nullopt;
    } else {
      if (d != h && !domain_matches(h, d)) return std::nullopt;
      cookie.domain = d;
      cookie.host_only = false;
    }
  }

  // A Max-Age attribute that did not parse leaves the cookie as if it had none, so Expires applies.
  if (max_age_seen && max_age) {
    if (*max_age <= 0) {
      cookie.expires = UnixTime{0, 0};
    } else if (now.seconds <= std::numeric_limits<std::int64_t>::max() - *max_age) {
      cookie.expires = UnixTime{now.seconds + *max_age, now.nanos};
    }
  } else {
    cookie.expires = expires;
  }

  if (cookie.secure && url.scheme() != "https" && url.scheme() != "wss") return std::nullopt;
  return cookie;
}

bool cookie_matches(const Cookie& cookie, UnixTime now, bool secure_request,
                    std::string_view request_host, std::string_view request_path) {
  if (cookie.expires && *cookie.expires <= now) return false;
  if (cookie.secure && !secure_request) return false;
  if (cookie.host_only) {
    if (cookie.domain != request_host) return false;
  } else if (!domain_matches(request_host, cookie.domain)) {
    return false;
  }
  if (request_path == cookie.path) return true;
  if (!request_path.starts_with(cookie.path)) return false;
  return cookie.path.ends_with('/') || request_path[cookie.path.size()] == '/';
}

}  // namespace lumo::http
