// What the exchange answers when its transport asks: the server-trust queries (pins first, then the
// trust handler, else the transport's own verdict) and the transport's credential queries (the
// credential handler for the kinds a password answers), through the transfer's handle.

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

#include "lumo/http/auth.hpp"
#include "lumo/http/client.hpp"
#include "lumo/testing/wait.hpp"
#include "scripted_backend.hpp"

namespace lumo::http {
namespace {

using testing::head;
using testing::ScriptedBackend;
namespace ev = transfer_event;
using Reply = QueryReply::Kind;
using Answer = HandlerAnswer::Kind;

class TransportQueryTest : public ::testing::Test {
 protected:
  void TearDown() override { backend->release_all(); }

  HttpClient client(HttpClientBuilder b = {}) {
    b.backend = backend;
    return b.build();
  }
  static ev::TransportQuery trust_query(std::uint64_t slot) {
    return ev::TransportQuery{TrustQuery{"a.example", {"not a certificate"}, false}, slot};
  }
  static ev::TransportQuery credential_query(std::uint8_t kind, std::uint64_t slot) {
    CredentialQuery q;
    q.url = "http://user:secret@proxy.example:3128/";
    q.host = "proxy.example";
    q.realm = "squid";
    q.kind = kind;
    q.port = 3128;
    q.proxy = true;
    return ev::TransportQuery{q, slot};
  }

  std::shared_ptr<ScriptedBackend> backend = [] {
    auto b = std::make_shared<ScriptedBackend>();
    b->caps.flags[ClientCapabilities::CertificateInspection] = true;
    return b;
  }();
};

TEST_F(TransportQueryTest, TrustHandlerAnswersBecomeReplies) {
  struct Case {
    Answer answer;
    Reply reply;
  };
  const Case cases[] = {
      {Answer::Trust, Reply::Accept},    {Answer::Reject, Reply::Reject},
      {Answer::Cancel, Reply::Reject},   {Answer::Proceed, Reply::Default},
      {Answer::Default, Reply::Default}, {Answer::Credentials, Reply::Default},
  };
  std::size_t i = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.answer));
    std::vector<TrustQuery> asked;
    HttpClientBuilder b;
    b.trust_handler = std::make_shared<const TrustHandler>([&](const TrustQuery& q, Responder r) {
      asked.push_back(q);
      r.answer(HandlerAnswer{c.answer, "u", "p"});
    });
    ResponseHandle handle = client(b).send(HttpRequest("https://a.example/"));
    auto& transfer = backend->at(i++);
    transfer.send(trust_query(9));
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].host, "a.example");
    EXPECT_EQ(asked[0].chain, std::vector<std::string>{"not a certificate"});
    EXPECT_FALSE(asked[0].chain_verified);
    ASSERT_EQ(transfer.replies.size(), 1u);
    EXPECT_EQ(transfer.replies[0].first, 9u);
    EXPECT_EQ(transfer.replies[0].second.kind, c.reply);
    EXPECT_EQ(transfer.replies[0].second.password, "") << "a trust reply carries no credentials";
  }
}

TEST_F(TransportQueryTest, PinsDecideBeforeTheTrustHandler) {
  int asked = 0;
  HttpClientBuilder b;
  b.trust_handler = std::make_shared<const TrustHandler>([&](const TrustQuery&, Responder r) {
    ++asked;
    r.answer(HandlerAnswer{Answer::Trust, {}, {}});
  });
  b.pins = {{"a.example", PinValue{}}};  // a key the chain does not hold
  ResponseHandle pinned = client(b).send(HttpRequest("https://a.example/"));
  backend->at(0).send(trust_query(1));
  ASSERT_EQ(backend->at(0).replies.size(), 1u);
  EXPECT_EQ(backend->at(0).replies[0].second.kind, Reply::Reject);
  EXPECT_EQ(asked, 0);

  b.pins = {{"b.example", PinValue{}}};  // pins for another host leave the question to the handler
  ResponseHandle other = client(b).send(HttpRequest("https://a.example/"));
  backend->at(1).send(trust_query(1));
  ASSERT_EQ(backend->at(1).replies.size(), 1u);
  EXPECT_EQ(backend->at(1).replies[0].second.kind, Reply::Accept);
  EXPECT_EQ(asked, 1);

  // Without a handler the transport keeps its own verdict.
  ResponseHandle plain = client().send(HttpRequest("https://a.example/"));
  backend->at(2).send(trust_query(4));
  ASSERT_EQ(backend->at(2).replies.size(), 1u);
  EXPECT_EQ(backend->at(2).replies[0].second.kind, Reply::Default);
}

TEST_F(TransportQueryTest, AnUnansweredTrustQueryFallsBackToTheTransportAfterTheTimeout) {
  std::mutex mutex;
  std::vector<Responder> kept;
  HttpClientBuilder b;
  b.handler_timeout = std::chrono::milliseconds(20);
  b.trust_handler = std::make_shared<const TrustHandler>([&](const TrustQuery&, Responder r) {
    std::lock_guard lock(mutex);
    kept.push_back(r);
  });
  ResponseHandle handle = client(b).send(HttpRequest("https://a.example/"));
  auto& transfer = backend->at(0);
  transfer.send(trust_query(3));
  EXPECT_TRUE(lumo::testing::eventually([&] {
    std::lock_guard lock(mutex);
    return !transfer.replies.empty();
  }));
  std::lock_guard lock(mutex);
  ASSERT_EQ(transfer.replies.size(), 1u);
  EXPECT_EQ(transfer.replies[0].second.kind, Reply::Default);
  kept.at(0).answer(HandlerAnswer{Answer::Trust, {}, {}});
  EXPECT_EQ(transfer.replies.size(), 1u) << "a late answer finds no open question";
}

TEST_F(TransportQueryTest, ACancelledRequestStopsWaitingForTheHandler) {
  std::vector<Responder> kept;
  HttpClientBuilder b;
  b.trust_handler = std::make_shared<const TrustHandler>(
      [&](const TrustQuery&, Responder r) { kept.push_back(r); });
  {
    ResponseHandle handle = client(b).send(HttpRequest("https://a.example/"));
    backend->at(0).send(trust_query(1));
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_FALSE(handle.poll(Waker()).has_value()) << "the request waits for the handler";
  }
  EXPECT_EQ(backend->at(0).cancels, 1) << "dropping the handle cancels the waiting transfer";
  kept[0].answer(HandlerAnswer{Answer::Trust, {}, {}});
  EXPECT_TRUE(backend->at(0).replies.empty());
}

TEST_F(TransportQueryTest, CredentialQueriesGoToTheCredentialHandler) {
  struct Case {
    const char* what;
    std::uint8_t kind;
    bool has_handler;
    Answer answer;
    Reply reply;
    bool asks;
  };
  const Case cases[] = {
      {"answered", CredentialQuery::Basic, true, Answer::Credentials, Reply::Credentials, true},
      {"ntlm answered", CredentialQuery::Ntlm, true, Answer::Credentials, Reply::Credentials, true},
      {"cancelled", CredentialQuery::Digest, true, Answer::Cancel, Reply::Cancel, true},
      {"refused", CredentialQuery::Basic, true, Answer::Decline, Reply::Default, true},
      {"bearer is no password", CredentialQuery::Basic, true, Answer::Bearer, Reply::Default, true},
      {"negotiate", CredentialQuery::Negotiate, true, Answer::Credentials, Reply::Default, false},
      {"no handler", CredentialQuery::Basic, false, Answer::Credentials, Reply::Default, false},
  };
  std::size_t i = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<ChallengeContext> asked;
    HttpClientBuilder b;
    if (c.has_handler) {
      b.credential_handler =
          std::make_shared<const CredentialHandler>([&](const ChallengeContext& ctx, Responder r) {
            asked.push_back(ctx);
            r.answer(HandlerAnswer{c.answer, "alice", "s3cret"});
          });
    }
    ResponseHandle handle = client(b).send(HttpRequest("http://a.example/"));
    auto& transfer = backend->at(i++);
    transfer.send(credential_query(c.kind, 5));
    ASSERT_EQ(asked.size(), c.asks ? 1u : 0u);
    if (c.asks) {
      EXPECT_EQ(asked[0].url, "http://proxy.example:3128/") << "no user-info reaches a handler";
      EXPECT_EQ(asked[0].host, "proxy.example");
      EXPECT_EQ(asked[0].port, 3128);
      EXPECT_EQ(asked[0].realm, "squid");
      EXPECT_TRUE(asked[0].proxy);
    }
    ASSERT_EQ(transfer.replies.size(), 1u);
    EXPECT_EQ(transfer.replies[0].first, 5u);
    const QueryReply& reply = transfer.replies[0].second;
    EXPECT_EQ(reply.kind, c.reply);
    const bool credentials = c.reply == Reply::Credentials;
    EXPECT_EQ(reply.user, credentials ? "alice" : "");
    EXPECT_EQ(reply.password, credentials ? "s3cret" : "");
  }
}

TEST_F(TransportQueryTest, RefusedCredentialsAreNotAskedForAgain) {
  int asked = 0;
  HttpClientBuilder b;
  b.credential_handler =
      std::make_shared<const CredentialHandler>([&](const ChallengeContext&, Responder r) {
        ++asked;
        r.answer(HandlerAnswer{Answer::Decline, {}, {}});
      });
  ResponseHandle handle = client(b).send(HttpRequest("http://a.example/"));
  auto& transfer = backend->at(0);
  transfer.send(credential_query(CredentialQuery::Basic, 1));
  EXPECT_EQ(asked, 1);
  // The server's own challenge then reaches the caller as it is.
  transfer.send(ev::Head{head(401, {{"WWW-Authenticate", "Basic realm=\"r\""}})});
  transfer.send(ev::End{});
  auto r = handle.poll(Waker());
  ASSERT_TRUE(r && r->has_value());
  EXPECT_EQ((*r)->status, 401);
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(backend->count(), 1u) << "no credentialed retry";
}

TEST_F(TransportQueryTest, ATrustHandlerNeedsATransportThatShowsCertificates) {
  backend->caps.flags[ClientCapabilities::CertificateInspection] = false;
  HttpClientBuilder b;
  b.trust_handler =
      std::make_shared<const TrustHandler>([](const TrustQuery&, Responder) { FAIL(); });
  ResponseHandle handle = client(b).send(HttpRequest("https://a.example/"));
  auto r = handle.poll(Waker());
  ASSERT_TRUE(r && !r->has_value());
  EXPECT_EQ(r->error().message(), "not supported on this platform");
  EXPECT_EQ(backend->count(), 0u);
}

}  // namespace
}  // namespace lumo::http
