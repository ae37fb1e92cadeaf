#pragma once
// Text helpers of the quote data.

#include <string>
#include <string_view>

namespace tickora::quotes {

// `bytes` as UTF-8, every ill-formed sequence replaced by U+FFFD (one per maximal ill-formed
// subpart).
[[nodiscard]] std::string decode_utf8_lossy(std::string_view bytes);

// Length of the UTF-8 sequence starting at `i`: the well-formed code point's length, or 1 for a
// byte that does not start one (so that iteration always advances).
[[nodiscard]] std::size_t utf8_sequence_length(std::string_view text, std::size_t i);

// `text` without leading and trailing Unicode White_Space.
[[nodiscard]] std::string_view trim_unicode(std::string_view text);

// Every occurrence of `from` replaced by `to`, scanning left to right.
[[nodiscard]] std::string replace_all(std::string_view text, std::string_view from,
                                      std::string_view to);

}  // namespace tickora::quotes
