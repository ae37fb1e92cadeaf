/*
 * Checks how a step is read from JSON, how it is written back and what each refusal says. The
 * larger tables are handed to run(), which sends a row through read_text and, where the row allows
 * it, read_value, and demands the same outcome from both. Positions are cut from text errors
 * there, so one expected string serves both paths; a separate test checks the positions
 * themselves. Malformed and deeply nested text goes straight to from_json_text. The shared sample
 * table drives a round trip for each step kind.
 */
#include "lumo/script_protocol/step.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <string_view>

#include "sample_steps.hpp"

namespace lumo::script::protocol {
namespace {

using nlohmann::json;

// Reads through both entry points: from text (errors carry a position) and from a parsed value.
// Returns the step's written form, or the error text without its position.
struct Outcome {
  std::string text;  // written JSON of the step, or the error
  // Tells a written step from an error, so run() can check that both paths agree on success and
  // not just on the text.
  bool ok = false;
};

Outcome read_text(std::string_view input) {
  auto step = Step::from_json_text(input);
  if (step) return {step->serialize().dump(), true};
  std::string error = step.error();
  // Searches from the end because an error may quote input that itself holds " at line "; the
  // position is the last thing in the text.
  auto at = error.rfind(" at line ");
  // EXPECT and not ASSERT, since GoogleTest's fatal ASSERT macros return without a value and so
  // cannot be used in a function that returns an Outcome.
  EXPECT_NE(at, std::string::npos) << "text errors carry a position: " << error;
  // Without this guard a missing position would pass npos to resize, which throws
  // std::length_error instead of letting the row finish.
  if (at != std::string::npos) error.resize(at);
  return {error, false};
}

Outcome read_value(std::string_view input) {
  // json::parse throws on malformed text, so a row for both paths must hold well-formed JSON. It
  // also keeps a single member per name and sorts them, so the reader on this path cannot see a
  // repeated key or the order in which members were given.
  auto step = Step::from_json_value(json::parse(input));
  if (step) return {step->serialize().dump(), true};
  EXPECT_EQ(step.error().find(" at line "), std::string::npos) << step.error();
  return {step.error(), false};
}

// Says which readers a row goes through. TextOnly rows expect an outcome, often a duplicate-field
// error, whose cause json::parse would already have erased.
enum class Paths { Both, TextOnly };

struct Case {
  std::string_view input;
  std::string expected;  // the written step, or the exact error
  Paths paths =
      Paths::Both;  // TextOnly: repeated keys or member order that a parsed value cannot keep
};

// The error lists the names in tag order, the same as the rows of kKindSamples, so a new or moved
// kind changes this text too. Adjacent literals are joined with nothing between them, hence the
// comma and space at the end of each piece but the last.
const std::string kAllOps =
    "one of `id_catalog`, `id_mounted`, `wait_for`, `wait_idle`, `memory_usage`, `memory_watch`, "
    "`scroll_to`, `tap`, `key`, `drag`, `hover`, `pan`, `pinch`, `submit`, `input`, `set_value`, "
    "`toggle`, `activate`, `select`, `reorder`, `undo`, `redo`, `expand`, `tree_move`, "
    "`delete_row`, "
    "`swipe_row`, `web_eval`, `context_menu`, `menu`, `toolbar`, `assert_visible`, "
    "`assert_missing`, "
    "`assert_hidden`, `assert_text`, `assert_value`, `assert_frame`, `sample_pixel`, "
    "`assert_opened_url`, `assert_announced`, `assert_native`, `assert_no_placeholders`, "
    "`close_window`, `screenshot`, `pause`, `deep_link`, `open_url`, `navigate`, `nav_back`, "
    "`assert_route`, `dialog_mode`, `assert_not_presented`, `assert_presented`, `respond`, "
    "`a11y_audit`, `tests`, `run_tests`, `focus`, `assert_focused`, `expect_exit`, `size_class`, "
    "`resize`";

// Members come out sorted by name, not in field order, and fields the input left out are written
// with their defaults: null for optional ones, false for if_present, an empty list for modifiers.
// Several different inputs are expected to reduce to this text.
const std::string kTapOk =
    R"({"at":null,"id":"ok","if_present":false,"modifiers":[],"op":"tap","repeat":null})";

// Checks each row on the text path and, for Paths::Both, on the value path against the same
// expected string. EXPECT lets the loop go on after a failed row, and the trace names the input at
// fault.
void run(const std::vector<Case>& cases) {
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.input));
    Outcome text = read_text(c.input);
    EXPECT_EQ(text.text, c.expected);
    if (c.paths == Paths::Both) {
      Outcome value = read_value(c.input);
      EXPECT_EQ(value.text, c.expected);
      EXPECT_EQ(value.ok, text.ok);
    }
  }
}

// The op member may come after others, and members a kind does not know are skipped. When several
// required fields are missing, the first in field order is named: a drag with only from lacks id
// and to, and the error says id. Op names are matched by exact case, so Tap is unknown. A root
// that is neither object nor array is a type error, while an empty one merely lacks op.
TEST(StepReader, TagAndShape) {
  const std::string unknown = "unknown variant `Tap`, expected " + kAllOps;
  run({
      {R"({"op":"undo","note":1})", R"({"op":"undo"})"},
      {R"(["undo"])", R"({"op":"undo"})"},
      {R"(["undo",1])", "invalid length 1, expected 0 elements in sequence"},
      {R"({"id":"price_chart","op":"tap"})",
       R"({"at":null,"id":"price_chart","if_present":false,"modifiers":[],"op":"tap","repeat":null})"},
      {R"({"id":"ok","extra":{"x":[1]},"op":"tap"})", kTapOk},
      {R"({"op":"tap","id":"ok","color":3,"steps":"x"})", kTapOk},
      {R"({"op":"Tap","id":"x"})", unknown},
      {R"(["Tap","x"])", unknown},
      {R"({"op":7})", "invalid type: integer `7`, expected variant identifier"},
      {R"({"op":null})", "invalid type: unit value, expected variant identifier"},
      {"5", "invalid type: integer `5`, expected internally tagged enum Step"},
      {R"("tap")", R"(invalid type: string "tap", expected internally tagged enum Step)"},
      {"null", "invalid type: unit value, expected internally tagged enum Step"},
      {"[]", "missing field `op`"},
      {"{}", "missing field `op`"},
      {R"({"id":"a"})", "missing field `op`"},
      {R"({"op":"tap","id":"a","id":"b"})", "duplicate field `id`", Paths::TextOnly},
      {R"({"op":"undo","op":"redo"})", "duplicate field `op`", Paths::TextOnly},
      // A second "op" is a duplicate whatever the first one names; its kind is checked first.
      {R"({"op":"Bad","op":"tap"})", "duplicate field `op`", Paths::TextOnly},
      {R"({"op":"tap","id":"x","op":"Bad"})", "duplicate field `op`", Paths::TextOnly},
      {R"({"op":5,"op":"tap"})", "invalid type: integer `5`, expected variant identifier",
       Paths::TextOnly},
      {R"({"op":"tap"})", "missing field `id`"},
      {R"({"op":"drag","from":[0,0]})", "missing field `id`"},
      {R"({"op":"drag","id":"a","to":[1,1]})", "missing field `from`"},
  });
}

// Elements after the op name fill fields in order, and the lengths in errors do not count the
// name. Too few is an error only when a required field is left without an element: tap stops after
// id and passes, but drag with an id and one point has length 2 and lacks to. Too many is refused
// with a different text, so tap with six values reports length 6 against 5. A null fills an
// optional field, which lets scroll_to skip edge and still set x.
TEST(StepReader, ArrayForm) {
  run({
      {R"(["tap","ok"])", kTapOk},
      {R"(["tap"])", "invalid length 0, expected struct variant Step::Tap with 5 elements"},
      {R"(["drag","h",[0,0]])",
       "invalid length 2, expected struct variant Step::Drag with 5 elements"},
      {R"(["drag","a"])", "invalid length 1, expected struct variant Step::Drag with 5 elements"},
      {R"(["tap","ok",false,null,null,[],1])", "invalid length 6, expected 5 elements in sequence"},
      {R"(["pan","a",[0,1],6,7])", "invalid length 4, expected 3 elements in sequence"},
      {R"(["submit"])", "invalid length 0, expected struct variant Step::Submit with 1 element"},
      {R"(["submit","a","b"])", "invalid length 2, expected 1 element in sequence"},
      {R"(["a11y_audit","x","y"])", "invalid length 2, expected 1 element in sequence"},
      {R"(["a11y_audit"])", R"({"id":null,"op":"a11y_audit"})"},
      {R"(["scroll_to","c",null,10])",
       R"({"edge":null,"id":"c","op":"scroll_to","x":10.0,"y":null})"},
      {R"(["hover","a",null,false])", R"({"at":null,"id":"a","leave":false,"op":"hover"})"},
      {R"(["drag","a",[0,0],[10,0]])",
       R"({"from":[0.0,0.0],"id":"a","modifiers":[],"op":"drag","steps":null,"to":[10.0,0.0]})"},
      {R"(["pinch","m",1.5])", R"({"id":"m","op":"pinch","scale":1.5,"steps":null})"},
      {R"(["pinch","m"])", "invalid length 1, expected struct variant Step::Pinch with 3 elements"},
      {R"(["size_class"])",
       "invalid length 0, expected struct variant Step::SizeClass with 2 elements"},
      {R"(["expand","t","r"])", R"({"expanded":true,"id":"t","op":"expand","row":"r"})"},
      {R"(["resize"])", R"({"height":null,"op":"resize","restore":false,"width":null})"},
      {R"(["focus"])", "invalid length 0, expected struct variant Step::Focus with 2 elements"},
      // A type error inside the given elements comes before the length check.
      {R"(["tap",1,false,null,null,[],1])", "invalid type: integer `1`, expected a string"},
      {R"(["hover","a",null,null])", "invalid type: unit value, expected a boolean"},
  });
}

// Integers widen to floats, so value 3 is written as 3.0, but floats do not narrow, so 2.0 is
// refused where usize is expected. An integer outside the range is an invalid value, a number of
// the wrong sort an invalid type. Range edges are exact: repeat takes 4294967295 and refuses
// 4294967296, tolerance takes 255 and refuses 256. The reader checks types and not meaning, so
// pause accepts -1 seconds.
TEST(StepReader, ScalarTypes) {
  run({
      {R"({"op":"select","id":"l","index":-1})", R"({"id":"l","index":-1,"op":"select"})"},
      {R"({"op":"select","id":"l","index":9223372036854775808})",
       "invalid value: integer `9223372036854775808`, expected i64"},
      {R"({"op":"activate","id":"l","index":-1})", "invalid value: integer `-1`, expected usize"},
      {R"({"op":"activate","id":"l","index":1.5})",
       "invalid type: floating point `1.5`, expected usize"},
      {R"({"op":"activate","id":"l","index":2.0})",
       "invalid type: floating point `2.0`, expected usize"},
      {R"({"op":"tap","id":"b","repeat":4294967295})",
       R"({"at":null,"id":"b","if_present":false,"modifiers":[],"op":"tap","repeat":4294967295})"},
      {R"({"op":"tap","id":"b","repeat":4294967296})",
       "invalid value: integer `4294967296`, expected u32"},
      {R"({"op":"tap","id":"b","repeat":-1})", "invalid value: integer `-1`, expected u32"},
      {R"({"op":"tap","id":"b","repeat":3.0})", "invalid type: floating point `3.0`, expected u32"},
      {R"({"op":"sample_pixel","id":"p","x":1,"y":2,"color":"#fff","tolerance":256})",
       "invalid value: integer `256`, expected u8"},
      {R"({"op":"sample_pixel","id":"p","x":1,"y":2,"color":"#fff","tolerance":255})",
       R"({"color":"#fff","id":"p","op":"sample_pixel","tolerance":255,"x":1.0,"y":2.0})"},
      {R"({"op":"memory_watch"})", "missing field `interval_ms`"},
      {R"({"op":"memory_watch","interval_ms":250})", R"({"interval_ms":250,"op":"memory_watch"})"},
      {R"({"op":"memory_watch","interval_ms":-250})",
       "invalid value: integer `-250`, expected u64"},
      {R"({"op":"memory_watch","interval_ms":250.0})",
       "invalid type: floating point `250.0`, expected u64"},
      {R"({"op":"respond","button":-1})",
       R"({"button":-1,"dismiss":false,"op":"respond","path":null,"text":null})"},
      {R"({"op":"respond","button":"1"})", R"(invalid type: string "1", expected i64)"},
      // The found text is quoted as every debug text is, with NUL written "\0".
      {R"({"op":"respond","button":"a\u0000\u0085\u0007\t"})",
       R"(invalid type: string "a\0\u{85}\u{7}\t", expected i64)"},
      {R"({"op":"delete_row","id":"l","row":"2"})", R"(invalid type: string "2", expected usize)"},
      {R"({"op":"set_value","id":"s","value":3})", R"({"id":"s","op":"set_value","value":3.0})"},
      {R"({"op":"set_value","id":"s","value":"3"})", R"(invalid type: string "3", expected f64)"},
      {R"({"op":"set_value","id":"s","timeout_secs":9,"value":-0.25})",
       R"({"id":"s","op":"set_value","value":-0.25})"},
      {R"({"op":"pause","secs":-1})", R"({"op":"pause","secs":-1.0})"},
      {R"({"op":"pause"})", "missing field `secs`"},
      {R"({"op":"size_class","width":600})", "invalid type: integer `600`, expected a string"},
      {R"({"op":"size_class","height":"compact"})", "missing field `width`"},
      // Integers beyond 64 bits are floats, described without an exponent.
      {R"({"op":"tap","id":"b","repeat":18446744073709551616})",
       "invalid type: floating point `18446744073709552000.0`, expected u32"},
      {R"({"op":"tap","id":"b","repeat":1e23})",
       "invalid type: floating point `100000000000000000000000.0`, expected u32"},
      {R"({"op":"wait_for","id":"w","timeout_secs":"2"})",
       R"(invalid type: string "2", expected f64)"},
      {R"({"op":"wait_for","id":"w","timeout_secs":2})",
       R"({"id":"w","op":"wait_for","timeout_secs":2.0})"},
      {R"({"op":"wait_for","id":"w","timeout_secs":1e-3})",
       R"({"id":"w","op":"wait_for","timeout_secs":0.001})"},
      {R"({"op":"input","id":"f","text":"a\"b\n"})",
       R"({"args":null,"id":"f","key":null,"op":"input","text":"a\"b\n"})"},
      {R"({"op":"input","id":"f","text":7})", "invalid type: integer `7`, expected a string"},
      {R"({"op":"input","id":"f","text":"\u00e9\ud83d\ude00"})",
       R"({"args":null,"id":"f","key":null,"op":"input","text":"é😀"})"},
      {R"({"op":"key","key":"a","id":["x\t"]})", "invalid type: sequence, expected a string"},
      {R"({"op":"assert_text","id":"t","text":"a\u0001"})",
       R"({"args":null,"id":"t","key":null,"op":"assert_text","text":"a\u0001","timeout_secs":null})"},
      {R"({"op":"assert_text","id":"t","key":true})",
       "invalid type: boolean `true`, expected a string"},
      {R"({"op":"assert_text","id":{"a":1}})", "invalid type: map, expected a string"},
      {R"({"op":"navigate","route":"x\"y\\"})", R"({"op":"navigate","route":"x\"y\\"})"},
      {R"({"op":"key","key":"a","id":"\"q\"\n"})",
       R"({"id":"\"q\"\n","key":"a","modifiers":[],"op":"key"})"},
  });
}

// Three cases have to stay apart. An optional field reads null and absence alike; a field with a
// default, such as if_present or filter, may be absent but refuses null; a required field must be
// present. The value of assert_value is required yet accepts null, which counts as a given value
// there. Repeated members of the step are refused, but inside args the last one wins, so n given
// as 1 and then 2 reads as 2.
TEST(StepReader, PresenceAndDefaults) {
  run({
      {R"({"op":"tap","id":"b","if_present":null})",
       "invalid type: unit value, expected a boolean"},
      {R"({"op":"toggle","id":"s","value":null})", R"({"id":"s","op":"toggle","value":null})"},
      {R"({"op":"toggle","id":"s","value":false})", R"({"id":"s","op":"toggle","value":false})"},
      {R"({"op":"assert_value","id":"f","value":null})",
       R"({"id":"f","op":"assert_value","value":null})"},
      {R"({"op":"assert_value","id":"f"})", "missing field `value`"},
      {R"({"op":"assert_value","id":"f","value":{"b":[1,-2,2.5],"a":"x"}})",
       R"({"id":"f","op":"assert_value","value":{"a":"x","b":[1,-2,2.5]}})"},
      {R"({"op":"expand","id":"t","row":"r"})",
       R"({"expanded":true,"id":"t","op":"expand","row":"r"})"},
      {R"({"op":"expand","id":"t","row":"r","expanded":null})",
       "invalid type: unit value, expected a boolean"},
      {R"({"op":"screenshot","name":"s"})",
       R"({"in_process":true,"name":"s","op":"screenshot","window":null})"},
      {R"({"op":"run_tests"})",
       R"({"case_timeout_secs":null,"filter":[],"op":"run_tests","shots":"on-failure","timeout_secs":null})"},
      {R"({"op":"run_tests","timeout_secs":5})",
       R"({"case_timeout_secs":null,"filter":[],"op":"run_tests","shots":"on-failure","timeout_secs":5.0})"},
      {R"({"op":"run_tests","filter":"a"})", R"(invalid type: string "a", expected a sequence)"},
      {R"({"op":"run_tests","filter":null})", "invalid type: unit value, expected a sequence"},
      {R"({"op":"run_tests","filter":["a",1]})", "invalid type: integer `1`, expected a string"},
      {R"({"op":"key","key":"a"})", R"({"id":null,"key":"a","modifiers":[],"op":"key"})"},
      {R"({"op":"key","key":"a","id":null})", R"({"id":null,"key":"a","modifiers":[],"op":"key"})"},
      {R"({"op":"key","id":"price_chart"})", "missing field `key`"},
      {R"({"op":"nav_back"})", R"({"op":"nav_back"})"},
      {R"({"op":"nav_back","native":true})", R"({"native":true,"op":"nav_back"})"},
      {R"({"op":"nav_back","native":null})", "invalid type: unit value, expected a boolean"},
      {R"({"op":"select","id":"l","index":2,"if_present":true})",
       R"({"id":"l","if_present":true,"index":2,"op":"select"})"},
      {R"({"op":"menu"})", R"({"id":null,"item":null,"key":null,"op":"menu","path":null})"},
      {R"({"op":"tree_move","id":"t","row":"r","parent":null,"index":null})",
       R"({"id":"t","index":null,"op":"tree_move","parent":null,"row":"r"})"},
      {R"({"op":"input","id":"f","args":{"n":1,"n":2}})",
       R"({"args":{"n":2},"id":"f","key":null,"op":"input","text":null})", Paths::TextOnly},
      {R"({"op":"input","id":"f","args":[1]})", "invalid type: sequence, expected a map"},
      {R"({"op":"input","id":"f","args":null})",
       R"({"args":null,"id":"f","key":null,"op":"input","text":null})"},
      {R"({"op":"open_url","url":"a","url":"a"})", "duplicate field `url`", Paths::TextOnly},
      {R"({"op":"reorder","id":"a","from":1,"id":"b","to":2})", "duplicate field `id`",
       Paths::TextOnly},
      // A duplicate is reported before its value is looked at.
      {R"({"op":"tap","id":"a","id":5})", "duplicate field `id`", Paths::TextOnly},
      {R"({"op":"focus","id":"f","focused":null})", R"({"focused":null,"id":"f","op":"focus"})"},
      {R"({"op":"assert_focused","id":"f","focused":false})",
       R"({"focused":false,"id":"f","op":"assert_focused"})"},
  });
}

// A point needs exactly two numbers, and elements are read before the length is judged: [1,"2",3]
// fails on the string and not on having three elements. Too short and too long give different
// texts. An enumeration is a plain name, or an object with that name as its only key and null or
// {} as its value; both spellings are written back as the plain name.
TEST(StepReader, PointsAndEnumerations) {
  run({
      {R"({"op":"pan","id":"m","by":[10,20]})",
       R"({"by":[10.0,20.0],"id":"m","op":"pan","steps":null})"},
      {R"({"op":"pan","id":"m","by":[1]})", "invalid length 1, expected an array of length 2"},
      {R"({"op":"pan","id":"m","by":[]})", "invalid length 0, expected an array of length 2"},
      {R"({"op":"pan","id":"m","by":[1,2,3]})",
       "invalid length 3, expected 2 elements in sequence"},
      {R"({"op":"pan","id":"m","by":[1,"2",3]})", R"(invalid type: string "2", expected f64)"},
      {R"({"op":"pan","id":"m","by":{"x":1}})", "invalid type: map, expected an array of length 2"},
      {R"({"op":"drag","id":"a","from":null,"to":[1,1]})",
       "invalid type: unit value, expected an array of length 2"},
      {R"({"op":"tap","id":"a","at":[1,2.5]})",
       R"({"at":[1.0,2.5],"id":"a","if_present":false,"modifiers":[],"op":"tap","repeat":null})"},
      {R"({"op":"dialog_mode","mode":"scripted"})", R"({"mode":"scripted","op":"dialog_mode"})"},
      {R"({"op":"dialog_mode","mode":{"native":null}})", R"({"mode":"native","op":"dialog_mode"})"},
      {R"({"op":"dialog_mode","mode":{"scripted":{}}})",
       R"({"mode":"scripted","op":"dialog_mode"})"},
      {R"({"op":"dialog_mode","mode":{"native":1}})", "invalid type: integer `1`, expected unit"},
      {R"({"op":"dialog_mode","mode":{"native":{"a":1}}})", "invalid type: map, expected unit"},
      {R"({"op":"dialog_mode","mode":{}})", "invalid value: map, expected map with a single key"},
      {R"({"op":"dialog_mode","mode":{"native":null,"scripted":null}})",
       "invalid value: map, expected map with a single key"},
      {R"({"op":"dialog_mode","mode":"Native"})",
       "unknown variant `Native`, expected `native` or `scripted`"},
      // The name is matched before the member's value is looked at.
      {R"({"op":"dialog_mode","mode":{"Native":1}})",
       "unknown variant `Native`, expected `native` or `scripted`"},
      {R"({"op":"dialog_mode","mode":1})", "invalid type: integer `1`, expected string or map"},
      {R"({"op":"dialog_mode","mode":null})", "invalid type: unit value, expected string or map"},
      {R"({"op":"dialog_mode"})", "missing field `mode`"},
      {R"({"op":"run_tests","shots":"on-failure"})",
       R"({"case_timeout_secs":null,"filter":[],"op":"run_tests","shots":"on-failure","timeout_secs":null})"},
      {R"({"op":"run_tests","shots":{"always":{}}})",
       R"({"case_timeout_secs":null,"filter":[],"op":"run_tests","shots":"always","timeout_secs":null})"},
      {R"({"op":"run_tests","shots":"on_failure"})",
       "unknown variant `on_failure`, expected one of `never`, `on-failure`, `always`"},
      {R"({"op":"run_tests","shots":"NEVER"})",
       "unknown variant `NEVER`, expected one of `never`, `on-failure`, `always`"},
      {R"({"op":"run_tests","shots":null})", "invalid type: unit value, expected string or map"},
  });
}

// The writer gives the limit as a byte count whatever the input form, so "1.5KiB" comes back as
// 1536 and the input's spelling is lost.
TEST(StepReader, MemorySizes) {
  // Expected for a string that is not a valid size, including one that is too large:
  // 18446744073709551616 is 2^64, one more than u64 holds.
  const std::string kSizeText =
      "memory size must be a non-negative whole byte count within u64, e.g. 500MB, 1G, or 512MiB";
  // Expected when the JSON value is of the wrong sort. Numbers must be non-negative integers, so
  // -1, 1.5 and even 1e3 end up here, the last because its exponent makes it a float.
  const std::string kUntagged = "data did not match any variant of untagged enum Input";
  run({
      {R"({"op":"memory_usage"})", R"({"fail_if_above":null,"op":"memory_usage"})"},
      {R"({"op":"memory_usage","fail_if_above":null})",
       R"({"fail_if_above":null,"op":"memory_usage"})"},
      {R"({"op":"memory_usage","fail_if_above":500})",
       R"({"fail_if_above":500,"op":"memory_usage"})"},
      {R"({"op":"memory_usage","fail_if_above":"1.5KiB"})",
       R"({"fail_if_above":1536,"op":"memory_usage"})"},
      {R"({"op":"memory_usage","fail_if_above":"512MiB"})",
       R"({"fail_if_above":536870912,"op":"memory_usage"})"},
      {R"({"op":"memory_usage","fail_if_above":"1.5G"})",
       R"({"fail_if_above":1500000000,"op":"memory_usage"})"},
      {R"({"op":"memory_usage","fail_if_above":"0.5b"})", kSizeText},
      {R"({"op":"memory_usage","fail_if_above":"18446744073709551616"})", kSizeText},
      {R"({"op":"memory_usage","fail_if_above":-1})", kUntagged},
      {R"({"op":"memory_usage","fail_if_above":1.5})", kUntagged},
      {R"({"op":"memory_usage","fail_if_above":1e3})", kUntagged},
      {R"({"op":"memory_usage","fail_if_above":true})", kUntagged},
      {R"({"op":"memory_usage","fail_if_above":["1G"]})", kUntagged},
      {R"(["memory_usage","2 kb"])", R"({"fail_if_above":2000,"op":"memory_usage"})"},
  });
}

// Every kind, once with every field set: the object form and the array form read to the same step,
// the written object reads back to it (from text and from the value), and the tag matches the
// table.
TEST(StepReader, EveryKindReadsBothFormsAndRoundTrips) {
  // Stops the test when the table has too few or too many rows, since the loop alone would pass
  // without covering a kind that has none.
  ASSERT_EQ(std::size(testing::kKindSamples), kStepKindCount);
  for (const auto& kind : testing::kKindSamples) {
    SCOPED_TRACE(std::string(kind.object));
    auto from_object = Step::from_json_text(kind.object);
    ASSERT_TRUE(from_object) << from_object.error();
    auto from_array = Step::from_json_text(kind.array);
    ASSERT_TRUE(from_array) << from_array.error();
    // Compares whole steps, so a value that the array reader put into the wrong field shows here.
    EXPECT_EQ(*from_object, *from_array);
    EXPECT_EQ(from_object->tag(), kind.tag);
    EXPECT_EQ(from_object->op_name(), op_name_of(kind.tag));
    json written = from_object->serialize();
    EXPECT_EQ(written["op"], from_object->op_name());
    // Every member of the input object is a field that was written back.
    json given = json::parse(kind.object);
    // Compares names and not values, because writing may change the spelling: "1G" comes back as
    // 1000000000. The equality checks below cover the values.
    for (const auto& [key, value] : given.items()) EXPECT_TRUE(written.contains(key)) << key;
    // The written step goes back in as a value first and as dumped text next, so both readers must
    // accept what the writer produces, with its members in sorted order.
    auto again = Step::from_json_value(written);
    ASSERT_TRUE(again) << again.error();
    EXPECT_EQ(*again, *from_object);
    auto again_text = Step::from_json_text(written.dump());
    ASSERT_TRUE(again_text) << again_text.error();
    EXPECT_EQ(*again_text, *from_object);
  }
}

// if_present of select and native of nav_back are written only when true, whereas tap writes
// if_present even as false. The two steps here leave those flags at their default.
TEST(StepWriter, OmitsFalseOnlyFlagsAndWritesNonFiniteAsNull) {
  EXPECT_EQ(Step(steps::Select{.id = "l", .index = 1}).serialize().dump(),
            R"({"id":"l","index":1,"op":"select"})");
  EXPECT_EQ(Step(steps::NavBack{}).serialize().dump(), R"({"op":"nav_back"})");
  // JSON has no spelling for NaN, so null stands in its place.
  EXPECT_EQ(Step(steps::SetValue{.id = "s", .value = std::nan("")}).serialize().dump(),
            R"({"id":"s","op":"set_value","value":null})");
  // Only the infinite coordinate turns into null; the other is written as 1.0, so the point keeps
  // two elements.
  EXPECT_EQ(Step(steps::Pan{.id = "p", .by = {std::numeric_limits<double>::infinity(), 1}})
                .serialize()
                .dump(),
            R"({"by":[null,1.0],"id":"p","op":"pan","steps":null})");
  // A non-finite required value does not read back: the step fails rather than inventing a number.
  auto back = Step::from_json_value(Step(steps::Pause{.secs = NAN}).serialize());
  // The step went back without a dump in between, so this error does not depend on dump writing
  // NaN as null.
  EXPECT_EQ(back.error(), "invalid type: unit value, expected f64");
}

TEST(StepReader, TextErrorsCarryThePosition) {
  struct PositionCase {
    std::string_view input;
    std::string expected;
  };
  const PositionCase cases[] = {
      {R"({"op":"tap"})", "missing field `id` at line 1 column 12"},
      {R"({"op":"tap","op":"x"})", "duplicate field `op` at line 1 column 16"},
      {R"({"op":"nope","id":1})",
       "unknown variant `nope`, expected " + std::string("") + kAllOps + " at line 1 column 12"},
      {"{\n  \"op\": \"tap\",\n  \"id\": 5\n}",
       "invalid type: integer `5`, expected a string at line 4 column 1"},
      {"", "EOF while parsing a value at line 1 column 0"},
      {R"({"op":"tap","id":"a"} x)", "trailing characters at line 1 column 23"},
      {R"({"op":"tap","id":"a",})", "trailing comma at line 1 column 22"},
      {R"({"op":"tap","id":"a\x"})", "invalid escape at line 1 column 21"},
      {R"({"op":"tap","id":1e999})", "number out of range at line 1 column 22"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.input));
    auto step = Step::from_json_text(c.input);
    // Ends the test if an input is accepted, since there would be no error to compare.
    ASSERT_FALSE(step);
    EXPECT_EQ(step.error(), c.expected);
  }
}

// These inputs cannot go through run(), as json::parse would throw on them. They cover cut-off
// structures, missing separators, unquoted names, numbers JSON does not allow such as 01 and 1.,
// unpaired surrogates, raw control bytes and byte sequences that are not UTF-8, among them 0xC0
// 0x80, an overlong form of NUL.
TEST(StepReader, MalformedJsonIsRefusedNotGuessed) {
  const std::string_view inputs[] = {
      "{",
      "[",
      R"({"op":"tap")",
      R"({"op" "tap"})",
      R"({op:"tap"})",
      R"(["tap",])",
      "tru",
      "01",
      "-",
      "1.",
      "1e",
      R"("\ud800")",
      R"("\udc00x")",
      "\"\x01\"",
      "\"\xff\"",
      "\"\xc0\x80\"",
      "[1 2]",
      "{\"a\":1 \"b\":2}",
  };
  for (auto input : inputs) {
    SCOPED_TRACE(std::string(input));
    auto step = Step::from_json_text(input);
    ASSERT_FALSE(step);
    EXPECT_NE(step.error().find(" at line 1 column "), std::string::npos) << step.error();
  }
}

TEST(StepReader, NestingBeyondTheLimitIsRefused) {
  // Builds a step nested depth levels deep: the object is one level and depth - 1 arrays make up
  // the rest, so depth 3 gives the value [[]]. It needs a depth of at least 2, since 1 would leave
  // the member without a value.
  auto nested = [](int depth) {
    return R"({"op":"assert_value","id":"a","value":)" + std::string(depth - 1, '[') +
           std::string(depth - 1, ']') + "}";
  };
  // The object and 127 arrays make 128 levels, the deepest that is accepted; one more array below
  // must fail.
  EXPECT_TRUE(Step::from_json_text(nested(128)));
  auto too_deep = Step::from_json_text(nested(129));
  ASSERT_FALSE(too_deep);
  EXPECT_TRUE(too_deep.error().starts_with("recursion limit exceeded at line 1 column "))
      << too_deep.error();
}

}  // namespace
}  // namespace lumo::script::protocol
