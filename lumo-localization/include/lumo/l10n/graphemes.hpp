#pragma once
// Text as the reader sees it: case folding for comparisons, and cutting text to a number of code
// points without splitting what the reader sees as one character (a grapheme cluster: a letter with
// its combining marks, an emoji sequence joined by zero-width joiners, a flag's two regional
// indicators).

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace lumo::l10n {

// The number of code points (UTF-8 lead bytes) of `text`.
[[nodiscard]] std::size_t code_point_count(std::string_view text);

// Nothing when `text` (UTF-8) holds at most `max_code_points` code points; otherwise its longest
// prefix that ends on a grapheme-cluster boundary and holds at most that many code points. A
// cluster that would not fit whole is left out, so the answer may be shorter than the limit.
[[nodiscard]] std::optional<std::string> cut_to_code_points(std::string_view text,
                                                            std::uint32_t max_code_points);

// `text` (UTF-8) with Unicode's full case folding applied, for comparing texts without regard to
// case in any script: "Straße" and "STRASSE" both fold to "strasse", "Éclair" and "éCLAIR" to
// "éclair". A byte that is no UTF-8 folds to U+FFFD.
[[nodiscard]] std::string fold_case(std::string_view text);

}  // namespace lumo::l10n
