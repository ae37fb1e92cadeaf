// Authentication inside the HTTP client: the exchange driver answers the challenges of a local
// server through the credential handler and the client's credential store, over the libcurl
// transport.

#include <gtest/gtest.h>

#include <atomic>

#include "blocking_wait.hpp"
#include "lumo/base/log.hpp"
#include "lumo/http/auth.hpp"
#include "lumo/http/client.hpp"
#include "servers_ws_process.hpp"

namespace lumo::http {
namespace {

using namespace std::chrono_literals;
using testing::LocalServer;
using testing::script_path;
using testing::wait_for;

class AuthClientTest : public ::testing::Test {
 protected:
  // A fatal failure here keeps the test body from running against a server without a port.
  void SetUp() override { ASSERT_NE(server_.port(), 0); }

  // An empty function leaves the client without a credential handler. Otherwise the handler
  // captures the fixture to count its calls, so the client must not outlive the test.
  HttpClient client_with(std::function<HandlerAnswer(const ChallengeContext&)> answer) {
    HttpClientBuilder builder;
    if (answer) {
      builder.credential_handler = std::make_shared<const CredentialHandler>(
          [this, answer](const ChallengeContext& context, Responder responder) {
            ++asked_;
            responder.answer(answer(context));
          });
    }
    return builder.build();
  }
  ResponseHandle::Result get(const HttpClient& client, const std::string& path) {
    ResponseHandle handle = client.send(HttpRequest(server_.url("http", path)));
    return wait_for(handle);
  }
  // Asks the server through a separate client without a handler, so the count query cannot change
  // asked_; -1 stands for a failed query.
  int requests_seen(const std::string& path) {
    auto r = get(client_with(nullptr), "/count?path=" + path);
    return r ? std::stoi(r->body) : -1;
  }

  LocalServer server_{script_path("auth_server.py")};
  std::atomic<int> asked_{0};
};

// Answers by scheme: a token for Bearer, a user name and password for everything else.
HandlerAnswer password(const ChallengeContext& context) {
  return context.scheme == AuthScheme::Bearer
             ? HandlerAnswer{HandlerAnswer::Kind::Bearer, "", "tok-123"}
             : HandlerAnswer{HandlerAnswer::Kind::Credentials, "ada", "s3cret pass"};
}

TEST_F(AuthClientTest, AnswersEachSchemeOnceThenFromTheStore) {
  // Trace level, so that the search for secrets below also covers detailed entries.
  log::Capture capture(log::Level::Trace);
  for (const std::string path :
       {"/basic", "/bearer", "/digest-md5", "/digest-sha256?q=1", "/digest-noqop", "/choice"}) {
    SCOPED_TRACE(path);
    asked_ = 0;
    // A new client for each path starts with nothing stored from the previous one, which makes the
    // count of exactly one question meaningful.
    const HttpClient client = client_with(password);
    auto first = get(client, path);
    ASSERT_TRUE(first) << first.error().message();
    EXPECT_EQ(first->status, 200);
    EXPECT_TRUE(first->body.starts_with("hello"));
    auto second = get(client, path);
    ASSERT_TRUE(second);
    EXPECT_EQ(second->status, 200);
    EXPECT_EQ(asked_, 1);  // the second exchange used the stored credentials
  }
  for (const auto& entry : capture.entries()) {
    for (const char* secret : {"s3cret", "tok-123", "YWViJgGfF0WiaLMrPACt"}) {
      EXPECT_EQ(entry.message.find(secret), std::string::npos) << entry.message;
    }
  }
}

TEST_F(AuthClientTest, StopsAfterThreeRetriesAndKeepsNothingRefused) {
  const HttpClient client = client_with(password);
  auto r = get(client, "/always");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 401);
  EXPECT_EQ(r->body, "never");
  // The first request and three answered retries make the four requests the server counts.
  EXPECT_EQ(asked_, 3);
  EXPECT_EQ(requests_seen("/always"), 4);
  // Nothing was stored: the next exchange asks again.
  (void)get(client, "/always");
  // asked_ is not reset in this test, so a second full round of three gives 3 + 3 = 6.
  EXPECT_EQ(asked_, 6);

  // Without a handler the challenge comes back as an ordinary 401 response, not as an error.
  auto plain = get(client_with(nullptr), "/basic");
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->status, 401);

  // A handler that cancels ends the exchange with an error, and the caller gets no 401 response.
  auto cancelled = get(client_with([](const ChallengeContext&) {
                         return HandlerAnswer{HandlerAnswer::Kind::Cancel, "", ""};
                       }),
                       "/basic");
  ASSERT_FALSE(cancelled);
  EXPECT_EQ(cancelled.error(), HttpError::cancelled());
}

}  // namespace
}  // namespace lumo::http
