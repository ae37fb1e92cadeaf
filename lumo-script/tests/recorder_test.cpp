// The recorder on a headless tree: events dispatched at nodes with element ids become printed
// lines and a script file, with bursts folded, taps replaced by the navigation they cause, secure
// text kept out, and the file written without following a link.
#include "recorder.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "lumo/base/log.hpp"
#include "lumo/core/events.hpp"
#include "lumo/core/node_tree.hpp"
#include "lumo/core/testing/tree_harness.hpp"
#include "lumo/core/tree.hpp"
#include "lumo/testing/isolated.hpp"
#include "lumo/testing/temp_dir.hpp"

namespace lumo::script::recorder {
namespace {

namespace ev = core::ev;

// A tree with labelled elements, the printed lines captured, and recording to a file in a fresh
// folder.
class Recording {
 public:
  // The sink holds this object's address, so a Recording must stay where it was built. It is
  // installed before the recorder starts, so lines holds what is printed from the first event on.
  explicit Recording(bool record = true) {
    set_output_for_testing([this](std::string_view line) { lines.emplace_back(line); });
    // Without recording, path() is never handed to the recorder, so file() finds nothing there.
    if (record) {
      start_recording(path());
    } else {
      start_action_logging();
    }
  }
  // The body runs before the members are destroyed, so the recorder is reset while lines, which
  // the sink writes to, still exists.
  ~Recording() { reset_for_testing(); }

  // Id and label are both set before the single flush, so a test can dispatch at the node as soon
  // as it is returned.
  core::NodeId element(std::string id, std::optional<std::string> label = std::nullopt) {
    const core::NodeId node = harness_.add("lumo.button", harness_.root());
    core::tree::set_element_id(node, std::move(id));
    if (label) core::tree::set_accessibility(node, {.label = std::move(label)});
    core::run_pending_flush();
    return node;
  }
  core::NodeId unnamed() { return harness_.add("lumo.button", harness_.root()); }
  // Events enter through the tree's own dispatch, not through a call to the recorder, so the tests
  // also cover how the recorder hears of them.
  void dispatch(core::NodeId node, core::EventPayload payload) {
    core::dispatch_event(node.bits(), std::move(payload));
  }
  [[nodiscard]] std::string path() const { return (dir_ / "script.yaml").string(); }
  // Read from disk on each call, so a test can compare the script between two events.
  [[nodiscard]] std::string file() const { return dir_.read("script.yaml"); }
  core::NodeTree& tree() { return harness_.tree(); }

  std::vector<std::string> lines;

 private:
  core::testing::TreeHarness harness_{400, 300};
  lumo::testing::TempDir dir_{"recorder"};
};

// Comparing whole serialized steps means a changed default, such as repeat or if_present, fails a
// test as well as a changed id.
std::vector<std::string> ops_of(const std::vector<Step>& steps) {
  std::vector<std::string> out;
  for (const Step& step : steps) out.push_back(step.serialize().dump());
  return out;
}

TEST(Recorder, TypingPrintsEveryChangeAndKeepsTheLastTextPerField) {
  lumo::testing::isolated([] {
    Recording r;
    EXPECT_EQ(r.file(), "flow: []\n") << "the file exists from the start";
    const core::NodeId proxy = r.element("proxy_field", "Proxy template");
    const core::NodeId other = r.element("other_field");
    // Each event carries the field's whole text, not the key just typed, which is why the last one
    // alone is enough for the step.
    for (std::string text : {"a", "ab", "abc"}) r.dispatch(proxy, ev::TextChanged{text});
    // Printed lines are not folded: three changes give three lines, while the script keeps one
    // input step.
    EXPECT_EQ(r.lines,
              (std::vector<std::string>{
                  "lumo record \xE2\x96\xB8 input proxy_field = \"a\"  \"Proxy template\"\n",
                  "lumo record \xE2\x96\xB8 input proxy_field = \"ab\"  \"Proxy template\"\n",
                  "lumo record \xE2\x96\xB8 input proxy_field = \"abc\"  \"Proxy template\"\n"}));
    // The label is written as a YAML comment, so it helps a reader without becoming part of the
    // id.
    EXPECT_EQ(r.file(),
              "flow:\n- input:\n    id: proxy_field # \"Proxy template\"\n    text: abc\n");
    // A, B, then A again: three steps.
    r.dispatch(other, ev::TextChanged{"x"});
    // Folding reaches only the newest step. The x typed in between keeps abcd from overwriting
    // abc.
    r.dispatch(proxy, ev::TextChanged{"abcd"});
    ASSERT_EQ(recorded_steps().size(), 3U);
    // Labels run parallel to the steps, so an element without one still takes a place, as nullopt.
    EXPECT_EQ(recorded_labels(), (std::vector<std::optional<std::string>>{
                                     "Proxy template", std::nullopt, "Proxy template"}));
  });
}

TEST(Recorder, OneTapPerClickAndTapPairToggleAndValueSteps) {
  lumo::testing::isolated([] {
    Recording r;
    const core::NodeId refresh = r.element("refresh_all", "Refresh all");
    const core::NodeId demo = r.element("demo_toggle");
    const core::NodeId chart = r.element("chart");
    r.dispatch(r.unnamed(), ev::Clicked{});  // no element id: nothing
    r.dispatch(refresh, ev::Clicked{});
    r.dispatch(refresh, ev::TappedAt{3, 4});  // the same tap, as the automation host sends it
    // With no click on chart before it, this TappedAt is a tap of its own. Its point is not kept:
    // the step's "at" stays null.
    r.dispatch(chart, ev::TappedAt{1, 1});
    // A toggle becomes a select with index 1 for on and 0 for off. Both print, but the second
    // replaces the first among the steps, leaving index 0.
    r.dispatch(demo, ev::Toggled{true});
    r.dispatch(demo, ev::Toggled{false});
    r.dispatch(chart, ev::ValueCommitted{3.0});
    r.dispatch(chart, ev::ValueChanged{4.0});  // not a step
    r.dispatch(chart, ev::Activated{2});
    EXPECT_EQ(r.lines[0], "lumo record \xE2\x96\xB8 tap refresh_all  \"Refresh all\"\n");
    EXPECT_EQ(r.lines[1], "lumo record \xE2\x96\xB8 tap chart\n");
    EXPECT_EQ(r.lines[2], "lumo record \xE2\x96\xB8 select demo_toggle = 1\n");
    EXPECT_EQ(r.lines[3], "lumo record \xE2\x96\xB8 select demo_toggle = 0\n");
    EXPECT_EQ(r.lines[4], "lumo record \xE2\x96\xB8 set_value chart = 3\n");
    EXPECT_EQ(r.lines[5], "lumo record \xE2\x96\xB8 activate chart = 2\n");
    // Nine events give six lines: the unnamed click, the repeated tap and the uncommitted value
    // print nothing.
    EXPECT_EQ(r.lines.size(), 6U);
    // One step fewer than lines, because the two toggles fold into one. The set_value step still
    // holds 3.0, untouched by the later ValueChanged of 4.0.
    EXPECT_EQ(
        ops_of(recorded_steps()),
        (std::vector<std::string>{
            R"({"at":null,"id":"refresh_all","if_present":false,"modifiers":[],"op":"tap","repeat":1})",
            R"({"at":null,"id":"chart","if_present":false,"modifiers":[],"op":"tap","repeat":1})",
            R"({"id":"demo_toggle","index":0,"op":"select"})",
            R"({"id":"chart","op":"set_value","value":3.0})",
            R"({"id":"chart","index":2,"op":"activate"})"}));
  });
}

TEST(Recorder, NavigationReplacesTheTapThatCausedItAndFollowsLaterOnes) {
  lumo::testing::isolated([] {
    Recording r;
    const core::NodeId row = r.element("nav_row", "Watch\nlist");
    const core::NodeId other = r.element("other");
    // The row's tap and the route it opens in the same pass: only the navigation stays.
    r.dispatch(row, ev::Clicked{});
    on_recorded_route("watchlist", std::string("Watch \"list\""));
    // The tap's line was printed before the route was known and stays, so only the last line is
    // checked here.
    EXPECT_EQ(r.lines.back(),
              "lumo record \xE2\x96\xB8 navigate \xE2\x86\x92 watchlist  \"Watch \"list\"\"\n");
    // The title's inner quotes are dropped in the file's comment, though the printed line above
    // keeps them.
    EXPECT_EQ(r.file(), "flow:\n- navigate:\n    route: watchlist # \"Watch list\"\n");
    // Two navigations in a row leave the second; an empty route prints as "/".
    on_recorded_route("", std::nullopt);
    EXPECT_EQ(r.lines.back(), "lumo record \xE2\x96\xB8 navigate \xE2\x86\x92 /\n");
    // The empty route is written with quotes, since a bare empty value would be read back as null
    // instead of text.
    EXPECT_EQ(r.file(), "flow:\n- navigate:\n    route: \"\"\n");
    // A navigation two passes after a tap is a step of its own.
    r.dispatch(row, ev::Clicked{});
    // Submitted is neither printed nor recorded here; the two dispatches only put passes between
    // the tap and the route.
    r.dispatch(other, ev::Submitted{});
    r.dispatch(other, ev::Submitted{});
    on_recorded_route("manage", std::nullopt);
    EXPECT_EQ(recorded_steps().size(), 3U);
    EXPECT_EQ(recorded_steps()[1].op_name(), "tap");
    // Tap, watchlist, "/", tap and manage: five lines for three steps, since replaced steps keep
    // their lines.
    EXPECT_EQ(r.lines.size(), 5U);
  });
}

TEST(Recorder, SecureFieldTextNeverReachesLinesOrFile) {
  lumo::testing::isolated([] {
    Recording r;
    const core::NodeId secret = r.element("password");
    // The mark has to be in place before the text arrives, as the event itself says nothing about
    // secrecy.
    r.tree().mark_secure(secret);
    r.dispatch(secret, ev::TextChanged{"hunter2"});
    // An assertion that stops the test, because the checks below index the first line.
    ASSERT_EQ(r.lines.size(), 1U);
    EXPECT_EQ(r.lines[0].find("hunter2"), std::string::npos) << r.lines[0];
    EXPECT_NE(r.lines[0].find(kSecretPlaceholder), std::string::npos) << r.lines[0];
    EXPECT_EQ(r.file().find("hunter2"), std::string::npos) << r.file();
    // The step itself is kept, so a replay still knows which field was filled; only the text is
    // withheld.
    EXPECT_NE(r.file().find("id: password"), std::string::npos) << r.file();
  });
}

TEST(Recorder, FileReplacesALinkInsteadOfFollowingItAndIsTheUsersAlone) {
  lumo::testing::TempDir dir("recorder-link");
  const std::filesystem::path elsewhere = dir.write("elsewhere.txt", "keep me");
  const std::filesystem::path link = dir / "script.yaml";
  // If the write followed the link, its text would land in elsewhere.txt and "keep me" would be
  // lost.
  std::filesystem::create_symlink(elsewhere, link);
  ASSERT_TRUE(replace_file(link.string(), "flow: []\n").has_value());
  EXPECT_EQ(dir.read("elsewhere.txt"), "keep me");
  // is_symlink looks at the path itself rather than its target, so this shows that the link is
  // gone.
  EXPECT_FALSE(std::filesystem::is_symlink(link));
  EXPECT_EQ(dir.read("script.yaml"), "flow: []\n");
  struct stat info{};
  ASSERT_EQ(::stat(link.c_str(), &info), 0);
  // The mask removes the file type bits from st_mode and leaves the permissions: 0600 is read and
  // write for the owner alone.
  EXPECT_EQ(info.st_mode & 0777, 0600U);
  // A folder that does not exist: the error names the path and the reason; nothing is left.
  const std::string missing = (dir / "no-such-dir" / "script.yaml").string();
  const std::expected<void, std::string> refused = replace_file(missing, "x");
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(), missing + ": No such file or directory");
  // A folder at the path is not replaced, and no temporary file stays behind.
  std::filesystem::create_directory(dir / "taken");
  EXPECT_FALSE(replace_file((dir / "taken").string(), "x").has_value());
  std::size_t entries = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
    (void)entry;
    ++entries;
  }
  // A temporary file left beside the target by a refused write would make this four.
  EXPECT_EQ(entries, 3U);  // elsewhere.txt, script.yaml, taken
}

TEST(Recorder, AFailedWriteIsReportedOnceAndRecordingGoesOnInMemory) {
  lumo::testing::isolated([] {
    lumo::testing::TempDir dir("recorder-fail");
    // Capturing starts before start_recording, because the script is first written there and that
    // write already fails.
    log::Capture logs(log::Level::Info);
    set_output_for_testing([](std::string_view) {});
    const std::string path = (dir / "missing" / "script.yaml").string();
    core::testing::TreeHarness harness{400, 300};
    start_recording(path);
    const core::NodeId button = harness.add("lumo.button", harness.root());
    core::tree::set_element_id(button, "ok");
    core::run_pending_flush();
    core::dispatch_event(button.bits(), ev::Clicked{});
    core::dispatch_event(button.bits(), ev::TextChanged{"x"});
    EXPECT_EQ(recorded_steps().size(), 2U);
    // Still one message, after the start and two recorded steps have all found no folder.
    EXPECT_EQ(logs.count("cannot write the recorded script: " + path), 1U);
    // Once the folder exists, the next change writes the whole script and says so.
    std::filesystem::create_directory(dir / "missing");
    // The new text folds into the step that held x, so the script written now has xy.
    core::dispatch_event(button.bits(), ev::TextChanged{"xy"});
    EXPECT_EQ(logs.count("the recorded script is written again"), 1U);
    EXPECT_NE(dir.read("missing/script.yaml").find("text: xy"), std::string::npos);
    // No Recording object does this here, so it is called while the harness, the log capture and
    // the folder still exist.
    reset_for_testing();
  });
}

TEST(Recorder, ActionLoggingPrintsWithItsOwnPrefixAndKeepsNothing) {
  lumo::testing::isolated([] {
    Recording r(false);
    // The label prints as "OK now": outer blanks are trimmed and the tab and space inside become
    // one space.
    const core::NodeId button = r.element("ok", "  OK\t now ");
    r.dispatch(button, ev::Clicked{});
    on_recorded_route("home", std::nullopt);
    // The tap's line stays beside the navigation's, as no step is kept that could be replaced.
    EXPECT_EQ(r.lines,
              (std::vector<std::string>{"lumoscript \xE2\x96\xB8 tap ok  \"OK now\"\n",
                                        "lumoscript \xE2\x96\xB8 navigate \xE2\x86\x92 home\n"}));
    EXPECT_TRUE(recorded_steps().empty());
    EXPECT_EQ(r.file(), "") << "no file is written";
  });
}

}  // namespace
}  // namespace lumo::script::recorder
