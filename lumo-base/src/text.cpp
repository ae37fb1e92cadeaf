/*
 * Provides stateless text helpers of two kinds: byte-wise ones that know only ASCII letters, and
 * ones that walk code points through utf8::decode. The trim functions return views into the
 * caller's text, which must outlive them. parse_decimal checks its own grammar before handing the
 * digits to std::from_chars, and settles results outside the range of double itself.
 */
#include "lumo/base/text.hpp"

#include <charconv>
#include <cstdint>
#include <format>
#include <limits>

#include "lumo/base/format.hpp"
#include "lumo/base/utf8.hpp"

namespace lumo::text {
namespace {

// Bytes outside 'A' to 'Z' pass unchanged whatever the locale, so multi-byte UTF-8 sequences
// survive a case change.
constexpr char lower(char c) noexcept {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
}

constexpr char upper(char c) noexcept {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
}

// Decodes the code point that ends just before `end`, or reports an ill-formed tail.
utf8::Decoded decode_before(std::string_view text, std::size_t end) {
  // A code point is at most four bytes long; try the longest start first so that a valid
  // sequence is never mistaken for its own continuation bytes.
  for (std::size_t len = 1; len <= 4 && len <= end; ++len) {
    // For U+3000, bytes E3 80 80, lengths 1 and 2 land on continuation bytes and length 3 on the
    // lead byte.
    std::size_t start = end - len;
    auto byte = static_cast<unsigned char>(text[start]);
    if ((byte & 0xC0) == 0x80) continue;  // continuation byte: look further back
    utf8::Decoded d = utf8::decode(text, start);
    // The length must match as well: for 'A' followed by a stray 0x80, length 2 finds a valid 'A'
    // of length 1, so the tail is reported as ill-formed.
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

std::string ascii_upper(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = upper(c);
  return out;
}

std::string_view ascii_trim(std::string_view text, std::string_view chars) noexcept {
  auto first = text.find_first_not_of(chars);
  // When nothing remains, the result is an empty view at the end of the text, so its pointer still
  // belongs to the input.
  if (first == std::string_view::npos) return text.substr(text.size());
  auto last = text.find_last_not_of(chars);
  return text.substr(first, last - first + 1);
}

bool is_white_space(char32_t c) noexcept {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

// Ill-formed bytes stop the trimming on either side and are kept. Text made only of white space is
// used up by the first loop, so the second does not run.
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

// Makes one pass from left to right and does not search inserted text, so replacing "a" with "aa"
// ends. Matches do not overlap: "aaa" with "aa" replaced by "b" gives "ba".
std::string replace_all(std::string_view text, std::string_view from, std::string_view to) {
  // An empty pattern would match at pos without moving it forward, and the loop would never end.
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

namespace {

bool is_digit(char c) noexcept {
  return c >= '0' && c <= '9';
}

// Counts that saturate instead of overflowing: only their sign and rough size matter.
constexpr std::int64_t kCountCap = std::numeric_limits<std::int64_t>::max() / 20;

// A value at the cap grows to about half the int64 maximum with one more digit and then stays put,
// so neither this step nor the later sum with the digit count can overflow.
std::int64_t push_digit(std::int64_t value, char digit) noexcept {
  return value > kCountCap ? value : value * 10 + (digit - '0');
}

std::int64_t count_one(std::int64_t value) noexcept {
  return value > kCountCap ? value : value + 1;
}

}  // namespace

// The whole text must match: ".5", "5." and "+1e3" are accepted, while ".", "1e", " 1" and "1x"
// give nullopt.
std::optional<double> parse_decimal(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    // The sign is taken off here and put back by signed_value, since std::from_chars does not
    // accept a leading '+'.
    text.remove_prefix(1);
  }
  const auto signed_value = [negative](double v) { return negative ? -v : v; };
  if (ascii_iequals(text, "inf") || ascii_iequals(text, "infinity")) {
    return signed_value(std::numeric_limits<double>::infinity());
  }
  if (ascii_iequals(text, "nan")) return signed_value(std::numeric_limits<double>::quiet_NaN());

  // The grammar is checked here, so that the converter below never sees its own extensions.
  // Along the way: the decimal exponent of the first significant digit, for values past range.
  std::size_t i = 0;
  std::size_t digits = 0;
  std::int64_t leading = 0;  // significant digits before the point
  std::int64_t zeros = 0;    // zeros after the point before the first significant digit
  bool significant = false;
  while (i < text.size() && is_digit(text[i])) {
    significant = significant || text[i] != '0';
    if (significant) leading = count_one(leading);
    ++i;
    ++digits;
  }
  if (i < text.size() && text[i] == '.') {
    ++i;
    while (i < text.size() && is_digit(text[i])) {
      // Tested before significant is updated, so only zeros ahead of the first non-zero digit
      // count: 0.0501 gives 1.
      if (!significant && text[i] == '0') zeros = count_one(zeros);
      significant = significant || text[i] != '0';
      ++i;
      ++digits;
    }
  }
  if (digits == 0) return std::nullopt;
  std::int64_t exponent = 0;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    bool negative_exponent = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
      negative_exponent = text[i] == '-';
      ++i;
    }
    if (i == text.size() || !is_digit(text[i])) return std::nullopt;
    while (i < text.size() && is_digit(text[i])) exponent = push_digit(exponent, text[i++]);
    if (negative_exponent) exponent = -exponent;
  }
  if (i != text.size()) return std::nullopt;
  // Zero stays zero under any exponent: "0e999" gives 0.0, and "-0" keeps its sign as -0.0.
  if (!significant) return signed_value(0.0);

  double value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec == std::errc() && end == text.data() + text.size()) return signed_value(value);
  // Out of range: the first significant digit's place decides between the two ends.
  const std::int64_t place = (leading > 0 ? leading : -zeros) + exponent;
  // For "1e400" leading is 1 and place is 401, giving infinity. For "0.001e-400" zeros is 2 and
  // place is -402, giving zero. The sign is kept in both cases.
  return signed_value(place > 0 ? std::numeric_limits<double>::infinity() : 0.0);
}

}  // namespace lumo::text
