// Recording with real input: a program started with LUMO_RECORD is clicked and typed into through
// the X server, as a person would; the script it writes, played on a fresh start of the program
// over the protocol, reaches the same state. The recorder never writes a secure field's text.
#include <gtest/gtest.h>
#include <yaml-cpp/yaml.h>

#include <charconv>
#include <cstdint>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "lumo/testing/temp_dir.hpp"
#include "lumo/testing/wait.hpp"
#include "lumo/testing/xtest.hpp"
#include "operations.hpp"
#include "png.hpp"
#include "script_driver.hpp"

namespace lumo::script::testing {
namespace {

using nlohmann::json;

// A YAML scalar as the JSON value the step reader expects: quoted text stays text; plain words are
// booleans, null, numbers or text.
json scalar_json(const YAML::Node& node) {
  const std::string text = node.Scalar();
  if (node.Tag() == "!") return text;
  if (text == "true" || text == "false") return text == "true";
  if (text == "null" || text == "~") return nullptr;
  std::int64_t integer = 0;
  if (auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), integer);
      ec == std::errc() && end == text.data() + text.size()) {
    return integer;
  }
  double number = 0;
  if (auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), number);
      ec == std::errc() && end == text.data() + text.size()) {
    return number;
  }
  return text;
}

json yaml_json(const YAML::Node& node) {
  switch (node.Type()) {
    case YAML::NodeType::Map: {
      json object = json::object();
      for (const auto& entry : node) object[entry.first.Scalar()] = yaml_json(entry.second);
      return object;
    }
    case YAML::NodeType::Sequence: {
      json array = json::array();
      for (const auto& item : node) array.push_back(yaml_json(item));
      return array;
    }
    case YAML::NodeType::Scalar: return scalar_json(node);
    default: return nullptr;
  }
}

// The steps of a recorded script document: each flow entry is {op: fields}.
std::vector<json> recorded_steps(const std::string& yaml) {
  std::vector<json> steps;
  for (const YAML::Node& entry : YAML::Load(yaml)["flow"]) {
    for (const auto& pair : entry) {
      json step = pair.second.IsMap() ? yaml_json(pair.second) : json::object();
      step["op"] = pair.first.Scalar();
      steps.push_back(std::move(step));
    }
  }
  return steps;
}

bool ok(const json& reply) {
  return reply.value("ok", false);
}

// Where an element of the program's window is on the screen: its native bounds (read from the
// frame check's mismatch text) moved by the window's place on the root and by where the content
// area sits in the window, found once from the probe's red square in a screenshot.
class ScreenMap {
 public:
  ScreenMap(ScriptDriver& app, lumo::testing::XTest& x) : app_(app), x_(x) {}

  bool calibrate() {
    std::optional<std::uint32_t> window;
    if (!lumo::testing::eventually(
            [&] { return (window = x_.window_of(app_.pid())).has_value(); })) {
      ADD_FAILURE() << "no window of the program on the display";
      return false;
    }
    const std::optional<std::pair<int, int>> origin = x_.origin_of(*window);
    const json shot = app_.step({{"op", "screenshot"}, {"name", "calibrate"}});
    std::expected<DecodedImage, std::string> image =
        decode_png(ops::decode_base64(shot.value("png_base64", std::string())));
    const std::optional<std::array<double, 4>> red = bounds("probe_red");
    if (!origin || !image || !red) {
      ADD_FAILURE() << "cannot place the window: " << shot.dump().substr(0, 300);
      return false;
    }
    // The red square's top-left pixel in the capture.
    std::optional<std::pair<int, int>> corner;
    for (std::uint32_t y = 0; y < image->height && !corner; ++y) {
      for (std::uint32_t x = 0; x < image->width; ++x) {
        const std::uint8_t* p =
            &image->pixels[(static_cast<std::size_t>(y) * image->width + x) * 4];
        if (p[0] == 255 && p[1] == 0 && p[2] == 0 && p[3] == 255) {
          corner = {static_cast<int>(x), static_cast<int>(y)};
          break;
        }
      }
    }
    if (!corner) {
      ADD_FAILURE() << "the red square is not in the screenshot";
      return false;
    }
    offset_x_ = origin->first + corner->first - (*red)[0];
    offset_y_ = origin->second + corner->second - (*red)[1];
    content_dx_ = offset_x_ - origin->first;
    content_dy_ = offset_y_ - origin->second;
    return true;
  }

  // Another program's window of the same kind (a main window with its header bar and toolbar):
  // its content area sits where the calibrated one's does.
  bool place_like(const ScreenMap& calibrated) {
    std::optional<std::uint32_t> window;
    if (!lumo::testing::eventually(
            [&] { return (window = x_.window_of(app_.pid())).has_value(); })) {
      ADD_FAILURE() << "no window of the program on the display";
      return false;
    }
    const std::optional<std::pair<int, int>> origin = x_.origin_of(*window);
    if (!origin) return false;
    offset_x_ = origin->first + calibrated.content_dx_;
    offset_y_ = origin->second + calibrated.content_dy_;
    return true;
  }

  // Clicks the middle of the element.
  // Clicks the element at the fraction `fx` of its width, in the middle of its height.
  bool click(const std::string& id, double fx = 0.5) {
    const std::optional<std::array<double, 4>> b = bounds(id);
    if (!b) return false;
    return click_at(*b, fx, (*b)[3] / 2);
  }

  // Clicks `fx` of the way across the element, `dy` below its top edge.
  bool click_near_top(const std::string& id, double fx, double dy) {
    const std::optional<std::array<double, 4>> b = bounds(id);
    return b && click_at(*b, fx, dy);
  }

 private:
  bool click_at(const std::array<double, 4>& b, double fx, double dy) {
    x_.move_to(static_cast<int>(offset_x_ + b[0] + b[2] * fx),
               static_cast<int>(offset_y_ + b[1] + dy));
    x_.click();
    return true;
  }

  // x, y, width, height of the element's widget in the window's content area.
  std::optional<std::array<double, 4>> bounds(const std::string& id) {
    const json reply = app_.step({{"op", "assert_frame"},
                                  {"id", id},
                                  {"x", -100000},
                                  {"y", -100000},
                                  {"width", -1},
                                  {"height", -1},
                                  {"timeout_secs", 0.05}});
    const std::string error = reply.value("error", std::string());
    std::array<double, 4> out{};
    const char* names[] = {"x", "y", "width", "height"};
    for (int i = 0; i < 4; ++i) {
      const std::string key = std::string("native ") + names[i] + " ";
      const std::size_t at = error.find(key);
      double value = 0;
      const char* first = error.data() + (at == std::string::npos ? 0 : at + key.size());
      const auto [end, ec] = std::from_chars(first, error.data() + error.size(), value);
      if (at == std::string::npos || ec != std::errc()) {
        ADD_FAILURE() << "no native " << names[i] << " of " << id << " in " << error;
        return std::nullopt;
      }
      out[static_cast<std::size_t>(i)] = value;
    }
    return out;
  }

  ScriptDriver& app_;
  lumo::testing::XTest& x_;
  double offset_x_ = 0, offset_y_ = 0;
  double content_dx_ = 0, content_dy_ = 0;
};

// The state the session reaches, asked the same way of both runs.
void expect_session_state(ScriptDriver& app) {
  const json checks[] = {
      {{"op", "assert_text"}, {"id", "probe_status"}, {"text", "tapped 1"}},
      {{"op", "assert_text"}, {"id", "probe_echo"}, {"text", "echo hey"}},
      {{"op", "assert_value"}, {"id", "probe_field"}, {"value", "hey"}},
      {{"op", "assert_text"}, {"id", "probe_page"}, {"text", "page inbox"}},
      {{"op", "assert_route"}, {"route", "inbox"}},
  };
  for (const json& check : checks) {
    const json reply = app.step(check);
    EXPECT_TRUE(ok(reply)) << check.dump() << " -> " << reply.dump();
  }
}

// A connection of the test's own to the display; the server may refuse one for a moment while the
// programs of earlier tests close theirs.
std::unique_ptr<lumo::testing::XTest> connect_x() {
  std::unique_ptr<lumo::testing::XTest> x;
  (void)lumo::testing::eventually(
      [&] {
        x = std::make_unique<lumo::testing::XTest>();
        return x->usable();
      },
      std::chrono::seconds(10));
  return x;
}

TEST(RealInputRecording, ClicksAndTypingOnTheProbeReplayToTheSameState) {
  const std::unique_ptr<lumo::testing::XTest> input = connect_x();
  lumo::testing::XTest& x = *input;
  ASSERT_TRUE(x.usable()) << "needs X11 with XTEST (run under Xvfb)";
  lumo::testing::TempDir dir("record");
  const std::string path = (dir / "probe.yaml").string();
  auto app = ScriptDriver::launch(LUMO_SCRIPT_PROBE, "record", {{"LUMO_RECORD", path}});
  ASSERT_NE(app, nullptr);
  ASSERT_TRUE(ok(app->step({{"op", "wait_for"}, {"id", "probe_button"}, {"timeout_secs", 60}})));
  EXPECT_EQ(dir.read("probe.yaml"), "flow: []\n") << "the file exists from the start";

  ScreenMap screen(*app, x);
  ASSERT_TRUE(screen.calibrate());
  ASSERT_TRUE(screen.click("probe_button"));
  ASSERT_TRUE(ok(app->step({{"op", "assert_text"}, {"id", "probe_status"}, {"text", "tapped 1"}})))
      << "the click did not reach the button";
  ASSERT_TRUE(screen.click("probe_field"));
  ASSERT_TRUE(x.type("hey"));
  ASSERT_TRUE(ok(app->step({{"op", "assert_text"}, {"id", "probe_echo"}, {"text", "echo hey"}})));
  ASSERT_TRUE(screen.click("probe_secret"));
  ASSERT_TRUE(x.type("zq"));
  ASSERT_TRUE(
      ok(app->step({{"op", "assert_text"}, {"id", "probe_secret_len"}, {"text", "secret 2"}})));
  ASSERT_TRUE(screen.click("probe_inbox"));
  ASSERT_TRUE(ok(app->step({{"op", "assert_text"}, {"id", "probe_page"}, {"text", "page inbox"}})));
  expect_session_state(*app);

  const std::string script = dir.read("probe.yaml");
  SCOPED_TRACE(script);
  EXPECT_EQ(script.find("zq"), std::string::npos) << "the secret was written";
  const std::vector<json> steps = recorded_steps(script);
  std::vector<std::string> ops;
  for (const json& step : steps) ops.push_back(step["op"].get<std::string>());
  // Three keys are one input step; the inbox button's tap gave way to the navigation it caused.
  EXPECT_EQ(ops, (std::vector<std::string>{"tap", "input", "input", "navigate"}));
  ASSERT_EQ(steps.size(), 4U);
  EXPECT_EQ(steps[0]["id"], "probe_button");
  EXPECT_EQ(steps[1]["id"], "probe_field");
  EXPECT_EQ(steps[1]["text"], "hey");
  EXPECT_EQ(steps[2]["id"], "probe_secret");
  EXPECT_EQ(steps[3]["route"], "inbox");
  struct stat info{};
  ASSERT_EQ(::stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600U);

  // A fresh start of the program, driven by the recorded script alone, ends in the same state.
  app.reset();
  auto replay = ScriptDriver::launch(LUMO_SCRIPT_PROBE, "replay");
  ASSERT_NE(replay, nullptr);
  ASSERT_TRUE(ok(replay->step({{"op", "wait_for"}, {"id", "probe_button"}, {"timeout_secs", 60}})));
  for (const json& step : steps) {
    const json reply = replay->step(step);
    EXPECT_TRUE(ok(reply)) << step.dump() << " -> " << reply.dump();
  }
  expect_session_state(*replay);
}

#ifdef LUMO_TICKORA_BIN
// The application's own pages: the page switcher and the add-symbol form, each run with a home of
// its own so that the replay starts from the defaults, not from what the first run saved.
std::unique_ptr<ScriptDriver> launch_tickora(const lumo::testing::TempDir& home,
                                             std::vector<std::pair<std::string, std::string>> env) {
  const std::string root = home.path().string();
  env.insert(env.end(), {{"HOME", root},
                         {"XDG_CONFIG_HOME", root + "/config"},
                         {"XDG_DATA_HOME", root + "/data"},
                         {"XDG_STATE_HOME", root + "/state"},
                         {"XDG_CACHE_HOME", root + "/cache"},
                         {"TICKORA_MOCK", "1"},
                         // A compact window: the pages are tabs along the navigation's top.
                         {"LUMO_WINDOW", "480x1000"}});
  auto app = ScriptDriver::launch(LUMO_TICKORA_BIN, "record-tickora", std::move(env));
  if (app == nullptr) return nullptr;
  json idle;
  for (int attempt = 0; attempt < 12; ++attempt) {
    idle = app->step({{"op", "wait_for"}, {"id", "nav"}, {"timeout_secs", 10}});
    if (ok(idle)) break;
  }
  EXPECT_TRUE(ok(idle)) << idle.dump();
  return app;
}

void expect_tickora_state(ScriptDriver& app) {
  const json checks[] = {
      {{"op", "assert_route"}, {"route", "manage"}},
      {{"op", "assert_visible"}, {"id", "sym_row:QQQ"}},
      {{"op", "assert_visible"}, {"id", "sym_row:SPY"}},
  };
  for (const json& check : checks) {
    const json reply = app.step(check);
    EXPECT_TRUE(ok(reply)) << check.dump() << " -> " << reply.dump();
  }
}

TEST(RealInputRecording, SwitchingPagesAndAddingASymbolInTheApplicationReplays) {
  const std::unique_ptr<lumo::testing::XTest> input = connect_x();
  lumo::testing::XTest& x = *input;
  ASSERT_TRUE(x.usable()) << "needs X11 with XTEST (run under Xvfb)";
  // The probe's red square places the content area of a main window once.
  auto probe = ScriptDriver::launch(LUMO_SCRIPT_PROBE, "calibrate");
  ASSERT_NE(probe, nullptr);
  ASSERT_TRUE(ok(probe->step({{"op", "wait_for"}, {"id", "probe_red"}, {"timeout_secs", 60}})));
  ScreenMap calibration(*probe, x);
  ASSERT_TRUE(calibration.calibrate());
  probe.reset();

  lumo::testing::TempDir dir("record-app");
  lumo::testing::TempDir home("record-home");
  const std::string path = (dir / "tickora.yaml").string();
  auto app = launch_tickora(home, {{"LUMO_RECORD", path}});
  ASSERT_NE(app, nullptr);
  ScreenMap screen(*app, x);
  ASSERT_TRUE(screen.place_like(calibration));
  // The middle one of the three tabs along the navigation's top is the symbols page.
  ASSERT_TRUE(screen.click_near_top("nav", 0.5, 20));
  ASSERT_TRUE(ok(app->step({{"op", "wait_for"}, {"id", "sym_field"}, {"timeout_secs", 10}})))
      << "the click did not reach the symbols tab";
  ASSERT_TRUE(screen.click("sym_field"));
  ASSERT_TRUE(x.type("qqq"));
  ASSERT_TRUE(screen.click("sym_add"));
  ASSERT_TRUE(ok(app->step({{"op", "wait_for"}, {"id", "sym_row:QQQ"}, {"timeout_secs", 10}})));
  expect_tickora_state(*app);

  const std::string script = dir.read("tickora.yaml");
  SCOPED_TRACE(script);
  const std::vector<json> steps = recorded_steps(script);
  std::vector<std::string> ops;
  for (const json& step : steps) ops.push_back(step["op"].get<std::string>());
  // The route the application opens at start, then the tab's choice, which gave way to the
  // navigation it caused, the three keys as one input, and the add button.
  EXPECT_EQ(ops, (std::vector<std::string>{"navigate", "navigate", "input", "tap"}));
  ASSERT_EQ(steps.size(), 4U);
  EXPECT_EQ(steps[0]["route"], "watchlist");
  EXPECT_EQ(steps[1]["route"], "manage");
  EXPECT_EQ(steps[2]["text"], "qqq");
  EXPECT_EQ(steps[3]["id"], "sym_add");

  app.reset();
  lumo::testing::TempDir fresh_home("replay-home");
  auto replay = launch_tickora(fresh_home, {});
  ASSERT_NE(replay, nullptr);
  for (const json& step : steps) {
    const json reply = replay->step(step);
    EXPECT_TRUE(ok(reply)) << step.dump() << " -> " << reply.dump();
  }
  expect_tickora_state(*replay);
}
#endif

}  // namespace
}  // namespace lumo::script::testing
