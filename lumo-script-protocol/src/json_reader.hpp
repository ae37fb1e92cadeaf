#pragma once
// The protocol's view of JSON values: the shared strict reader's values
// (lumo/base/json_reader.hpp), their conversions to and from nlohmann::json, and the texts the step
// errors show them with.

#include <nlohmann/json_fwd.hpp>
#include <string>
#include <string_view>

#include "lumo/base/json_reader.hpp"

namespace lumo::script::protocol::detail {

using lumo::json::Member;
using lumo::json::Position;
using lumo::json::ReadError;
using lumo::json::Value;

// Conversions to and from the JSON values the rest of the system holds. Object keys of a parsed
// value come in key order; a repeated key of a read value keeps its later value.
[[nodiscard]] Value from_json(const nlohmann::json& json);
[[nodiscard]] nlohmann::json to_json(const Value& value);

// The reader's description of a value met where another was expected: "unit value", "boolean
// `true`", "integer `5`", "floating point `2.5`", "string \"a\"", "sequence", "map".
[[nodiscard]] std::string describe(const Value& value);

// A float as the error texts show it: shortest round-trip digits, never an exponent, ".0" on whole
// values.
[[nodiscard]] std::string float_text(double value);

}  // namespace lumo::script::protocol::detail
