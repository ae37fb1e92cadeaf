/*
 * Turns configured certificate pins into a verdict on a server's certificate chain, or into the
 * pinned-key option string for libcurl. Both start from the same host filter, so they agree on
 * which pins apply. The verdict hashes the public key of each certificate in the chain and looks
 * for a match. The DER walk reads only as far as that key and checks no signature or date; whether
 * the chain is valid comes in as a flag.
 */
#include "lumo/http/pins.hpp"

#include <glib.h>

#include <algorithm>

#include "lumo/base/c_ptr.hpp"
#include "lumo/base/text.hpp"
#include "lumo/http/auth.hpp"

namespace lumo::http {
namespace {

constexpr std::string_view kPinPrefix = "sha256//";

// One DER element: its tag, where its content starts and how long it is, and its whole extent.
struct Element {
  unsigned char tag = 0;
  std::size_t header = 0;  // tag and length bytes
  std::size_t length = 0;  // content bytes
  [[nodiscard]] std::size_t total() const { return header + length; }
};

// Reads the element at the start of `bytes`; every length is checked against what remains.
std::optional<Element> read_element(std::span<const unsigned char> bytes) {
  if (bytes.size() < 2) return std::nullopt;
  Element e;
  e.tag = bytes[0];
  const unsigned char first = bytes[1];
  if (first < 0x80) {
    e.header = 2;
    e.length = first;
  } else {
    const std::size_t count = first & 0x7F;
    if (count == 0 || count > 4) return std::nullopt;  // indefinite or too long
    if (bytes.size() < 2 + count) return std::nullopt;
    std::size_t length = 0;
    // Length bytes are big-endian: 82 01 0A gives count 2 and length 0x010A, so 266 content bytes
    // follow a 4-byte header.
    for (std::size_t i = 0; i < count; ++i) length = (length << 8) | bytes[2 + i];
    e.header = 2 + count;
    e.length = length;
  }
  // The header is known to fit by now, so the subtraction cannot wrap.
  if (e.length > bytes.size() - e.header) return std::nullopt;
  return e;
}

}  // namespace

std::optional<PinValue> parse_pin(std::string_view text) {
  if (!text.starts_with(kPinPrefix)) return std::nullopt;
  const std::string encoded(text.substr(kPinPrefix.size()));
  // 32 bytes are 44 Base64 characters ending in one "=".
  if (encoded.size() != 44 || encoded.back() != '=' ||
      encoded.find_first_not_of(
          "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/=") !=
          std::string::npos ||
      encoded.find('=') != 43) {
    return std::nullopt;
  }
  gsize size = 0;
  // GLib's decoder skips characters outside the alphabet without reporting an error, which is why
  // they are refused above.
  const lumo::CPtr<guchar, g_free> decoded{g_base64_decode(encoded.c_str(), &size)};
  std::optional<PinValue> pin;
  if (size == 32) {
    pin = PinValue{};
    std::copy_n(decoded.get(), 32, pin->hash.begin());
  }
  return pin;
}

std::string pin_text(const PinValue& pin) {
  return std::string(kPinPrefix) +
         base64(std::string_view(reinterpret_cast<const char*>(pin.hash.data()), pin.hash.size()));
}

// Only the host is lower-cased, so patterns must already be lower case. "*.example.com" matches
// a.example.com and a.b.example.com, but not example.com itself.
bool host_matches(std::string_view pattern, std::string_view host) {
  const std::string lower = text::ascii_lower(host);
  if (pattern.starts_with("*.")) {
    const std::string_view suffix = pattern.substr(2);
    // Longer than the pattern without its "*", ending in ".suffix".
    return lower.size() > pattern.size() - 1 && std::string_view(lower).ends_with(suffix) &&
           lower[lower.size() - suffix.size() - 1] == '.';
  }
  return lower == pattern;
}

std::vector<PinValue> applicable_pins(std::span<const CertificatePin> pins, std::string_view host) {
  std::vector<PinValue> values;
  for (const CertificatePin& pin : pins) {
    if (!host_matches(pin.host_pattern, host)) continue;
    // A matching entry without a pin ends the search: entries A, none, B for one host give just A,
    // and a leading none gives an empty list, as if no pin applied.
    if (!pin.pin) break;
    values.push_back(*pin.pin);
  }
  return values;
}

std::optional<Sha256> spki_pin_hash(std::span<const unsigned char> der) {
  const auto cert = read_element(der);
  if (!cert || cert->tag != 0x30 || cert->length < 2) return std::nullopt;
  auto rest = der.subspan(cert->header, cert->length);
  const auto tbs = read_element(rest);
  if (!tbs || tbs->tag != 0x30 || tbs->length < 2) return std::nullopt;
  rest = rest.subspan(tbs->header, tbs->length);

  auto skip = [&rest]() -> std::optional<Element> {
    const auto e = read_element(rest);
    if (e) rest = rest.subspan(e->total());
    return e;
  };
  // Peeked at rather than skipped, because the version is optional and this element may already be
  // the serial number.
  const auto first = read_element(rest);
  if (!first) return std::nullopt;
  if (first->tag == 0xA0) rest = rest.subspan(first->total());  // explicit version
  // Serial number, signature algorithm, issuer, validity, subject.
  for (int i = 0; i < 5; ++i) {
    if (!skip()) return std::nullopt;
  }
  const auto spki = read_element(rest);
  if (!spki || spki->tag != 0x30) return std::nullopt;

  const lumo::CPtr<GChecksum, g_checksum_free> checksum{g_checksum_new(G_CHECKSUM_SHA256)};
  // The hash covers the whole key element, tag and length bytes included, since that is what an
  // SPKI pin is computed over.
  g_checksum_update(checksum.get(), rest.data(), static_cast<gssize>(spki->total()));
  Sha256 hash{};
  gsize size = hash.size();
  g_checksum_get_digest(checksum.get(), hash.data(), &size);
  return hash;
}

PinDecision pin_decision(std::span<const CertificatePin> pins, std::string_view host,
                         std::span<const std::string> chain, bool chain_verified) {
  const auto applicable = applicable_pins(pins, host);
  if (applicable.empty()) return PinDecision::NoPinApplies;
  std::vector<Sha256> hashes;
  for (const std::string& cert : chain) {
    const auto bytes = std::span(reinterpret_cast<const unsigned char*>(cert.data()), cert.size());
    // A certificate that does not parse adds no hash, so once a pin applies, a chain with no
    // readable key is rejected.
    if (auto h = spki_pin_hash(bytes)) hashes.push_back(*h);
  }
  const bool pinned_key_present = std::ranges::any_of(applicable, [&](const PinValue& pin) {
    return pin.kind == PinValue::kSpkiSha256 && std::ranges::find(hashes, pin.hash) != hashes.end();
  });
  if (!pinned_key_present) return PinDecision::Reject;
  // A matching key alone does not earn Accept: with an unverified chain the answer is the same as
  // when no pin applies.
  return chain_verified ? PinDecision::Accept : PinDecision::NoPinApplies;
}

std::optional<std::string> curl_pinned_public_key(std::span<const CertificatePin> pins,
                                                  std::string_view host) {
  const auto applicable = applicable_pins(pins, host);
  if (applicable.empty()) return std::nullopt;
  std::string value;
  for (const PinValue& pin : applicable) {
    if (pin.kind != PinValue::kSpkiSha256) continue;
    // libcurl takes several hashes in one string, separated by semicolons, and accepts a key that
    // matches one of them.
    if (!value.empty()) value += ';';
    value += pin_text(pin);
  }
  if (value.empty()) {
    // Only pins of kinds that never match: a value no key hashes to, so the handshake is refused.
    value = pin_text(PinValue{});
  }
  return value;
}

}  // namespace lumo::http
