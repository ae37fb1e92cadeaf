// The conformance report and the test listing as JSON values. nlohmann's objects keep their
// members in byte order of the names, so every object comes out sorted on the wire.
#include <exception>

#include "lumo/script/conformance.hpp"

namespace lumo::script::conformance {
namespace {

using nlohmann::json;

// The six members set here are present for every test, while message, reason and native_unread
// appear only when they hold something, so a reader must take a missing member as "none".
json test_to_json(const TestResult& result) {
  json object = {{"kind", result.kind},     {"ms", result.ms},       {"name", result.name},
                 {"proves", result.proves}, {"shots", result.shots}, {"verdict", result.verdict}};
  if (result.message) object["message"] = *result.message;
  if (result.reason) object["reason"] = *result.reason;
  if (!result.native_unread.empty()) object["native_unread"] = result.native_unread;
  return object;
}

}  // namespace

// An exception thrown while the values are built is returned as its text. nlohmann checks text for
// valid UTF-8 only when a value is dumped, so that error would arise at the dump and not here.
std::expected<json, std::string> report_to_json(const TestReport& report) {
  try {
    // Started as an explicit object, as the lists below are started as arrays, so that an empty
    // report gives {} and [] instead of null.
    json caps = json::object();
    for (const auto& [name, code] : report.caps) caps[name] = code;
    json shots = json::array();
    for (const ShotRecord& shot : report.shots) {
      shots.push_back({{"name", shot.name}, {"png_base64", shot.png_base64}, {"test", shot.test}});
    }
    json tests = json::array();
    for (const TestResult& result : report.tests) tests.push_back(test_to_json(result));
    return json{
        {"caps", std::move(caps)}, {"shots", std::move(shots)}, {"tests", std::move(tests)}};
  } catch (const std::exception& e) {
    return std::unexpected(std::string(e.what()));
  }
}

json test_listing_to_json(const core::conformance::TestRecord& test) {
  json requires_names = json::array();
  for (core::Cap cap : test.required_caps) requires_names.push_back(capability_name(cap));
  // Any kind other than Headless is listed as "gui".
  return {{"kind", test.kind == core::conformance::TestKind::Headless ? "headless" : "gui"},
          {"name", test.name},
          {"proves", test.claims},
          {"requires", std::move(requires_names)}};
}

}  // namespace lumo::script::conformance
