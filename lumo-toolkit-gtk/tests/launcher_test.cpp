// The launcher record's merge rules, and what a private session bus sees of it.

#include "launcher.hpp"

#include <gtest/gtest.h>

#include "bus_fixture.hpp"
#include "lumo/base/format.hpp"
#include "lumo/testing/environment.hpp"

namespace lumo::gtk {
namespace {

using platform::LauncherProps;
namespace pt = platform::testing;

// One recorded call on a launcher. `what` selects the setter: Badge steps use only `badge`,
// Progress steps use only `kind` and `value`, and the unused fields keep their defaults.
struct Step {
  enum { Badge, Progress } what;
  BadgeRequest badge;
  std::uint64_t kind = 0;
  double value = 0;
};
// Every badge step carries the text "new", even for Count and Cleared, so the expected records
// also show that the text does not reach the compared fields.
Step badge(BadgeRequest::Kind kind, std::uint32_t count = 0) {
  return {Step::Badge, {kind, count, "new"}};
}
Step progress(std::uint64_t kind, double value) {
  return {Step::Progress, {}, kind, value};
}

void apply(Launcher& launcher, const Step& step) {
  if (step.what == Step::Badge) {
    launcher.set_app_badge(step.badge);
  } else {
    launcher.set_app_progress(step.kind, step.value);
  }
}

// Compares optionals, so an absent field differs from a zero or false one: a count of nullopt is
// not equal to a count of 0, and urgency that was cleared must be nullopt, not false.
bool same(const LauncherProps& a, const LauncherProps& b) {
  return a.count == b.count && a.progress == b.progress && a.urgent == b.urgent;
}

TEST(Launcher, RequestsMergeIntoOneRecord) {
  // No bus here: records are still stored.
  lumo::testing::ScopedEnv no_bus{
      {"DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/lumo-test-bus"}};
  using K = BadgeRequest::Kind;
  struct Case {
    const char* name;
    std::vector<Step> steps;
    LauncherProps expected;
  };
  // Expected values are in the order count, progress, urgent. In "kind 0 hides progress", kind 4
  // first stores 0.1 and true, then kind 0 drops both and ignores its own 0.9, which leaves an
  // empty record.
  const std::vector<Case> cases = {
      {"count", {badge(K::Count, 3)}, {3, std::nullopt, std::nullopt}},
      {"count 0 hides the count",
       {badge(K::Count, 3), progress(2, 0.5), badge(K::Count, 0)},
       {std::nullopt, 0.5, std::nullopt}},
      {"cleared", {badge(K::Count, 3), badge(K::Cleared)}, {}},
      {"progress then count", {progress(2, 0.25), badge(K::Count, 3)}, {3, 0.25, std::nullopt}},
      {"kind 4 is urgent", {progress(4, 0.1)}, {std::nullopt, 0.1, true}},
      {"kind 2 clears urgency",
       {progress(4, 0.1), progress(2, 0.3)},
       {std::nullopt, 0.3, std::nullopt}},
      {"badge keeps urgency", {progress(5, 0.1), badge(K::Count, 2)}, {2, 0.1, true}},
      {"kind 0 hides progress", {progress(4, 0.1), progress(0, 0.9)}, {}},
      {"kind 1 hides progress",
       {badge(K::Count, 1), progress(3, 0.1), progress(1, 0.9)},
       {1, std::nullopt, std::nullopt}},
      {"text badge changes nothing",
       {badge(K::Count, 4), badge(K::Other)},
       {4, std::nullopt, std::nullopt}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new launcher for each case, because the record accumulates over calls and would otherwise
    // carry into the next row.
    Launcher launcher;
    for (const auto& s : c.steps) apply(launcher, s);
    EXPECT_TRUE(same(launcher.state(), c.expected));
    EXPECT_FALSE(launcher.connection());
  }
}

TEST(Launcher, IdFromTheEnvironment) {
  {
    lumo::testing::ScopedEnv id{{"LUMO_APP_ID", "org.example.Quotes"}};
    EXPECT_EQ(launcher_id(), "org.example.Quotes");
  }
  {
    lumo::testing::ScopedEnv id{{"LUMO_APP_ID", ""}};
    EXPECT_EQ(launcher_id(), kBuiltInLauncherId);
  }
  {
    // The byte 0xff never occurs in valid UTF-8, so this value gives the built-in id although it
    // is not empty.
    lumo::testing::ScopedEnv id{{"LUMO_APP_ID", "bad\xff"}};
    EXPECT_EQ(launcher_id(), kBuiltInLauncherId);
  }
  lumo::testing::ScopedEnv id{{"LUMO_APP_ID", std::nullopt}};
  EXPECT_EQ(launcher_id(), kBuiltInLauncherId);
}

// dbus-monitor's text of one Update signal's dictionary, in send order.
std::string update_text(std::int64_t count, bool count_visible, double progress,
                        bool progress_visible, bool urgent) {
  // The spaces and line breaks must match dbus-monitor's layout exactly, since the result is
  // searched for as one piece of its output.
  auto entry = [](const char* key, const std::string& value) {
    return lumo::format(
        "      dict entry(\n         string \"{}\"\n         variant             {}\n      )\n",
        key, value);
  };
  auto flag = [](bool b) { return std::string(b ? "boolean true" : "boolean false"); };
  return entry("count", lumo::format("int64 {}", count)) +
         entry("count-visible", flag(count_visible)) +
         entry("progress", lumo::format("double {}", progress)) +
         entry("progress-visible", flag(progress_visible)) + entry("urgent", flag(urgent));
}

TEST(Launcher, SendsTheMergedRecordAndReconnects) {
  lumo::testing::ScopedEnv id{{"LUMO_APP_ID", ""}};
  // Optional so that the test can stop the bus and start another midway. Declared before the
  // monitors and the launcher, it is destroyed after them.
  std::optional<pt::PrivateBus> bus;
  bus.emplace();
  pt::Child monitor(
      {"dbus-monitor", "--session", "type='signal',interface='com.canonical.Unity.LauncherEntry'"});
  // dbus-monitor loses its bus name when it turns into a monitor. Waiting for that keeps the first
  // signal from being sent before anyone listens.
  ASSERT_TRUE(monitor.wait_for_output("member=NameLost")) << monitor.output();

  Launcher launcher;
  launcher.set_app_progress(2, 0.25);
  ASSERT_TRUE(launcher.connection());
  const std::string first_connection = launcher.connection()->unique_name();
  launcher.set_app_badge({BadgeRequest::Kind::Count, 3, {}});
  launcher.set_app_badge({BadgeRequest::Kind::Other, 0, "!"});  // sends nothing
  launcher.set_app_progress(4, 0.5);
  EXPECT_EQ(launcher.connection()->unique_name(), first_connection) << "one connection reused";

  // Each signal carries the whole record, not just the change: the second keeps progress 0.25 from
  // the first call, and the third keeps count 3 while kind 4 adds urgency. A hidden count is sent
  // as 0 with its visible flag false.
  const std::string first = update_text(0, false, 0.25, true, false);
  const std::string second = update_text(3, true, 0.25, true, false);
  const std::string third = update_text(3, true, 0.5, true, true);
  // Signals from one connection arrive in order, so once the third is printed, the earlier ones
  // are too, including any that the text badge had caused.
  ASSERT_TRUE(monitor.wait_for_output(third)) << monitor.output();
  const std::string& out = monitor.output();
  const auto a = out.find(first);
  const auto b = out.find(second);
  const auto c = out.find(third);
  // npos is the largest value, so a missing `second` would still pass the first order check below.
  // `third` needs no such check because the wait already found it.
  ASSERT_NE(a, std::string::npos) << out;
  ASSERT_NE(b, std::string::npos) << out;
  EXPECT_LT(a, b);
  EXPECT_LT(b, c);
  int signals = 0;
  for (auto at = out.find("member=Update"); at != std::string::npos;
       at = out.find("member=Update", at + 1)) {
    ++signals;
  }
  EXPECT_EQ(signals, 3) << "the text badge sent nothing";
  EXPECT_NE(out.find("string \"application://com.tickora.Tickora.desktop\""), std::string::npos);

  // The bus goes away: the record is still stored, and a new bus gets the merged record.
  bus.reset();
  // The launcher learns of the lost bus asynchronously. The next request must come after that, or
  // it could still meet a connection that looks open.
  ASSERT_TRUE(pt::eventually([&] { return launcher.connection()->is_closed(); }));
  bus.emplace();
  // The first monitor was attached to the old bus, so the new one needs its own.
  pt::Child monitor2(
      {"dbus-monitor", "--session", "type='signal',interface='com.canonical.Unity.LauncherEntry'"});
  ASSERT_TRUE(monitor2.wait_for_output("member=NameLost")) << monitor2.output();
  launcher.set_app_badge({BadgeRequest::Kind::Cleared, 0, {}});
  ASSERT_TRUE(launcher.connection());
  EXPECT_FALSE(launcher.connection()->is_closed());
  // Cleared removes only the count of 3. Progress 0.5 and urgency were set before the old bus went
  // away, so seeing them here shows that the record outlives the connection.
  EXPECT_TRUE(monitor2.wait_for_output(update_text(0, false, 0.5, true, true)))
      << monitor2.output();
}

}  // namespace
}  // namespace lumo::gtk
