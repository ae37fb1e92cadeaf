// The FTL parser, checked through what the parsed patterns format to (isolation off, no arguments).

#include "lumo/l10n/ftl_syntax.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

#include "lumo/l10n/ftl_bundle.hpp"

namespace ftl = lumo::l10n::ftl;

namespace {

struct Parsed {
  ftl::Bundle bundle{"en"};
  std::vector<ftl::SyntaxError> errors;
};

// The resource is added even when there were errors, so tests can check which entries outlived a
// broken one. Isolation is off to keep direction marks out of the expected texts.
Parsed parse(std::string_view source) {
  Parsed parsed;
  auto result = ftl::parse(source);
  parsed.errors = std::move(result.errors);
  parsed.bundle.set_use_isolating(false);
  (void)parsed.bundle.add_resource(std::move(result.resource));
  return parsed;
}

// The value ("id") or attribute ("id.attr") of a message, formatted without arguments.
std::optional<std::string> text(const ftl::Bundle& bundle, std::string_view id) {
  // Without a dot the position is npos, and the substr below then takes the whole id.
  const auto dot = id.find('.');
  const ftl::Message* message = bundle.message(id.substr(0, dot));
  if (!message) return std::nullopt;
  // The message still owns the pattern; this pointer is valid as long as the bundle is. It is null
  // for a message that has attributes alone.
  const ftl::Pattern* pattern = message->value.get();
  if (dot != std::string_view::npos) {
    // Cleared first, so that an unknown attribute gives nullopt and not the message's value.
    pattern = nullptr;
    for (const auto& attribute : message->attributes) {
      if (attribute.id == id.substr(dot + 1)) pattern = &attribute.value;
    }
  }
  if (!pattern) return std::nullopt;
  // Resolution errors are dropped, since these tests are about parsing. An unresolved reference
  // still shows in the text.
  std::vector<ftl::ResolveError> errors;
  return bundle.format_pattern(*pattern, {}, errors);
}

}  // namespace

TEST(FtlSyntax, ValidPatternsFormatAsWritten) {
  struct Case {
    std::string_view name;
    std::string_view source;
    std::string_view id;
    std::string_view expected;
  };
  // Common indent is the smallest among the continuation lines and is removed from each. In "first
  // block line above common indent" the lines have 6 and 4 spaces, so 4 go and "one" keeps 2. A
  // value that starts inline leaves its first line out of this count. In the "function call
  // spacing" case no function is registered, so "{NUMBER()}" shows that the spaced-out call was
  // parsed as a call.
  const Case cases[] = {
      {"inline", "a = Hello world\n", "a", "Hello world"},
      {"no final newline", "a = Hello", "a", "Hello"},
      {"spaces around =", "a    =    Hi  \n", "a", "Hi"},
      {"block value dedented", "a =\n    one\n    two\n", "a", "one\ntwo"},
      {"inline start keeps later indent", "a = one\n      two\n    three\n", "a",
       "one\n  two\nthree"},
      {"first block line above common indent", "a =\n      one\n    two\n", "a", "  one\ntwo"},
      {"blank lines inside kept", "a =\n  one\n\n\n  two\n", "a", "one\n\n\ntwo"},
      {"trailing blank lines dropped", "a = one\n\n\nb = two\n", "a", "one"},
      {"placeable at column 0 continues", "a = one\n{\"two\"}\n", "a", "one\ntwo"},
      {"string literal escapes", R"(a = {"\u0041\\\"\U01F600"})", "a", "A\\\"\U0001F600"},
      {"invalid code point", R"(a = {"\UFFFFFF"})", "a", "\uFFFD"},
      {"number literal", "a = {-1.50}", "a", "-1.50"},
      {"nested placeable", "a = {{\"x\"}}", "a", "x"},
      {"message reference", "b = B\na = x{b}y", "a", "xBy"},
      {"attribute", "a = A\n    .title = T\n", "a.title", "T"},
      {"attribute-only message", "a =\n    .title = T\n", "a.title", "T"},
      {"attribute on blank-separated line", "a = A\n\n  .t = T\n", "a.t", "T"},
      {"term", "-brand = Lumo\na = {-brand} app", "a", "Lumo app"},
      {"CRLF", "a = one\r\n  two\r\nb = x\r\n", "a", "one\ntwo"},
      {"lone CR is text", "a = one\rtwo", "a", "one\rtwo"},
      {"comments dropped", "# c\n## g\n### r\na = A\n#\n", "a", "A"},
      {"special characters mid-line", "a = a [b] *c .d", "a", "a [b] *c .d"},
      {"indented [ starts a variant, not text", "a = {1 ->\n   *[one] x\n    [two] y\n}", "a", "x"},
      {"select on multiple lines", "a = {\"k\" ->\n  [j] J\n *[k] K\n}\n", "a", "K"},
      {"variant with block pattern", "a = {\"k\" ->\n *[k]\n    line1\n    line2\n}", "a",
       "line1\nline2"},
      {"function call spacing", "a = { NUMBER ( 1 , style : \"decimal\" ) }", "a", "{NUMBER()}"},
      {"empty string literal", "a = x{\"\"}y", "a", "xy"},
      {"ids with dashes and underscores", "my-msg_1 = ok", "my-msg_1", "ok"},
      {"indented dash and hash are text", "a =\n  - one\n  # two\n", "a", "- one\n# two"},
      {"tab is text", "a =\tb", "a", "\tb"},
      {"inner trailing spaces kept", "a = one   \n  two", "a", "one   \ntwo"},
      {"placeable spread over lines", "a = {\n\n  \"x\"\n\n}", "a", "x"},
      {"variant keys with spaces, nested select",
       "a = { \"x\" ->\n   *[ x ] { \"y\" ->\n        [y] inner\n       *[z] no\n    }\n}", "a",
       "inner"},
      {"term call with named arguments", "-t = T{ $c }\na = { -t(c: \"!\") }", "a", "T!"},
      {"unicode text", "a = Привет, 世界 ✓", "a", "Привет, 世界 ✓"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto parsed = parse(c.source);
    // The streamed message is evaluated only when the check fails, that is when there is at least
    // one error, so front() is not called on an empty list.
    EXPECT_TRUE(parsed.errors.empty()) << parsed.errors.front().message;
    // Comparing optionals turns a missing message or attribute into an ordinary failure instead of
    // a read of an empty result.
    EXPECT_EQ(text(parsed.bundle, c.id), std::optional<std::string>(c.expected));
  }
}

// Places each broken entry between good ones and checks that the parser reports it once, drops it
// whole and picks up again at the next entry.
TEST(FtlSyntax, EachBrokenEntryIsOneErrorAndTheRestSurvives) {
  struct Case {
    std::string_view name;
    std::string_view broken;
  };
  const Case cases[] = {
      {"missing =", "x Hello"},
      {"no value", "x ="},
      {"term without value", "-x ="},
      {"closing brace in text", "x = a } b"},
      {"unclosed placeable", "x = { $a"},
      {"unterminated string", "x = { \"abc }"},
      {"unknown escape", R"(x = { "\q" })"},
      {"short unicode escape", R"(x = { "\u12" })"},
      {"select without default", "x = { $n ->\n  [one] a\n  [other] b\n}"},
      {"two defaults", "x = { $n ->\n *[one] a\n *[other] b\n}"},
      {"select without variants", "x = { $n ->\n}"},
      {"variant on the selector line", "x = { $n -> *[other] b }"},
      {"closing brace after a variant value", "x = { $n ->\n *[other] b }"},
      {"message as selector", "x = { y ->\n *[a] b\n}"},
      {"term as selector", "x = { -y ->\n *[a] b\n}"},
      {"term attribute as placeable", "x = { -y.attr }"},
      {"lower-case function", "x = { number(1) }"},
      {"positional after named", "x = { F(a: 1, 2) }"},
      {"duplicate named argument", "x = { F(a: 1, a: 2) }"},
      {"named argument with a variable", "x = { F(a: $b) }"},
      {"four # comment", "#### no"},
      {"comment without space", "#no"},
      {"digit starts the id", "1x = a"},
      {"bad number", "x = { 1. }"},
      {"attribute without value", "x = a\n  .attr ="},
      {"text after a placeable's expression", "x = { $a $b }"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string source =
        "before = B\n" + std::string(c.broken) + "\nafter = A\n-term = T\n# done\n";
    auto parsed = parse(source);
    ASSERT_EQ(parsed.errors.size(), 1u);
    // The line is the one where the entry starts, also for entries of several lines such as the
    // selects, whose fault shows further down.
    EXPECT_EQ(parsed.errors[0].line, 2u);
    EXPECT_FALSE(parsed.errors[0].message.empty());
    // Nothing of a broken entry is kept: in "attribute without value" the value "a" is fine by
    // itself, yet x is absent.
    EXPECT_EQ(parsed.bundle.message("x"), nullptr);
    EXPECT_EQ(text(parsed.bundle, "before"), "B");
    EXPECT_EQ(text(parsed.bundle, "after"), "A");
    EXPECT_NE(parsed.bundle.term("term"), nullptr);
  }
}

TEST(FtlSyntax, JunkRunsToTheNextLineThatStartsAnEntry) {
  const std::string_view source =
      "a = { broken\n"
      "  still junk\n"
      "   .attr = junk too\n"
      "b = B\n"
      "c = }\n"
      "d = D\n";
  auto result = ftl::parse(source);
  ASSERT_EQ(result.errors.size(), 2u);
  EXPECT_EQ(result.errors[0].line, 1u);
  // Junk is the source text unchanged, with its indents and its last line break.
  EXPECT_EQ(result.errors[0].junk, "a = { broken\n  still junk\n   .attr = junk too\n");
  EXPECT_EQ(result.errors[1].line, 5u);
  ASSERT_EQ(result.resource.messages.size(), 2u);
  EXPECT_EQ(result.resource.messages[0].id, "b");
  EXPECT_EQ(result.resource.messages[1].id, "d");
}

TEST(FtlSyntax, TreeKeepsReferencesArgumentsAndVariantKeys) {
  auto result = ftl::parse(
      "a = { -t.attr(n: 2, s: \"x\") ->\n"
      "    [1.0] one\n"
      "   *[few] many\n"
      "  }\n");
  ASSERT_TRUE(result.errors.empty());
  // The sole placeable of the value is the select expression, and its inner expression is the
  // selector. The reference points into the result, which must stay alive while it is used.
  const ftl::Expression& select = *result.resource.messages[0].value->elements[0].expression;
  ASSERT_EQ(select.kind, ftl::Expression::Kind::Select);
  EXPECT_EQ(select.inner->kind, ftl::Expression::Kind::TermReference);
  // The name is stored without its leading dash, and the attribute is kept apart from it.
  EXPECT_EQ(select.inner->value, "t");
  EXPECT_EQ(select.inner->attribute, "attr");
  ASSERT_EQ(select.inner->arguments->named.size(), 2u);
  EXPECT_EQ(select.inner->arguments->named[1].value->value, "x");
  ASSERT_EQ(select.variants.size(), 2u);
  EXPECT_EQ(select.variants[0].key.kind, ftl::VariantKey::Kind::Number);
  // A numeric key keeps the text it was written with, so "1.0" is not shortened to "1".
  EXPECT_EQ(select.variants[0].key.name, "1.0");
  EXPECT_TRUE(select.variants[1].is_default);
  EXPECT_EQ(select.variants[1].key.name, "few");
}

TEST(FtlSyntax, EmptyAndBlankSourcesHaveNoEntries) {
  for (std::string_view source : {"", "\n\n", "   \n  \n", "# only a comment\n"}) {
    auto result = ftl::parse(source);
    EXPECT_TRUE(result.errors.empty());
    EXPECT_TRUE(result.resource.messages.empty());
  }
}

TEST(FtlSyntax, NestingDeeperThanTheLimitIsJunkNotAStackOverflow) {
  // A valid 40 KB entry nested thousands deep would exhaust the stack of a recursive parser.
  auto nested = [](std::string_view open, std::string_view inner, std::string_view close,
                   std::size_t depth) {
    std::string text = "x = ";
    for (std::size_t i = 0; i < depth; ++i) text += open;
    text += inner;
    for (std::size_t i = 0; i < depth; ++i) text += close;
    return text;
  };
  // Each closing brace goes on a line of its own, because a brace on the same line as a variant's
  // value is a syntax error.
  auto selects = [](std::size_t depth) {
    std::string text = "x = ";
    for (std::size_t i = 0; i < depth; ++i) text += "{ $n ->\n *[other] ";
    text += "deep";
    for (std::size_t i = 0; i < depth; ++i) text += "\n}";
    return text;
  };
  struct Case {
    std::string_view name;
    std::string source;
    bool parses;
  };
  const std::size_t limit = ftl::kMaxNesting;
  // Each kind of nesting is tried at the limit and beyond it. Calls need a placeable around them:
  // replace(4, 0, "{") inserts the brace just after the four characters "x = ". That placeable
  // counts as a level too, so limit - 1 calls inside it come to exactly the limit.
  const Case cases[] = {
      {"placeables at the limit", nested("{", "\"deep\"", "}", limit), true},
      {"placeables past the limit", nested("{", "\"deep\"", "}", limit + 1), false},
      {"40 KB of placeables", nested("{", "\"deep\"", "}", 20000), false},
      {"calls at the limit", nested("F(", "1", ")", limit - 1).replace(4, 0, "{") + "}", true},
      {"40 KB of calls", nested("F(", "1", ")", 13000).replace(4, 0, "{") + "}", false},
      {"selects at the limit", selects(limit), true},
      {"selects past the limit", selects(limit + 1), false},
      {"5000 selects", selects(5000), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto parsed = parse("before = B\n" + c.source + "\nafter = A\n");
    EXPECT_EQ(parsed.errors.size(), c.parses ? 0u : 1u);
    EXPECT_EQ(parsed.bundle.message("x") != nullptr, c.parses);
    // The size check above does not stop the test, so the list is tested again before its first
    // element is read.
    if (!c.parses && !parsed.errors.empty()) {
      EXPECT_EQ(parsed.errors[0].line, 2u);
      // Looking for "nested" makes sure the entry was refused for its depth and not for some other
      // syntax error.
      EXPECT_NE(parsed.errors[0].message.find("nested"), std::string::npos);
    }
    EXPECT_EQ(text(parsed.bundle, "after"), "A");
  }
  // Within the limit the value formats through every level.
  auto parsed = parse(nested("{", "\"deep\"", "}", limit));
  EXPECT_EQ(text(parsed.bundle, "x"), "deep");
}

TEST(FtlSyntax, ManyJunkLinesKeepTheirLineNumbers) {
  // Lines are counted once for the whole text, not once per junk entry.
  std::string source;
  const std::size_t junk_lines = 20000;
  // Even indexes give a line without "=", odd ones an entry whose value is a lone brace. Both
  // begin with a letter in the first column, so each line ends the junk before it and makes an
  // error of its own.
  for (std::size_t i = 0; i < junk_lines; ++i) source += i % 2 ? "x = }\n" : "junk line\n";
  source += "ok = fine\n";
  const auto result = ftl::parse(source);
  ASSERT_EQ(result.errors.size(), junk_lines);
  EXPECT_EQ(result.errors[0].line, 1u);
  EXPECT_EQ(result.errors[1].line, 2u);
  // Index i stands for line i + 1, since each error covers exactly one line.
  EXPECT_EQ(result.errors[12345].line, 12346u);
  EXPECT_EQ(result.errors.back().line, junk_lines);
  ASSERT_EQ(result.resource.messages.size(), 1u);
  EXPECT_EQ(result.resource.messages[0].id, "ok");
}
