// Conformance steps: their labels, their JSON form and the automation step each stands for; the
// capability names and support codes of the report; the run filter's name patterns.
#include <array>
#include <cmath>
#include <string>
#include <type_traits>

#include "lumo/base/format.hpp"
#include "lumo/base/panic.hpp"
#include "lumo/script/conformance.hpp"

namespace lumo::script::conformance {
namespace {

using nlohmann::json;

// Gathers the call operators of several lambdas into one visitor, so std::visit picks the lambda
// by the type the variant holds. The visitors below have no catch-all lambda, so a type added to
// ConformanceStep stops the build until both step_label and step_json handle it.
template <class... F>
struct Overload : F... {
  using F::operator()...;
};

// A finite number as a JSON number, anything else as null (which the reader refuses where a
// number is required).
json number(double value) {
  // The null has to be made here. nlohmann writes a NaN as null only when it dumps text, and
  // to_step hands the value over without dumping it, so the reader would otherwise meet a NaN of
  // number type.
  return std::isfinite(value) ? json(value) : json(nullptr);
}
// A point travels as [x, y], and each coordinate is checked alone: (3, NaN) becomes [3.0, null].
json point(const Point& p) {
  return json::array({number(p.x), number(p.y)});
}
// Absent text becomes null and the member stays in the object; text that is present but empty
// stays a string, so the two remain distinct.
json optional_text(const std::optional<std::string>& text) {
  return text ? json(*text) : json(nullptr);
}
// Optional numbers of the checks: a number that is not finite counts as absent.
json optional_number(const std::optional<double>& value) {
  // The test for a value comes first, so the optional is read only when it holds something. Here
  // null means "not given", whereas the null from number() stands where a number is needed and
  // leads to a refusal.
  return value && std::isfinite(*value) ? json(*value) : json(nullptr);
}
// Keeps three states apart: true, false and null. A flag set to false is a real expectation and
// must not turn into "not given".
json optional_flag(const std::optional<bool>& value) {
  return value ? json(*value) : json(nullptr);
}

// Adds the operation's name to a step's members. nlohmann reads a braced list of pairs that each
// begin with a string as an object, so with_op("tap", {{"id", "ok"}}) gives {"id": "ok", "op":
// "tap"}. The default is an empty object, for steps that have no members.
json with_op(std::string_view op, json members = json::object()) {
  // Written after the members are filled in, so an "op" among them would be replaced.
  members["op"] = op;
  return members;
}

}  // namespace

// Gives the short name that to_step puts in front of an error. It is not a unique key: Tap and
// TapAt both read "tap" and the id, and the same holds for Hover and HoverLeave, AssertNumber and
// AssertFlag, the two toolbar steps and the two respond steps. Nor is it always the wire name,
// since a Shot is labelled "shot" but sent as "screenshot".
std::string step_label(const ConformanceStep& step) {
  // std::visit needs the same return type from every lambda. The labels without a variable part
  // are therefore wrapped in std::string, because a bare literal would return a pointer and break
  // the build. The order of the lambdas has no effect.
  return std::visit(Overload{
                        [](const Tap& s) { return "tap " + s.id; },
                        [](const TapAt& s) { return "tap " + s.id; },
                        [](const InputText& s) { return "input " + s.id; },
                        [](const Toggle& s) { return "toggle " + s.id; },
                        [](const SetValue& s) { return "set_value " + s.id; },
                        [](const Select& s) { return "select " + s.id; },
                        [](const Focus& s) { return "focus " + s.id; },
                        [](const Submit& s) { return "submit " + s.id; },
                        [](const Navigate& s) { return "navigate " + s.route; },
                        [](const WaitIdle&) { return std::string("wait_idle"); },
                        [](const Pause&) { return std::string("pause"); },
                        [](const Shot& s) { return "shot " + s.name; },
                        [](const AssertText& s) { return "assert_text " + s.id; },
                        [](const AssertVisible& s) { return "assert_visible " + s.id; },
                        [](const AssertMissing& s) { return "assert_missing " + s.id; },
                        [](const AssertHidden& s) { return "assert_hidden " + s.id; },
                        [](const Hover& s) { return "hover " + s.id; },
                        [](const HoverLeave& s) { return "hover " + s.id; },
                        [](const Pan& s) { return "pan " + s.id; },
                        [](const Pinch& s) { return "pinch " + s.id; },
                        [](const Drag& s) { return "drag " + s.id; },
                        [](const Key& s) { return "key " + s.key; },
                        [](const AssertAnnounced& s) { return "assert_announced " + s.text; },
                        [](const AssertNumber& s) { return "assert_value " + s.id; },
                        [](const AssertFlag& s) { return "assert_value " + s.id; },
                        [](const AssertFocused& s) { return "assert_focused " + s.id; },
                        [](const AssertRoute& s) { return "assert_route " + s.route; },
                        [](const A11yAudit&) { return std::string("a11y_audit"); },
                        [](const AssertNative& s) { return "assert_native " + s.id; },
                        [](const AssertFrame& s) { return "assert_frame " + s.id; },
                        [](const SamplePixel& s) { return "sample_pixel " + s.id; },
                        [](const AssertOpenedUrl& s) { return "assert_opened_url " + s.url; },
                        [](const Activate& s) { return "activate " + s.id; },
                        [](const Reorder& s) { return "reorder " + s.id; },
                        [](const DeleteRow& s) { return "delete_row " + s.id; },
                        [](const SwipeRow& s) { return "swipe_row " + s.id; },
                        [](const ScrollTo& s) { return "scroll_to " + s.id; },
                        [](const Expand& s) { return "expand " + s.id + " " + s.row; },
                        [](const NavBack&) { return std::string("nav_back"); },
                        [](const TreeMove& s) { return "tree_move " + s.id + " " + s.row; },
                        [](const ContextMenu& s) { return "context_menu " + s.id + " " + s.item; },
                        [](const Menu& s) { return "menu " + s.id; },
                        [](const ToolbarAction& s) { return "toolbar " + s.item; },
                        [](const ToolbarToggle& s) { return "toolbar " + s.item; },
                        [](const SetDialogMode&) { return std::string("dialog_mode"); },
                        [](const AssertPresented&) { return std::string("assert_presented"); },
                        [](const RespondChoice&) { return std::string("respond"); },
                        [](const RespondText&) { return std::string("respond"); },
                    },
                    step);
}

// Writes a step in the form Step::from_json_value reads, so the operation and member names here
// must agree with that reader. Several step types share one operation and differ only in their
// members: a Tap has just an id, while a TapAt adds "at". Optional values are mostly written as
// null instead of being left out.
json step_json(const ConformanceStep& step) {
  return std::visit(
      Overload{
          [](const Tap& s) { return with_op("tap", {{"id", s.id}}); },
          [](const InputText& s) { return with_op("input", {{"id", s.id}, {"text", s.text}}); },
          [](const Toggle& s) { return with_op("toggle", {{"id", s.id}, {"value", s.value}}); },
          [](const SetValue& s) {
            // A value that is not finite arrives as null, so the step is refused in to_step and
            // not run with a meaningless number.
            return with_op("set_value", {{"id", s.id}, {"value", number(s.value)}});
          },
          [](const Select& s) { return with_op("select", {{"id", s.id}, {"index", s.index}}); },
          [](const Focus& s) { return with_op("focus", {{"id", s.id}}); },
          [](const Submit& s) { return with_op("submit", {{"id", s.id}}); },
          [](const Navigate& s) { return with_op("navigate", {{"route", s.route}}); },
          [](const WaitIdle&) { return with_op("wait_idle"); },
          [](const Pause& s) { return with_op("pause", {{"secs", number(s.secs)}}); },
          [](const Shot& s) {
            // The member in_process is set to true for every Shot; the step type offers no choice
            // here.
            return with_op("screenshot", {{"name", s.name}, {"in_process", true}});
          },
          [](const AssertText& s) {
            return with_op("assert_text", {{"id", s.id}, {"text", s.text}});
          },
          [](const AssertVisible& s) { return with_op("assert_visible", {{"id", s.id}}); },
          [](const AssertMissing& s) { return with_op("assert_missing", {{"id", s.id}}); },
          [](const AssertHidden& s) { return with_op("assert_hidden", {{"id", s.id}}); },
          [](const Hover& s) {
            // A hover without a point sends "at" as null. HoverLeave uses the same operation but
            // sends "leave": true and no "at", which is how the two are told apart.
            return with_op("hover", {{"id", s.id}, {"at", s.at ? point(*s.at) : json(nullptr)}});
          },
          [](const HoverLeave& s) { return with_op("hover", {{"id", s.id}, {"leave", true}}); },
          [](const Pan& s) { return with_op("pan", {{"id", s.id}, {"by", point(s.by)}}); },
          [](const Pinch& s) {
            // The scale gets no range check here; only a value that is not finite is turned into
            // null.
            return with_op("pinch", {{"id", s.id}, {"scale", number(s.scale)}});
          },
          [](const Drag& s) {
            // Both ends are [x, y] pairs, so a drag from (0, 0) to (0, 40) carries "from": [0.0,
            // 0.0] and "to": [0.0, 40.0].
            return with_op("drag", {{"id", s.id}, {"from", point(s.from)}, {"to", point(s.to)}});
          },
          [](const TapAt& s) { return with_op("tap", {{"id", s.id}, {"at", point(s.at)}}); },
          [](const Key& s) {
            // The id is optional for a key press: without one the member is null, and the label
            // from step_label shows only the key.
            return with_op("key", {{"key", s.key}, {"id", optional_text(s.id)}});
          },
          [](const AssertAnnounced& s) { return with_op("assert_announced", {{"text", s.text}}); },
          [](const AssertNumber& s) {
            // Shares its operation with AssertFlag below. Only the JSON type of "value" separates
            // them, so this one must stay a number, or null when it is not finite.
            return with_op("assert_value", {{"id", s.id}, {"value", number(s.value)}});
          },
          [](const AssertFlag& s) {
            // The value is passed on as it is, without number(), so that a flag does not become a
            // number and get read as the other form of assert_value.
            return with_op("assert_value", {{"id", s.id}, {"value", s.value}});
          },
          [](const AssertFocused& s) {
            return with_op("assert_focused", {{"id", s.id}, {"focused", s.focused}});
          },
          [](const AssertRoute& s) { return with_op("assert_route", {{"route", s.route}}); },
          [](const A11yAudit& s) { return with_op("a11y_audit", {{"id", optional_text(s.id)}}); },
          [](const AssertNative& s) {
            // Each expectation that is not set is sent as null. A "number" of NaN also ends up as
            // null and so looks like one that was never set, unlike the value of AssertNumber,
            // where null stands in a required place.
            return with_op("assert_native", {{"id", s.id},
                                             {"text", optional_text(s.text)},
                                             {"number", optional_number(s.number)},
                                             {"checked", optional_flag(s.checked)},
                                             {"enabled", optional_flag(s.enabled)},
                                             {"visible", optional_flag(s.visible)}});
          },
          [](const AssertFrame& s) {
            // Width, height, position and tolerance are independent, and those left out are null.
            // For example, a step with only a width of 120 sends "width": 120.0 and null for the
            // other five optional members.
            return with_op("assert_frame", {{"id", s.id},
                                            {"width", optional_number(s.width)},
                                            {"height", optional_number(s.height)},
                                            {"x", optional_number(s.x)},
                                            {"y", optional_number(s.y)},
                                            {"relative_to", optional_text(s.relative_to)},
                                            {"tolerance", optional_number(s.tolerance)}});
          },
          [](const SamplePixel& s) {
            // The coordinates are two separate members here, not an [x, y] pair as in tap and
            // drag. They go through number(), so a coordinate that is not finite becomes a null in
            // a required place.
            return with_op(
                "sample_pixel",
                {{"id", s.id}, {"x", number(s.x)}, {"y", number(s.y)}, {"color", s.color}});
          },
          [](const AssertOpenedUrl& s) { return with_op("assert_opened_url", {{"url", s.url}}); },
          [](const Activate& s) { return with_op("activate", {{"id", s.id}, {"index", s.index}}); },
          [](const Reorder& s) {
            // These "from" and "to" are passed on as the step holds them and are not points,
            // although drag uses the same member names for [x, y] pairs.
            return with_op("reorder", {{"id", s.id}, {"from", s.from}, {"to", s.to}});
          },
          [](const DeleteRow& s) { return with_op("delete_row", {{"id", s.id}, {"row", s.row}}); },
          [](const SwipeRow& s) {
            // Any edge other than Leading is sent as "trailing", so a further value of SwipeEdge
            // would need its own case here.
            return with_op("swipe_row",
                           {{"id", s.id},
                            {"row", s.row},
                            {"action", s.action},
                            {"edge", s.edge == SwipeEdge::Leading ? "leading" : "trailing"}});
          },
          [](const ScrollTo& s) { return with_op("scroll_to", {{"id", s.id}, {"edge", s.edge}}); },
          [](const Expand& s) {
            // The member "expanded" carries the direction. The label names only the id and the
            // row, so opening and closing the same row give the same label in an error.
            return with_op("expand", {{"id", s.id}, {"row", s.row}, {"expanded", s.expanded}});
          },
          [](const NavBack&) { return with_op("nav_back"); },
          [](const TreeMove& s) {
            // The test on the index asks whether one is given, not whether it is zero: index 0 is
            // sent as 0, and only a missing index becomes null. A missing parent is null in the
            // same way.
            return with_op("tree_move", {{"id", s.id},
                                         {"row", s.row},
                                         {"parent", optional_text(s.parent)},
                                         {"index", s.index ? json(*s.index) : json(nullptr)}});
          },
          [](const ContextMenu& s) {
            return with_op("context_menu", {{"id", s.id}, {"item", s.item}});
          },
          [](const Menu& s) { return with_op("menu", {{"id", s.id}}); },
          [](const ToolbarAction& s) { return with_op("toolbar", {{"item", s.item}}); },
          [](const ToolbarToggle& s) {
            // The member "on" marks the toggle form. ToolbarAction uses the same operation with
            // the item alone, so "on" has to be sent even when it is false.
            return with_op("toolbar", {{"item", s.item}, {"on", s.on}});
          },
          [](const SetDialogMode& s) {
            // The mode's text comes from the protocol's own naming function and not from a literal
            // here, so the spelling is kept in one place.
            return with_op("dialog_mode", {{"mode", protocol::dialog_mode_name(s.mode)}});
          },
          [](const AssertPresented& s) {
            // Without a title the member is null, which is distinct from a title that is given.
            return with_op("assert_presented", {{"title", optional_text(s.title)}});
          },
          [](const RespondChoice& s) {
            // The respond operation has three shapes: "button" with the chosen button, "dismiss":
            // true when no button is given, and "text" from RespondText. Each object holds exactly
            // one of these members besides "op".
            return s.button ? with_op("respond", {{"button", *s.button}})
                            : with_op("respond", {{"dismiss", true}});
          },
          [](const RespondText& s) { return with_op("respond", {{"text", s.text}}); },
      },
      step);
}

// Goes through the JSON form on purpose, so a step written in C++ passes the same reader as one
// that arrives as JSON. A SetValue on "volume" with an infinite value becomes {"id": "volume",
// "op": "set_value", "value": null}, and the reader's refusal comes back as an error.
std::expected<Step, std::string> to_step(const ConformanceStep& step) {
  std::expected<Step, std::string> read = Step::from_json_value(step_json(step));
  // The reader's message gets the label in front, as in "set_value volume: " followed by the
  // reason, so that a failure in a long list of steps can be traced to its step.
  if (!read) return std::unexpected(lumo::format("{}: {}", step_label(step), read.error()));
  return read;
}

// Looks the name up by the capability's number, so the table must follow the order of core::Cap
// exactly: SearchField is 0 and ListSections is 89. A capability inserted in the middle of the
// enum needs its name at the same place, or the later ones are reported under a neighbour's name.
std::string_view capability_name(core::Cap cap) {
  // The size comes from core::kCapCount. One name too many fails to compile, but one too few
  // compiles and leaves an empty name at the end, so the enum and this list have to grow together.
  static constexpr std::array<std::string_view, core::kCapCount> kNames = {"SearchField",
                                                                           "ComboBox",
                                                                           "Stepper",
                                                                           "DateTimePicker",
                                                                           "ColorPicker",
                                                                           "PullRefresh",
                                                                           "Pager",
                                                                           "PullRefreshGesture",
                                                                           "DragDrop",
                                                                           "DragExternalImport",
                                                                           "DragExternalExport",
                                                                           "DragMultipleItems",
                                                                           "DragFileReferences",
                                                                           "DragDeferredReceipt",
                                                                           "DragFilePromises",
                                                                           "DragExternalMove",
                                                                           "ListRecycling",
                                                                           "UndoBridge",
                                                                           "EditBridge",
                                                                           "ListReorder",
                                                                           "NavReorder",
                                                                           "ListDelete",
                                                                           "ListSwipeActions",
                                                                           "ListEditing",
                                                                           "ListItem",
                                                                           "Tree",
                                                                           "TreeMove",
                                                                           "TreeSections",
                                                                           "BaselineAlignment",
                                                                           "TextRuns",
                                                                           "TextLinks",
                                                                           "Lottie",
                                                                           "NativeSymbols",
                                                                           "Snapshot",
                                                                           "NavSplit",
                                                                           "NavTabs",
                                                                           "NavTabsAdaptive",
                                                                           "NavRepresent",
                                                                           "NavContentList",
                                                                           "NavHeader",
                                                                           "Appearance",
                                                                           "AppMenu",
                                                                           "Dialogs",
                                                                           "FileDialogs",
                                                                           "FolderDialog",
                                                                           "Animation",
                                                                           "Cover",
                                                                           "CoverSheet",
                                                                           "StatusBarHidden",
                                                                           "TextEditable",
                                                                           "TextSelectable",
                                                                           "TextSpellCheck",
                                                                           "MultiWindow",
                                                                           "AppBadgeCount",
                                                                           "AppBadgeText",
                                                                           "AppBadgeDot",
                                                                           "Toolbar",
                                                                           "ToolbarSearch",
                                                                           "Inspector",
                                                                           "Split",
                                                                           "Cursor",
                                                                           "FontList",
                                                                           "ReduceMotion",
                                                                           "Announce",
                                                                           "ImageDecode",
                                                                           "ImageEncode",
                                                                           "ImageProperties",
                                                                           "CanvasBitmap",
                                                                           "CanvasPdf",
                                                                           "WindowStates",
                                                                           "WindowFullscreen",
                                                                           "ContentProtection",
                                                                           "WindowTabbing",
                                                                           "DockMenu",
                                                                           "WindowGeometry",
                                                                           "WindowPosition",
                                                                           "WindowLevel",
                                                                           "WindowAppearance",
                                                                           "RequestAttention",
                                                                           "FramelessWindow",
                                                                           "OverlayTitleBar",
                                                                           "TransparentWindow",
                                                                           "WindowMaterial",
                                                                           "DragRegion",
                                                                           "StatusItem",
                                                                           "AppProgress",
                                                                           "DockVisibility",
                                                                           "Monitors",
                                                                           "DynamicShortcuts",
                                                                           "ListSections"};
  // The conversion to an unsigned type means that a negative number would become a very large
  // index and be caught by the same check.
  const auto index = static_cast<std::size_t>(cap);
  // The bound follows the table, but the 89 in the message is written by hand and has to be
  // changed when the table grows.
  if (index >= kNames.size()) lumo::panic("lumo-script: no capability numbered above 89");
  // The view refers to a string literal, so callers may keep it for as long as the program runs.
  return kNames[index];
}

// Gives the one-character code for a support level: "N", "E" or "-".
std::string_view support_code(core::SupportLevel level) {
  switch (level) {
    case core::SupportLevel::Native: return "N";
    case core::SupportLevel::Emulated: return "E";
    // Leaves the switch for the shared return below, which also answers for a value outside the
    // enum. There is no default case, so a compiler that checks switches can point out a new
    // level.
    case core::SupportLevel::Unsupported: break;
  }
  return "-";
}

namespace {

// A pattern with at least one "*": the name begins with the text before the first star, then each
// further piece is found in order (the first occurrence after the previous match); without a
// trailing star the name must end with the last piece.
bool star_pattern_matches(std::string_view pattern, std::string_view name) {
  // The caller must have made sure that there is a star. Without one, first_star + 1 would wrap
  // around to 0, and the whole pattern would be taken as the tail a second time.
  const std::size_t first_star = pattern.find('*');
  const std::string_view head = pattern.substr(0, first_star);
  // A pattern that begins with a star has an empty head, which every name starts with.
  if (!name.starts_with(head)) return false;
  // The search goes on behind the head, so no character is used twice: "ab*ba" does not match
  // "aba", because only "a" is left after the head.
  std::string_view rest = name.substr(head.size());
  std::vector<std::string_view> pieces;
  std::string_view tail = pattern.substr(first_star + 1);
  // Cuts the text after the first star at each further star. For "a*b**c" the tail is "b**c",
  // which gives the pieces "b" and "c".
  while (true) {
    const std::size_t star = tail.find('*');
    const std::string_view piece = tail.substr(0, star);
    // Empty pieces come from neighbouring stars or a star at the end. Dropping them makes "**" act
    // like "*" and keeps the last entry a real piece of text.
    if (!piece.empty()) pieces.push_back(piece);
    if (star == std::string_view::npos) break;
    tail.remove_prefix(star + 1);
  }
  // Has to be read from the pattern itself, since the empty piece behind a trailing star was
  // dropped above.
  const bool open_end = pattern.ends_with('*');
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    const bool last = i + 1 == pieces.size();
    // The last piece is compared with the end and not searched for. With "*a" and "aba", a search
    // would stop at the first "a" and leave "ba" over, though the name does end in "a". Since rest
    // has already lost the earlier matches, the end cannot overlap them.
    if (last && !open_end) return rest.ends_with(pieces[i]);
    // Taking the first occurrence leaves the longest possible rest for the pieces that follow, so
    // if any placement fits, this one does, and no going back is needed.
    const std::size_t at = rest.find(pieces[i]);
    if (at == std::string_view::npos) return false;
    rest.remove_prefix(at + pieces[i].size());
  }
  // Reached only when the pattern ends with a star, whatever the name still has left. For "menu*"
  // there are no pieces at all, and the check of the head has already decided.
  return true;
}

}  // namespace

// An empty filter selects every test. Otherwise one matching pattern is enough, so adding patterns
// can only widen the selection.
bool filter_selects(const std::vector<std::string>& filter, std::string_view name) {
  if (filter.empty()) return true;
  for (const std::string& pattern : filter) {
    // Without a star the pattern must equal the whole name: "menu" does not select "menu_open",
    // but "menu*" does. The comparison is case-sensitive in both forms.
    const bool matches = pattern.find('*') == std::string::npos
                             ? pattern == name
                             : star_pattern_matches(pattern, name);
    if (matches) return true;
  }
  return false;
}

}  // namespace lumo::script::conformance
