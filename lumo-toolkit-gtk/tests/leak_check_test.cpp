// The leak checker sees what our code leaks through GLib and GTK: the suppressions in
// scripts/lsan.supp name the platform's process-lifetime allocations by the functions that make
// them, never whole libraries, so a GObject, a GVariant, a g_strdup string or a g_malloc block that
// our code forgets is reported. The probe program leaks one of each after starting GTK.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "lumo/testing/process.hpp"

namespace lumo::gtk {
namespace {

constexpr std::array<std::string_view, 4> kProbeLeaks = {
    "lumo_probe_leak_gobject", "lumo_probe_leak_gvariant", "lumo_probe_leak_strdup",
    "lumo_probe_leak_malloc"};

struct ProbeRun {
  int status = -1;
  std::string output;
};

ProbeRun run_probe(std::vector<std::string> arguments) {
  std::vector<std::string> argv{LUMO_LEAK_PROBE};
  for (auto& argument : arguments) argv.push_back(std::move(argument));
  // Full allocation stacks, so that the probe's functions show in them (the platform libraries
  // keep no frame pointers, and the fast unwinder skips the frame that called into them).
  lumo::testing::Child probe(std::move(argv),
                             {"ASAN_OPTIONS=detect_leaks=1:exitcode=23",
                              "LSAN_OPTIONS=suppressions=" LUMO_LSAN_SUPPRESSIONS
                              ":print_suppressions=0:fast_unwind_on_malloc=0:exitcode=23"},
                             lumo::testing::Child::Errors::IntoOutput);
  ProbeRun run;
  run.output = probe.read_all(std::chrono::seconds(120));
  run.status = probe.wait(std::chrono::seconds(30)).value_or(-1);
  return run;
}

// The stack texts of the report's direct leaks, one per leak record.
std::vector<std::string> direct_leaks(std::string_view report) {
  std::vector<std::string> leaks;
  constexpr std::string_view kDirect = "Direct leak of ";
  std::size_t at = report.find(kDirect);
  while (at != std::string_view::npos) {
    std::size_t end = report.find(" leak of ", at + kDirect.size());
    const std::size_t summary = report.find("SUMMARY:", at);
    if (end == std::string_view::npos || (summary != std::string_view::npos && summary < end)) {
      end = summary;
    }
    leaks.emplace_back(report.substr(at, end == std::string_view::npos ? end : end - at));
    at = report.find(kDirect, at + kDirect.size());
  }
  return leaks;
}

bool sanitized() {
#ifdef __SANITIZE_ADDRESS__
  return true;
#else
  return false;
#endif
}

TEST(LeakCheck, ReportsEachKindOfLeakFromOurCode) {
  if (!sanitized()) GTEST_SKIP() << "the leak checker runs in the AddressSanitizer build only";
  const ProbeRun run = run_probe({});
  SCOPED_TRACE(run.output);
  ASSERT_NE(run.output.find("probe done"), std::string::npos);
  EXPECT_EQ(run.status, 23);
  const std::vector<std::string> leaks = direct_leaks(run.output);
  int found = 0;
  for (std::string_view probe : kProbeLeaks) {
    SCOPED_TRACE(probe);
    const auto named = std::ranges::count_if(
        leaks, [&](const std::string& leak) { return leak.find(probe) != std::string::npos; });
    EXPECT_GE(named, 1);
    if (named >= 1) ++found;
  }
  EXPECT_EQ(found, 4) << "leaks reported: " << found << " of 4";
  // Nothing else: every direct leak comes from one of the probe's functions.
  for (const std::string& leak : leaks) {
    const bool ours = std::ranges::any_of(
        kProbeLeaks, [&](std::string_view probe) { return leak.find(probe) != std::string::npos; });
    EXPECT_TRUE(ours) << "a leak that no probe function made:\n" << leak;
  }
}

TEST(LeakCheck, PlatformStartUpLeavesNothingToReport) {
  if (!sanitized()) GTEST_SKIP() << "the leak checker runs in the AddressSanitizer build only";
  const ProbeRun run = run_probe({"--clean"});
  SCOPED_TRACE(run.output);
  ASSERT_NE(run.output.find("probe done"), std::string::npos);
  EXPECT_EQ(run.output.find("LeakSanitizer"), std::string::npos);
  EXPECT_EQ(run.status, 0);
}

}  // namespace
}  // namespace lumo::gtk
