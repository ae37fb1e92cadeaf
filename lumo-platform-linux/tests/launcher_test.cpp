// The launcher entry's Update signal, as dbus-monitor sees it on a private bus.

#include "lumo/platform/launcher.hpp"

#include <cmath>
#include <limits>

#include "bus_fixture.hpp"
#include "lumo/base/format.hpp"

namespace lumo::platform {
namespace {

using V = DBusValue;

// The table pins what counts as a suffix: "com.example.Tickora.desktop" and "com.example.Tickora"
// give the same id, ".desktop" alone leaves nothing, and "desktop" without its dot stays whole.
// The hash is checked on its own because the object path is built from it.
TEST(LauncherEntry, PathAndUriComeFromTheIdWithoutItsSuffix) {
  struct Case {
    std::string id;
    std::string stripped;
  };
  const std::vector<Case> cases = {
      {"com.example.Tickora", "com.example.Tickora"},
      {"com.example.Tickora.desktop", "com.example.Tickora"},
      {".desktop", ""},
      {"desktop", "desktop"},
      {"", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(launcher_app_id(c.id), c.stripped);
  }
  // The hash of empty input is the FNV-1a offset basis. The path check below expects the same
  // digits, so the hash goes into the path in decimal, not in hex.
  EXPECT_EQ(fnv1a_64(""), 14695981039346656037ull);
  EXPECT_EQ(fnv1a_64("a"), 0xaf63dc4c8601ec8cull);
  EXPECT_EQ(launcher_entry_path(""), "/com/canonical/unity/launcherentry/14695981039346656037");
}

TEST(LauncherEntry, UpdateSignalCarriesCountProgressAndUrgency) {
  // Declared first and so destroyed last, after the monitor and the connection that use it.
  testing::PrivateBus bus;
  testing::Child monitor(
      {"dbus-monitor", "--session", "type='signal',interface='com.canonical.Unity.LauncherEntry'"});
  // dbus-monitor prints NameLost when it gives up its own name to become a monitor. A signal sent
  // before that could be missed, so nothing is sent until it shows.
  ASSERT_TRUE(monitor.wait_for_output("member=NameLost")) << monitor.output();
  auto connection = connect_session_bus();
  ASSERT_TRUE(connection) << connection.error().message();

  // The progress of 1.5 is expected on the wire as 1, and the id's suffix must appear once in the
  // URI, not doubled.
  ASSERT_TRUE(launcher_entry_update(*connection, "com.example.Tickora.desktop",
                                    {.count = 7, .progress = 1.5, .urgent = true}));
  // A count of 0 is still a count that was set, so count-visible is expected true. The progress
  // left out arrives as 0 with progress-visible false.
  ASSERT_TRUE(launcher_entry_update(*connection, "com.example.Tickora", {.count = 0}));
  // dbus-monitor prints a signal in pieces: wait for the closing of the second one's array.
  ASSERT_TRUE(monitor.wait_for_output("boolean false\n      )\n   ]")) << monitor.output();
  const std::string path =
      lumo::format("path=/com/canonical/unity/launcherentry/{};", fnv1a_64("com.example.Tickora"));
  // The text starts at the path because the sender and serial printed before it vary between runs.
  // One unbroken string also fixes the order of the dictionary keys and their types, such as int64
  // for the count.
  const std::string first = path +
                            " interface=com.canonical.Unity.LauncherEntry; member=Update\n"
                            "   string \"application://com.example.Tickora.desktop\"\n"
                            "   array [\n"
                            "      dict entry(\n"
                            "         string \"count\"\n"
                            "         variant             int64 7\n"
                            "      )\n"
                            "      dict entry(\n"
                            "         string \"count-visible\"\n"
                            "         variant             boolean true\n"
                            "      )\n"
                            "      dict entry(\n"
                            "         string \"progress\"\n"
                            "         variant             double 1\n"
                            "      )\n"
                            "      dict entry(\n"
                            "         string \"progress-visible\"\n"
                            "         variant             boolean true\n"
                            "      )\n"
                            "      dict entry(\n"
                            "         string \"urgent\"\n"
                            "         variant             boolean true\n"
                            "      )\n"
                            "   ]\n";
  EXPECT_NE(monitor.output().find(first), std::string::npos) << monitor.output();
  const std::string second =
      "         string \"count\"\n"
      "         variant             int64 0\n"
      "      )\n"
      "      dict entry(\n"
      "         string \"count-visible\"\n"
      "         variant             boolean true\n"
      "      )\n"
      "      dict entry(\n"
      "         string \"progress\"\n"
      "         variant             double 0\n"
      "      )\n"
      "      dict entry(\n"
      "         string \"progress-visible\"\n"
      "         variant             boolean false\n"
      "      )\n"
      "      dict entry(\n"
      "         string \"urgent\"\n"
      "         variant             boolean false\n";
  EXPECT_NE(monitor.output().find(second), std::string::npos) << monitor.output();
}

TEST(LauncherEntry, ProgressIsClampedAndSendFailuresAreReturned) {
  testing::PrivateBus bus;
  auto listener = *connect_session_bus();
  auto sender = *connect_session_bus();
  std::mutex mutex;
  std::vector<double> progress;
  // The handler is in place before the match rule asks for signals. Argument 1 of the signal is
  // the dictionary, and entry 2 is the progress because count and count-visible come first; a
  // change in that order breaks this index.
  listener.subscribe_signal(
      SignalMatch{}.with_member("Update"), [&](const DBusConnection&, const DBusMessage& m) {
        const auto& entries = *value_as_items(m.body[1]);
        const auto& value = entries[2].get_if<DBusDictEntry>()->value.get();
        std::lock_guard lock(mutex);
        progress.push_back(*value.get_if<DBusVariant>()->inner.get().get_if<double>());
      });
  // The bus delivers broadcast signals to a connection that has a matching rule, so without this
  // line the handler would hear nothing.
  ASSERT_TRUE(listener.add_match("type='signal',member='Update'"));
  // -0.5 must become 0, 0.25 passes, and 2.0 becomes 1. NaN is neither below 0 nor above 1, and it
  // is expected to arrive as NaN.
  for (const double p : {-0.5, 0.25, 2.0, std::numeric_limits<double>::quiet_NaN()}) {
    ASSERT_TRUE(launcher_entry_update(sender, "app", {.progress = p}));
  }
  // The lock is taken anew for each poll, so the handler can append between two polls.
  ASSERT_TRUE(testing::eventually([&] {
    std::lock_guard lock(mutex);
    return progress.size() == 4;
  }));
  std::lock_guard lock(mutex);
  EXPECT_EQ(progress[0], 0.0);
  EXPECT_EQ(progress[1], 0.25);
  EXPECT_EQ(progress[2], 1.0);
  // NaN is not equal to itself, so an equality check would fail here.
  EXPECT_TRUE(std::isnan(progress[3]));

  // With the bus gone, the sender needs a moment to notice. The wait makes the next update meet a
  // connection already marked closed, so the error can be compared exactly.
  bus.kill_now();
  ASSERT_TRUE(testing::eventually([&] { return sender.is_closed(); }));
  EXPECT_EQ(launcher_entry_update(sender, "app", {}).error(), DBusError::closed());
}

}  // namespace
}  // namespace lumo::platform
