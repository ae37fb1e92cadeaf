#pragma once
// Memory sizes given by a driver: a byte count, or a number with a unit such as "500MB", "1G" or
// "512MiB".

#include <cstdint>
#include <optional>
#include <string_view>

namespace lumo::script::protocol {

// The byte count that a size text names, or nothing when it is not a whole number of bytes within
// 64 bits.
//
// The text is a decimal number (digits, optionally "." and more digits) and an optional unit,
// matched without regard to ASCII case: none or "b"; decimal "k"/"kb", "m"/"mb", "g"/"gb",
// "t"/"tb"; binary "kib", "mib", "gib", "tib". White space around the text and between number and
// unit is ignored. The result is exact: 1.5KiB is 1536, 0.5b is refused.
[[nodiscard]] std::optional<std::uint64_t> parse_memory_size(std::string_view text);

}  // namespace lumo::script::protocol
