#pragma once
// Conformance tests: checks written against the running application, listed and run by the
// automation host. Tests come from the link-time table `TESTS` and from the tests registered at run
// time on this thread:
//
//   static const lumo::core::conformance::TestRegistrar kTotals{
//       {.path = "tickora::watchlist::check_totals_match", .describe = &describe_totals}};
//
// While a test runs, this thread holds it as the current test with its failure message, and may
// capture the URLs the application opens and the announcements it makes instead of acting on them.
// State is per thread (the UI thread).

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lumo/core/capability.hpp"
#include "lumo/reactive/task.hpp"

namespace lumo::core::conformance {

// The automation host's context for the steps of a test body.
struct StepContext;

enum class TestKind : std::uint8_t { Gui, Headless };

struct Capability {
  std::string name;
  std::function<bool()> probe;  // false: the capability is missing and the test is skipped
};

using TestBody = std::shared_ptr<const std::function<Task<void>(StepContext&)>>;

struct TestRecord {
  std::string name;
  TestKind kind = TestKind::Gui;
  std::vector<std::string> claims;
  std::vector<Capability> capabilities;
  TestBody body;  // none: the test passes at its first poll
  // The test's own time limit in seconds; none: the run's limit applies.
  std::optional<double> timeout;
  // Back-end capabilities the test needs: one that is unsupported skips it.
  std::vector<Cap> required_caps;
  // Screenshots taken right after the test's page is mounted (tests that are not headless).
  std::vector<std::string> shots_after_mount;
};

using Describe = TestRecord (*)();

struct TestEntry {
  std::string_view path;  // segments joined with "::"
  Describe describe = nullptr;
};

// Appends a row to `TESTS` during static initialisation.
struct TestRegistrar {
  explicit TestRegistrar(TestEntry entry);
};
void register_test(TestEntry entry);

// The part of `path` after its last "::", Unicode white space trimmed, "_" replaced by "-".
[[nodiscard]] std::string public_name(std::string_view path);
// The table rows, then the registered tests not already listed (by describe function), each named
// by its public name, stably sorted by name.
[[nodiscard]] std::vector<TestRecord> tests();
// "duplicate conformance test name {}; rename one before running" for the first repeated public
// name among the table rows; none when all differ.
[[nodiscard]] std::optional<std::string> duplicate_test_name();

// Before a test that is not headless: it becomes the current test, the failure message is cleared
// and the test host is told. Answers whether a test host is installed.
[[nodiscard]] bool begin_test(TestRecord record);
void end_test();
[[nodiscard]] const TestRecord* current_test();
void set_test_host(std::shared_ptr<const std::function<void()>> host);

void report_failure(std::string message);
[[nodiscard]] std::optional<std::string> take_failure();

// On: both captures start empty; off: both are dropped.
void set_capture(bool on);
// True when the URL was captured (and must not be opened).
[[nodiscard]] bool record_opened_url(std::string_view url);
// True when the announcement was captured.
bool record_announcement(std::string_view text);
[[nodiscard]] std::vector<std::string> opened_urls();
[[nodiscard]] std::vector<std::string> announcements();

[[nodiscard]] Task<void> run_body(const TestRecord& record, StepContext& context);
// The failure text of a body that threw: its message, else "a panic with no message".
[[nodiscard]] std::string panic_text(const std::exception_ptr& error);

// Test support: an empty table instead of `TESTS`, or the table back (nullptr).
void set_table_for_testing(const std::vector<TestEntry>* table);
// Test support: forgets this thread's registered tests, captures, failure, current test and host.
void reset_conformance();

}  // namespace lumo::core::conformance
