/*
 * Parses URLs with GLib and keeps them in a normalized form for comparison, joining and printing.
 * Url::parse lowercases the scheme and host, converts international host names to ASCII, drops a
 * default port and then builds the serialized text from the parts. Url::join resolves against that
 * text and parses the result again, so a joined URL obeys the same rules. without_userinfo works
 * on plain text and needs no valid URL.
 */
#include "lumo/http/url.hpp"

#include <glib.h>

#include <memory>

#include "lumo/base/c_ptr.hpp"
#include "lumo/base/text.hpp"

namespace lumo::http {
namespace {

constexpr GUriFlags kParseFlags =
    static_cast<GUriFlags>(G_URI_FLAGS_ENCODED | G_URI_FLAGS_PARSE_RELAXED);

using UriPtr = lumo::CPtr<GUri, g_uri_unref>;

}  // namespace

std::optional<std::uint16_t> default_port(std::string_view scheme) {
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "https" || scheme == "wss") return 443;
  if (scheme == "ftp") return 21;
  return std::nullopt;
}

std::string without_userinfo(std::string_view url) {
  const std::size_t scheme_end = url.find("://");
  if (scheme_end == std::string_view::npos ||
      url.substr(0, scheme_end).find_first_of("/?#") != std::string_view::npos) {
    return std::string(url);
  }
  const std::size_t start = scheme_end + 3;
  std::size_t end = url.find_first_of("/?#\\", start);
  if (end == std::string_view::npos) end = url.size();
  const std::size_t at = url.substr(start, end - start).rfind('@');
  if (at == std::string_view::npos) return std::string(url);
  std::string out(url.substr(0, start));
  out += url.substr(start + at + 1);
  return out;
}

std::optional<Url> Url::parse(std::string_view text) {
  std::string owned(text);
  UriPtr uri(g_uri_parse(owned.c_str(), kParseFlags, nullptr));
  if (!uri) return std::nullopt;
  Url url;
  const char* scheme = g_uri_get_scheme(uri.get());
  if (scheme == nullptr) return std::nullopt;
  url.scheme_ = text::ascii_lower(scheme);
  if (const char* host = g_uri_get_host(uri.get()); host != nullptr && *host != '\0') {
    std::string h(host);
    // GLib returns an IPv6 host without its brackets, so a colon identifies one; serialization and
    // origin() put the brackets back.
    if (h.find(':') != std::string::npos) {
      url.host_ = text::ascii_lower(h);  // an IPv6 literal
    } else {
      lumo::CPtr<char, g_free> ascii(g_hostname_to_ascii(h.c_str()));
      if (!ascii) return std::nullopt;
      url.host_ = text::ascii_lower(ascii.get());
    }
  }
  // GLib reports -1 when the URL names no port.
  int port = g_uri_get_port(uri.get());
  if (port >= 0) {
    if (port > 65535) return std::nullopt;
    if (default_port(url.scheme_) != static_cast<std::uint16_t>(port)) {
      url.port_ = static_cast<std::uint16_t>(port);
    }
  }
  url.path_ = g_uri_get_path(uri.get());
  if (url.path_.empty() && !url.host_.empty()) url.path_ = "/";
  if (const char* q = g_uri_get_query(uri.get())) url.query_ = q;

  std::string& s = url.serialized_;
  s = url.scheme_;
  s += ':';
  if (!url.host_.empty()) {
    s += "//";
    if (const char* userinfo = g_uri_get_userinfo(uri.get())) {
      s += userinfo;
      s += '@';
    }
    if (url.host_.find(':') != std::string::npos) {
      s += '[' + url.host_ + ']';
    } else {
      s += url.host_;
    }
    if (url.port_) s += ':' + std::to_string(*url.port_);
  }
  s += url.path_;
  if (url.query_) s += '?' + *url.query_;
  if (const char* fragment = g_uri_get_fragment(uri.get())) {
    s += '#';
    s += fragment;
  }
  return url;
}

std::optional<Url> Url::join(std::string_view reference) const {
  std::string owned(reference);
  char* joined = g_uri_resolve_relative(serialized_.c_str(), owned.c_str(), kParseFlags, nullptr);
  if (joined == nullptr) return std::nullopt;
  lumo::CPtr<char, g_free> holder(joined);
  // parse copies what it needs before `holder` frees the resolved string.
  return parse(joined);
}

std::optional<std::uint16_t> Url::port_or_default() const {
  if (port_) return port_;
  return default_port(scheme_);
}

std::string Url::origin() const {
  std::string out = scheme_ + "://";
  out += host_.find(':') != std::string::npos ? '[' + host_ + ']' : host_;
  if (port_) out += ':' + std::to_string(*port_);
  return out;
}

bool Url::same_origin(const Url& other) const {
  // URLs without a host have an opaque origin: equal only to themselves.
  if (host_.empty() || other.host_.empty()) return this == &other;
  // Compares effective ports; userinfo, path, query and fragment play no part.
  return scheme_ == other.scheme_ && host_ == other.host_ &&
         port_or_default() == other.port_or_default();
}

}  // namespace lumo::http
