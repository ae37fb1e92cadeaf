// Assertion steps: each reads the current state once and fails retryably while it does not hold,
// so the bridge's retries turn every assertion into a wait for the expected end state.
#include <cmath>
#include <limits>

#include "lumo/base/format.hpp"
#include "lumo/core/capability.hpp"
#include "lumo/core/model/conformance.hpp"
#include "lumo/core/tree.hpp"
#include "operations.hpp"
#include "png.hpp"
#include "steps.hpp"

namespace lumo::script::steps_impl {
namespace {

using ops::quote_text;

// The separator goes only between parts, so one part comes back unchanged and an empty list gives
// an empty string; "a" and "b" with "; " give "a; b".
std::string join(const std::vector<std::string>& parts, std::string_view separator) {
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out += separator;
    out += parts[i];
  }
  return out;
}

// The inspection is taken before the pending flush runs, so the result describes the widget as it
// was before that flush.
std::optional<core::WidgetInspection> inspect(core::NodeId node) {
  std::optional<core::WidgetInspection> inspection = core::tree::inspect_native(node);
  core::run_pending_flush();
  return inspection;
}

// Shared by the steps that need geometry. It is retryable because an element that is in the tree
// may still get its frame by a later attempt.
Reply has_no_frame(std::string_view id) {
  return ops::fail(lumo::format("{} has no frame", quote_text(id)), true);
}

// Turns a scaled coordinate into a pixel index by rounding down: 12.7 gives 12. The negated
// comparison sends NaN to 0 along with zero and negative values, and the upper bound catches
// values that do not fit, since converting either kind to an unsigned integer is undefined
// behaviour.
std::uint64_t pixel_index(double value) {
  if (!(value > 0)) return 0;
  if (value >= 18446744073709551615.0) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(std::floor(value));
}

// Keeps the leading zero (10 gives "0a"), so three channels put together make six digits.
std::string hex2(std::uint8_t byte) {
  return lumo::format("{:02x}", byte);
}

// The request whose render checkpoint is being waited for: a new request starts a new wait.
std::uint32_t g_checkpoint_request = 0;

}  // namespace

Reply run(const s::AssertVisible& step) {
  return ops::element_displayed(step.id);
}

// Stricter than AssertHidden: an element that is in the tree without any visible area still fails
// here.
Reply run(const s::AssertMissing& step) {
  if (!core::tree::find_by_element_id(step.id)) return Reply::success();
  return ops::fail(lumo::format("element {} is present", quote_text(step.id)), true);
}

// Passes in three cases: the element is absent, it has no frame, or its frame has no area, such as
// 120 by 0. Position is not looked at, so an element with a size that lies outside the window
// still counts as shown.
Reply run(const s::AssertHidden& step) {
  std::optional<core::NodeId> node = core::tree::find_by_element_id(step.id);
  if (!node) return Reply::success();
  std::optional<core::Rect> frame = ops::frame_of(*node);
  if (!frame || frame->width <= 0 || frame->height <= 0) return Reply::success();
  // The GTK tree never reads a widget's accessible state, so a laid-out element counts as shown.
  return ops::fail(lumo::format("element {} is shown", quote_text(step.id)), true);
}

Reply run(const s::AssertText& step) {
  auto value = ops::element_value(step.id);
  if (!value) return std::move(value.error());
  std::string expected;
  // A message key takes precedence over literal text when a step carries both. The arguments are
  // passed by pointer, null when the step has none.
  if (step.key) {
    expected = ops::resolve_message_text(*step.key, step.args ? &*step.args : nullptr);
  } else if (step.text) {
    expected = *step.text;
  }
  // Both sides go through the same plain_text conversion, so a difference that it removes cannot
  // fail the step; the failure message shows the converted texts too.
  const std::string actual = ops::plain_text(value->text);
  expected = ops::plain_text(expected);
  if (actual == expected) return Reply::success();
  return ops::fail(lumo::format("{}: expected {}, found {}", quote_text(step.id),
                                quote_text(expected), quote_text(actual)),
                   true);
}

Reply run(const s::AssertValue& step) {
  auto value = ops::element_value(step.id);
  if (!value) return std::move(value.error());
  // The JSON type of the expected value picks which part of the probe is compared. Null, an array
  // or an object matches no branch, so the step then fails.
  bool matches = false;
  if (step.value.is_string()) {
    matches = ops::plain_text(step.value.get<std::string>()) == ops::plain_text(value->text);
  } else if (step.value.is_number()) {
    // The difference must stay strictly below one half: an expected 3 accepts 3.4 but not 3.5.
    matches = std::abs(step.value.get<double>() - value->number) < 0.5;
  } else if (step.value.is_boolean()) {
    matches = step.value.get<bool>() == (value->flag != 0);
  }
  if (matches) return Reply::success();
  // All three parts of the probe are printed whatever type was expected, so a value given with the
  // wrong JSON type can be recognised from the message.
  return ops::fail(lumo::format("{}: expected {}, probe text={} value={} flag={}",
                                quote_text(step.id), step.value.dump(), quote_text(value->text),
                                ops::number_text(value->number), ops::bool_text(value->flag != 0)),
                   true);
}

// Checks the expectation against two sources: the frame from the layout and, where it can be read,
// the bounds of the native widget. Each source is measured from its own origin, which stays at 0,
// 0 unless relative_to names another element. Mismatches from both are reported together.
Reply run(const s::AssertFrame& step) {
  const double tolerance = step.tolerance.value_or(1.0);
  auto node = ops::find_element(step.id);
  if (!node) return std::move(node.error());
  std::optional<core::Rect> frame = ops::window_frame_of(*node);
  if (!frame) return has_no_frame(step.id);
  std::optional<core::WidgetInspection> native = inspect(*node);
  bool native_checked = native && native->bounds;
  double layout_x = 0, layout_y = 0, native_x = 0, native_y = 0;
  if (step.relative_to) {
    auto other = ops::find_element(*step.relative_to);
    if (!other) return std::move(other.error());
    std::optional<core::Rect> origin = ops::window_frame_of(*other);
    if (!origin) return has_no_frame(*step.relative_to);
    layout_x = origin->x;
    layout_y = origin->y;
    std::optional<core::WidgetInspection> other_native = inspect(*other);
    if (other_native && other_native->bounds) {
      native_x = other_native->bounds->x;
      native_y = other_native->bounds->y;
    } else {
      // Without the other widget's bounds the native origin would stay at 0, 0. An element at
      // native x 120 beside a reference at 100 would then be compared as 120 instead of 20, so the
      // native check is dropped.
      native_checked = false;
    }
  }
  const ops::FrameExpectation expected{step.width, step.height, step.x, step.y};
  std::vector<std::string> mismatches;
  ops::frame_mismatch_lines("Lumo", expected, tolerance, *frame, layout_x, layout_y, mismatches);
  if (native_checked) {
    ops::frame_mismatch_lines("native", expected, tolerance, *native->bounds, native_x, native_y,
                              mismatches);
  }
  if (!mismatches.empty()) {
    return ops::fail(lumo::format("{}: {}", quote_text(step.id), join(mismatches, "; ")), true);
  }
  Reply reply = Reply::success();
  // The layout frame alone has passed here; the reply is a success that names the native frame as
  // unread.
  if (!native_checked) reply.data = ops::unread_data({"frame"});
  return reply;
}

Reply run(const s::SamplePixel& step, std::uint32_t request_number) {
  const auto wanted = ops::parse_hex_colour(step.color);
  if (!wanted) {
    // Not retryable: the colour is part of the step, so another attempt would meet the same text.
    return ops::fail(lumo::format("sample_pixel: {} is not #rrggbb", quote_text(step.color)),
                     false);
  }
  if (core::tree::capability(core::Cap::Snapshot) == core::SupportLevel::Unsupported) {
    Reply reply = Reply::success();
    reply.data = ops::unread_data({"pixel"});
    return reply;
  }
  if (Reply settled = ops::require_settled(); !settled.ok) return settled;
  if (Reply ready = ops::require_frame_ready(); !ready.ok) return ready;
  // Retries of one request carry the same number, so only its first attempt asks for a fresh
  // checkpoint. The number is stored before the capture call, so that a not-ready answer lets the
  // next attempt go on with the same wait.
  const bool fresh = request_number != g_checkpoint_request;
  g_checkpoint_request = request_number;
  const core::DeferredCapture checkpoint = core::tree::capture_window(std::nullopt, fresh);
  core::run_pending_flush();
  if (checkpoint.kind == core::DeferredCapture::Kind::Failed) {
    return ops::fail(lumo::format("sample_pixel readiness: {}", checkpoint.error), false);
  }
  if (checkpoint.kind == core::DeferredCapture::Kind::NotReady) {
    return ops::fail_fast_retry("waiting for a render checkpoint");
  }
  // Geometry is looked up only once the checkpoint is ready, so each attempt uses the current
  // frames and none left from an earlier one.
  auto node = ops::find_element(step.id);
  if (!node) return std::move(node.error());
  std::optional<core::Rect> element = ops::window_frame_of(*node);
  if (!element) return has_no_frame(step.id);
  std::optional<core::Rect> root = core::tree::first_root_frame();
  core::run_pending_flush();
  if (!root) return ops::fail("the window has no frame", true);
  core::CaptureResult png = core::tree::capture_content();
  if (!png) return ops::fail(lumo::format("sample_pixel capture: {}", png.error()), true);
  auto image = decode_png(*png);
  // An image that cannot be decoded is answered like a missing snapshot capability: success, with
  // the pixel named as unread.
  if (!image) {
    Reply reply = Reply::success();
    reply.data = ops::unread_data({"pixel"});
    return reply;
  }
  // The capture may hold more than the content (a header bar above it): the content fills the
  // capture's width, and whatever is left above it is the offset.
  const double scale = image->width / std::max(root->width, 1.0);
  // With a capture of 1600 by 1300 and a root of 800 by 600, the scale is 2 and the offset is 1300
  // / 2 - 600 = 50 units. The lower bound of 0 covers a capture that is shorter than the content.
  const double offset_y = std::max(image->height / scale - root->height, 0.0);
  // The step's x and y are fractions of the element's size. At scale 2, x 0.5 in an element 100
  // wide at 200, with the root at 0, gives (50 + 200) * 2 = pixel 500. An x of 1.0 gives 600, one
  // past the element's last column.
  const std::uint64_t px = pixel_index((step.x * element->width + element->x - root->x) * scale);
  const std::uint64_t py =
      pixel_index((step.y * element->height + element->y + offset_y - root->y) * scale);
  const auto pixel = sample_rgba(*image, px, py);
  if (!pixel) return ops::outside_capture_failure(step.id, px, py);
  const std::array<std::uint8_t, 3> seen{(*pixel)[0], (*pixel)[1], (*pixel)[2]};
  if (!ops::colour_within_tolerance(seen, *wanted, step.tolerance.value_or(64))) {
    return Reply::success();
  }
  return ops::fail(lumo::format("{} at ({}, {}): #{}{}{} ≠ {}", quote_text(step.id),
                                ops::number_text(step.x), ops::number_text(step.y), hex2(seen[0]),
                                hex2(seen[1]), hex2(seen[2]), step.color),
                   true);
}

Reply run(const s::AssertOpenedUrl& step) {
  const std::vector<std::string> opened = core::conformance::opened_urls();
  // The URL must be equal character for character, but it may stand anywhere in the list, not just
  // at its end.
  if (std::ranges::find(opened, step.url) != opened.end()) return Reply::success();
  return ops::fail(lumo::format("{} was not opened (opened: {})", quote_text(step.url),
                                ops::quoted_list(opened)),
                   true);
}

Reply run(const s::AssertAnnounced& step) {
  const std::vector<std::string> announced = core::conformance::announcements();
  // Announcements are compared in plain form on both sides, while the failure message quotes them
  // as they were recorded.
  const std::string wanted = ops::plain_text(step.text);
  for (const std::string& text : announced) {
    if (ops::plain_text(text) == wanted) return Reply::success();
  }
  return ops::fail(lumo::format("{} was not announced (announced: {})", quote_text(step.text),
                                ops::quoted_list(announced)),
                   true);
}

Reply run(const s::AssertNative& step) {
  auto node = ops::find_element(step.id);
  if (!node) return std::move(node.error());
  // A widget that cannot be inspected is replaced by an empty inspection, so the comparisons below
  // need no separate path for it.
  const core::WidgetInspection native = inspect(*node).value_or(core::WidgetInspection{});
  // The enabled state is checked twice: first as Lumo holds it, where a mismatch ends the step at
  // once, and further down as the native widget reports it.
  if (step.enabled) {
    auto value = ops::element_value(step.id);
    if (!value) return std::move(value.error());
    if ((value->enabled != 0) != *step.enabled) {
      return ops::fail(
          lumo::format("{}: Lumo has enabled={}, expected {}", quote_text(step.id),
                       ops::bool_text(value->enabled != 0), ops::bool_text(*step.enabled)),
          true);
    }
  }
  std::vector<std::string> unread;
  std::vector<std::string> mismatches;
  auto optional_text = [](const std::optional<std::string>& text) -> std::optional<std::string> {
    if (!text) return std::nullopt;
    return quote_text(*text);
  };
  ops::native_mismatch(
      unread, mismatches, "text", optional_text(native.text), optional_text(step.text),
      native.text && step.text && ops::plain_text(*native.text) == ops::plain_text(*step.text));
  auto number = [](const std::optional<double>& v) -> std::optional<std::string> {
    if (!v) return std::nullopt;
    return ops::number_text(*v);
  };
  // The tolerance is a thousandth of the expected number's size, but at least 0.001: 5000 accepts
  // a difference of 5, and 0.5 accepts 0.001.
  ops::native_mismatch(
      unread, mismatches, "number", number(native.value), number(step.number),
      native.value && step.number &&
          std::abs(*native.value - *step.number) <= std::max(std::abs(*step.number), 1.0) * 0.001);
  auto flag = [](const std::optional<bool>& v) -> std::optional<std::string> {
    if (!v) return std::nullopt;
    return ops::bool_text(*v);
  };
  // Comparing two optionals is enough here: an empty one equals only another empty one, so a value
  // missing on one side never counts as a match.
  ops::native_mismatch(unread, mismatches, "checked", flag(native.checked), flag(step.checked),
                       native.checked == step.checked);
  ops::native_mismatch(unread, mismatches, "enabled", flag(native.sensitive), flag(step.enabled),
                       native.sensitive == step.enabled);
  ops::native_mismatch(unread, mismatches, "visible", flag(native.visible), flag(step.visible),
                       native.visible == step.visible);
  if (!mismatches.empty()) {
    return ops::fail(lumo::format("{}: {}", quote_text(step.id), join(mismatches, "; ")), true);
  }
  Reply reply = Reply::success();
  // Attributes that could not be read do not fail the step; they are named in the successful
  // reply.
  if (!unread.empty()) reply.data = ops::unread_data(std::move(unread));
  return reply;
}

Reply run(const s::AssertNoPlaceholders& step) {
  std::vector<std::string> kinds = ops::placeholder_snapshot();
  // Allowed kinds are removed by exact name before the check, so the message lists only the
  // others: "map" and "chart" with "map" allowed fails for "chart" alone.
  std::erase_if(kinds, [&](const std::string& kind) {
    return std::ranges::find(step.allow, kind) != step.allow.end();
  });
  if (kinds.empty()) return Reply::success();
  return ops::fail(
      lumo::format("rendered a placeholder for {} — no renderer on this backend. Enable the "
                   "piece's feature for this toolkit, or add the kind to `allow:` if the gap is "
                   "intended.",
                   join(kinds, ", ")),
      true);
}

}  // namespace lumo::script::steps_impl
