// Conformance steps (labels, conversion), the run filter, the report's JSON form, the
// accessibility audit's checks, and whole runs of the host on a headless tree with a virtual clock.
#include "lumo/core/model/conformance.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "lumo/base/panic.hpp"
#include "lumo/core/testing/recording_shell.hpp"
#include "lumo/core/testing/tree_harness.hpp"
#include "lumo/script/conformance.hpp"
#include "lumo/testing/isolated.hpp"
#include "steps.hpp"

namespace lumo::script::conformance {
namespace {

namespace cc = core::conformance;
using nlohmann::json;

// A row takes three paths: step_label gives the short name, step_json the wire form, and to_step
// the reader's own step. nlohmann::json keeps object members sorted by key, so the expected
// strings list them alphabetically, whatever order step_json sets them in.
TEST(ConformanceSteps, LabelAndJsonFormPerKind) {
  struct Case {
    ConformanceStep step;
    std::string_view label;
    std::string_view json;
  };
  // JSON has no NaN, so the assert_native row expects its number as null. The reader takes that
  // there because the field is optional; the next test shows a required number being refused for
  // the same input.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Different step types may share an op and a label: Hover and HoverLeave are both "hover h", and
  // AssertNumber and AssertFlag are both assert_value. Number types show in the text, since a
  // double 2 prints as 2.0 and an index 1 as 1. RespondChoice without a button writes
  // "dismiss":true instead of a null button.
  const Case cases[] = {
      {Tap{"ok"}, "tap ok", R"({"id":"ok","op":"tap"})"},
      {TapAt{"c", {1, 2}}, "tap c", R"({"at":[1.0,2.0],"id":"c","op":"tap"})"},
      {WaitIdle{}, "wait_idle", R"({"op":"wait_idle"})"},
      {Shot{"home"}, "shot home", R"({"in_process":true,"name":"home","op":"screenshot"})"},
      {Hover{"h", std::nullopt}, "hover h", R"({"at":null,"id":"h","op":"hover"})"},
      {HoverLeave{"h"}, "hover h", R"({"id":"h","leave":true,"op":"hover"})"},
      {Key{"Enter", std::nullopt}, "key Enter", R"({"id":null,"key":"Enter","op":"key"})"},
      {AssertNumber{"n", 2}, "assert_value n", R"({"id":"n","op":"assert_value","value":2.0})"},
      {AssertFlag{"f", true}, "assert_value f", R"({"id":"f","op":"assert_value","value":true})"},
      {A11yAudit{}, "a11y_audit", R"({"id":null,"op":"a11y_audit"})"},
      {AssertNative{.id = "x", .number = nan, .checked = true}, "assert_native x",
       R"({"checked":true,"enabled":null,"id":"x","number":null,"op":"assert_native","text":null,"visible":null})"},
      {SwipeRow{"l", 2, 1, SwipeEdge::Trailing}, "swipe_row l",
       R"({"action":1,"edge":"trailing","id":"l","op":"swipe_row","row":2})"},
      {Expand{"t", "r", true}, "expand t r",
       R"({"expanded":true,"id":"t","op":"expand","row":"r"})"},
      {TreeMove{"t", "r", std::nullopt, std::nullopt}, "tree_move t r",
       R"({"id":"t","index":null,"op":"tree_move","parent":null,"row":"r"})"},
      {ContextMenu{"m", "Copy"}, "context_menu m Copy",
       R"({"id":"m","item":"Copy","op":"context_menu"})"},
      {ToolbarToggle{"bold", true}, "toolbar bold", R"({"item":"bold","on":true,"op":"toolbar"})"},
      {SetDialogMode{protocol::DialogMode::Native}, "dialog_mode",
       R"({"mode":"native","op":"dialog_mode"})"},
      {AssertPresented{}, "assert_presented", R"({"op":"assert_presented","title":null})"},
      {RespondChoice{1}, "respond", R"({"button":1,"op":"respond"})"},
      {RespondChoice{std::nullopt}, "respond", R"({"dismiss":true,"op":"respond"})"},
      {RespondText{"Ada"}, "respond", R"({"op":"respond","text":"Ada"})"},
      {NavBack{}, "nav_back", R"({"op":"nav_back"})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(step_label(c.step), c.label);
    EXPECT_EQ(step_json(c.step).dump(), c.json);
    // Every one of them is a step the reader takes.
    const std::expected<Step, std::string> step = to_step(c.step);
    // ASSERT, not EXPECT: step is dereferenced on the next line, which is undefined when the
    // expected holds an error.
    ASSERT_TRUE(step.has_value()) << step.error();
    // The op names come from two places, the parsed step and the written JSON; comparing them
    // keeps the two from drifting apart.
    EXPECT_EQ(step->op_name(), step_json(c.step)["op"].get<std::string>());
  }
  // The reader's defaults fill what the conformance step does not carry.
  const json shot = to_step(Shot{"home"})->serialize();
  // For Shot the written JSON has in_process but no window, and for Hover with an absent point it
  // has no leave member. Serializing the parsed step shows what the reader filled in: window null
  // and leave false.
  EXPECT_EQ(shot["in_process"], true);
  EXPECT_TRUE(shot["window"].is_null());
  const json hover = to_step(Hover{"h", std::nullopt})->serialize();
  EXPECT_TRUE(hover["at"].is_null());
  EXPECT_EQ(hover["leave"], false);
}

// A refused conversion answers with the step's label, a colon and the reader's message, so a
// failing test names the step that could not be built.
TEST(ConformanceSteps, FieldsTheReaderRefusesFailWithTheLabel) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    ConformanceStep step;
    std::string_view prefix;
  };
  // NaN and infinity reach the reader as null, which its message calls a unit value. The largest
  // uint64_t, 2^64 - 1, must be refused as an invalid value and not wrap round to -1.
  const Case cases[] = {
      {SetValue{"s", nan}, "set_value s: invalid type: unit value, expected"},
      {Pinch{"p", std::numeric_limits<double>::infinity()}, "pinch p: invalid type: unit value"},
      {TapAt{"c", {nan, 1}}, "tap c: invalid type: unit value"},
      {Select{"pick", std::numeric_limits<std::uint64_t>::max()}, "select pick: invalid value"},
      {RespondChoice{std::numeric_limits<std::uint64_t>::max()}, "respond: invalid value"},
  };
  for (const Case& c : cases) {
    const std::expected<Step, std::string> step = to_step(c.step);
    ASSERT_FALSE(step.has_value());
    // Just the start is compared: the label and the kind of error are fixed here, while the rest
    // of the reader's wording may change.
    EXPECT_TRUE(step.error().starts_with(c.prefix)) << step.error();
  }
}

// An empty filter selects everything, and with several patterns one match is enough. A pattern
// without a star must equal the whole name, so "list" does not select "list-swipe". A star may
// stand for no characters at all, which is why "*" takes the empty name and "a**c" takes "abc".
TEST(ConformanceFilter, PatternsSelectByPrefixPiecesAndEnd) {
  struct Case {
    std::vector<std::string> filter;
    std::string_view name;
    bool selected;
  };
  // The last two rows check that pieces may not overlap. In "abcbc" the prefix a takes position 0,
  // the middle bc positions 1-2 and the final bc positions 3-4. In "abc" a single bc is left after
  // the prefix, and it cannot serve as both the middle piece and the end.
  const Case cases[] = {
      {{}, "anything", true},
      {{"list-*"}, "list-reorder", true},
      {{"list-*"}, "list-swipe", true},
      {{"list-*"}, "nav-list", false},
      {{"*swipe*"}, "list-swipe", true},
      {{"list"}, "list", true},
      {{"list"}, "list-swipe", false},
      {{"a*b*c"}, "axbyc", true},
      {{"a*b*c"}, "axbycd", false},
      {{"a**c"}, "abc", true},
      {{"*"}, "", true},
      {{"x", "nav-*"}, "nav-list", true},
      {{"a*bc*bc"}, "abcbc", true},
      {{"a*bc*bc"}, "abc", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(filter_selects(c.filter, c.name), c.selected);
  }
}

TEST(ConformanceReport, CapabilityNamesAndCodes) {
  EXPECT_EQ(capability_name(core::Cap::SearchField), "SearchField");
  EXPECT_EQ(capability_name(core::Cap::Snapshot), "Snapshot");
  EXPECT_EQ(capability_name(core::Cap::TransparentWindow), "TransparentWindow");
  EXPECT_EQ(capability_name(core::Cap::ListSections), "ListSections");
  // A value outside the enumerators has no name to report, so it panics instead of putting a
  // made-up name into the report. The cast to void is there because the result is of no interest.
  EXPECT_THROW((void)capability_name(static_cast<core::Cap>(90)), Panic);
  EXPECT_EQ(support_code(core::SupportLevel::Native), "N");
  EXPECT_EQ(support_code(core::SupportLevel::Emulated), "E");
  EXPECT_EQ(support_code(core::SupportLevel::Unsupported), "-");
}

// Record a sets no optional member, b sets message and native_unread, and c sets reason. The
// expected text shows that proves and shots are written even when empty, and ms even when 0, while
// message, reason and native_unread are left out when unset.
TEST(ConformanceReport, MembersComeOutSortedAndOptionalOnesOnlyWhenSet) {
  TestReport report;
  // Tree goes in before Lottie and comes out after it, because caps is written as an object with
  // sorted keys. The tests array keeps the order of the push_back calls.
  report.caps = {{"Tree", "N"}, {"Lottie", "-"}};
  report.tests.push_back({.name = "a", .kind = "gui", .verdict = "pass", .ms = 3});
  report.tests.push_back({.name = "b",
                          .kind = "headless",
                          .verdict = "fail",
                          .message = "tap x: no element",
                          .ms = 12,
                          .proves = {"kind:lumo.button"},
                          .shots = {"failed"},
                          .native_unread = {"e pixel"}});
  report.tests.push_back(
      {.name = "c", .kind = "gui", .verdict = "skip", .reason = "Cap::Lottie is Unsupported"});
  report.shots.push_back({.test = "b", .name = "failed", .png_base64 = "iVBO"});
  const std::expected<json, std::string> written = report_to_json(report);
  ASSERT_TRUE(written.has_value());
  EXPECT_EQ(written->dump(),
            R"({"caps":{"Lottie":"-","Tree":"N"},)"
            R"("shots":[{"name":"failed","png_base64":"iVBO","test":"b"}],)"
            R"("tests":[{"kind":"gui","ms":3,"name":"a","proves":[],"shots":[],"verdict":"pass"},)"
            R"({"kind":"headless","message":"tap x: no element","ms":12,"name":"b",)"
            R"("native_unread":["e pixel"],"proves":["kind:lumo.button"],"shots":["failed"],)"
            R"("verdict":"fail"},)"
            R"({"kind":"gui","ms":0,"name":"c","proves":[],"reason":"Cap::Lottie is Unsupported",)"
            R"("shots":[],"verdict":"skip"}]})");
  cc::TestRecord listed{.name = "x", .kind = cc::TestKind::Headless, .claims = {"p"}};
  // Unlike caps in the report, "requires" is an array, so it keeps the order given here: Tree,
  // then Lottie.
  listed.required_caps = {core::Cap::Tree, core::Cap::Lottie};
  EXPECT_EQ(test_listing_to_json(listed).dump(),
            R"({"kind":"headless","name":"x","proves":["p"],"requires":["Tree","Lottie"]})");
}

// Whole runs on a headless tree: the loop's virtual clock runs the pauses, the retries and the time
// limits, so a test of 30 s takes no real time.
class ConformanceRun {
 public:
  ConformanceRun() {
    // The members are constructed before this body runs, so the harness can already hand out its
    // tree and its log. The shell is in place before a run can start.
    harness_.tree().set_shell(std::make_unique<core::testing::RecordingShell>(
        std::make_shared<core::testing::ShellLog>(), harness_.log()));
  }

  // Starts the run and pumps the loop until the report comes back.
  json run(const std::vector<std::string>& filter, std::optional<double> case_timeout = {},
           protocol::ShotPolicy shots = protocol::ShotPolicy::Never) {
    // The first call starts the run and answers at once with a retryable "tests running". Fetching
    // the report ends that run, so a later call of this method starts a new one, even with the
    // same filter.
    const Reply started = run_tests_step(filter, shots, case_timeout);
    EXPECT_EQ(started.error, "tests running");
    EXPECT_TRUE(started.retryable);
    Reply reply;
    EXPECT_TRUE(harness_.loop().pump_until([&] {
      // Polling repeats the step with the same arguments. A success carries no error, and an empty
      // optional differs from the text, so both a finished report and a refusal end the pumping.
      reply = run_tests_step(filter, shots, case_timeout);
      return reply.error != "tests running";
    }));
    EXPECT_TRUE(reply.ok) << reply.error.value_or("");
    return reply.data.value_or(json());
  }
  core::testing::ManualLoop& loop() { return harness_.loop(); }

 private:
  core::testing::TreeHarness harness_{400, 300};
};

// Verdict and message of every test of a report, "name verdict: message".
std::vector<std::string> outcomes(const json& report) {
  std::vector<std::string> out;
  for (const json& test : report["tests"]) {
    std::string line = test["name"].get<std::string>() + " " + test["verdict"].get<std::string>();
    // The report omits message and reason when they are unset, and operator[] on a const json must
    // not be used with a missing key, so contains has to come first.
    if (test.contains("message")) line += ": " + test["message"].get<std::string>();
    if (test.contains("reason")) line += ": " + test["reason"].get<std::string>();
    out.push_back(std::move(line));
  }
  return out;
}

Task<void> pause_one_second(cc::StepContext& driver) {
  // One second is longer than the 0.5 s limit in own_limit but well inside the default limit, so a
  // timeout here can come just from the record's own setting.
  co_await driver.require(Pause{1});
}
Task<void> pause_a_minute(cc::StepContext& driver) {
  // A minute outlasts both the 30 s default and the 5 s case limit used below, so this body passes
  // when no limit applies.
  co_await driver.require(Pause{60});
}
Task<void> find_ghost(cc::StepContext& driver) {
  co_await driver.require(AssertVisible{"ghost"});
}
Task<void> throw_number(cc::StepContext&) {
  // An int is no std::exception and carries no text, which leads to the "a panic with no message"
  // outcome.
  throw 42;
  // Never reached, but needed: co_return makes this function a coroutine. Without it the exception
  // would leave the plain call itself instead of being raised inside the task.
  co_return;
}
cc::TestBody body(Task<void> (*fn)(cc::StepContext&)) {
  return std::make_shared<const std::function<Task<void>(cc::StepContext&)>>(fn);
}
cc::TestRecord own_limit() {
  cc::TestRecord record{.kind = cc::TestKind::Headless, .body = body(&pause_one_second)};
  // Set after construction; no_limit leaves the same field at its default, and that is the
  // difference the time limit test relies on.
  record.timeout = 0.5;
  return record;
}
cc::TestRecord no_limit() {
  return {.kind = cc::TestKind::Headless, .body = body(&pause_a_minute)};
}
cc::TestRecord ghost() {
  return {.kind = cc::TestKind::Headless, .body = body(&find_ghost)};
}
cc::TestRecord thrower() {
  return {.kind = cc::TestKind::Headless, .body = body(&throw_number)};
}
cc::TestRecord ui_test() {
  // No body is given: the run expects this test to fail for want of a test host, before a body
  // would matter.
  return {.kind = cc::TestKind::Gui};
}

TEST(ConformanceHost, TimeLimitsOwnThenCaseThenThirtySeconds) {
  lumo::testing::isolated([] {
    // The reported name drops the module path and turns underscores into dashes: t::own_limit
    // becomes own-limit. Results do not follow the table, since no-limit is reported first though
    // it stands second here.
    const std::vector<cc::TestEntry> table = {{"t::own_limit", &own_limit},
                                              {"t::no_limit", &no_limit}};
    cc::set_table_for_testing(&table);
    ConformanceRun run;
    EXPECT_EQ(outcomes(run.run({})),
              (std::vector<std::string>{"no-limit fail: timed out after 30 s",
                                        "own-limit fail: timed out after 0.5 s"}));
    // A case limit of 5 replaces the default of 30 for no-limit, while own-limit still stops at
    // its own 0.5 s.
    EXPECT_EQ(outcomes(run.run({}, 5)),
              (std::vector<std::string>{"no-limit fail: timed out after 5 s",
                                        "own-limit fail: timed out after 0.5 s"}));
    // A case limit of 0 lifts every limit, the tests' own too.
    EXPECT_EQ(outcomes(run.run({}, 0)),
              (std::vector<std::string>{"no-limit pass", "own-limit pass"}));
    // The table pointer refers to a local vector, so it is cleared before that vector goes out of
    // scope.
    cc::set_table_for_testing(nullptr);
  });
}

// The retries end long before the 30 s test limit, so the report shows the step's own last failure
// and not a timeout.
TEST(ConformanceHost, RetryableStepGivesUpAfterFiveSecondsOfPauses) {
  lumo::testing::isolated([] {
    const std::vector<cc::TestEntry> table = {{"t::ghost", &ghost}, {"t::thrower", &thrower}};
    cc::set_table_for_testing(&table);
    ConformanceRun run;
    const std::uint64_t before = run.loop().now_ms();
    const json report = run.run({});
    EXPECT_EQ(outcomes(report),
              (std::vector<std::string>{"ghost fail: assert_visible ghost: no element \"ghost\"",
                                        "thrower fail: panicked: a panic with no message"}));
    // Fifty pauses of 100 ms on the virtual clock, then the failure.
    EXPECT_GE(run.loop().now_ms() - before, 5000U);
    // The span covers both tests. Were the thrower retried like the missing element, it would add
    // about another five seconds and break this bound.
    EXPECT_LT(run.loop().now_ms() - before, 5200U);
    cc::set_table_for_testing(nullptr);
  });
}

TEST(ConformanceHost, DuplicateNamesRefuseOrFailAndUiTestsNeedAHost) {
  lumo::testing::isolated([] {
    // Both paths end in x_y and so give the name x-y. A clash within the table refuses the listing
    // and the run as a whole, and it is not retryable because asking again cannot change the
    // table.
    const std::vector<cc::TestEntry> clashing = {{"a::x_y", &ui_test}, {"b::x_y", &thrower}};
    cc::set_table_for_testing(&clashing);
    for (const Reply& reply : {list_tests(), run_tests_step({}, protocol::ShotPolicy::Never, {})}) {
      EXPECT_EQ(reply.error, "duplicate conformance test name x-y; rename one before running");
      EXPECT_FALSE(reply.retryable);
    }
    // Tests registered while the program runs are not in the table: a clash among them fails
    // the later one without running it.
    const std::vector<cc::TestEntry> empty;
    cc::set_table_for_testing(&empty);
    cc::register_test({"a::same", &ui_test});
    // The second entry has a body that throws. The expected message speaks of the name and not of
    // a panic, which shows that the body did not run.
    cc::register_test({"b::same", &thrower});
    ConformanceRun run;
    EXPECT_EQ(outcomes(run.run({"same"})),
              (std::vector<std::string>{
                  "same fail: the app shows no test host: root its test build in "
                  "`lumo::test_host(..)` (docs/testing.md)",
                  "same fail: two #[lumo::test] functions are named same; rename one"}));
    cc::set_table_for_testing(nullptr);
  });
}

}  // namespace
}  // namespace lumo::script::conformance

namespace lumo::script::steps_impl {
namespace {

using core::AccessibilityRole;

AuditEntry read_entry(std::string id) {
  AuditEntry entry;
  // The id is copied here and moved two lines further down; the order matters, because the move
  // leaves the string unspecified.
  entry.element_id = id;
  entry.accessibility_read = true;
  entry.native_identifier = std::move(id);
  return entry;
}

// read_entry gives a baseline that passes, and the entries below change what their case is about.
// A failing audit joins its issues with "; " and repeats the element id before each one.
TEST(A11yAudit, ChecksIdentifierRoleLabelAndValueOfReadEntries) {
  struct Case {
    std::string_view name;
    AuditEntry entry;
    std::optional<std::string_view> error;  // none: success
  };
  AuditEntry matching = read_entry("ok");
  matching.role = AccessibilityRole::Button;
  matching.native_role = AccessibilityRole::Button;
  matching.label = "Save";
  matching.native_label = "Save";
  AuditEntry headings = read_entry("h");
  headings.role = AccessibilityRole::Heading;
  headings.heading_level = 1;
  headings.native_role = AccessibilityRole::Heading;
  // Level 1 against level 2 still passes, as the comparison stops at the role. The level does
  // appear in messages, as in "expected Heading(2)".
  headings.native_heading_level = 2;
  AuditEntry wrong_role = read_entry("b");
  wrong_role.role = AccessibilityRole::Button;
  wrong_role.native_role = AccessibilityRole::Toggle;
  AuditEntry heading_vs_image = read_entry("t");
  heading_vs_image.role = AccessibilityRole::Heading;
  heading_vs_image.heading_level = 2;
  heading_vs_image.native_role = AccessibilityRole::Image;
  // native_label stays unset and is reported as None, while the differing value is shown as
  // Some("4"). One entry thus yields two issues in a single reply.
  AuditEntry two_issues = read_entry("l");
  two_issues.label = "Name";
  two_issues.value = "3";
  two_issues.native_value = "4";
  AuditEntry renamed = read_entry("id");
  renamed.native_identifier = "other";
  AuditEntry unnamed = read_entry("id");
  unnamed.native_identifier.reset();
  // This and the next two entries are copies of one that fails, so a success proves the entry was
  // skipped. Visibility skips it just when it is known to be false; an unknown one is still
  // audited.
  AuditEntry not_read = wrong_role;
  not_read.accessibility_read = false;
  AuditEntry hidden = wrong_role;
  hidden.visible = false;
  AuditEntry unknown_visibility = wrong_role;
  unknown_visibility.visible = std::nullopt;
  const Case cases[] = {
      {"all match", matching, std::nullopt},
      {"heading levels are not compared", headings, std::nullopt},
      {"another role", wrong_role, "a11y_audit: b: role Toggle \xE2\x89\xA0 expected Button"},
      {"heading against image", heading_vs_image,
       "a11y_audit: t: role Image \xE2\x89\xA0 expected Heading(2)"},
      {"label missing and value differs", two_issues,
       "a11y_audit: l: label None \xE2\x89\xA0 expected \"Name\"; "
       "l: value Some(\"4\") \xE2\x89\xA0 expected \"3\""},
      {"another identifier", renamed,
       "a11y_audit: id: native identifier Some(\"other\") \xE2\x89\xA0 \"id\""},
      {"no identifier", unnamed, "a11y_audit: id: native identifier None \xE2\x89\xA0 \"id\""},
      {"not read by the back end", not_read, std::nullopt},
      {"hidden", hidden, std::nullopt},
      {"visibility unknown is audited", unknown_visibility,
       "a11y_audit: b: role Toggle \xE2\x89\xA0 expected Button"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Reply reply = audit({c.entry}, std::nullopt);
    if (!c.error) {
      EXPECT_TRUE(reply.ok) << reply.error.value_or("");
      continue;
    }
    EXPECT_FALSE(reply.ok);
    EXPECT_EQ(reply.error, *c.error);
    EXPECT_FALSE(reply.retryable);
  }
}

TEST(A11yAudit, AnIdKeepsOnlyItsEntriesAndAMissingOneIsRetried) {
  AuditEntry bad = read_entry("bad");
  bad.role = AccessibilityRole::Button;
  bad.native_role = AccessibilityRole::Slider;
  // Two entries share the id "good" with the bad one between them. Asking for "good" passes
  // because the bad entry is filtered out, while auditing without an id finds it.
  const std::vector<AuditEntry> entries = {read_entry("good"), bad, read_entry("good")};
  EXPECT_TRUE(audit(entries, "good").ok);
  EXPECT_FALSE(audit(entries, std::nullopt).ok);
  const Reply missing = audit(entries, "ghost");
  EXPECT_EQ(missing.error, "a11y_audit: no element \"ghost\"");
  // A missing element may still appear, so the step can be tried again; a mismatch in the test
  // above is final.
  EXPECT_TRUE(missing.retryable);
  // With no id asked for, an empty tree has nothing to fail.
  EXPECT_TRUE(audit({}, std::nullopt).ok);
  EXPECT_EQ(role_text(AccessibilityRole::Unset, 0), "None");
  EXPECT_EQ(role_text(AccessibilityRole::TabList, 0), "TabList");
}

}  // namespace
}  // namespace lumo::script::steps_impl
