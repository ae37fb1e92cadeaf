#include "utf8.hpp"

#include <cstdint>

#include "lumo/base/utf8.hpp"

namespace lumo::prefs::detail {
namespace {

// Decodes the code point at `i`; returns its length, or 0 when the bytes there are not well-formed.
std::size_t decode(std::string_view s, std::size_t i, char32_t& out) {
  utf8::Decoded d = utf8::decode(s, i);
  if (!d.valid) return 0;
  out = d.code_point;
  return d.length;
}

}  // namespace

bool valid_utf8(std::string_view text) {
  char32_t cp;
  for (std::size_t i = 0; i < text.size();) {
    std::size_t n = decode(text, i, cp);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

std::string trim_if(std::string_view text, bool (*pred)(char32_t)) {
  std::size_t begin = text.size(), end = 0;
  char32_t cp;
  for (std::size_t i = 0; i < text.size();) {
    std::size_t n = decode(text, i, cp);
    if (n == 0) {  // not expected for valid input; keep the byte
      n = 1;
      cp = 0xFFFD;
    }
    if (!pred(cp)) {
      if (begin == text.size()) begin = i;
      end = i + n;
    }
    i += n;
  }
  if (begin == text.size()) return {};
  return std::string(text.substr(begin, end - begin));
}

}  // namespace lumo::prefs::detail
