/*
 * Checks the cookie rules as plain functions, with no server and no clock: the time is passed in
 * as a fixed value. parse_set_cookie turns a request URL and one header into a cookie or nothing,
 * and cookie_matches then decides whether such a cookie goes with a request. Larger tests run a
 * table of rows in a loop and name the failing row through SCOPED_TRACE. One test chains both
 * steps, so that the host-only flag set while parsing is seen to limit where the cookie is sent
 * later.
 */
#include "lumo/http/cookies.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

namespace lumo::http {
namespace {

// The nanosecond part is not zero on purpose: it shows that Max-Age carries it into the expiry
// time, and it lets the matching test place an expiry exactly one nanosecond after now.
constexpr UnixTime kNow{1'700'000'000, 500};

TEST(SetCookie, ReadsNameValueAndDefaults) {
  // The URL mixes upper case, a deeper path and a query. The host is stored in lower case, and the
  // path becomes "/a/b", the directory of "/a/b/c" with "?x=1" cut off. Blanks around the name and
  // the value go, but the quotes stay part of the value.
  const auto c = parse_set_cookie("http://Shop.Example.com/a/b/c?x=1", " sid = \"abc def\" ", kNow);
  ASSERT_TRUE(c);
  EXPECT_EQ(c->name, "sid");
  EXPECT_EQ(c->value, "\"abc def\"");
  EXPECT_EQ(c->domain, "shop.example.com");
  EXPECT_EQ(c->path, "/a/b");
  // No Domain attribute means the cookie belongs to this exact host, and no Max-Age or Expires
  // leaves the expiry empty, which marks a session cookie.
  EXPECT_TRUE(c->host_only);
  EXPECT_FALSE(c->expires);
  EXPECT_FALSE(c->secure);
  EXPECT_FALSE(c->http_only);
}

TEST(SetCookie, RefusesHeadersItCannotStore) {
  struct Case {
    std::string_view url;
    std::string_view header;
  };
  const Case cases[] = {
      {"http://example.com/", "novalue"},                    // no "="
      {"http://example.com/", "  =v"},                       // empty name
      {"http://example.com/", "novalue; a=b"},               // "=" only in the attributes
      {"file:///tmp/x", "a=b"},                              // no host
      {"not a url", "a=b"},                                  //
      {"http://example.com/", "a=b; Secure"},                // Secure over plain http
      {"http://www.example.com/", "a=b; Domain=com"},        // public suffix
      {"http://www.example.co.uk/", "a=b; Domain=.co.uk"},   // public suffix, leading dot
      {"http://www.example.com/", "a=b; Domain=com."},       // trailing dot does not hide it
      {"http://example.com/", "a=b; Domain=other.com"},      // foreign domain
      {"http://myexample.com/", "a=b; Domain=example.com"},  // ends with it, no dot before
      {"http://www.example.com/", "a=b; Domain=sub.www.example.com"},  // below the host
      {"http://10.0.0.1/", "a=b; Domain=0.0.1"},                       // address literal
      // Control characters (tab aside) anywhere drop the whole header.
      {"http://example.com/", "a=b\rX-Injected: 1"},
      {"http://example.com/", "a=b\nc"},
      {"http://example.com/", std::string_view("a=b\0c", 5)},
      {"http://example.com/", "a\x01=b"},
      {"http://example.com/", "a=b\x7f"},
      {"http://example.com/", "a=b; Path=/x\r"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.url) + " | " + std::string(c.header));
    EXPECT_FALSE(parse_set_cookie(c.url, c.header, kNow));
  }
}

TEST(SetCookie, AppliesAttributes) {
  struct Case {
    std::string_view url;
    std::string_view header;
    std::string_view domain;
    bool host_only;
    std::string_view path;
    bool secure;
    bool http_only;
  };
  // An attribute that is empty or unusable falls back to the default instead of failing the
  // header. "Path=docs" lacks the leading slash, so the request "/a/b" gives "/a", and "Domain="
  // leaves the cookie host-only.
  const Case cases[] = {
      {"http://www.example.com/x/y", "a=b; Domain=example.com", "example.com", false, "/x", false,
       false},
      {"http://www.example.com/", "a=b; domain=..EXAMPLE.com; DOMAIN=www.example.com",
       "www.example.com", false, "/", false, false},  // the later Domain wins
      {"http://www.example.com/", "a=b; Domain=", "www.example.com", true, "/", false, false},
      {"https://www.example.com/", "a=b; secure; HTTPONLY", "www.example.com", true, "/", true,
       true},
      {"wss://www.example.com/", "a=b; Secure", "www.example.com", true, "/", true, false},
      {"http://www.example.com/a/b", "a=b; Path=/docs", "www.example.com", true, "/docs", false,
       false},
      {"http://www.example.com/a/b", "a=b; Path=docs", "www.example.com", true, "/a", false, false},
      {"http://www.example.com/a/b", "a=b; Path=", "www.example.com", true, "/a", false, false},
      // Every leading dot of a Domain goes, so two of them still name the host's own domain; a
      // Path that is empty is passed over, so an earlier usable one stays.
      {"http://home.example.org/cookie-parser", "foo=bar; domain=..home.example.org",
       "home.example.org", false, "/", false, false},
      {"http://home.example.org/cookie-parser", "foo=bar; path=/dog; path=", "home.example.org",
       true, "/dog", false, false},
      {"http://www.example.com/a", "a=b; Unknown=1; ;", "www.example.com", true, "/", false, false},
      // A host that is itself a public suffix may set a cookie for itself alone.
      {"http://co.uk/", "a=b; Domain=co.uk", "co.uk", true, "/", false, false},
      {"http://localhost:8080/", "a=b; Domain=localhost", "localhost", true, "/", false, false},
      {"http://example.com/", "a=b\tc", "example.com", true, "/", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.url) + " | " + std::string(c.header));
    const auto cookie = parse_set_cookie(c.url, c.header, kNow);
    // The fields are read through the optional below, so a refused header must end the test here;
    // rows after it are then not run.
    ASSERT_TRUE(cookie);
    EXPECT_EQ(cookie->domain, c.domain);
    EXPECT_EQ(cookie->host_only, c.host_only);
    EXPECT_EQ(cookie->path, c.path);
    EXPECT_EQ(cookie->secure, c.secure);
    EXPECT_EQ(cookie->http_only, c.http_only);
  }
}

TEST(SetCookie, MaxAgeWinsOverExpires) {
  struct Case {
    std::string_view attributes;
    std::optional<UnixTime> expires;
  };
  // With Max-Age=60 the expiry is 1'700'000'060 s and 500 ns, whichever side of it Expires stands
  // on. Zero and negative ages give the epoch, which is already past at kNow. An empty result
  // means no expiry at all, so a broken date makes a session cookie, not a refused one. Two-digit
  // years read as 1994 for "94" and 2021 for "21".
  const Case cases[] = {
      {"Expires=Thu, 01 Jan 1970 00:00:05 GMT; Max-Age=60",
       UnixTime{kNow.seconds + 60, kNow.nanos}},
      {"Max-Age=60; Expires=Thu, 01 Jan 1970 00:00:05 GMT",
       UnixTime{kNow.seconds + 60, kNow.nanos}},
      {"Max-Age=+60", UnixTime{kNow.seconds + 60, kNow.nanos}},
      {"Max-Age=0", UnixTime{0, 0}},
      {"Max-Age=-5", UnixTime{0, 0}},
      {"Max-Age=-9223372036854775808", UnixTime{0, 0}},
      {"Max-Age=9223372036854775807", std::nullopt},   // now + max-age overflows: no expiry
      {"Max-Age=99999999999999999999", std::nullopt},  // not a 64-bit number
      // A Max-Age that does not read leaves Expires in charge, including a later broken one.
      {"Expires=Sun, 06 Nov 1994 08:49:37 GMT; Max-Age=1x", UnixTime{784111777, 0}},
      {"Max-Age=60; Max-Age=-; Expires=Sun, 06 Nov 1994 08:49:37 GMT", UnixTime{784111777, 0}},
      {"Max-Age=", std::nullopt},
      {"Expires=Wed, 09-Jun-2021 10:18:14 GMT", UnixTime{1623233894, 0}},  // dashes
      {"Expires=Sunday, 06-Nov-94 08:49:37 GMT", UnixTime{784111777, 0}},
      {"Expires=yesterday", std::nullopt},
      // Forms servers send that only the lenient cookie-date reading accepts.
      {"Expires=Wed, 09 Jun 2021 10:18:14 UTC", UnixTime{1623233894, 0}},
      {"Expires=Wed, 9 Jun 21 10:18:14 -0000", UnixTime{1623233894, 0}},
      {"Expires=Sun, 06 Nov 1994 08:49:37 GMT; Expires=junk", std::nullopt},  // later one replaces
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.attributes);
    const auto cookie =
        parse_set_cookie("http://example.com/", "a=b; " + std::string(c.attributes), kNow);
    ASSERT_TRUE(cookie);
    EXPECT_EQ(cookie->expires, c.expires);
  }
}

// The default is what stands before the last slash. When that leaves nothing, as with "/a", or
// when the path does not begin with a slash, the result is "/".
TEST(SetCookie, DefaultPathIsTheRequestPathsDirectory) {
  EXPECT_EQ(default_cookie_path("/a/b/c"), "/a/b");
  EXPECT_EQ(default_cookie_path("/a/b/"), "/a/b");
  EXPECT_EQ(default_cookie_path("/a"), "/");
  EXPECT_EQ(default_cookie_path("/"), "/");
  EXPECT_EQ(default_cookie_path(""), "/");
  EXPECT_EQ(default_cookie_path("a"), "/");
  EXPECT_EQ(parse_set_cookie("http://example.com", "a=b", kNow)->path, "/");
}

// The cookies differ from each other in few fields, so a failing row points to one rule. Where
// host_only is not named it is false, which is why domain_cookie also goes to subdomains.
TEST(CookieMatch, ChecksExpiryScopeDomainAndPath) {
  Cookie domain_cookie{.name = "a", .value = "1", .domain = "example.com", .path = "/docs"};
  Cookie host_cookie{
      .name = "h", .value = "2", .domain = "example.com", .path = "/", .host_only = true};
  Cookie secure_cookie{
      .name = "s", .value = "3", .domain = "example.com", .path = "/", .secure = true};
  Cookie expired = host_cookie;
  // The two expiry copies stand on either side of the boundary: an expiry equal to now counts as
  // past, while 501 ns against a now of 500 ns is still alive.
  expired.expires = kNow;
  Cookie alive = host_cookie;
  alive.expires = UnixTime{kNow.seconds, kNow.nanos + 1};
  Cookie slash_path = domain_cookie;
  // A cookie path that ends in a slash matches as a plain prefix. Without it the request path must
  // be equal or go on with a slash, so "/docs" covers "/docs/x" but not "/docsx".
  slash_path.path = "/docs/";
  Cookie ip_cookie{.name = "i", .value = "4", .domain = "0.0.1", .path = "/"};

  struct Case {
    const char* what;
    // The row keeps a reference, not a copy, so the cookies above must stay alive and unmoved
    // while the table is in use.
    const Cookie& cookie;
    bool secure;
    std::string_view host;
    std::string_view path;
    bool expected;
  };
  const Case cases[] = {
      {"domain cookie on its domain", domain_cookie, false, "example.com", "/docs", true},
      {"domain cookie on a subdomain", domain_cookie, false, "a.b.example.com", "/docs/x", true},
      {"same letters, no dot", domain_cookie, false, "badexample.com", "/docs", false},
      {"path prefix without slash", domain_cookie, false, "example.com", "/docsx", false},
      {"path above", domain_cookie, false, "example.com", "/", false},
      {"cookie path ending in slash", slash_path, false, "example.com", "/docs/x", true},
      {"host-only on its host", host_cookie, false, "example.com", "/any", true},
      {"host-only on a subdomain", host_cookie, false, "www.example.com", "/", false},
      {"secure over http", secure_cookie, false, "example.com", "/", false},
      {"secure over https", secure_cookie, true, "example.com", "/", true},
      {"expired exactly now", expired, false, "example.com", "/", false},
      {"one nanosecond left", alive, false, "example.com", "/", true},
      {"address literals never domain-match", ip_cookie, false, "10.0.0.1", "/", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(cookie_matches(c.cookie, kNow, c.secure, c.host, c.path), c.expected);
  }
}

TEST(SetCookie, APublicSuffixHostKeepsItsCookieToItself) {
  const auto cookie = parse_set_cookie("http://co.uk/", "a=b; Domain=co.uk", kNow);
  ASSERT_TRUE(cookie);
  EXPECT_TRUE(cookie_matches(*cookie, kNow, false, "co.uk", "/"));
  // The parser dropped the Domain and set host_only, and that flag is what stops the cookie here;
  // otherwise one site under "co.uk" could set cookies for its neighbours.
  EXPECT_FALSE(cookie_matches(*cookie, kNow, false, "shop.co.uk", "/"));
  // A registrable host naming itself still gets a domain cookie.
  const auto own = parse_set_cookie("http://example.co.uk/", "a=b; Domain=example.co.uk", kNow);
  ASSERT_TRUE(own);
  EXPECT_TRUE(cookie_matches(*own, kNow, false, "www.example.co.uk", "/"));
}

TEST(PublicSuffix, KnowsCommonSuffixes) {
  EXPECT_TRUE(is_public_suffix("com"));
  EXPECT_TRUE(is_public_suffix("co.uk"));
  // A trailing dot names the same domain in absolute form, so it must not change the answer.
  EXPECT_TRUE(is_public_suffix("co.uk."));
  EXPECT_FALSE(is_public_suffix("example.com"));
  EXPECT_FALSE(is_public_suffix("example.co.uk"));
}

}  // namespace
}  // namespace lumo::http
