// Launch arguments and the open-file and open-URL queues.
#include "lumo/core/model/documents.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>

#include "lumo/base/log.hpp"
#include "lumo/core/model/nav.hpp"
#include "lumo/core/testing/manual_loop.hpp"
#include "lumo/testing/temp_dir.hpp"

namespace lumo::core::documents {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Checks how launch arguments and open requests reach the application. Scanning picks files and
// URLs out of the arguments; queued requests are split by is_url and handed on when the loop runs.
// Files wait for a handler, while URLs are offered to handlers in turn and otherwise become deep
// links. Document and navigation state outlives a test, so the fixture clears both, along with any
// pending deep link.
class ModelDocuments : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_documents();
    nav::reset_navigation();
    (void)nav::take_pending_deep_link();
  }
  // Resetting afterwards as well keeps handlers that refer to a test's locals from staying
  // installed once it ends.
  void TearDown() override { SetUp(); }
};

TEST_F(ModelDocuments, ScanTable) {
  lumo::testing::TempDir dir;
  // A plain argument is looked up on disk, so the table needs a real file to accept and a real
  // folder to turn down.
  const std::string file = (dir.path() / "quotes.csv").string();
  std::ofstream(file) << "x";
  const std::string folder = dir.path().string();
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::vector<std::string> expected;
  };
  // An argument after an explicit open option skips the usual filter, which is how -odd and a
  // missing file get through. After --lumo-open-files even a known option is taken as a plain
  // value.
  const std::vector<Case> cases = {
      {"files, URLs, options and missing paths",
       {"-v", file, folder, "/no/such/file", "tickora://manage", "", "--x"},
       {file, "tickora://manage"}},
      {"open-url takes the next argument unchanged",
       {"--lumo-open-url", "-odd", "--lumo-open-file", "missing"},
       {"-odd", "missing"}},
      {"open-url as the last argument appends nothing", {"a://b", "--lumo-open-url"}, {"a://b"}},
      {"open-files takes everything after it",
       {"--lumo-open-files", "--lumo-open-url", "-q", "x"},
       {"--lumo-open-url", "-q", "x"}},
      {"ill-formed UTF-8 is skipped", {"\xff://x", "b://y"}, {"b://y"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(scan_arguments(c.args), c.expected);
  }
}

TEST_F(ModelDocuments, ProcessArgumentsAreScannedOnce) {
  (void)launch_arguments();
  // The first call uses up the process arguments, so the second finds nothing.
  EXPECT_THAT(launch_arguments(), IsEmpty());
}

TEST_F(ModelDocuments, UrlOrFile) {
  // A scheme needs at least two characters, so that c:\data remains a drive path. A file: address
  // counts as a file, and a space, slash or non-ASCII letter before the colon rules a URL out.
  const std::vector<std::pair<std::string, bool>> cases = {
      {"https://x.org", true}, {"tickora:manage", true}, {"a+b.c-d:x", true}, {"C://data", false},
      {"c:\\data", false},     {"file:///tmp/a", false}, {"fi le:x", false},  {"/tmp/a:b", false},
      {":x", false},           {"plain", false},         {"ab:", true},       {"é1:x", false},
  };
  for (const auto& [text, url] : cases) EXPECT_EQ(is_url(text), url) << text;
}

TEST_F(ModelDocuments, FilesWaitForAHandlerAndKeepTheirOrder) {
  core::testing::ManualLoop loop;
  std::vector<std::string> got;
  enqueue_open_requests({"a.csv", "", "file:///b.csv"});
  enqueue_open_requests({"C://c.csv"});
  // Running the loop without a handler must not lose the queued files.
  loop.run_ready();
  EXPECT_THAT(got, IsEmpty());
  set_open_files_handler(std::make_shared<const std::function<void(std::vector<std::string>)>>(
      [&](std::vector<std::string> batch) {
        // Joining each batch with commas makes its limits visible: the two enqueue calls arrive as
        // two batches, with the empty name dropped.
        std::string joined;
        for (const std::string& f : batch) joined += (joined.empty() ? "" : ",") + f;
        got.push_back(joined);
      }));
  drain_open_files();
  EXPECT_THAT(got, ElementsAre("a.csv,file:///b.csv", "C://c.csv"));
}

TEST_F(ModelDocuments, UrlsGoToTheFirstHandlerThatTakesThemElseBecomeDeepLinks) {
  core::testing::ManualLoop loop;
  std::vector<std::string> offered;
  for (int i = 1; i <= 3; ++i) {
    add_url_handler(std::make_shared<const std::function<bool(const std::string&)>>(
        [&offered, i](const std::string& url) {
          offered.push_back(std::to_string(i) + " " + url);
          // Only the second handler accepts, and only mine: addresses, so the third is never
          // offered mine:x.
          return i == 2 && url.starts_with("mine:");
        }));
  }
  std::vector<std::string> opened;
  nav::RouteHandler h;
  h.navigate = [&](const std::string& seg) {
    opened.push_back(seg);
    return true;
  };
  h.back = [] { return false; };
  h.top_key = [] { return std::string(); };
  h.accept_pending = [](const std::string&) { return false; };
  h.segments = [] { return std::vector<std::string>{}; };
  h.activation = [] { return std::uint64_t{0}; };
  h.is_active = [] { return true; };
  (void)nav::register_route_handler(h);

  log::Capture capture;
  // The second URL is declined by all three handlers and navigates to manage. The third is
  // declined too but has no route segment, so it is logged and never reaches navigate.
  enqueue_open_requests({"mine:x", "tickora://manage", "tickora:///"});
  loop.run_ready();
  EXPECT_THAT(offered,
              ElementsAre("1 mine:x", "2 mine:x", "1 tickora://manage", "2 tickora://manage",
                          "3 tickora://manage", "1 tickora:///", "2 tickora:///", "3 tickora:///"));
  EXPECT_THAT(opened, ElementsAre("manage"));
  EXPECT_EQ(capture.count("opened URL \"tickora:///\" names no route — ignored"), 1u);
}

}  // namespace
}  // namespace lumo::core::documents
