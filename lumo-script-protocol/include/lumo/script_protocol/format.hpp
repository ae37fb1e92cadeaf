#pragma once
// Script documents: an ordered flow of steps, an optional on_failure setting and further top-level
// keys, built as a JSON value and rendered as YAML text (the form in which recorded scripts are
// written).
//
//   flow:
//   - tap:
//       id: ok
//       if_present: false
//       modifiers: []
//   - undo: null

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "lumo/script_protocol/step.hpp"

namespace lumo::script::protocol {

// One flow entry: a step and keys of its entry beyond the step's own fields.
struct ScriptStep {
  Step step;
  nlohmann::json::object_t extra_keys;
};

struct ScriptDocument {
  std::vector<ScriptStep> flow;
  bool on_failure = false;              // writes "on_failure": "stop"
  nlohmann::json::object_t other_keys;  // further top-level keys, written unchanged
};

// The step's JSON object, "op" included.
[[nodiscard]] nlohmann::json step_to_json(const Step& step);

// The entry's extra keys overlaid by the step's own fields. A nav_back step's extra "native" is
// dropped: the step alone decides whether "native" is written.
[[nodiscard]] nlohmann::json script_step_to_json(const ScriptStep& script_step);

// The flow array: one single-key object per step, op name -> remaining fields (null members dropped
// unless they came in as extra keys), or -> null when none remain.
[[nodiscard]] nlohmann::json flow_to_json(const std::vector<ScriptStep>& flow);

// The document as block-style YAML text: keys in ascending byte order, two spaces per level,
// sequences under a key not indented further, empty collections as [] and {}, no folding, a final
// line break.
[[nodiscard]] std::string document_to_yaml(const ScriptDocument& document);

// A document holding just these steps, rendered.
[[nodiscard]] std::string steps_to_yaml(const std::vector<Step>& steps);

// Renders any JSON value as YAML by the rules above (objects keep nlohmann's sorted key order).
[[nodiscard]] std::string json_to_yaml(const nlohmann::json& value);

}  // namespace lumo::script::protocol
