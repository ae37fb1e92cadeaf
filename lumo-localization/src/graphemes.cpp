/*
 * Counts code points in UTF-8 text, shortens text to a code point limit without splitting a
 * grapheme cluster, and folds case through ICU. The cut first turns the limit into a byte offset,
 * then lets an ICU break iterator move it back to a cluster boundary.
 */
#include "lumo/l10n/graphemes.hpp"

#include <unicode/ubrk.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utext.h>

#include <algorithm>
#include <memory>

namespace lumo::l10n {

namespace {

// UTF-8 continuation bytes have the form 10xxxxxx, so every other byte starts a code point.
bool is_lead(char byte) {
  return (static_cast<unsigned char>(byte) & 0xC0) != 0x80;
}

struct UTextClose {
  void operator()(UText* t) const { utext_close(t); }
};
struct BreakClose {
  void operator()(UBreakIterator* b) const { ubrk_close(b); }
};

}  // namespace

std::size_t code_point_count(std::string_view text) {
  std::size_t n = 0;
  for (char c : text) n += is_lead(c) ? 1 : 0;
  return n;
}

std::optional<std::string> cut_to_code_points(std::string_view text,
                                              std::uint32_t max_code_points) {
  if (code_point_count(text) <= max_code_points) return std::nullopt;
  // The longest prefix of whole code points: the cluster search never looks past it.
  std::size_t limit = 0;
  for (std::uint32_t seen = 0; limit < text.size(); ++limit) {
    // Stops at the first byte of the code point after the last one allowed, so limit never falls
    // inside a character.
    if (is_lead(text[limit]) && seen++ == max_code_points) break;
  }
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<UText, UTextClose> utext(
      utext_openUTF8(nullptr, text.data(), static_cast<std::int64_t>(text.size()), &status));
  std::unique_ptr<UBreakIterator, BreakClose> breaks(
      U_SUCCESS(status) ? ubrk_open(UBRK_CHARACTER, "", nullptr, 0, &status) : nullptr);
  if (U_SUCCESS(status)) ubrk_setUText(breaks.get(), utext.get(), &status);
  if (U_FAILURE(status)) {
    // Without cluster data the cut falls back to whole code points.
    return std::string(text.substr(0, limit));
  }
  // With a UTF-8 UText, ICU's native indexes are byte offsets.
  const auto offset = static_cast<std::int32_t>(limit);
  std::size_t end = limit;
  // For "e" plus a combining accent and a limit of 1, byte 1 is no boundary and the cut moves to
  // 0, giving an empty string.
  if (ubrk_isBoundary(breaks.get(), offset) == 0) {
    const std::int32_t before = ubrk_preceding(breaks.get(), offset);
    end = before == UBRK_DONE ? 0 : static_cast<std::size_t>(before);
  }
  return std::string(text.substr(0, std::min(end, limit)));
}

// Meant for comparing, not for display: folding can change the length, as "ß" becomes "ss".
std::string fold_case(std::string_view text) {
  icu::UnicodeString folded = icu::UnicodeString::fromUTF8(
      icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())));
  folded.foldCase(U_FOLD_CASE_DEFAULT);
  std::string out;
  folded.toUTF8String(out);
  return out;
}

}  // namespace lumo::l10n
