/*
 * Answers the 401 and 407 challenges of servers and proxies. ExchangeAuth::on_challenge parses the
 * challenge headers, picks one challenge and, on the first attempt, tries a stored credential;
 * otherwise it hands its caller a question whose answer comes back through on_answer. Both paths
 * go through answer_challenge, which builds a copy of the request with a fresh authorization
 * header. The credential used stays pending in ExchangeAuth until on_head_delivered sees a status,
 * and only then enters the CredentialStore, whose entries a mutex guards.
 */
#include "lumo/http/auth.hpp"

#include <glib.h>
#include <sys/random.h>

#include <algorithm>
#include <chrono>

#include "lumo/base/c_ptr.hpp"
#include "lumo/base/log.hpp"
#include "lumo/base/text.hpp"
#include "lumo/base/utf8.hpp"
#include "lumo/http/url.hpp"

namespace lumo::http {
namespace {

constexpr std::string_view kTarget = "lumo_part_http::auth";

// The length of the White_Space character that starts at `pos`, or 0 when there is none.
std::size_t white_space_at(std::string_view s, std::size_t pos) {
  // An invalid sequence counts as no white space, so the token scan in parse_auth_challenges steps
  // over it byte by byte.
  const utf8::Decoded d = utf8::decode(s, pos);
  return d.valid && text::is_white_space(d.code_point) ? d.length : 0;
}

std::string_view trim(std::string_view s) {
  return text::trim_unicode(s);
}

AuthScheme scheme_of(std::string_view token) {
  if (text::ascii_iequals(token, "basic")) return AuthScheme::Basic;
  if (text::ascii_iequals(token, "bearer")) return AuthScheme::Bearer;
  if (text::ascii_iequals(token, "digest")) return AuthScheme::Digest;
  if (text::ascii_iequals(token, "ntlm")) return AuthScheme::Ntlm;
  if (text::ascii_iequals(token, "negotiate")) return AuthScheme::Negotiate;
  return AuthScheme::Other;
}

// Splits at the first '=' only, so later ones stay in the value: nonce="a=b" gives the name nonce
// and the value a=b. Names are lowered here because AuthChallenge::param compares them exactly.
// Text without '=' or with nothing before it is kept whole under the name token68.
AuthParam parse_param(std::string_view text) {
  const auto eq = text.find('=');
  if (eq != std::string_view::npos) {
    std::string name = text::ascii_lower(trim(text.substr(0, eq)));
    if (!name.empty()) {
      std::string_view raw = trim(text.substr(eq + 1));
      std::string value;
      // The size check keeps a single quote character from counting as both the opening and the
      // closing one.
      if (raw.size() >= 2 && raw.front() == '"' && raw.back() == '"') {
        raw = raw.substr(1, raw.size() - 2);
        for (std::size_t i = 0; i < raw.size(); ++i) {
          // Moves on to the escaped character, which is then copied as it is: a\"b becomes a"b.
          if (raw[i] == '\\' && i + 1 < raw.size())
            ++i;
          else if (raw[i] == '\\')
            continue;  // a lone trailing backslash is dropped
          value += raw[i];
        }
      } else {
        value = std::string(raw);
      }
      return AuthParam{std::move(name), std::move(value)};
    }
  }
  return AuthParam{"token68", std::string(text)};
}

// Splits at commas outside quoted strings; quotes and backslashes stay in the segments.
std::vector<std::string_view> split_segments(std::string_view value) {
  // For example, Basic realm="a, b", Digest nonce="c" gives two segments, because the first comma
  // lies inside quotes. A quote that is never closed makes the rest of the value one segment.
  std::vector<std::string_view> segments;
  bool quoted = false;
  std::size_t start = 0;
  for (std::size_t i = 0; i < value.size(); ++i) {
    const char c = value[i];
    if (quoted && c == '\\') {
      ++i;  // the escaped character never ends anything
    } else if (c == '"') {
      quoted = !quoted;
    } else if (c == ',' && !quoted) {
      segments.push_back(value.substr(start, i - start));
      start = i + 1;
    }
  }
  // What follows the last comma is a segment too, even when empty; parse_auth_challenges skips
  // blank ones.
  segments.push_back(value.substr(std::min(start, value.size())));
  return segments;
}

// Compares whole list items, so auth-int alone does not match, while "auth-int, auth" does on the
// second pass. Without a comma, substr takes the whole rest.
bool offers_qop_auth(std::string_view qop) {
  while (true) {
    const auto comma = qop.find(',');
    if (trim(qop.substr(0, comma)) == "auth") return true;
    if (comma == std::string_view::npos) return false;
    qop.remove_prefix(comma + 1);
  }
}

const char* scheme_word(AuthScheme scheme) {
  switch (scheme) {
    case AuthScheme::Basic: return "Basic";
    case AuthScheme::Bearer: return "Bearer";
    case AuthScheme::Digest: return "Digest";
    case AuthScheme::Ntlm: return "NTLM";
    case AuthScheme::Negotiate: return "Negotiate";
    case AuthScheme::Other: break;
  }
  return "other";
}

// Shared by the whole process and atomic, so exchanges on different threads draw different
// numbers.
std::atomic<std::uint64_t> g_digest_counter{1};

}  // namespace

// `name` must be given in lower case, as parse_param stores it. When a parameter is repeated, the
// first one wins.
std::optional<std::string_view> AuthChallenge::param(std::string_view name) const {
  for (const AuthParam& p : params) {
    if (p.name == name) return std::string_view(p.value);
  }
  return std::nullopt;
}

// Appends to `out`, keeping what is there. A comma separates both challenges and parameters, so
// the first word of a segment decides: with '=' in it the segment is a parameter, without it a new
// challenge. Digest realm="x", nonce="y", Basic realm="z" thus gives a Digest challenge with two
// parameters and a Basic one with one.
void parse_auth_challenges(std::string_view value, std::vector<AuthChallenge>& out) {
  AuthChallenge* current = nullptr;
  for (std::string_view segment : split_segments(value)) {
    segment = trim(segment);
    if (segment.empty()) continue;
    std::size_t token_end = 0;
    while (token_end < segment.size() && white_space_at(segment, token_end) == 0) ++token_end;
    const std::string_view token = segment.substr(0, token_end);
    if (token.find('=') != std::string_view::npos) {
      // A parameter that comes before any scheme in this header value belongs to no challenge and
      // is dropped.
      if (current != nullptr) current->params.push_back(parse_param(segment));
      continue;
    }
    AuthChallenge challenge;
    challenge.scheme = scheme_of(token);
    challenge.scheme_token = std::string(token);
    const std::string_view rest = trim(segment.substr(token_end));
    if (!rest.empty()) challenge.params.push_back(parse_param(rest));
    out.push_back(std::move(challenge));
    // Taken anew after each push_back, since growth of the vector may move its elements and leave
    // an older pointer dangling.
    current = &out.back();
  }
}

// Several headers of the same name add to one list, in header order. Each is parsed by its own
// call, so a parameter never attaches to a challenge of an earlier header.
std::vector<AuthChallenge> response_challenges(const Headers& headers, bool proxy) {
  const std::string_view name = proxy ? "proxy-authenticate" : "www-authenticate";
  std::vector<AuthChallenge> challenges;
  for (const auto& [header, value] : headers) {
    if (header_name_equals(header, name)) parse_auth_challenges(value, challenges);
  }
  return challenges;
}

// Schemes of rank 0 can still be chosen, but only when no higher one is offered.
int challenge_rank(AuthScheme scheme) {
  switch (scheme) {
    case AuthScheme::Digest: return 3;
    case AuthScheme::Basic: return 2;
    case AuthScheme::Bearer: return 1;
    default: return 0;
  }
}

// With `token_schemes_only`, only Bearer and unrecognised schemes remain candidates. The result is
// a copy, so it does not depend on the list's lifetime.
std::optional<AuthChallenge> choose_challenge(std::span<const AuthChallenge> challenges,
                                              bool token_schemes_only) {
  const AuthChallenge* best = nullptr;
  for (const AuthChallenge& c : challenges) {
    if (token_schemes_only && (c.scheme == AuthScheme::Basic || c.scheme == AuthScheme::Digest ||
                               c.scheme == AuthScheme::Ntlm || c.scheme == AuthScheme::Negotiate)) {
      continue;
    }
    // Because of >=, the later of two equally ranked challenges wins: of two Digest challenges the
    // second is taken.
    if (best == nullptr || challenge_rank(c.scheme) >= challenge_rank(best->scheme)) best = &c;
  }
  if (best == nullptr) return std::nullopt;
  return *best;
}

ChallengeContext make_challenge_context(const Url& current, const AuthChallenge& challenge,
                                        bool proxy, std::uint32_t attempt) {
  ChallengeContext context;
  context.url = current.str();
  if (!current.host().empty()) context.host = current.host();
  context.port = current.port_or_default();
  // A challenge without a realm leaves it unset, which CredentialStore treats as different from an
  // empty realm.
  if (auto realm = challenge.param("realm")) context.realm = std::string(*realm);
  context.scheme = challenge.scheme;
  context.proxy = proxy;
  context.attempt = attempt;
  return context;
}

// Two digits per byte, high half first: the byte 0x3F gives "3f".
std::string hex(std::span<const unsigned char> bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (const unsigned char b : bytes) {
    out += kDigits[b >> 4];
    out += kDigits[b & 0x0F];
  }
  return out;
}

std::string base64(std::string_view bytes) {
  // GLib allocates the encoded text, so it is released with g_free after the copy is made.
  const lumo::CPtr<gchar, g_free> encoded{
      g_base64_encode(reinterpret_cast<const guchar*>(bytes.data()), bytes.size())};
  return std::string(encoded.get());
}

std::string basic_authorization(std::string_view user, std::string_view password) {
  std::string pair;
  // Reserving the exact size keeps the appends from moving the pair to another buffer, which the
  // wipe below would not reach.
  pair.reserve(user.size() + 1 + password.size());
  pair.append(user).append(":").append(password);
  std::string value = "Basic " + base64(pair);
  // The pair is a secret: do not leave it in freed memory.
  std::fill(pair.begin(), pair.end(), '\0');
  return value;
}

// The algorithm name is matched in any letter case. For any other name, such as MD5-sess, the
// result is none, which makes digest_authorization give up and the challenge go unanswered.
std::optional<std::string> digest_hash(std::string_view algorithm, std::string_view text) {
  const std::string name = text::ascii_upper(algorithm);
  GChecksumType type;
  if (name == "MD5") {
    type = G_CHECKSUM_MD5;
  } else if (name == "SHA-256") {
    type = G_CHECKSUM_SHA256;
  } else {
    return std::nullopt;
  }
  const lumo::CPtr<GChecksum, g_checksum_free> checksum{g_checksum_new(type)};
  g_checksum_update(checksum.get(), reinterpret_cast<const guchar*>(text.data()),
                    static_cast<gssize>(text.size()));
  return std::string(g_checksum_get_string(checksum.get()));  // lower-case hex
}

std::string digest_uri(const Url& url) {
  std::string uri = url.path();
  if (url.query()) uri += "?" + *url.query();
  return uri;
}

std::string next_cnonce() {
  const std::uint64_t counter = g_digest_counter.fetch_add(1, std::memory_order_relaxed);
  const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  // A system clock set before 1970 gives a negative count, which is raised to 0.
  const auto nanos = std::max<std::int64_t>(
      0, std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch).count());
  // Random bytes make the value unpredictable; the counter keeps it unique when they are missing.
  unsigned char random[16] = {};
  // GRND_NONBLOCK makes the call fail instead of waiting while the kernel's random source is not
  // ready. After a failed or short read the array is zeroed, and the counter and time alone vary
  // the text.
  if (::getrandom(random, sizeof random, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof random)) {
    std::fill(std::begin(random), std::end(random), 0);
  }
  const std::string text =
      std::to_string(counter) + ":" + std::to_string(nanos) + ":" + hex(random);
  // The dereference needs no check because digest_hash knows SHA-256. Of the 64 hex digits the
  // first 16 are kept.
  return digest_hash("SHA-256", text)->substr(0, 16);
}

// Hashes user:realm:password and method:uri, then joins both results with the nonce for the final
// hash. None when the realm or nonce is missing or the algorithm is unknown. The hashes take the
// values unescaped, as parse_param left them; escaping happens only when the header is written.
std::optional<std::string> digest_authorization(const AuthChallenge& challenge,
                                                std::string_view method, std::string_view uri,
                                                std::string_view user, std::string_view password,
                                                std::string_view cnonce) {
  const auto realm = challenge.param("realm");
  const auto nonce = challenge.param("nonce");
  if (!realm || !nonce) return std::nullopt;
  const std::string_view algorithm = challenge.param("algorithm").value_or("MD5");
  const auto join = [](std::initializer_list<std::string_view> parts) {
    std::string text;
    bool first = true;
    for (const std::string_view p : parts) {
      if (!first) text += ':';
      first = false;
      text += p;
    }
    return text;
  };
  std::string a1 = join({user, *realm, password});
  const auto ha1 = digest_hash(algorithm, a1);
  // The text holds the password, so it is overwritten before either way out of the function.
  std::fill(a1.begin(), a1.end(), '\0');
  // This one check covers the later hashes too: they use the same algorithm, so they have a value
  // whenever this one does.
  if (!ha1) return std::nullopt;
  const auto ha2 = digest_hash(algorithm, join({method, uri}));
  const auto qop = challenge.param("qop");
  const bool with_qop = qop && offers_qop_auth(*qop);
  // The same text goes into the hash and into the nc parameter, and the two must agree for the
  // server to reach the same response.
  constexpr std::string_view kNc = "00000001";
  const auto response =
      with_qop ? digest_hash(algorithm, join({*ha1, *nonce, kNc, cnonce, "auth", *ha2}))
               : digest_hash(algorithm, join({*ha1, *nonce, *ha2}));

  // Quoted values are written as quoted strings: a quote or backslash in a user name or in a value
  // the server sent is escaped, and line breaks are dropped, so no value can add or end a
  // parameter.
  const auto quoted = [](std::string_view text) {
    std::string out = "\"";
    for (const char c : text) {
      if (c == '\r' || c == '\n' || c == '\0') continue;
      if (c == '"' || c == '\\') out += '\\';
      out += c;
    }
    out += '"';
    return out;
  };
  std::string value = "Digest username=" + quoted(user);
  value.append(", realm=").append(quoted(*realm)).append(", nonce=").append(quoted(*nonce));
  // The algorithm is written unquoted as the server spelled it. Having passed digest_hash, it can
  // only be MD5 or SHA-256 in some letter case.
  value.append(", uri=").append(quoted(uri)).append(", algorithm=").append(algorithm);
  value.append(", response=\"").append(*response).append("\"");
  if (with_qop)
    value.append(", qop=auth, nc=").append(kNc).append(", cnonce=").append(quoted(cnonce));
  if (const auto opaque = challenge.param("opaque"))
    value.append(", opaque=").append(quoted(*opaque));
  return value;
}

AuthOutcome answer_challenge(const HttpRequest& request, const Url& current,
                             const AuthChallenge& challenge, const ChallengeContext& context,
                             const HandlerAnswer& answer) {
  std::optional<std::string> value;
  switch (answer.kind) {
    case HandlerAnswer::Kind::Cancel: return HttpError::cancelled();
    // A bearer token travels in the answer's password field.
    case HandlerAnswer::Kind::Bearer: value = "Bearer " + answer.password; break;
    case HandlerAnswer::Kind::Credentials:
      if (challenge.scheme == AuthScheme::Digest) {
        value = digest_authorization(challenge, method_name(request.method), digest_uri(current),
                                     answer.user, answer.password, next_cnonce());
      } else {
        value = basic_authorization(answer.user, answer.password);
      }
      break;
    default: break;
  }
  // Reached without a value when the answer was of another kind, or when the Digest header could
  // not be built.
  if (!value) {
    log::debug(kTarget, "{} challenge for {} not answered", scheme_word(challenge.scheme),
               current.origin());
    return AuthUnanswered{};
  }
  const std::string_view header = context.proxy ? "Proxy-Authorization" : "Authorization";
  // Works on a copy, leaving the caller's request as it was. The credential is filed under the
  // origin and realm that asked for it, the key by which the store finds it later.
  AuthRetry retry{request, PendingCredential{current.origin(), context.realm, answer}};
  // Removes a header left from an earlier attempt or set by the caller, so exactly one is sent.
  std::erase_if(retry.request.headers,
                [&](const Header& h) { return header_name_equals(h.first, header); });
  retry.request.headers.emplace_back(std::string(header), std::move(*value));
  log::debug(kTarget, "answering the {} challenge of {} (attempt {})",
             scheme_word(challenge.scheme), current.origin(), context.attempt + 1);
  return retry;
}

// Both origin and realm must match, and an absent realm matches only an absent one. The answer is
// copied out, so it stays usable after the lock is released.
std::optional<HandlerAnswer> CredentialStore::find(std::string_view origin,
                                                   const std::optional<std::string>& realm) const {
  std::lock_guard lock(mutex_);
  for (const Entry& e : entries_) {
    if (e.origin == origin && e.realm == realm) return e.answer;
  }
  return std::nullopt;
}

void CredentialStore::remember(std::string origin, std::optional<std::string> realm,
                               HandlerAnswer answer) {
  std::lock_guard lock(mutex_);
  // Dropping the old entry first keeps at most one answer per origin and realm.
  std::erase_if(entries_, [&](const Entry& e) { return e.origin == origin && e.realm == realm; });
  entries_.push_back(Entry{std::move(origin), std::move(realm), std::move(answer)});
}

std::size_t CredentialStore::size() const {
  std::lock_guard lock(mutex_);
  return entries_.size();
}

void settle_pending_credential(CredentialStore& store, std::optional<PendingCredential>& pending,
                               std::uint16_t status) {
  if (!pending) return;
  // Taken out and cleared before the status is looked at, so a credential is settled once and a
  // second call does nothing.
  PendingCredential credential = std::move(*pending);
  pending.reset();
  // Only these two statuses mean refusal. Any other, even 404 or 500, counts as acceptance and
  // stores the credential.
  if (status == 401 || status == 407) {
    log::debug(kTarget, "credentials for {} refused (status {})", credential.origin, status);
    return;
  }
  log::debug(kTarget, "credentials for {} accepted", credential.origin);
  store.remember(std::move(credential.origin), std::move(credential.realm),
                 std::move(credential.answer));
}

// Turns an outcome into the exchange's next step. Only a retry counts as an attempt; an unanswered
// challenge becomes DeliverResponse, so the caller receives the 401 or 407 itself.
AuthDecision ExchangeAuth::take(AuthOutcome outcome) {
  if (auto* retry = std::get_if<AuthRetry>(&outcome)) {
    ++attempts_;
    // Copied, not moved, because the retry returned below still carries its credential.
    pending_ = retry->credential;
    return std::move(*retry);
  }
  if (auto* error = std::get_if<HttpError>(&outcome)) return std::move(*error);
  return DeliverResponse{};
}

AuthDecision ExchangeAuth::on_challenge(const HttpRequest& request, const Url& current,
                                        const ResponseHead& head, const CredentialStore& store,
                                        bool token_schemes_only, bool has_handler) {
  if (head.status != 401 && head.status != 407) return DeliverResponse{};
  // Bounds the exchange: once kMaxAttempts retries were made, the next challenge is delivered as
  // an ordinary response.
  if (declined_ || attempts_ >= kMaxAttempts) return DeliverResponse{};
  const bool proxy = head.status == 407;
  const auto challenges = response_challenges(head.headers, proxy);
  auto chosen = choose_challenge(challenges, token_schemes_only);
  if (!chosen) return DeliverResponse{};
  ChallengeContext context = make_challenge_context(current, *chosen, proxy, attempts_);
  // The store is consulted only for the first challenge. Later ones follow a refused attempt, and
  // looking again could return the same refused credential without end.
  if (attempts_ == 0) {
    if (auto stored = store.find(current.origin(), context.realm)) {
      return take(answer_challenge(request, current, *chosen, context, *stored));
    }
  }
  if (!has_handler) return DeliverResponse{};
  // Context and challenge travel inside the question, so the caller must keep it and pass it back
  // to on_answer.
  return AskCredentialHandler{std::move(context), std::move(*chosen)};
}

// `current` must still be the URL that sent the challenge: its path goes into the Digest hash and
// its origin becomes the credential's key.
AuthDecision ExchangeAuth::on_answer(const HttpRequest& request, const Url& current,
                                     const AskCredentialHandler& asked,
                                     const HandlerAnswer& answer) {
  return take(answer_challenge(request, current, asked.challenge, asked.context, answer));
}

void ExchangeAuth::on_head_delivered(CredentialStore& store, std::uint16_t status) {
  settle_pending_credential(store, pending_, status);
}

}  // namespace lumo::http
