// The autodrive script: its parser table and a run against a headless tree.
#include "lumo/core/model/autodrive.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "lumo/base/log.hpp"
#include "lumo/core/app/model.hpp"
#include "lumo/core/model/menu.hpp"
#include "lumo/core/model/toolbar.hpp"
#include "lumo/core/testing/tree_harness.hpp"
#include "lumo/core/tree.hpp"
#include "lumo/testing/temp_dir.hpp"
#include "node_tree_internal.hpp"

namespace lumo::core::autodrive {
namespace {

using ::testing::ElementsAre;
using testing::TreeHarness;

// Checks the script that drives a tree from text, first what parse makes of it and then what
// run_autodrive does. Commands are split at semicolons; an element command reads
// id:action:arguments, and shot:path saves a picture. A bare id or an unknown action becomes Find,
// which is why el defaults to it. The run tests give nodes or header-bar entries ids, then compare
// recorded events, log entries and written files. Capture and frame-wait callbacks are shared
// state that outlasts a run, so the tests that install them clear them at the end.
ElementCommand el(std::string id, Action action = Find{}) {
  return {std::move(id), std::move(action)};
}

TEST(ModelAutodrive, ParseTable) {
  constexpr auto kMin = std::numeric_limits<std::int64_t>::min();
  constexpr double kInf = std::numeric_limits<double>::infinity();
  struct Case {
    std::string script;
    std::vector<Command> expected;
  };
  // Bad input never rejects a command; it falls back to a fixed value. A select index that does
  // not parse or overflows 64 bits gives -1, and a bad slider value gives 0. A drag needs both
  // numbers, so drag:x:5 becomes 0,0 and not 0,5. Spaces are not trimmed, so " price_chart" stays
  // a different id and " 1" is no index. Only lowercase "true" switches a toggle on. Text and shot
  // paths keep their later colons, as in a:b.
  const std::vector<Case> cases = {
      {"sort_picker:select:2;price_chart:tap",
       {el("sort_picker", Select{2}), el("price_chart", Tap{})}},
      {" price_chart:tap", {el(" price_chart", Tap{})}},
      {"shot:/tmp/a:b.png", {Shot{"/tmp/a:b.png"}}},
      {"shot", {Shot{""}}},
      {"shot:", {Shot{""}}},
      {"chart:drag:10:-5", {el("chart", Drag{10, -5})}},
      {"chart:drag:+1.5:2e1", {el("chart", Drag{1.5, 20})}},
      {"chart:drag:10;chart:drag:x:5;chart:drag",
       {el("chart", Drag{}), el("chart", Drag{}), el("chart", Drag{})}},
      {"field:text:;field:text;field:text:a:b",
       {el("field", SetText{""}), el("field"), el("field", SetText{"a:b"})}},
      {"switch:toggle:True;switch:toggle:true;switch:toggle",
       {el("switch", Toggle{false}), el("switch", Toggle{true}), el("switch")}},
      {"list:select:;list:select:abc;list:select:+7;list:select:-;list:select:"
       "99999999999999999999;list:select:-9223372036854775808;list:select: 1",
       {el("list", Select{-1}), el("list", Select{-1}), el("list", Select{7}),
        el("list", Select{-1}), el("list", Select{-1}), el("list", Select{kMin}),
        el("list", Select{-1})}},
      {"slider:value:0.25;slider:value:x;slider:value:",
       {el("slider", SetValue{0.25}), el("slider", SetValue{0}), el("slider", SetValue{0})}},
      // Past the range a number still reads: as the far end (infinity) or as zero, with its sign.
      // C's "nan(...)" and hexadecimal forms are no decimal numbers.
      {"slider:value:1e400;slider:value:-1e400;slider:value:1e-400;slider:value:nan(1);"
       "slider:value:0x10",
       {el("slider", SetValue{kInf}), el("slider", SetValue{-kInf}), el("slider", SetValue{0}),
        el("slider", SetValue{0}), el("slider", SetValue{0})}},
      {"chart:drag:-1e999:1e-999;chart:drag:nan(2):5",
       {el("chart", Drag{-kInf, 0}), el("chart", Drag{})}},
      {"a:Tap;a:jump:x;a;a:press:ignored", {el("a"), el("a"), el("a"), el("a", Press{})}},
      {";;", {}},
      {"", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    EXPECT_EQ(parse(c.script), c.expected);
  }
}

// Records every event that reaches a node, as text.
std::string describe(const EventPayload& p) {
  // get_if yields null unless the payload holds that type. An event with no branch of its own
  // still comes out as its tag, so an unexpected one breaks the comparison instead of going
  // unseen.
  if (auto* e = p.get_if<ev::TappedAt>()) return lumo::format("tap {} {}", e->x, e->y);
  if (p.get_if<ev::Clicked>()) return "clicked";
  if (auto* e = p.get_if<ev::Dragged>()) {
    // The phase is printed as its integer, so a single drag command reads as three lines ending in
    // 0, 1 and 2.
    return lumo::format("drag {} {} {} {} {}", e->x, e->y, e->dx, e->dy,
                        static_cast<int>(e->phase));
  }
  if (auto* e = p.get_if<ev::TextChanged>()) return "text " + e->text;
  if (auto* e = p.get_if<ev::ValueChanged>()) return lumo::format("value {}", e->value);
  if (auto* e = p.get_if<ev::Toggled>()) return lumo::format("toggled {}", e->on ? 1 : 0);
  if (auto* e = p.get_if<ev::Selected>()) return lumo::format("selected {}", e->selected);
  return lumo::format("tag {}", p.tag());
}

TEST(ModelAutodrive, RunSendsEventsToTheElements) {
  TreeHarness h;
  NodeId chart = h.add("lumo.canvas", h.root());
  NodeId field = h.add("lumo.text_field", h.root());
  tree::set_element_id(chart, "chart");
  tree::set_element_id(field, "field");
  // Setting the frame by hand takes the place of a layout pass. A tap lands at the middle in the
  // node's own coordinates: 100 by 40 gives 50,20, without the origin 5,5. The field gets no frame
  // on purpose.
  h.tree().state().nodes.strict(chart).frame = Rect{5, 5, 100, 40};
  std::vector<std::string> events;
  for (NodeId n : {chart, field}) {
    // n and chart are captured by value because the handler runs after this loop iteration, while
    // events is shared by both handlers to keep the overall order.
    tree::add_event_handler(n, make_event_handler([&events, n, chart](const EventPayload& p) {
                              events.push_back((n == chart ? "chart " : "field ") + describe(p));
                            }));
  }
  log::Capture capture;
  // The drag begins at the centre 50,20 with no movement, moves by 10,-5 to 60,15, and ends there
  // with the same delta. A press sends only the click, without the tap position. The space before
  // the second chart:tap makes it another id, which is looked up and not found.
  run_autodrive(
      "chart:tap;chart:drag:10:-5;field:tap;field:text:a:b;chart:value:2.5;chart:toggle:true;"
      "chart:select:3;chart:press; chart:tap;missing");
  EXPECT_THAT(events, ElementsAre("chart clicked", "chart tap 50 20", "chart drag 50 20 0 0 0",
                                  "chart drag 60 15 10 -5 1", "chart drag 60 15 10 -5 2",
                                  "field text a:b", "chart value 2.5", "chart toggled 1",
                                  "chart selected 3", "chart clicked"))
      << "a tap is a click and a tap, as a person's; a node without a frame is not tapped";
  EXPECT_EQ(capture.count("lumo autodrive: \"field\" is not laid out, not tapped"), 1u);
  EXPECT_EQ(capture.count("lumo autodrive: id \" chart\" not found"), 1u);
  EXPECT_EQ(capture.count("lumo autodrive: id \"missing\" not found"), 1u);
}

// Header-bar entries have no node: a tap or press reaches them as a click on their button does,
// and what cannot be pressed is said.
TEST(ModelAutodrive, TapsReachHeaderBarButtons) {
  // Toolbar and menu state outlive a test, so both are reset before and after. The inner block
  // destroys the harness before the final reset.
  toolbar::reset_toolbar_state();
  menu::reset_menu_state();
  {
    TreeHarness h;
    install_application_model();  // header-bar commands reach the menu's commands
    int adds = 0;
    const menu::CommandId add = menu::register_command([&] { ++adds; });
    ToolbarEntry button{.id = "tb_add", .label = "Add", .command = add};
    // The disabled button shares the command of the enabled one, so pressing it by mistake would
    // raise adds to 3.
    ToolbarEntry off{.id = "tb_off", .label = "Off", .command = add};
    off.enabled = ToolbarEnabled::No;
    ToolbarEntry caption{.id = "tb_caption", .label = "Caption"};
    caption.control = ToolbarCaption{};
    (void)toolbar::declare(h.root(), {button, off, caption});
    log::Capture capture;
    run_autodrive("tb_add:tap;tb_add:press;tb_off:tap;tb_caption:tap;tb_add:text:x;tb_add");
    EXPECT_EQ(adds, 2);
    EXPECT_EQ(capture.count("lumo autodrive: \"tb_off\" is disabled, not pressed"), 1u);
    EXPECT_EQ(capture.count("lumo autodrive: \"tb_caption\" has no action"), 1u);
    EXPECT_EQ(capture.count("lumo autodrive: \"tb_add\" is a header-bar entry: only tap and press "
                            "reach it"),
              1u);
    // Six commands leave three entries: the tap and the press succeed without a message, and so
    // does the bare tb_add, which only looks the entry up.
    EXPECT_EQ(capture.entries().size(), 3u);
  }
  toolbar::reset_toolbar_state();
  menu::reset_menu_state();
}

TEST(ModelAutodrive, ShotsWriteTheCaptureOrWarn) {
  TreeHarness h;
  lumo::testing::TempDir dir;
  // The colon in the file name shows that a shot path runs to the end of its command and not to
  // the next colon.
  const std::string path = (dir.path() / "a:b.png").string();
  log::Capture capture;
  // With no capture function a shot logs a failure and must not leave a file behind.
  set_capture(nullptr);
  run_autodrive("shot:" + path);
  EXPECT_EQ(capture.count("lumo autodrive: snapshot failed: no window"), 1u);
  EXPECT_FALSE(std::filesystem::exists(path));

  set_capture([] { return std::vector<std::uint8_t>{0x89, 'P', 'N', 'G'}; });
  run_autodrive("shot:" + path + ";shot;shot:" + (dir.path() / "no/such/dir.png").string());
  // Binary mode keeps the bytes untranslated, so they can be compared exactly with what the
  // capture returned.
  std::ifstream in(path, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(bytes, "\x89PNG");
  // The single entry is the one from the first run, so the two unusable paths in the second script
  // added none.
  EXPECT_EQ(capture.entries().size(), 1u) << "unwritable paths are dropped silently";
  set_capture(nullptr);
}

// With a frame wait installed, a shot after an element command is taken from the wait's
// continuation, and the commands after it run on the loop's next turn; a shot with nothing
// changed before it, or only a missing id, is taken at once.
TEST(ModelAutodrive, AShotAfterAChangeWaitsForTheFrame) {
  TreeHarness h;
  NodeId button = h.add("lumo.button", h.root());
  tree::set_element_id(button, "button");
  int presses = 0;
  tree::add_event_handler(button, make_event_handler([&presses](const EventPayload& p) {
                            if (p.get_if<ev::Clicked>() != nullptr) ++presses;
                          }));
  lumo::testing::TempDir dir;
  const auto shot = [&](const char* name) { return (dir.path() / name).string(); };
  std::vector<std::string> shots;
  set_capture([&] {
    // Each shot stores the number of presses so far, so the list tells which state each picture
    // was taken in.
    shots.push_back(std::to_string(presses));
    return std::vector<std::uint8_t>{0x89, 'P', 'N', 'G'};
  });
  std::vector<std::function<void()>> waiting;
  // The wait stores the continuation instead of running it, which lets the test decide when the
  // frame arrives.
  set_frame_wait([&](std::function<void()> then) { waiting.push_back(std::move(then)); });
  log::Capture log;

  // The first two shots follow no change and are taken at once. The first press makes 2.png wait,
  // and the rest of the script is held back with it, so presses stays at 1 and one continuation is
  // stored.
  run_autodrive("shot:" + shot("0.png") + ";missing;shot:" + shot("1.png") +
                ";button:press;shot:" + shot("2.png") +
                ";button:press;button:press;shot:" + shot("3.png") + ";shot:" + shot("4.png"));
  EXPECT_THAT(shots, ElementsAre("0", "0")) << "nothing changed before the first two shots";
  EXPECT_EQ(presses, 1);
  ASSERT_EQ(waiting.size(), 1u);
  EXPECT_FALSE(std::filesystem::exists(shot("2.png")));

  // The continuation is moved out and the list emptied before the call, because resuming the
  // script stores a new wait in the same vector.
  std::function<void()> next = std::move(waiting.back());
  waiting.clear();
  next();
  EXPECT_TRUE(std::filesystem::exists(shot("2.png")));
  EXPECT_EQ(presses, 1) << "the commands after the shot wait for the next turn of the loop";
  // This turn runs the next two presses, taking the count from 1 to 3, and stops again at 3.png,
  // which needs a frame of its own.
  h.loop().run_ready();
  EXPECT_EQ(presses, 3) << "the commands after the shot ran on the next turn";
  ASSERT_EQ(waiting.size(), 1u);
  next = std::move(waiting.back());
  waiting.clear();
  next();
  // The continuation took 3.png; this turn reaches 4.png, which has no change before it and needs
  // no wait, so both record 3.
  h.loop().run_ready();
  EXPECT_THAT(shots, ElementsAre("0", "0", "1", "3", "3"));
  EXPECT_TRUE(std::filesystem::exists(shot("4.png")));
  EXPECT_TRUE(waiting.empty()) << "the last shot follows a shot, not a change";
  // Both callbacks refer to locals of this test, so they must be removed before those go out of
  // scope.
  set_frame_wait(nullptr);
  set_capture(nullptr);
}

}  // namespace
}  // namespace lumo::core::autodrive
