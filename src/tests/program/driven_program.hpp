#pragma once
// Steps the program tests take through the built program's automation host.
//
//   auto app = ScriptDriver::launch(TICKORA_BIN, "name", vars);
//   ASSERT_TRUE(wait_until_started(*app));
//   const std::optional<std::string> price = shown_text(*app, "wl_price:SPY");

#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "script_driver.hpp"

namespace tickora {

// Waits for the first window and the content that follows its first frame; false when the program
// stopped answering or kept starting for 24 step deadlines.
inline bool wait_until_started(lumo::script::testing::ScriptDriver& app) {
  for (int attempt = 0; attempt < 24; ++attempt) {
    const nlohmann::json idle = app.step({{"op", "wait_idle"}});
    if (idle.value("ok", false)) return true;
    if (idle.value("error", std::string()) != "the app is still starting") return false;
  }
  return false;
}

// The text an element shows, read through a text assertion that cannot hold (its failure names
// what it found); none when the element is not on screen within the step's deadline.
inline std::optional<std::string> shown_text(lumo::script::testing::ScriptDriver& app,
                                             const std::string& id) {
  const auto read = [&](const nlohmann::json& step) -> std::optional<std::string> {
    const nlohmann::json reply = app.step(step);
    const std::string error = reply.value("error", std::string());
    const std::size_t found = error.find(", found \"");
    if (found == std::string::npos) return std::nullopt;
    std::string text = error.substr(found + 9);
    if (!text.empty() && text.back() == '"') text.pop_back();
    return text;
  };
  // An assertion is tried again until its deadline: an element already on screen is read once,
  // with a deadline of a millisecond; only one not there yet is waited for.
  const nlohmann::json assertion = {{"op", "assert_text"}, {"id", id}, {"text", "\x01"}};
  nlohmann::json at_once = assertion;
  at_once["timeout_secs"] = 0.001;
  if (std::optional<std::string> text = read(at_once)) return text;
  return read(assertion);
}

}  // namespace tickora
