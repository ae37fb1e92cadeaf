// Scripts played over TCP against real programs under Xvfb: the probe page (every control the
// steps drive) and the pieces showcase. Replies are checked field by field, and the exact line
// where the protocol fixes it.
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <expected>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "lumo/base/format.hpp"
#include "lumo/testing/temp_dir.hpp"
#include "lumo/testing/wait.hpp"
#include "operations.hpp"
#include "png.hpp"
#include "script_driver.hpp"

namespace lumo::script::testing {
namespace {

using nlohmann::json;

// The reply of a success without data: ok, no error, not retryable, no screenshot, and the
// reduced-motion flag every UI-thread reply carries.
void expect_success(const json& reply) {
  SCOPED_TRACE(reply.dump());
  ASSERT_TRUE(reply.is_object());
  EXPECT_EQ(reply.value("ok", false), true);
  EXPECT_FALSE(reply.contains("error"));
  EXPECT_EQ(reply.value("retryable", true), false);
  EXPECT_EQ(reply.value("screenshot_unsupported", true), false);
  EXPECT_TRUE(reply.contains("fast_animations") && reply["fast_animations"].is_boolean());
  EXPECT_FALSE(reply.contains("main_thread_stalled"));
}

void expect_failure(const json& reply, const std::string& error, bool retryable) {
  SCOPED_TRACE(reply.dump());
  ASSERT_TRUE(reply.is_object());
  EXPECT_EQ(reply.value("ok", true), false);
  EXPECT_EQ(reply.value("error", std::string()), error);
  EXPECT_EQ(reply.value("retryable", !retryable), retryable);
  EXPECT_FALSE(reply.contains("data"));
}

json text_is(const std::string& id, const std::string& text) {
  return {{"op", "assert_text"}, {"id", id}, {"text", text}};
}

class ProbeScript : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    app_ = ScriptDriver::launch(LUMO_SCRIPT_PROBE, "probe-token").release();
    ASSERT_NE(app_, nullptr) << "the probe never accepted a connection";
    // The first window may take a while under the sanitizers: wait for it.
    expect_success(app_->step({{"op", "wait_for"}, {"id", "probe_button"}, {"timeout_secs", 60}}));
  }
  static void TearDownTestSuite() {
    delete app_;
    app_ = nullptr;
  }
  void SetUp() override { ASSERT_NE(app_, nullptr); }

  static json play(const json& step) { return app_->step(step); }

  static ScriptDriver* app_;
};

ScriptDriver* ProbeScript::app_ = nullptr;

TEST_F(ProbeScript, TapRunsTheButtonOncePerRepeat) {
  const std::string line = app_->step_line({{"op", "tap"}, {"id", "probe_button"}});
  // The reply line's members in their fixed order, with the declared family the tap touched.
  EXPECT_TRUE(line.starts_with(
      R"({"id_evidence":[{"family":"probe_button","class":"interaction"}],"ok":true,)"
      R"("retryable":false,"screenshot_unsupported":false,"fast_animations":)"))
      << line;
  expect_success(play(text_is("probe_status", "tapped 1")));
  expect_success(play({{"op", "tap"}, {"id", "probe_button"}, {"repeat", 2}}));
  expect_success(play(text_is("probe_status", "tapped 3")));
  // An absent element with if_present: nothing happens, the step succeeds at once, and it
  // touched nothing, so it has no evidence.
  const json absent = play({{"op", "tap"}, {"id", "probe_gone"}, {"if_present", true}});
  expect_success(absent);
  EXPECT_FALSE(absent.contains("id_evidence"));
  expect_success(play(text_is("probe_status", "tapped 3")));
}

TEST_F(ProbeScript, EvidenceNamesTheDeclaredFamilyAndHowTheStepTouchedIt) {
  struct Case {
    json step;
    std::optional<std::string> evidence;  // the id_evidence member, none when absent
  };
  const Case cases[] = {
      {{{"op", "assert_visible"}, {"id", "probe_red"}},
       R"([{"class":"assertion","family":"probe_red"}])"},
      {{{"op", "assert_missing"}, {"id", "probe_gone"}},
       R"([{"class":"negative","family":"probe_gone"}])"},
      {{{"op", "expand"}, {"id", "probe_tree"}, {"row", "probe_node:veg"}, {"expanded", false}},
       std::nullopt},
      {{{"op", "assert_missing"}, {"id", "ghost"}}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.step.dump());
    const json reply = play(c.step);
    expect_success(reply);
    if (c.evidence) {
      EXPECT_EQ(reply["id_evidence"].dump(), *c.evidence);
    } else {
      EXPECT_FALSE(reply.contains("id_evidence"));
    }
  }
}

TEST_F(ProbeScript, InputTypesIntoTheFieldAndItsBindingFollows) {
  expect_success(play({{"op", "input"}, {"id", "probe_field"}, {"text", "hello"}}));
  expect_success(play(text_is("probe_echo", "echo hello")));
  expect_success(play(text_is("probe_field", "hello")));
  expect_success(play({{"op", "assert_value"}, {"id", "probe_field"}, {"value", "hello"}}));
}

TEST_F(ProbeScript, SecureFieldNeverGivesItsText) {
  expect_success(play({{"op", "input"}, {"id", "probe_secret"}, {"text", "hunter2"}}));
  // The text reached the field's binding...
  expect_success(play(text_is("probe_secret_len", "secret 7")));
  // The field's text never appears in a reply: not as the text found, not in the probe fields.
  const std::string text_line = app_->step_line(
      {{"op", "assert_text"}, {"id", "probe_secret"}, {"text", "x"}, {"timeout_secs", 0.3}});
  EXPECT_EQ(text_line.find("hunter2"), std::string::npos) << text_line;
  EXPECT_NE(text_line.find("\"ok\":false"), std::string::npos) << text_line;
  const json value = play({{"op", "assert_value"}, {"id", "probe_secret"}, {"value", 7}});
  ASSERT_EQ(value.value("ok", true), false);
  EXPECT_EQ(value["error"].get<std::string>().find("hunter2"), std::string::npos);
  const std::string native_line =
      app_->step_line({{"op", "assert_native"}, {"id", "probe_secret"}, {"text", "x"}});
  EXPECT_EQ(native_line.find("hunter2"), std::string::npos) << native_line;
}

TEST_F(ProbeScript, SelectPicksAnOptionAndRefusesOneOutOfRange) {
  expect_success(play({{"op", "select"}, {"id", "probe_picker"}, {"index", 1}}));
  expect_success(play(text_is("probe_status", "picked two")));
  expect_failure(play({{"op", "select"}, {"id", "probe_picker"}, {"index", 3}}),
                 R"(select "probe_picker": index 3 is out of range for 3 options)", false);
}

TEST_F(ProbeScript, ReorderMovesARowThroughTheListRules) {
  expect_success(play({{"op", "reorder"}, {"id", "probe_list"}, {"from", 0}, {"to", 2}}));
  expect_success(play(text_is("probe_status", "order banana,cherry,apple")));
  expect_failure(play({{"op", "reorder"}, {"id", "probe_list"}, {"from", 9}, {"to", 0}}),
                 R"(reorder "probe_list" 9->0: row index out of bounds)", false);
  expect_failure(play({{"op", "reorder"}, {"id", "probe_button"}, {"from", 0}, {"to", 1}}),
                 R"(reorder "probe_button" 0->1: no list at this node)", false);
}

TEST_F(ProbeScript, ExpandOpensATreeRow) {
  expect_success(play({{"op", "expand"}, {"id", "probe_tree"}, {"row", "probe_node:fruit"}}));
  expect_success(play(text_is("probe_expanded", "expanded 1")));
  expect_failure(play({{"op", "expand"}, {"id", "probe_list"}, {"row", "fruit"}}),
                 R"(expand "probe_list": no tree at this node)", false);
}

TEST_F(ProbeScript, ContextMenuChoosesAnEntryByLabelAndPath) {
  expect_success(play({{"op", "context_menu"}, {"id", "probe_menu_owner"}, {"item", "By name"}}));
  expect_success(play(text_is("probe_status", "sort name")));
  expect_failure(play({{"op", "context_menu"}, {"id", "probe_menu_owner"}, {"item", "Refresh"}}),
                 R"(context_menu "probe_menu_owner": "Refresh" is ambiguous; add a path)", false);
  expect_success(play({{"op", "context_menu"},
                       {"id", "probe_menu_owner"},
                       {"item", "Refresh"},
                       {"path", {"Sort"}}}));
  expect_success(play(text_is("probe_status", "sort refresh")));
  expect_failure(play({{"op", "context_menu"}, {"id", "probe_menu_owner"}}),
                 "context_menu: needs `item_id:`, `item:` or `key:`", false);
}

TEST_F(ProbeScript, ToolbarAndApplicationMenuRunTheirCommands) {
  expect_success(play({{"op", "toolbar"}, {"item", "probe_tb"}}));
  expect_success(play(text_is("probe_status", "toolbar")));
  expect_success(play({{"op", "menu"}, {"item", "Say hello"}}));
  expect_success(play(text_is("probe_status", "hello from the menu")));
  expect_failure(play({{"op", "menu"}}), "menu: needs `id:`, `item:` or `key:`", false);
}

TEST_F(ProbeScript, FrameAndPixelOfTheRedSquare) {
  expect_success(play({{"op", "assert_visible"}, {"id", "probe_red"}}));
  const json frame =
      play({{"op", "assert_frame"}, {"id", "probe_red"}, {"width", 40}, {"height", 40}});
  EXPECT_EQ(frame.value("ok", false), true) << frame.dump();
  const json pixel = play(
      {{"op", "sample_pixel"}, {"id", "probe_red"}, {"x", 0.5}, {"y", 0.5}, {"color", "#ff0000"}});
  expect_success(pixel);
  EXPECT_FALSE(pixel.contains("data")) << "the pixel was read";
  expect_failure(
      play(
          {{"op", "sample_pixel"}, {"id", "probe_red"}, {"x", 0.5}, {"y", 0.5}, {"color", "#FFF"}}),
      R"(sample_pixel: "#FFF" is not #rrggbb)", false);
  expect_success(play({{"op", "assert_missing"}, {"id", "ghost"}}));
  expect_success(play({{"op", "assert_no_placeholders"}}));
}

TEST_F(ProbeScript, NativeAssertionsReadTheWidget) {
  const json label = play({{"op", "assert_native"}, {"id", "probe_button"}, {"enabled", true}});
  expect_success(label);
  expect_failure(play({{"op", "assert_native"}, {"id", "probe_button"}, {"text", "Pressed"}}),
                 "\"probe_button\": native text \"Press\" \xE2\x89\xA0 expected \"Pressed\"", true);
}

// The stand-in web view answers each evaluation a moment after it is asked. A step whose timeout
// (a microsecond) has passed by the time its first attempt answers is that one attempt, so the
// table's states are walked one attempt at a time: started, still pending, answered.
// "probe_web_log" counts the evaluations started and the answers given.
TEST_F(ProbeScript, WebEvalStartsPollsAndComparesTheEnginesAnswer) {
  int evaluations = 0;
  int answers = 0;
  const auto log_is = [&] {
    return text_is("probe_web_log", lumo::format("evals {} answers {}", evaluations, answers));
  };
  const auto once = [](json step) {
    step["op"] = "web_eval";
    step["timeout_secs"] = 1e-6;
    return play(step);
  };
  const std::string awaiting = R"(web_eval "probe_web": awaiting the engine)";
  // Starts an evaluation, waits for the engine's answer and answers the attempt that reads it.
  const auto answered = [&](const json& step) {
    expect_failure(once(step), awaiting, true);
    ++evaluations;
    ++answers;
    expect_success(play(log_is()));
    return once(step);
  };

  expect_failure(once({{"id", "probe_button"}, {"script", "1"}}),
                 R"(web_eval "probe_button": not a web view (or no webview piece registered )"
                 R"(an evaluator))",
                 false);
  expect_failure(once({{"id", "ghost"}, {"script", "1"}}), R"(no element "ghost")", true);
  expect_success(play(log_is()));

  // A JSON string is compared by its decoded text; the reply names the family it asserted on.
  const json title =
      answered({{"id", "probe_web"}, {"script", "document.title"}, {"text", "Probe \"page\" é"}});
  expect_success(title);
  EXPECT_EQ(title["id_evidence"].dump(), R"([{"class":"assertion","family":"probe_web"}])");
  struct Case {
    json step;
    std::optional<std::string> error;  // none: success
  };
  const Case cases[] = {
      {{{"id", "probe_web"}, {"script", "document.title"}, {"text", "Probe"}},
       R"(web_eval "probe_web": result "Probe \"page\" é", expected "Probe")"},
      {{{"id", "probe_web"}, {"script", "document.title"}, {"contains", "\"page\""}}, std::nullopt},
      // Any other JSON is compared as the engine wrote it: 42.0, not 42.
      {{{"id", "probe_web"}, {"script", "6 * 7"}, {"text", "42.0"}}, std::nullopt},
      {{{"id", "probe_web"}, {"script", "6 * 7"}, {"text", "42"}},
       R"(web_eval "probe_web": result "42.0", expected "42")"},
      {{{"id", "probe_web"}, {"script", "plain"}, {"contains", "text}"}},
       R"(web_eval "probe_web": result "plain {text" does not contain "text}")"},
      {{{"id", "probe_web"}, {"script", "nope"}, {"contains", "x"}},
       R"(web_eval "probe_web": ReferenceError: nope is not defined)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.step.dump());
    const json reply = answered(c.step);
    if (c.error) {
      expect_failure(reply, *c.error, true);
    } else {
      expect_success(reply);
    }
  }

  // An engine that never answers: the first attempt starts the evaluation, 25 polls find it
  // pending, the 26th gives it up, and the attempt after that starts it again.
  const json never = {{"id", "probe_web"}, {"script", "never"}};
  expect_failure(once(never), awaiting, true);
  ++evaluations;
  for (int poll = 1; poll <= 26; ++poll) {
    SCOPED_TRACE(poll);
    expect_failure(once(never), awaiting, true);
  }
  expect_success(play(log_is()));
  expect_failure(once(never), awaiting, true);
  ++evaluations;
  expect_success(play(log_is()));

  // With its own deadline the bridge polls until the answer is in; without an expectation the
  // step only observed the web view.
  expect_success(play({{"op", "web_eval"},
                       {"id", "probe_web"},
                       {"script", "6 * 7"},
                       {"text", "42.0"},
                       {"timeout_secs", 30}}));
  const json observed =
      play({{"op", "web_eval"}, {"id", "probe_web"}, {"script", "plain"}, {"timeout_secs", 30}});
  expect_success(observed);
  EXPECT_EQ(observed["id_evidence"].dump(), R"([{"class":"observed","family":"probe_web"}])");
}

// Each of these keeps failing, so the bridge retries it until the default 5 s deadline.
TEST_F(ProbeScript, FailingAssertionsAnswerTheirLastFailureAfterTheDeadline) {
  expect_failure(
      play({{"op", "assert_frame"}, {"id", "probe_red"}, {"width", 50}}),
      "\"probe_red\": Lumo width 40.0 \xE2\x89\xA0 50; native width 40.0 \xE2\x89\xA0 50", true);
  expect_failure(play({{"op", "sample_pixel"},
                       {"id", "probe_red"},
                       {"x", 0.5},
                       {"y", 0.5},
                       {"color", "#00ff00"}}),
                 "\"probe_red\" at (0.5, 0.5): #ff0000 \xE2\x89\xA0 #00ff00", true);
  expect_failure(play({{"op", "tap"}, {"id", "gh\"ost"}}), R"(no element "gh\"ost")", true);
}

// A modal confirmation open in the native dialog mode: the UI thread keeps serving steps, so the
// page under the dialog can still be read and driven.
TEST_F(ProbeScript, StepsRunWhileAModalDialogIsOpen) {
  expect_success(play({{"op", "tap"}, {"id", "probe_ask"}}));
  expect_success(play(text_is("probe_status", "asking")));
  expect_success(play({{"op", "input"}, {"id", "probe_field"}, {"text", "under the dialog"}}));
  expect_success(play(text_is("probe_echo", "echo under the dialog")));
  const json visible = play({{"op", "assert_visible"}, {"id", "probe_red"}});
  expect_success(visible);
  EXPECT_FALSE(visible.contains("main_thread_stalled"));
}

// The probe's page stack takes "inbox" and "archive"; its window (640 wide) is of the Medium
// width class, so a back step with nothing left to pop still succeeds there.
TEST_F(ProbeScript, RoutesDeepLinksAndBackFollowThePageStack) {
  expect_success(play({{"op", "navigate"}, {"route", "inbox"}}));
  expect_success(play({{"op", "assert_route"}, {"route", "inbox"}}));
  expect_success(play(text_is("probe_page", "page inbox")));
  // The part after "://" is the route; a link without a scheme is a route as a whole.
  expect_success(play({{"op", "deep_link"}, {"url", "probe://archive"}}));
  expect_success(play({{"op", "assert_route"}, {"route", "archive"}}));
  expect_success(play(text_is("probe_page", "page archive")));
  expect_success(play({{"op", "deep_link"}, {"url", "inbox"}}));
  expect_success(play({{"op", "assert_route"}, {"route", "inbox"}}));
  expect_success(play({{"op", "nav_back"}}));
  expect_success(play({{"op", "assert_route"}, {"route", "archive"}}));
  expect_success(play(text_is("probe_page", "page archive")));
  expect_failure(play({{"op", "assert_route"}, {"route", "inbox"}}),
                 R"(expected route "inbox", current Some("archive"))", true);
  // Refusals name what the driver sent: the route, or the whole link.
  expect_failure(play({{"op", "navigate"}, {"route", "nowhere"}}), R"(no route "nowhere")", true);
  expect_failure(play({{"op", "deep_link"}, {"url", "probe://nowhere"}}),
                 R"(no route for "probe://nowhere")", true);
  expect_success(play({{"op", "assert_route"}, {"route", "archive"}}));
  // Pop down to the home page; then nothing is left, and the Medium window lets it pass.
  expect_success(play({{"op", "nav_back"}}));
  expect_success(play({{"op", "nav_back"}}));
  expect_success(play(text_is("probe_page", "page home")));
  expect_success(play({{"op", "assert_route"}, {"route", ""}}));
  expect_success(play({{"op", "nav_back"}}));
  expect_success(play({{"op", "nav_back"}, {"native", true}}));
  expect_success(play(text_is("probe_page", "page home")));
}

// A probe of its own: windows open and close here, and the dialogs are scripted.
class ProbeWindows : public ::testing::Test {
 protected:
  void SetUp() override {
    app_ = ScriptDriver::launch(LUMO_SCRIPT_PROBE, "windows-token",
                                {{"LUMO_TEST_DIALOGS", "scripted"}, {"TMPDIR", "/var/probe-tmp"}});
    ASSERT_NE(app_, nullptr) << "the probe never accepted a connection";
    expect_success(app_->step({{"op", "wait_for"}, {"id", "probe_button"}, {"timeout_secs", 60}}));
  }
  json play(const json& step) { return app_->step(step); }

  // The screenshot's image decoded; fails the test when the reply carries none.
  static std::optional<DecodedImage> image_of(const json& reply) {
    if (!reply.contains("png_base64")) {
      ADD_FAILURE() << "no image in " << reply.dump();
      return std::nullopt;
    }
    const std::vector<std::uint8_t> bytes =
        ops::decode_base64(reply["png_base64"].get<std::string>());
    std::expected<DecodedImage, std::string> image = decode_png(bytes);
    if (!image) {
      ADD_FAILURE() << "the screenshot is not a PNG: " << image.error();
      return std::nullopt;
    }
    return std::move(*image);
  }
  static std::size_t pixels_of(const DecodedImage& image, std::array<std::uint8_t, 3> colour) {
    std::size_t count = 0;
    for (std::size_t i = 0; i + 3 < image.pixels.size(); i += 4) {
      if (image.pixels[i] == colour[0] && image.pixels[i + 1] == colour[1] &&
          image.pixels[i + 2] == colour[2]) {
        ++count;
      }
    }
    return count;
  }

  std::unique_ptr<ScriptDriver> app_;
};

// Keyboard focus follows the active window, which parallel tests on one display take from each
// other: the focus steps run with the display to themselves.
class RealInputProbeWindows : public ProbeWindows {};

TEST_F(ProbeWindows, ScreenshotsOfTheMainAndANamedWindow) {
  // Only the render checkpoint: its revision, no image.
  const json checkpoint = play({{"op", "screenshot"}, {"name", "s"}, {"in_process", false}});
  expect_success(checkpoint);
  EXPECT_TRUE(checkpoint.contains("capture_revision")) << checkpoint.dump();
  EXPECT_FALSE(checkpoint.contains("png_base64"));

  const json main_shot = play({{"op", "screenshot"}, {"name", "main"}});
  expect_success(main_shot);
  ASSERT_TRUE(main_shot.contains("capture_revision")) << main_shot.dump();
  EXPECT_GT(main_shot["capture_revision"].get<std::uint32_t>(),
            checkpoint["capture_revision"].get<std::uint32_t>());
  const std::optional<DecodedImage> main_image = image_of(main_shot);
  ASSERT_TRUE(main_image);
  // The whole window, header bar included: about 640 x 720, taller than wide.
  EXPECT_GE(main_image->width, 600u);
  EXPECT_LE(main_image->width, 660u);
  EXPECT_GT(main_image->height, main_image->width);
  // The 40 x 40 red square is in the picture (its edges blend into the background).
  EXPECT_GE(pixels_of(*main_image, {255, 0, 0}), 38u * 38u);

  expect_failure(play({{"op", "screenshot"}, {"name", "x"}, {"window", "probe_missing"}}),
                 R"(no window "probe_missing")", true);

  expect_success(play({{"op", "tap"}, {"id", "probe_window"}}));
  expect_success(play({{"op", "wait_for"}, {"id", "probe_extra_label"}}));
  const json extra_shot =
      play({{"op", "screenshot"}, {"name", "extra"}, {"window", "probe_extra"}});
  expect_success(extra_shot);
  const std::optional<DecodedImage> extra_image = image_of(extra_shot);
  ASSERT_TRUE(extra_image);
  // The second window's content: its one label, nothing of the main window's page.
  EXPECT_GT(extra_image->width, 0u);
  EXPECT_LE(extra_image->width, 320u);
  EXPECT_LE(extra_image->height, 200u);
  EXPECT_EQ(pixels_of(*extra_image, {255, 0, 0}), 0u) << "the main window was captured instead";
  std::size_t ink = 0;
  for (std::size_t i = 0; i + 3 < extra_image->pixels.size(); i += 4) {
    if (extra_image->pixels[i + 3] > 128 && extra_image->pixels[i] < 100) ++ink;
  }
  EXPECT_GT(ink, 10u) << "the label's text is not in the picture";
}

TEST_F(ProbeWindows, CloseWindowClosesTheNamedOneAndIgnoresUnknownNames) {
  expect_success(play({{"op", "tap"}, {"id", "probe_window"}}));
  expect_success(play({{"op", "wait_for"}, {"id", "probe_extra_label"}}));
  expect_success(play({{"op", "close_window"}, {"window", "not_open"}}));
  expect_success(play({{"op", "assert_visible"}, {"id", "probe_extra_label"}}));
  expect_success(play({{"op", "close_window"}, {"window", "probe_extra"}}));
  expect_success(play({{"op", "assert_missing"}, {"id", "probe_extra_label"}}));
  expect_success(play({{"op", "assert_visible"}, {"id", "probe_button"}}));
  // Without a name the launch window closes, and with it the application.
  expect_success(play({{"op", "close_window"}}));
  EXPECT_TRUE(
      lumo::testing::eventually([&] { return !app_->running(); }, std::chrono::seconds(60)));
}

TEST_F(ProbeWindows, ScriptedDialogsAreAssertedAndAnswered) {
  expect_success(play({{"op", "assert_not_presented"}}));
  expect_failure(play({{"op", "respond"}, {"button", 1}}), "no modal to respond to", true);
  expect_success(play({{"op", "tap"}, {"id", "probe_ask"}}));
  expect_success(play({{"op", "assert_presented"}}));
  expect_success(play({{"op", "assert_presented"}, {"title", "Go ahead?"}}));
  // Isolation marks around the expected title do not count.
  expect_success(play({{"op", "assert_presented"}, {"title", "\u2068Go ahead?\u2069"}}));
  expect_failure(play({{"op", "assert_presented"}, {"title", "\u2068Stop?\u2069"}}),
                 "modal title \"Go ahead?\" != expected \"\u2068Stop?\u2069\"", true);
  expect_failure(play({{"op", "assert_not_presented"}}), R"(unanswered presentation: "Go ahead?")",
                 true);
  // The mode stays while the dialog waits for its answer; restating it is fine.
  expect_failure(play({{"op", "dialog_mode"}, {"mode", "native"}}),
                 "answer pending dialogs with respond before changing dialog_mode", false);
  expect_success(play({{"op", "dialog_mode"}, {"mode", "scripted"}}));
  // Button 1 is the confirmation.
  expect_success(play({{"op", "respond"}, {"button", 1}}));
  expect_success(play(text_is("probe_status", "confirmed")));
  expect_success(play({{"op", "assert_not_presented"}}));
  // Dismissing wins over every other answer.
  expect_success(play({{"op", "tap"}, {"id", "probe_ask"}}));
  expect_success(play({{"op", "assert_presented"}, {"title", "Go ahead?"}}));
  expect_success(play({{"op", "respond"}, {"button", 1}, {"dismiss", true}}));
  expect_success(play(text_is("probe_status", "declined")));
  expect_failure(play({{"op", "assert_presented"}}), "no modal presented", true);
  expect_failure(play({{"op", "respond"}, {"button", -1}}), "no modal to respond to", true);
}

TEST_F(ProbeWindows, ScriptedAnswersCarryTextAndPaths) {
  expect_success(play({{"op", "tap"}, {"id", "probe_name"}}));
  expect_success(play({{"op", "assert_presented"}, {"title", "Your name"}}));
  expect_success(play({{"op", "respond"}, {"text", "Ada"}, {"button", 0}}));
  expect_success(play(text_is("probe_status", "name Ada")));
  // No field at all dismisses.
  expect_success(play({{"op", "tap"}, {"id", "probe_name"}}));
  expect_success(play({{"op", "respond"}}));
  expect_success(play(text_is("probe_status", "no name")));
  // A relative path is taken from the temporary directory, an absolute one as it is.
  expect_success(play({{"op", "tap"}, {"id", "probe_file"}}));
  expect_success(play({{"op", "assert_presented"}, {"title", "Pick a file"}}));
  expect_success(play({{"op", "respond"}, {"path", "notes.txt"}}));
  expect_success(play(text_is("probe_status", "file /var/probe-tmp/notes.txt")));
  expect_success(play({{"op", "tap"}, {"id", "probe_file"}}));
  expect_success(play({{"op", "respond"}, {"path", "/etc/hosts"}}));
  expect_success(play(text_is("probe_status", "file /etc/hosts")));
  expect_success(play({{"op", "assert_not_presented"}}));
}

TEST_F(RealInputProbeWindows, FocusMovesAndIsAsserted) {
  expect_success(play({{"op", "focus"}, {"id", "probe_field"}}));
  expect_success(play({{"op", "assert_focused"}, {"id", "probe_field"}}));
  expect_success(play({{"op", "assert_focused"}, {"id", "probe_button"}, {"focused", false}}));
  expect_failure(play({{"op", "assert_focused"}, {"id", "probe_button"}}),
                 R"("probe_button": expected focused=true, found focused=false)", true);
  expect_success(play({{"op", "focus"}, {"id", "probe_field"}, {"focused", false}}));
  expect_success(play({{"op", "assert_focused"}, {"id", "probe_field"}, {"focused", false}}));
  expect_failure(play({{"op", "focus"}, {"id", "ghost"}}), R"(no element "ghost")", true);
  // The GTK tree reads no native accessibility: the audit checks that the element is there.
  expect_success(play({{"op", "a11y_audit"}}));
  expect_success(play({{"op", "a11y_audit"}, {"id", "probe_button"}}));
  expect_failure(play({{"op", "a11y_audit"}, {"id", "ghost"}}), R"(a11y_audit: no element "ghost")",
                 true);
}

// The probe's window is 640 x 720: Medium by width and by height.
TEST_F(ProbeWindows, SizeClassesArePinnedReleasedAndCheckedAfterAResize) {
  expect_success(play({{"op", "resize"}, {"width", 620}, {"height", 700}}));
  expect_failure(play({{"op", "resize"}, {"width", 1000}, {"height", 700}}),
                 "resize to 1000x700 wants width Expanded, window reports Some(SizeClass { width: "
                 "Medium, height: Medium }) (a width within a few points of a breakpoint can fall "
                 "the other side of it once safe-area insets come out \xE2\x80\x94 aim for "
                 "mid-bucket)",
                 true);
  // Medium by width: an empty page stack has nothing to pop, and that passes.
  expect_success(play({{"op", "nav_back"}}));
  // Pinned to Compact, the same step fails; "auto" releases the pin.
  expect_success(play({{"op", "size_class"}, {"width", "compact"}, {"height", "medium"}}));
  expect_failure(play({{"op", "nav_back"}}), "nothing to pop", true);
  expect_success(play({{"op", "size_class"}, {"width", "auto"}, {"height", "bogus"}}));
  expect_success(play({{"op", "nav_back"}}));
  // A resize step releases a pin too, and without a height checks nothing more.
  expect_success(play({{"op", "size_class"}, {"width", "compact"}}));
  expect_success(play({{"op", "resize"}, {"width", 1000}}));
  expect_success(play({{"op", "nav_back"}}));
  // Names are exact; a refused name changes nothing and is not retried.
  expect_failure(
      play({{"op", "size_class"}, {"width", "Compact"}}),
      R"(size_class: unknown width "Compact" (auto|compact|medium|expanded|large|extra-large))",
      false);
  expect_failure(play({{"op", "size_class"}, {"width", "extra-large"}, {"height", "tall"}}),
                 R"(size_class: unknown height "tall" (compact|medium|expanded))", false);
  expect_success(play({{"op", "nav_back"}}));
}

TEST_F(ProbeScript, MalformedLinesGetTheirErrorAndTheConnectionGoesOn) {
  LineClient& c = app_->connection();
  ASSERT_TRUE(c.send_raw(R"({"token":"wrong","step":{"op":"tap","id":"probe_button"}})"
                         "\n"));
  EXPECT_EQ(c.read_line(),
            R"({"ok":false,"error":"bad token","retryable":false,"screenshot_unsupported":false})");
  ASSERT_TRUE(c.send_raw("\xff\xfe not text\n"));
  expect_failure(json::parse(*c.read_line()), "bad request: request line is not UTF-8", false);
  ASSERT_TRUE(c.send_raw("  \r\n"));
  const json blank = json::parse(*c.read_line());
  EXPECT_TRUE(blank["error"].get<std::string>().starts_with("bad request: ")) << blank.dump();
  ASSERT_TRUE(c.send_raw(R"({"token":"probe-token","step":{"op":"bogus","id":"x"}})"
                         "\n"));
  const json unknown = json::parse(*c.read_line());
  EXPECT_TRUE(unknown["error"].get<std::string>().starts_with("bad request: ")) << unknown.dump();
  ASSERT_TRUE(c.send_raw(std::string(10 * 1024 * 1024, 'x') + "\n"));
  expect_failure(json::parse(*c.read_line()), "bad request: line longer than 1048576 bytes", false);
  // Two requests in one write are answered in order.
  const std::string two =
      json({{"token", "probe-token"}, {"step", text_is("probe_red", "")}}).dump() + "\n" +
      json({{"token", "probe-token"}, {"step", {{"op", "assert_missing"}, {"id", "ghost"}}}})
          .dump() +
      "\n";
  ASSERT_TRUE(c.send_raw(two));
  expect_success(json::parse(*c.read_line()));
  expect_success(json::parse(*c.read_line()));
  EXPECT_TRUE(app_->running());
}

TEST(ShowcaseScript, AssertionsWaitForThePageToChange) {
  auto app = ScriptDriver::launch(LUMO_SHOWCASE_DEMO, "showcase");
  ASSERT_NE(app, nullptr);
  expect_success(app->step({{"op", "wait_for"}, {"id", "showcase_title"}, {"timeout_secs", 60}}));
  expect_success(app->step(text_is("showcase_title", "Pieces")));
  // The page switches its symbol every two seconds; the assertion waits for it.
  expect_success(app->step({{"op", "assert_text"},
                            {"id", "showcase_symbol"},
                            {"text", "Tracking ETH-USD"},
                            {"timeout_secs", 10}}));
  const json frame =
      app->step({{"op", "assert_frame"}, {"id", "showcase_gauge"}, {"width", 120}, {"height", 24}});
  EXPECT_EQ(frame.value("ok", false), true) << frame.dump();
  expect_success(app->step({{"op", "wait_idle"}}));
}

#ifdef LUMO_TICKORA_BIN
// The application's own declarations reach the driver: the catalog lists them, and a step on one
// of its ids is attributed to that family.
TEST(TickoraScript, CatalogListsTheDeclaredIdsAndStepsCarryTheirFamily) {
  auto app = ScriptDriver::launch(LUMO_TICKORA_BIN, "tickora");
  ASSERT_NE(app, nullptr);
  // Each wait_idle waits up to 5 s for the first window; a slow start may need a few.
  json idle;
  for (int attempt = 0; attempt < 12; ++attempt) {
    idle = app->step({{"op", "wait_idle"}});
    if (idle.value("error", std::string()) != "the app is still starting") break;
  }
  expect_success(idle);
  const json catalog = app->step({{"op", "id_catalog"}});
  expect_success(catalog);
  ASSERT_TRUE(catalog.contains("data"));
  EXPECT_EQ(catalog["data"]["schema_version"], 1);
  bool found = false;
  for (const json& entry : catalog["data"]["declarations"]) {
    if (entry["family"] == "wl_row") {
      found = true;
      EXPECT_EQ(entry["keyed"], true);
      EXPECT_EQ(entry["package"], "tickora");
    }
  }
  EXPECT_TRUE(found) << catalog.dump();
  // The pages are not built yet: the chart is missing, and that is negative evidence.
  const json missing = app->step({{"op", "assert_missing"}, {"id", "price_chart"}});
  expect_success(missing);
  EXPECT_EQ(missing["id_evidence"].dump(), R"([{"class":"negative","family":"price_chart"}])");
}

// The application with its demo data, its own preference folder and English texts, once its
// watchlist shows SPY.
std::unique_ptr<ScriptDriver> launch_tickora_demo(const lumo::testing::TempDir& home) {
  auto app = ScriptDriver::launch(LUMO_TICKORA_BIN, "tickora-demo",
                                  {{"TICKORA_DEMO", "1"},
                                   {"TICKORA_MOCK", ""},
                                   {"LUMO_LOCALE", "en"},
                                   {"LUMO_SCRIPT", "1"},
                                   {"LUMO_ASSET_ROOT", TICKORA_ASSET_DIR},
                                   {"LUMO_PREFS_DIR", (home.path() / "prefs").string()},
                                   {"LUMO_DATA_DIR", (home.path() / "data").string()},
                                   {"LUMO_CACHE_DIR", (home.path() / "cache").string()}});
  if (app == nullptr) return nullptr;
  const json ready = app->step({{"op", "wait_for"}, {"id", "wl_row:SPY"}, {"timeout_secs", 60}});
  EXPECT_EQ(ready.value("ok", false), true) << ready.dump();
  return app;
}

// An element's rectangle on both sides, read from the failure of an assert_frame that expects an
// impossible one: "Lumo width 394.0 ≠ -1; ...; native y 107.0 ≠ -100000".
struct Sides {
  std::map<std::string, double> lumo, native;
};
Sides frame_sides(ScriptDriver& app, const std::string& id) {
  const json reply = app.step({{"op", "assert_frame"},
                               {"id", id},
                               {"width", -1},
                               {"height", -1},
                               {"x", -100000},
                               {"y", -100000}});
  Sides sides;
  const std::string error = reply.value("error", std::string());
  for (std::size_t at = error.find(": ") + 2; at != std::string::npos && at < error.size();) {
    const std::size_t end = error.find("; ", at);
    const std::string entry = error.substr(at, end == std::string::npos ? end : end - at);
    char side[16] = {}, name[16] = {};
    double value = 0;
    if (std::sscanf(entry.c_str(), "%15s %15s %lf", side, name, &value) == 3) {
      (std::string_view(side) == "Lumo" ? sides.lumo : sides.native)[name] = value;
    }
    at = end == std::string::npos ? end : end + 2;
  }
  return sides;
}

// Keeps a capture for a person to look at, in the build's PNG folder.
void save_png(const std::string& name, const std::vector<std::uint8_t>& bytes) {
  std::filesystem::create_directories(LUMO_TEST_PNG_DIR);
  std::ofstream out(std::filesystem::path(LUMO_TEST_PNG_DIR) / (name + ".png"), std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

std::string hex_colour(const std::array<std::uint8_t, 4>& pixel) {
  return lumo::format("#{:02x}{:02x}{:02x}", pixel[0], pixel[1], pixel[2]);
}

// An element inside a page (the demo notice, in the watchlist's scroll view beside the sidebar):
// its frame is in the window's coordinates, as the toolkit's own bounds are, and sample_pixel reads
// the pixel that the window's screenshot shows there.
TEST(TickoraScript, FramesAndPixelsAreInTheWindowsCoordinates) {
  lumo::testing::TempDir home("tickora-frames");
  auto app = launch_tickora_demo(home);
  ASSERT_NE(app, nullptr);
  const Sides root = frame_sides(*app, "nav");
  const Sides notice = frame_sides(*app, "demo_notice");
  for (const char* name : {"x", "y", "width", "height"}) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(notice.lumo.contains(name) && notice.native.contains(name));
    EXPECT_NEAR(notice.lumo.at(name), notice.native.at(name), 1.0);
  }
  EXPECT_GT(notice.native.at("x"), 200) << "right of the sidebar";
  // The same place in the screenshot: the capture holds the header bar above the content.
  const json shot = app->step({{"op", "screenshot"}, {"name", "frames"}, {"in_process", true}});
  ASSERT_TRUE(shot.contains("png_base64")) << shot.dump().substr(0, 300);
  const auto image = decode_png(ops::decode_base64(shot["png_base64"].get<std::string>()));
  ASSERT_TRUE(image) << image.error();
  ASSERT_NEAR(image->width, root.native.at("width"), 1.0) << "a capture at scale 1";
  const double top = image->height - root.native.at("height");
  const auto at = [&](double fx, double fy) {
    return sample_rgba(
        *image, static_cast<std::uint64_t>(notice.native.at("x") + fx * notice.native.at("width")),
        static_cast<std::uint64_t>(top + notice.native.at("y") + fy * notice.native.at("height")));
  };
  const auto shown = at(0.02, 0.5);
  const auto sidebar = sample_rgba(*image, 20, image->height - 20);
  ASSERT_TRUE(shown && sidebar);
  ASSERT_NE(hex_colour(*shown), hex_colour(*sidebar)) << "the notice stands out of the sidebar";
  const json same = app->step({{"op", "sample_pixel"},
                               {"id", "demo_notice"},
                               {"x", 0.02},
                               {"y", 0.5},
                               {"color", hex_colour(*shown)},
                               {"tolerance", 3}});
  EXPECT_EQ(same.value("ok", false), true) << same.dump();
  const json other = app->step({{"op", "sample_pixel"},
                                {"id", "demo_notice"},
                                {"x", 0.02},
                                {"y", 0.5},
                                {"color", hex_colour(*sidebar)},
                                {"tolerance", 0}});
  EXPECT_EQ(other.value("ok", true), false);
  EXPECT_NE(other.value("error", std::string()).find(hex_colour(*shown).substr(1)),
            std::string::npos)
      << other.dump();
}

// What the input step types shows in the Ticker field as a person's typing would: the entry's
// own text is the typed one, and the screenshot shows it where the placeholder was. Add then takes
// it and empties the entry again.
TEST(TickoraScript, InputShowsItsTextInTheEntry) {
  lumo::testing::TempDir home("tickora-input");
  auto app = launch_tickora_demo(home);
  ASSERT_NE(app, nullptr);
  expect_success(app->step({{"op", "navigate"}, {"route", "manage"}}));
  expect_success(app->step({{"op", "wait_for"}, {"id", "sym_field"}, {"timeout_secs", 30}}));
  const auto field_pixels = [&](const std::string& name) -> std::optional<DecodedImage> {
    const Sides root = frame_sides(*app, "nav");
    const Sides field = frame_sides(*app, "sym_field");
    const json shot = app->step({{"op", "screenshot"}, {"name", name}, {"in_process", true}});
    if (!shot.contains("png_base64") || !field.native.contains("height")) {
      ADD_FAILURE() << shot.dump().substr(0, 300);
      return std::nullopt;
    }
    const std::vector<std::uint8_t> bytes =
        ops::decode_base64(shot["png_base64"].get<std::string>());
    save_png(name, bytes);
    const auto image = decode_png(bytes);
    if (!image) {
      ADD_FAILURE() << image.error();
      return std::nullopt;
    }
    // The entry's rectangle, below the header bar the capture holds above the content.
    const auto top = static_cast<std::uint64_t>(image->height - root.native.at("height"));
    DecodedImage crop;
    crop.width = static_cast<std::uint32_t>(field.native.at("width"));
    crop.height = static_cast<std::uint32_t>(field.native.at("height"));
    for (std::uint32_t y = 0; y < crop.height; ++y) {
      for (std::uint32_t x = 0; x < crop.width; ++x) {
        const auto pixel = sample_rgba(*image, static_cast<std::uint64_t>(field.native.at("x")) + x,
                                       top + static_cast<std::uint64_t>(field.native.at("y")) + y);
        if (!pixel) {
          ADD_FAILURE() << "the entry lies outside the capture";
          return std::nullopt;
        }
        crop.pixels.insert(crop.pixels.end(), pixel->begin(), pixel->end());
      }
    }
    return crop;
  };
  expect_success(app->step({{"op", "assert_native"}, {"id", "sym_field"}, {"text", ""}}));
  const std::optional<DecodedImage> empty = field_pixels("input_placeholder");
  ASSERT_TRUE(empty);

  expect_success(app->step({{"op", "input"}, {"id", "sym_field"}, {"text", "WMW"}}));
  expect_success(app->step({{"op", "assert_native"}, {"id", "sym_field"}, {"text", "WMW"}}));
  const std::optional<DecodedImage> typed = field_pixels("input_typed");
  ASSERT_TRUE(typed);
  EXPECT_NE(empty->pixels, typed->pixels) << "the entry still shows what it showed empty";
  // Typed text is drawn in the full text colour, the placeholder dimmed: the darkest pixel of the
  // entry is darker with the text.
  const auto darkest = [](const DecodedImage& image) {
    int least = 255 * 3;
    for (std::size_t i = 0; i + 3 < image.pixels.size(); i += 4) {
      least = std::min(least, image.pixels[i] + image.pixels[i + 1] + image.pixels[i + 2]);
    }
    return least;
  };
  EXPECT_LT(darkest(*typed) + 60, darkest(*empty));

  expect_success(app->step({{"op", "tap"}, {"id", "sym_add"}}));
  expect_success(app->step({{"op", "wait_for"}, {"id", "sym_row:WMW"}, {"timeout_secs", 30}}));
  expect_success(app->step({{"op", "assert_native"}, {"id", "sym_field"}, {"text", ""}}));
}

// The about dialog, which the application shows itself and nothing awaits, counts as presented
// while it covers the window, and a response closes it.
TEST(TickoraScript, TheAboutDialogIsPresentedUntilDismissed) {
  lumo::testing::TempDir home("tickora-about");
  auto app = launch_tickora_demo(home);
  ASSERT_NE(app, nullptr);
  expect_success(app->step({{"op", "assert_not_presented"}}));
  expect_success(app->step({{"op", "menu"}, {"key", "lumo_about"}}));
  expect_success(app->step({{"op", "assert_presented"}}));
  expect_success(app->step({{"op", "assert_presented"}, {"title", "About"}}));
  expect_success(app->step({{"op", "respond"}, {"dismiss", true}}));
  expect_success(app->step({{"op", "assert_not_presented"}}));
  const json gone = app->step({{"op", "respond"}, {"dismiss", true}});
  EXPECT_EQ(gone.value("error", std::string()), "no modal to respond to") << gone.dump();
}
#endif

}  // namespace
}  // namespace lumo::script::testing
