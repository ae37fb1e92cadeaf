#pragma once
// Conformance tests inside the running application: the steps a test body drives the application
// with, the runner that plays them through the step executor, and the host behind the `tests` and
// `run_tests` automation steps.
//
// A test body is given a `StepContext` and awaits its steps; a failed step answers its failure
// text, which the body hands on with `report_failure` (or `require` does it for it):
//
//   lumo::Task<void> totals_match(lumo::core::conformance::StepContext& driver) {
//     namespace c = lumo::script::conformance;
//     if (!co_await driver.require(c::Tap{"refresh_all"})) co_return;
//     co_await driver.require(c::AssertText{"total", "3"});
//   }
//
// Everything runs on the UI thread; a run is one task of that thread and yields between steps.

#include <cstdint>
#include <expected>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "lumo/core/capability.hpp"
#include "lumo/core/model/conformance.hpp"
#include "lumo/reactive/task.hpp"
#include "lumo/script/host.hpp"

namespace lumo::script::conformance {

using protocol::Point;

// The kinds of conformance steps, in declaration order. Texts are owned, numbers are doubles,
// counts are unsigned 64-bit.
struct Tap {
  std::string id;
};
struct InputText {
  std::string id, text;
};
struct Toggle {
  std::string id;
  bool value = false;
};
struct SetValue {
  std::string id;
  double value = 0;
};
struct Select {
  std::string id;
  std::uint64_t index = 0;
};
struct Focus {
  std::string id;
};
struct Submit {
  std::string id;
};
struct Navigate {
  std::string route;
};
struct WaitIdle {};
struct Pause {
  double secs = 0;
};
struct Shot {
  std::string name;
};
struct AssertText {
  std::string id, text;
};
struct AssertVisible {
  std::string id;
};
struct AssertMissing {
  std::string id;
};
struct AssertHidden {
  std::string id;
};
struct Hover {
  std::string id;
  std::optional<Point> at;
};
struct HoverLeave {
  std::string id;
};
struct Pan {
  std::string id;
  Point by;
};
struct Pinch {
  std::string id;
  double scale = 1;
};
struct Drag {
  std::string id;
  Point from, to;
};
struct TapAt {
  std::string id;
  Point at;
};
struct Key {
  std::string key;
  std::optional<std::string> id;
};
struct AssertAnnounced {
  std::string text;
};
struct AssertNumber {
  std::string id;
  double value = 0;
};
struct AssertFlag {
  std::string id;
  bool value = false;
};
struct AssertFocused {
  std::string id;
  bool focused = true;
};
struct AssertRoute {
  std::string route;
};
struct A11yAudit {
  std::optional<std::string> id;
};
struct AssertNative {
  std::string id;
  std::optional<std::string> text;
  std::optional<double> number;
  std::optional<bool> checked, enabled, visible;
};
struct AssertFrame {
  std::string id;
  std::optional<double> width, height, x, y;
  std::optional<std::string> relative_to;
  std::optional<double> tolerance;
};
struct SamplePixel {
  std::string id;
  double x = 0, y = 0;
  std::string color;
};
struct AssertOpenedUrl {
  std::string url;
};
struct Activate {
  std::string id;
  std::uint64_t index = 0;
};
struct Reorder {
  std::string id;
  std::uint64_t from = 0, to = 0;
};
struct DeleteRow {
  std::string id;
  std::uint64_t row = 0;
};
enum class SwipeEdge : std::uint8_t { Leading, Trailing };
struct SwipeRow {
  std::string id;
  std::uint64_t row = 0, action = 0;
  SwipeEdge edge = SwipeEdge::Trailing;
};
struct ScrollTo {
  std::string id, edge;
};
struct Expand {
  std::string id, row;
  bool expanded = true;
};
struct NavBack {};
struct TreeMove {
  std::string id, row;
  std::optional<std::string> parent;
  std::optional<std::uint64_t> index;
};
struct ContextMenu {
  std::string id, item;
};
struct Menu {
  std::string id;
};
struct ToolbarAction {
  std::string item;
};
struct ToolbarToggle {
  std::string item;
  bool on = false;
};
struct SetDialogMode {
  protocol::DialogMode mode = protocol::DialogMode::Scripted;
};
struct AssertPresented {
  std::optional<std::string> title;
};
// A button index, or a dismissal when none.
struct RespondChoice {
  std::optional<std::uint64_t> button;
};
struct RespondText {
  std::string text;
};

using ConformanceStep =
    std::variant<Tap, InputText, Toggle, SetValue, Select, Focus, Submit, Navigate, WaitIdle, Pause,
                 Shot, AssertText, AssertVisible, AssertMissing, AssertHidden, Hover, HoverLeave,
                 Pan, Pinch, Drag, TapAt, Key, AssertAnnounced, AssertNumber, AssertFlag,
                 AssertFocused, AssertRoute, A11yAudit, AssertNative, AssertFrame, SamplePixel,
                 AssertOpenedUrl, Activate, Reorder, DeleteRow, SwipeRow, ScrollTo, Expand, NavBack,
                 TreeMove, ContextMenu, Menu, ToolbarAction, ToolbarToggle, SetDialogMode,
                 AssertPresented, RespondChoice, RespondText>;

// The short text a step's failure message starts with: "tap probe_button", "wait_idle".
[[nodiscard]] std::string step_label(const ConformanceStep& step);
// The step's JSON form, built member by member (absent optional members as null).
[[nodiscard]] nlohmann::json step_json(const ConformanceStep& step);
// The automation step it stands for, read from step_json by the step reader; "{label}: {error}"
// when the reader refuses it.
[[nodiscard]] std::expected<Step, std::string> to_step(const ConformanceStep& step);

// The capability's name as listed (SearchField ... ListSections).
[[nodiscard]] std::string_view capability_name(core::Cap cap);
// "N", "E" or "-" for the support levels 0, 1 and 2.
[[nodiscard]] std::string_view support_code(core::SupportLevel level);

// Whether a run's filter selects the test name: an empty filter selects every name; otherwise one
// pattern must match, a pattern with "*" matching any run of bytes there.
[[nodiscard]] bool filter_selects(const std::vector<std::string>& filter, std::string_view name);

// One test's entry in a run's report.
struct TestResult {
  std::string name;
  std::string kind;     // "gui" or "headless"
  std::string verdict;  // "pass", "fail" or "skip"
  std::optional<std::string> message;
  std::optional<std::string> reason;
  std::uint64_t ms = 0;
  std::vector<std::string> proves;
  std::vector<std::string> shots;
  std::vector<std::string> native_unread;
};
struct ShotRecord {
  std::string test;
  std::string name;
  std::string png_base64;
};
struct TestReport {
  std::vector<TestResult> tests;
  std::vector<ShotRecord> shots;
  std::vector<std::pair<std::string, std::string>> caps;  // name, support code
};

// The report's JSON object ("caps", "shots", "tests"; every object's members sorted by name).
[[nodiscard]] std::expected<nlohmann::json, std::string> report_to_json(const TestReport& report);
// A registered test's listing object: kind, name, proves and the names of the capabilities it
// requires.
[[nodiscard]] nlohmann::json test_listing_to_json(const core::conformance::TestRecord& test);

// The `tests` step: the listing of every registered test in name order, or the duplicate-name
// failure.
[[nodiscard]] Reply list_tests();
// The `run_tests` step: starts a run ("tests running", retryable), answers "tests running" while it
// lasts, and the report once it has ended (which empties the run slot).
[[nodiscard]] Reply run_tests_step(const std::vector<std::string>& filter,
                                   protocol::ShotPolicy shots,
                                   std::optional<double> case_timeout_secs);

// Test support: forgets this thread's run (a run task still going keeps its own results).
void reset_run_slot_for_testing();

}  // namespace lumo::script::conformance

namespace lumo::core::conformance {

// What a test body drives the application through: each step runs in-process through the step
// executor, retried while its failure may pass, and answers its failure text.
struct StepContext {
  virtual ~StepContext() = default;
  [[nodiscard]] virtual Task<std::expected<void, std::string>> run(
      script::conformance::ConformanceStep step) = 0;
  // Runs the step; a failure is reported as the test's failure and answers false.
  [[nodiscard]] Task<bool> require(script::conformance::ConformanceStep step);
};

}  // namespace lumo::core::conformance
