#pragma once
// HTTP authentication: reading WWW-Authenticate and Proxy-Authenticate challenges, choosing one,
// building the Authorization (or Proxy-Authorization) value for Basic, Bearer and Digest (MD5 and
// SHA-256, with or without qop=auth, with opaque), and the client's store of accepted credentials.
//
// The exchange driver uses these pieces on a 401/407 head:
//
//   auto challenges = response_challenges(head.headers, proxy);
//   auto chosen = choose_challenge(challenges, token_schemes_only);
//   ... find a stored answer or ask the credential handler ...
//   auto outcome = answer_challenge(request, url, *chosen, context, answer);
//
// and settles the pending credential with the next head it delivers (`settle_pending_credential`),
// so a credential enters the store only once a request made with it was not refused again. Nothing
// here logs a user name, password, token or header value.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "lumo/http/client.hpp"
#include "lumo/http/types.hpp"

namespace lumo::http {

class Url;

enum class AuthScheme : std::uint8_t { Basic, Bearer, Digest, Ntlm, Negotiate, Other };

struct AuthParam {
  std::string name;   // ASCII lower case
  std::string value;  // unquoted and unescaped

  friend bool operator==(const AuthParam&, const AuthParam&) = default;
};

struct AuthChallenge {
  AuthScheme scheme = AuthScheme::Other;
  std::string scheme_token;  // the scheme as written in the header
  std::vector<AuthParam> params;

  // The value of the first parameter called `name` (lower case).
  [[nodiscard]] std::optional<std::string_view> param(std::string_view name) const;
  friend bool operator==(const AuthChallenge&, const AuthChallenge&) = default;
};

// Appends the challenges of one header value to `out`. Commas inside quoted strings do not split;
// text that is no name=value pair becomes a parameter named "token68"; never fails.
void parse_auth_challenges(std::string_view value, std::vector<AuthChallenge>& out);

// The challenges of every WWW-Authenticate header (Proxy-Authenticate when `proxy`), in header
// order.
[[nodiscard]] std::vector<AuthChallenge> response_challenges(const Headers& headers, bool proxy);

// Digest 3, Basic 2, Bearer 1, others 0.
[[nodiscard]] int challenge_rank(AuthScheme scheme);

// The highest-ranked eligible challenge, the later one on a tie; with `token_schemes_only` (the
// transport answers the standard schemes itself) Basic, Digest, NTLM and Negotiate are not
// eligible.
[[nodiscard]] std::optional<AuthChallenge> choose_challenge(
    std::span<const AuthChallenge> challenges, bool token_schemes_only);

// What the credential handler is told about a challenge.
struct ChallengeContext {
  std::string url;
  std::optional<std::string> host;
  std::optional<std::uint16_t> port;  // the URL's, else the scheme's default
  std::optional<std::string> realm;   // the chosen challenge's "realm"
  AuthScheme scheme = AuthScheme::Other;
  bool proxy = false;         // a 407 challenge
  std::uint32_t attempt = 0;  // 0 for the first challenge of the exchange
};

[[nodiscard]] ChallengeContext make_challenge_context(const Url& current,
                                                      const AuthChallenge& challenge, bool proxy,
                                                      std::uint32_t attempt);

// Two lower-case hexadecimal digits per byte.
[[nodiscard]] std::string hex(std::span<const unsigned char> bytes);
// Standard Base64 with padding.
[[nodiscard]] std::string base64(std::string_view bytes);
// "Basic " + Base64(user ":" password).
[[nodiscard]] std::string basic_authorization(std::string_view user, std::string_view password);
// Lower-case hex of MD5 ("MD5") or SHA-256 ("SHA-256") of `text`; the name is compared in ASCII
// upper case; any other algorithm gives none.
[[nodiscard]] std::optional<std::string> digest_hash(std::string_view algorithm,
                                                     std::string_view text);

// The Digest "uri": the URL's path, with "?" and the query when it has one.
[[nodiscard]] std::string digest_uri(const Url& url);

// A fresh client nonce: 16 lower-case hex digits, never the same twice in a process.
[[nodiscard]] std::string next_cnonce();

// The Digest Authorization value for `challenge`, or none when it cannot be answered (no realm or
// nonce, an algorithm other than MD5 and SHA-256). `cnonce` is used when the challenge offers
// qop=auth.
[[nodiscard]] std::optional<std::string> digest_authorization(
    const AuthChallenge& challenge, std::string_view method, std::string_view uri,
    std::string_view user, std::string_view password, std::string_view cnonce);

// A credentialed retry waiting for its verdict: the origin and realm it answered, and the answer.
struct PendingCredential {
  std::string origin;
  std::optional<std::string> realm;
  HandlerAnswer answer;
};

// The retry to submit: the current request with its Authorization (or Proxy-Authorization) header
// replaced, and the credential it carries.
struct AuthRetry {
  HttpRequest request;
  PendingCredential credential;
};
// Deliver the stored 401/407 response as it is.
struct AuthUnanswered {};
// The answer to a challenge: a retry, a failure (Cancelled), or the response stays the answer.
using AuthOutcome = std::variant<AuthRetry, HttpError, AuthUnanswered>;

// Answers `challenge` of the response to `request` (whose effective URL is `current`) with
// `answer`: Cancel fails with Cancelled; Bearer sends its token whatever the scheme; Credentials
// answer a Digest challenge with Digest and every other scheme with Basic; anything else, or a
// Digest challenge that cannot be answered, leaves the response as it is. The caller counts the
// attempt.
[[nodiscard]] AuthOutcome answer_challenge(const HttpRequest& request, const Url& current,
                                           const AuthChallenge& challenge,
                                           const ChallengeContext& context,
                                           const HandlerAnswer& answer);

// The per-exchange side of authentication, which the exchange driver keeps in the exchange's state:
// the attempt count (never reset; at most three credentialed retries), the declined flag and the
// pending credential of the last retry.
//
//   on a 401/407 head kept by the redirect step:  decision = auth.on_challenge(...)
//   when the credential handler answers:          decision = auth.on_answer(...)
//   when a head is delivered to the caller:       auth.on_head_delivered(store, status)
//
// A decision is a retry to resubmit (already counted), a failure (Cancelled), a request to ask the
// credential handler, or DeliverResponse: the 401/407 response is the exchange's response.
struct AskCredentialHandler {
  ChallengeContext context;
  AuthChallenge challenge;
};
struct DeliverResponse {};
using AuthDecision = std::variant<AuthRetry, HttpError, AskCredentialHandler, DeliverResponse>;

class CredentialStore;

class ExchangeAuth {
 public:
  static constexpr std::uint32_t kMaxAttempts = 3;

  // A response head that the redirect step kept. Anything but 401 and 407, a declined exchange or
  // an exhausted attempt count, or no usable challenge: DeliverResponse. At the first challenge the
  // store is asked for the origin and realm; later challenges, and a first one the store cannot
  // answer, go to the handler when there is one.
  [[nodiscard]] AuthDecision on_challenge(const HttpRequest& request, const Url& current,
                                          const ResponseHead& head, const CredentialStore& store,
                                          bool token_schemes_only, bool has_handler);
  // The credential handler's answer to `asked`.
  [[nodiscard]] AuthDecision on_answer(const HttpRequest& request, const Url& current,
                                       const AskCredentialHandler& asked,
                                       const HandlerAnswer& answer);
  // A head reaches the caller: the pending credential is kept (status other than 401/407) or
  // dropped.
  void on_head_delivered(CredentialStore& store, std::uint16_t status);
  // Credentials were declined for this exchange: later 401/407 responses are delivered as they are.
  void decline() { declined_ = true; }

  [[nodiscard]] std::uint32_t attempts() const { return attempts_; }
  [[nodiscard]] const std::optional<PendingCredential>& pending() const { return pending_; }

 private:
  AuthDecision take(AuthOutcome outcome);

  std::uint32_t attempts_ = 0;
  bool declined_ = false;
  std::optional<PendingCredential> pending_;
};

// Accepted credentials by origin and realm; per client, never written anywhere.
class CredentialStore {
 public:
  // The answer stored for exactly this origin and realm (an entry without realm matches only a
  // challenge without realm).
  [[nodiscard]] std::optional<HandlerAnswer> find(std::string_view origin,
                                                  const std::optional<std::string>& realm) const;
  // Replaces the entry of the same origin and realm.
  void remember(std::string origin, std::optional<std::string> realm, HandlerAnswer answer);
  [[nodiscard]] std::size_t size() const;

 private:
  struct Entry {
    std::string origin;
    std::optional<std::string> realm;
    HandlerAnswer answer;
  };
  mutable std::mutex mutex_;
  std::vector<Entry> entries_;
};

// Settles the pending credential with the status of the head being delivered: a status other than
// 401 and 407 moves it into the store, 401 and 407 discard it. Leaves `pending` empty.
void settle_pending_credential(CredentialStore& store, std::optional<PendingCredential>& pending,
                               std::uint16_t status);

}  // namespace lumo::http
