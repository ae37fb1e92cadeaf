#pragma once
// Small text helpers private to the preference store.

#include <string>
#include <string_view>

namespace lumo::prefs::detail {

// True when `text` is well-formed UTF-8 (no overlong forms, no surrogates, nothing above U+10FFFF).
[[nodiscard]] bool valid_utf8(std::string_view text);

// `text` (valid UTF-8) without the leading and trailing code points for which `pred` holds.
[[nodiscard]] std::string trim_if(std::string_view text, bool (*pred)(char32_t));

}  // namespace lumo::prefs::detail
