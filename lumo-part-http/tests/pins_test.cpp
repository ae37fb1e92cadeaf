#include "lumo/http/pins.hpp"

#include <curl/curl.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "curl_internal.hpp"
#include "servers_ws_process.hpp"

namespace lumo::http {
namespace {

using testing::LocalServer;
using testing::read_text;
using testing::run;
using testing::ScratchDir;
using testing::script_path;

PinValue pin_of(unsigned char fill) {
  PinValue p;
  p.hash.fill(fill);
  return p;
}

std::span<const unsigned char> bytes(const std::string& s) {
  return {reinterpret_cast<const unsigned char*>(s.data()), s.size()};
}

TEST(PinHosts, MatchesExactNamesAndWildcardsBelowADomain) {
  struct Case {
    std::string_view pattern;
    std::string_view host;
    bool expected;
  };
  const Case cases[] = {
      {"api.example.com", "api.example.com", true},  {"api.example.com", "API.Example.COM", true},
      {"api.example.com", "www.example.com", false}, {"*.example.com", "a.example.com", true},
      {"*.example.com", "a.b.example.com", true},    {"*.example.com", "example.com", false},
      {"*.example.com", "badexample.com", false},    {"*.example.com", ".example.com", false},
      {"API.example.com", "api.example.com", false},  // patterns are used as stored
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.pattern) + " / " + std::string(c.host));
    EXPECT_EQ(host_matches(c.pattern, c.host), c.expected);
  }
}

TEST(PinHosts, ApplicablePinsStopAtAnUnpinnedEntry) {
  const std::vector<CertificatePin> pins = {
      {"a.example.com", pin_of(1)},
      {"open.example.com", std::nullopt},
      {"*.example.com", pin_of(2)},
      {"a.example.com", pin_of(3)},
  };
  EXPECT_EQ(applicable_pins(pins, "a.example.com"),
            (std::vector<PinValue>{pin_of(1), pin_of(2), pin_of(3)}));
  EXPECT_EQ(applicable_pins(pins, "b.example.com"), (std::vector<PinValue>{pin_of(2)}));
  EXPECT_TRUE(applicable_pins(pins, "open.example.com").empty());
  EXPECT_TRUE(applicable_pins(pins, "example.com").empty());
  EXPECT_EQ(curl_pinned_public_key(pins, "b.example.com"), pin_text(pin_of(2)));
  EXPECT_EQ(curl_pinned_public_key(pins, "A.example.com"),
            pin_text(pin_of(1)) + ";" + pin_text(pin_of(2)) + ";" + pin_text(pin_of(3)));
  EXPECT_FALSE(curl_pinned_public_key(pins, "other.org"));
  // Pins of an unknown kind never match: the option then names a key nobody has.
  PinValue odd = pin_of(7);
  odd.kind = 2;
  const std::vector<CertificatePin> odd_only = {{"x.org", odd}};
  EXPECT_EQ(curl_pinned_public_key(odd_only, "x.org"), pin_text(PinValue{}));
}

TEST(PinText, ReadsAndWritesTheSha256Form) {
  const std::string text = "sha256//" + std::string(43, 'A') + "=";
  ASSERT_TRUE(parse_pin(text));
  EXPECT_EQ(*parse_pin(text), PinValue{});
  EXPECT_EQ(pin_text(pin_of(0xFF)), "sha256//" + std::string(42, '/') + "8=");
  EXPECT_EQ(parse_pin(pin_text(pin_of(0x5A))), pin_of(0x5A));
  for (const std::string& bad :
       {std::string("sha1//") + std::string(43, 'A') + "=", "sha256//" + std::string(44, 'A'),
        std::string("sha256//AAAA"), "sha256//" + std::string(42, 'A') + "==", std::string("")}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(parse_pin(bad));
  }
}

TEST(SpkiHash, RefusesMalformedDer) {
  struct Case {
    const char* what;
    std::vector<unsigned char> der;
  };
  const Case cases[] = {
      {"empty", {}},
      {"not a sequence", {0x31, 0x02, 0x30, 0x00}},
      {"outer content too short", {0x30, 0x01, 0x00}},
      {"indefinite length", {0x30, 0x80, 0x30, 0x00, 0x00, 0x00}},
      {"five length bytes", {0x30, 0x85, 0x00, 0x00, 0x00, 0x00, 0x04, 0x30, 0x02, 0x00, 0x00}},
      {"length past the end", {0x30, 0x04, 0x30, 0x05, 0x02, 0x01}},
      {"tbs without enough elements",
       {0x30, 0x09, 0x30, 0x07, 0x02, 0x01, 0x01, 0x30, 0x00, 0x30, 0x00}},
      {"spki not a sequence",
       {0x30, 0x0F, 0x30, 0x0D, 0x02, 0x01, 0x01, 0x30, 0x00, 0x30, 0x00, 0x30, 0x00, 0x30, 0x00,
        0x04, 0x00}},
      {"spki length past the tbs",
       {0x30, 0x10, 0x30, 0x0D, 0x02, 0x01, 0x01, 0x30, 0x00, 0x30, 0x00, 0x30, 0x00, 0x30, 0x00,
        0x30, 0x01, 0x00}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_FALSE(spki_pin_hash(c.der));
  }
  // The smallest shape the walk accepts: five empty elements, then an SPKI sequence.
  // The smallest shape the walk accepts, with and without the explicit version in front.
  const std::vector<unsigned char> minimal = {0x30, 0x0F, 0x30, 0x0D, 0x02, 0x01, 0x01, 0x30, 0x00,
                                              0x30, 0x00, 0x30, 0x00, 0x30, 0x00, 0x30, 0x00};
  const std::vector<unsigned char> versioned = {0x30, 0x14, 0x30, 0x12, 0xA0, 0x03, 0x02, 0x01,
                                                0x02, 0x02, 0x01, 0x01, 0x30, 0x00, 0x30, 0x00,
                                                0x30, 0x00, 0x30, 0x00, 0x30, 0x00};
  // The SPKI element is the last two bytes: 30 00.
  const Sha256 empty_sequence_hash = *spki_pin_hash(minimal);
  EXPECT_EQ(spki_pin_hash(versioned), empty_sequence_hash);
  EXPECT_EQ(pin_text(PinValue{1, empty_sequence_hash}),
            "sha256//" + std::string("5PYNCqbX89O2pklLHIYbmfZJxvnsUauvIBsg8pcyfJU="));
  // Long-form lengths (one to four bytes) are read.
  const std::vector<unsigned char> long_form = {0x30, 0x81, 0x13, 0x30, 0x84, 0x00, 0x00, 0x00,
                                                0x0D, 0x02, 0x01, 0x01, 0x30, 0x00, 0x30, 0x00,
                                                0x30, 0x00, 0x30, 0x00, 0x30, 0x00};
  EXPECT_EQ(spki_pin_hash(long_form), empty_sequence_hash);
}

// Two key pairs and certificates made by openssl for this test run: a CA-signed leaf for 127.0.0.1
// and an unrelated self-signed one, each with the SHA-256 of its public key as openssl computes it.
class PinCertificates : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new ScratchDir();
    const std::string d = dir_->path().string();
    const std::string quiet = " >/dev/null 2>&1";
    const bool ok =
        run("cd " + d +
            " && openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.pem -days 2"
            " -subj /CN=lumo-test-ca -addext basicConstraints=critical,CA:TRUE" +
            quiet +
            " && openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout a.key"
            " -out a.csr -subj /CN=127.0.0.1" +
            quiet +
            " && printf 'subjectAltName=IP:127.0.0.1\\n' > san.ext"
            " && openssl x509 -req -in a.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 2"
            " -extfile san.ext -out a.pem" +
            quiet +
            " && openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes"
            " -keyout b.key -out b.pem -days 2 -subj /CN=127.0.0.1"
            " -addext subjectAltName=IP:127.0.0.1" +
            quiet);
    ASSERT_TRUE(ok) << "openssl could not make the test certificates";
    for (const char* name : {"ca", "a", "b"}) {
      const std::string n = name;
      ASSERT_TRUE(run("cd " + d + " && openssl x509 -in " + n + ".pem -outform der -out " + n +
                      ".der && openssl x509 -in " + n +
                      ".pem -pubkey -noout | openssl pkey -pubin"
                      " -outform der | openssl dgst -sha256 -binary | base64 > " +
                      n + ".pin"));
    }
    // The server presents its leaf and the CA.
    run("cd " + d + " && cat a.pem ca.pem > a-chain.pem");
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }

  static std::string file(const std::string& name) { return (dir_->path() / name).string(); }
  static std::string der(const std::string& name) { return read_text(file(name + ".der")); }
  static PinValue pin(const std::string& name) {
    std::string b64 = read_text(file(name + ".pin"));
    while (!b64.empty() && (b64.back() == '\n' || b64.back() == '\r')) b64.pop_back();
    return *parse_pin("sha256//" + b64);
  }

  static ScratchDir* dir_;
};
ScratchDir* PinCertificates::dir_ = nullptr;

TEST_F(PinCertificates, HashesTheSubjectPublicKeyInfoLikeOpenssl) {
  for (const char* name : {"ca", "a", "b"}) {  // RSA (long-form lengths) and EC keys
    SCOPED_TRACE(name);
    const auto hash = spki_pin_hash(bytes(der(name)));
    ASSERT_TRUE(hash);
    EXPECT_EQ(*hash, pin(name).hash);
  }
  // A truncated certificate contributes nothing.
  const std::string cut = der("a").substr(0, 100);
  EXPECT_FALSE(spki_pin_hash(bytes(cut)));
}

TEST_F(PinCertificates, DecidesOnTheWholeChain) {
  const std::vector<std::string> chain = {der("a"), "garbage", der("ca")};
  const std::vector<CertificatePin> ca_pinned = {{"127.0.0.1", pin("ca")}};
  const std::vector<CertificatePin> b_pinned = {{"127.0.0.1", pin("b")}};
  const std::vector<CertificatePin> other_host = {{"localhost", pin("b")}};
  const std::vector<CertificatePin> wildcard = {{"*.0.0.1", pin("b")}};
  // The intermediate's key counts.
  EXPECT_EQ(pin_decision(ca_pinned, "127.0.0.1", chain, true), PinDecision::Accept);
  // A match on an unverified chain does not accept by itself.
  EXPECT_EQ(pin_decision(ca_pinned, "127.0.0.1", chain, false), PinDecision::NoPinApplies);
  EXPECT_EQ(pin_decision(b_pinned, "127.0.0.1", chain, true), PinDecision::Reject);
  EXPECT_EQ(pin_decision(other_host, "127.0.0.1", chain, true), PinDecision::NoPinApplies);
  EXPECT_EQ(pin_decision(wildcard, "127.0.0.1", chain, true), PinDecision::Reject);
  EXPECT_EQ(pin_decision(b_pinned, "127.0.0.1", {}, true), PinDecision::Reject);
}

// A libcurl transfer configured as the libcurl transport configures a pinned host: the server's key
// must be one of the pins, else the handshake fails before any request is sent.
CURLcode fetch(const std::string& url, const std::string& ca_file,
               const std::optional<std::string>& pinned, std::string& body) {
  CURL* curl = curl_easy_init();
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_CAINFO, ca_file.c_str());
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, 10000L);
  if (pinned) curl_easy_setopt(curl, CURLOPT_PINNEDPUBLICKEY, pinned->c_str());
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
  curl_easy_setopt(
      curl, CURLOPT_WRITEFUNCTION, +[](char* data, size_t size, size_t n, void* out) -> size_t {
        static_cast<std::string*>(out)->append(data, size * n);
        return size * n;
      });
  const CURLcode code = curl_easy_perform(curl);
  curl_easy_cleanup(curl);
  return code;
}

TEST_F(PinCertificates, AMismatchedPinFailsTheHandshake) {
  LocalServer server(script_path("pins_https_server.py"), {file("a-chain.pem"), file("a.key")});
  ASSERT_NE(server.port(), 0);
  const std::string url = server.url("https", "/");
  struct Case {
    const char* what;
    std::vector<CertificatePin> pins;
    CURLcode expected;
  };
  const Case cases[] = {
      {"no pins", {}, CURLE_OK},
      {"the server's key", {{"127.0.0.1", pin("b")}, {"127.0.0.1", pin("a")}}, CURLE_OK},
      {"another key", {{"127.0.0.1", pin("b")}}, CURLE_SSL_PINNEDPUBKEYNOTMATCH},
      {"pins for another host only", {{"localhost", pin("b")}}, CURLE_OK},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string body;
    EXPECT_EQ(fetch(url, file("ca.pem"), curl_pinned_public_key(c.pins, "127.0.0.1"), body),
              c.expected);
    EXPECT_EQ(body, c.expected == CURLE_OK ? "pinned ok" : "");
  }
  // The transport reports the mismatch as a TLS failure.
  const HttpError error = detail::map_curl_error(
      CURLE_SSL_PINNEDPUBKEYNOTMATCH, curl_easy_strerror(CURLE_SSL_PINNEDPUBKEYNOTMATCH));
  EXPECT_EQ(error.kind(), HttpErrorKind::Tls);
  EXPECT_EQ(error.message(),
            std::string("TLS failure: ") + curl_easy_strerror(CURLE_SSL_PINNEDPUBKEYNOTMATCH));
}

}  // namespace
}  // namespace lumo::http
