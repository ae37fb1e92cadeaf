#pragma once
// Client settings that reach the transport backends.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "lumo/http/pins.hpp"
#include "lumo/http/types.hpp"

namespace lumo::http {

// A client certificate: the PKCS#12 bytes (certificate and key) and their password.
struct ClientIdentity {
  std::string password;
  std::shared_ptr<const std::string> pkcs12;
};

// Follow at most `max_redirects` redirects, or never follow.
struct RedirectPolicy {
  bool follow = true;
  std::uint32_t max_redirects = 10;

  [[nodiscard]] static RedirectPolicy never() { return {false, 0}; }
  [[nodiscard]] static RedirectPolicy limited(std::uint32_t max) { return {true, max}; }
};

// What a backend made for a client gets to know of it.
struct ClientOptions {
  Duration connect_timeout = std::chrono::seconds(30);
  std::optional<Duration> timeout;  // whole-transfer limit of the libcurl transport
  std::optional<ClientIdentity> identity;
  RedirectPolicy redirect_policy;
  // Extra certificate authorities the libcurl transport trusts (a PEM file) in place of the
  // system's bundle; absent by default. Lets a deployment or a test trust a private authority.
  std::optional<std::filesystem::path> ca_bundle;
  // Certificate pins for https and wss. The libcurl transport fails a transfer to a pinned host
  // with a Tls error unless one of the certificates the server sends in its handshake (its own and
  // the intermediates it sends; a root it leaves out is not seen) carries a pinned key. The chain
  // is checked once the handshake is done and before any request byte is written; a pinned
  // transfer never shares its connection, so every request to a pinned host is checked. With a
  // libcurl older than 7.80.0 (no pre-request callback) only the server's own key can be checked
  // before the request: a pin on an intermediate then never matches.
  std::vector<CertificatePin> pins;
  // The client has a trust handler: the libcurl transport then shows every server's certificate
  // chain to the client (a TransportQuery) before it writes a request byte, and the client's
  // answer, pins included, decides instead of the transport's own pin check.
  bool trust_queries = false;
};

}  // namespace lumo::http
