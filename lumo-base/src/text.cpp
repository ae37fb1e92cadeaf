#include "lumo/base/text.hpp"

#include <format>

#include "lumo/base/format.hpp"
#include "lumo/base/utf8.hpp"

namespace lumo::text {
namespace {

constexpr char lower(char c) noexcept {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
}

// Decodes the code point that ends just before `end`, or reports an ill-formed tail.
utf8::Decoded decode_before(std::string_view text, std::size_t end) {
  // A code point is at most four bytes long; try the longest start first so that a valid
  // sequence is never mistaken for its own continuation bytes.
  for (std::size_t len = 1; len <= 4 && len <= end; ++len) {
    std::size_t start = end - len;
    auto byte = static_cast<unsigned char>(text[start]);
    if ((byte & 0xC0) == 0x80) continue;  // continuation byte: look further back
    utf8::Decoded d = utf8::decode(text, start);
    if (d.valid && d.length == len) return d;
    return {len, false, 0};
  }
  return {1, false, 0};
}

}  // namespace

bool ascii_iequals(std::string_view a, std::string_view b) noexcept {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

bool ascii_istarts_with(std::string_view text, std::string_view prefix) noexcept {
  return text.size() >= prefix.size() && ascii_iequals(text.substr(0, prefix.size()), prefix);
}

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = lower(c);
  return out;
}

std::string_view ascii_trim(std::string_view text, std::string_view chars) noexcept {
  auto first = text.find_first_not_of(chars);
  if (first == std::string_view::npos) return text.substr(text.size());
  auto last = text.find_last_not_of(chars);
  return text.substr(first, last - first + 1);
}

bool is_white_space(char32_t c) noexcept {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

std::string_view trim_unicode(std::string_view text) noexcept {
  std::size_t begin = 0;
  while (begin < text.size()) {
    utf8::Decoded d = utf8::decode(text, begin);
    if (!d.valid || !is_white_space(d.code_point)) break;
    begin += d.length;
  }
  std::size_t end = text.size();
  while (end > begin) {
    utf8::Decoded d = decode_before(text, end);
    if (!d.valid || !is_white_space(d.code_point)) break;
    end -= d.length;
  }
  return text.substr(begin, end - begin);
}

std::string debug_quoted(std::string_view text, DebugQuoteOptions options) {
  std::string out = "\"";
  for (std::size_t i = 0; i < text.size();) {
    utf8::Decoded d = utf8::decode(text, i);
    if (!d.valid) {
      for (std::size_t k = 0; k < d.length; ++k) {
        out += lumo::format("\\x{:02x}", static_cast<unsigned char>(text[i + k]));
      }
      i += d.length;
      continue;
    }
    char32_t c = d.code_point;
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\0': out += options.nul_as_backslash_zero ? "\\0" : "\\u{0}"; break;
      default:
        if (c < 0x20 || c == 0x7F || (c >= 0x80 && c <= 0x9F)) {
          out += lumo::format("\\u{{{:x}}}", static_cast<unsigned>(c));
        } else {
          out.append(text.substr(i, d.length));
        }
    }
    i += d.length;
  }
  out += '"';
  return out;
}

std::string replace_all(std::string_view text, std::string_view from, std::string_view to) {
  if (from.empty()) return std::string(text);
  std::string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  for (auto hit = text.find(from); hit != std::string_view::npos; hit = text.find(from, pos)) {
    out.append(text.substr(pos, hit - pos));
    out.append(to);
    pos = hit + from.size();
  }
  out.append(text.substr(pos));
  return out;
}

}  // namespace lumo::text
