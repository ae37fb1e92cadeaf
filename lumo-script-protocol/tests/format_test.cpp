/*
 * Compares scripts rendered to YAML with exact expected text, and also sends the output back
 * through yaml-cpp to see that nothing changed on the way. For the round trip, a parsed step
 * becomes a JSON object, its name is put back under "op", and Step::from_json_value rebuilds a
 * step to compare with the one rendered. A separate scan of the output's code points holds it to
 * the YAML printable set without relying on what the parser accepts.
 */
#include "lumo/script_protocol/format.hpp"

#include <gtest/gtest.h>
#include <yaml-cpp/yaml.h>

#include <charconv>
#include <cmath>
#include <string>

#include "lumo/base/utf8.hpp"
#include "sample_steps.hpp"

namespace lumo::script::protocol {
namespace {

using nlohmann::json;

// A parse failure is recorded with its error text and a default step is returned, so the caller
// never dereferences an empty result. An ASSERT macro would not compile here because it returns
// void.
Step read(std::string_view text) {
  auto step = Step::from_json_text(text);
  EXPECT_TRUE(step) << step.error();
  return step ? *step : Step{};
}

TEST(ScriptDocument, RendersYaml) {
  // Both the flag and `other_keys` supply on_failure, and `other_keys` also holds a "flow". The
  // expected text has "on_failure: stop" and the document's own empty flow, so the document's
  // fields win over keys of the same name.
  ScriptDocument with_keys;
  with_keys.on_failure = true;
  with_keys.other_keys = {
      {"Zeta", 1}, {"name", "smoke"}, {"on_failure", "continue"}, {"flow", "x"}};

  // With the flag off, the stray on_failure key is left out altogether instead of being passed
  // through as "continue".
  ScriptDocument dropped_on_failure;
  dropped_on_failure.other_keys = {{"on_failure", "continue"}};

  ScriptDocument extras;
  // The step's own id "ok" wins over the extra "ignored", and the extra `at` of 5 comes out as
  // null. The extras `note`, even though null, and `label` are written, sorted in among the step's
  // keys.
  extras.flow.push_back(
      {steps::Tap{.id = "ok"}, {{"id", "ignored"}, {"note", nullptr}, {"at", 5}, {"label", "x"}}});
  // An extra `native` does not stand in for the step's field: this entry renders as "nav_back:
  // null", while the next one, which sets the field itself, renders "native: true".
  extras.flow.push_back({steps::NavBack{}, {{"native", true}}});
  extras.flow.push_back({steps::NavBack{.native = true}, {}});

  struct Case {
    std::string_view name;
    ScriptDocument document;
    // Compared byte for byte, so indentation, key order, quoting and the final newline all count.
    std::string_view yaml;
  };
  // Keys sort by bytes, which puts "Zeta" before "flow". A step with nothing to write becomes
  // null, and empty containers stay inline as [] or {}. Strings such as "true", "12" and "null"
  // need quotes or they would read back as other types, and set_value's 2 is written as 2.0.
  const Case cases[] = {
      {"empty flow", {}, "flow: []\n"},
      {"tap then undo",
       {{{steps::Tap{.id = "ok"}, {}}, {steps::Undo{}, {}}}, false, {}},
       "flow:\n"
       "- tap:\n"
       "    id: ok\n"
       "    if_present: false\n"
       "    modifiers: []\n"
       "- undo: null\n"},
      {"other keys sort around flow", with_keys,
       "Zeta: 1\n"
       "flow: []\n"
       "name: smoke\n"
       "on_failure: stop\n"},
      {"on_failure key without the flag", dropped_on_failure, "flow: []\n"},
      {"extra keys", extras,
       "flow:\n"
       "- tap:\n"
       "    at: null\n"
       "    id: ok\n"
       "    if_present: false\n"
       "    label: x\n"
       "    modifiers: []\n"
       "    note: null\n"
       "- nav_back: null\n"
       "- nav_back:\n"
       "    native: true\n"},
      {"nesting and quoting",
       {{{read(
              R"({"op":"input","id":"f","text":"line\nbreak","args":{"num":{"k":[1,{"z":[]}],"e":{}}}})"),
          {}},
         {read(
              R"({"op":"tap","id":"true","modifiers":["ctrl","- x","12","a: b","é","", "#c", " pad"]})"),
          {}},
         {read(R"({"op":"set_value","id":"s","value":2})"), {}},
         {read(R"({"op":"assert_value","id":"v","value":[[1,[]],null,"null"]})"), {}}},
        false,
        {}},
       "flow:\n"
       "- input:\n"
       "    args:\n"
       "      num:\n"
       "        e: {}\n"
       "        k:\n"
       "        - 1\n"
       "        - z: []\n"
       "    id: f\n"
       "    text: \"line\\nbreak\"\n"
       "- tap:\n"
       "    id: \"true\"\n"
       "    if_present: false\n"
       "    modifiers:\n"
       "    - ctrl\n"
       "    - \"- x\"\n"
       "    - \"12\"\n"
       "    - \"a: b\"\n"
       "    - é\n"
       "    - \"\"\n"
       "    - \"#c\"\n"
       "    - \" pad\"\n"
       "- set_value:\n"
       "    id: s\n"
       "    value: 2.0\n"
       "- assert_value:\n"
       "    id: v\n"
       "    value:\n"
       "    - - 1\n"
       "      - []\n"
       "    - null\n"
       "    - \"null\"\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name));
    EXPECT_EQ(document_to_yaml(c.document), c.yaml);
  }
}

// Plain steps carry no extra keys, yet the result still sits under a top-level `flow`, so it has
// the same layout as a whole document.
TEST(ScriptDocument, StepsToYamlIsTheBareFlow) {
  EXPECT_EQ(steps_to_yaml({steps::Undo{}, steps::Submit{.id = "go"}}),
            "flow:\n- undo: null\n- submit:\n    id: go\n");
}

// Reads rendered YAML back into JSON the way a YAML 1.2 reader resolves plain scalars; quoted
// scalars are always strings.
json yaml_to_json(const YAML::Node& node) {
  switch (node.Type()) {
    case YAML::NodeType::Null: return nullptr;
    case YAML::NodeType::Sequence: {
      json array = json::array();
      for (const auto& item : node) array.push_back(yaml_to_json(item));
      return array;
    }
    case YAML::NodeType::Map: {
      json object = json::object();
      for (const auto& pair : node)
        object[pair.first.as<std::string>()] = yaml_to_json(pair.second);
      return object;
    }
    case YAML::NodeType::Scalar: {
      const std::string& text = node.Scalar();
      // yaml-cpp gives an untagged plain scalar the tag "?" and a quoted one "!". This is what
      // keeps a quoted "12" a string while a plain 12 goes on to the number checks below.
      if (node.Tag() != "?") return text;  // quoted
      if (text == "null" || text == "~") return nullptr;
      if (text == "true") return true;
      if (text == "false") return false;
      const char* end = text.data() + text.size();
      // The order picks the narrowest fitting type, and reaching `end` means the whole text was a
      // number. "1" matches here; "-2" fails because an unsigned parse takes no minus sign, and
      // matches as signed; "0.5" stops at the dot in both integer parses and matches as a double.
      if (std::uint64_t u = 0; std::from_chars(text.data(), end, u).ptr == end) return u;
      if (std::int64_t i = 0; std::from_chars(text.data(), end, i).ptr == end) return i;
      if (double d = 0; std::from_chars(text.data(), end, d).ptr == end) return d;
      return text;
    }
    default: return nullptr;
  }
}

// Turns an entry such as {tap: {id: ok}} into {"id": "ok", "op": "tap"}, the shape from_json_value
// reads.
std::vector<Step> steps_from_yaml(const std::string& yaml) {
  std::vector<Step> steps;
  YAML::Node root = YAML::Load(yaml);
  for (const auto& entry : root["flow"]) {
    // The entry's single key is the step's name; a second key would mean two steps had been merged
    // into one list item.
    EXPECT_EQ(entry.size(), 1u);
    for (const auto& pair : entry) {
      json fields = yaml_to_json(pair.second);
      // A step without fields is rendered as null, so it starts from an empty object that then
      // receives "op".
      if (fields.is_null()) fields = json::object();
      fields["op"] = pair.first.as<std::string>();
      auto step = Step::from_json_value(fields);
      EXPECT_TRUE(step) << step.error();
      // A refused step is left out, so the caller's comparison of the two lists fails as well.
      if (step) steps.push_back(*step);
    }
  }
  return steps;
}

TEST(ScriptDocument, RenderedYamlReadsBackToTheSameSteps) {
  std::vector<Step> steps;
  for (const auto& sample : testing::kKindSamples) steps.push_back(read(sample.object));
  // Texts that a careless writer would let turn into other types or break the layout.
  for (std::string_view text : {"true",
                                "Null",
                                "~",
                                "0x1F",
                                "1e3",
                                "-1",
                                ".5",
                                "yes",
                                "a: b",
                                "a #b",
                                "[x]",
                                "{y}",
                                "*r",
                                "&a",
                                "!t",
                                "%p",
                                "@",
                                "`",
                                "'q'",
                                "\"dq\"",
                                "tab\there",
                                "cr\rlf\n",
                                "trail ",
                                "end:",
                                "\x7f",
                                "é ü 漢字",
                                "\xE2\x80\xA8",
                                "\xEF\xBB\xBF"
                                "bom",
                                "- dash",
                                "? q",
                                "=",
                                "<<"}) {
    // The text goes into two string fields, so both must quote it properly. In the list above, the
    // byte order mark is a literal of its own because the "b" of "bom" would otherwise be taken as
    // another hex digit of the escape.
    steps.push_back(steps::Input{.id = std::string(text), .text = std::string(text)});
  }
  // Mixes integers, a fraction, a digit string, an empty object and an empty key, so types must
  // survive at depth as well as at the top.
  steps.push_back(
      steps::AssertValue{.id = "v", .value = json::parse(R"({"k":[1,-2,0.5,"3",{}],"":null})")});
  // Doubles are compared for exact equality after the round trip, so the writer must not lose
  // digits or range.
  steps.push_back(steps::SetValue{.id = "s", .value = 1e300});
  steps.push_back(steps::SetValue{.id = "s", .value = -0.000123});
  std::string yaml = steps_to_yaml(steps);
  EXPECT_EQ(steps_from_yaml(yaml), steps) << yaml;
}

// The YAML printable set: a strict reader refuses a document holding any other character.
bool only_yaml_printable(std::string_view text) {
  // Steps by whole code points; a malformed sequence ends the scan as not printable.
  for (std::size_t i = 0; i < text.size();) {
    const lumo::utf8::Decoded d = lumo::utf8::decode(text, i);
    if (!d.valid) return false;
    const char32_t c = d.code_point;
    // The gaps refuse delete (0x7F), the C1 controls other than U+0085, the surrogates, and U+FFFE
    // and U+FFFF. A raw U+0085 would pass here, so its escaping is pinned by the exact text
    // comparison in the test below.
    const bool printable = c == 0x09 || c == 0x0A || c == 0x0D || (c >= 0x20 && c <= 0x7E) ||
                           c == 0x85 || (c >= 0xA0 && c <= 0xD7FF) ||
                           (c >= 0xE000 && c <= 0xFFFD) || c >= 0x10000;
    if (!printable) return false;
    i += d.length;
  }
  return true;
}

TEST(ScriptDocument, CharactersYamlDoesNotAllowRawAreEscaped) {
  struct Case {
    std::string_view name;
    std::string text;
    // The scalar as it stands in the output, including its quotes when it needs them.
    std::string_view written;
  };
  const Case cases[] = {
      {"first C1 control", "a\u0080b", R"("a\x80b")"},
      {"last C1 control", "\u009F", R"("\x9F")"},
      {"next line", "x\u0085", R"("x\x85")"},
      {"C0 control and delete", "\x01\x7F", R"("\x01\x7F")"},
      {"noncharacter U+FFFE", "\uFFFE", R"("\uFFFE")"},
      {"noncharacter U+FFFF", "z\uFFFF", R"("z\uFFFF")"},
      {"no-break space stays raw", "a\u00A0b", "a\u00A0b"},
      {"replacement character stays raw", "\uFFFD", "\uFFFD"},
      {"astral character stays raw", "\U0001F600", "\U0001F600"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string yaml = steps_to_yaml({steps::Input{.id = "f", .text = c.text}});
    EXPECT_EQ(yaml, "flow:\n- input:\n    id: f\n    text: " + std::string(c.written) + "\n");
    EXPECT_TRUE(only_yaml_printable(yaml)) << yaml;
    // The same text as a key of a value map.
    const std::string as_key = json_to_yaml(json{{c.text, 1}});
    EXPECT_TRUE(only_yaml_printable(as_key)) << as_key;
    const YAML::Node back = YAML::Load(yaml);
    EXPECT_EQ(back["flow"][0]["input"]["text"].as<std::string>(), c.text);
    // The map has one entry, so its first key is the text under test.
    EXPECT_EQ(YAML::Load(as_key).begin()->first.as<std::string>(), c.text);
  }
}

}  // namespace
}  // namespace lumo::script::protocol
