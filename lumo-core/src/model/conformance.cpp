// The conformance test registry and the per-thread context of a running test.
#include "lumo/core/model/conformance.hpp"

#include <algorithm>
#include <format>
#include <utility>

#include "lumo/base/format.hpp"
#include "lumo/base/panic.hpp"
#include "lumo/base/text.hpp"
#include "lumo/core/model/sort_orders.hpp"

namespace lumo::core::conformance {
namespace {

// Holds the conformance tests and the per-thread context of the one being run. Entries come from a
// process-wide table, filled by TestRegistrar objects, and from a per-thread list filled by
// register_test; tests() merges the two into named, sorted records. A runner brackets each run
// with begin_test and end_test, both of which call the installed host, and collects the outcome
// with take_failure. Everything but the static table is thread-local, so these calls belong on one
// thread. The table is a function-local static, which lets registrars in other translation units
// fill it in whatever order they are initialised.
std::vector<TestEntry>& static_table() {
  static std::vector<TestEntry> rows;
  return rows;
}

struct State {
  std::vector<TestEntry> registered;
  std::optional<std::string> failure;
  // Engaged only while capture is on, so an empty list (nothing recorded yet) differs from nullopt
  // (not capturing).
  std::optional<std::vector<std::string>> opened;
  std::optional<std::vector<std::string>> announced;
  std::optional<TestRecord> current;
  std::shared_ptr<const std::function<void()>> host;
  // Borrowed, not owned: the vector must outlive its use here. Null selects the static table.
  const std::vector<TestEntry>* table_override = nullptr;
};

State& state() {
  thread_local State s;
  return s;
}

const std::vector<TestEntry>& table() {
  const State& s = state();
  return s.table_override != nullptr ? *s.table_override : static_table();
}

void call_host() {
  // A copy: the host may install another host.
  if (std::shared_ptr<const std::function<void()>> host = state().host) (*host)();
}

Task<void> passes_at_once() {
  co_return;
}

}  // namespace

TestRegistrar::TestRegistrar(TestEntry entry) {
  static_table().push_back(entry);
}

void register_test(TestEntry entry) {
  state().registered.push_back(entry);
}

// Keeps what follows the last "::", trims it and turns underscores into hyphens:
// "forms::tab_order" becomes "tab-order". A path without "::" is used whole.
std::string public_name(std::string_view path) {
  if (std::size_t last = path.rfind("::"); last != std::string_view::npos) {
    path.remove_prefix(last + 2);
  }
  std::string name(text::trim_unicode(path));
  std::ranges::replace(name, '_', '-');
  return name;
}

std::vector<TestRecord> tests() {
  std::vector<TestEntry> entries = table();
  for (const TestEntry& entry : state().registered) {
    // Two entries are the same test when they share describe, whatever their paths. The search
    // covers entries already appended, so a test registered twice is listed once.
    const bool listed = std::ranges::any_of(
        entries, [&](const TestEntry& known) { return known.describe == entry.describe; });
    if (!listed) entries.push_back(entry);
  }
  std::vector<TestRecord> records;
  records.reserve(entries.size());
  for (const TestEntry& entry : entries) {
    if (entry.describe == nullptr) continue;
    TestRecord record = entry.describe();
    // Replaces the name describe() gave, so the path alone decides it.
    record.name = public_name(entry.path);
    records.push_back(std::move(record));
  }
  std::ranges::stable_sort(records, [](const TestRecord& a, const TestRecord& b) {
    return sort_orders::text_less(a.name, b.name);
  });
  return records;
}

// Compares public names, not paths, so "a::tab_order" and "b::tab_order" clash. Reports the first
// repeat in table order.
std::optional<std::string> duplicate_test_name() {
  std::vector<std::string> seen;
  for (const TestEntry& entry : table()) {
    std::string name = public_name(entry.path);
    if (std::ranges::find(seen, name) != seen.end()) {
      return lumo::format("duplicate conformance test name {}; rename one before running", name);
    }
    seen.push_back(std::move(name));
  }
  return std::nullopt;
}

bool begin_test(TestRecord record) {
  State& s = state();
  s.current = std::move(record);
  s.failure.reset();
  // Read before the call, since the host may replace or remove itself while it runs. The new
  // record is already in place and the old failure cleared, so the host sees the right test
  // through current_test().
  const bool has_host = s.host != nullptr;
  call_host();
  return has_host;
}

void end_test() {
  // Cleared before the host is called, so a null current_test() tells it that the test is over.
  // The failure stays until take_failure() or the next begin_test().
  state().current.reset();
  call_host();
}

// The pointer leads into this thread's state and is good only until the next begin_test, end_test
// or reset_conformance.
const TestRecord* current_test() {
  const State& s = state();
  return s.current ? &*s.current : nullptr;
}

void set_test_host(std::shared_ptr<const std::function<void()>> host) {
  state().host = std::move(host);
}

void report_failure(std::string message) {
  state().failure = std::move(message);
}

std::optional<std::string> take_failure() {
  return std::exchange(state().failure, std::nullopt);
}

void set_capture(bool on) {
  State& s = state();
  if (on) {
    // Turning capture on again starts with new lists and drops what was recorded before.
    s.opened.emplace();
    s.announced.emplace();
  } else {
    s.opened.reset();
    s.announced.reset();
  }
}

bool record_opened_url(std::string_view url) {
  State& s = state();
  if (!s.opened) return false;
  s.opened->emplace_back(url);
  return true;
}

bool record_announcement(std::string_view text) {
  State& s = state();
  if (!s.announced) return false;
  s.announced->emplace_back(text);
  return true;
}

std::vector<std::string> opened_urls() {
  const State& s = state();
  return s.opened ? *s.opened : std::vector<std::string>{};
}

std::vector<std::string> announcements() {
  const State& s = state();
  return s.announced ? *s.announced : std::vector<std::string>{};
}

Task<void> run_body(const TestRecord& record, StepContext& context) {
  if (!record.body) return passes_at_once();
  return (*record.body)(context);
}

// An exception_ptr can only be inspected by rethrowing it. A null pointer throws nothing and, like
// an exception of some unrelated type, ends at the fixed text.
std::string panic_text(const std::exception_ptr& error) {
  try {
    if (error) std::rethrow_exception(error);
  } catch (const Panic& panic) {
    return panic.message();
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
  }
  return "a panic with no message";
}

void set_table_for_testing(const std::vector<TestEntry>* table) {
  state().table_override = table;
}

void reset_conformance() {
  // Drops this thread's host, capture, override and own registrations; the static table keeps its
  // entries.
  state() = State{};
}

}  // namespace lumo::core::conformance
