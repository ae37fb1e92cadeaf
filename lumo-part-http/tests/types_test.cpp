#include "lumo/http/types.hpp"

#include <gtest/gtest.h>

#include "lumo/http/url.hpp"

namespace lumo::http {
namespace {

TEST(HttpError, DisplayTexts) {
  struct Case {
    HttpError error;
    std::uint16_t tag;
    std::string_view text;
  };
  const Case cases[] = {
      {HttpError::bad_url(" ftp://x "), 0, "bad url: \" ftp://x \""},
      {HttpError::bad_url("http://a/\r\nX-Log: forged"), 0,
       "bad url: \"http://a/\\r\\nX-Log: forged\""},
      {HttpError::bad_url("http://a/\x01\"q\""), 0, "bad url: \"http://a/\\u{1}\\\"q\\\"\""},
      {HttpError::timed_out(), 1, "request timed out"},
      {HttpError::name_resolution(), 2, "host name resolution failed"},
      {HttpError::connect(), 3, "connection failed"},
      {HttpError::tls("bad cert"), 4, "TLS failure: bad cert"},
      {HttpError::other("disk on fire"), 5, "disk on fire"},
      {HttpError::cancelled(), 6, "request cancelled"},
      {HttpError::unsupported(), 7, "not supported on this platform"},
      {HttpError::too_many_redirects(), 8, "too many redirects"},
      {HttpError::unexpected_status(404), 9, "unexpected status 404"},
      {HttpError::response_too_large(18446744073709551615ULL), 10,
       "response exceeds 18446744073709551615 bytes"},
      {HttpError::bad_header("X-Token"), 11, "bad header: X-Token"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(c.error.message(), c.text);
    EXPECT_EQ(c.error.tag(), c.tag);
  }
}

TEST(HttpRequest, HeaderAppendsKeepingDuplicatesAndSpelling) {
  HttpRequest r = HttpRequest("http://a/")
                      .header("User-Agent", "one")
                      .header("User-Agent", "two")
                      .header("accept", "x")
                      .header("ACCEPT", "y");
  ASSERT_EQ(r.headers.size(), 4u);
  EXPECT_EQ(r.headers[0], Header("User-Agent", "one"));
  EXPECT_EQ(r.headers[1], Header("User-Agent", "two"));
  EXPECT_EQ(r.headers[2].first, "accept");
  EXPECT_EQ(r.headers[3].first, "ACCEPT");
  EXPECT_EQ(find_header(r.headers, "Accept"), "x");
}

TEST(HttpRequest, CopiesShareBytesAndStreamButNotPath) {
  HttpRequest a("http://a/", HttpMethod::Post);
  a.body = bytes_body("payload");
  HttpRequest b = a;
  EXPECT_EQ(std::get<BytesBody>(a.body).data.get(), std::get<BytesBody>(b.body).data.get());

  struct Empty final : BodyReader {
    std::expected<std::size_t, std::string> read(char*, std::size_t) override { return 0; }
  };
  a.body = stream_body(std::make_unique<Empty>(), 3);
  b = a;
  EXPECT_NE(std::get<StreamBody>(b.body).slot->take(), nullptr);
  EXPECT_EQ(std::get<StreamBody>(a.body).slot->take(), nullptr) << "a stream can be taken once";
}

TEST(HttpMethod, WireNames) {
  EXPECT_EQ(method_name(HttpMethod::Get), "GET");
  EXPECT_EQ(method_name(HttpMethod::Proppatch), "PROPPATCH");
  EXPECT_EQ(method_name(HttpMethod::Report), "REPORT");
}

TEST(HeaderNames, CompareAsciiCaseOnly) {
  EXPECT_TRUE(header_name_equals("Content-Type", "content-TYPE"));
  EXPECT_FALSE(header_name_equals("Content-Type", "Content-Typ"));
  // Only A-Z fold: the Kelvin sign and "k" stay different.
  EXPECT_FALSE(header_name_equals("\xE2\x84\xAA", "k"));
}

TEST(Url, ParsesAndNormalises) {
  struct Case {
    std::string_view input;
    std::optional<std::string_view> serialised;
  };
  const Case cases[] = {
      {"HTTP://Example.COM:80/a b?x=\xC3\xA9", "http://example.com/a%20b?x=%C3%A9"},
      {"https://EXAMPLE.com", "https://example.com/"},
      {"https://example.com:8443/p", "https://example.com:8443/p"},
      {"http://b\xC3\xBC"
       "cher.de/x",
       "http://xn--bcher-kva.de/x"},
      {"http://[::1]:8080/p", "http://[::1]:8080/p"},
      {"http://a/b/../c/./d", "http://a/c/d"},
      {"http://a:99999/", std::nullopt},
      {"not a url", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    std::optional<Url> url = Url::parse(c.input);
    ASSERT_EQ(url.has_value(), c.serialised.has_value());
    if (url) {
      EXPECT_EQ(url->str(), *c.serialised);
    }
  }
}

TEST(Url, JoinAndOrigin) {
  Url base = *Url::parse("http://a.example/b/c?q");
  EXPECT_EQ(base.join("../d?z")->str(), "http://a.example/d?z");
  EXPECT_EQ(base.join("//other:81/x")->str(), "http://other:81/x");
  EXPECT_EQ(base.join("https://a.example/")->origin(), "https://a.example");
  EXPECT_TRUE(base.same_origin(*Url::parse("http://A.example:80/zz")));
  EXPECT_FALSE(base.same_origin(*Url::parse("http://a.example:81/")));
  EXPECT_FALSE(base.same_origin(*Url::parse("https://a.example/")));
}

}  // namespace
}  // namespace lumo::http
