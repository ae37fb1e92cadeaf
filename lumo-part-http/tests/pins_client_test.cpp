// Certificate pins over the libcurl transport, against a local server whose certificate chain (a
// root, an intermediate, the server's own) is made for the test: a pin on any certificate the
// server sends lets the transfer through; anything else fails with a TLS error before the request
// is written, for HTTPS and for WebSockets alike.

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace lumo::http
