#include "lumo/http/exchange.hpp"

#include <gtest/gtest.h>

#include <atomic>

#include "exchange_internal.hpp"
#include "fake_jar.hpp"
#include "lumo/http/client.hpp"
#include "lumo/http/url.hpp"
#include "main_queue.hpp"
#include "scripted_backend.hpp"

namespace lumo::http {
namespace {

using testing::FakeJar;
using testing::head;
using testing::ScriptedBackend;
namespace ev = transfer_event;

std::optional<ResponseHandle::Result> poll_once(ResponseHandle& handle) {
  return handle.poll(Waker());
}

TEST(RedirectRequest, MethodRewriteRules) {
  struct Case {
    std::uint16_t status;
    HttpMethod method;
    HttpMethod expected;
    bool keeps_body;
  };
  const Case cases[] = {
      {301, HttpMethod::Post, HttpMethod::Get, false},
      {302, HttpMethod::Post, HttpMethod::Get, false},
      {302, HttpMethod::Put, HttpMethod::Put, true},
      {303, HttpMethod::Put, HttpMethod::Get, false},
      {303, HttpMethod::Head, HttpMethod::Head, true},
      {307, HttpMethod::Post, HttpMethod::Post, true},
      {308, HttpMethod::Put, HttpMethod::Put, true},
      {301, HttpMethod::Get, HttpMethod::Get, true},
  };
  Url from = *Url::parse("http://a.example/from");
  Url to = *Url::parse("http://a.example/to");
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.status) + " " + std::string(method_name(c.method)));
    HttpRequest r = HttpRequest("http://a.example/from", c.method)
                        .header("Content-Type", "application/json")
                        .header("content-length", "2")
                        .header("X-Keep", "1");
    r.body = bytes_body("{}");
    HttpRequest next = redirect_request(r, c.status, from, to);
    EXPECT_EQ(next.method, c.expected);
    EXPECT_EQ(next.url, "http://a.example/to");
    EXPECT_EQ(std::holds_alternative<BytesBody>(next.body), c.keeps_body);
    EXPECT_EQ(has_header(next.headers, "content-type"), c.keeps_body);
    EXPECT_EQ(has_header(next.headers, "Content-Length"), c.keeps_body);
    EXPECT_TRUE(has_header(next.headers, "x-keep"));
  }
}

TEST(RedirectRequest, CrossOriginDropsCredentials) {
  HttpRequest r = HttpRequest("http://a.example/")
                      .header("Authorization", "Basic x")
                      .header("proxy-authorization", "y")
                      .header("COOKIE", "c=1")
                      .header("Accept", "*/*");
  Url from = *Url::parse("http://a.example/");
  struct Case {
    std::string_view target;
    bool keeps;
  };
  const Case cases[] = {
      {"http://a.example:80/other", true},
      {"http://b.example/", false},
      {"https://a.example/", false},
      {"http://a.example:8080/", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    HttpRequest next = redirect_request(r, 302, from, *Url::parse(c.target));
    EXPECT_EQ(next.headers.size(), c.keeps ? 4u : 1u);
    EXPECT_TRUE(has_header(next.headers, "accept"));
  }
}

class ExchangeTest : public ::testing::Test {
 protected:
  void TearDown() override { backend->release_all(); }

  HttpClient client(HttpClientBuilder b = {}) {
    b.backend = backend;
    return b.build();
  }

  std::shared_ptr<ScriptedBackend> backend = std::make_shared<ScriptedBackend>();
};

TEST_F(ExchangeTest, FollowsRedirectAndIgnoresTheReplacedTransfer) {
  auto jar = std::make_shared<FakeJar>();
  HttpClientBuilder b;
  b.cookie_jar = jar;
  ResponseHandle handle = client(b).send(HttpRequest("http://a.example/start"));
  ASSERT_EQ(backend->count(), 1u);
  auto& first = backend->at(0);
  first.send(ev::Head{
      head(302, {{"Location", "/next?x=1"}, {"Set-Cookie", "s=1"}}, 0, "http://a.example/start")});
  ASSERT_EQ(backend->count(), 2u);
  EXPECT_EQ(first.cancels, 0) << "the replaced transfer drains, keeping its connection";
  EXPECT_EQ(first.granted(), 4u);
  auto& second = backend->at(1);
  EXPECT_EQ(second.transfer.url, "http://a.example/next?x=1");

  // Late events of the replaced transfer change nothing; each chunk it drains is replaced.
  first.send(ev::Body{"stale"});
  EXPECT_EQ(first.granted(), 5u);
  first.send(ev::End{});
  EXPECT_FALSE(poll_once(handle).has_value());

  second.send(ev::Head{head(200, {{"Content-Length", "5"}}, 5, "http://a.example/next?x=1")});
  EXPECT_EQ(second.granted(), 4u) << "initial credit window";
  second.send(ev::Body{"he"});
  second.send(ev::Body{"llo"});
  TransferInfo info;
  info.http_version = "http/1.1";
  second.send(ev::Metrics{info});
  second.send(ev::End{});
  auto result = poll_once(handle);
  ASSERT_TRUE(result.has_value());
  ASSERT_TRUE(result->has_value()) << result->error().message();
  EXPECT_EQ((*result)->status, 200);
  EXPECT_EQ((*result)->body, "hello");
  EXPECT_EQ((*result)->url, "http://a.example/next?x=1");
  ASSERT_TRUE((*result)->info.has_value());
  EXPECT_EQ((*result)->info->redirect_count, 1u);
  EXPECT_EQ((*result)->info->http_version, "http/1.1");
  EXPECT_EQ(jar->stored, std::vector<std::string>{"http://a.example/start s=1"});
  EXPECT_EQ(jar->asked.size(), 2u) << "the jar is asked again for the follow-up request";
}

TEST_F(ExchangeTest, RedirectLimitAndUnfollowedRedirects) {
  struct Case {
    RedirectPolicy policy;
    std::string location;
    std::size_t transfers;
    std::optional<std::uint16_t> status;  // none: too many redirects
  };
  const Case cases[] = {
      {RedirectPolicy{}, "/again", 11, std::nullopt},
      {RedirectPolicy::limited(0), "/again", 1, std::nullopt},
      {RedirectPolicy::limited(2), "/again", 3, std::nullopt},
      {RedirectPolicy::never(), "/again", 1, 301},
      {RedirectPolicy{}, "ftp://a.example/file", 1, 301},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.location + " max " + std::to_string(c.policy.max_redirects));
    backend = std::make_shared<ScriptedBackend>();
    HttpClientBuilder b;
    b.redirect_policy = c.policy;
    ResponseHandle handle = client(b).send(HttpRequest("http://a.example/"));
    for (std::size_t i = 0; i < backend->count() && i < 20; ++i) {
      backend->at(i).send(ev::Head{head(301, {{"location", c.location}}, 0)});
    }
    EXPECT_EQ(backend->count(), c.transfers);
    backend->at(backend->count() - 1).send(ev::End{});
    auto result = poll_once(handle);
    ASSERT_TRUE(result.has_value());
    if (c.status) {
      ASSERT_TRUE(result->has_value());
      EXPECT_EQ((*result)->status, *c.status);
    } else {
      ASSERT_FALSE(result->has_value());
      EXPECT_EQ(result->error().message(), "too many redirects");
      EXPECT_EQ(result->error().url(), "http://a.example/again");
      EXPECT_EQ(result->error().number(), c.policy.max_redirects);
    }
    backend->release_all();
  }
}

TEST_F(ExchangeTest, AReplacedTransferDrainsOnlyASmallBody) {
  ResponseHandle handle = client().send(HttpRequest("http://a.example/start"));
  backend->at(0).send(ev::Head{head(302, {{"Location", "/next"}}, 0, "http://a.example/start")});
  ASSERT_EQ(backend->count(), 2u);
  auto& first = backend->at(0);
  const std::string chunk(16 * 1024, 'x');
  for (int i = 0; i < 4; ++i) first.send(ev::Body{chunk});
  EXPECT_EQ(first.cancels, 0) << "64 KiB drained";
  first.send(ev::Body{"y"});
  EXPECT_EQ(first.cancels, 1) << "one byte past the bound gives the connection up";
  EXPECT_EQ(first.granted(), 8u);

  // A cancelled exchange lets a draining transfer finish on its own (it is bounded).
  ResponseHandle other = client().send(HttpRequest("http://a.example/start"));
  backend->at(2).send(ev::Head{head(302, {{"Location", "/next"}}, 0, "http://a.example/start")});
  ASSERT_EQ(backend->count(), 4u);
  {
    ResponseHandle dropped = std::move(other);
  }
  EXPECT_EQ(backend->at(3).cancels, 1);
  EXPECT_EQ(backend->at(2).cancels, 0);
  backend->at(2).send(ev::Body{"rest"});
  EXPECT_EQ(backend->at(2).granted(), 5u);
  backend->at(2).send(ev::End{});
}

TEST_F(ExchangeTest, EndWithoutHeadAndTransportFailure) {
  ResponseHandle a = client().send(HttpRequest("http://a.example/"));
  backend->at(0).send(ev::End{});
  auto ra = poll_once(a);
  ASSERT_TRUE(ra && !ra->has_value());
  EXPECT_EQ(ra->error().message(), "the exchange ended without a response");

  ResponseHandle b = client().send(HttpRequest("http://a.example/"));
  backend->at(1).send(ev::Failed{HttpError::connect()});
  auto rb = poll_once(b);
  ASSERT_TRUE(rb && !rb->has_value());
  EXPECT_EQ(rb->error(), HttpError::connect());

  // A failure after the head reaches the body and becomes the result.
  ResponseHandle c = client().send(HttpRequest("http://a.example/"));
  backend->at(2).send(ev::Head{head(200)});
  backend->at(2).send(ev::Body{"part"});
  backend->at(2).send(ev::Failed{HttpError::timed_out()});
  auto rc = poll_once(c);
  ASSERT_TRUE(rc && !rc->has_value());
  EXPECT_EQ(rc->error().message(), "request timed out");
}

TEST_F(ExchangeTest, BadUrlFailsBeforeAnyTransfer) {
  ResponseHandle handle = client().send(HttpRequest(" gopher://x "));
  EXPECT_EQ(backend->count(), 0u);
  auto r = poll_once(handle);
  ASSERT_TRUE(r && !r->has_value());
  EXPECT_EQ(r->error().message(), "bad url: \" gopher://x \"");
}

// Receives the head and holds the exchange; the body sink is installed by the test.
struct HoldingSink final : ResponseSink {
  std::shared_ptr<Exchange>* out;
  explicit HoldingSink(std::shared_ptr<Exchange>* o) : out(o) {}
  void on_response(std::expected<HeadDelivery, HttpError> outcome) override {
    if (outcome) *out = outcome->exchange;
  }
};

struct RecordingBodySink final : BodySink {
  std::vector<std::string>* chunks;
  int* finals;
  bool stop_at_first;
  RecordingBodySink(std::vector<std::string>* c, int* f, bool stop)
      : chunks(c), finals(f), stop_at_first(stop) {}
  bool on_event(BodyEvent event) override {
    if (auto* s = std::get_if<std::string>(&event)) {
      chunks->push_back(*s);
      return !stop_at_first;
    }
    ++*finals;
    return false;
  }
};

TEST_F(ExchangeTest, CreditWindowKeepsAtMostFourChunksOutstanding) {
  std::shared_ptr<Exchange> exchange;
  auto started =
      client().start(HttpRequest("http://a.example/"), std::make_unique<HoldingSink>(&exchange));
  auto& t = backend->at(0);
  t.send(ev::Head{head(200)});
  ASSERT_EQ(exchange, started);
  EXPECT_EQ(t.grants, std::vector<std::uint32_t>{4});
  for (const char* c : {"1", "2", "3", "4"}) t.send(ev::Body{c});
  EXPECT_EQ(t.grants.size(), 1u) << "no consumer yet: no more credit";

  std::vector<std::string> chunks;
  int finals = 0;
  exchange->install_body_sink(std::make_unique<RecordingBodySink>(&chunks, &finals, false));
  EXPECT_EQ(chunks, (std::vector<std::string>{"1", "2", "3", "4"}));
  // Credit comes back only while at most two chunks are queued or outstanding.
  EXPECT_EQ(t.grants, (std::vector<std::uint32_t>{4, 2, 2}));
  t.send(ev::Body{"5"});
  EXPECT_EQ(t.grants, (std::vector<std::uint32_t>{4, 2, 2}));
  t.send(ev::End{});
  EXPECT_EQ(chunks.size(), 5u);
  EXPECT_EQ(finals, 1);
}

TEST_F(ExchangeTest, BodySinkThatStopsCancelsTheExchange) {
  std::shared_ptr<Exchange> exchange;
  (void)client().start(HttpRequest("http://a.example/"), std::make_unique<HoldingSink>(&exchange));
  auto& t = backend->at(0);
  t.send(ev::Head{head(200)});
  std::vector<std::string> chunks;
  int finals = 0;
  exchange->install_body_sink(std::make_unique<RecordingBodySink>(&chunks, &finals, true));
  t.send(ev::Body{"a"});
  t.send(ev::Body{"b"});
  EXPECT_EQ(chunks, std::vector<std::string>{"a"});
  EXPECT_EQ(t.cancels, 1);
  EXPECT_EQ(finals, 0);
  exchange->cancel();  // a second cancel does nothing
  EXPECT_EQ(t.cancels, 1);
}

TEST_F(ExchangeTest, DroppingThePendingHandleCancelsOnlyBeforeCompletion) {
  {
    ResponseHandle pending = client().send(HttpRequest("http://a.example/"));
  }
  EXPECT_EQ(backend->at(0).cancels, 1);

  ResponseHandle done = client().send(HttpRequest("http://a.example/"));
  backend->at(1).send(ev::Head{head(204)});
  backend->at(1).send(ev::End{});
  ASSERT_TRUE(poll_once(done).has_value());
  auto again = poll_once(done);
  ASSERT_TRUE(again && !again->has_value());
  EXPECT_EQ(again->error().message(), "request cancelled") << "the result is taken once";
  {
    ResponseHandle moved = std::move(done);
  }
  EXPECT_EQ(backend->at(1).cancels, 0);
}

TEST_F(ExchangeTest, CredentialsInTheUrlAreNeverShown) {
  std::vector<RedirectNotice> notices;
  HttpClientBuilder b;
  b.redirect_hook = std::make_shared<const RedirectHook>([&](const RedirectNotice& n, Responder r) {
    notices.push_back(n);
    r.answer(HandlerAnswer{HandlerAnswer::Kind::Proceed});
  });
  ResponseHandle handle = client(b).send(HttpRequest("http://u:secret@a.example/old"));
  backend->at(0).send(ev::Head{head(302, {{"Location", "http://v:other@b.example/new"}}, 0,
                                    "http://u:secret@a.example/old")});
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_EQ(notices[0].from, "http://a.example/old");
  EXPECT_EQ(notices[0].to, "http://b.example/new");
  ASSERT_EQ(backend->count(), 2u);
  EXPECT_EQ(backend->at(1).transfer.url, "http://v:other@b.example/new") << "still sent";
  backend->at(1).send(ev::Head{head(200, {}, 0, "http://v:other@b.example/new")});
  backend->at(1).send(ev::End{});
  auto result = poll_once(handle);
  ASSERT_TRUE(result && result->has_value());
  EXPECT_EQ((*result)->url, "http://b.example/new");
}

TEST_F(ExchangeTest, UploadProgressReachesTheRequestCallback) {
  std::vector<std::pair<std::optional<std::uint64_t>, std::uint64_t>> seen;
  HttpRequest r("http://a.example/", HttpMethod::Post);
  r.upload_progress = std::make_shared<const UploadProgressFn>(
      [&](std::optional<std::uint64_t> total, std::uint64_t sent) {
        seen.emplace_back(total, sent);
      });
  ResponseHandle h = client().send(r);
  backend->at(0).send(ev::UploadProgress{10, 4});
  backend->at(0).send(ev::UploadProgress{std::nullopt, 10});
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].first, 10u);
  EXPECT_EQ(seen[1].first, std::nullopt);
  EXPECT_EQ(seen[1].second, 10u);
}

TEST_F(ExchangeTest, RedirectHookDecides) {
  struct Case {
    std::optional<HandlerAnswer::Kind> answer;  // none: never answered (the time-out decides)
    std::size_t transfers;
    std::optional<std::uint16_t> status;  // none: cancelled
  };
  const Case cases[] = {
      {HandlerAnswer::Kind::Proceed, 2, 200},
      {HandlerAnswer::Kind::Decline, 1, 302},
      {HandlerAnswer::Kind::Cancel, 1, std::nullopt},
      {std::nullopt, 2, 200},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer ? static_cast<int>(*c.answer) : -1);
    backend = std::make_shared<ScriptedBackend>();
    std::vector<RedirectNotice> notices;
    std::optional<Responder> responder;
    HttpClientBuilder b;
    b.handler_timeout = std::chrono::milliseconds(20);
    b.redirect_hook =
        std::make_shared<const RedirectHook>([&](const RedirectNotice& n, Responder r) {
          notices.push_back(n);
          responder = r;
        });
    ResponseHandle handle = client(b).send(HttpRequest("http://a.example/old", HttpMethod::Post));
    backend->at(0).send(ev::Head{head(302, {{"Location", "http://b.example/new"}})});
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].from, "http://a.example/old");
    EXPECT_EQ(notices[0].to, "http://b.example/new");
    EXPECT_EQ(notices[0].method, "GET");
    EXPECT_EQ(notices[0].status, 302);
    if (c.answer) {
      responder->answer(HandlerAnswer{*c.answer});
    } else {
      ASSERT_TRUE(backend->wait_for_count(2));
    }
    ASSERT_EQ(backend->count(), c.transfers);
    responder->answer(HandlerAnswer{HandlerAnswer::Kind::Cancel});  // a stale ticket: ignored
    auto& last = backend->at(c.transfers - 1);
    if (c.transfers == 2) last.send(ev::Head{head(200)});
    last.send(ev::End{});
    auto result = poll_once(handle);
    ASSERT_TRUE(result.has_value());
    if (c.status) {
      ASSERT_TRUE(result->has_value()) << result->error().message();
      EXPECT_EQ((*result)->status, *c.status);
    } else {
      ASSERT_FALSE(result->has_value());
      EXPECT_EQ(result->error().message(), "request cancelled");
    }
    backend->release_all();
  }
}

TEST_F(ExchangeTest, MissingCapabilitiesFailWithUnsupported) {
  backend->caps = ClientCapabilities{};  // redirects not visible, no client certificates
  HttpClientBuilder hook;
  hook.redirect_hook =
      std::make_shared<const RedirectHook>([](const RedirectNotice&, Responder) {});
  HttpClientBuilder identity;
  identity.identity = ClientIdentity{"pw", std::make_shared<const std::string>("p12")};
  for (HttpClientBuilder* b : {&hook, &identity}) {
    ResponseHandle h = client(*b).send(HttpRequest("http://a.example/"));
    auto r = poll_once(h);
    ASSERT_TRUE(r && !r->has_value());
    EXPECT_EQ(r->error().message(), "not supported on this platform");
  }
  EXPECT_EQ(backend->count(), 0u);
}

// A task on the "main thread" (the test's queue) awaits a response completed on another thread.
Task<std::string> fetch(HttpClient client, std::string url) {
  auto result = co_await client.send(HttpRequest(std::move(url)));
  co_return result ? result->body : result.error().message();
}

TEST_F(ExchangeTest, TaskAwaitsTheHandleAcrossThreads) {
  Task<std::string> task = fetch(client(), "http://a.example/");
  std::atomic<bool> ready{false};
  Waker waker = Waker::from(
      [&] { lumo::reactive::post_to_main([&] { ready = task.poll(Waker::from([] {})); }); });
  EXPECT_FALSE(task.poll(waker));
  std::thread worker([this] {
    auto& t = backend->at(0);
    t.send(ev::Head{head(200)});
    t.send(ev::Body{"from the worker"});
    t.send(ev::End{});
  });
  worker.join();
  ASSERT_TRUE(testing::MainQueue::get().run_until([&] { return ready.load(); }));
  EXPECT_EQ(task.take_result(), "from the worker");
}

}  // namespace
}  // namespace lumo::http
