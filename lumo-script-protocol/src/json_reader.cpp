#include "json_reader.hpp"

#include <charconv>
#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>
#include <system_error>

#include "lumo/base/utf8.hpp"

namespace lumo::script::protocol::detail {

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

  static void append_utf8(std::string& out, std::uint32_t cp) { utf8::append(out, cp); }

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
          append_utf8(out, cp);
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

std::expected<Value, ReadError> parse_json(std::string_view text) {
  return Parser(text).parse_document();
}

Value from_json(const nlohmann::json& json) {
  Value value;
  using T = nlohmann::json::value_t;
  switch (json.type()) {
    case T::null:
    case T::discarded: value.kind = Value::Kind::Null; break;
    case T::boolean:
      value.kind = Value::Kind::Bool;
      value.boolean = json.get<bool>();
      break;
    case T::number_unsigned:
      value.kind = Value::Kind::Unsigned;
      value.unsigned_value = json.get<std::uint64_t>();
      break;
    case T::number_integer: {
      auto n = json.get<std::int64_t>();
      if (n >= 0) {
        value.kind = Value::Kind::Unsigned;
        value.unsigned_value = static_cast<std::uint64_t>(n);
      } else {
        value.kind = Value::Kind::Signed;
        value.signed_value = n;
      }
      break;
    }
    case T::number_float:
      value.kind = Value::Kind::Float;
      value.float_value = json.get<double>();
      break;
    case T::string:
      value.kind = Value::Kind::String;
      value.text = json.get_ref<const std::string&>();
      break;
    case T::binary:  // not a JSON type; read as a list of byte values
      value.kind = Value::Kind::Array;
      for (auto byte : json.get_binary()) {
        Value item;
        item.kind = Value::Kind::Unsigned;
        item.unsigned_value = byte;
        value.items.push_back(std::move(item));
      }
      break;
    case T::array:
      value.kind = Value::Kind::Array;
      value.items.reserve(json.size());
      for (const auto& item : json) value.items.push_back(from_json(item));
      break;
    case T::object:
      value.kind = Value::Kind::Object;
      value.members.reserve(json.size());
      for (const auto& [key, item] : json.items()) {
        value.members.push_back(Member{key, {}, from_json(item)});
      }
      break;
  }
  return value;
}

nlohmann::json to_json(const Value& value) {
  switch (value.kind) {
    case Value::Kind::Null: return nullptr;
    case Value::Kind::Bool: return value.boolean;
    case Value::Kind::Unsigned: return value.unsigned_value;
    case Value::Kind::Signed: return value.signed_value;
    case Value::Kind::Float: return value.float_value;
    case Value::Kind::String: return value.text;
    case Value::Kind::Array: {
      auto array = nlohmann::json::array();
      for (const auto& item : value.items) array.push_back(to_json(item));
      return array;
    }
    case Value::Kind::Object: {
      auto object = nlohmann::json::object();
      for (const auto& member : value.members) object[member.key] = to_json(member.value);
      return object;
    }
  }
  return nullptr;
}

std::string float_text(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  // Shortest round-trip digits in scientific form, then laid out without an exponent.
  char buffer[64];
  auto [ptr, ec] =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
  std::string_view sci(buffer, static_cast<std::size_t>(ptr - buffer));
  std::string out;
  std::size_t i = 0;
  if (sci[0] == '-') {
    out += '-';
    i = 1;
  }
  std::size_t e = sci.find('e');
  std::string digits;
  for (std::size_t k = i; k < e; ++k) {
    if (sci[k] != '.') digits += sci[k];
  }
  int exponent = 0;
  std::from_chars(sci.data() + e + (sci[e + 1] == '+' ? 2 : 1), sci.data() + sci.size(), exponent);
  // The value is 0.d1d2d3... × 10^(exponent + 1).
  int point = exponent + 1;
  if (point <= 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-point), '0');
    out += digits;
  } else if (static_cast<std::size_t>(point) >= digits.size()) {
    out += digits;
    out.append(static_cast<std::size_t>(point) - digits.size(), '0');
    out += ".0";
  } else {
    out += digits.substr(0, static_cast<std::size_t>(point));
    out += '.';
    out += digits.substr(static_cast<std::size_t>(point));
  }
  return out;
}

std::string debug_quoted(std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out = "\"";
  for (char ch : text) {
    auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\0': out += "\\0"; break;
      default:
        if (c < 0x20 || c == 0x7F) {
          out += "\\u{";
          if (c >= 0x10) out += kHex[c >> 4];
          out += kHex[c & 0xF];
          out += '}';
        } else {
          out += ch;
        }
    }
  }
  out += '"';
  return out;
}

std::string describe(const Value& value) {
  switch (value.kind) {
    case Value::Kind::Null: return "unit value";
    case Value::Kind::Bool: return value.boolean ? "boolean `true`" : "boolean `false`";
    case Value::Kind::Unsigned: return "integer `" + std::to_string(value.unsigned_value) + "`";
    case Value::Kind::Signed: return "integer `" + std::to_string(value.signed_value) + "`";
    case Value::Kind::Float: return "floating point `" + float_text(value.float_value) + "`";
    case Value::Kind::String: return "string " + debug_quoted(value.text);
    case Value::Kind::Array: return "sequence";
    case Value::Kind::Object: return "map";
  }
  return "unit value";
}

namespace {

bool is_white_space(std::uint32_t cp) {
  return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
         (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F ||
         cp == 0x205F || cp == 0x3000;
}

}  // namespace

std::string_view trim_unicode_space(std::string_view text) {
  // Only well-formed characters are white space: a stray 0x85 or 0xA0 byte, or an overlong form of
  // a space, is not, and stays for the caller to refuse.
  std::size_t begin = 0;
  while (begin < text.size()) {
    const utf8::Decoded d = utf8::decode(text, begin);
    if (!d.valid || !is_white_space(d.code_point)) break;
    begin += d.length;
  }
  std::size_t end = text.size();
  while (end > begin) {
    // Step back to the start of the last character (at most three continuation bytes).
    std::size_t start = end - 1;
    while (start > begin && end - start < 4 &&
           (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) {
      --start;
    }
    const utf8::Decoded d = utf8::decode(text, start);
    if (!d.valid || start + d.length != end || !is_white_space(d.code_point)) break;
    end = start;
  }
  return text.substr(begin, end - begin);
}

}  // namespace lumo::script::protocol::detail
