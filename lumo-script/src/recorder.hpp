#pragma once
// Recording of what a person does: the dispatched events and route changes that correspond to a
// step kind become steps, printed one line each and, while recording, kept as a script document
// rewritten to the file named by LUMO_RECORD after every change. UI thread only.

#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lumo/core/event_payload.hpp"
#include "lumo/script/host.hpp"

namespace lumo::script::recorder {

// What stands in for the text typed into a secure field: the recorder never keeps the secret.
inline constexpr std::string_view kSecretPlaceholder =
    "\xE2\x80\xA2\xE2\x80\xA2\xE2\x80\xA2\xE2\x80\xA2\xE2\x80\xA2\xE2\x80\xA2\xE2\x80\xA2\xE2\x80"
    "\xA2";

// The observers, as the element tree and the navigation state call them.
void on_recorded_event(std::uint64_t target, const core::EventPayload& payload);
void on_recorded_route(const std::string& route, const std::optional<std::string>& label);

// Turns on action logging (print only) and installs the observers.
void start_action_logging();

// The step a dispatched event stands for on an element (none for the kinds not recorded). A
// secure field's text is replaced by the placeholder.
[[nodiscard]] std::optional<Step> step_for_event(std::string id, const core::EventPayload& payload,
                                                 bool secure);
// The printed line without its line feed: prefix, step text, and the label in quotes.
[[nodiscard]] std::string step_line(const Step& step, const std::optional<std::string>& label,
                                    bool recording);
// The script document of the steps with each labelled step's id or route line commented.
[[nodiscard]] std::string write_recorded_steps(
    const std::vector<Step>& steps, const std::vector<std::optional<std::string>>& labels);
// Replaces the file's content with the text: written to a fresh temporary sibling created for the
// user alone (never through a link), then renamed over the path, so a link at the path is replaced,
// not followed. The error names the path and the reason.
[[nodiscard]] std::expected<void, std::string> replace_file(const std::string& path,
                                                            std::string_view text);

// Test support: the recorded steps and labels, the printed lines instead of standard output, and
// a fresh state.
[[nodiscard]] std::vector<Step> recorded_steps();
[[nodiscard]] std::vector<std::optional<std::string>> recorded_labels();
void set_output_for_testing(std::function<void(std::string_view)> output);
void reset_for_testing();

}  // namespace lumo::script::recorder
