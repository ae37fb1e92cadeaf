#include "lumo/base/json_reader.hpp"

#include <bit>
#include <cfloat>
#include <charconv>
#include <system_error>
#include <vector>

#include "lumo/base/utf8.hpp"

namespace lumo::json {

std::string ReadError::text() const {
  if (!at) return message;
  return message + " at line " + std::to_string(at->line) + " column " + std::to_string(at->column);
}

namespace {

// The numbers a parser finishes without std::from_chars: up to 19 digits fit an unsigned 64-bit
// integer whatever they are; a fraction whose digits make at most 2^53 is an exact double, and so
// is every power of ten up to 10^22.
constexpr int kExactDigits = 19;
constexpr std::uint64_t kExactMantissaMax = std::uint64_t{1} << 53;
constexpr std::uint64_t kSignedMagnitudeMax = std::uint64_t{1} << 63;
constexpr int kExactPowerMax = 22;
constexpr double kPowersOfTen[kExactPowerMax + 1] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                                     1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                                     1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
// Exponents are folded only up to here; anything larger is far out of the exact range anyway.
constexpr int kExponentCap = 100000;
// The single multiplication or division is correctly rounded only when doubles are evaluated as
// doubles (not in x87 extended precision).
constexpr bool kExactArithmetic = FLT_EVAL_METHOD == 0;

// A recursive-descent reader over one text. Every failure records the position where it surfaced.
// What it reads goes to `Sink` as events, in text order (see ValueSink and DocumentBuilder):
//
//   scalar(kind, boolean, word, end)     null, booleans and numbers (`word` holds the number's
//   bits) string_buffer() / string_start()     where a string's bytes are appended, and the offset
//   first string_done(start, end)              a string value; key_done(start, key_end) a member's
//   key begin_array() -> mark, end_array(mark, count, end), and the same for objects, whose members
//                                        come as a key followed by a value
template <class Sink>
class Parser {
 public:
  Parser(std::string_view text, Sink& sink) : text_(text), sink_(sink) {}

  std::expected<void, ReadError> parse_document() {
    skip_space();
    if (!parse_value(0)) return std::unexpected(std::move(error_));
    skip_space();
    if (pos_ < text_.size()) {
      advance();
      return std::unexpected(ReadError{"trailing characters", here()});
    }
    return {};
  }

 private:
  bool at_end() const { return pos_ >= text_.size(); }
  char peek() const { return text_[pos_]; }

  // Steps over one byte. Only white space and the byte an error names can be a line feed: the hot
  // paths (digits, runs of plain string bytes) step with `pos_ += n` instead.
  void advance() {
    if (text_[pos_] == '\n') {
      ++line_;
      line_start_ = pos_ + 1;
    }
    ++pos_;
  }

  // The column is the bytes since the line began, so it is kept as the line's start offset.
  Position here() const { return Position{line_, static_cast<std::uint32_t>(pos_ - line_start_)}; }

  bool fail(std::string message) {
    error_ = ReadError{std::move(message), here()};
    return false;
  }

  void skip_space() {
    while (pos_ < text_.size()) {
      char c = text_[pos_];
      if (c == ' ' || c == '\t' || c == '\r') {
        ++pos_;
      } else if (c == '\n') {
        ++line_;
        line_start_ = ++pos_;
      } else {
        break;
      }
    }
  }

  bool parse_value(int depth) {
    if (at_end()) return fail("EOF while parsing a value");
    switch (peek()) {
      case 'n': return parse_word("null", Value::Kind::Null, false);
      case 't': return parse_word("true", Value::Kind::Bool, true);
      case 'f': return parse_word("false", Value::Kind::Bool, false);
      case '"': {
        const std::size_t start = sink_.string_start();
        if (!parse_string(sink_.string_buffer())) return false;
        sink_.string_done(start, here());
        return true;
      }
      case '[': return parse_array(depth + 1);
      case '{': return parse_object(depth + 1);
      default:
        if (peek() == '-' || (peek() >= '0' && peek() <= '9')) return parse_number();
        advance();
        return fail("expected value");
    }
  }

  bool parse_word(std::string_view word, Value::Kind kind, bool boolean) {
    for (char expected : word) {
      if (at_end()) return fail("EOF while parsing a value");
      if (peek() != expected) {
        advance();
        return fail("expected ident");
      }
      advance();
    }
    sink_.scalar(kind, boolean, 0, here());
    return true;
  }

  // Steps over a run of digits, folding them into `mantissa` while the number has at most
  // kExactDigits digits (so that it cannot wrap). `digits` counts them, and stops one past that
  // limit, so a caller knows when the mantissa stopped short.
  void read_digits(std::uint64_t& mantissa, int& digits) {
    const char* p = text_.data() + pos_;
    const char* const end = text_.data() + text_.size();
    for (; p != end && static_cast<unsigned>(*p - '0') <= 9u; ++p) {
      if (digits < kExactDigits) {
        mantissa = mantissa * 10 + static_cast<unsigned>(*p - '0');
        ++digits;
      } else {
        digits = kExactDigits + 1;
      }
    }
    pos_ = static_cast<std::size_t>(p - text_.data());
  }

  // Reads a number in one pass: the grammar is checked while the digits are folded into an
  // integer, and the common literals (up to 19 digits; for fractions a mantissa up to 2^53 and a
  // power of ten up to 22) are finished from it directly. The rest goes to std::from_chars over
  // the literal, which the fast cases agree with bit for bit: a mantissa and a power of ten that
  // are both exact doubles give a correctly rounded product or quotient in one operation.
  bool parse_number() {
    std::size_t start = pos_;
    bool negative = false;
    if (peek() == '-') {
      negative = true;
      advance();
    }
    if (at_end()) return fail("EOF while parsing a value");
    std::uint64_t mantissa = 0;
    int digits = 0;
    if (peek() == '0') {
      advance();
      if (!at_end() && peek() >= '0' && peek() <= '9') return fail("invalid number");
    } else if (peek() >= '1' && peek() <= '9') {
      read_digits(mantissa, digits);
    } else {
      advance();
      return fail("invalid number");
    }
    bool is_float = false;
    int fraction_digits = 0;
    if (!at_end() && peek() == '.') {
      is_float = true;
      advance();
      if (at_end()) return fail("EOF while parsing a value");
      if (!(peek() >= '0' && peek() <= '9')) {
        advance();
        return fail("invalid number");
      }
      const int before = digits;
      read_digits(mantissa, digits);
      fraction_digits = digits - before;
    }
    int exponent = 0;
    if (!at_end() && (peek() == 'e' || peek() == 'E')) {
      is_float = true;
      advance();
      bool exponent_negative = false;
      if (!at_end() && (peek() == '+' || peek() == '-')) {
        exponent_negative = peek() == '-';
        advance();
      }
      if (at_end()) return fail("EOF while parsing a value");
      if (!(peek() >= '0' && peek() <= '9')) {
        advance();
        return fail("invalid number");
      }
      // Only whether the exponent is small matters here: a large one is left to from_chars.
      for (; !at_end() && static_cast<unsigned>(peek() - '0') <= 9u; ++pos_) {
        if (exponent < kExponentCap) exponent = exponent * 10 + (peek() - '0');
      }
      if (exponent_negative) exponent = -exponent;
    }
    const Position end = here();
    if (digits <= kExactDigits) {
      if (!is_float) {
        if (!negative) {
          sink_.scalar(Value::Kind::Unsigned, false, mantissa, end);
          return true;
        }
        if (mantissa == 0) {  // "-0" is the unsigned zero
          sink_.scalar(Value::Kind::Unsigned, false, 0, end);
          return true;
        }
        if (mantissa <= kSignedMagnitudeMax) {
          sink_.scalar(Value::Kind::Signed, false, std::uint64_t{0} - mantissa, end);
          return true;
        }
        // Below the signed 64-bit range: read as a float.
      } else if (kExactArithmetic && mantissa <= kExactMantissaMax) {
        const int power = exponent - fraction_digits;
        if (power >= -kExactPowerMax && power <= kExactPowerMax) {
          double value = static_cast<double>(mantissa);
          value = power < 0 ? value / kPowersOfTen[-power] : value * kPowersOfTen[power];
          if (negative) value = -value;
          sink_.scalar(Value::Kind::Float, false, std::bit_cast<std::uint64_t>(value), end);
          return true;
        }
      }
    }
    std::string_view literal = text_.substr(start, pos_ - start);
    if (!is_float) {
      // Integers of 20 digits and more.
      if (!negative) {
        std::uint64_t value = 0;
        auto [ptr, ec] = std::from_chars(literal.data(), literal.data() + literal.size(), value);
        if (ec == std::errc{} && ptr == literal.data() + literal.size()) {
          sink_.scalar(Value::Kind::Unsigned, false, value, end);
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
    sink_.scalar(Value::Kind::Float, false, std::bit_cast<std::uint64_t>(value), end);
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
    pos_ += d.length;  // continuation bytes are never line feeds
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
        // A run of plain bytes is copied at once.
        std::size_t run_end = pos_ + 1;
        while (run_end < text_.size()) {
          auto b = static_cast<unsigned char>(text_[run_end]);
          if (b == '"' || b == '\\' || b < 0x20 || b >= 0x80) break;
          ++run_end;
        }
        out.append(text_.data() + pos_, run_end - pos_);
        pos_ = run_end;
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

  bool parse_array(int depth) {
    advance();
    if (!enter(depth)) return false;
    const auto mark = sink_.begin_array();
    std::uint32_t count = 0;
    skip_space();
    if (at_end()) return fail("EOF while parsing a list");
    if (peek() == ']') {
      advance();
      sink_.end_array(mark, count, here());
      return true;
    }
    for (;;) {
      if (!parse_value(depth)) return false;
      ++count;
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
    sink_.end_array(mark, count, here());
    return true;
  }

  bool parse_object(int depth) {
    advance();
    if (!enter(depth)) return false;
    const auto mark = sink_.begin_object();
    std::uint32_t count = 0;
    skip_space();
    if (at_end()) return fail("EOF while parsing an object");
    if (peek() == '}') {
      advance();
      sink_.end_object(mark, count, here());
      return true;
    }
    for (;;) {
      if (at_end()) return fail("EOF while parsing an object");
      if (peek() != '"') {
        advance();
        return fail("key must be a string");
      }
      const std::size_t key_start = sink_.string_start();
      if (!parse_string(sink_.string_buffer())) return false;
      sink_.key_done(key_start, here());
      skip_space();
      if (at_end()) return fail("EOF while parsing an object");
      if (peek() != ':') {
        advance();
        return fail("expected `:`");
      }
      advance();
      skip_space();
      if (!parse_value(depth)) return false;
      ++count;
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
    sink_.end_object(mark, count, here());
    return true;
  }

  std::string_view text_;
  Sink& sink_;
  std::size_t pos_ = 0;
  std::uint32_t line_ = 1;
  std::size_t line_start_ = 0;
  ReadError error_;
};

}  // namespace

// Builds Values: finished values wait on a stack until their array or object closes, and then move
// into a list of the exact size. The stack never grows during a read: every value takes at least
// one byte of text and one separator, so half the text's length bounds it, and the pages of that
// reservation that the document does not reach are never touched. The stacks are the thread's
// scratch, kept from one read to the next (up to kKeptScratch values reserved), so the items of a
// document are written into pages that are already there and then once into their list, instead of
// twice into fresh pages.
class ValueBuilder {
 public:
  struct ObjectMark {
    std::size_t values;
    std::size_t keys;
  };

  explicit ValueBuilder(std::size_t text_size)
      : scratch_(take_scratch()), values_(scratch_.values), keys_(scratch_.keys) {
    values_.reserve(text_size / 2 + 1);
  }
  ~ValueBuilder() {
    values_.clear();
    keys_.clear();
    if (values_.capacity() <= kKeptScratch && keys_.capacity() <= kKeptScratch) {
      t_scratch = std::move(scratch_);
    }
  }
  ValueBuilder(const ValueBuilder&) = delete;
  ValueBuilder& operator=(const ValueBuilder&) = delete;

  void scalar(Value::Kind kind, bool boolean, std::uint64_t word, Position end) {
    Value& v = values_.emplace_back(Value(kind));
    v.boolean_ = boolean;
    v.bits_ = word;  // the number's bits, whichever of the three it is
    v.end = end;
  }
  std::size_t string_start() {
    text_.clear();
    return 0;
  }
  std::string& string_buffer() { return text_; }
  void string_done(std::size_t, Position end) {
    Value& v = values_.emplace_back(Value(Value::Kind::String));
    v.set_text(text_);
    v.end = end;
  }
  void key_done(std::size_t, Position key_end) { keys_.push_back({Text(text_), key_end}); }

  std::size_t begin_array() { return values_.size(); }
  void end_array(std::size_t mark, std::uint32_t count, Position end) {
    Value array = Value::array_of(List<Value>::take(values_.data() + mark, count));
    array.end = end;
    values_.resize(mark);
    values_.push_back(std::move(array));
  }
  ObjectMark begin_object() { return {values_.size(), keys_.size()}; }
  void end_object(ObjectMark mark, std::uint32_t count, Position end) {
    List<Member> members;
    members.reserve(count);
    for (std::uint32_t i = 0; i < count; ++i) {
      Key& key = keys_[mark.keys + i];
      members.push_back(Member{std::move(key.text), key.end, std::move(values_[mark.values + i])});
    }
    Value object = Value::object_of(std::move(members));
    object.end = end;
    values_.resize(mark.values);
    keys_.resize(mark.keys);
    values_.push_back(std::move(object));
  }

  Value take_root() { return std::move(values_.front()); }

 private:
  struct Key {
    Text text;
    Position end;
  };
  struct Scratch {
    std::vector<Value> values;
    std::vector<Key> keys;
  };
  // What a text of 256 KiB reserves (3 MiB of address space, of which only the pages a document
  // reached are resident); the stack of a larger text is freed after its read.
  static constexpr std::size_t kKeptScratch = std::size_t{1} << 17;
  static inline thread_local Scratch t_scratch;
  // The thread's scratch, empty: a read inside a read (none today) would get a new one.
  static Scratch take_scratch() { return std::exchange(t_scratch, {}); }

  Scratch scratch_;
  std::vector<Value>& values_;
  std::vector<Key>& keys_;
  std::string text_;
};

const List<Value>& Value::empty_items() {
  static const List<Value> kEmpty;
  return kEmpty;
}

void Value::copy_payload(const Value& other) {
  size_ = other.size_;
  switch (kind_) {
    case Kind::String:
      size_ = 0;
      set_text(other.text());
      break;
    case Kind::Array: std::construct_at(&items_, other.items_); break;
    case Kind::Object: std::construct_at(&members_, other.members_); break;
    default: bits_ = other.bits_; break;
  }
}

void Value::release() noexcept {
  switch (kind_) {
    case Kind::String:
      if (size_ > kInlineText) ::operator delete(heap_text_);
      break;
    case Kind::Array: std::destroy_at(&items_); break;
    case Kind::Object: std::destroy_at(&members_); break;
    default: break;
  }
  kind_ = Kind::Null;
  bits_ = 0;
}

List<Value>& Value::items_for_edit() {
  if (kind_ != Kind::Array) {
    release();
    kind_ = Kind::Array;
    std::construct_at(&items_);
  }
  return items_;
}

List<Member>& Value::members_for_edit() {
  if (kind_ != Kind::Object) {
    release();
    kind_ = Kind::Object;
    std::construct_at(&members_);
  }
  return members_;
}

// Appends slots to a Document; a container's slot is written when it opens and completed when it
// closes.
class DocumentBuilder {
 public:
  explicit DocumentBuilder(Document& document) : document_(document) {}

  void scalar(Value::Kind kind, bool boolean, std::uint64_t word, Position) {
    push({kind, boolean, 0, word});
  }
  std::size_t string_start() const { return document_.texts_.size(); }
  std::string& string_buffer() { return document_.texts_; }
  void string_done(std::size_t start, Position) { push_text(start); }
  void key_done(std::size_t start, Position) { push_text(start); }

  std::size_t begin_array() { return push({Value::Kind::Array, false, 0, 0}); }
  void end_array(std::size_t mark, std::uint32_t count, Position) { close(mark, count); }
  std::size_t begin_object() { return push({Value::Kind::Object, false, 0, 0}); }
  void end_object(std::size_t mark, std::uint32_t count, Position) { close(mark, count); }

 private:
  std::size_t push(Document::Slot slot) {
    const std::size_t index = document_.size_;
    if ((index & (Document::kBlockSlots - 1)) == 0) {
      document_.blocks_.push_back(
          std::make_unique_for_overwrite<Document::Slot[]>(Document::kBlockSlots));
    }
    document_.slot(index) = slot;
    ++document_.size_;
    return index;
  }
  void push_text(std::size_t start) {
    push({Value::Kind::String, false, static_cast<std::uint32_t>(document_.texts_.size() - start),
          start});
  }
  void close(std::size_t mark, std::uint32_t count) {
    Document::Slot& slot = document_.slot(mark);
    slot.count = count;
    slot.word = document_.size_;
  }

  Document& document_;
};

std::int64_t Document::Node::signed_value() const {
  return std::bit_cast<std::int64_t>(slot().word);
}

double Document::Node::float_value() const {
  return std::bit_cast<double>(slot().word);
}

std::optional<double> Document::Node::number() const {
  switch (kind()) {
    case Value::Kind::Unsigned: return static_cast<double>(unsigned_value());
    case Value::Kind::Signed: return static_cast<double>(signed_value());
    case Value::Kind::Float: return float_value();
    default: return std::nullopt;
  }
}

std::string_view Document::Node::text() const {
  const Slot& s = slot();
  if (s.kind != Value::Kind::String) return {};
  return std::string_view(document_->texts_).substr(s.word, s.count);
}

std::size_t Document::Node::size() const {
  const Slot& s = slot();
  return s.kind == Value::Kind::Array || s.kind == Value::Kind::Object ? s.count : 0;
}

std::optional<Document::Node> Document::Node::at(std::size_t i) const {
  const Slot& s = slot();
  if (s.kind != Value::Kind::Array || i >= s.count) return std::nullopt;
  // Scalars only: every item is one slot.
  if (s.word - index_ - 1 == s.count) return Node(document_, index_ + 1 + i);
  std::size_t item = index_ + 1;
  for (; i > 0; --i) item = document_->skip(item);
  return Node(document_, item);
}

std::optional<Document::Node> Document::Node::find(std::string_view key) const {
  const Slot& s = slot();
  if (s.kind != Value::Kind::Object) return std::nullopt;
  std::optional<Node> found;
  std::size_t at = index_ + 1;
  for (std::uint32_t m = 0; m < s.count; ++m) {
    if (Node(document_, at).text() == key) found = Node(document_, at + 1);
    at = document_->skip(at + 1);
  }
  return found;
}

std::expected<Value, ReadError> parse(std::string_view text) {
  ValueBuilder sink(text.size());
  Parser<ValueBuilder> parser(text, sink);
  if (auto read = parser.parse_document(); !read) return std::unexpected(std::move(read.error()));
  return sink.take_root();
}

std::expected<Document, ReadError> parse_document(std::string_view text) {
  Document document;
  DocumentBuilder sink(document);
  Parser<DocumentBuilder> parser(text, sink);
  if (auto read = parser.parse_document(); !read) return std::unexpected(std::move(read.error()));
  return document;
}

}  // namespace lumo::json
