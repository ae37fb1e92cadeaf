// Certificate pins over the libcurl transport, against a local server whose certificate chain (a
// root, an intermediate, the server's own) is made for the test: a pin on any certificate the
// server sends lets the transfer through; anything else fails with a TLS error before the request
// is written, for HTTPS and for WebSockets alike.

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "blocking_wait.hpp"
#include "lumo/http/client.hpp"
#include "lumo/http/curl.hpp"
#include "servers_ws_process.hpp"
#include "websocket_events.hpp"

namespace lumo::http {
namespace {

using namespace std::chrono_literals;
using testing::LocalServer;
using testing::read_text;
using testing::run;
using testing::ScratchDir;
using testing::script_path;
using testing::wait_for;
using testing::WsRecorder;

constexpr const char* kKey = "-newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes";

// A root, an intermediate signed by it and a server certificate for 127.0.0.1 signed by the
// intermediate; an unrelated self-signed key; and the pin of each.
class TestChain {
 public:
  TestChain() {
    const std::string d = dir_.path().string();
    const std::string sh =
        "cd " + d + " && " +
        "printf 'basicConstraints=critical,CA:TRUE\\nkeyUsage=critical,keyCertSign,cRLSign\\n' > "
        "ca.ext && "
        "printf 'basicConstraints=CA:FALSE\\nsubjectAltName=IP:127.0.0.1\\n"
        "extendedKeyUsage=serverAuth\\n' > leaf.ext && "
        "openssl req -x509 " +
        kKey +
        " -keyout root.key -out root.pem -days 2 -subj /CN=root"
        " -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign"
        " && openssl req " +
        kKey +
        " -keyout mid.key -out mid.csr -subj /CN=intermediate"
        " && openssl x509 -req -in mid.csr -CA root.pem -CAkey root.key -CAcreateserial"
        " -out mid.pem -days 2 -extfile ca.ext"
        " && openssl req " +
        kKey +
        " -keyout leaf.key -out leaf.csr -subj /CN=127.0.0.1"
        " && openssl x509 -req -in leaf.csr -CA mid.pem -CAkey mid.key -CAcreateserial"
        " -out leaf.pem -days 2 -extfile leaf.ext"
        " && cat leaf.pem mid.pem > chain.pem"
        " && openssl req -x509 " +
        kKey +
        " -keyout other.key -out other.pem -days 2"
        " -subj /CN=other";
    ok_ = run("(" + sh + ") >/dev/null 2>&1");
    for (const char* name : {"root", "mid", "leaf", "other"}) {
      const std::string n = name;
      ok_ = ok_ && run("cd " + d + " && openssl x509 -in " + n +
                       ".pem -pubkey -noout | openssl pkey -pubin -outform der | openssl dgst"
                       " -sha256 -binary | base64 > " +
                       n + ".pin");
    }
  }
  [[nodiscard]] bool ok() const { return ok_; }
  [[nodiscard]] std::string file(const std::string& name) const {
    return (dir_.path() / name).string();
  }
  [[nodiscard]] PinValue pin(const std::string& name) const {
    std::string b64 = read_text(dir_.path() / (name + ".pin"));
    b64.erase(b64.find_last_not_of("\r\n") + 1);
    return parse_pin("sha256//" + b64).value_or(PinValue{});
  }

 private:
  ScratchDir dir_;
  bool ok_ = false;
};

TEST(PinsClient, APinOnAnyCertificateTheServerSendsIsHonoured) {
  TestChain chain;
  ASSERT_TRUE(chain.ok());
  LocalServer server(script_path("pins_https_server.py"),
                     {chain.file("chain.pem"), chain.file("leaf.key")});
  ASSERT_NE(server.port(), 0);
  auto get = [&](std::vector<CertificatePin> pins) {
    HttpClientBuilder builder;
    builder.ca_bundle = chain.file("root.pem");
    builder.pins = std::move(pins);
    ResponseHandle handle = builder.build().send(HttpRequest(server.url("https", "/")));
    return wait_for(handle);
  };
  struct Case {
    const char* what;
    std::vector<CertificatePin> pins;
    bool passes;
  };
  const Case cases[] = {
      {"the server's own key", {{"127.0.0.1", chain.pin("leaf")}}, true},
      {"the intermediate's key", {{"127.0.0.1", chain.pin("mid")}}, true},
      {"one of several pins",
       {{"127.0.0.1", chain.pin("other")}, {"127.0.0.1", chain.pin("mid")}},
       true},
      {"a key the chain does not hold", {{"127.0.0.1", chain.pin("other")}}, false},
      // The root is trusted but not sent by the server, so its key is not in the chain it shows.
      {"the root's key", {{"127.0.0.1", chain.pin("root")}}, false},
      {"pins for another host", {{"localhost", chain.pin("other")}}, true},
  };
  int served = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto r = get(c.pins);
    if (c.passes) {
      ASSERT_TRUE(r) << r.error().message();
      EXPECT_EQ(r->body, "pinned ok");
      // Every request before reached the server only if it passed.
      EXPECT_EQ(find_header(r->headers, "x-served"), std::to_string(++served));
    } else {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().kind(), HttpErrorKind::Tls) << r.error().message();
    }
  }
  // Each pinned request makes its own connection, so a kept connection never skips the check.
  auto again = get({{"127.0.0.1", chain.pin("other")}});
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().kind(), HttpErrorKind::Tls);
}

TEST(PinsClient, WebSocketsAreHeldToThePinsToo) {
  TestChain chain;
  ASSERT_TRUE(chain.ok());
  LocalServer server(script_path("websocket_echo_server.py"),
                     {chain.file("chain.pem"), chain.file("leaf.key")});
  ASSERT_NE(server.port(), 0);
  // The recorder outlives the connection: the worker reports the close after `close`.
  auto open = [&](std::vector<CertificatePin> pins, WsRecorder& events) {
    ClientOptions options;
    options.ca_bundle = chain.file("root.pem");
    options.pins = std::move(pins);
    auto backend = CurlBackend::create(options);
    PreparedTransfer t;
    t.method = "GET";
    t.url = server.url("wss", "/");
    t.body = PreparedNone{};
    t.connect_timeout = 10s;
    auto ws = backend->start_websocket(std::move(t), events.sink());
    const auto first = events.wait_for(1);
    if (!first.empty() && std::holds_alternative<ws_event::Opened>(first[0])) {
      ws->grant_credit(2);
      ws->send(TextMessage{"over tls"}, [](WsSendResult) {});
      events.wait_for(2);
      ws->close(1000, "");
      events.wait_for(3);
    }
    return first.empty() ? WsEvent(ws_event::WsFailed{HttpError::other("no event")}) : first[0];
  };
  WsRecorder pinned_events;
  EXPECT_TRUE(std::holds_alternative<ws_event::Opened>(
      open({{"127.0.0.1", chain.pin("mid")}}, pinned_events)));
  const auto pinned = pinned_events.events();
  ASSERT_GE(pinned.size(), 2u);
  if (const auto* f = std::get_if<ws_event::WsFailed>(&pinned[1]))
    ADD_FAILURE() << f->error.message();
  EXPECT_EQ(pinned[1], testing::text_event("over tls"));

  WsRecorder refused_events;
  const WsEvent refused = open({{"127.0.0.1", chain.pin("other")}}, refused_events);
  const auto* failed = std::get_if<ws_event::WsFailed>(&refused);
  ASSERT_NE(failed, nullptr);
  EXPECT_EQ(failed->error.kind(), HttpErrorKind::Tls) << failed->error.message();
}

// A client with a trust handler is shown the chain of every https server before any request byte
// is written; the server counts the requests it served in "X-Served", so a refused request that
// reached it would show.
class TrustHandlerClient : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(chain_.ok());
    server_ = std::make_unique<LocalServer>(
        script_path("pins_https_server.py"),
        std::vector<std::string>{chain_.file("chain.pem"), chain_.file("leaf.key")});
    ASSERT_NE(server_->port(), 0);
  }

  // A client whose handler records each query and hands its responder to `decide`.
  HttpClient client(std::function<void(Responder)> decide, bool trust_root = false,
                    std::chrono::milliseconds handler_timeout = std::chrono::seconds(120)) {
    HttpClientBuilder b;
    if (trust_root) b.ca_bundle = chain_.file("root.pem");
    b.handler_timeout = handler_timeout;
    b.trust_handler = std::make_shared<const TrustHandler>(
        [this, decide = std::move(decide)](const TrustQuery& q, Responder r) {
          {
            std::lock_guard lock(mutex_);
            queries_.push_back(q);
          }
          decide(std::move(r));
        });
    return b.build();
  }
  ResponseHandle get(const HttpClient& c) {
    return c.send(HttpRequest(server_->url("https", "/")));
  }
  static std::function<void(Responder)> answer(HandlerAnswer::Kind kind) {
    return [kind](Responder r) { r.answer(HandlerAnswer{kind, {}, {}}); };
  }
  std::vector<TrustQuery> queries() {
    std::lock_guard lock(mutex_);
    return queries_;
  }
  // The number of requests the server served so far, from a request that the handler accepts.
  std::string served_after() {
    ResponseHandle h = get(client(answer(HandlerAnswer::Kind::Trust)));
    auto r = wait_for(h);
    if (!r) return "failed: " + r.error().message();
    return std::string(find_header(r->headers, "x-served").value_or(""));
  }
  PinValue spki(const std::string& der) {
    auto hash =
        spki_pin_hash(std::span(reinterpret_cast<const unsigned char*>(der.data()), der.size()));
    return hash ? PinValue{PinValue::kSpkiSha256, *hash} : PinValue{0, {}};
  }

  TestChain chain_;
  std::unique_ptr<LocalServer> server_;
  std::mutex mutex_;
  std::vector<TrustQuery> queries_;
};

TEST_F(TrustHandlerClient, ARefusedChainFailsBeforeTheRequestIsSent) {
  for (auto kind : {HandlerAnswer::Kind::Reject, HandlerAnswer::Kind::Cancel}) {
    SCOPED_TRACE(static_cast<int>(kind));
    ResponseHandle h = get(client(answer(kind)));
    auto r = wait_for(h);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind(), HttpErrorKind::Tls) << r.error().message();
  }
  const std::vector<TrustQuery> asked = queries();
  ASSERT_EQ(asked.size(), 2u);
  EXPECT_EQ(asked[0].host, "127.0.0.1");
  EXPECT_FALSE(asked[0].chain_verified) << "no authority of this machine signed the chain";
  ASSERT_EQ(asked[0].chain.size(), 2u) << "the server's own certificate and the intermediate";
  EXPECT_EQ(spki(asked[0].chain[0]), chain_.pin("leaf"));
  EXPECT_EQ(spki(asked[0].chain[1]), chain_.pin("mid"));
  EXPECT_EQ(served_after(), "1") << "no refused request reached the server";
}

TEST_F(TrustHandlerClient, AcceptingOnceLetsOnlyThatRequestThrough) {
  std::atomic<int> calls = 0;
  HttpClient once = client([&](Responder r) {
    r.answer(HandlerAnswer{
        calls++ == 0 ? HandlerAnswer::Kind::Trust : HandlerAnswer::Kind::Reject, {}, {}});
  });
  ResponseHandle first = get(once);
  auto accepted = wait_for(first);
  ASSERT_TRUE(accepted) << accepted.error().message();
  EXPECT_EQ(accepted->body, "pinned ok");
  EXPECT_EQ(find_header(accepted->headers, "x-served"), "1");
  ResponseHandle second = get(once);
  auto refused = wait_for(second);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind(), HttpErrorKind::Tls);
  EXPECT_EQ(calls.load(), 2) << "every request is asked about, not only the first";
  EXPECT_EQ(served_after(), "2");
}

TEST_F(TrustHandlerClient, WithoutAnAnswerTheTransportsVerdictHolds) {
  // The transport's verdict on an unknown authority is a refusal; on a known one, a pass.
  ResponseHandle unknown = get(client(answer(HandlerAnswer::Kind::Default)));
  auto refused = wait_for(unknown);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind(), HttpErrorKind::Tls);
  ResponseHandle known = get(client(answer(HandlerAnswer::Kind::Default), true));
  auto passed = wait_for(known);
  ASSERT_TRUE(passed) << passed.error().message();
  const std::vector<TrustQuery> asked = queries();
  ASSERT_EQ(asked.size(), 2u);
  EXPECT_FALSE(asked[0].chain_verified);
  EXPECT_TRUE(asked[1].chain_verified);
  // A handler that never answers: its time-out leaves the verdict to the transport as well.
  ResponseHandle silent = get(client([](Responder) {}, false, std::chrono::milliseconds(50)));
  auto timed_out = wait_for(silent);
  ASSERT_FALSE(timed_out);
  EXPECT_EQ(timed_out.error().kind(), HttpErrorKind::Tls);
}

TEST_F(TrustHandlerClient, ASlowHandlerHoldsTheRequestUntilItAnswersOrTheRequestEnds) {
  std::mutex mutex;
  std::condition_variable cv;
  std::vector<Responder> waiting;
  auto keep = [&](Responder r) {
    std::lock_guard lock(mutex);
    waiting.push_back(std::move(r));
    cv.notify_all();
  };
  auto asked = [&](std::size_t n) {
    std::unique_lock lock(mutex);
    return cv.wait_for(lock, 20s, [&] { return waiting.size() >= n; });
  };
  HttpClient slow = client(keep);
  ResponseHandle held = get(slow);
  ASSERT_TRUE(asked(1));
  EXPECT_FALSE(held.poll(Waker()).has_value()) << "the request waits for the answer";
  std::thread([r = waiting[0]] {
    r.answer(HandlerAnswer{HandlerAnswer::Kind::Trust, {}, {}});
  }).join();
  auto r = wait_for(held);
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(find_header(r->headers, "x-served"), "1");

  {
    ResponseHandle dropped = get(slow);
    ASSERT_TRUE(asked(2));
  }  // dropping the handle cancels the request while its question is open
  waiting[1].answer(HandlerAnswer{HandlerAnswer::Kind::Trust, {}, {}});
  EXPECT_EQ(served_after(), "2") << "the cancelled request never reached the server";
}

TEST_F(TrustHandlerClient, PinsDecideBeforeTheHandlerIsAsked) {
  HttpClientBuilder b;
  b.ca_bundle = chain_.file("root.pem");
  std::atomic<int> calls = 0;
  b.trust_handler = std::make_shared<const TrustHandler>([&](const TrustQuery&, Responder r) {
    ++calls;
    r.answer(HandlerAnswer{HandlerAnswer::Kind::Trust, {}, {}});
  });
  b.pins = {{"127.0.0.1", chain_.pin("mid")}};
  ResponseHandle pinned = b.build().send(HttpRequest(server_->url("https", "/")));
  auto passed = wait_for(pinned);
  ASSERT_TRUE(passed) << passed.error().message();
  b.pins = {{"127.0.0.1", chain_.pin("other")}};
  ResponseHandle mismatched = b.build().send(HttpRequest(server_->url("https", "/")));
  auto refused = wait_for(mismatched);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind(), HttpErrorKind::Tls);
  EXPECT_EQ(calls.load(), 0);
}

}  // namespace
}  // namespace lumo::http
