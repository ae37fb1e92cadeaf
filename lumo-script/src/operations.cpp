// The shared step operations of the executor.
#include "operations.hpp"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <map>
#include <utility>

#include "lumo/base/format.hpp"
#include "lumo/base/text.hpp"
#include "lumo/core/events.hpp"
#include "lumo/core/first_paint.hpp"
#include "lumo/core/tree.hpp"
#include "lumo/l10n/message.hpp"
#include "lumo/localization_ui/text.hpp"
#include "lumo/reactive/runtime.hpp"
#include "lumo/support/widget_hooks.hpp"

namespace lumo::script::ops {

std::string quote_text(std::string_view text) {
  return text::debug_quoted(text, text::DebugQuoteOptions{.nul_as_backslash_zero = true});
}

std::string quoted_list(std::span<const std::string> texts) {
  std::string out = "[";
  for (std::size_t i = 0; i < texts.size(); ++i) {
    if (i > 0) out += ", ";
    out += quote_text(texts[i]);
  }
  out += "]";
  return out;
}

// The error side of Outcome is a whole Reply, so a step that cannot find its element can hand
// `node.error()` straight back as its answer without building another message.
Outcome<core::NodeId> find_element(std::string_view id) {
  if (std::optional<core::NodeId> node = core::tree::find_by_element_id(id)) return *node;
  return std::unexpected(fail(lumo::format("no element {}", quote_text(id)), true));
}

Outcome<core::NodeValue> element_value(std::string_view id) {
  Outcome<core::NodeId> node = find_element(id);
  if (!node) return std::unexpected(std::move(node.error()));
  // The value is read before the flush, so the result shows the node as it stood before the queued
  // work ran. What the flush changes is seen only by the next call.
  std::optional<core::NodeValue> value = core::tree::node_value(*node);
  core::run_pending_flush();
  if (!value) return std::unexpected(fail("element vanished", true));
  return std::move(*value);
}

std::optional<core::Rect> frame_of(core::NodeId node) {
  core::run_pending_flush();
  // The frame is held in a local across the second flush, so whatever that flush runs cannot alter
  // the result. Callers get a snapshot, not a live view, and have to ask again after anything that
  // moves the node.
  std::optional<core::Rect> frame = core::tree::node_frame(node);
  core::run_pending_flush();
  return frame;
}

// Walks from the node towards the root, adding the offset of each ancestor that has a widget. With
// a node at x 10, a widget ancestor at x 5 without bounds and a further one whose bounds start at
// x 200, the result is 10 + 5 + 200 = 215. Width and height stay those of the node.
std::optional<core::Rect> window_frame_of(core::NodeId node) {
  std::optional<core::Rect> frame = frame_of(node);
  if (!frame) return std::nullopt;
  for (std::optional<core::NodeId> up = core::tree::parent_of(node); up;
       up = core::tree::parent_of(*up)) {
    // Only an ancestor with a widget starts a coordinate space of its own; the others' offsets
    // are already in their descendants' frames.
    std::optional<core::WidgetInspection> native = core::tree::inspect_native(*up);
    core::run_pending_flush();
    if (!native) continue;
    // These bounds are already window coordinates, so the walk has to stop here; adding the
    // offsets of ancestors further up would count them twice.
    if (native->bounds) {
      frame->x += native->bounds->x;
      frame->y += native->bounds->y;
      break;
    }
    std::optional<core::Rect> ancestor = frame_of(*up);
    // An ancestor with a widget but no frame ends the walk, and the sum reached so far is returned
    // rather than none. Only a missing frame on the node itself gives none.
    if (!ancestor) break;
    frame->x += ancestor->x;
    frame->y += ancestor->y;
  }
  return frame;
}

// The point is relative to the node's own top left corner, because only the frame's size is used:
// a 120 by 40 frame gives (60, 20) wherever it lies in the window.
std::pair<double, double> default_point(core::NodeId node) {
  if (std::optional<core::Rect> frame = frame_of(node)) {
    return {frame->width / 2.0, frame->height / 2.0};
  }
  return {0.0, 0.0};
}

Reply element_displayed(std::string_view id) {
  Outcome<core::NodeId> node = find_element(id);
  if (!node) return std::move(node.error());
  std::optional<core::Rect> frame = frame_of(*node);
  // A frame with a zero side is treated like no frame at all. Both give the same retryable
  // failure, so a caller cannot tell them apart from the reply.
  if (frame && frame->width > 0 && frame->height > 0) return Reply::success();
  return fail(lumo::format("{} has no visible frame", quote_text(id)), true);
}

void emit_at(core::NodeId node, core::EventPayload payload) {
  core::dispatch_event(node.bits(), std::move(payload));
  reactive::Runtime::drain();
}

// Success says only that the element was found and the event dispatched. What the handlers did
// with the event is not reported, so a step that needs an effect must check for it separately.
Reply emit_at_element(std::string_view id, core::EventPayload payload) {
  Outcome<core::NodeId> node = find_element(id);
  if (!node) return std::move(node.error());
  emit_at(*node, std::move(payload));
  return Reply::success();
}

Reply require_settled() {
  reactive::Runtime::drain();
  // The content that follows the first frame is part of the page the steps act on: until it has
  // arrived the application is still starting.
  if (core::first_paint::pending()) return Reply::not_ready();
  if (core::tree::transitions_settled()) return Reply::success();
  return fail("ui transitions still settling", true);
}

Reply require_frame_ready() {
  // No host in this system registers a pending-frame hook, so the frame is always ready.
  return Reply::success();
}

// Arguments are added one at a time by moving the text through `arg` and back, and nothing is
// resolved until all of them are in place. Null arguments and an empty map both resolve the bare
// message.
std::string resolve_message_text(std::string_view key, const protocol::ArgumentMap* args) {
  l10n_ui::Text text = l10n_ui::Text::message(key);
  if (args != nullptr) {
    for (const auto& [name, value] : *args) {
      if (value.is_number()) {
        text = std::move(text).arg(name, value.get<double>());
      } else if (value.is_string()) {
        text = std::move(text).arg(name, value.get<std::string>());
      } else {
        text = std::move(text).arg(name, value.dump());
      }
    }
  }
  return text.resolve();
}

// Accepts exactly "#rrggbb" in either letter case; short forms and a missing # give none. Channel
// i starts at offset 1 + 2 * i, so "#ff8000" is read at offsets 1, 3 and 5 as 255, 128 and 0.
std::optional<std::array<std::uint8_t, 3>> parse_hex_colour(std::string_view text) {
  if (text.size() != 7 || text.front() != '#') return std::nullopt;
  std::array<std::uint8_t, 3> out{};
  for (std::size_t i = 0; i < 3; ++i) {
    unsigned value = 0;
    const char* first = text.data() + 1 + 2 * i;
    for (const char* c = first; c != first + 2; ++c) {
      // Both digits are checked first because `from_chars` stops at the first character it cannot
      // use and still reports success: "1g" would otherwise be read as 1.
      if (std::isxdigit(static_cast<unsigned char>(*c)) == 0) return std::nullopt;
    }
    std::from_chars(first, first + 2, value, 16);
    out[i] = static_cast<std::uint8_t>(value);
  }
  return out;
}

// The result is the offending channel, so none means the colours match. A difference equal to the
// tolerance passes: with tolerance 2, 100 against 102 is accepted and 100 against 103 is not.
std::optional<std::size_t> colour_within_tolerance(const std::array<std::uint8_t, 3>& a,
                                                   const std::array<std::uint8_t, 3>& b,
                                                   std::uint8_t tolerance) {
  for (std::size_t i = 0; i < 3; ++i) {
    // The channels are widened to int before subtracting so that the difference can be negative.
    if (std::abs(int{a[i]} - int{b[i]}) > int{tolerance}) return i;
  }
  return std::nullopt;
}

Reply outside_capture_failure(std::string_view name, std::uint64_t x, std::uint64_t y) {
  return fail(lumo::format("{}: ({}, {}) is outside the capture", quote_text(name), x, y), false);
}

// Names are matched without regard to ASCII case. "ctrl", "meta" and "cmd" all set the one primary
// flag, so a script works the same whichever it names. Unknown names are ignored without an error,
// and repeated names change nothing.
core::input::Modifiers modifier_mask(std::span<const std::string> names) {
  core::input::Modifiers mask;
  for (const std::string& name : names) {
    if (text::ascii_iequals(name, "shift")) mask.shift = true;
    for (std::string_view primary : {"ctrl", "meta", "cmd", "primary"}) {
      if (text::ascii_iequals(name, primary)) mask.primary = true;
    }
    if (text::ascii_iequals(name, "alt") || text::ascii_iequals(name, "option")) mask.alt = true;
  }
  return mask;
}

// The result is the position in `kNames`, so the order of the list is part of the contract with
// whoever reads the number: "compact" is 0 and "extra-large" is 4. The match is exact, including
// case.
std::optional<std::uint8_t> parse_size_class_width(std::string_view text) {
  constexpr std::array<std::string_view, 5> kNames = {"compact", "medium", "expanded", "large",
                                                      "extra-large"};
  for (std::size_t i = 0; i < kNames.size(); ++i) {
    if (text == kNames[i]) return static_cast<std::uint8_t>(i);
  }
  return std::nullopt;
}

std::optional<std::uint8_t> parse_size_class_height(std::string_view text) {
  constexpr std::array<std::string_view, 3> kNames = {"compact", "medium", "expanded"};
  for (std::size_t i = 0; i < kNames.size(); ++i) {
    if (text == kNames[i]) return static_cast<std::uint8_t>(i);
  }
  return std::nullopt;
}

// Sorts one property into three outcomes: not asked for, which records nothing; asked for but
// unreadable, which goes to `unread`; and read but different, which goes to `mismatches`. The
// caller does the comparison and passes it as `matches`; the two texts serve only the message.
void native_mismatch(std::vector<std::string>& unread, std::vector<std::string>& mismatches,
                     std::string_view name, const std::optional<std::string>& actual,
                     const std::optional<std::string>& expected, bool matches) {
  if (!expected) return;
  if (!actual) {
    unread.emplace_back(name);
    return;
  }
  if (!matches) {
    mismatches.push_back(lumo::format("native {} {} ≠ expected {}", name, *actual, *expected));
  }
}

// `to_chars` picks the shorter of the plain and exponent forms, so even 100000 arrives as "1e+05".
// The exponent form is rewritten by moving the decimal point: "1.5e-07" has the digits "15" with
// the point at 1 - 7 = -6, which gives "0." then six zeros then "15".
std::string number_text(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  char buffer[64];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
  std::string digits(buffer, end);
  const auto e = digits.find('e');
  if (e == std::string::npos) return digits;
  // Spell the exponent form out: mantissa digits shifted by the exponent.
  std::string mantissa = digits.substr(0, e);
  const int exponent = std::atoi(digits.c_str() + e + 1);
  const bool negative = !mantissa.empty() && mantissa.front() == '-';
  // The sign is taken off before the point is counted, since it would otherwise count as a digit,
  // and is put back at the end.
  if (negative) mantissa.erase(0, 1);
  std::string whole = mantissa;
  int point = static_cast<int>(whole.size());
  if (const auto dot = whole.find('.'); dot != std::string::npos) {
    point = static_cast<int>(dot);
    whole.erase(dot, 1);
  }
  point += exponent;
  std::string out;
  if (point <= 0) {
    out = "0." + std::string(static_cast<std::size_t>(-point), '0') + whole;
  } else if (point >= static_cast<int>(whole.size())) {
    out = whole + std::string(static_cast<std::size_t>(point) - whole.size(), '0');
  } else {
    out = whole.substr(0, static_cast<std::size_t>(point)) + "." +
          whole.substr(static_cast<std::size_t>(point));
  }
  return negative ? "-" + out : out;
}

std::string bool_text(bool value) {
  return value ? "true" : "false";
}

namespace {
constexpr std::string_view kAlphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
}

// Each three bytes become four characters of six bits. The tail is padded with =: the single byte
// 0x4D gives "TQ==", and 0x4D 0x61 gives "TWE=". Empty input gives an empty text.
std::string encode_base64(std::span<const std::uint8_t> bytes) {
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const std::uint32_t n = (bytes[i] << 16U) | (bytes[i + 1] << 8U) | bytes[i + 2];
    out += kAlphabet[(n >> 18U) & 63U];
    out += kAlphabet[(n >> 12U) & 63U];
    out += kAlphabet[(n >> 6U) & 63U];
    out += kAlphabet[n & 63U];
  }
  if (const std::size_t rest = bytes.size() - i; rest > 0) {
    std::uint32_t n = bytes[i] << 16U;
    if (rest == 2) n |= bytes[i + 1] << 8U;
    out += kAlphabet[(n >> 18U) & 63U];
    out += kAlphabet[(n >> 12U) & 63U];
    out += rest == 2 ? kAlphabet[(n >> 6U) & 63U] : '=';
    out += '=';
  }
  return out;
}

// Line breaks are removed first so that groups of four are counted over the data alone. The
// decoder reports no errors: a character outside the alphabet counts as six zero bits, and a tail
// of fewer than four characters is dropped.
std::vector<std::uint8_t> decode_base64(std::string_view text) {
  std::string clean;
  clean.reserve(text.size());
  for (const char c : text) {
    if (c != '\r' && c != '\n') clean += c;
  }
  std::vector<std::uint8_t> out;
  for (std::size_t i = 0; i + 4 <= clean.size(); i += 4) {
    std::uint32_t n = 0;
    int padding = 0;
    for (std::size_t k = 0; k < 4; ++k) {
      const char c = clean[i + k];
      if (c == '=') ++padding;
      const auto at = kAlphabet.find(c);
      n = (n << 6U) | (at == std::string_view::npos ? 0U : static_cast<std::uint32_t>(at));
    }
    // The padding decides how many of the three bytes are real. "TQ==" makes n 0x4D0000 with two
    // padding characters, so only 0x4D is kept.
    out.push_back(static_cast<std::uint8_t>(n >> 16U));
    if (padding == 0 || padding == 1) out.push_back(static_cast<std::uint8_t>(n >> 8U));
    if (padding == 0) out.push_back(static_cast<std::uint8_t>(n));
  }
  return out;
}

nlohmann::json unread_data(std::vector<std::string> names) {
  return nlohmann::json::object({{"unread", std::move(names)}});
}

// Appends one line for each expected property that is off by more than the tolerance; properties
// without an expectation are skipped. The origin is subtracted from x and y only, so positions are
// compared relative to it: an actual x of 110 with origin 100 is compared as 10.
void frame_mismatch_lines(std::string_view side, const FrameExpectation& expected, double tolerance,
                          const core::Rect& actual, double origin_x, double origin_y,
                          std::vector<std::string>& out) {
  const std::array<std::tuple<std::string_view, std::optional<double>, double>, 4> properties = {{
      {"width", expected.width, actual.width},
      {"height", expected.height, actual.height},
      {"x", expected.x, actual.x - origin_x},
      {"y", expected.y, actual.y - origin_y},
  }};
  for (const auto& [name, want, have] : properties) {
    if (!want || !(std::abs(have - *want) > tolerance)) continue;
    out.push_back(lumo::format("{} {} {:.1f} ≠ {}", side, name, have, number_text(*want)));
  }
}

std::optional<std::string> json_string_text(const nlohmann::json& value) {
  // The type is checked first because `get<std::string>` throws on a value that is not a string.
  if (!value.is_string()) return std::nullopt;
  return value.get<std::string>();
}

namespace web_eval_table {
namespace {

using Key = std::pair<std::string, std::string>;

// The map is thread-local, so each thread that calls these functions sees a table of its own. An
// entry made on one thread cannot be found from another.
std::map<Key, WebEvalEntry>& table() {
  thread_local std::map<Key, WebEvalEntry> entries;
  return entries;
}

Key key_of(std::string_view id, std::string_view script) {
  return Key{std::string(id), std::string(script)};
}

// An evaluation found pending more often than this is given up and started again.
constexpr std::uint32_t kMaxPolls = 25;

}  // namespace

// The outer optional tells whether there is an entry at all; an entry whose evaluation is still
// pending gives a cell with an empty `answer`.
std::optional<std::shared_ptr<WebEvalCell>> lookup(std::string_view id, std::string_view script) {
  const auto found = table().find(key_of(id, script));
  if (found == table().end()) return std::nullopt;
  return found->second.cell;
}

void insert(std::string_view id, std::string_view script, std::shared_ptr<WebEvalCell> cell) {
  table().insert_or_assign(key_of(id, script), WebEvalEntry{.polls = 0, .cell = std::move(cell)});
}

std::optional<bool> count_poll(std::string_view id, std::string_view script) {
  const auto found = table().find(key_of(id, script));
  if (found == table().end()) return std::nullopt;
  // The count goes up before the comparison, so polls 1 to 25 give false and the 26th gives true.
  // The entry stays in the table either way; giving up takes a separate `remove` or a fresh
  // `insert`.
  return ++found->second.polls > kMaxPolls;
}

std::optional<WebEvalEntry> remove(std::string_view id, std::string_view script) {
  const auto found = table().find(key_of(id, script));
  if (found == table().end()) return std::nullopt;
  // The entry is moved out before the erase, which destroys the map's copy.
  WebEvalEntry entry = std::move(found->second);
  table().erase(found);
  return entry;
}

}  // namespace web_eval_table

// The sink holds its own share of the cell, so an answer that arrives after the entry was removed
// or replaced still lands in valid memory and cannot reach the newer evaluation's cell. The share
// is dropped after the first answer, and later calls do nothing.
core::piece_ops::WebEvalSink web_eval_answer_sink(std::shared_ptr<WebEvalCell> cell) {
  return [cell = std::move(cell)](core::piece_ops::WebEvalOutcome outcome) mutable {
    if (!cell) return;
    cell->answer = std::move(outcome);
    cell.reset();
  };
}

std::vector<std::string> placeholder_snapshot() {
  return support::placeholder_kinds();
}

// Absolute paths pass unchanged; others are placed under TMPDIR, or /tmp when it is not set. A
// slash is added only if the base lacks one, so "/var/tmp" and "a.png" give "/var/tmp/a.png".
// Parts such as ".." are not resolved.
std::string resolve_against_base_dir(std::string_view path) {
  if (!path.empty() && path.front() == '/') return std::string(path);
  const char* tmp = std::getenv("TMPDIR");
  std::string base = tmp != nullptr ? tmp : "/tmp";
  if (base.empty() || base.back() != '/') base += '/';
  return base + std::string(path);
}

std::string plain_text(std::string_view text) {
  return l10n::strip_bidi_isolates(text);
}

}  // namespace lumo::script::ops
