#pragma once
// The automation step: one tagged record per operation, its JSON readers and its writer.
//
// A step travels as a JSON object whose member "op" names the kind beside the kind's fields, or as
// an array whose first element is the op name and whose further elements are the fields in
// declaration order:
//
//   {"op":"tap","id":"ok"}        ["tap","ok"]
//
// The kinds are the alternatives of `StepBody`; the alternative's index is the step's tag (0 to
// 60), which other code dispatches on. Reading reports the exact texts that drivers see ("missing
// field `id`", ...).

#include <cstddef>
#include <cstdint>
#include <expected>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace lumo::script::protocol {

// A point in an element's coordinates.
struct Point {
  double x = 0;
  double y = 0;
  friend bool operator==(const Point&, const Point&) = default;
};

// How dialogs are answered: by the user, or by the automation host.
enum class DialogMode : std::uint8_t { Native, Scripted };

// When a conformance run takes screenshots.
enum class ShotPolicy : std::uint8_t { Never, OnFailure, Always };

using TextList = std::vector<std::string>;
// Named arguments of a message; std::map keeps the names in ascending byte order.
using ArgumentMap = nlohmann::json::object_t;

// The kinds, in tag order. Each names its op ("tap") and variant ("Tap"); fields are in declaration
// order, which is the order of the array form. Member initialisers are the defaults of absent
// fields.
namespace steps {

#define LUMO_STEP_KIND(Type, op, variant)                   \
  static constexpr std::string_view op_name = op;           \
  static constexpr std::string_view variant_name = variant; \
  friend bool operator==(const Type&, const Type&) = default;

struct IdCatalog {
  LUMO_STEP_KIND(IdCatalog, "id_catalog", "IdCatalog")
};
struct IdMounted {
  LUMO_STEP_KIND(IdMounted, "id_mounted", "IdMounted")
};
struct WaitFor {
  LUMO_STEP_KIND(WaitFor, "wait_for", "WaitFor")
  std::string id;
  std::optional<double> timeout_secs;
};
struct WaitIdle {
  LUMO_STEP_KIND(WaitIdle, "wait_idle", "WaitIdle")
};
struct MemoryUsage {
  LUMO_STEP_KIND(MemoryUsage, "memory_usage", "MemoryUsage")
  std::optional<std::uint64_t> fail_if_above;  // bytes
};
struct MemoryWatch {
  LUMO_STEP_KIND(MemoryWatch, "memory_watch", "MemoryWatch")
  std::uint64_t interval_ms = 0;
};
struct ScrollTo {
  LUMO_STEP_KIND(ScrollTo, "scroll_to", "ScrollTo")
  std::string id;
  std::optional<std::string> edge;
  std::optional<double> x;
  std::optional<double> y;
};
struct Tap {
  LUMO_STEP_KIND(Tap, "tap", "Tap")
  std::string id;
  bool if_present = false;
  std::optional<std::uint32_t> repeat;
  std::optional<Point> at;
  TextList modifiers;
};
struct Key {
  LUMO_STEP_KIND(Key, "key", "Key")
  std::string key;
  std::optional<std::string> id;
  TextList modifiers;
};
struct Drag {
  LUMO_STEP_KIND(Drag, "drag", "Drag")
  std::string id;
  Point from;
  Point to;
  std::optional<std::uint32_t> steps;
  TextList modifiers;
};
struct Hover {
  LUMO_STEP_KIND(Hover, "hover", "Hover")
  std::string id;
  std::optional<Point> at;
  bool leave = false;
};
struct Pan {
  LUMO_STEP_KIND(Pan, "pan", "Pan")
  std::string id;
  Point by;
  std::optional<std::uint32_t> steps;
};
struct Pinch {
  LUMO_STEP_KIND(Pinch, "pinch", "Pinch")
  std::string id;
  double scale = 0;
  std::optional<std::uint32_t> steps;
};
struct Submit {
  LUMO_STEP_KIND(Submit, "submit", "Submit")
  std::string id;
};
struct Input {
  LUMO_STEP_KIND(Input, "input", "Input")
  std::string id;
  std::optional<std::string> text;
  std::optional<std::string> key;
  std::optional<ArgumentMap> args;
};
struct SetValue {
  LUMO_STEP_KIND(SetValue, "set_value", "SetValue")
  std::string id;
  double value = 0;
};
struct Toggle {
  LUMO_STEP_KIND(Toggle, "toggle", "Toggle")
  std::string id;
  std::optional<bool> value;
};
struct Activate {
  LUMO_STEP_KIND(Activate, "activate", "Activate")
  std::string id;
  std::size_t index = 0;
};
struct Select {
  LUMO_STEP_KIND(Select, "select", "Select")
  std::string id;
  std::int64_t index = 0;
  bool if_present = false;  // written only when true
};
struct Reorder {
  LUMO_STEP_KIND(Reorder, "reorder", "Reorder")
  std::string id;
  std::size_t from = 0;
  std::size_t to = 0;
};
struct Undo {
  LUMO_STEP_KIND(Undo, "undo", "Undo")
};
struct Redo {
  LUMO_STEP_KIND(Redo, "redo", "Redo")
};
struct Expand {
  LUMO_STEP_KIND(Expand, "expand", "Expand")
  std::string id;
  std::string row;
  bool expanded = true;
};
struct TreeMove {
  LUMO_STEP_KIND(TreeMove, "tree_move", "TreeMove")
  std::string id;
  std::string row;
  std::optional<std::string> parent;
  std::optional<std::size_t> index;
};
struct DeleteRow {
  LUMO_STEP_KIND(DeleteRow, "delete_row", "DeleteRow")
  std::string id;
  std::size_t row = 0;
};
struct SwipeRow {
  LUMO_STEP_KIND(SwipeRow, "swipe_row", "SwipeRow")
  std::string id;
  std::size_t row = 0;
  std::optional<std::string> edge;
  std::size_t action = 0;
  std::optional<std::string> label;
  std::optional<std::string> key;
};
struct WebEval {
  LUMO_STEP_KIND(WebEval, "web_eval", "WebEval")
  std::string id;
  std::string script;
  std::optional<std::string> contains;
  std::optional<std::string> text;
  std::optional<double> timeout_secs;
};
struct ContextMenu {
  LUMO_STEP_KIND(ContextMenu, "context_menu", "ContextMenu")
  std::string id;
  bool if_present = false;
  std::optional<std::string> item_id;
  std::optional<std::string> item;
  std::optional<std::string> key;
  std::optional<TextList> path;
};
struct Menu {
  LUMO_STEP_KIND(Menu, "menu", "Menu")
  std::optional<std::string> id;
  std::optional<std::string> item;
  std::optional<std::string> key;
  std::optional<TextList> path;
};
struct Toolbar {
  LUMO_STEP_KIND(Toolbar, "toolbar", "Toolbar")
  std::string item;
  std::optional<std::string> text;
  std::optional<std::string> key;
  std::optional<ArgumentMap> args;
  std::optional<bool> on;
  std::optional<std::size_t> index;
  bool submit = false;
};
struct AssertVisible {
  LUMO_STEP_KIND(AssertVisible, "assert_visible", "AssertVisible")
  std::string id;
};
struct AssertMissing {
  LUMO_STEP_KIND(AssertMissing, "assert_missing", "AssertMissing")
  std::string id;
};
struct AssertHidden {
  LUMO_STEP_KIND(AssertHidden, "assert_hidden", "AssertHidden")
  std::string id;
};
struct AssertText {
  LUMO_STEP_KIND(AssertText, "assert_text", "AssertText")
  std::string id;
  std::optional<std::string> text;
  std::optional<std::string> key;
  std::optional<ArgumentMap> args;
  std::optional<double> timeout_secs;
};
struct AssertValue {
  LUMO_STEP_KIND(AssertValue, "assert_value", "AssertValue")
  std::string id;
  nlohmann::json value;  // any JSON value, null included
};
struct AssertFrame {
  LUMO_STEP_KIND(AssertFrame, "assert_frame", "AssertFrame")
  std::string id;
  std::optional<double> width;
  std::optional<double> height;
  std::optional<double> x;
  std::optional<double> y;
  std::optional<std::string> relative_to;
  std::optional<double> tolerance;
};
struct SamplePixel {
  LUMO_STEP_KIND(SamplePixel, "sample_pixel", "SamplePixel")
  std::string id;
  double x = 0;
  double y = 0;
  std::string color;
  std::optional<std::uint8_t> tolerance;
};
struct AssertOpenedUrl {
  LUMO_STEP_KIND(AssertOpenedUrl, "assert_opened_url", "AssertOpenedUrl")
  std::string url;
};
struct AssertAnnounced {
  LUMO_STEP_KIND(AssertAnnounced, "assert_announced", "AssertAnnounced")
  std::string text;
};
struct AssertNative {
  LUMO_STEP_KIND(AssertNative, "assert_native", "AssertNative")
  std::string id;
  std::optional<std::string> text;
  std::optional<double> number;
  std::optional<bool> checked;
  std::optional<bool> enabled;
  std::optional<bool> visible;
};
struct AssertNoPlaceholders {
  LUMO_STEP_KIND(AssertNoPlaceholders, "assert_no_placeholders", "AssertNoPlaceholders")
  TextList allow;
};
struct CloseWindow {
  LUMO_STEP_KIND(CloseWindow, "close_window", "CloseWindow")
  std::optional<std::string> window;
};
struct Screenshot {
  LUMO_STEP_KIND(Screenshot, "screenshot", "Screenshot")
  std::string name;
  std::optional<std::string> window;
  bool in_process = true;
};
struct Pause {
  LUMO_STEP_KIND(Pause, "pause", "Pause")
  double secs = 0;
};
struct DeepLink {
  LUMO_STEP_KIND(DeepLink, "deep_link", "DeepLink")
  std::string url;
};
struct OpenUrl {
  LUMO_STEP_KIND(OpenUrl, "open_url", "OpenUrl")
  std::string url;
};
struct Navigate {
  LUMO_STEP_KIND(Navigate, "navigate", "Navigate")
  std::string route;
};
struct NavBack {
  LUMO_STEP_KIND(NavBack, "nav_back", "NavBack")
  bool native = false;  // written only when true
};
struct AssertRoute {
  LUMO_STEP_KIND(AssertRoute, "assert_route", "AssertRoute")
  std::string route;
};
struct DialogMode {
  LUMO_STEP_KIND(DialogMode, "dialog_mode", "DialogMode")
  protocol::DialogMode mode = protocol::DialogMode::Native;
};
struct AssertNotPresented {
  LUMO_STEP_KIND(AssertNotPresented, "assert_not_presented", "AssertNotPresented")
};
struct AssertPresented {
  LUMO_STEP_KIND(AssertPresented, "assert_presented", "AssertPresented")
  std::optional<std::string> title;
};
struct Respond {
  LUMO_STEP_KIND(Respond, "respond", "Respond")
  std::optional<std::int64_t> button;
  std::optional<std::string> text;
  std::optional<std::string> path;
  bool dismiss = false;
};
struct A11yAudit {
  LUMO_STEP_KIND(A11yAudit, "a11y_audit", "A11yAudit")
  std::optional<std::string> id;
};
struct Tests {
  LUMO_STEP_KIND(Tests, "tests", "Tests")
};
struct RunTests {
  LUMO_STEP_KIND(RunTests, "run_tests", "RunTests")
  TextList filter;
  ShotPolicy shots = ShotPolicy::OnFailure;
  std::optional<double> timeout_secs;
  std::optional<double> case_timeout_secs;
};
struct Focus {
  LUMO_STEP_KIND(Focus, "focus", "Focus")
  std::string id;
  std::optional<bool> focused;
};
struct AssertFocused {
  LUMO_STEP_KIND(AssertFocused, "assert_focused", "AssertFocused")
  std::string id;
  std::optional<bool> focused;
};
struct ExpectExit {
  LUMO_STEP_KIND(ExpectExit, "expect_exit", "ExpectExit")
  std::optional<double> within;
};
struct SizeClass {
  LUMO_STEP_KIND(SizeClass, "size_class", "SizeClass")
  std::string width;
  std::optional<std::string> height;
};
struct Resize {
  LUMO_STEP_KIND(Resize, "resize", "Resize")
  std::optional<double> width;
  std::optional<double> height;
  bool restore = false;
};

#undef LUMO_STEP_KIND

}  // namespace steps

// The kinds in tag order: `StepBody::index()` is the tag.
using StepBody =
    std::variant<steps::IdCatalog, steps::IdMounted, steps::WaitFor, steps::WaitIdle,
                 steps::MemoryUsage, steps::MemoryWatch, steps::ScrollTo, steps::Tap, steps::Key,
                 steps::Drag, steps::Hover, steps::Pan, steps::Pinch, steps::Submit, steps::Input,
                 steps::SetValue, steps::Toggle, steps::Activate, steps::Select, steps::Reorder,
                 steps::Undo, steps::Redo, steps::Expand, steps::TreeMove, steps::DeleteRow,
                 steps::SwipeRow, steps::WebEval, steps::ContextMenu, steps::Menu, steps::Toolbar,
                 steps::AssertVisible, steps::AssertMissing, steps::AssertHidden, steps::AssertText,
                 steps::AssertValue, steps::AssertFrame, steps::SamplePixel, steps::AssertOpenedUrl,
                 steps::AssertAnnounced, steps::AssertNative, steps::AssertNoPlaceholders,
                 steps::CloseWindow, steps::Screenshot, steps::Pause, steps::DeepLink,
                 steps::OpenUrl, steps::Navigate, steps::NavBack, steps::AssertRoute,
                 steps::DialogMode, steps::AssertNotPresented, steps::AssertPresented,
                 steps::Respond, steps::A11yAudit, steps::Tests, steps::RunTests, steps::Focus,
                 steps::AssertFocused, steps::ExpectExit, steps::SizeClass, steps::Resize>;

inline constexpr std::size_t kStepKindCount = std::variant_size_v<StepBody>;

// One automation operation. A plain value: copy it freely, move it between threads.
struct Step {
  StepBody body;

  Step() = default;
  template <class Kind>
    requires std::is_constructible_v<StepBody, Kind&&>
  Step(Kind&& kind) : body(std::forward<Kind>(kind)) {}  // NOLINT: implicit by design

  // Reads one step from JSON text holding exactly one value (white space around it allowed). Errors
  // carry the reader's position: "missing field `id` at line 1 column 15".
  [[nodiscard]] static std::expected<Step, std::string> from_json_text(std::string_view text);
  // Reads one step from a parsed JSON value; same rules and texts, without a position.
  [[nodiscard]] static std::expected<Step, std::string> from_json_value(
      const nlohmann::json& value);

  // The step's JSON object: "op" plus every field in declaration order (keys come out sorted).
  [[nodiscard]] nlohmann::json serialize() const;

  [[nodiscard]] std::size_t tag() const { return body.index(); }
  [[nodiscard]] std::string_view op_name() const;
  [[nodiscard]] std::string_view variant_name() const;

  template <class Kind>
  [[nodiscard]] const Kind* get_if() const {
    return std::get_if<Kind>(&body);
  }

  friend bool operator==(const Step&, const Step&) = default;
};

// Op name and variant name of a tag; empty for a tag outside 0..60.
[[nodiscard]] std::string_view op_name_of(std::size_t tag);
[[nodiscard]] std::string_view variant_name_of(std::size_t tag);

// "native", "scripted"; "never", "on-failure", "always".
[[nodiscard]] std::string_view dialog_mode_name(DialogMode mode);
[[nodiscard]] std::string_view shot_policy_name(ShotPolicy policy);

}  // namespace lumo::script::protocol
