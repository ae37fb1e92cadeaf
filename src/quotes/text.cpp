/*
 * Handles UTF-8 text held as bytes, leaving decoding to lumo's decoder. Trimming returns a view
 * into its argument, so the caller's bytes must outlive the result; lossy decoding and replacing
 * build new strings.
 */
#include "quotes/text.hpp"

#include <cstdint>

#include "lumo/base/utf8.hpp"

namespace tickora::quotes {
namespace {

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

}  // namespace

std::string decode_utf8_lossy(std::string_view bytes) {
  return lumo::utf8::to_valid_lossy(bytes);
}

std::size_t utf8_sequence_length(std::string_view text, std::size_t i) {
  lumo::utf8::Decoded step = lumo::utf8::decode(text, i);
  return step.valid ? step.length : 1;
}

std::string_view trim_unicode(std::string_view text) {
  // begin at text.size() means no content seen yet. Ill-formed bytes count as content and are
  // kept. " a b " gives begin 1 and end 4, so "a b".
  std::size_t begin = text.size(), end = 0;
  for (std::size_t i = 0; i < text.size();) {
    lumo::utf8::Decoded step = lumo::utf8::decode(text, i);
    if (!step.valid || !is_white_space(step.code_point)) {
      if (begin == text.size()) begin = i;
      end = i + step.length;
    }
    i += step.length;
  }
  if (begin == text.size()) return text.substr(0, 0);
  return text.substr(begin, end - begin);
}

std::string replace_all(std::string_view text, std::string_view from, std::string_view to) {
  std::string out;
  // An empty pattern matches at 0 and removes nothing, so the loop would never end.
  if (from.empty()) return std::string(text);
  for (;;) {
    std::size_t at = text.find(from);
    if (at == std::string_view::npos) break;
    out.append(text.substr(0, at));
    out.append(to);
    text.remove_prefix(at + from.size());
  }
  out.append(text);
  return out;
}

}  // namespace tickora::quotes
