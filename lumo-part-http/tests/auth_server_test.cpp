// Authentication against a local server that demands Basic, Bearer and Digest: each exchange runs
// the way the exchange driver runs it (request, challenge, handler, retry, delivery) over libcurl.

#include <curl/curl.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "lumo/base/log.hpp"
#include "lumo/http/auth.hpp"
#include "lumo/http/url.hpp"
#include "servers_ws_process.hpp"

namespace lumo::http {
namespace {

using testing::LocalServer;
using testing::script_path;

// A status of 0 means that no response was completed. Headers keep arrival order and repeated
// names, because each header line is appended as its own pair.
struct Fetched {
  std::uint16_t status = 0;
  Headers headers;
  std::string body;
};

// Sends only the URL and headers of the request as a plain blocking GET; the method is not looked
// at. Redirects are not followed, since libcurl leaves that off by default, so a test sees the
// server's own status. A failed transfer is reported as status 0, not as an exception.
Fetched fetch(const HttpRequest& request) {
  Fetched out;
  CURL* curl = curl_easy_init();
  curl_slist* list = nullptr;
  for (const auto& [name, value] : request.headers) {
    // curl_slist_append copies the text, so the temporary string may die here. Starting from a
    // null list makes the first call create it.
    list = curl_slist_append(list, (name + ": " + value).c_str());
  }
  curl_easy_setopt(curl, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, list);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &out.body);
  // The unary plus turns the captureless lambda into a plain function pointer. curl_easy_setopt is
  // variadic and cannot convert a closure object by itself.
  curl_easy_setopt(
      curl, CURLOPT_WRITEFUNCTION, +[](char* data, size_t size, size_t n, void* body) -> size_t {
        static_cast<std::string*>(body)->append(data, size * n);
        // Any count other than the one received makes libcurl abort the transfer.
        return size * n;
      });
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &out.headers);
  curl_easy_setopt(
      curl, CURLOPT_HEADERFUNCTION,
      +[](char* data, size_t size, size_t n, void* headers) -> size_t {
        std::string line(data, size * n);
        const auto colon = line.find(':');
        // Drops the blank line that ends the head, and the status line even if its reason phrase
        // contains a colon.
        if (colon != std::string::npos && !line.starts_with("HTTP/")) {
          std::string value = line.substr(colon + 1);
          value.erase(0, value.find_first_not_of(' '));
          // Cuts the line ending too: " Basic realm=x\r\n" ends as "Basic realm=x". For an empty
          // value find_last_not_of gives npos, and npos + 1 wraps to 0, so everything is erased.
          value.erase(value.find_last_not_of("\r\n ") + 1);
          static_cast<Headers*>(headers)->emplace_back(line.substr(0, colon), value);
        }
        return size * n;
      });
  if (curl_easy_perform(curl) == CURLE_OK) {
    // libcurl writes a long through this pointer, so the narrower status field cannot be passed
    // directly.
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    out.status = static_cast<std::uint16_t>(status);
  }
  // libcurl does not copy the list given to CURLOPT_HTTPHEADER, so it may be freed only after the
  // transfer.
  curl_slist_free_all(list);
  curl_easy_cleanup(curl);
  return out;
}

using Handler = std::function<HandlerAnswer(const ChallengeContext&)>;

// Each context shown to the handler is kept in asked, so its size is the number of times the
// handler was consulted.
struct Outcome {
  std::uint16_t status = 0;  // 0: the exchange failed
  std::string body;
  std::vector<ChallengeContext> asked;
};

// One exchange as the driver runs it.
Outcome run_exchange(const std::string& url, CredentialStore& store, const Handler& handler) {
  Outcome out;
  HttpRequest request(url);
  // One object serves every transfer of the exchange; the attempt number shown to the handler
  // rises from one to the next.
  ExchangeAuth auth;
  // Ten is only a backstop against an endless loop. Three retries need four transfers, so running
  // out fails the test.
  for (int transfer = 0; transfer < 10; ++transfer) {
    Fetched fetched = fetch(request);
    const ResponseHead head{std::nullopt, fetched.headers, request.url, fetched.status};
    const Url current = *Url::parse(request.url);
    AuthDecision decision =
        auth.on_challenge(request, current, head, store, false, static_cast<bool>(handler));
    if (const auto* ask = std::get_if<AskCredentialHandler>(&decision)) {
      // The context is copied first because ask points into decision, which the next statement
      // overwrites. After that, ask must not be used.
      out.asked.push_back(ask->context);
      decision = auth.on_answer(request, current, *ask, handler(ask->context));
    }
    // Takes retries from both routes: credentials found in the store by on_challenge, and a
    // handler's answer.
    if (auto* retry = std::get_if<AuthRetry>(&decision)) {
      request = std::move(retry->request);
      continue;
    }
    if (std::holds_alternative<HttpError>(decision)) return out;
    // Reached with a success and also with a 401 that got no answer. The final status settles
    // whether the credentials just used enter the store, so this must run before the store is used
    // again.
    auth.on_head_delivered(store, fetched.status);
    out.status = fetched.status;
    out.body = fetched.body;
    return out;
  }
  ADD_FAILURE() << "more transfers than the attempt bound allows";
  return out;
}

HandlerAnswer good_password(const ChallengeContext&) {
  return {HandlerAnswer::Kind::Credentials, "ada", "s3cret pass"};
}

// Reads the server's own counter, which shows transfers that run_exchange hides. If the transfer
// fails the body is empty and std::stoi throws, which fails the test.
int requests_seen(const LocalServer& server, const std::string& path) {
  return std::stoi(fetch(HttpRequest(server.url("http", "/count?path=" + path))).body);
}

// GoogleTest builds a new fixture for each test, so every test gets its own server and request
// counts start again. A failed assertion in SetUp skips the test body.
class AuthServerTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_NE(server_.port(), 0); }
  LocalServer server_{script_path("auth_server.py")};
};

TEST_F(AuthServerTest, AnswersEachSchemeAndRemembersAcceptedCredentials) {
  struct Case {
    std::string path;
    Handler handler;
    std::optional<std::string> realm;
    AuthScheme scheme;
  };
  // The comma within "digest, realm" would break the challenge apart if quoting were ignored.
  const Case cases[] = {
      {"/basic", good_password, "basic-realm", AuthScheme::Basic},
      {"/bearer",
       [](const ChallengeContext&) {
         return HandlerAnswer{HandlerAnswer::Kind::Bearer, "", "tok-123"};
       },
       "api", AuthScheme::Bearer},
      {"/digest-md5", good_password, "digest, realm", AuthScheme::Digest},
      {"/digest-sha256?x=1&y=2", good_password, "digest, realm", AuthScheme::Digest},
      {"/digest-noqop", good_password, "digest, realm", AuthScheme::Digest},
      {"/choice", good_password, "digest, realm", AuthScheme::Digest},  // Digest over Basic
  };
  log::Capture capture(log::Level::Trace);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    // The server counts by path without the query: "/digest-sha256?x=1&y=2" is looked up as
    // "/digest-sha256". Without a '?' find gives npos and substr keeps the whole path.
    const std::string path = c.path.substr(0, c.path.find('?'));
    // Several cases share the realm "digest, realm". With one common store the later ones would be
    // answered from it and the handler would not be asked.
    CredentialStore store;
    const Outcome first = run_exchange(server_.url("http", c.path), store, c.handler);
    EXPECT_EQ(first.status, 200);
    EXPECT_TRUE(first.body.starts_with("hello"));
    ASSERT_EQ(first.asked.size(), 1u);
    EXPECT_EQ(first.asked[0].realm, c.realm);
    EXPECT_EQ(first.asked[0].scheme, c.scheme);
    EXPECT_EQ(first.asked[0].port, server_.port());
    EXPECT_EQ(first.asked[0].attempt, 0u);
    ASSERT_TRUE(store.find("http://127.0.0.1:" + std::to_string(server_.port()), c.realm));
    // The next exchange answers the challenge from the store, without a handler.
    const Outcome second = run_exchange(server_.url("http", c.path), store, nullptr);
    EXPECT_EQ(second.status, 200);
    // Two exchanges of two transfers each: a 401 and then a 200. Stored credentials are therefore
    // sent only after a challenge, not in advance.
    EXPECT_EQ(requests_seen(server_, path), 4);
  }
  // Secrets never reach a log line.
  for (const auto& entry : capture.entries()) {
    for (const char* secret : {"s3cret", "tok-123", "YWViJgGfF0WiaLMrPACt"}) {
      EXPECT_EQ(entry.message.find(secret), std::string::npos) << entry.message;
    }
  }
}

TEST_F(AuthServerTest, RetriesAtMostThreeTimesAndForgetsRefusedCredentials) {
  CredentialStore store;
  int calls = 0;
  const Outcome refused =
      run_exchange(server_.url("http", "/always"), store, [&](const ChallengeContext& c) {
        // The attempt number starts at 0, so it equals the calls made before this one: 0, 1, 2.
        EXPECT_EQ(c.attempt, static_cast<std::uint32_t>(calls));
        ++calls;
        return good_password(c);
      });
  EXPECT_EQ(refused.status, 401);
  EXPECT_EQ(refused.body, "never");
  EXPECT_EQ(calls, 3);
  // The first request plus three retries, all refused.
  EXPECT_EQ(requests_seen(server_, "/always"), 4);
  EXPECT_EQ(store.size(), 0u);

  // Without handler or stored credentials the first 401 is the answer.
  const Outcome unanswered = run_exchange(server_.url("http", "/basic"), store, nullptr);
  EXPECT_EQ(unanswered.status, 401);
  EXPECT_EQ(requests_seen(server_, "/basic"), 1);

  // A wrong password, then the right one: only the accepted one is kept.
  int attempt = 0;
  // The post-increment compares the old value, so only the first call gives the wrong password.
  // The 401 that follows brings the handler back for a second answer.
  const Outcome corrected =
      run_exchange(server_.url("http", "/digest-md5"), store, [&](const ChallengeContext&) {
        return HandlerAnswer{HandlerAnswer::Kind::Credentials, "ada",
                             attempt++ == 0 ? "wrong" : "s3cret pass"};
      });
  EXPECT_EQ(corrected.status, 200);
  EXPECT_EQ(store.size(), 1u);
  EXPECT_EQ(
      store.find("http://127.0.0.1:" + std::to_string(server_.port()), "digest, realm")->password,
      "s3cret pass");

  // A cancelled challenge fails the exchange.
  const Outcome cancelled = run_exchange(
      server_.url("http", "/bearer"), store,
      [](const ChallengeContext&) { return HandlerAnswer{HandlerAnswer::Kind::Cancel, "", ""}; });
  // The store holds only the digest realm here, so the bearer challenge does reach the handler.
  // Its Cancel becomes an HttpError, and status keeps its initial 0.
  EXPECT_EQ(cancelled.status, 0);
}

TEST_F(AuthServerTest, StoredCredentialsStayWithTheirOrigin) {
  CredentialStore store;
  ASSERT_EQ(run_exchange(server_.url("http", "/basic"), store, good_password).status, 200);
  // Runs the same script, so the realm is the same and only the port differs.
  LocalServer other(script_path("auth_server.py"));
  ASSERT_NE(other.port(), 0);
  // Same host, another port: another origin, so nothing is sent on its behalf.
  EXPECT_EQ(run_exchange(other.url("http", "/basic"), store, nullptr).status, 401);
  EXPECT_EQ(
      run_exchange("http://localhost:" + std::to_string(server_.port()) + "/basic", store, nullptr)
          .status,
      401);
}

}  // namespace
}  // namespace lumo::http
