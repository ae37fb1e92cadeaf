// The FTL parser: a recursive descent over the source text, one entry at a time. A failure inside
// an entry throws a private Failure that the resource loop turns into one junk entry.

#include "lumo/l10n/ftl_syntax.hpp"

#include <algorithm>
#include <limits>
#include <set>
#include <utility>

#include "lumo/base/utf8.hpp"

namespace lumo::l10n::ftl {
namespace {

// Thrown by fail() and caught only in Parser::run(), which adds the line number and the skipped
// text. It therefore carries no position of its own.
struct Failure {
  std::string message;
};

// Being [[noreturn]], it can end a function that must return a value, as in
// parse_inline_expression(), and a switch case that has no break, as in parse_expression().
[[noreturn]] void fail(std::string message) {
  throw Failure{std::move(message)};
}

// Takes an int because at() gives -1 past the end. That value fails every range test here, so
// loops over identifier characters stop at the end of the text by themselves.
bool is_identifier_start(int c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool is_digit(int c) {
  return c >= '0' && c <= '9';
}
bool is_identifier_char(int c) {
  return is_identifier_start(c) || is_digit(c) || c == '_' || c == '-';
}

// Pattern pieces before dedenting: indents keep their spaces so that the common indent can be
// removed.
struct RawElement {
  // Indent stands for a line break inside a pattern or for the start of a block pattern. dedent()
  // turns both Indent and Text into plain text and keeps only Placeable as an expression.
  enum class Kind : std::uint8_t { Text, Indent, Placeable };
  Kind kind;
  std::string text;
  std::size_t spaces = 0;  // Indent: spaces after `text` (which holds the newlines)
  std::unique_ptr<Expression> expression;
};

// All parse functions share pos_. Each one either moves it past what it consumed or throws, while
// those that only try something, such as maybe_pattern() and peek_call(), put it back when they
// find nothing.
class Parser {
 public:
  explicit Parser(std::string source) : src_(std::move(source)) {}

  // Every turn of the loop moves pos_ forward, also after a failure, because
  // skip_to_next_entry_start() never stops at the entry that failed. An error holds the line where
  // the entry starts, not the line where parsing stopped.
  ParseResult run() {
    ParseResult result;
    skip_blank_block();
    while (!at_end()) {
      const std::size_t start = pos_;
      try {
        // An entry is added to the resource only after its line end has been accepted, so a throw
        // leaves no half-built entry behind.
        parse_entry(result.resource);
      } catch (const Failure& failure) {
        skip_to_next_entry_start(start);
        result.errors.push_back(
            {line_of(start), failure.message, src_.substr(start, pos_ - start)});
      }
      skip_blank_block();
    }
    return result;
  }

 private:
  [[nodiscard]] bool at_end() const { return pos_ >= src_.size(); }
  [[nodiscard]] int at(std::size_t p) const {
    return p < src_.size() ? static_cast<unsigned char>(src_[p]) : -1;
  }
  [[nodiscard]] int cur() const { return at(pos_); }

  // Entries are reported in source order, so lines are counted on from the previous report: the
  // whole text is counted once, however many entries are junk.
  [[nodiscard]] std::size_t line_of(std::size_t p) {
    if (p < line_counted_to_) {
      line_counted_to_ = 0;
      line_ = 1;
    }
    line_ += static_cast<std::size_t>(
        std::count(src_.begin() + static_cast<std::ptrdiff_t>(line_counted_to_),
                   src_.begin() + static_cast<std::ptrdiff_t>(p), '\n'));
    line_counted_to_ = p;
    return line_;
  }

  // One more level of placeables, calls or selects for the life of the guard.
  class Nesting {
   public:
    explicit Nesting(std::size_t& depth) : depth_(depth) {
      if (++depth_ > kMaxNesting) {
        // The destructor does not run for an object whose constructor throws, so the level has to
        // be given back here. Otherwise depth_ would stay too high for the entries that follow.
        --depth_;
        fail("placeables, calls and selects are nested more than " + std::to_string(kMaxNesting) +
             " deep");
      }
    }
    ~Nesting() { --depth_; }
    Nesting(const Nesting&) = delete;
    Nesting& operator=(const Nesting&) = delete;

   private:
    std::size_t& depth_;
  };

  void expect(char c) {
    // cur() yields a byte as 0 to 255 or -1, so c is converted to unsigned before the two are
    // compared.
    if (cur() != static_cast<unsigned char>(c)) {
      fail(std::string("expected \"") + c + "\"" + found());
    }
    ++pos_;
  }

  [[nodiscard]] std::string found() const {
    if (at_end()) return " at the end of the text";
    if (cur() == '\n') return " at the end of the line";
    return std::string(", found \"") + src_[pos_] + "\"";
  }

  // The end of the text counts as a line end, so the last entry needs no trailing newline.
  void expect_line_end() {
    if (at_end()) return;
    if (cur() == '\n') {
      ++pos_;
      return;
    }
    fail("expected a line end" + found());
  }

  // The count is what parse_pattern() uses as the indent of a line. Only spaces count, so a tab is
  // ordinary text.
  std::size_t skip_blank_inline() {
    const std::size_t start = pos_;
    while (cur() == ' ') ++pos_;
    return pos_ - start;
  }

  void skip_blank() {
    while (cur() == ' ' || cur() == '\n') ++pos_;
  }

  // Blank lines from `p` on: returns one "\n" per line and leaves `p` at the start of the first
  // line that is not blank (or at the end of the text).
  std::string peek_blank_block(std::size_t& p) const {
    std::string blank;
    for (;;) {
      const std::size_t line_start = p;
      while (at(p) == ' ') ++p;
      if (at(p) == '\n') {
        blank += '\n';
        ++p;
        continue;
      }
      if (at(p) == -1) return blank;
      p = line_start;
      return blank;
    }
  }

  void skip_blank_block() {
    std::size_t p = pos_;
    peek_blank_block(p);
    pos_ = p;
  }

  // Whether the line starting at `p` continues a pattern: an indented line that does not start with
  // "}", ".", "[" or "*", or a line whose first non-blank character opens a placeable.
  [[nodiscard]] bool is_value_continuation(std::size_t p) const {
    const std::size_t column1 = p;
    while (at(p) == ' ') ++p;
    const int c = at(p);
    if (c == '{') return true;
    // Text at column one belongs to the next entry. The excluded characters below begin an
    // attribute, a variant or the end of a placeable, which the callers of the pattern have to
    // see.
    if (p == column1) return false;
    return c != -1 && c != '\n' && c != '}' && c != '.' && c != '[' && c != '*';
  }

  // Moves to the next line that starts with a letter, "-" or "#". In "a = {\nb = x", the failure
  // comes at the "=" of the second line, because "b" was read as a reference. Going back to the
  // newline before it lets "b = x" be parsed as an entry of its own.
  void skip_to_next_entry_start(std::size_t junk_start) {
    const std::size_t last_newline = pos_ == 0 ? std::string::npos : src_.rfind('\n', pos_);
    // The newline must lie after the start of the junk. Going back to the one just before the
    // failed entry would find that same entry again, and run() would never finish.
    if (last_newline != std::string::npos && junk_start < last_newline) pos_ = last_newline;
    while (!at_end()) {
      if (cur() != '\n') {
        ++pos_;
        continue;
      }
      ++pos_;
      const int c = cur();
      if (is_identifier_start(c) || c == '-' || c == '#') break;
    }
  }

  std::string parse_identifier() {
    if (!is_identifier_start(cur())) fail("expected an identifier" + found());
    const std::size_t start = pos_;
    while (is_identifier_char(cur())) ++pos_;
    return src_.substr(start, pos_ - start);
  }

  // The first byte decides the kind of entry. Blank lines are already skipped but the indent of a
  // line is not, so an indented line here ends up in the failure below.
  void parse_entry(Resource& resource) {
    const int c = cur();
    if (c == '#') {
      parse_comment();
      return;
    }
    if (c == '-') {
      Term term = parse_term();
      expect_line_end();
      resource.terms.push_back(std::move(term));
      return;
    }
    if (is_identifier_start(c)) {
      Message message = parse_message();
      expect_line_end();
      resource.messages.push_back(std::move(message));
      return;
    }
    fail("expected a message, a term or a comment" + found());
  }

  // Comments are checked but not stored. One to three "#" must be followed by a space or the line
  // end, so "#note" becomes junk while a bare "##" is accepted.
  void parse_comment() {
    int level = 0;
    while (cur() == '#') {
      ++pos_;
      ++level;
    }
    if (level > 3) fail("a comment starts with at most three \"#\"");
    if (at_end() || cur() == '\n') {
      expect_line_end();
      return;
    }
    expect(' ');
    while (!at_end() && cur() != '\n') ++pos_;
    expect_line_end();
  }

  Message parse_message() {
    Message message;
    message.id = parse_identifier();
    skip_blank_inline();
    expect('=');
    // The value may be null when attributes follow. For "a =" with "    .title = T" below it,
    // maybe_pattern() refuses the line because of its "." and parse_attributes() then reads it.
    message.value = maybe_pattern();
    message.attributes = parse_attributes();
    if (!message.value && message.attributes.empty()) {
      fail("expected a value or an attribute for message \"" + message.id + "\"");
    }
    return message;
  }

  Term parse_term() {
    expect('-');
    Term term;
    term.id = parse_identifier();
    skip_blank_inline();
    expect('=');
    auto value = maybe_pattern();
    // Unlike a message, a term needs a value even when it has attributes.
    if (!value) fail("expected a value for term \"-" + term.id + "\"");
    term.value = std::move(*value);
    term.attributes = parse_attributes();
    return term;
  }

  std::vector<Attribute> parse_attributes() {
    std::vector<Attribute> attributes;
    for (;;) {
      const std::size_t save = pos_;
      skip_blank();
      if (cur() != '.') {
        // Returns to the line end that skip_blank() may have crossed, since parse_entry() still
        // expects to find it there.
        pos_ = save;
        return attributes;
      }
      ++pos_;
      Attribute attribute;
      attribute.id = parse_identifier();
      skip_blank_inline();
      expect('=');
      auto value = maybe_pattern();
      if (!value) fail("expected a value for attribute \"" + attribute.id + "\"");
      attribute.value = std::move(*value);
      attributes.push_back(std::move(attribute));
    }
  }

  // A pattern on the same line, or a block pattern starting on an indented line below; null when
  // neither.
  std::unique_ptr<Pattern> maybe_pattern() {
    const std::size_t save = pos_;
    skip_blank_inline();
    if (!at_end() && cur() != '\n') return std::make_unique<Pattern>(parse_pattern(false));
    std::size_t p = pos_;
    peek_blank_block(p);
    if (at(p) != -1 && is_value_continuation(p)) {
      // Starts the block pattern at the beginning of its line, not at its text, so that
      // parse_pattern() can count the indent.
      pos_ = p;
      return std::make_unique<Pattern>(parse_pattern(true));
    }
    pos_ = save;
    return nullptr;
  }

  // Collects raw pieces and the smallest indent, then leaves the joining to dedent(). It stops at
  // the newline before the first line that does not continue the pattern, without consuming it, so
  // the caller can check the line end.
  Pattern parse_pattern(bool block) {
    std::vector<RawElement> raw;
    // The maximum means that no indent has been seen yet. The first line of an inline pattern
    // never lowers it, so only the lines below decide how much is removed.
    std::size_t common_indent = std::numeric_limits<std::size_t>::max();
    if (block) {
      const std::size_t spaces = skip_blank_inline();
      raw.push_back({RawElement::Kind::Indent, {}, spaces, nullptr});
      common_indent = spaces;
    }
    while (!at_end()) {
      const int c = cur();
      if (c == '\n') {
        std::size_t p = pos_;
        std::string blank = peek_blank_block(p);
        if (at(p) == -1 || !is_value_continuation(p)) break;
        pos_ = p;
        const std::size_t spaces = skip_blank_inline();
        // Keeping the minimum over all Indent pieces guarantees that the subtraction in dedent()
        // cannot go below zero.
        common_indent = std::min(common_indent, spaces);
        raw.push_back({RawElement::Kind::Indent, std::move(blank), spaces, nullptr});
        continue;
      }
      if (c == '{') {
        raw.push_back({RawElement::Kind::Placeable, {}, 0, parse_placeable()});
        continue;
      }
      if (c == '}') fail("unbalanced closing brace \"}\" in a pattern");
      const std::size_t start = pos_;
      while (!at_end() && cur() != '{' && cur() != '}' && cur() != '\n') ++pos_;
      raw.push_back({RawElement::Kind::Text, src_.substr(start, pos_ - start), 0, nullptr});
    }
    return dedent(std::move(raw), common_indent);
  }

  // With lines indented by 4 and 6 spaces, the common indent is 4, so "one" and "two" become
  // "one\n  two".
  static Pattern dedent(std::vector<RawElement> raw, std::size_t common_indent) {
    Pattern pattern;
    auto append_text = [&](std::string text) {
      if (text.empty()) return;
      // An element without an expression is text. Neighbouring text is joined to it, so a text
      // with several lines becomes one element instead of one per line.
      if (!pattern.elements.empty() && !pattern.elements.back().expression) {
        pattern.elements.back().text += text;
      } else {
        pattern.elements.push_back({std::move(text), nullptr});
      }
    };
    for (auto& element : raw) {
      switch (element.kind) {
        case RawElement::Kind::Placeable:
          pattern.elements.push_back({{}, std::move(element.expression)});
          break;
        case RawElement::Kind::Indent:
          append_text(element.text + std::string(element.spaces - common_indent, ' '));
          break;
        case RawElement::Kind::Text: append_text(std::move(element.text)); break;
      }
    }
    // Trailing spaces and newlines are dropped only after the last text, and an element left empty
    // by this is removed. Blanks before a placeable stay.
    if (!pattern.elements.empty() && !pattern.elements.back().expression) {
      std::string& text = pattern.elements.back().text;
      const auto end = text.find_last_not_of(" \n");
      text.erase(end == std::string::npos ? 0 : end + 1);
      if (text.empty()) pattern.elements.pop_back();
    }
    return pattern;
  }

  std::unique_ptr<Expression> parse_placeable() {
    const Nesting nesting(depth_);
    expect('{');
    skip_blank();
    auto expression = parse_expression();
    skip_blank();
    expect('}');
    return expression;
  }

  std::unique_ptr<Expression> parse_expression() {
    auto selector = parse_inline_expression();
    skip_blank();
    // The two characters are tested together because a "-" alone does not make a select.
    if (cur() == '-' && at(pos_ + 1) == '>') {
      switch (selector->kind) {
        case Expression::Kind::MessageReference:
          fail("message references cannot be used as selectors");
        case Expression::Kind::TermReference:
          if (selector->attribute.empty()) fail("terms cannot be used as selectors");
          break;
        case Expression::Kind::Placeable: fail("placeables cannot be used as selectors");
        default: break;
      }
      pos_ += 2;
      skip_blank_inline();
      // The variants must begin on a line below the arrow.
      expect_line_end();
      auto select = std::make_unique<Expression>();
      select->kind = Expression::Kind::Select;
      select->inner = std::move(selector);
      select->variants = parse_variants();
      return select;
    }
    // A term attribute such as "-brand.gender" may choose a variant but cannot be shown, so it is
    // refused once no "->" has followed.
    if (selector->kind == Expression::Kind::TermReference && !selector->attribute.empty()) {
      fail("term attributes cannot be used as placeables");
    }
    return selector;
  }

  // Reads variants until something other than "[" or "*[" appears, which parse_placeable() then
  // requires to be "}". Exactly one variant must be the default.
  std::vector<Variant> parse_variants() {
    std::vector<Variant> variants;
    bool has_default = false;
    skip_blank();
    while (cur() == '[' || (cur() == '*' && at(pos_ + 1) == '[')) {
      Variant variant;
      if (cur() == '*') {
        if (has_default) fail("a select expression has more than one default variant");
        variant.is_default = true;
        ++pos_;
      }
      expect('[');
      skip_blank();
      if (is_number_start()) {
        variant.key.kind = VariantKey::Kind::Number;
        // The key keeps the number as written, so "1.0" and "1" are different names here.
        variant.key.name = parse_number_text();
      } else {
        variant.key.name = parse_identifier();
      }
      skip_blank();
      expect(']');
      auto value = maybe_pattern();
      if (!value) fail("expected a value for variant [" + variant.key.name + "]");
      variant.value = std::move(*value);
      has_default = has_default || variant.is_default;
      variants.push_back(std::move(variant));
      // Each variant ends its line, so the closing "}" of the placeable has to stand on a later
      // one. On the same line, parse_pattern() would report it as unbalanced.
      expect_line_end();
      skip_blank();
    }
    if (variants.empty()) fail("a select expression needs at least one variant");
    if (!has_default) fail("a select expression needs a default variant marked with \"*\"");
    return variants;
  }

  [[nodiscard]] bool is_number_start() const {
    return is_digit(cur()) || (cur() == '-' && is_digit(at(pos_ + 1)));
  }

  // Digits are required on both sides of the point, so "5." and ".5" are not numbers. The text is
  // returned unconverted.
  std::string parse_number_text() {
    const std::size_t start = pos_;
    if (cur() == '-') ++pos_;
    if (!is_digit(cur())) fail("expected a digit" + found());
    while (is_digit(cur())) ++pos_;
    if (cur() == '.') {
      ++pos_;
      if (!is_digit(cur())) fail("expected a digit after \".\"" + found());
      while (is_digit(cur())) ++pos_;
    }
    return src_.substr(start, pos_ - start);
  }

  std::string parse_string_text() {
    expect('"');
    std::string value;
    for (;;) {
      const int c = cur();
      if (c == -1 || c == '\n') fail("unterminated string literal");
      ++pos_;
      if (c == '"') return value;
      if (c != '\\') {
        value += static_cast<char>(c);
        continue;
      }
      const int e = cur();
      // After a backslash at the very end, pos_ is one past the size of the text. at() and
      // at_end() allow for that, and the last branch fails.
      ++pos_;
      if (e == '\\' || e == '"') {
        value += static_cast<char>(e);
      } else if (e == 'u' || e == 'U') {
        const std::size_t digits = e == 'u' ? 4 : 6;
        std::uint32_t cp = 0;
        for (std::size_t i = 0; i < digits; ++i, ++pos_) {
          const int h = cur();
          int v = -1;
          if (is_digit(h)) v = h - '0';
          if (h >= 'a' && h <= 'f') v = h - 'a' + 10;
          if (h >= 'A' && h <= 'F') v = h - 'A' + 10;
          if (v < 0) fail("invalid unicode escape sequence");
          cp = cp * 16 + static_cast<std::uint32_t>(v);
        }
        utf8::append(value, cp);
      } else {
        fail("unknown escape sequence in a string literal");
      }
    }
  }

  std::unique_ptr<Expression> make(Expression::Kind kind, std::string value) {
    auto e = std::make_unique<Expression>();
    e->kind = kind;
    e->value = std::move(value);
    return e;
  }

  // True (and positioned on it) when "(" follows after optional blanks.
  bool peek_call() {
    const std::size_t save = pos_;
    skip_blank();
    if (cur() == '(') return true;
    // Giving the blanks back matters to the caller, which accepts a "." only directly after the
    // identifier of a message reference.
    pos_ = save;
    return false;
  }

  std::unique_ptr<Expression> parse_inline_expression() {
    const int c = cur();
    if (c == '{') {
      auto e = make(Expression::Kind::Placeable, {});
      e->inner = parse_placeable();
      return e;
    }
    // Has to come before the test for "-" below, so that "-5" is a number and "-brand" a term
    // reference.
    if (is_number_start()) return make(Expression::Kind::NumberLiteral, parse_number_text());
    if (c == '"') return make(Expression::Kind::StringLiteral, parse_string_text());
    if (c == '$') {
      ++pos_;
      return make(Expression::Kind::VariableReference, parse_identifier());
    }
    if (c == '-') {
      ++pos_;
      auto e = make(Expression::Kind::TermReference, parse_identifier());
      if (cur() == '.') {
        ++pos_;
        e->attribute = parse_identifier();
      }
      if (peek_call()) e->arguments = parse_call_arguments();
      return e;
    }
    if (is_identifier_start(c)) {
      std::string id = parse_identifier();
      if (peek_call()) {
        // An identifier followed by "(" is always taken as a function, so a lower-case one is an
        // error and not a message reference.
        const bool upper = std::ranges::all_of(id, [](char ch) {
          return (ch >= 'A' && ch <= 'Z') || is_digit(ch) || ch == '_' || ch == '-';
        });
        if (!upper) fail("function names are upper-case identifiers: \"" + id + "\"");
        auto e = make(Expression::Kind::FunctionReference, std::move(id));
        e->arguments = parse_call_arguments();
        return e;
      }
      auto e = make(Expression::Kind::MessageReference, std::move(id));
      if (cur() == '.') {
        ++pos_;
        e->attribute = parse_identifier();
      }
      return e;
    }
    fail("expected an expression" + found());
  }

  std::unique_ptr<CallArguments> parse_call_arguments() {
    const Nesting nesting(depth_);
    expect('(');
    skip_blank();
    auto arguments = std::make_unique<CallArguments>();
    std::set<std::string> names;
    // Testing for ")" again after each comma allows an empty list and a trailing comma.
    while (cur() != ')') {
      auto expression = parse_inline_expression();
      skip_blank();
      if (cur() == ':') {
        // The name before ":" has already been read as an expression, and a bare identifier comes
        // back as a message reference. Its value is therefore the argument name, and any other
        // kind is refused.
        if (expression->kind != Expression::Kind::MessageReference ||
            !expression->attribute.empty()) {
          fail("expected an argument name before \":\"");
        }
        ++pos_;
        skip_blank();
        auto value = parse_inline_expression();
        if (value->kind != Expression::Kind::StringLiteral &&
            value->kind != Expression::Kind::NumberLiteral) {
          fail("named arguments take a string or number literal");
        }
        if (!names.insert(expression->value).second) {
          fail("argument \"" + expression->value + "\" is given twice");
        }
        arguments->named.push_back({expression->value, std::move(value)});
      } else {
        // A non-empty set means that a named argument has been read, after which a positional one
        // is refused.
        if (!names.empty()) fail("positional arguments must come before named ones");
        arguments->positional.push_back(std::move(*expression));
      }
      skip_blank();
      if (cur() != ',') break;
      ++pos_;
      skip_blank();
    }
    expect(')');
    return arguments;
  }

  std::string src_;
  std::size_t pos_ = 0;
  // Back to 0 before each entry, because unwinding from a failure also destroys the Nesting
  // guards.
  std::size_t depth_ = 0;
  std::size_t line_counted_to_ = 0;
  std::size_t line_ = 1;
};

// Drops a "\r" only when "\n" follows, so the parser needs to look for a single line end. A lone
// "\r" stays as ordinary text.
std::string normalise_line_ends(std::string_view source) {
  std::string text;
  text.reserve(source.size());
  for (std::size_t i = 0; i < source.size(); ++i) {
    if (source[i] == '\r' && i + 1 < source.size() && source[i + 1] == '\n') continue;
    text += source[i];
  }
  return text;
}

}  // namespace

ParseResult parse(std::string_view source) {
  return Parser(normalise_line_ends(source)).run();
}

}  // namespace lumo::l10n::ftl
