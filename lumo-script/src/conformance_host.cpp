// The conformance test host: the `tests` listing, the `run_tests` run slot, the run task that
// takes the selected tests one at a time, and `TestContext`, the step runner a test body drives the
// application through. Everything here runs on the UI thread.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <exception>
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "lumo/base/format.hpp"
#include "lumo/base/log.hpp"
#include "lumo/core/tasks.hpp"
#include "lumo/core/tree.hpp"
#include "lumo/reactive/runtime.hpp"
#include "lumo/script/conformance.hpp"
#include "operations.hpp"

namespace lumo::core::conformance {

Task<bool> StepContext::require(script::conformance::ConformanceStep step) {
  std::expected<void, std::string> outcome = co_await run(std::move(step));
  if (outcome) co_return true;
  report_failure(std::move(outcome.error()));
  co_return false;
}

}  // namespace lumo::core::conformance

namespace lumo::script::conformance {
namespace {

namespace cc = core::conformance;
using Clock = std::chrono::steady_clock;
using Outcome = std::expected<void, std::string>;
// A test's outcome: none when it passed, else its failure text.
using Failure = std::optional<std::string>;

constexpr std::uint64_t kRetryLimitMs = 5000;
constexpr std::uint32_t kRetryPauseMs = 100;
constexpr std::uint32_t kFastRetryPauseMs = 16;
constexpr double kDefaultTestLimitSecs = 30;

std::uint64_t whole_ms(Clock::duration elapsed) {
  return static_cast<std::uint64_t>(std::max<std::int64_t>(
      0, std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count()));
}

// The pause a `Pause` step takes: its seconds as milliseconds, cut to 0 .. 2^32 - 1.
std::uint32_t pause_ms(double secs) {
  const double ms = secs * 1000.0;
  if (!(ms > 0)) return 0;
  if (ms >= static_cast<double>(std::numeric_limits<std::uint32_t>::max())) {
    return std::numeric_limits<std::uint32_t>::max();
  }
  return static_cast<std::uint32_t>(ms);
}

// The id whose unread native properties a check reports, for the three checks that report them.
const std::string* unread_owner(const ConformanceStep& step) {
  if (const auto* s = std::get_if<AssertNative>(&step)) return &s->id;
  if (const auto* s = std::get_if<AssertFrame>(&step)) return &s->id;
  if (const auto* s = std::get_if<SamplePixel>(&step)) return &s->id;
  return nullptr;
}

// The native check that follows a passing value or text assertion.
std::optional<AssertNative> native_follow_up(const ConformanceStep& step) {
  if (const auto* s = std::get_if<AssertText>(&step))
    return AssertNative{.id = s->id, .text = s->text};
  if (const auto* s = std::get_if<AssertNumber>(&step)) {
    return AssertNative{.id = s->id, .number = s->value};
  }
  if (const auto* s = std::get_if<AssertFlag>(&step)) {
    return AssertNative{.id = s->id, .checked = s->value};
  }
  return std::nullopt;
}

using ShotList = std::vector<std::pair<std::string, std::vector<std::uint8_t>>>;

// The host's step runner for one test: converts each conformance step, runs it through the
// executor in-process, retries failures that may pass for about five seconds, and keeps the shots
// taken and the native properties the checks could not read.
class TestContext final : public cc::StepContext {
 public:
  Task<Outcome> run(ConformanceStep step) override {
    if (const auto* pause = std::get_if<Pause>(&step)) {
      co_await core::sleep(pause_ms(pause->secs));
      co_return Outcome{};
    }
    Outcome outcome = co_await attempts(step);
    if (!outcome) co_return outcome;
    if (std::optional<AssertNative> native = native_follow_up(step)) {
      co_return co_await attempts(std::move(*native));
    }
    co_return Outcome{};
  }

  std::shared_ptr<ShotList> shots = std::make_shared<ShotList>();
  std::shared_ptr<std::vector<std::string>> unread = std::make_shared<std::vector<std::string>>();

 private:
  Task<Outcome> attempts(ConformanceStep step) {
    std::expected<Step, std::string> converted = to_step(step);
    if (!converted) co_return std::unexpected(std::move(converted.error()));
    const std::uint32_t number = next_request_number();
    const Clock::time_point start = Clock::now();
    std::uint32_t slept = 0;
    std::string last_error;
    while (true) {
      Reply reply = run_request(Step(*converted), number);
      if (reply.ok) {
        keep_by_products(step, reply);
        co_return Outcome{};
      }
      last_error = reply.error.value_or("failed");
      if (!reply.retryable) break;
      const std::uint64_t elapsed = whole_ms(Clock::now() - start);
      if (elapsed > std::numeric_limits<std::uint32_t>::max() ||
          std::max<std::uint64_t>(elapsed, slept) >= kRetryLimitMs) {
        break;
      }
      const std::uint32_t pause = reply.fast_retry ? kFastRetryPauseMs : kRetryPauseMs;
      slept += pause;
      co_await core::sleep(pause);
    }
    co_return std::unexpected(lumo::format("{}: {}", step_label(step), last_error));
  }

  void keep_by_products(const ConformanceStep& step, const Reply& reply) {
    if (const auto* shot = std::get_if<Shot>(&step); shot != nullptr && reply.png_base64) {
      shots->emplace_back(shot->name, ops::decode_base64(*reply.png_base64));
    }
    const std::string* owner = unread_owner(step);
    if (owner == nullptr || !reply.data || !reply.data->is_object()) return;
    const auto found = reply.data->find("unread");
    if (found == reply.data->end() || !found->is_array()) return;
    for (const nlohmann::json& name : *found) {
      if (name.is_string()) unread->push_back(*owner + " " + name.get<std::string>());
    }
  }
};

// The shared state of one run: the run task appends, the `run_tests` handler reads it when done.
struct RunResults {
  std::vector<TestResult> tests;
  std::vector<ShotRecord> shots;
  std::vector<std::pair<std::string, std::string>> caps;
  bool done = false;
};

std::shared_ptr<RunResults>& run_slot() {
  thread_local std::shared_ptr<RunResults> slot;
  return slot;
}

// Waits for a test with a time limit: the test is polled first, and the limit is looked at only
// while it is still pending; a timer wakes the run when the limit passes, and the test is dropped
// unfinished. A panic of the test's code is its failure.
class LimitedTest {
 public:
  // An infinite limit is none.
  LimitedTest(Task<Failure> test, double limit_secs)
      : test_(std::move(test)), limit_secs_(limit_secs), start_(Clock::now()) {}

  std::optional<Failure> poll(const Waker& waker) {
    bool done = false;
    try {
      done = test_.poll(waker);
      if (done) return test_.take_result();
    } catch (...) {
      return Failure(lumo::format("panicked: {}", cc::panic_text(std::current_exception())));
    }
    if (std::isinf(limit_secs_)) return std::nullopt;
    const double elapsed = std::chrono::duration<double>(Clock::now() - start_).count();
    bool passed = elapsed >= limit_secs_;
    if (!passed) {
      if (!timer_) timer_.emplace(pause_ms(limit_secs_ - elapsed) + 1);
      passed = timer_->poll(waker).has_value();
    }
    if (!passed) return std::nullopt;
    drop_test();
    return Failure(lumo::format("timed out after {} s", ops::number_text(limit_secs_)));
  }

 private:
  void drop_test() {
    try {
      test_.destroy();
    } catch (...) {
      log::warn(kLogTarget, "a timed-out conformance test failed while it was dropped: {}",
                cc::panic_text(std::current_exception()));
    }
  }

  Task<Failure> test_;
  double limit_secs_;
  Clock::time_point start_;
  std::optional<core::Sleep> timer_;
};

Failure failure_of(const Outcome& outcome) {
  return outcome ? Failure() : Failure(outcome.error());
}

// One test: a headless test runs its body; a UI test first has its page mounted by the test host,
// waits for the page to settle, and takes its shots after mount.
Task<Failure> run_one(const cc::TestRecord& test, TestContext& context) {
  (void)cc::take_failure();
  if (test.kind == cc::TestKind::Gui) {
    if (!cc::begin_test(test)) {
      co_return "the app shows no test host: root its test build in `lumo::test_host(..)` "
                "(docs/testing.md)";
    }
    reactive::Runtime::drain();
    if (Failure failed = failure_of(co_await context.run(WaitIdle{}))) co_return failed;
    if (std::optional<std::string> panic = cc::take_failure()) {
      co_return lumo::format("the page panicked: {}", *panic);
    }
    for (const std::string& name : test.shots_after_mount) {
      if (Failure failed = failure_of(co_await context.run(Shot{name}))) co_return failed;
    }
  }
  co_await cc::run_body(test, context);
  co_return cc::take_failure();
}

// The limit of one test: none when the run's case limit is 0 or less, else the test's own, else
// the run's, else 30 s.
// No limit is an infinite one.
double time_limit(const cc::TestRecord& test, const std::optional<double>& case_timeout) {
  if (case_timeout.has_value() && !(case_timeout.value() > 0)) {
    return std::numeric_limits<double>::infinity();
  }
  if (test.timeout.has_value()) return test.timeout.value();
  return case_timeout.value_or(kDefaultTestLimitSecs);
}

// The first reason to skip the test before it runs: an unsupported capability, then a failing
// requirement check.
std::optional<std::string> skip_reason(const cc::TestRecord& test) {
  for (core::Cap cap : test.required_caps) {
    if (core::tree::capability(cap) == core::SupportLevel::Unsupported) {
      return lumo::format("Cap::{} is Unsupported on this toolkit", capability_name(cap));
    }
  }
  for (const cc::Capability& check : test.capabilities) {
    if (check.probe && !check.probe()) {
      return lumo::format("{} is Unsupported on this toolkit", check.name);
    }
  }
  return std::nullopt;
}

// A kind the test proves that the back end drew as a placeholder.
std::optional<std::string> placeholder_kind(const cc::TestRecord& test) {
  const std::vector<std::string> drawn = ops::placeholder_snapshot();
  for (const std::string& claim : test.claims) {
    if (claim.size() <= 4 || !claim.starts_with("kind:")) continue;
    const std::string kind = claim.substr(5);
    if (std::ranges::find(drawn, kind) != drawn.end()) return kind;
  }
  return std::nullopt;
}

// Runs of equal consecutive texts kept once.
std::vector<std::string> without_repeats(const std::vector<std::string>& texts) {
  std::vector<std::string> out;
  for (const std::string& text : texts) {
    if (out.empty() || out.back() != text) out.push_back(text);
  }
  return out;
}

Task<void> run_all(std::vector<std::string> filter, protocol::ShotPolicy policy,
                   std::optional<double> case_timeout, std::shared_ptr<RunResults> results) {
  std::vector<cc::TestRecord> selected;
  for (cc::TestRecord& test : cc::tests()) {
    if (filter_selects(filter, test.name)) selected.push_back(std::move(test));
  }
  bool ran_ui_test = false;
  std::vector<std::string> names_seen;
  for (const cc::TestRecord& test : selected) {
    TestResult result{.name = test.name,
                      .kind = test.kind == cc::TestKind::Headless ? "headless" : "gui",
                      .verdict = "pass",
                      .proves = test.claims};
    if (std::ranges::find(names_seen, test.name) != names_seen.end()) {
      result.verdict = "fail";
      result.message =
          lumo::format("two #[lumo::test] functions are named {}; rename one", test.name);
      results->tests.push_back(std::move(result));
      continue;
    }
    names_seen.push_back(test.name);
    if (test.kind == cc::TestKind::Gui) ran_ui_test = true;
    const Clock::time_point start = Clock::now();
    if (std::optional<std::string> reason = skip_reason(test)) {
      result.verdict = "skip";
      result.reason = std::move(reason);
      results->tests.push_back(std::move(result));
      continue;
    }
    TestContext context;
    LimitedTest limited(run_one(test, context), time_limit(test, case_timeout));
    Failure failure = co_await limited;
    if (std::optional<std::string> kind = placeholder_kind(test)) {
      result.verdict = "skip";
      result.reason = lumo::format("no {} renderer on this toolkit", *kind);
      result.ms = whole_ms(Clock::now() - start);
      results->tests.push_back(std::move(result));
      continue;
    }
    if (failure) {
      result.verdict = "fail";
      result.message = std::move(failure);
      if (policy != protocol::ShotPolicy::Never) (void)co_await context.run(Shot{"failed"});
    }
    result.ms = whole_ms(Clock::now() - start);
    result.native_unread = without_repeats(*context.unread);
    if (policy == protocol::ShotPolicy::Always ||
        (policy == protocol::ShotPolicy::OnFailure && result.message)) {
      for (auto& [name, png] : *context.shots) {
        result.shots.push_back(name);
        results->shots.push_back(
            ShotRecord{.test = test.name, .name = name, .png_base64 = ops::encode_base64(png)});
      }
    }
    results->tests.push_back(std::move(result));
  }
  if (ran_ui_test) cc::end_test();
  cc::set_capture(false);
  results->done = true;
}

std::optional<Reply> duplicate_failure() {
  if (std::optional<std::string> duplicate = cc::duplicate_test_name()) {
    return ops::fail(std::move(*duplicate), false);
  }
  return std::nullopt;
}

}  // namespace

Reply list_tests() {
  if (std::optional<Reply> refused = duplicate_failure()) return std::move(*refused);
  nlohmann::json listing = nlohmann::json::array();
  for (const cc::TestRecord& test : cc::tests()) listing.push_back(test_listing_to_json(test));
  Reply reply = Reply::success();
  reply.data = std::move(listing);
  return reply;
}

Reply run_tests_step(const std::vector<std::string>& filter, protocol::ShotPolicy shots,
                     std::optional<double> case_timeout_secs) {
  if (std::optional<Reply> refused = duplicate_failure()) return std::move(*refused);
  std::shared_ptr<RunResults>& slot = run_slot();
  if (slot && !slot->done) return ops::fail("tests running", true);
  if (slot) {
    const std::shared_ptr<RunResults> finished = std::exchange(slot, nullptr);
    TestReport report{.tests = std::move(finished->tests),
                      .shots = std::move(finished->shots),
                      .caps = std::move(finished->caps)};
    std::expected<nlohmann::json, std::string> json = report_to_json(report);
    if (!json) return ops::fail(lumo::format("test report: {}", json.error()), false);
    Reply reply = Reply::success();
    reply.data = std::move(*json);
    return reply;
  }
  auto results = std::make_shared<RunResults>();
  for (std::size_t id = 0; id < core::kCapCount; ++id) {
    const auto cap = static_cast<core::Cap>(id);
    results->caps.emplace_back(capability_name(cap), support_code(core::tree::capability(cap)));
  }
  slot = results;
  cc::set_capture(true);
  if (core::spawn_task(run_all(filter, shots, case_timeout_secs, results)) == 0) {
    // The thread's tasks are shutting down: a run would never end, so none is left in the slot.
    slot.reset();
    cc::set_capture(false);
    return ops::fail("tests cannot run: the application is shutting down", false);
  }
  return ops::fail("tests running", true);
}

void reset_run_slot_for_testing() {
  run_slot().reset();
}

}  // namespace lumo::script::conformance
