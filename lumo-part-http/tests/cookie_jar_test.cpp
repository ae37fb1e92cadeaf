#include "lumo/http/cookie_jar.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "lumo/base/log.hpp"
#include "lumo/testing/temp_dir.hpp"

namespace lumo::http {
namespace {

namespace fs = std::filesystem;

constexpr UnixTime kJarNow{1'700'000'000, 0};

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::size_t store(CookieJar& jar, std::string_view url, std::vector<std::string> headers,
                  UnixTime now = kJarNow) {
  return jar.store_response(url, headers, now);
}

TEST(CookieJar, OrdersTheHeaderByPathLengthThenCreation) {
  CookieJar jar;
  store(jar, "http://example.com/docs/page",
        {"root=1; Path=/", "docs=2; Path=/docs", "root2=3; Path=/", "deep=4; Path=/docs/page"});
  EXPECT_EQ(jar.header_for("http://example.com/docs/page/x", kJarNow),
            "deep=4; docs=2; root=1; root2=3");
  EXPECT_EQ(jar.header_for("http://example.com/docs", kJarNow), "docs=2; root=1; root2=3");
  EXPECT_EQ(jar.header_for("http://example.com/other", kJarNow), "root=1; root2=3");
  EXPECT_EQ(jar.header_for("http://other.com/", kJarNow), std::nullopt);
  EXPECT_EQ(jar.header_for("no url", kJarNow), std::nullopt);

  // Same name on two paths: both are sent, the longer path first.
  CookieJar same;
  store(same, "http://example.com/", {"id=root; Path=/", "id=docs; Path=/docs"});
  EXPECT_EQ(same.header_for("http://example.com/docs/x", kJarNow), "id=docs; id=root");
}

TEST(CookieJar, ReplacingACookieKeepsItsPlaceInTheOrder) {
  CookieJar jar;
  store(jar, "http://example.com/", {"a=1", "b=2"});
  store(jar, "http://example.com/", {"a=3"});
  const auto cookies = jar.cookies();
  ASSERT_EQ(cookies.size(), 2u);
  EXPECT_EQ(cookies[1].name, "a");
  EXPECT_EQ(cookies[1].value, "3");
  EXPECT_EQ(cookies[1].creation, 0u);
  EXPECT_EQ(cookies[0].creation, 1u);
  EXPECT_EQ(jar.header_for("http://example.com/", kJarNow), "a=3; b=2");
  // A cookie of another domain or path is a different cookie.
  store(jar, "http://www.example.com/", {"a=4; Domain=example.com; Path=/x"});
  EXPECT_EQ(jar.cookies().size(), 3u);
  // The Domain attribute does not make a cookie different: name, domain and path do.
  store(jar, "http://www.example.com/", {"a=5; Domain=example.com"});
  EXPECT_EQ(jar.cookies().size(), 3u);
  EXPECT_EQ(jar.header_for("http://example.com/", kJarNow), "a=5; b=2");
}

TEST(CookieJar, SecureCookiesGoOnlyOverSecureSchemes) {
  CookieJar jar;
  store(jar, "https://example.com/", {"s=1; Secure", "p=2"});
  EXPECT_EQ(jar.header_for("https://example.com/", kJarNow), "s=1; p=2");
  EXPECT_EQ(jar.header_for("wss://example.com/", kJarNow), "s=1; p=2");
  EXPECT_EQ(jar.header_for("http://example.com/", kJarNow), "p=2");
}

TEST(CookieJar, ExpiredCookiesStopBeingSentAndLeaveAtTheNextResponse) {
  CookieJar jar;
  store(jar, "http://example.com/", {"short=1; Max-Age=10", "long=2; Max-Age=1000"});
  const UnixTime later{kJarNow.seconds + 10, 0};
  EXPECT_EQ(jar.header_for("http://example.com/", later), "long=2");
  EXPECT_EQ(jar.cookies().size(), 2u);  // kept until a response passes through the jar
  EXPECT_EQ(store(jar, "http://example.com/", {}, later), 0u);
  ASSERT_EQ(jar.cookies().size(), 1u);
  EXPECT_EQ(jar.cookies()[0].name, "long");
  // Max-Age=0 removes the existing cookie and counts as accepted.
  EXPECT_EQ(store(jar, "http://example.com/", {"long=x; Max-Age=0", "bad"}, later), 1u);
  EXPECT_TRUE(jar.cookies().empty());
}

TEST(CookieJarFile, ExpiresInTheFormsServersUseDeletesAndPersists) {
  lumo::testing::TempDir tmp("jar");
  const fs::path file = tmp.path() / "jar.txt";
  CookieJar jar(file);
  // Expires forms outside the three HTTP date forms: a zone named UTC, a numeric zone, a
  // one-digit day, a two-digit year.
  store(jar, "http://example.com/",
        {"sid=1; Expires=Wed, 15 Nov 2023 00:00:00 UTC",
         "pref=2; Expires=Thu, 1 Jan 2026 0:00:00 -0000",
         "lang=3; Expires=Thu, 01-Jan-26 00:00:00 GMT"});
  EXPECT_EQ(read_file(file),
            "sid\t1\texample.com\t/\t1700006400\to\n"
            "pref\t2\texample.com\t/\t1767225600\to\n"
            "lang\t3\texample.com\t/\t1767225600\to\n");
  // A deletion written with a past date in such a form removes the cookie.
  store(jar, "http://example.com/", {"sid=; Expires=Thu, 01 Jan 1970 00:00:00 UTC"});
  EXPECT_EQ(jar.header_for("http://example.com/", kJarNow), "pref=2; lang=3");
  EXPECT_EQ(read_file(file), jar.file_text());
  EXPECT_EQ(jar.file_text().find("sid"), std::string::npos);
}

TEST(CookieJarFile, PartialPathReplacesTheExtension) {
  EXPECT_EQ(CookieJar::partial_path("/d/jar.txt"), fs::path("/d/jar.partial"));
  EXPECT_EQ(CookieJar::partial_path("/d/jar"), fs::path("/d/jar.partial"));
  EXPECT_EQ(CookieJar::partial_path("/d/a.b.c"), fs::path("/d/a.b.partial"));
  EXPECT_EQ(CookieJar::partial_path("/d/jar.partial"), fs::path("/d/jar.partial.partial"));
}

TEST(CookieJarFile, WritesPersistentCookiesOwnerOnly) {
  lumo::testing::TempDir tmp("jar");
  const fs::path file = tmp.path() / "state" / "deeper" / "cookies.txt";
  CookieJar jar(file);
  store(jar, "https://www.example.com/a/b",
        {"sid=s3cret; Max-Age=100; Secure; HttpOnly", "pref=dark; Domain=example.com; Max-Age=50",
         "session=only", "tabbed=x\ty; Max-Age=100"});
  EXPECT_EQ(read_file(file),
            "sid\ts3cret\twww.example.com\t/a\t1700000100\tsho\n"
            "pref\tdark\texample.com\t/a\t1700000050\t\n");
  struct stat st{};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat(file.parent_path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0077, 0u);
  EXPECT_FALSE(fs::exists(CookieJar::partial_path(file)));
  // Session cookies and cookies whose text would break the line are sent, just not saved.
  EXPECT_EQ(jar.header_for("https://www.example.com/a", kJarNow),
            "sid=s3cret; pref=dark; session=only; tabbed=x\ty");
}

TEST(CookieJarFile, SurvivesARestartAndSkipsDamagedLines) {
  lumo::testing::TempDir tmp("jar");
  const fs::path file = tmp.path() / "jar";
  {
    CookieJar jar(file);
    store(jar, "https://example.com/", {"a=1; Max-Age=100; Secure", "b=2; Max-Age=200"});
  }
  {
    std::ofstream out(file, std::ios::app | std::ios::binary);
    out << "broken line without tabs\n"
        << "x\t1\texample.com\tnoslash\t1800000000\t\n"
        << "x\t1\texample.com\t/\t-5\t\n"
        << "x\t1\texample.com\t/\t18e8\t\n"
        << "x\t1\texample.com\t/\t1800000000\tos\n"  // flags out of order
        << "x\t1\texample.com\t/\t1800000000\t\textra\n"
        << "\t1\texample.com\t/\t1800000000\t\n"
        << "old\t1\texample.com\t/\t1600000000\t\n"  // expired before the restart
        << "c\t3\texample.com\t/\t1800000000\to\n"
        << "a\t9\texample.com\t/\t1800000000\ts";  // same cookie as the first line; no final
                                                   // newline
  }
  log::Capture capture(log::Level::Warn);
  const auto jar = CookieJar::open(file, kJarNow);
  const auto cookies = jar->cookies();
  ASSERT_EQ(cookies.size(), 3u);
  EXPECT_EQ(cookies[0].name, "b");
  EXPECT_EQ(cookies[1].name, "c");
  EXPECT_TRUE(cookies[1].host_only);
  EXPECT_EQ(cookies[2].name, "a");
  EXPECT_EQ(cookies[2].value, "9");
  EXPECT_TRUE(cookies[2].secure);
  EXPECT_EQ(cookies[2].expires, (UnixTime{1800000000, 0}));
  EXPECT_EQ(jar->header_for("https://example.com/", kJarNow), "a=9; b=2; c=3");
  EXPECT_EQ(capture.count("skipping damaged line"), 7u);
  for (const auto& entry : capture.entries())
    EXPECT_EQ(entry.message.find("example.com\t"), std::string::npos);

  // The reopened jar keeps saving to the same file; the file holds jar order, which becomes the
  // creation order of the next run.
  store(*jar, "https://example.com/", {"d=4; Max-Age=100"});
  const auto again = CookieJar::open(file, kJarNow);
  EXPECT_EQ(again->header_for("https://example.com/", kJarNow), "b=2; c=3; a=9; d=4");
}

TEST(CookieJarFile, MissingFileGivesAnEmptyJar) {
  lumo::testing::TempDir tmp("jar");
  const auto jar = CookieJar::open(tmp.path() / "none.txt", kJarNow);
  EXPECT_TRUE(jar->cookies().empty());
  ASSERT_TRUE(jar->file());
}

TEST(CookieJarFile, AFailedWriteLeavesThePreviousFile) {
  lumo::testing::TempDir tmp("jar");
  const fs::path file = tmp.path() / "jar.txt";
  CookieJar jar(file);
  store(jar, "http://example.com/", {"a=1; Max-Age=100"});
  const std::string before = read_file(file);
  ASSERT_FALSE(before.empty());
  // A directory in the way of the temporary file makes the write fail (for root too).
  fs::create_directory(CookieJar::partial_path(file));
  log::Capture capture(log::Level::Warn);
  EXPECT_EQ(store(jar, "http://example.com/", {"b=2; Max-Age=100"}), 1u);  // no error escapes
  EXPECT_EQ(read_file(file), before);
  EXPECT_EQ(capture.count("cannot write the cookie jar"), 1u);
  fs::remove(CookieJar::partial_path(file));
  store(jar, "http://example.com/", {"c=3; Max-Age=100"});
  EXPECT_EQ(read_file(file), jar.file_text());
  EXPECT_NE(jar.file_text().find("b\t2"), std::string::npos);
}

TEST(CookieJarFile, ConcurrentSavesNeverInterleave) {
  lumo::testing::TempDir tmp("jar");
  const fs::path file = tmp.path() / "jar.txt";
  CookieJar jar(file);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&jar, t] {
      for (int i = 0; i < 50; ++i) {
        std::vector<std::string> headers = {"t" + std::to_string(t) + "=" + std::string(200, 'v') +
                                            std::to_string(i) + "; Max-Age=1000"};
        jar.store_response("http://example.com/", headers, kJarNow);
      }
    });
  }
  for (auto& t : threads) t.join();
  // Every line of the final file reads back, and it holds the jar's last state.
  EXPECT_EQ(read_file(file), jar.file_text());
  const auto reopened = CookieJar::open(file, kJarNow);
  EXPECT_EQ(reopened->cookies().size(), 4u);
}

}  // namespace
}  // namespace lumo::http
