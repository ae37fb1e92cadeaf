// The probe's conformance tests: a few of each outcome a run reports (pass, fail, skip, time-out,
// panic, a step the reader refuses), played against the probe's own page.
#include <cmath>
#include <cstdlib>
#include <limits>
#include <memory>

#include "lumo/base/panic.hpp"
#include "lumo/script/conformance.hpp"

namespace {

namespace cc = lumo::core::conformance;
namespace c = lumo::script::conformance;
using lumo::Task;

// Wraps a plain coroutine function in the shared, const std::function that a test record carries.
// Taking a bare function pointer rules out closures with captures, so a suspended body can't
// depend on captured state that has already gone.
cc::TestBody body(Task<void> (*fn)(cc::StepContext&)) {
  return std::make_shared<const std::function<Task<void>(cc::StepContext&)>>(fn);
}

// Each step gates the next: when one fails, the body returns and the later steps are not tried.
// The last result can be dropped because nothing follows it.
Task<void> input_echoes(cc::StepContext& driver) {
  if (!co_await driver.require(c::InputText{"probe_field", "conformance"})) co_return;
  // The echo label on the page puts "echo " before whatever the field holds, so typing
  // "conformance" has to give exactly this text.
  if (!co_await driver.require(c::AssertText{"probe_echo", "echo conformance"})) co_return;
  co_await driver.require(c::Shot{"typed"});
}

// The result of the shot is ignored, so the assertion runs either way. The status label starts as
// "ready" and no handler on the page writes "never shown", so the comparison can't succeed.
Task<void> status_mismatch(cc::StepContext& driver) {
  co_await driver.require(c::Shot{"before"});
  co_await driver.require(c::AssertText{"probe_status", "never shown"});
}

// Works as a pair with the timeout in this test's record: the pause has to stay longer than that
// limit for the test to time out.
Task<void> sleeps_too_long(cc::StepContext& driver) {
  co_await driver.require(c::Pause{30});
}

Task<void> panics(cc::StepContext&) {
  lumo::panic("probe: the body gave up");
  // Still needed after the panic: this keyword is what makes the function a coroutine. Without it
  // the panic would be raised by the plain call and not inside the task.
  co_return;
}

// This is the step the reader refuses. NaN is a legal double, so the step is built like any other.
Task<void> not_a_number(cc::StepContext& driver) {
  co_await driver.require(c::SetValue{"probe_field", std::numeric_limits<double>::quiet_NaN()});
}

Task<void> own_failure(cc::StepContext& driver) {
  // Without the square the body ends here, so the message below is reported only when the square
  // was really found.
  if (!co_await driver.require(c::AssertVisible{"probe_red"})) co_return;
  cc::report_failure("the square should have been blue");
}

// The registrars are namespace-scope objects, so they register during static initialisation. Each
// passes a name and a lambda, and the record is built when that lambda is called.
const cc::TestRegistrar kInputEchoes{{"probe::tests::input_echoes", [] {
                                        return cc::TestRecord{.kind = cc::TestKind::Gui,
                                                              .claims = {"kind:lumo.label"},
                                                              .body = body(&input_echoes)};
                                      }}};
const cc::TestRegistrar kStatusMismatch{
    {"probe::tests::status_mismatch",
     [] { return cc::TestRecord{.kind = cc::TestKind::Gui, .body = body(&status_mismatch)}; }}};
// Has no body, because the required capabilities are the whole point of the record.
const cc::TestRegistrar kNeedsLottie{{"probe::tests::needs_lottie", [] {
                                        cc::TestRecord record{.kind = cc::TestKind::Gui};
                                        record.required_caps = {lumo::core::Cap::SearchField,
                                                                lumo::core::Cap::Lottie};
                                        return record;
                                      }}};
// The check returns false in every run, so this requirement goes unmet whatever the platform
// offers.
const cc::TestRegistrar kNeedsCheck{{"probe::tests::needs_check", [] {
                                       return cc::TestRecord{
                                           .kind = cc::TestKind::Headless,
                                           .capabilities = {{"Teleport", [] { return false; }}}};
                                     }}};
// Asks for its shot through the record and not through a step, which covers shots in a test
// without a body.
const cc::TestRegistrar kMountShots{{"probe::tests::mount_shots", [] {
                                       cc::TestRecord record{.kind = cc::TestKind::Gui};
                                       record.shots_after_mount = {"mounted"};
                                       return record;
                                     }}};
const cc::TestRegistrar kSleepsTooLong{{"probe::tests::sleeps_too_long", [] {
                                          cc::TestRecord record{.kind = cc::TestKind::Headless,
                                                                .body = body(&sleeps_too_long)};
                                          record.timeout = 0.5;
                                          return record;
                                        }}};
const cc::TestRegistrar kPanics{
    {"probe::tests::panics",
     [] { return cc::TestRecord{.kind = cc::TestKind::Headless, .body = body(&panics)}; }}};
const cc::TestRegistrar kNotANumber{
    {"probe::tests::not_a_number",
     [] { return cc::TestRecord{.kind = cc::TestKind::Headless, .body = body(&not_a_number)}; }}};
const cc::TestRegistrar kOwnFailure{{"probe::tests::own_failure", [] {
                                       return cc::TestRecord{.kind = cc::TestKind::Gui,
                                                             .claims = {"square"},
                                                             .body = body(&own_failure)};
                                     }}};
// The smallest record here: a kind, with no body, claims or requirements.
const cc::TestRegistrar kHeadless{{"probe::tests::headless_passes",
                                   [] { return cc::TestRecord{.kind = cc::TestKind::Headless}; }}};

}  // namespace

// The probe's page stays mounted for every test, so its test host has nothing to do; without a
// host (PROBE_NO_TEST_HOST=1) the UI tests fail as an application without one would.
void install_probe_test_host() {
  // Only the exact value "1" turns the host off; "0", "true" or an empty value leave it on. The
  // null test has to come first, since a string_view can't be made from a null pointer.
  const char* none = std::getenv("PROBE_NO_TEST_HOST");
  if (none != nullptr && std::string_view(none) == "1") return;
  cc::set_test_host(std::make_shared<const std::function<void()>>([] {}));
}
