/*
 * Checks HTTP authentication without a network, following a challenge from header text to retried
 * request. Header values are parsed into schemes with parameters, one challenge is chosen by rank,
 * and a handler's answer becomes an Authorization or Proxy-Authorization header on a copy of the
 * request. Basic and Digest values are compared as exact text, with a fixed client nonce where the
 * digest must be reproducible. The last test covers what happens afterwards: credentials stay
 * pending until the status of the retry decides whether the store keeps them.
 */
#include "lumo/http/auth.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <thread>
#include <vector>

#include "lumo/base/log.hpp"
#include "lumo/http/url.hpp"

namespace lumo::http {
namespace {

// Starts from an empty list on each call, so challenges of one case cannot mix with those of
// another.
std::vector<AuthChallenge> parse(std::string_view value) {
  std::vector<AuthChallenge> out;
  parse_auth_challenges(value, out);
  return out;
}

HandlerAnswer credentials(std::string user, std::string password) {
  return HandlerAnswer{HandlerAnswer::Kind::Credentials, std::move(user), std::move(password)};
}

TEST(AuthChallenges, ParsesSchemesAndParameters) {
  // The adjacent literals form one header value. Commas inside quotes belong to the value, while
  // the one before Digest starts a new challenge. Backslash escapes are removed: x\"y\\z is read
  // as x"y\z.
  const auto list = parse(R"(Basic realm="a", Digest realm="b, with comma", nonce=n,)"
                          R"( qop="auth-int, auth", opaque="x\"y\\z")");
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].scheme, AuthScheme::Basic);
  EXPECT_EQ(list[0].params, (std::vector<AuthParam>{{"realm", "a"}}));
  EXPECT_EQ(list[1].scheme, AuthScheme::Digest);
  EXPECT_EQ(list[1].params, (std::vector<AuthParam>{{"realm", "b, with comma"},
                                                    {"nonce", "n"},
                                                    {"qop", "auth-int, auth"},
                                                    {"opaque", "x\"y\\z"}}));

  // The scheme is recognised in any letter case, while token must show the spelling the server
  // used.
  struct Case {
    std::string_view value;
    AuthScheme scheme;
    std::string_view token;
    std::vector<AuthParam> params;
  };
  // A parameter splits at its first '=': "abc==" gives the name "abc" and the value "=". Text with
  // no '=' or with nothing before it is kept whole under the name "token68", as "word" and "=x"
  // show.
  const Case cases[] = {
      {"BEARER", AuthScheme::Bearer, "BEARER", {}},
      {"nTlM", AuthScheme::Ntlm, "nTlM", {}},
      {"Negotiate abc==", AuthScheme::Negotiate, "Negotiate", {{"abc", "="}}},
      {"Custom word", AuthScheme::Other, "Custom", {{"token68", "word"}}},
      {"Custom realm=", AuthScheme::Other, "Custom", {{"realm", ""}}},
      {"Custom =x", AuthScheme::Other, "Custom", {{"token68", "=x"}}},
      {"Basic Realm = \"spaced\" ", AuthScheme::Basic, "Basic", {{"realm", "spaced"}}},
      {"Basic realm=\"\"", AuthScheme::Basic, "Basic", {{"realm", ""}}},
      {"Basic realm=\"", AuthScheme::Basic, "Basic", {{"realm", "\""}}},  // one quote is no string
      {"\xC2\xA0 Basic\xE2\x80\x83realm=u \xE3\x80\x80",
       AuthScheme::Basic,
       "Basic",
       {{"realm", "u"}}},  // Unicode white space separates and trims
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    const auto got = parse(c.value);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].scheme, c.scheme);
    EXPECT_EQ(got[0].scheme_token, c.token);
    EXPECT_EQ(got[0].params, c.params);
  }
  // Parameters before any scheme are dropped; empty segments are skipped.
  EXPECT_TRUE(parse("realm=x, , ").empty());
  // Empty segments do not end a challenge, so the realm still belongs to Basic.
  EXPECT_EQ(parse(", ,Basic, ,realm=r")[0].params, (std::vector<AuthParam>{{"realm", "r"}}));
}

TEST(AuthChallenges, ChoosesByRankThenLast) {
  // Field names match in any letter case, and the challenges of several fields form one list in
  // header order.
  const Headers headers = {{"WWW-Authenticate", "Bearer realm=t"},
                           {"Content-Type", "text/plain"},
                           {"www-authenticate", "Basic realm=one, Basic realm=two"},
                           {"Proxy-Authenticate", "Digest realm=p, nonce=n"}};
  const auto server = response_challenges(headers, false);
  // One Bearer and two Basic challenges; the Digest one belongs to the proxy list.
  ASSERT_EQ(server.size(), 3u);
  // Basic ranks above Bearer although Bearer comes first, and between the two equal Basic
  // challenges the later one wins.
  EXPECT_EQ(choose_challenge(server, false)->param("realm"), "two");
  // Transport-side authentication leaves only token schemes.
  EXPECT_EQ(choose_challenge(server, true)->scheme, AuthScheme::Bearer);
  const auto proxy = response_challenges(headers, true);
  ASSERT_EQ(proxy.size(), 1u);
  EXPECT_EQ(choose_challenge(proxy, false)->scheme, AuthScheme::Digest);
  // Digest is not a token scheme, so with transport-side authentication nothing is left to choose.
  EXPECT_FALSE(choose_challenge(proxy, true));
  EXPECT_EQ(choose_challenge(parse("Basic realm=a, Digest realm=b, nonce=n"), false)->scheme,
            AuthScheme::Digest);
  // Unknown schemes can still be chosen and share one rank, so the last is taken.
  EXPECT_EQ(choose_challenge(parse("Custom a=b, Other"), false)->scheme_token, "Other");
  EXPECT_FALSE(choose_challenge({}, false));
}

TEST(AuthHeaders, BasicEncodesUserColonPassword) {
  EXPECT_EQ(basic_authorization("Aladdin", "open sesame"), "Basic QWxhZGRpbjpvcGVuIHNlc2FtZQ==");
  // A colon in the user name is not escaped: the text encoded here is "a:b:", with an empty
  // password after the last colon.
  EXPECT_EQ(basic_authorization("a:b", ""), "Basic YTpiOg==");
  // The two UTF-8 bytes go in unchanged. With the colon they make three bytes, which fill four
  // base64 characters without padding.
  EXPECT_EQ(basic_authorization("\xC3\xBC", ""), "Basic w7w6");
  // Two lower-case digits per byte, with leading zeros kept: 0x0F gives "0f".
  EXPECT_EQ(hex(std::vector<unsigned char>{0x00, 0xAB, 0x0F}), "00ab0f");
  EXPECT_EQ(digest_hash("md5", ""), "d41d8cd98f00b204e9800998ecf8427e");
  EXPECT_EQ(digest_hash("SHA-256", "abc"),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  // An algorithm that is not supported gives no value; it does not fall back to MD5.
  EXPECT_FALSE(digest_hash("MD5-sess", "abc"));
  EXPECT_FALSE(digest_hash("SHA-512-256", "abc"));
}

TEST(AuthHeaders, DigestMatchesReferenceValues) {
  // The worked example of RFC 7616 section 3.9.1, and the same without qop.
  const std::string base =
      R"(Digest realm="http-auth@example.org", nonce="7ypf/xlj9XXwfDPEoM4URrv/xwf94BcCAzFZH4GiTo0v")";
  // The response hash covers the client nonce when qop is used, so it is fixed here to make the
  // result repeatable.
  const std::string cnonce = "f2/wE4q74E6zIJEtWaHKaf5wv/H5QzzpXusqGemxURZJ";
  const std::string fields =
      R"(Digest username="Mufasa", realm="http-auth@example.org", )"
      R"(nonce="7ypf/xlj9XXwfDPEoM4URrv/xwf94BcCAzFZH4GiTo0v", uri="/dir/index.html", )";
  // An empty expected value means that the challenge cannot be answered.
  struct Case {
    std::string challenge;
    std::optional<std::string> expected;
  };
  // The algorithm is echoed in the server's spelling, so "sha-256" stays lower case, and a missing
  // one is written as MD5. From "auth, auth-int" only auth is taken. A bare opaque=o is sent back
  // in quotes. The last three cases give no header: an unsupported algorithm, no realm, no nonce.
  const Case cases[] = {
      {base +
           R"(, qop="auth, auth-int", algorithm=MD5, opaque="FQhe/qaU925kfnzjCev0ciny7QMkPqMAFRtzCUYo5tdS")",
       fields +
           R"(algorithm=MD5, response="8ca523f5e9506fed4657c9700eebdbec", qop=auth, )"
           R"(nc=00000001, cnonce=")" +
           cnonce + R"(", opaque="FQhe/qaU925kfnzjCev0ciny7QMkPqMAFRtzCUYo5tdS")"},
      {base + R"(, qop="auth", algorithm=sha-256)",
       fields +
           R"(algorithm=sha-256, response="753927fa0e85d155564e2e272a28d1802ca10daf4496794697cf8db5856cb6c1", )"
           R"(qop=auth, nc=00000001, cnonce=")" +
           cnonce + "\""},
      // No qop offered (or only auth-int): the RFC 2069 form, no qop, nc or cnonce.
      {base, fields + R"(algorithm=MD5, response="7b2cc3b30e75b4777ea31027084363fd")"},
      {base + R"(, qop="auth-int", algorithm=SHA-256, opaque=o)",
       fields +
           R"(algorithm=SHA-256, response="a1306b0595a6c7fe96c448631fb5cfbd5107bd1fe1da729d978dd7446b812363", opaque="o")"},
      {base + ", algorithm=MD5-sess", std::nullopt},
      {R"(Digest nonce="n")", std::nullopt},
      {R"(Digest realm="r")", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.challenge);
    const auto challenge = parse(c.challenge).at(0);
    EXPECT_EQ(digest_authorization(challenge, "GET", "/dir/index.html", "Mufasa", "Circle of Life",
                                   cnonce),
              c.expected);
  }
}

TEST(AuthHeaders, DigestQuotesValuesSoNoneCanAddAParameter) {
  // A user name with a quote and a line break, and a server realm with a backslash, must stay
  // inside their own quoted strings.
  const auto challenge = parse(R"(Digest realm="a\\b", nonce="n", opaque="o")").at(0);
  // Each quote in the user name must come out as \" and the line break must vanish. Otherwise the
  // name could end its own string and add an admin parameter, or start a new header line.
  const auto value = digest_authorization(challenge, "GET", "/", "eve\", admin=\"x\r\n", "pw", "c");
  ASSERT_TRUE(value);
  EXPECT_EQ(value->find('\r'), std::string::npos);
  EXPECT_EQ(value->find('\n'), std::string::npos);
  // Searching backwards from position 0 can match only at the very start, so this tests the
  // prefix.
  EXPECT_EQ(
      value->rfind(R"(Digest username="eve\", admin=\"x", realm="a\\b", nonce="n", uri="/", )", 0),
      0u)
      << *value;
}

TEST(AuthHeaders, ClientNoncesAreUniqueAcrossThreads) {
  // Sized before the threads start, so the references they capture stay valid. Each thread fills
  // only its own list and needs no lock; only next_cnonce is exercised concurrently.
  std::vector<std::vector<std::string>> seen(4);
  std::vector<std::thread> threads;
  for (auto& list : seen) {
    threads.emplace_back([&list] {
      for (int i = 0; i < 500; ++i) list.push_back(next_cnonce());
    });
  }
  // The lists may be read only after all threads have finished.
  for (auto& t : threads) t.join();
  std::set<std::string> all;
  for (const auto& list : seen) {
    for (const auto& c : list) {
      EXPECT_EQ(c.size(), 16u);
      EXPECT_EQ(c.find_first_not_of("0123456789abcdef"), std::string::npos);
      all.insert(c);
    }
  }
  // Four threads with 500 values each; a single repeat would make the set smaller.
  EXPECT_EQ(all.size(), 2000u);
}

TEST(AuthAnswer, BuildsTheRetryForEachAnswer) {
  // The path differs from that of the request below on purpose: the digest uri must come from this
  // URL, "/p/q?x=1", and not from "/start".
  const Url url = *Url::parse("http://h.example:8080/p/q?x=1");
  HttpRequest request("http://h.example:8080/start", HttpMethod::Post);
  // Two old values in different letter case, to show that replacing the header removes every
  // spelling of it.
  request.header("authorization", "old").header("X-Other", "kept").header("AUTHORIZATION", "old2");
  const auto basic = parse("Basic realm=\"R\"").at(0);
  const auto digest = parse("Digest realm=\"R\", nonce=\"N\", qop=auth, opaque=\"O\"").at(0);
  const auto context = make_challenge_context(url, basic, false, 0);
  EXPECT_EQ(context.url, "http://h.example:8080/p/q?x=1");
  EXPECT_EQ(context.host, "h.example");
  EXPECT_EQ(context.port, 8080);
  EXPECT_EQ(context.realm, "R");

  log::Capture capture(log::Level::Trace);
  // Expects a retry: std::get throws for any other outcome, which fails the test. The shared
  // request is not altered, so each call starts from the same three headers.
  const auto retry_of = [&](const AuthChallenge& ch, const HandlerAnswer& answer, bool proxy) {
    auto ctx = make_challenge_context(url, ch, proxy, 1);
    auto outcome = answer_challenge(request, url, ch, ctx, answer);
    return std::get<AuthRetry>(std::move(outcome));
  };

  const AuthRetry b = retry_of(basic, credentials("user", "pw-secret"), false);
  // Both old Authorization values are gone and the new one stands last, after the header that was
  // kept.
  EXPECT_EQ(
      b.request.headers,
      (Headers{{"X-Other", "kept"}, {"Authorization", basic_authorization("user", "pw-secret")}}));
  EXPECT_EQ(b.request.method, HttpMethod::Post);
  EXPECT_EQ(b.credential.origin, "http://h.example:8080");
  EXPECT_EQ(b.credential.realm, "R");

  // A bearer token goes whatever the challenge; a proxy challenge gets Proxy-Authorization.
  const AuthRetry t = retry_of(digest, {HandlerAnswer::Kind::Bearer, "", "tok-secret"}, true);
  EXPECT_EQ(t.request.headers.back(), (Header{"Proxy-Authorization", "Bearer tok-secret"}));
  // The three original headers plus the new one. Only headers of the name being written are
  // replaced.
  EXPECT_EQ(t.request.headers.size(), 4u);  // the server Authorization headers stay

  const AuthRetry d = retry_of(digest, credentials("user", "pw-secret"), false);
  const std::string& value = d.request.headers.back().second;
  // The client nonce is new on each call, so the response hash cannot be predicted and only the
  // text around it is compared.
  EXPECT_TRUE(value.starts_with(
      R"(Digest username="user", realm="R", nonce="N", uri="/p/q?x=1", algorithm=MD5, response=")"))
      << value;
  EXPECT_NE(value.find(", qop=auth, nc=00000001, cnonce=\""), std::string::npos);
  EXPECT_TRUE(value.ends_with(", opaque=\"O\""));

  // Both the password and the token contain "secret", so one search covers the two.
  for (const auto& entry : capture.entries()) {
    EXPECT_EQ(entry.message.find("secret"), std::string::npos) << entry.message;
    EXPECT_EQ(entry.message.find("dXNlcjpwdy1zZWNyZXQ"), std::string::npos) << entry.message;
  }

  const auto ctx = make_challenge_context(url, basic, false, 0);
  EXPECT_EQ(std::get<HttpError>(
                answer_challenge(request, url, basic, ctx, {HandlerAnswer::Kind::Cancel, "", ""})),
            HttpError::cancelled());
  // These answers do not supply credentials for a challenge. It stays unanswered even though the
  // user and password fields are filled.
  for (const auto kind : {HandlerAnswer::Kind::Default, HandlerAnswer::Kind::Proceed,
                          HandlerAnswer::Kind::Decline, HandlerAnswer::Kind::Trust}) {
    EXPECT_TRUE(std::holds_alternative<AuthUnanswered>(
        answer_challenge(request, url, basic, ctx, {kind, "u", "p"})));
  }
  // Valid credentials do not help when the digest cannot be computed. The result is an unanswered
  // challenge, not an error.
  const auto sess = parse("Digest realm=R, nonce=N, algorithm=MD5-sess").at(0);
  EXPECT_TRUE(std::holds_alternative<AuthUnanswered>(
      answer_challenge(request, url, sess, ctx, credentials("u", "p"))));
}

TEST(CredentialStoreTest, RemembersByOriginAndRealmAfterAcceptance) {
  CredentialStore store;
  // Settling takes the pending value by reference and empties it, so one answer is judged once.
  std::optional<PendingCredential> pending =
      PendingCredential{"http://h:8080", "R", credentials("u", "first")};
  settle_pending_credential(store, pending, 401);  // refused again: forgotten
  EXPECT_FALSE(pending);
  EXPECT_EQ(store.size(), 0u);

  pending = PendingCredential{"http://h:8080", "R", credentials("u", "first")};
  settle_pending_credential(store, pending, 200);
  // A challenge without a realm has a store entry of its own, beside the one for "R".
  pending = PendingCredential{"http://h:8080", std::nullopt, credentials("u", "norealm")};
  // A redirect is not a refusal either, so the credentials are kept.
  settle_pending_credential(store, pending, 302);
  pending = PendingCredential{"http://h:8080", "R", credentials("u", "second")};
  settle_pending_credential(store, pending, 404);  // not a refusal: accepted, replaces
  settle_pending_credential(store, pending, 200);  // nothing pending: nothing happens
  // One entry for "R", where "second" replaced "first", and one without a realm.
  EXPECT_EQ(store.size(), 2u);

  EXPECT_EQ(store.find("http://h:8080", "R")->password, "second");
  EXPECT_EQ(store.find("http://h:8080", std::nullopt)->password, "norealm");
  EXPECT_FALSE(store.find("http://h:8080", "r"));  // realms compare byte for byte
  EXPECT_FALSE(store.find("http://h:8081", "R"));  // another port is another origin
  EXPECT_FALSE(store.find("https://h:8080", "R"));
  // An empty realm is not the same as no realm: the entry stored with nullopt is not found under
  // "".
  EXPECT_FALSE(store.find("http://h:8080", ""));
}

}  // namespace
}  // namespace lumo::http
