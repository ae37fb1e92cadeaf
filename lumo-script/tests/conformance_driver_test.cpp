// Conformance runs over the protocol against real programs: the probe, which registers a test of
// each outcome, and the application, which registers none. Listings and reports are read field by
// field.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "lumo/testing/temp_dir.hpp"
#include "operations.hpp"
#include "png.hpp"
#include "script_driver.hpp"

namespace lumo::script::testing {
namespace {

using nlohmann::json;

std::unique_ptr<ScriptDriver> launch_probe(
    std::vector<std::pair<std::string, std::string>> env = {}) {
  auto app = ScriptDriver::launch(LUMO_SCRIPT_PROBE, "conformance", std::move(env));
  if (app == nullptr) return nullptr;
  const json ready = app->step({{"op", "wait_for"}, {"id", "probe_button"}, {"timeout_secs", 60}});
  EXPECT_EQ(ready.value("ok", false), true) << ready.dump();
  return app;
}

// Starts a run and collects its report in one request that waits up to a minute.
json run_and_report(ScriptDriver& app, json run) {
  run["op"] = "run_tests";
  run["timeout_secs"] = 60;
  const json reply = app.step(run);
  EXPECT_EQ(reply.value("ok", false), true) << reply.dump();
  return reply.value("data", json());
}

std::map<std::string, json> by_name(const json& report) {
  std::map<std::string, json> tests;
  for (const json& test : report["tests"]) tests[test["name"].get<std::string>()] = test;
  return tests;
}

void expect_caps(const json& report) {
  ASSERT_TRUE(report["caps"].is_object());
  EXPECT_EQ(report["caps"].size(), 90U);
  for (const auto& [name, code] : report["caps"].items()) {
    EXPECT_TRUE(code == "N" || code == "E" || code == "-") << name << " " << code;
  }
  EXPECT_EQ(report["caps"]["SearchField"], "N");
  EXPECT_EQ(report["caps"]["Lottie"], "-");
  // Supported with limitations: a test that needs it still runs.
  EXPECT_EQ(report["caps"]["ListSections"], "E");
}

TEST(ProbeConformance, ListsTheRegisteredTestsInNameOrder) {
  auto app = launch_probe();
  ASSERT_NE(app, nullptr);
  const json listing = app->step({{"op", "tests"}});
  ASSERT_EQ(listing.value("ok", false), true) << listing.dump();
  std::vector<std::string> names;
  for (const json& entry : listing["data"]) names.push_back(entry["name"].get<std::string>());
  EXPECT_EQ(names,
            (std::vector<std::string>{"headless-passes", "input-echoes", "mount-shots",
                                      "needs-check", "needs-lottie", "not-a-number", "own-failure",
                                      "panics", "sleeps-too-long", "status-mismatch"}));
  EXPECT_EQ(
      listing["data"][4].dump(),
      R"({"kind":"gui","name":"needs-lottie","proves":[],"requires":["SearchField","Lottie"]})");
  EXPECT_EQ(listing["data"][0].dump(),
            R"({"kind":"headless","name":"headless-passes","proves":[],"requires":[]})");
  // Listing starts no run. A request whose deadline ends before the run does answers that the
  // run goes on; a later one collects the report.
  const json started =
      app->step({{"op", "run_tests"}, {"filter", {"status-mismatch"}}, {"timeout_secs", 0.05}});
  EXPECT_EQ(started.value("error", std::string()), "tests running") << started.dump();
  EXPECT_EQ(started.value("retryable", false), true);
  const json listed_meanwhile = app->step({{"op", "tests"}});
  EXPECT_EQ(listed_meanwhile["data"].size(), 10U);
  const json collected = app->step({{"op", "run_tests"}, {"timeout_secs", 60}});
  ASSERT_EQ(collected.value("ok", false), true) << collected.dump().substr(0, 400);
  ASSERT_EQ(collected["data"]["tests"].size(), 1U);
  EXPECT_EQ(collected["data"]["tests"][0]["name"], "status-mismatch");
}

TEST(ProbeConformance, RunReportsEachVerdictWithItsMessageOrReason) {
  auto app = launch_probe();
  ASSERT_NE(app, nullptr);
  const json report = run_and_report(*app, json::object());
  SCOPED_TRACE(report.dump().substr(0, 4000));
  expect_caps(report);
  std::map<std::string, json> tests = by_name(report);
  ASSERT_EQ(tests.size(), 10U);
  // Run order is name order.
  EXPECT_EQ(report["tests"][0]["name"], "headless-passes");
  EXPECT_EQ(report["tests"][9]["name"], "status-mismatch");

  const json& pass = tests["headless-passes"];
  EXPECT_EQ(pass["verdict"], "pass");
  EXPECT_EQ(pass["kind"], "headless");
  EXPECT_FALSE(pass.contains("message") || pass.contains("reason") ||
               pass.contains("native_unread"));
  EXPECT_EQ(pass["shots"], json::array());

  // A passing UI test keeps no shots under the default on-failure policy.
  const json& typed = tests["input-echoes"];
  EXPECT_EQ(typed["verdict"], "pass") << typed.dump();
  EXPECT_EQ(typed["kind"], "gui");
  EXPECT_EQ(typed["proves"], json::array({"kind:lumo.label"}));
  EXPECT_EQ(typed["shots"], json::array());

  struct Skip {
    std::string name, reason;
  };
  for (const Skip& s : {Skip{"needs-lottie", "Cap::Lottie is Unsupported on this toolkit"},
                        Skip{"needs-check", "Teleport is Unsupported on this toolkit"}}) {
    SCOPED_TRACE(s.name);
    EXPECT_EQ(tests[s.name]["verdict"], "skip");
    EXPECT_EQ(tests[s.name]["reason"], s.reason);
    EXPECT_EQ(tests[s.name]["ms"], 0);
    EXPECT_FALSE(tests[s.name].contains("message"));
  }

  struct Fail {
    std::string name, message_prefix;
  };
  for (const Fail& f :
       {Fail{"own-failure", "the square should have been blue"},
        Fail{"panics", "panicked: probe: the body gave up"},
        Fail{"sleeps-too-long", "timed out after 0.5 s"},
        Fail{"not-a-number", "set_value probe_field: invalid type: unit value, expected"},
        Fail{"status-mismatch", "assert_text probe_status: "}}) {
    SCOPED_TRACE(f.name);
    const json& test = tests[f.name];
    EXPECT_EQ(test["verdict"], "fail");
    EXPECT_FALSE(test.contains("reason"));
    ASSERT_TRUE(test.contains("message"));
    EXPECT_TRUE(test["message"].get<std::string>().starts_with(f.message_prefix)) << test.dump();
  }
  // The failing assertion was retried for five seconds before it gave up.
  EXPECT_GE(tests["status-mismatch"]["ms"].get<std::uint64_t>(), 5000U);
  EXPECT_LT(tests["sleeps-too-long"]["ms"].get<std::uint64_t>(), 5000U);

  // A failed UI test lists its own shot and the one taken after the failure; the shot records
  // carry decodable PNGs of the probe's window.
  EXPECT_EQ(tests["status-mismatch"]["shots"], json::array({"before", "failed"}));
  std::vector<std::string> shot_names;
  for (const json& shot : report["shots"]) {
    shot_names.push_back(shot["test"].get<std::string>() + "/" + shot["name"].get<std::string>());
    const std::expected<DecodedImage, std::string> image =
        decode_png(ops::decode_base64(shot["png_base64"].get<std::string>()));
    ASSERT_TRUE(image.has_value()) << image.error();
    EXPECT_GT(image->width, 100U);
  }
  EXPECT_NE(std::ranges::find(shot_names, "status-mismatch/failed"), shot_names.end());
  EXPECT_NE(std::ranges::find(shot_names, "status-mismatch/before"), shot_names.end());

  // The report was collected, so the slot is empty: the next run_tests starts a new run.
  const json again =
      app->step({{"op", "run_tests"}, {"filter", {"status-mismatch"}}, {"timeout_secs", 0.05}});
  EXPECT_EQ(again.value("error", std::string()), "tests running") << again.dump().substr(0, 400);
}

TEST(ProbeConformance, FilterAndAlwaysPolicyKeepEveryShot) {
  auto app = launch_probe();
  ASSERT_NE(app, nullptr);
  const json report =
      run_and_report(*app, {{"filter", {"mount-*", "input-echoes"}}, {"shots", "always"}});
  std::map<std::string, json> tests = by_name(report);
  ASSERT_EQ(tests.size(), 2U) << report.dump().substr(0, 2000);
  EXPECT_EQ(tests["mount-shots"]["verdict"], "pass");
  EXPECT_EQ(tests["mount-shots"]["shots"], json::array({"mounted"}));
  EXPECT_EQ(tests["input-echoes"]["shots"], json::array({"typed"}));
  ASSERT_EQ(report["shots"].size(), 2U);
  EXPECT_EQ(report["shots"][0]["test"], "input-echoes");
  EXPECT_EQ(report["shots"][1]["name"], "mounted");
  // Never: a failing test takes no shot after its failure and keeps none.
  const json never = run_and_report(*app, {{"filter", {"status-mismatch"}}, {"shots", "never"}});
  EXPECT_EQ(never["shots"], json::array());
  EXPECT_EQ(never["tests"][0]["shots"], json::array());
  EXPECT_EQ(never["tests"][0]["verdict"], "fail");
}

TEST(ProbeConformance, UiTestsFailWithoutATestHostAndHeadlessOnesRun) {
  auto app = launch_probe({{"PROBE_NO_TEST_HOST", "1"}});
  ASSERT_NE(app, nullptr);
  const json report = run_and_report(*app, {{"filter", {"mount-shots", "headless-passes"}}});
  std::map<std::string, json> tests = by_name(report);
  EXPECT_EQ(tests["headless-passes"]["verdict"], "pass");
  EXPECT_EQ(tests["mount-shots"]["verdict"], "fail");
  EXPECT_EQ(tests["mount-shots"]["message"],
            "the app shows no test host: root its test build in `lumo::test_host(..)` "
            "(docs/testing.md)");
}

#ifdef LUMO_TICKORA_BIN
TEST(TickoraConformance, NoTestsListedAndAReportOfCapabilitiesOnly) {
  auto app = ScriptDriver::launch(LUMO_TICKORA_BIN, "tickora-conformance");
  ASSERT_NE(app, nullptr);
  json listing;
  for (int attempt = 0; attempt < 12; ++attempt) {
    listing = app->step({{"op", "tests"}});
    if (listing.value("error", std::string()) != "the app is still starting") break;
  }
  ASSERT_EQ(listing.value("ok", false), true) << listing.dump();
  EXPECT_EQ(listing["data"], json::array());
  const json report = run_and_report(*app, json::object());
  expect_caps(report);
  EXPECT_EQ(report["tests"], json::array());
  EXPECT_EQ(report["shots"], json::array());
  EXPECT_EQ(report.dump().find(R"({"caps":{"Animation":)"), 0U) << report.dump().substr(0, 200);
}
#endif

#ifdef LUMO_TICKORA_TEST_BIN
// The application's test build: its tests are listed, and a run through the protocol passes every
// one of them against the real window (demo data, English, a preference folder of its own).
TEST(TickoraConformance, TheTestBuildRunsItsTestsAndEveryOnePasses) {
  lumo::testing::TempDir home("tickora-conformance");
  auto app = ScriptDriver::launch(LUMO_TICKORA_TEST_BIN, "tickora-tests",
                                  {{"TICKORA_DEMO", "1"},
                                   {"TICKORA_MOCK", ""},
                                   {"LUMO_LOCALE", "en"},
                                   {"LUMO_SCRIPT", "1"},
                                   {"LUMO_ASSET_ROOT", TICKORA_ASSET_DIR},
                                   {"LUMO_PREFS_DIR", (home.path() / "prefs").string()},
                                   {"LUMO_DATA_DIR", (home.path() / "data").string()},
                                   {"LUMO_CACHE_DIR", (home.path() / "cache").string()}});
  ASSERT_NE(app, nullptr);
  const json ready = app->step({{"op", "wait_for"}, {"id", "wl_row:SPY"}, {"timeout_secs", 60}});
  ASSERT_EQ(ready.value("ok", false), true) << ready.dump();
  const json listing = app->step({{"op", "tests"}});
  ASSERT_EQ(listing.value("ok", false), true) << listing.dump();
  std::vector<std::string> names;
  for (const json& test : listing["data"]) {
    names.push_back(test["name"].get<std::string>());
    EXPECT_EQ(test["kind"], "gui");
  }
  EXPECT_EQ(names, (std::vector<std::string>{
                       "manage-adds-and-removes-a-symbol", "settings-theme-changes-the-colours",
                       "symbol-detail-and-its-ranges", "watchlist-shows-the-demo-quotes"}));
  json run = {{"op", "run_tests"}, {"shots", "always"}, {"timeout_secs", 240}};
  const json reply = app->step(run);
  ASSERT_EQ(reply.value("ok", false), true) << reply.dump().substr(0, 2000);
  const json& report = reply["data"];
  ASSERT_EQ(report["tests"].size(), names.size());
  for (const json& test : report["tests"]) {
    SCOPED_TRACE(test["name"].get<std::string>());
    EXPECT_EQ(test["verdict"], "pass") << test.dump();
  }
  // The shots are real captures of the window.
  const std::map<std::string, json> tests = by_name(report);
  EXPECT_EQ(tests.at("watchlist-shows-the-demo-quotes")["shots"], json::array({"watchlist"}));
  for (const json& shot : report["shots"]) {
    const std::vector<std::uint8_t> png = ops::decode_base64(shot["png_base64"].get<std::string>());
    const auto image = decode_png(png);
    ASSERT_TRUE(image) << shot["name"] << ": " << image.error();
    EXPECT_GE(image->width, 900U) << shot["name"];
  }
  // The test host brought the application back to its watchlist after the last test.
  const json route = app->step({{"op", "assert_route"}, {"route", "watchlist"}});
  EXPECT_EQ(route.value("ok", false), true) << route.dump();
}
#endif

}  // namespace
}  // namespace lumo::script::testing
