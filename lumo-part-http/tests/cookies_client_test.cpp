// The cookie jar inside the HTTP client: responses of a local server set cookies, later requests
// carry them, and a jar opened again from its file after a restart still sends them.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "blocking_wait.hpp"
#include "lumo/base/format.hpp"
#include "lumo/http/client.hpp"
#include "lumo/http/cookie_jar.hpp"
#include "servers_ws_process.hpp"

namespace lumo::http {
namespace {

using namespace std::chrono_literals;
using testing::LocalServer;
using testing::ScratchDir;
using testing::script_path;
using testing::wait_for;

std::string encode(std::string_view text) {
  std::string out;
  for (const char c : text) {
    if (std::isalnum(static_cast<unsigned char>(c))) {
      out += c;
    } else {
      out += lumo::format("%{:02X}", static_cast<unsigned char>(c));
    }
  }
  return out;
}

class CookieClientTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_NE(server_.port(), 0); }

  // GET `path` setting the given Set-Cookie headers; the Cookie header the server received.
  std::string get(const std::shared_ptr<CookieJar>& jar, const std::string& path,
                  std::vector<std::string> set_cookies = {}) {
    std::string url = server_.url("http", path);
    for (std::size_t i = 0; i < set_cookies.size(); ++i) {
      url += (i == 0 ? "?c=" : "&c=") + encode(set_cookies[i]);
    }
    HttpClientBuilder builder;
    builder.cookie_jar = jar;
    ResponseHandle handle = builder.build().send(HttpRequest(url));
    auto response = wait_for(handle);
    if (!response) return "error: " + response.error().message();
    return response->body;
  }

  ScratchDir dir_;
  LocalServer server_{script_path("cookies_server.py")};
};

TEST_F(CookieClientTest, SendsStoredCookiesAndKeepsThemAcrossARestart) {
  const auto file = dir_.path() / "profile" / "cookies.jar";
  auto jar = CookieJar::open(file);
  EXPECT_EQ(get(jar, "/a/b",
                {"sid=abc; Max-Age=3600; HttpOnly", "theme=dark; Path=/; Max-Age=3600", "tmp=x",
                 "bad=y; Domain=com", "sec=z; Secure", "foreign=w; Domain=example.org"}),
            "(none)");
  EXPECT_EQ(get(jar, "/a/b/c"), "sid=abc; tmp=x; theme=dark");
  EXPECT_EQ(get(jar, "/elsewhere"), "theme=dark");

  struct stat st{};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  const std::string text = testing::read_text(file);
  EXPECT_NE(text.find("sid\tabc\t127.0.0.1\t/a\t"), std::string::npos) << text;
  EXPECT_EQ(text.find("tmp"), std::string::npos) << text;  // a session cookie is not saved

  // A new run: the session cookie is gone, the persistent ones come back from the file.
  auto reopened = CookieJar::open(file);
  EXPECT_EQ(get(reopened, "/a/"), "sid=abc; theme=dark");
  // Max-Age=0 from the server removes the cookie, in memory and in the file.
  EXPECT_EQ(get(reopened, "/a/", {"sid=gone; Max-Age=0"}), "sid=abc; theme=dark");
  EXPECT_EQ(get(reopened, "/a/"), "theme=dark");
  EXPECT_EQ(testing::read_text(file).find("sid"), std::string::npos);
}

TEST_F(CookieClientTest, CookiesOfARedirectGoWithTheFollowUp) {
  auto jar = std::make_shared<CookieJar>();
  EXPECT_EQ(get(jar, "/hop", {"hop=1; Path=/"}), "hop=1");
  EXPECT_EQ(jar->cookies().size(), 1u);
  EXPECT_FALSE(jar->file());
}

}  // namespace
}  // namespace lumo::http
