// The conformance test registry: names, order, duplicates, the running test and the captures.
#include "lumo/core/model/conformance.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <stdexcept>

#include "lumo/base/panic.hpp"
#include "lumo/core/testing/recording_shell.hpp"
#include "lumo/core/testing/tree_harness.hpp"
#include "lumo/core/tree.hpp"
#include "lumo/testing/isolated.hpp"

namespace lumo::core::conformance {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Checks the conformance test registry: how paths become public names, how the listing is ordered
// and freed of repeats, how the running test and its failure are tracked, and how captured URLs
// and announcements are held. The two record builders serve as describe callbacks in the tables;
// the listing replaces their name with one derived from the entry's path. Tests that change the
// registry, the host or the capture run inside isolated.
TestRecord headless() {
  return {.name = "ignored", .kind = TestKind::Headless, .claims = {"totals add up"}};
}
TestRecord gui() {
  return {.name = "ignored", .kind = TestKind::Gui};
}

TEST(Conformance, PublicNames) {
  // The name is the last segment after "::", trimmed of white space, with underscores turned into
  // hyphens. U+3000 counts as white space, and a path ending in "::" has an empty last segment and
  // so an empty name.
  const std::vector<std::pair<std::string_view, std::string_view>> cases = {
      {"tickora::watchlist::check_totals_match", "check-totals-match"},
      {"  lone_test\u3000", "lone-test"},
      {"a::b::", ""},
      {"x_y", "x-y"},
  };
  for (const auto& [path, name] : cases) EXPECT_EQ(public_name(path), name) << path;
}

TEST(Conformance, ListingOrderDuplicatesAndRegisteredTests) {
  lumo::testing::isolated([] {
    const std::vector<TestEntry> table = {
        {.path = "z::zeta_test", .describe = &gui},
        {.path = "a::alpha_test", .describe = &headless},
    };
    // The registry is handed a pointer to this local vector, so the table must be set back to null
    // before the vector is destroyed.
    set_table_for_testing(&table);
    // Another path with the same last segment gives alpha-test again. The listing keeps one copy,
    // and this is not reported as a duplicate, unlike a clash inside the table.
    register_test({.path = "again::alpha_test", .describe = &headless});  // listed already
    std::vector<std::string> names;
    for (const TestRecord& record : tests()) names.push_back(record.name);
    EXPECT_THAT(names, ElementsAre("alpha-test", "zeta-test"));
    EXPECT_EQ(tests()[0].claims, std::vector<std::string>{"totals add up"});
    EXPECT_FALSE(duplicate_test_name());

    const std::vector<TestEntry> clashing = {
        {.path = "a::b::x_y", .describe = &gui},
        {.path = "a::x_z", .describe = &gui},
        {.path = "c::x_y", .describe = &headless},
    };
    set_table_for_testing(&clashing);
    EXPECT_EQ(duplicate_test_name(),
              "duplicate conformance test name x-y; rename one before running");
    set_table_for_testing(nullptr);
  });
}

TEST(Conformance, RunningTestFailureAndHost) {
  lumo::testing::isolated([] {
    int host_calls = 0;
    EXPECT_FALSE(begin_test(gui())) << "no test host installed";
    set_test_host(std::make_shared<const std::function<void()>>([&] { ++host_calls; }));
    // Reported before the test begins, this must be dropped by begin_test so that it is not blamed
    // on the new test.
    report_failure("stale failure");
    EXPECT_TRUE(begin_test(gui()));
    EXPECT_FALSE(take_failure()) << "a new test starts without a failure";
    ASSERT_NE(current_test(), nullptr);
    report_failure("totals differ");
    EXPECT_EQ(take_failure(), "totals differ");
    EXPECT_FALSE(take_failure());
    end_test();
    EXPECT_EQ(current_test(), nullptr);
    // The refused begin_test cannot be counted here, since no host was installed at that point.
    EXPECT_EQ(host_calls, 2);
  });
}

TEST(Conformance, CaptureKeepsUrlsFromOpeningAndRecordsAnnouncements) {
  lumo::testing::isolated([] {
    testing::TreeHarness h{400, 300};
    auto shell = std::make_shared<testing::ShellLog>();
    // The tree takes ownership of the shell, so the test keeps its own share of the log to read
    // the calls.
    h.tree().set_shell(std::make_unique<testing::RecordingShell>(shell, h.log()));
    set_capture(true);
    EXPECT_TRUE(tree::open_url("https://example.org/a"));
    h.tree().announce("Saved", 0);
    EXPECT_THAT(opened_urls(), ElementsAre("https://example.org/a"));
    EXPECT_THAT(announcements(), ElementsAre("Saved"));
    EXPECT_EQ(shell->count("open_url"), 0u) << "a captured URL is not opened";
    // Switching capture off also empties both lists, and the next URL goes to the shell again.
    set_capture(false);
    EXPECT_THAT(opened_urls(), IsEmpty());
    EXPECT_THAT(announcements(), IsEmpty());
    (void)tree::open_url("https://example.org/b");
    EXPECT_EQ(shell->count("open_url"), 1u);
  });
}

TEST(Conformance, BodiesAndPanicTexts) {
  EXPECT_EQ(panic_text(std::make_exception_ptr(Panic("boom"))), "boom");
  EXPECT_EQ(panic_text(std::make_exception_ptr(std::runtime_error("bad"))), "bad");
  // An int carries no message, so the fixed text is used; a null pointer, which holds nothing to
  // rethrow, gets the same one.
  EXPECT_EQ(panic_text(std::make_exception_ptr(42)), "a panic with no message");
  EXPECT_EQ(panic_text(nullptr), "a panic with no message");
}

}  // namespace
}  // namespace lumo::core::conformance
