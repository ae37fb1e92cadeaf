#pragma once
// Certificate pins: for chosen host names, the SHA-256 hashes of the SubjectPublicKeyInfo (SPKI) of
// keys that the server's certificate chain must contain.
//
// Pins are given in the text form "sha256//" + Base64 of the 32-byte hash (the form libcurl and
// HPKP use). A host pattern is an exact host name or "*." followed by a domain, which covers every
// host below that domain but not the domain itself.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace lumo::http {

using Sha256 = std::array<unsigned char, 32>;

struct PinValue {
  static constexpr std::uint8_t kSpkiSha256 = 1;
  // Kind 1: SHA-256 of the DER SubjectPublicKeyInfo. Other kinds never match a computed hash.
  std::uint8_t kind = kSpkiSha256;
  Sha256 hash{};

  friend bool operator==(const PinValue&, const PinValue&) = default;
};

struct CertificatePin {
  std::string host_pattern;
  // Absent: the host is deliberately left unpinned (a later, broader pattern does not apply to it).
  std::optional<PinValue> pin;
};

// "sha256//<Base64 of 32 bytes>" as a kind-1 pin; none for any other text.
[[nodiscard]] std::optional<PinValue> parse_pin(std::string_view text);
// The text form of a kind-1 pin.
[[nodiscard]] std::string pin_text(const PinValue& pin);

// Whether `pattern` covers `host` (compared in ASCII lower case; the pattern as stored).
[[nodiscard]] bool host_matches(std::string_view pattern, std::string_view host);

// The pin values of the entries that cover `host`, in list order, up to the first covering entry
// without a pin value.
[[nodiscard]] std::vector<PinValue> applicable_pins(std::span<const CertificatePin> pins,
                                                    std::string_view host);

// SHA-256 of the SubjectPublicKeyInfo of a DER certificate (tag and length included); none when the
// bytes are not a certificate this bounded walk can read.
[[nodiscard]] std::optional<Sha256> spki_pin_hash(std::span<const unsigned char> der);

enum class PinDecision : std::uint8_t { Accept, Reject, NoPinApplies };

// The pins' verdict on a server's chain (DER certificates in the order the transport gives them):
// no pin for the host: NoPinApplies; a pinned key in the chain: Accept when the chain was verified,
// else NoPinApplies (the usual verification decides); no pinned key in the chain: Reject.
[[nodiscard]] PinDecision pin_decision(std::span<const CertificatePin> pins, std::string_view host,
                                       std::span<const std::string> chain, bool chain_verified);

// The value of libcurl's CURLOPT_PINNEDPUBLICKEY for a transfer to `host`: the applicable kind-1
// pins as "sha256//<Base64>" joined by ";"; none when no pin applies. When pins apply but none is
// of kind 1, the value names a hash no key has, so the transfer fails as a mismatch. libcurl checks
// the server's own (leaf) key; the check happens during the handshake, before any request byte is
// sent. Used only where libcurl cannot show the whole chain before the request.
[[nodiscard]] std::optional<std::string> curl_pinned_public_key(
    std::span<const CertificatePin> pins, std::string_view host);

}  // namespace lumo::http
