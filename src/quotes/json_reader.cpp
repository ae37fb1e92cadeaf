#include "quotes/json_reader.hpp"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <format>
#include <optional>

#include "lumo/base/utf8.hpp"

namespace tickora::quotes::detail {
namespace {

using nlohmann::json;

constexpr int kMaxDepth = 128;

struct Problem {
  std::string message;
};

class Reader {
 public:
  explicit Reader(std::string_view text) : s_(text) {}

  json document() {
    json value = parse_value();
    if (peek().has_value()) fail("trailing characters");
    return value;
  }

 private:
  [[noreturn]] void fail(std::string_view problem) { fail_at(problem, pos_); }

  // Lines count from 1; the column is that of the offending byte (1-based), or of the last byte
  // when the text ended.
  [[noreturn]] void fail_at(std::string_view problem, std::size_t at) {
    at = std::min(at, s_.size());
    std::size_t line = 1, line_start = 0;
    for (std::size_t i = 0; i < at; ++i) {
      if (s_[i] == '\n') {
        ++line;
        line_start = i + 1;
      }
    }
    std::size_t column = at - line_start + (at < s_.size() ? 1 : 0);
    throw Problem{std::format("{} at line {} column {}", problem, line, column)};
  }

  // The next byte after white space, without consuming it.
  std::optional<char> peek() {
    while (pos_ < s_.size()) {
      char c = s_[pos_];
      if (c != ' ' && c != '\t' && c != '\n' && c != '\r') return c;
      ++pos_;
    }
    return std::nullopt;
  }

  bool at_end() const { return pos_ >= s_.size(); }
  static bool is_digit(char c) { return c >= '0' && c <= '9'; }

  json parse_value() {
    auto c = peek();
    if (!c) fail("EOF while parsing a value");
    switch (*c) {
      case 'n': expect_ident("null"); return json(nullptr);
      case 't': expect_ident("true"); return json(true);
      case 'f': expect_ident("false"); return json(false);
      case '"': return json(parse_string());
      case '[': return parse_array();
      case '{': return parse_object();
      default:
        if (*c == '-' || is_digit(*c)) return parse_number();
        fail("expected value");
    }
  }

  void expect_ident(std::string_view word) {
    ++pos_;  // the first letter was peeked
    for (char expected : word.substr(1)) {
      if (at_end()) fail("EOF while parsing a value");
      if (s_[pos_] != expected) fail("expected ident");
      ++pos_;
    }
  }

  void enter() {
    if (++depth_ > kMaxDepth) fail("recursion limit exceeded");
    ++pos_;
  }

  json parse_array() {
    enter();
    json array = json::array();
    auto c = peek();
    if (!c) fail("EOF while parsing a list");
    if (*c != ']') {
      for (;;) {
        array.push_back(parse_value());
        c = peek();
        if (!c) fail("EOF while parsing a list");
        if (*c == ']') break;
        if (*c != ',') fail("expected `,` or `]`");
        ++pos_;
        c = peek();
        if (!c) fail("EOF while parsing a value");
        if (*c == ']') fail("trailing comma");
      }
    }
    ++pos_;
    --depth_;
    return array;
  }

  json parse_object() {
    enter();
    json object = json::object();
    auto c = peek();
    if (!c) fail("EOF while parsing an object");
    if (*c != '}') {
      if (*c != '"') fail("key must be a string");
      for (;;) {
        std::string key = parse_string();
        c = peek();
        if (!c) fail("EOF while parsing an object");
        if (*c != ':') fail("expected `:`");
        ++pos_;
        object[key] = parse_value();  // a repeated key keeps its last value
        c = peek();
        if (!c) fail("EOF while parsing an object");
        if (*c == '}') break;
        if (*c != ',') fail("expected `,` or `}`");
        ++pos_;
        c = peek();
        if (!c) fail("EOF while parsing a value");
        if (*c == '}') fail("trailing comma");
        if (*c != '"') fail("key must be a string");
      }
    }
    ++pos_;
    --depth_;
    return object;
  }

  std::uint32_t hex4() {
    if (s_.size() - pos_ < 4) {
      pos_ = s_.size();
      fail("EOF while parsing a string");
    }
    std::uint32_t value = 0;
    for (int i = 0; i < 4; ++i) {
      char c = s_[pos_];
      std::uint32_t digit;
      if (c >= '0' && c <= '9') {
        digit = static_cast<std::uint32_t>(c - '0');
      } else if (c >= 'a' && c <= 'f') {
        digit = static_cast<std::uint32_t>(c - 'a' + 10);
      } else if (c >= 'A' && c <= 'F') {
        digit = static_cast<std::uint32_t>(c - 'A' + 10);
      } else {
        fail("invalid escape");
      }
      value = value * 16 + digit;
      ++pos_;
    }
    return value;
  }

  static void append_utf8(std::string& out, std::uint32_t cp) { lumo::utf8::append(out, cp); }

  void parse_unicode_escape(std::string& out) {
    std::uint32_t first = hex4();
    if (first >= 0xDC00 && first <= 0xDFFF) fail("lone leading surrogate in hex escape");
    if (first < 0xD800 || first > 0xDBFF) {
      append_utf8(out, first);
      return;
    }
    // A high surrogate must be followed by "\u" and a low surrogate.
    if (at_end()) fail("EOF while parsing a string");
    if (s_[pos_] != '\\') {
      ++pos_;
      fail("unexpected end of hex escape");
    }
    ++pos_;
    if (at_end()) fail("EOF while parsing a string");
    if (s_[pos_] != 'u') {
      ++pos_;
      fail("unexpected end of hex escape");
    }
    ++pos_;
    std::uint32_t second = hex4();
    if (second < 0xDC00 || second > 0xDFFF) fail("lone leading surrogate in hex escape");
    std::uint32_t cp = (((first - 0xD800) << 10) | (second - 0xDC00)) + 0x10000;
    if (cp > 0x10FFFF) fail("invalid unicode code point");
    append_utf8(out, cp);
  }

  std::string parse_string() {
    ++pos_;  // opening quote
    std::string out;
    for (;;) {
      std::size_t run = pos_;
      while (pos_ < s_.size()) {
        auto b = static_cast<unsigned char>(s_[pos_]);
        if (b == '"' || b == '\\' || b < 0x20) break;
        ++pos_;
      }
      out.append(s_.substr(run, pos_ - run));
      if (at_end()) fail("EOF while parsing a string");
      char c = s_[pos_];
      if (c == '"') {
        ++pos_;
        return out;
      }
      if (c != '\\') fail("control character (\\u0000-\\u001F) found while parsing a string");
      ++pos_;
      if (at_end()) fail("EOF while parsing a string");
      char e = s_[pos_++];
      switch (e) {
        case '"': out += '"'; break;
        case '\\': out += '\\'; break;
        case '/': out += '/'; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'u': parse_unicode_escape(out); break;
        default: --pos_; fail("invalid escape");
      }
    }
  }

  void digits() {
    while (!at_end() && is_digit(s_[pos_])) ++pos_;
  }

  // Requires at least one digit at the current position.
  void required_digit() {
    if (at_end()) fail("EOF while parsing a value");
    if (!is_digit(s_[pos_])) fail("invalid number");
  }

  json parse_number() {
    const std::size_t start = pos_;
    bool negative = s_[pos_] == '-';
    if (negative) ++pos_;
    required_digit();
    if (s_[pos_] == '0') {
      ++pos_;
      if (!at_end() && is_digit(s_[pos_])) fail("invalid number");
    } else {
      digits();
    }
    bool is_float = false;
    if (!at_end() && s_[pos_] == '.') {
      ++pos_;
      required_digit();
      digits();
      is_float = true;
    }
    if (!at_end() && (s_[pos_] == 'e' || s_[pos_] == 'E')) {
      ++pos_;
      if (!at_end() && (s_[pos_] == '+' || s_[pos_] == '-')) ++pos_;
      required_digit();
      digits();
      is_float = true;
    }
    const char* first = s_.data() + start;
    const char* last = s_.data() + pos_;
    if (!is_float) {
      if (negative) {
        std::int64_t value;
        auto r = std::from_chars(first, last, value);
        if (r.ec == std::errc() && r.ptr == last) return json(value);
      } else {
        std::uint64_t value;
        auto r = std::from_chars(first, last, value);
        if (r.ec == std::errc() && r.ptr == last) return json(value);
      }
      // Too large for a 64-bit integer: read as a float, like any other number.
    }
    double value = 0;
    auto r = std::from_chars(first, last, value);
    if (r.ec == std::errc::result_out_of_range) {
      if (magnitude_exponent(first, last) > 0) fail_at("number out of range", start);
      value = negative ? -0.0 : 0.0;  // underflow reads as zero
    } else if (r.ec != std::errc() || !std::isfinite(value)) {
      fail_at("number out of range", start);
    }
    return json(value);
  }

  // Rough decimal exponent of a number's text: positive means too large, otherwise too small.
  static long magnitude_exponent(const char* first, const char* last) {
    std::string_view text(first, static_cast<std::size_t>(last - first));
    long exponent = 0;
    std::size_t e = text.find_first_of("eE");
    if (e != std::string_view::npos) {
      std::string_view exp = text.substr(e + 1);
      bool neg = !exp.empty() && exp[0] == '-';
      if (!exp.empty() && (exp[0] == '+' || exp[0] == '-')) exp.remove_prefix(1);
      long v = 0;
      for (char c : exp) v = std::min<long>(v * 10 + (c - '0'), 100000);
      exponent = neg ? -v : v;
      text = text.substr(0, e);
    }
    long int_digits = 0;
    bool leading = true;
    for (char c : text) {
      if (c == '.') break;
      if (!is_digit(c)) continue;
      if (leading && c == '0') continue;
      leading = false;
      ++int_digits;
    }
    return exponent + int_digits;
  }

  std::string_view s_;
  std::size_t pos_ = 0;
  int depth_ = 0;
};

}  // namespace

std::expected<nlohmann::json, std::string> read_json(std::string_view text) {
  if (text.size() > kMaxDocumentBytes)
    return std::unexpected(std::string("document larger than 8 MiB"));
  try {
    return Reader(text).document();
  } catch (Problem& problem) {
    return std::unexpected(std::move(problem.message));
  }
}

}  // namespace tickora::quotes::detail
