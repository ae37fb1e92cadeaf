#pragma once
// The strict JSON reader of the system (RFC 8259, nothing more): the automation protocol's request
// lines and the quote documents go through it. It keeps what a general JSON library drops: object
// members in text order (with repeats), the integer kinds (unsigned, signed, float) and the
// position after every value and key, so that errors can say " at line L column C". Strings must be
// well-formed UTF-8 ("invalid unicode code point" otherwise). Every failure has a fixed text:
// "EOF while parsing a value|list|object|string", "expected value", "expected ident",
// "expected `:`", "expected `,` or `]`", "expected `,` or `}`", "key must be a string",
// "trailing comma", "trailing characters", "invalid number", "number out of range",
// "invalid escape", "lone leading surrogate in hex escape", "unexpected end of hex escape",
// "control character (\\u0000-\\u001F) found while parsing a string", "recursion limit exceeded".

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lumo::json {

// Where the reader stood: one-based line, column counted in bytes since the line began.
struct Position {
  std::uint32_t line = 1;
  std::uint32_t column = 0;
};

struct Member;

// A JSON value as read, held until the step's kind is known.
struct Value {
  enum class Kind : std::uint8_t { Null, Bool, Unsigned, Signed, Float, String, Array, Object };

  Kind kind = Kind::Null;
  bool boolean = false;
  std::uint64_t unsigned_value = 0;
  std::int64_t signed_value = 0;  // negative integers only
  double float_value = 0;
  std::string text;
  std::vector<Value> items;
  std::vector<Member> members;  // in text order, repeats kept
  Position end;                 // just behind the value
};

struct Member {
  std::string key;
  Position key_end;  // just behind the key
  Value value;
};

// An error text and, when read from text, where the reader stood.
struct ReadError {
  std::string message;
  std::optional<Position> at;

  // The message with " at line L column C" appended when a position is known.
  [[nodiscard]] std::string text() const;
};

// Nesting deeper than this fails with "recursion limit exceeded".
inline constexpr int kMaxDepth = 128;

// Reads exactly one JSON value from `text`; white space may surround it, anything else after it
// fails with "trailing characters".
[[nodiscard]] std::expected<Value, ReadError> parse(std::string_view text);

}  // namespace lumo::json
