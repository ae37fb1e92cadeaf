/*
 * Runs the libcurl backend of the HTTP client against real local servers, after checking its pure
 * helper functions with tables. The serve function answers by path, with routes that redirect,
 * stall, drip or send malformed heads, and the fixture passes its flag along so that a test can
 * see when the server lost its peer. Tests send through a client and wait on the handle, or start
 * an exchange with their own sink when they need the head before the body. Callbacks write into
 * locals of the test and then set a flag, so the test reads those locals after waiting on it. The
 * HTTPS tests start a separate server process with a fresh certificate and also reach it through a
 * proxy tunnel.
 */
#include "lumo/http/curl.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>

#include "blocking_wait.hpp"
#include "curl_internal.hpp"
#include "flag.hpp"
#include "loopback_server.hpp"
#include "lumo/base/utf8.hpp"
#include "lumo/http/client.hpp"
#include "lumo/http/exchange.hpp"
#include "lumo/testing/environment.hpp"
#include "lumo/testing/process.hpp"
#include "lumo/testing/temp_dir.hpp"

namespace lumo::http {
namespace {

using namespace std::chrono_literals;
using testing::LoopbackServer;
using testing::ServerConnection;
using testing::ServerRequest;
using testing::wait_for;

TEST(CurlHelpers, Capabilities) {
  struct Case {
    unsigned version;
    bool ws_protocol;
    bool ws_functions;
    bool client_certs;
    bool websockets;
  };
  // The version is libcurl's packed number, one byte each for major, minor and patch: 0x080B00 is
  // 8.11.0. The rows stand on both sides of each threshold, and the last two show that a new
  // enough version is not sufficient when either the protocol or the functions are absent.
  const Case cases[] = {
      {0x07460A, true, true, false, false},  // 7.70.10
      {0x074700, true, true, true, false},   // 7.71.0
      {0x080A01, true, true, true, false},   // 8.10.1
      {0x080B00, true, true, true, true},    // 8.11.0
      {0x080B00, false, true, true, false}, {0x080E01, true, false, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.version);
    bool ws = detail::websockets_usable(c.version, c.ws_protocol, c.ws_functions);
    EXPECT_EQ(ws, c.websockets);
    // The websocket answer is passed in, not worked out again from the version, so the
    // capabilities must follow it in both directions.
    ClientCapabilities caps = detail::curl_capabilities_for(c.version, ws);
    EXPECT_EQ(caps.has(ClientCapabilities::ClientCertificates), c.client_certs);
    EXPECT_EQ(caps.has(11), c.websockets);
    EXPECT_EQ(caps.has(13), c.websockets);
    EXPECT_TRUE(caps.has(ClientCapabilities::RedirectsVisible));
    EXPECT_FALSE(caps.has(ClientCapabilities::KeepsCookies));
    EXPECT_TRUE(caps.has(ClientCapabilities::CertificateInspection));
  }
  EXPECT_FALSE(
      detail::curl_capabilities_for(0x072B00, false)
          .has(ClientCapabilities::CertificateInspection));  // 7.43.0: no pinned public keys
}

TEST(CurlHelpers, StatusLinesContentLengthsAndErrors) {
  struct StatusCase {
    std::string_view line;
    std::uint16_t status;
  };
  // Zero stands for a line without a usable status. A leading plus sign is accepted, while 70000
  // is refused because it does not fit the 16-bit result.
  for (const StatusCase& c :
       {StatusCase{"HTTP/1.1 200 OK", 200}, StatusCase{"HTTP/2 404", 404},
        StatusCase{"HTTP/1.1 +301 Moved", 301}, StatusCase{"HTTP/1.1 abc OK", 0},
        StatusCase{"HTTP/1.1", 0}, StatusCase{"HTTP/1.1 70000 Big", 0}}) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(detail::parse_status_line(c.line), c.status);
  }
  struct LengthCase {
    Headers headers;
    std::optional<std::uint64_t> length;
  };
  // An encoding other than identity hides the length even though the Content-Length itself reads
  // well. Names and the word "identity" compare without regard to case, blanks around the number
  // are ignored, and a sign is accepted only when it is a plus.
  const LengthCase lengths[] = {
      {{{"Content-Encoding", "gzip"}, {"Content-Length", "120"}}, std::nullopt},
      {{{"content-encoding", "IDENTITY"}, {"Content-Length", "120"}}, 120},
      {{{"Content-Length", " +120 "}}, 120},
      {{{"Content-Length", "-1"}}, std::nullopt},
      {{{"Content-Length", "12x"}}, std::nullopt},
      {{}, std::nullopt},
  };
  for (const LengthCase& c : lengths) {
    EXPECT_EQ(detail::response_content_length(c.headers), c.length);
  }
  struct ErrorCase {
    int code;
    HttpError error;
  };
  // The numbers are libcurl result codes. Failing to resolve the proxy (5) reports the same error
  // as failing to resolve the host (6), and both 35 and 60 are TLS failures. Code 56, a receive
  // error, stands for the codes without a kind of their own, which keep the text given.
  const ErrorCase errors[] = {
      {3, HttpError::bad_url("t")},      {6, HttpError::name_resolution()},
      {5, HttpError::name_resolution()}, {7, HttpError::connect()},
      {28, HttpError::timed_out()},      {60, HttpError::tls("t")},
      {35, HttpError::tls("t")},         {56, HttpError::other("t")},
  };
  for (const ErrorCase& c : errors) {
    SCOPED_TRACE(c.code);
    EXPECT_EQ(detail::map_curl_error(c.code, "t"), c.error);
  }
  // The result is in whole seconds, rounded down but never to zero: 1500 ms gives 1, and so does
  // 200 ms.
  EXPECT_EQ(detail::stall_seconds(1500ms), 1);
  EXPECT_EQ(detail::stall_seconds(200ms), 1);
  EXPECT_EQ(detail::stall_seconds(15s), 15);
  // The literal is split after \xFF because a hex escape takes in as many hex digits as follow,
  // and "b" is one.
  EXPECT_EQ(utf8::to_valid_lossy("a\xFF"
                                 "b"),
            "a\xEF\xBF\xBD"
            "b");
}

// The length is given because the data contains NUL bytes; without it the string would end at the
// first one. It has to change together with the bytes.
const std::string kGzip(
    "\x1f\x8b\x08\x00\x00\x00\x00\x00\x02\x03\xcb\x48\xcd\xc9\xc9\x57\x48\xaf\xca\x2c\x50\xc8\x18"
    "\x6e"
    "\x4c\x00\xd9\x94\xfb\xac\xdc\x00\x00\x00",
    34);

// The routes the tests use.
void serve(const ServerRequest& r, ServerConnection& c, testing::Flag* peer_gone) {
  const std::string& t = r.target;
  if (t == "/hello") {
    c.respond(200, "hello", "X-Test: yes\r\n");
  } else if (t == "/echo") {
    // The answer repeats what arrived as "method content-type user-agent|body". An absent header
    // leaves its place empty, so the blanks in the expected strings of the tests matter.
    std::string seen =
        r.method + " " + r.header("Content-Type") + " " + r.header("User-Agent") + "|" + r.body;
    c.respond(201, seen);
  } else if (t.starts_with("/redirect/")) {
    // Ten is the length of "/redirect/". The number counts down: "/redirect/2" leads to
    // "/redirect/1", then "/redirect/0", which answers 303 to "/echo". Starting at n therefore
    // makes n + 1 redirects.
    int n = std::stoi(t.substr(10));
    std::string location = n == 0 ? "/echo" : "/redirect/" + std::to_string(n - 1);
    c.respond(n == 0 ? 303 : 302, "", "Location: " + location + "\r\n");
  } else if (t.starts_with("/moved-with-body/")) {
    // The prefix is 17 characters long, and the number after it is the size of the body sent along
    // with the redirect.
    c.respond(302, std::string(std::stoul(t.substr(17)), 'r'), "Location: /hello\r\n");
  } else if (t.starts_with("/unsized/")) {
    // No length: the body ends when the connection closes.
    c.write("HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n");
    c.write(std::string(std::stoul(t.substr(9)), 'u'));
    c.close_after();
  } else if (t == "/gzip") {
    c.respond(200, kGzip, "Content-Encoding: gzip\r\n");
  } else if (t == "/interim") {
    // Both heads go out in one write, so the client can meet the final head right behind the
    // interim one in the same read.
    c.write(
        "HTTP/1.1 100 Continue\r\nX-Interim: 1\r\n\r\n"
        "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nX-Final: 1\r\n\r\nok");
  } else if (t == "/bad-status") {
    c.write("HTTP/1.1 abc OK\r\nContent-Length: 0\r\n\r\n");
    c.close_after();
  } else if (t.starts_with("/big/")) {
    std::size_t n = std::stoul(t.substr(5));
    std::string body(n, '\0');
    // The letters repeat every 26 bytes, so a receiver can work out the expected byte at any
    // offset without a copy of the body.
    for (std::size_t i = 0; i < n; ++i) body[i] = static_cast<char>('a' + i % 26);
    c.respond(200, body);
  } else if (t == "/stall") {
    // The head promises 100 bytes and 7 are sent, so the client is left waiting in the middle of a
    // body.
    c.write("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\npartial");
    c.wait(10s);
    c.close_after();
  } else if (t == "/silent") {
    c.wait(10s);
    c.close_after();
  } else if (t == "/drip") {
    c.write("HTTP/1.1 200 OK\r\nContent-Length: 60000000\r\n\r\n");
    // At 1024 bytes every 20 ms the promised 60,000,000 bytes would take close to 20 minutes, so
    // in practice the loop ends because the client went away. Either a failed write or a false
    // wait leads to the flag below.
    while (c.write(std::string(1024, 'd'))) {
      if (!c.wait(20ms)) break;
    }
    // The pointer may be null, for a user of these routes that does not watch for the peer.
    if (peer_gone) peer_gone->set();
    c.close_after();
  } else {
    c.respond(404, "not found");
  }
}

class CurlTest : public ::testing::Test {
 protected:
  HttpClient client(HttpClientBuilder b = {}) { return b.build(); }
  ResponseHandle::Result get(const std::string& path, HttpClientBuilder b = {}) {
    // The client is a temporary that is gone at the end of this statement, before the wait. The
    // transfer has to go on with the handle alone.
    ResponseHandle h = client(std::move(b)).send(HttpRequest(server.url(path)));
    return wait_for(h);
  }

  // Declared before the server, so it is destroyed after it: a handler holds the address of this
  // flag and may still set it while the server shuts down.
  testing::Flag peer_gone;
  LoopbackServer server{
      [this](const ServerRequest& r, ServerConnection& c) { serve(r, c, &peer_gone); }};
};

TEST_F(CurlTest, PlainGet) {
  HttpClientBuilder b;
  b.default_headers = {{"User-Agent", "Tickora/0.1.7"}};
  auto r = get("/hello", b);
  ASSERT_TRUE(r.has_value()) << r.error().message();
  EXPECT_EQ(r->status, 200);
  EXPECT_EQ(r->body, "hello");
  EXPECT_EQ(r->url, server.url("/hello"));
  EXPECT_EQ(find_header(r->headers, "x-test"), "yes");
  ASSERT_TRUE(r->info.has_value());
  EXPECT_EQ(r->info->http_version, "http/1.1");
  EXPECT_EQ(r->info->remote_address, "127.0.0.1");
  // The count covers the five bytes of "hello" and not the response head.
  EXPECT_EQ(r->info->bytes_received, 5u);
  EXPECT_EQ(r->info->redirect_count, 0u);
  EXPECT_TRUE(r->info->total_time.has_value());
  EXPECT_EQ(server.received().at(0).header("User-Agent"), "Tickora/0.1.7");
}

TEST_F(CurlTest, HeaderInjectionIsRefusedBeforeAnythingIsSent) {
  struct Case {
    const char* what;
    HttpRequest request;
    HttpErrorKind kind;
  };
  const std::string url = server.url("/hello");
  // The NUL row states its length of 3, since a bare literal would stop at the NUL and become the
  // harmless value "1".
  const Case cases[] = {
      {"CR LF in a value", HttpRequest(url).header("X-A", "1\r\nX-Injected: 1"),
       HttpErrorKind::BadHeader},
      {"NUL in a value", HttpRequest(url).header("X-A", std::string("1\0b", 3)),
       HttpErrorKind::BadHeader},
      {"CR LF in a name", HttpRequest(url).header("X-Injected: 1\r\nX-A", "1"),
       HttpErrorKind::BadHeader},
      {"CR LF in the URL", HttpRequest(url + "\r\nX-Injected: 1"), HttpErrorKind::BadUrl},
      {"space in the URL", HttpRequest(url + " HTTP/1.0\r\n"), HttpErrorKind::BadUrl},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ResponseHandle h = client().send(c.request);
    auto r = wait_for(h);
    // The failure has to come from the client's own check, so the kind is compared too: a header
    // problem and a URL problem are reported apart.
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().kind(), c.kind) << r.error().message();
  }
  // Proof that the server is reachable, and that nothing reached it before.
  ASSERT_TRUE(get("/hello").has_value());
  // Exactly one request, the valid one just made. A refused case that had still been sent would
  // raise this count.
  EXPECT_EQ(server.requests(), 1);
  EXPECT_EQ(server.received().at(0).header("X-Injected"), "");
}

TEST_F(CurlTest, CredentialsInTheUrlStayOffTheResponse) {
  std::string url = server.url("/redirect/0");
  url.insert(url.find("//") + 2, "alice:s3cret@");
  ResponseHandle h = client().send(HttpRequest(url));
  auto r = wait_for(h);
  ASSERT_TRUE(r.has_value()) << r.error().message();
  // The URL reported is that of the final hop, and it must be the plain address without the user
  // name and password.
  EXPECT_EQ(r->url, server.url("/echo"));
  // They still authenticate the request, and follow a redirect to the same server.
  const auto seen = server.received();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].header("Authorization"), "Basic YWxpY2U6czNjcmV0");
  EXPECT_EQ(seen[1].header("Authorization"), "Basic YWxpY2U6czNjcmV0");
}

TEST_F(CurlTest, BodiesPastTheClientLimitFail) {
  HttpClientBuilder limited;
  limited.max_response_bytes = 100'000;
  struct Case {
    std::string path;
    bool passes;
  };
  // The sizes sit on the limit and one byte past it. With a declared length the head is enough to
  // refuse; without one the client has to count what arrives.
  const Case cases[] = {
      {"/big/100000", true},       // exactly the limit
      {"/big/100001", false},      // declared larger: refused before the body
      {"/unsized/100000", true},   // no length, within the limit
      {"/unsized/300000", false},  // no length: refused once the limit is passed
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    auto r = get(c.path, limited);
    if (c.passes) {
      ASSERT_TRUE(r.has_value()) << r.error().message();
      EXPECT_EQ(r->body.size(), 100'000u);
    } else {
      ASSERT_FALSE(r.has_value());
      // The error carries the limit and the URL, and comparing whole errors checks both; the
      // message shows only the limit.
      EXPECT_EQ(r.error(), HttpError::response_too_large(100'000, server.url(c.path)));
      EXPECT_EQ(r.error().message(), "response exceeds 100000 bytes");
    }
  }
  EXPECT_EQ(HttpClientBuilder{}.max_response_bytes, 64u * 1024 * 1024);
}

TEST_F(CurlTest, ARedirectBodyIsDrainedSoItsConnectionIsReused) {
  auto r = get("/moved-with-body/3000");
  ASSERT_TRUE(r.has_value()) << r.error().message();
  EXPECT_EQ(r->body, "hello");
  ASSERT_TRUE(r->info.has_value());
  // The second request can use the same connection only if the 3000 bytes of the first answer were
  // read off it. Left unread, they would stand in front of the next response.
  EXPECT_EQ(r->info->reused_connection, true);
  EXPECT_EQ(server.requests(), 2);
  EXPECT_EQ(server.connections(), 1);
  // A body past the drain bound is not read to its end: its connection is given up.
  auto big = get("/moved-with-body/2000000");
  // Giving up the connection must not fail the request: the redirect is still followed and ends at
  // "/hello".
  ASSERT_TRUE(big.has_value()) << big.error().message();
  EXPECT_EQ(big->body, "hello");
}

TEST_F(CurlTest, RequestBodiesOfEveryKind) {
  lumo::testing::TempDir temp("http-curl");
  const std::filesystem::path dir = temp.path();
  temp.write("f.txt", "file-bytes");

  // Yields "s2", "s1" and "s0" in three calls, then 0 for the end. Short pieces show that the
  // client puts a body together from several reads and does not take a short read for the last
  // one.
  struct Chunks final : BodyReader {
    int left = 3;
    std::expected<std::size_t, std::string> read(char* buf, std::size_t size) override {
      if (left == 0 || size < 2) return 0;
      --left;
      buf[0] = 's';
      buf[1] = static_cast<char>('0' + left);
      return 2;
    }
  };
  struct Case {
    HttpMethod method;
    RequestBody body;
    std::string expected;
  };
  std::vector<Case> cases;
  // The blank before the bar is the place of the User-Agent, which is empty because these clients
  // set no default headers.
  cases.push_back({HttpMethod::Post, bytes_body("{\"a\":1}"), "POST application/json |{\"a\":1}"});
  cases.push_back({HttpMethod::Put, FileBody{dir / "f.txt"}, "PUT application/json |file-bytes"});
  // No length is given for this stream, so the client has to send it without announcing a size,
  // and the server must still see the joined pieces.
  cases.push_back({HttpMethod::Put, stream_body(std::make_unique<Chunks>(), std::nullopt),
                   "PUT application/json |s2s1s0"});
  cases.push_back({HttpMethod::Patch, bytes_body("p"), "PATCH application/json |p"});
  cases.push_back({HttpMethod::Delete, EmptyBody{}, "DELETE application/json |"});
  cases.push_back(
      {HttpMethod::Post,
       MultipartBody{"B", {MultipartPart{std::string("v"), "k", std::string("a.txt"), {}}}},
       "POST multipart/form-data; boundary=B |--B\r\nContent-Disposition: form-data; "
       "name=\"k\"; filename=\"a.txt\"\r\n\r\nv\r\n--B--\r\n"});
  // The row is not const because its body is moved into the request; a stream reader has a single
  // owner and is used up by sending.
  for (Case& c : cases) {
    SCOPED_TRACE(c.expected);
    HttpRequest req(server.url("/echo"), c.method);
    // A multipart body brings its own Content-Type with the boundary in it, so a header set here
    // would compete with it.
    if (!std::holds_alternative<MultipartBody>(c.body))
      req.header("Content-Type", "application/json");
    req.body = std::move(c.body);
    ResponseHandle h = client().send(req);
    auto r = wait_for(h);
    ASSERT_TRUE(r.has_value()) << r.error().message();
    EXPECT_EQ(r->status, 201);
    EXPECT_EQ(r->body, c.expected);
  }
}

TEST_F(CurlTest, StreamBodyIsSentOnce) {
  struct One final : BodyReader {
    bool done = false;
    std::expected<std::size_t, std::string> read(char* buf, std::size_t) override {
      if (done) return 0;
      done = true;
      buf[0] = '1';
      return 1;
    }
  };
  HttpRequest req(server.url("/echo"), HttpMethod::Post);
  req.body = stream_body(std::make_unique<One>(), 1);
  // Copying the request does not copy the stream. Both copies refer to the same one, so sending
  // the first uses it up for the second.
  HttpRequest copy = req;
  ResponseHandle first = client().send(req);
  auto r1 = wait_for(first);
  ASSERT_TRUE(r1.has_value()) << r1.error().message();
  EXPECT_TRUE(r1->body.ends_with("|1"));
  ResponseHandle second = client().send(copy);
  auto r2 = wait_for(second);
  ASSERT_FALSE(r2.has_value());
  // The second send has to report an error; sending an empty body in its place would look like a
  // success to the caller.
  EXPECT_EQ(r2.error().message(), "the request body stream was already sent");
}

TEST_F(CurlTest, HeadIsSentWithoutBody) {
  ResponseHandle h = client().send(HttpRequest(server.url("/hello"), HttpMethod::Head));
  auto r = wait_for(h);
  ASSERT_TRUE(r.has_value()) << r.error().message();
  EXPECT_EQ(r->status, 200);
  // An answer to HEAD has no body even where its head states a length, so the client must finish
  // without waiting for one.
  EXPECT_EQ(r->body, "");
  EXPECT_EQ(server.received().at(0).method, "HEAD");
}

TEST_F(CurlTest, RedirectsAreFollowedByTheClient) {
  // The path taken is POST "/redirect/2", GET "/redirect/1", GET "/redirect/0" and GET "/echo":
  // three redirects and four requests.
  HttpRequest req(server.url("/redirect/2"), HttpMethod::Post);
  req.header("Content-Type", "text/plain");
  req.body = bytes_body("data");
  ResponseHandle h = client().send(req);
  auto r = wait_for(h);
  ASSERT_TRUE(r.has_value()) << r.error().message();
  EXPECT_EQ(r->url, server.url("/echo"));
  // 302 turns POST into GET without body and content headers; 303 keeps GET.
  EXPECT_EQ(r->body, "GET  |");
  EXPECT_EQ(r->info->redirect_count, 3u);
  auto seen = server.received();
  ASSERT_EQ(seen.size(), 4u);
  EXPECT_EQ(seen[0].method, "POST");
  EXPECT_EQ(seen[1].target, "/redirect/1");
  EXPECT_EQ(seen[1].method, "GET");

  HttpClientBuilder limited;
  // One redirect is allowed. "/redirect/3" leads to "/redirect/2", which is followed; its answer
  // points to "/redirect/1", and that second hop is refused.
  limited.redirect_policy = RedirectPolicy::limited(1);
  auto too_many = get("/redirect/3", limited);
  ASSERT_FALSE(too_many.has_value());
  EXPECT_EQ(too_many.error().message(), "too many redirects");
  // The error names the hop it refused and the limit.
  EXPECT_EQ(too_many.error(), HttpError::too_many_redirects(server.url("/redirect/1"), 1));
}

TEST_F(CurlTest, GzipBodyIsPassedThroughWithoutLength) {
  std::shared_ptr<Exchange> exchange;
  std::optional<ResponseHead> head;
  // Used with start instead of send, because the test wants the head itself with its
  // content_length. The pointers lead to locals of the test, which have to outlive the sink.
  struct Sink final : ResponseSink {
    std::optional<ResponseHead>* head;
    std::shared_ptr<Exchange>* ex;
    testing::Flag* got;
    void on_response(std::expected<HeadDelivery, HttpError> o) override {
      if (o) {
        *head = o->head;
        *ex = o->exchange;
      }
      // Set last, since it releases the test to read the head and the exchange. It is also set on
      // an error, so a failed request shows up at once as a missing head and not as a long wait.
      got->set();
    }
  };
  testing::Flag got;
  auto sink = std::make_unique<Sink>();
  sink->head = &head;
  sink->ex = &exchange;
  sink->got = &got;
  (void)client().start(HttpRequest(server.url("/gzip")), std::move(sink));
  ASSERT_TRUE(got.wait());
  ASSERT_TRUE(head.has_value());
  EXPECT_EQ(head->content_length, std::nullopt) << "a content encoding hides the length";
  EXPECT_EQ(find_header(head->headers, "content-encoding"), "gzip");
  // No body sink was installed on this exchange, so it is ended by hand instead of being left
  // waiting for a reader.
  exchange->cancel();

  auto r = get("/gzip");
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->body, kGzip) << "the client does not decode content encodings";
}

TEST_F(CurlTest, InterimResponseAndMalformedStatus) {
  auto r = get("/interim");
  ASSERT_TRUE(r.has_value()) << r.error().message();
  EXPECT_EQ(r->status, 200);
  EXPECT_EQ(r->body, "ok");
  EXPECT_TRUE(has_header(r->headers, "x-final"));
  EXPECT_FALSE(has_header(r->headers, "x-interim")) << "only the final block's headers";

  auto bad = get("/bad-status");
  ASSERT_FALSE(bad.has_value());
  // The word "abc" is no status, so the whole response fails; it must not reach the caller as a
  // response with status 0.
  EXPECT_EQ(bad.error().kind(), HttpErrorKind::Other) << bad.error().message();
}

TEST_F(CurlTest, LargeBodyFlowsUnderCredit) {
  // That is 3,145,745 bytes. The extra 17 keep the end of the body off any round chunk size, so
  // the last piece is a partial one.
  constexpr std::size_t kSize = 3 * 1024 * 1024 + 17;
  auto r = get("/big/" + std::to_string(kSize));
  ASSERT_TRUE(r.has_value()) << r.error().message();
  ASSERT_EQ(r->body.size(), kSize);
  // The size was asserted first, so the index stays in range. 4099 shares no factor with 26, so
  // the samples run through all the letters, and lost or shifted bytes would show as a wrong one.
  for (std::size_t i = 0; i < kSize; i += 4099)
    ASSERT_EQ(r->body[i], static_cast<char>('a' + i % 26));
}

// The libcurl backend, with the transfer events it hands to the exchange counted.
class CountingBackend final : public TransportBackend {
 public:
  ClientCapabilities capabilities() override { return inner_->capabilities(); }
  // Puts a counting wrapper between the real backend and the sink it was given. The wrapper holds
  // a plain pointer to this object, so the backend must live as long as events can arrive; the
  // test keeps its own shared pointer for that.
  std::shared_ptr<TransferHandle> start_transfer(PreparedTransfer transfer,
                                                 TransferEventSink sink) override {
    auto counted =
        std::make_shared<const std::function<void(TransferEvent)>>([this, sink](TransferEvent e) {
          // Looked up before the event is moved on in the next statement.
          const bool body = std::holds_alternative<transfer_event::Body>(e);
          (*sink)(std::move(e));
          if (body) {
            // The count rises after the event was passed on, so a test that sees n bodies knows
            // that the exchange has already taken n. The lock covers only the counter and is not
            // held while the sink runs.
            std::lock_guard lock(mutex_);
            ++bodies_;
            cv_.notify_all();
          }
        });
    return inner_->start_transfer(std::move(transfer), std::move(counted));
  }
  int bodies() {
    std::lock_guard lock(mutex_);
    return bodies_;
  }
  // Waits for at least n body events and gives false after 20 s. The count never goes down, so a
  // number reached before the call returns at once.
  bool wait_for_bodies(int n) {
    std::unique_lock lock(mutex_);
    return cv_.wait_for(lock, 20s, [&] { return bodies_ >= n; });
  }

 private:
  std::shared_ptr<TransportBackend> inner_ = CurlBackend::create(ClientOptions{});
  std::mutex mutex_;
  std::condition_variable cv_;
  int bodies_ = 0;
};

TEST_F(CurlTest, PausedTransferResumesWhenTheConsumerArrives) {
  std::shared_ptr<Exchange> exchange;
  testing::Flag got;
  struct Sink final : ResponseSink {
    std::shared_ptr<Exchange>* ex;
    testing::Flag* got;
    void on_response(std::expected<HeadDelivery, HttpError> o) override {
      // The exchange is stored but no reader is installed, which is what makes the transfer run
      // out of credit.
      if (o) *ex = o->exchange;
      got->set();
    }
  };
  auto sink = std::make_unique<Sink>();
  sink->ex = &exchange;
  sink->got = &got;
  auto backend = std::make_shared<CountingBackend>();
  HttpClientBuilder b;
  b.backend = backend;
  (void)client(b).start(HttpRequest(server.url("/big/2000000")), std::move(sink));
  ASSERT_TRUE(got.wait());
  ASSERT_TRUE(exchange);
  // The head opened a window of four chunks; with nobody reading, the transfer stops there.
  ASSERT_TRUE(backend->wait_for_bodies(4));
  // If these chunks are no larger than the 65536 bytes checked below, four of them carry at most
  // 262,144 of the 2,000,000 bytes. A transfer that ignored the credit would have more to deliver.
  EXPECT_EQ(backend->bodies(), 4) << "no chunk past the credit window";

  struct Count final : BodySink {
    std::atomic<std::size_t>* bytes;
    testing::Flag* ended;
    // Data returns true to keep the events coming; the end returns false. An error also returns
    // false but leaves the flag unset, so the wait below fails the test.
    bool on_event(BodyEvent e) override {
      if (auto* s = std::get_if<std::string>(&e)) {
        EXPECT_LE(s->size(), 65536u);
        *bytes += s->size();
        return true;
      }
      if (std::holds_alternative<BodyEnd>(e)) ended->set();
      return false;
    }
  };
  std::atomic<std::size_t> bytes{0};
  testing::Flag ended;
  auto counter = std::make_unique<Count>();
  counter->bytes = &bytes;
  counter->ended = &ended;
  // From here on there is a consumer, so credit is given back and the paused transfer goes on,
  // beginning with the chunks already held.
  exchange->install_body_sink(std::move(counter));
  EXPECT_TRUE(ended.wait());
  // The exact total shows that nothing was lost or delivered twice across the pause.
  EXPECT_EQ(bytes.load(), 2000000u);
}

TEST_F(CurlTest, RefusedPortFailsToConnect) {
  std::uint16_t port = testing::refused_port();
  ResponseHandle refused =
      client().send(HttpRequest("http://127.0.0.1:" + std::to_string(port) + "/"));
  auto r = wait_for(refused);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), HttpError::connect());
}

TEST_F(CurlTest, StallWindowEndsSilentAndStalledTransfers) {
  for (const char* path : {"/stall", "/silent"}) {
    SCOPED_TRACE(path);
    HttpRequest req(server.url(path));
    // This is the only limit set on the request. The connection itself is made quickly, so what
    // runs out is the second without data, both before a head ("/silent") and in the middle of a
    // body ("/stall").
    req.connect_timeout = 1s;
    ResponseHandle h = client().send(req);
    auto r = wait_for(h);
    ASSERT_FALSE(r.has_value());
    // The server holds the connection for 10 s and then closes it, which would end the transfer
    // with another error: only the stall window gives a time-out.
    EXPECT_EQ(r.error().message(), "request timed out");
  }
}

TEST_F(CurlTest, DeadlineAndDroppedHandleCancelTheTransfer) {
  HttpRequest req(server.url("/drip"));
  // Data keeps arriving every 20 ms here, so a stall window would not end this transfer; the limit
  // on the whole request does.
  req.timeout = 300ms;
  ResponseHandle h = client().send(req);
  auto r = wait_for(h);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().message(), "request timed out");
  EXPECT_TRUE(peer_gone.wait())
      << "the transfer was cancelled, so the server saw the connection close";

  // Cleared after the first close was seen. Otherwise the flag left over from that transfer would
  // satisfy the second wait at once.
  peer_gone.reset();
  {
    ResponseHandle dropped = client().send(HttpRequest(server.url("/drip")));
    // The request must have reached the server before the handle goes. Dropped earlier, the
    // transfer might never connect, and no handler would be there to set the flag.
    ASSERT_TRUE(server.wait_for_requests(2));
  }
  EXPECT_TRUE(peer_gone.wait());
}

// An HTTPS server with a certificate made for this test.
class HttpsServer {
 public:
  // Makes a key and a certificate, starts the server with them and reads its port. Any step that
  // fails leaves port_ at 0, which running() reports, so a test has to check that first.
  HttpsServer() {
    const std::string key = (dir_ / "key.pem").string(), cert = (dir_ / "cert.pem").string();
    // The client connects to an address, so the certificate names that address as subjectAltName
    // for the host check to succeed. The -nodes option leaves the key without a passphrase, so the
    // server can load it without asking.
    const std::string cmd =
        "openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=127.0.0.1 "
        "-addext subjectAltName=IP:127.0.0.1 -keyout " +
        key + " -out " + cert + " >/dev/null 2>&1";
    if (std::system(cmd.c_str()) != 0) return;
    const std::string script = std::string(LUMO_HTTP_TEST_SUPPORT_DIR) + "/https_server.py";
    server_.emplace(std::vector<std::string>{"python3", script, cert, key});
    // The server prints its port once it listens.
    if (auto line = server_->read_line(std::chrono::seconds(30)); line && !line->empty()) {
      port_ = static_cast<std::uint16_t>(std::stoi(*line));
    }
  }
  ~HttpsServer() {
    // Empty when the certificate could not be made, and then there is no process to stop.
    if (!server_) return;
    server_->close_input();  // the server exits when its input closes
    (void)server_->wait(std::chrono::seconds(30));
  }
  [[nodiscard]] bool running() const { return port_ != 0; }
  [[nodiscard]] std::uint16_t port() const { return port_; }
  [[nodiscard]] std::string url(std::string_view path) const {
    return "https://127.0.0.1:" + std::to_string(port_) + std::string(path);
  }
  [[nodiscard]] std::filesystem::path cert() const { return dir_ / "cert.pem"; }

 private:
  // Declared before the process, so the directory is removed after the process object is gone and
  // its certificate files exist while the server runs.
  lumo::testing::TempDir dir_{"http-tls"};
  std::optional<lumo::testing::Child> server_;
  std::uint16_t port_ = 0;
};

TEST(CurlHttps, TrustedAndUntrustedCertificates) {
  HttpsServer server;
  ASSERT_TRUE(server.running()) << "openssl and python3 are needed for this test";

  HttpClientBuilder trusting;
  // The certificate is signed by itself, so it serves as its own authority: trusting this one file
  // is enough for the handshake.
  trusting.ca_bundle = server.cert();
  ResponseHandle ok = trusting.build().send(HttpRequest(server.url("/secure?x=1")));
  auto r = wait_for(ok);
  ASSERT_TRUE(r.has_value()) << r.error().message();
  EXPECT_EQ(r->body, "secure hello");
  EXPECT_EQ(find_header(r->headers, "x-path"), "/secure?x=1");
  ASSERT_TRUE(r->info.has_value());
  EXPECT_TRUE(r->info->tls_time.has_value());

  // The same server and certificate, but a client that was not given the bundle. The failure
  // therefore comes from the missing trust and not from the connection.
  ResponseHandle untrusted = HttpClient::default_client().send(HttpRequest(server.url("/")));
  auto u = wait_for(untrusted);
  ASSERT_FALSE(u.has_value());
  EXPECT_EQ(u.error().kind(), HttpErrorKind::Tls) << u.error().message();
  EXPECT_TRUE(u.error().message().starts_with("TLS failure: ")) << u.error().message();
}

using lumo::testing::ScopedEnv;

TEST(CurlHttps, ProxyTunnelAnswerIsNeverTakenForTheResponse) {
  HttpsServer target;
  ASSERT_TRUE(target.running());
  std::atomic<int> tunnels{0};
  std::uint16_t target_port = target.port();
  // Accepts only CONNECT, so a client that sent its request to the proxy in the open would get 405
  // and fail the test. The handler uses the counter and the port by reference, and both are
  // declared before the proxy so that they outlive it.
  LoopbackServer proxy([&](const ServerRequest& r, ServerConnection& c) {
    if (r.method != "CONNECT") {
      c.respond(405, "");
      return;
    }
    ++tunnels;
    // The client receives two heads with status 200 on one connection: this one from the proxy and
    // later the target's. The extra header marks the first, so mixing them up can be seen.
    c.write("HTTP/1.1 200 Connection established\r\nX-Proxy: tunnel\r\n\r\n");
    // From here the proxy passes bytes on unread, and the TLS handshake takes place between the
    // client and the target.
    c.relay(target_port);
  });
  std::string proxy_url = proxy.url("");
  ScopedEnv env({{"https_proxy", proxy_url.c_str()},
                 {"HTTPS_PROXY", proxy_url.c_str()},
                 {"no_proxy", std::nullopt},
                 {"NO_PROXY", std::nullopt}});
  HttpClientBuilder b;
  b.ca_bundle = target.cert();
  ResponseHandle h = b.build().send(HttpRequest(target.url("/through")));
  auto r = wait_for(h);
  ASSERT_TRUE(r.has_value()) << r.error().message();
  // One tunnel proves that the request went through the proxy; without this check the test would
  // also pass on a direct connection.
  EXPECT_EQ(tunnels.load(), 1);
  EXPECT_EQ(r->status, 200);
  EXPECT_EQ(r->body, "secure hello");
  EXPECT_EQ(find_header(r->headers, "x-path"), "/through");
  EXPECT_FALSE(has_header(r->headers, "x-proxy")) << "the proxy's headers are not the response's";
}

}  // namespace
}  // namespace lumo::http
