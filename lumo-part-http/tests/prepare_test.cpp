#include "lumo/http/prepare.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "fake_jar.hpp"
#include "lumo/http/client.hpp"
#include "lumo/testing/temp_dir.hpp"

namespace lumo::http {
namespace {

using testing::FakeJar;

std::string body_text(const PreparedBody& body) {
  const auto& stream = std::get<StreamBody>(body);
  auto reader = stream.slot->take();
  auto text = read_all(*reader);
  EXPECT_TRUE(text.has_value());
  return text.value_or("");
}

TEST(PrepareTransfer, UrlIsTrimmedCheckedAndNormalised) {
  struct Case {
    std::string_view input;
    std::optional<std::string_view> url;  // none: BadUrl with the input unchanged
  };
  const Case cases[] = {
      {"  http://example.com/a  ", "http://example.com/a"},
      {"\xE2\x80\x83http://example.com/\xC2\xA0",
       "http://example.com/"},  // em space, no-break space
      {"HTTPS://EXAMPLE.COM:443", "https://example.com/"},
      {" ftp://example.com/ ", std::nullopt},
      {"ws://example.com/", std::nullopt},
      {"http:///path", std::nullopt},
      {"example.com/x", std::nullopt},
      // Raw spaces and control characters inside cannot go on a request line as they are.
      {"http://example.com/a b", std::nullopt},
      {"http://example.com/a\r\nX-Injected: 1", std::nullopt},
      {"http://example.com/\ta", std::nullopt},
      {"http://exa mple.com/", std::nullopt},
      {"http://example.com/\x7f", std::nullopt},
  };
  RequestContext ctx;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    auto prepared = prepare_transfer(HttpRequest(std::string(c.input)), ctx);
    if (c.url) {
      ASSERT_TRUE(prepared.has_value()) << prepared.error().message();
      EXPECT_EQ(prepared->url, *c.url);
    } else {
      ASSERT_FALSE(prepared.has_value());
      EXPECT_EQ(prepared.error(), HttpError::bad_url(std::string(c.input)));
    }
  }
  EXPECT_TRUE(prepare_transfer(HttpRequest("wss://example.com/"), ctx, true).has_value());
}

TEST(PrepareTransfer, CredentialsInTheUrlNeverReachAnError) {
  RequestContext ctx;
  for (std::string_view url :
       {"ftp://alice:s3cret@example.com/x", "http://alice:s3cret@example.com/a b",
        " http://alice:s3cret@exa mple.com/"}) {
    SCOPED_TRACE(url);
    auto prepared = prepare_transfer(HttpRequest(std::string(url)), ctx);
    ASSERT_FALSE(prepared.has_value());
    EXPECT_EQ(prepared.error().kind(), HttpErrorKind::BadUrl);
    EXPECT_EQ(prepared.error().message().find("s3cret"), std::string::npos);
    EXPECT_EQ(prepared.error().message().find("alice"), std::string::npos);
  }
  // On the wire they stay: the transport sends them as Basic credentials.
  auto ok = prepare_transfer(HttpRequest("http://alice:s3cret@example.com/"), ctx);
  ASSERT_TRUE(ok.has_value());
  EXPECT_EQ(ok->url, "http://alice:s3cret@example.com/");
}

TEST(UrlText, WithoutUserinfo) {
  struct Case {
    std::string_view url;
    std::string_view shown;
  };
  const Case cases[] = {
      {"http://alice:pw@example.com/p?q#f", "http://example.com/p?q#f"},
      {"https://alice@example.com", "https://example.com"},
      {"http://a:b@c@example.com:8080/x", "http://example.com:8080/x"},
      {"http://example.com/path@at", "http://example.com/path@at"},
      {"http://example.com?x=a@b", "http://example.com?x=a@b"},
      {"mailto:alice@example.com", "mailto:alice@example.com"},
      {"not a url", "not a url"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(without_userinfo(c.url), c.shown);
  }
}

TEST(PrepareTransfer, RefusesHeadersThatWouldNotStayOneLine) {
  struct Case {
    std::string name;
    std::string value;
    std::string shown;  // what the error names
  };
  const Case cases[] = {
      {"X-A", "v\r\nX-Injected: 1", "X-A"},
      {"X-A", "v\nX-Injected: 1", "X-A"},
      {"X-A", "v\r", "X-A"},
      {"X-A", std::string("a\0b", 3), "X-A"},
      // RFC 9110 allows no control character but HTAB in a value.
      {"X-A", "v\vw", "X-A"},
      {"X-A", "v\x01w", "X-A"},
      {"X-A", "v\x1Bw", "X-A"},
      {"X-A", "v\x7Fw", "X-A"},
      {"X-A\r\nX-Injected", "1", "X-A\\x0D\\x0AX-Injected"},
      {"X A", "1", "X A"},
      {"X-A:", "1", "X-A:"},
      {"", "1", ""},
      {"X-\xC3\xA9", "1", "X-\\xC3\\xA9"},
  };
  RequestContext ctx;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shown);
    auto prepared =
        prepare_transfer(HttpRequest("http://example.com/").header(c.name, c.value), ctx);
    ASSERT_FALSE(prepared.has_value());
    EXPECT_EQ(prepared.error(), HttpError::bad_header(c.name));
    EXPECT_EQ(prepared.error().message(), "bad header: " + c.shown);
  }
  // Client defaults are checked the same way, and so are WebSocket subprotocols.
  ctx.default_headers = {{"User-Agent", "x\r\nEvil: 1"}};
  EXPECT_EQ(prepare_transfer(HttpRequest("http://example.com/"), ctx).error(),
            HttpError::bad_header("User-Agent"));
  RequestContext ws;
  HttpRequest upgrade("ws://example.com/");
  upgrade.subprotocols = {"chat", "x\r\nEvil: 1"};
  EXPECT_EQ(prepare_transfer(upgrade, ws, true).error(),
            HttpError::bad_header("Sec-WebSocket-Protocol"));
  // Tabs, quotes and non-ASCII bytes are fine inside a value.
  RequestContext clean;
  EXPECT_TRUE(prepare_transfer(
                  HttpRequest("http://example.com/").header("X-Ok", "a\tb \"c\" \xC3\xA9"), clean)
                  .has_value());
  EXPECT_FALSE(prepare_transfer(HttpRequest("https://example.com/"), ctx, true).has_value());
}

TEST(PrepareTransfer, HeaderOrderDefaultsAndCookie) {
  auto jar = std::make_shared<FakeJar>("a=1; b=2");
  RequestContext ctx;
  ctx.cookie_jar = jar;
  ctx.default_headers = {{"Accept", "*/*"}, {"X-Client", "lumo"}};
  HttpRequest request = HttpRequest("http://example.com/p", HttpMethod::Post)
                            .header("accept", "text/plain")
                            .header("X-Req", "1");
  auto prepared = prepare_transfer(request, ctx);
  ASSERT_TRUE(prepared.has_value());
  EXPECT_EQ(prepared->method, "POST");
  Headers expected = {
      {"X-Client", "lumo"}, {"accept", "text/plain"}, {"X-Req", "1"}, {"Cookie", "a=1; b=2"}};
  EXPECT_EQ(prepared->headers, expected);
  EXPECT_EQ(jar->asked, std::vector<std::string>{"http://example.com/p"});

  // A request that brings its own cookie header (any case) is not given the jar's.
  request.header("COOKIE", "mine=1");
  prepared = prepare_transfer(request, ctx);
  ASSERT_TRUE(prepared.has_value());
  EXPECT_EQ(prepared->headers.back(), Header("COOKIE", "mine=1"));
  EXPECT_EQ(jar->asked.size(), 1u);

  // No matching cookie: no header; every default header is kept when the request has none of them.
  ctx.cookie_jar = std::make_shared<FakeJar>();
  prepared = prepare_transfer(HttpRequest("http://example.com/"), ctx);
  EXPECT_EQ(prepared->headers, ctx.default_headers);
}

TEST(PrepareTransfer, ConnectTimeoutFromRequestElseContext) {
  RequestContext ctx;
  ctx.connect_timeout = std::chrono::seconds(7);
  HttpRequest request("http://a/");
  EXPECT_EQ(prepare_transfer(request, ctx)->connect_timeout, std::chrono::seconds(7));
  request.connect_timeout = std::chrono::seconds(15);
  EXPECT_EQ(prepare_transfer(request, ctx)->connect_timeout, std::chrono::seconds(15));
}

TEST(Multipart, SmallestPartIsByteExact) {
  MultipartBody body{"b", {MultipartPart{std::string("abc"), "n", std::nullopt, std::nullopt}}};
  auto layout = layout_multipart(body);
  ASSERT_TRUE(layout.has_value());
  const std::string expected =
      "--b\r\nContent-Disposition: form-data; name=\"n\"\r\n\r\nabc\r\n--b--\r\n";
  EXPECT_EQ(expected.size(), 61u);
  EXPECT_EQ(layout->length, 61u);
  EXPECT_EQ(read_all(*layout->reader).value(), expected);
}

TEST(Multipart, EscapingFilenameTypeAndFileParts) {
  lumo::testing::TempDir dir("http-prepare");
  auto path = dir.write("data.bin", std::string("\x00\x01z", 3));
  MultipartBody body{"XyZ",
                     {
                         MultipartPart{std::string("v"), "a\"b\\c", std::string("f\"\n.txt"),
                                       std::string("text/\"plain\"")},
                         MultipartPart{path, "file", std::nullopt, std::nullopt},
                     }};
  auto layout = layout_multipart(body);
  ASSERT_TRUE(layout.has_value());
  const std::string expected =
      "--XyZ\r\nContent-Disposition: form-data; name=\"a\\\"b\\\\c\"; filename=\"f\\\"\n.txt\"\r\n"
      "Content-Type: text/\"plain\"\r\n\r\nv\r\n"
      "--XyZ\r\nContent-Disposition: form-data; name=\"file\"\r\n\r\n" +
      std::string("\x00\x01z", 3) + "\r\n--XyZ--\r\n";
  EXPECT_EQ(layout->length, expected.size());
  EXPECT_EQ(read_all(*layout->reader).value(), expected);

  MultipartBody empty{"e", {}};
  EXPECT_EQ(read_all(*layout_multipart(empty)->reader).value(), "--e--\r\n");
}

TEST(Multipart, ContentTypeAddedUnlessGivenAndBodyIsFreshPerPreparation) {
  HttpRequest request("http://a/", HttpMethod::Post);
  request.body = MultipartBody{"bnd", {MultipartPart{std::string("1"), "x", {}, {}}}};
  RequestContext ctx;
  auto first = prepare_transfer(request, ctx);
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(first->headers, (Headers{{"Content-Type", "multipart/form-data; boundary=bnd"}}));
  auto second = prepare_transfer(request, ctx);
  EXPECT_EQ(prepared_body_size(second->body), prepared_body_size(first->body));
  EXPECT_EQ(body_text(first->body), body_text(second->body)) << "each preparation reads anew";

  request.header("content-type", "multipart/mixed; boundary=bnd");
  auto own = prepare_transfer(request, ctx);
  EXPECT_EQ(own->headers, (Headers{{"content-type", "multipart/mixed; boundary=bnd"}}));
}

TEST(PrepareTransfer, FileBodiesAreMeasuredAndMissingFilesFail) {
  lumo::testing::TempDir dir("http-prepare");
  HttpRequest request("http://a/", HttpMethod::Put);
  request.body = FileBody{dir.write("up.txt", "12345")};
  RequestContext ctx;
  auto prepared = prepare_transfer(request, ctx);
  ASSERT_TRUE(prepared.has_value());
  EXPECT_EQ(std::get<PreparedFile>(prepared->body).length, 5u);

  request.body = FileBody{dir.path() / "missing"};
  auto missing = prepare_transfer(request, ctx);
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().kind(), HttpErrorKind::Other);
  EXPECT_NE(missing.error().message().find("No such file"), std::string::npos)
      << missing.error().message();

  request.body = MultipartBody{"b", {MultipartPart{dir.path() / "gone", "f", {}, {}}}};
  auto gone = prepare_transfer(request, ctx);
  ASSERT_FALSE(gone.has_value());
  EXPECT_NE(gone.error().message().find("No such file"), std::string::npos);
}

}  // namespace
}  // namespace lumo::http
