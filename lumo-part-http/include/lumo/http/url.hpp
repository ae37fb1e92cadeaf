#pragma once
// Absolute URLs as the client uses them: parsed with GLib's GUri (percent-encoding of spaces and
// non-ASCII, dot segments removed), host names through IDN to ASCII in lower case, default ports
// dropped, an empty path written "/".

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace lumo::http {

class Url {
 public:
  // Parses an absolute URL; surrounding white space must already be gone. None when it does not
  // parse.
  [[nodiscard]] static std::optional<Url> parse(std::string_view text);
  // Resolves `reference` (absolute or relative) against this URL.
  [[nodiscard]] std::optional<Url> join(std::string_view reference) const;

  [[nodiscard]] const std::string& scheme() const { return scheme_; }  // lower case
  [[nodiscard]] const std::string& host() const { return host_; }  // empty when the URL has none
  // The explicit port, or none when absent or equal to the scheme's default.
  [[nodiscard]] std::optional<std::uint16_t> port() const { return port_; }
  // The explicit port, else the scheme's default (80 http/ws, 443 https/wss, 21 ftp).
  [[nodiscard]] std::optional<std::uint16_t> port_or_default() const;
  [[nodiscard]] const std::string& path() const { return path_; }
  [[nodiscard]] const std::optional<std::string>& query() const { return query_; }
  // The serialisation: scheme://[userinfo@]host[:port]path[?query][#fragment].
  [[nodiscard]] const std::string& str() const { return serialized_; }
  // scheme://host[:port], the origin's ASCII serialisation.
  [[nodiscard]] std::string origin() const;
  [[nodiscard]] bool same_origin(const Url& other) const;

 private:
  std::string scheme_;
  std::string host_;
  std::optional<std::uint16_t> port_;
  std::string path_;
  std::optional<std::string> query_;
  std::string serialized_;
};

// The scheme's default port: 80 for http and ws, 443 for https and wss, 21 for ftp.
[[nodiscard]] std::optional<std::uint16_t> default_port(std::string_view scheme);

// The URL text with the user-info of its authority ("user:password@") left out, for anything
// shown, logged or handed back; text without an authority is returned unchanged.
[[nodiscard]] std::string without_userinfo(std::string_view url);

}  // namespace lumo::http
