#pragma once
// The `memory_usage` step: the process's resident size once, explained in a sentence and
// compared with an optional limit.

#include <cstdint>
#include <optional>
#include <string>

#include "lumo/script/host.hpp"

namespace lumo::script {

// The only measure the host reports; its name in replies and samples.
inline constexpr const char* kResidentSetMetric = "resident_set";

// Bytes as decimal megabytes with two places: 1500000 -> "1.50".
[[nodiscard]] std::string megabytes_text(std::uint64_t bytes);

// The reply of `memory_usage` for a measured size (none when it could not be measured) and the
// step's optional limit in bytes. Logs the sentence at info level.
[[nodiscard]] Reply memory_report_for(std::optional<std::uint64_t> resident_bytes,
                                      std::optional<std::uint64_t> limit_bytes);

// Measures the process now (/proc/self/statm) and reports as memory_report_for does.
[[nodiscard]] Reply memory_report(std::optional<std::uint64_t> limit_bytes);

}  // namespace lumo::script
