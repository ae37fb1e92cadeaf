#pragma once
// A strict JSON reader whose problems are reported with fixed texts and a line and column:
// "expected value at line 1 column 1". Arrays and objects nest at most 128 deep; a repeated object
// key keeps its last value; integers keep their signed/unsigned form, larger ones become floats.
// Package-internal: only the chart reader uses it.

#include <expected>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace tickora::quotes::detail {

[[nodiscard]] std::expected<nlohmann::json, std::string> read_json(std::string_view text);

}  // namespace tickora::quotes::detail
