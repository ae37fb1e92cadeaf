#pragma once
// The one text toolkit of the system: ASCII case and trimming for protocol text (header names,
// cookie attributes, environment words), Unicode White_Space trimming for text people type, and
// quoting for debug output. Everything that decodes UTF-8 goes through lumo::utf8, so ill-formed
// input is treated alike everywhere: an ill-formed sequence is never white space and stops a trim.

#include <optional>
#include <string>
#include <string_view>

namespace lumo::text {

// ASCII letters compared without case; every other byte compared exactly (so "É" never equals "é").
[[nodiscard]] bool ascii_iequals(std::string_view a, std::string_view b) noexcept;

// True when `text` begins with `prefix`, ASCII letters compared without case.
[[nodiscard]] bool ascii_istarts_with(std::string_view text, std::string_view prefix) noexcept;

// `text` with ASCII A-Z lowered; other bytes, UTF-8 sequences included, unchanged.
[[nodiscard]] std::string ascii_lower(std::string_view text);
// `text` with ASCII a-z raised; other bytes, UTF-8 sequences included, unchanged.
[[nodiscard]] std::string ascii_upper(std::string_view text);

// The bytes that ASCII trimming removes by default: space, tab, CR, LF, form feed, vertical tab.
inline constexpr std::string_view kAsciiSpace = " \t\r\n\f\v";

// `text` without leading and trailing bytes from `chars`.
[[nodiscard]] std::string_view ascii_trim(std::string_view text,
                                          std::string_view chars = kAsciiSpace) noexcept;

// The Unicode White_Space property (the 25 code points of the Unicode character database).
[[nodiscard]] bool is_white_space(char32_t c) noexcept;

// `text` without leading and trailing Unicode White_Space. Ill-formed UTF-8 is kept: trimming stops
// at the first ill-formed sequence from either end.
[[nodiscard]] std::string_view trim_unicode(std::string_view text) noexcept;

// How debug_quoted writes the escapes whose form differs between its users.
struct DebugQuoteOptions {
  // NUL as "\0" (the form of the automation protocol's and the quote errors' texts) rather than
  // "\u{0}".
  bool nul_as_backslash_zero = false;
};

// `text` in double quotes for logs and error texts: quote and backslash escaped, \n \r \t by name,
// other control characters (C0, DEL and C1) as \u{..}, ill-formed bytes as \x.., printable UTF-8
// kept as is.
[[nodiscard]] std::string debug_quoted(std::string_view text, DebugQuoteOptions options = {});

// A whole text in the standard decimal floating-point syntax: an optional sign; digits with an
// optional point and fraction (a digit on at least one side of the point) and an optional exponent
// ("e" or "E", an optional sign, digits); or "inf", "infinity" or "nan" in any letter case. A
// number past the range of a double rounds as its exact value would: too large a magnitude is
// infinity, too small a one zero, both with the number's sign. Anything else is none: an empty
// text, spaces, hexadecimal, the "nan(...)" form of C. The C locale plays no part.
[[nodiscard]] std::optional<double> parse_decimal(std::string_view text);

// Every occurrence of `from` (not empty) replaced by `to`, scanning left to right.
[[nodiscard]] std::string replace_all(std::string_view text, std::string_view from,
                                      std::string_view to);

}  // namespace lumo::text
