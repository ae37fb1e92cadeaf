// Certificate pins inside the HTTP client, over the libcurl transport: a pinned host whose key is
// not pinned fails with a TLS error; its pinned key passes.

#include <gtest/gtest.h>

#include "blocking_wait.hpp"
#include "lumo/http/client.hpp"
#include "servers_ws_process.hpp"

namespace lumo::http {
namespace {

using namespace std::chrono_literals;
using testing::LocalServer;
using testing::read_text;
using testing::run;
using testing::ScratchDir;
using testing::script_path;
using testing::wait_for;

TEST(PinsClient, AMismatchedPinFailsWithATlsError) {
  ScratchDir dir;
  const std::string d = dir.path().string();
  for (const char* name : {"a", "b"}) {
    const std::string n = name;
    ASSERT_TRUE(run("cd " + d +
                    " && openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1"
                    " -nodes -keyout " +
                    n + ".key -out " + n +
                    ".pem -days 2 -subj /CN=127.0.0.1"
                    " -addext subjectAltName=IP:127.0.0.1 >/dev/null 2>&1 && openssl x509 -in " +
                    n +
                    ".pem -pubkey -noout | openssl pkey -pubin -outform der | openssl dgst -sha256"
                    " -binary | base64 > " +
                    n + ".pin"));
  }
  auto pin = [&](const std::string& n) {
    std::string b64 = read_text(dir.path() / (n + ".pin"));
    b64.erase(b64.find_last_not_of("\r\n") + 1);
    return *parse_pin("sha256//" + b64);
  };
  LocalServer server(script_path("pins_https_server.py"), {d + "/a.pem", d + "/a.key"});
  ASSERT_NE(server.port(), 0);
  auto get = [&](std::vector<CertificatePin> pins) {
    HttpClientBuilder builder;
    builder.ca_bundle = dir.path() / "a.pem";
    builder.pins = std::move(pins);
    ResponseHandle handle = builder.build().send(HttpRequest(server.url("https", "/")));
    return wait_for(handle);
  };
  auto ok = get({{"127.0.0.1", pin("a")}});
  ASSERT_TRUE(ok) << ok.error().message();
  EXPECT_EQ(ok->body, "pinned ok");
  auto wrong = get({{"127.0.0.1", pin("b")}});
  ASSERT_FALSE(wrong);
  EXPECT_EQ(wrong.error().kind(), HttpErrorKind::Tls);
  auto elsewhere = get({{"localhost", pin("b")}});
  ASSERT_TRUE(elsewhere);
}

}  // namespace
}  // namespace lumo::http
