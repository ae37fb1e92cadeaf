#pragma once
// UTF-8 decoding and encoding shared by the readers of outside text (environment values, JSON,
// Fluent resources, preference files). Well-formed means the Unicode definition: no overlong forms,
// no surrogates, nothing above U+10FFFF.

#include <cstddef>
#include <string>
#include <string_view>

namespace lumo::utf8 {

struct Decoded {
  // Bytes taken: the sequence's length when valid; otherwise the length of the longest prefix that
  // could have begun a valid sequence (at least 1), so that one U+FFFD replaces each such stretch.
  std::size_t length;
  bool valid;
  char32_t code_point;  // 0 when not valid
};

// Decodes the sequence that starts at byte `i` (which must be below text.size()).
[[nodiscard]] Decoded decode(std::string_view text, std::size_t i);

// True when the whole text is well-formed UTF-8.
[[nodiscard]] bool valid(std::string_view text);

// Appends the encoding of `code_point`; surrogates and values above U+10FFFF become U+FFFD.
void append(std::string& out, char32_t code_point);

// The text with every ill-formed stretch replaced by U+FFFD.
[[nodiscard]] std::string to_valid_lossy(std::string_view bytes);

}  // namespace lumo::utf8
