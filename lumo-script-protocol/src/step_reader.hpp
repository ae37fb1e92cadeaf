#pragma once
// Package-internal entry of the step reader, shared by the request reader.

#include <expected>

#include "json_reader.hpp"
#include "lumo/script_protocol/step.hpp"

namespace lumo::script::protocol::detail {

// Reads a step from a read value. Errors carry the position where the text reader stood when they
// surfaced (meaningless for values converted from memory, whose callers drop it).
[[nodiscard]] std::expected<Step, ReadError> read_step(const Value& value);

}  // namespace lumo::script::protocol::detail
