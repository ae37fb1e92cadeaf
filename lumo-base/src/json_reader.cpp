#include "lumo/base/json_reader.hpp"

#include <charconv>
#include <system_error>

#include "lumo/base/utf8.hpp"

namespace lumo::json {

std::string ReadError::text() const {
  if (!at) return message;
  return message + " at line " + std::to_string(at->line) + " column " + std::to_string(at->column);
}

namespace {

// A recursive-descent reader over one text. Every failure records the position where it surfaced.
class Parser {
 public:
  explicit Parser(std::string_view text) : text_(text) {}

  std::expected<Value, ReadError> parse_document() {
    skip_space();
    Value value;
    if (!parse_value(value, 0)) return std::unexpected(std::move(error_));
    skip_space();
    if (pos_ < text_.size()) {
      advance();
      return std::unexpected(ReadError{"trailing characters", here()});
    }
    return value;
  }

 private:
  bool at_end() const { return pos_ >= text_.size(); }
  char peek() const { return text_[pos_]; }

  void advance() {
    if (text_[pos_] == '\n') {
      ++line_;
      column_ = 0;
    } else {
      ++column_;
    }
    ++pos_;
  }

  Position here() const { return Position{line_, column_}; }

  bool fail(std::string message) {
    error_ = ReadError{std::move(message), here()};
    return false;
  }

  void skip_space() {
    while (!at_end()) {
      char c = peek();
      if (c != ' ' && c != '\t' && c != '\n' && c != '\r') break;
      advance();
    }
  }

  bool parse_value(Value& out, int depth) {
    if (at_end()) return fail("EOF while parsing a value");
    switch (peek()) {
      case 'n': return parse_word("null", out, Value::Kind::Null, false);
      case 't': return parse_word("true", out, Value::Kind::Bool, true);
      case 'f': return parse_word("false", out, Value::Kind::Bool, false);
      case '"':
        out.kind = Value::Kind::String;
        if (!parse_string(out.text)) return false;
        out.end = here();
        return true;
      case '[': return parse_array(out, depth + 1);
      case '{': return parse_object(out, depth + 1);
      default:
        if (peek() == '-' || (peek() >= '0' && peek() <= '9')) return parse_number(out);
        advance();
        return fail("expected value");
    }
  }

  bool parse_word(std::string_view word, Value& out, Value::Kind kind, bool boolean) {
    for (char expected : word) {
      if (at_end()) return fail("EOF while parsing a value");
      if (peek() != expected) {
        advance();
        return fail("expected ident");
      }
      advance();
    }
    out.kind = kind;
    out.boolean = boolean;
    out.end = here();
    return true;
  }

  bool parse_number(Value& out) {
    std::size_t start = pos_;
    bool negative = false;
    if (peek() == '-') {
      negative = true;
      advance();
    }
    if (at_end()) return fail("EOF while parsing a value");
    if (peek() == '0') {
      advance();
      if (!at_end() && peek() >= '0' && peek() <= '9') return fail("invalid number");
    } else if (peek() >= '1' && peek() <= '9') {
      while (!at_end() && peek() >= '0' && peek() <= '9') advance();
    } else {
      advance();
      return fail("invalid number");
    }
    bool is_float = false;
    if (!at_end() && peek() == '.') {
      is_float = true;
      advance();
      if (at_end()) return fail("EOF while parsing a value");
      if (!(peek() >= '0' && peek() <= '9')) {
        advance();
        return fail("invalid number");
      }
      while (!at_end() && peek() >= '0' && peek() <= '9') advance();
    }
    if (!at_end() && (peek() == 'e' || peek() == 'E')) {
      is_float = true;
      advance();
      if (!at_end() && (peek() == '+' || peek() == '-')) advance();
      if (at_end()) return fail("EOF while parsing a value");
      if (!(peek() >= '0' && peek() <= '9')) {
        advance();
        return fail("invalid number");
      }
      while (!at_end() && peek() >= '0' && peek() <= '9') advance();
    }
    std::string_view literal = text_.substr(start, pos_ - start);
    out.end = here();
    if (!is_float) {
      if (!negative) {
        std::uint64_t value = 0;
        auto [ptr, ec] = std::from_chars(literal.data(), literal.data() + literal.size(), value);
        if (ec == std::errc{} && ptr == literal.data() + literal.size()) {
          out.kind = Value::Kind::Unsigned;
          out.unsigned_value = value;
          return true;
        }
      } else {
        std::int64_t value = 0;
        auto [ptr, ec] = std::from_chars(literal.data(), literal.data() + literal.size(), value);
        if (ec == std::errc{} && ptr == literal.data() + literal.size()) {
          if (value == 0) {  // "-0" is the unsigned zero
            out.kind = Value::Kind::Unsigned;
            out.unsigned_value = 0;
          } else {
            out.kind = Value::Kind::Signed;
            out.signed_value = value;
          }
          return true;
        }
      }
      // Integers beyond 64 bits are read as floats.
    }
    double value = 0;
    auto [ptr, ec] = std::from_chars(literal.data(), literal.data() + literal.size(), value);
    if (ec == std::errc::result_out_of_range) {
      if (magnitude_positive(literal)) return fail("number out of range");
      value = negative ? -0.0 : 0.0;  // underflow reads as zero
    } else if (ec != std::errc{}) {
      return fail("invalid number");
    }
    out.kind = Value::Kind::Float;
    out.float_value = value;
    return true;
  }

  // Whether a literal that overflowed or underflowed was too large (rather than too small): the
  // decimal exponent of its first non-zero digit, plus its written exponent, is positive.
  static bool magnitude_positive(std::string_view literal) {
    std::size_t i = literal[0] == '-' ? 1 : 0;
    long long digits_before_point = 0;
    long long first_nonzero = -1;  // position among all mantissa digits
    long long index = 0;
    bool seen_point = false;
    long long point_index = -1;
    for (; i < literal.size() && literal[i] != 'e' && literal[i] != 'E'; ++i) {
      if (literal[i] == '.') {
        seen_point = true;
        point_index = index;
        continue;
      }
      if (literal[i] != '0' && first_nonzero < 0) first_nonzero = index;
      ++index;
    }
    digits_before_point = seen_point ? point_index : index;
    long long exponent = 0;
    if (i < literal.size()) {
      ++i;
      bool neg = false;
      if (literal[i] == '+' || literal[i] == '-') neg = literal[i++] == '-';
      for (; i < literal.size(); ++i) {
        if (exponent < 1'000'000'000) exponent = exponent * 10 + (literal[i] - '0');
      }
      if (neg) exponent = -exponent;
    }
    if (first_nonzero < 0) return false;
    return digits_before_point - first_nonzero + exponent > 0;
  }

  bool parse_hex4(std::uint32_t& out) {
    out = 0;
    for (int n = 0; n < 4; ++n) {
      if (at_end()) return fail("EOF while parsing a string");
      char c = peek();
      advance();
      int digit;
      if (c >= '0' && c <= '9') {
        digit = c - '0';
      } else if (c >= 'a' && c <= 'f') {
        digit = c - 'a' + 10;
      } else if (c >= 'A' && c <= 'F') {
        digit = c - 'A' + 10;
      } else {
        return fail("invalid escape");
      }
      out = out * 16 + static_cast<std::uint32_t>(digit);
    }
    return true;
  }

  // Copies one raw UTF-8 sequence, refusing malformed, overlong and surrogate encodings.
  bool copy_utf8(std::string& out) {
    utf8::Decoded d = utf8::decode(text_, pos_);
    if (!d.valid) {
      advance();
      return fail("invalid unicode code point");
    }
    out.append(text_.substr(pos_, d.length));
    for (std::size_t n = 0; n < d.length; ++n) advance();
    return true;
  }

  bool parse_string(std::string& out) {
    advance();  // the opening quote
    for (;;) {
      if (at_end()) return fail("EOF while parsing a string");
      auto c = static_cast<unsigned char>(peek());
      if (c == '"') {
        advance();
        return true;
      }
      if (c < 0x20) {
        advance();
        return fail("control character (\\u0000-\\u001F) found while parsing a string");
      }
      if (c >= 0x80) {
        if (!copy_utf8(out)) return false;
        continue;
      }
      if (c != '\\') {
        out += static_cast<char>(c);
        advance();
        continue;
      }
      advance();
      if (at_end()) return fail("EOF while parsing a string");
      char escape = peek();
      advance();
      switch (escape) {
        case '"': out += '"'; break;
        case '\\': out += '\\'; break;
        case '/': out += '/'; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'u': {
          std::uint32_t cp = 0;
          if (!parse_hex4(cp)) return false;
          if (cp >= 0xDC00 && cp <= 0xDFFF) return fail("lone leading surrogate in hex escape");
          if (cp >= 0xD800 && cp <= 0xDBFF) {
            if (pos_ + 1 >= text_.size() || text_[pos_] != '\\' || text_[pos_ + 1] != 'u') {
              return fail("unexpected end of hex escape");
            }
            advance();
            advance();
            std::uint32_t low = 0;
            if (!parse_hex4(low)) return false;
            if (low < 0xDC00 || low > 0xDFFF) return fail("lone leading surrogate in hex escape");
            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
          }
          utf8::append(out, cp);
          break;
        }
        default: return fail("invalid escape");
      }
    }
  }

  bool enter(int depth) {
    if (depth > kMaxDepth) return fail("recursion limit exceeded");
    return true;
  }

  bool parse_array(Value& out, int depth) {
    advance();
    if (!enter(depth)) return false;
    out.kind = Value::Kind::Array;
    skip_space();
    if (at_end()) return fail("EOF while parsing a list");
    if (peek() == ']') {
      advance();
      out.end = here();
      return true;
    }
    for (;;) {
      Value item;
      if (!parse_value(item, depth)) return false;
      out.items.push_back(std::move(item));
      skip_space();
      if (at_end()) return fail("EOF while parsing a list");
      char c = peek();
      advance();
      if (c == ']') break;
      if (c != ',') return fail("expected `,` or `]`");
      skip_space();
      if (!at_end() && peek() == ']') {
        advance();
        return fail("trailing comma");
      }
    }
    out.end = here();
    return true;
  }

  bool parse_object(Value& out, int depth) {
    advance();
    if (!enter(depth)) return false;
    out.kind = Value::Kind::Object;
    skip_space();
    if (at_end()) return fail("EOF while parsing an object");
    if (peek() == '}') {
      advance();
      out.end = here();
      return true;
    }
    for (;;) {
      if (at_end()) return fail("EOF while parsing an object");
      if (peek() != '"') {
        advance();
        return fail("key must be a string");
      }
      Member member;
      if (!parse_string(member.key)) return false;
      member.key_end = here();
      skip_space();
      if (at_end()) return fail("EOF while parsing an object");
      if (peek() != ':') {
        advance();
        return fail("expected `:`");
      }
      advance();
      skip_space();
      if (!parse_value(member.value, depth)) return false;
      out.members.push_back(std::move(member));
      skip_space();
      if (at_end()) return fail("EOF while parsing an object");
      char c = peek();
      advance();
      if (c == '}') break;
      if (c != ',') return fail("expected `,` or `}`");
      skip_space();
      if (!at_end() && peek() == '}') {
        advance();
        return fail("trailing comma");
      }
    }
    out.end = here();
    return true;
  }

  std::string_view text_;
  std::size_t pos_ = 0;
  std::uint32_t line_ = 1;
  std::uint32_t column_ = 0;
  ReadError error_;
};

}  // namespace

std::expected<Value, ReadError> parse(std::string_view text) {
  return Parser(text).parse_document();
}

}  // namespace lumo::json
