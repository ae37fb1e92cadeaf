#pragma once
// The protocol's own JSON reader. It keeps what the step reader's texts need and a general JSON
// library drops: object members in text order (with repeats), the integer kinds (unsigned, signed,
// float) and the position after every value and key, so that errors can say " at line L column C".

#include <cstdint>
#include <expected>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lumo::script::protocol::detail {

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
[[nodiscard]] std::expected<Value, ReadError> parse_json(std::string_view text);

// Conversions to and from the JSON values the rest of the system holds. Object keys of a parsed
// value come in key order; a repeated key of a read value keeps its later value.
[[nodiscard]] Value from_json(const nlohmann::json& json);
[[nodiscard]] nlohmann::json to_json(const Value& value);

// The reader's description of a value met where another was expected: "unit value", "boolean
// `true`", "integer `5`", "floating point `2.5`", "string \"a\"", "sequence", "map".
[[nodiscard]] std::string describe(const Value& value);

// A float as the error texts show it: shortest round-trip digits, never an exponent, ".0" on whole
// values.
[[nodiscard]] std::string float_text(double value);

// A text in double quotes with backslash escapes for quotes, backslashes and control characters.
[[nodiscard]] std::string debug_quoted(std::string_view text);

// Removes leading and trailing Unicode white space (the White_Space property) from UTF-8 text.
[[nodiscard]] std::string_view trim_unicode_space(std::string_view text);

}  // namespace lumo::script::protocol::detail
