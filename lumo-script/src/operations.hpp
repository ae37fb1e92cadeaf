#pragma once
// The step executor's shared operations: element lookup, the settle and frame checks, message
// texts, the quoted form of texts in failure messages, and the small value builders the steps use.
// All of them run on the UI thread.

#include <array>
#include <cstdint>
#include <expected>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "lumo/core/app/appearance.hpp"
#include "lumo/core/event_payload.hpp"
#include "lumo/core/layout.hpp"
#include "lumo/core/model/piece_ops.hpp"
#include "lumo/core/node_id.hpp"
#include "lumo/core/props.hpp"
#include "lumo/script/host.hpp"

namespace lumo::script::ops {

template <class T>
using Outcome = std::expected<T, Reply>;

[[nodiscard]] inline Reply fail(std::string error, bool retryable) {
  return Reply::failure(std::move(error), retryable);
}
[[nodiscard]] inline Reply fail_fast_retry(std::string error) {
  Reply reply = Reply::failure(std::move(error), true);
  reply.fast_retry = true;
  return reply;
}

// The text between double quotes with \" \\ \t \r \n \0 and \u{..} for other controls.
[[nodiscard]] std::string quote_text(std::string_view text);
// ["a", "b"]; an empty list is [].
[[nodiscard]] std::string quoted_list(std::span<const std::string> texts);

// "no element {}" (retryable) when no node carries the id.
[[nodiscard]] Outcome<core::NodeId> find_element(std::string_view id);
// The node's value record; "no element {}" or "element vanished", both retryable.
[[nodiscard]] Outcome<core::NodeValue> element_value(std::string_view id);
// Success when the node has a frame with a positive width and height.
[[nodiscard]] Reply element_displayed(std::string_view id);
// Dispatches the event at the node, then drains the runtime.
[[nodiscard]] Reply emit_at_element(std::string_view id, core::EventPayload payload);
// Dispatches at a node already found, then drains.
void emit_at(core::NodeId node, core::EventPayload payload);
// Drains the runtime and asks the tree whether transitions have settled.
[[nodiscard]] Reply require_settled();
// Success when every registered pending-frame hook reports ready (none is registered here).
[[nodiscard]] Reply require_frame_ready();

// The node's frame, after the queued events and deferred calls have run.
[[nodiscard]] std::optional<core::Rect> frame_of(core::NodeId node);
// The node's frame in the coordinates of its window's root. A frame record is relative to the
// nearest ancestor that has a widget of its own (a scroll view's content, a page); this adds the
// offsets of those ancestors up to the root, taking the first one whose widget reports its place
// in the window from the toolkit, which includes scrolling. None when the node has no frame.
[[nodiscard]] std::optional<core::Rect> window_frame_of(core::NodeId node);
// The centre of the node's frame, (0, 0) when it has none.
[[nodiscard]] std::pair<double, double> default_point(core::NodeId node);

// A catalog message in the current locale with its named arguments (numbers as numbers, strings
// as texts, anything else as its compact JSON text).
[[nodiscard]] std::string resolve_message_text(std::string_view key,
                                               const protocol::ArgumentMap* args = nullptr);

[[nodiscard]] std::optional<std::array<std::uint8_t, 3>> parse_hex_colour(std::string_view text);
// The first channel (0 red, 1 green, 2 blue) whose difference exceeds the tolerance.
[[nodiscard]] std::optional<std::size_t> colour_within_tolerance(
    const std::array<std::uint8_t, 3>& a, const std::array<std::uint8_t, 3>& b,
    std::uint8_t tolerance);
[[nodiscard]] Reply outside_capture_failure(std::string_view name, std::uint64_t x,
                                            std::uint64_t y);
[[nodiscard]] core::input::Modifiers modifier_mask(std::span<const std::string> names);
[[nodiscard]] std::optional<std::uint8_t> parse_size_class_width(std::string_view text);
[[nodiscard]] std::optional<std::uint8_t> parse_size_class_height(std::string_view text);
void native_mismatch(std::vector<std::string>& unread, std::vector<std::string>& mismatches,
                     std::string_view name, const std::optional<std::string>& actual,
                     const std::optional<std::string>& expected, bool matches);
// Shortest decimal form that reads back, never an exponent: 3, 0.1, 1e21 as 1000000000000000000000.
[[nodiscard]] std::string number_text(double value);
[[nodiscard]] std::string bool_text(bool value);
[[nodiscard]] std::string encode_base64(std::span<const std::uint8_t> bytes);
[[nodiscard]] std::vector<std::uint8_t> decode_base64(std::string_view text);
[[nodiscard]] nlohmann::json unread_data(std::vector<std::string> names);
struct FrameExpectation {
  std::optional<double> width, height, x, y;
};
void frame_mismatch_lines(std::string_view side, const FrameExpectation& expected, double tolerance,
                          const core::Rect& actual, double origin_x, double origin_y,
                          std::vector<std::string>& out);
[[nodiscard]] std::optional<std::string> json_string_text(const nlohmann::json& value);
[[nodiscard]] std::vector<std::string> placeholder_snapshot();
[[nodiscard]] std::string resolve_against_base_dir(std::string_view path);

// The web evaluation table of the UI thread: one entry per (element id, script) from the start of
// an evaluation until its result is taken or it is given up, with the number of times the step
// found it still pending and the cell the engine's answer lands in.
struct WebEvalCell {
  std::optional<core::piece_ops::WebEvalOutcome> answer;  // none while pending
};
struct WebEvalEntry {
  std::uint32_t polls = 0;
  std::shared_ptr<WebEvalCell> cell;
};
namespace web_eval_table {
// A share of the entry's cell, or none.
[[nodiscard]] std::optional<std::shared_ptr<WebEvalCell>> lookup(std::string_view id,
                                                                 std::string_view script);
// A new entry with no polls counted (replacing an existing one).
void insert(std::string_view id, std::string_view script, std::shared_ptr<WebEvalCell> cell);
// Counts one poll; whether the count now exceeds 25, none without an entry.
[[nodiscard]] std::optional<bool> count_poll(std::string_view id, std::string_view script);
[[nodiscard]] std::optional<WebEvalEntry> remove(std::string_view id, std::string_view script);
}  // namespace web_eval_table
// The callback handed to the web view with an evaluation: stores the outcome into the cell
// (replacing any answer there) and lets go of its share of the cell.
[[nodiscard]] core::piece_ops::WebEvalSink web_eval_answer_sink(std::shared_ptr<WebEvalCell> cell);

// Texts compared as the user sees them: the isolation marks U+2068 and U+2069 removed.
[[nodiscard]] std::string plain_text(std::string_view text);

}  // namespace lumo::script::ops
