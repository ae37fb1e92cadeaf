#pragma once
// The Fluent (FTL) resource syntax: the tree a resource parses into, and the parser.
//
// The parser follows Fluent's error recovery: an entry that does not parse becomes junk up to the
// next line that starts an entry (a letter, "-" or "#" in the first column), counts as one syntax
// error, and every entry around it is kept. Comments are read and dropped; CRLF line ends are
// accepted.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace lumo::l10n::ftl {

struct Expression;

// One piece of a pattern: literal text, or a placeable (an expression between braces).
struct PatternElement {
  std::string text;                        // used when `expression` is null
  std::unique_ptr<Expression> expression;  // the placeable's expression
};

// A message, term, attribute or variant value, already dedented and trimmed at its end.
struct Pattern {
  std::vector<PatternElement> elements;
};

struct NamedArgument {
  std::string name;
  std::unique_ptr<Expression> value;  // a string or number literal
};

struct CallArguments {
  std::vector<Expression> positional;
  std::vector<NamedArgument> named;
};

// The key of a select variant: an identifier (a plural category or a string to compare), or a
// number literal compared by value.
struct VariantKey {
  enum class Kind : std::uint8_t { Identifier, Number };
  Kind kind = Kind::Identifier;
  std::string name;  // identifier, or the number literal as written
};

struct Variant {
  VariantKey key;
  Pattern value;
  bool is_default = false;
};

struct Expression {
  enum class Kind : std::uint8_t {
    StringLiteral,      // value: the unescaped text
    NumberLiteral,      // value: the literal as written ("-1.50")
    MessageReference,   // value: id; attribute: optional name
    TermReference,      // value: id (without "-"); attribute; arguments (optional)
    VariableReference,  // value: name (without "$")
    FunctionReference,  // value: function name; arguments
    Select,             // inner: selector; variants (exactly one default)
    Placeable,          // inner: a nested placeable's expression
  };
  Kind kind = Kind::StringLiteral;
  std::string value;
  std::string attribute;  // empty: no attribute
  std::unique_ptr<CallArguments> arguments;
  std::unique_ptr<Expression> inner;
  std::vector<Variant> variants;
};

struct Attribute {
  std::string id;
  Pattern value;
};

struct Message {
  std::string id;
  std::unique_ptr<Pattern> value;  // null for a message made only of attributes
  std::vector<Attribute> attributes;
};

struct Term {
  std::string id;  // without the leading "-"
  Pattern value;
  std::vector<Attribute> attributes;
};

// Entries in the order of the source.
struct Resource {
  std::vector<Message> messages;
  std::vector<Term> terms;
};

// One entry that did not parse; `line` is the 1-based line where the skipped junk starts.
struct SyntaxError {
  std::size_t line = 0;
  std::string message;
  std::string junk;  // the skipped text
};

struct ParseResult {
  Resource resource;
  std::vector<SyntaxError> errors;
};

// Deepest nesting of placeables, calls and selects in one entry, and of references while
// formatting. The parser refuses an entry nested deeper (it becomes junk); formatting writes
// "{???}" in place of a value reached deeper through references. Both keep recursion well inside
// the stack.
inline constexpr std::size_t kMaxNesting = 100;

// Parses a whole resource. Never fails: broken entries are reported and skipped.
[[nodiscard]] ParseResult parse(std::string_view source);

}  // namespace lumo::l10n::ftl
