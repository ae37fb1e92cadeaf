// Resolution of patterns: arguments, references, select expressions, functions and the safeguards.

#include "lumo/l10n/ftl_bundle.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace ftl = lumo::l10n::ftl;

namespace {

// A bundle with an English-like plural rule (1 is "one", the rest "other") and isolation off.
ftl::Bundle bundle_of(std::string_view source, bool isolate = false) {
  ftl::Bundle bundle("en");
  bundle.set_use_isolating(isolate);
  bundle.set_plural_selector([](const ftl::Number& n, const ftl::Bundle&) -> ftl::PluralChoice {
    // An explicit minimum of fraction digits rules out "one" even when the value is 1, so 1 shown
    // as "1.0" is "other", as in English.
    return std::string(n.value == 1 && !n.options.minimum_fraction_digits ? "one" : "other");
  });
  auto parsed = ftl::parse(source);
  // A non-fatal check is needed here: the fatal ASSERT macros return without a value, which does
  // not compile in a function that returns a bundle.
  EXPECT_TRUE(parsed.errors.empty());
  (void)bundle.add_resource(std::move(parsed.resource));
  return bundle;
}

struct Formatted {
  std::string text;
  std::vector<ftl::ResolveError> errors;
};

// Looks the message up and formats its value, gathering resolution errors next to the text so that
// a test can check both from one call.
Formatted format(const ftl::Bundle& bundle, std::string_view id, const ftl::Arguments& args = {}) {
  Formatted out;
  const ftl::Message* message = bundle.message(id);
  EXPECT_NE(message, nullptr);
  // The check above records a failure but lets the helper go on, so the pointer is tested again
  // before use. A message with attributes and no value gives empty text and no errors.
  if (message && message->value)
    out.text = bundle.format_pattern(*message->value, args, out.errors);
  return out;
}

}  // namespace

TEST(FtlBundle, SelectMatchesNumbersThenCategoriesThenDefault) {
  auto bundle = bundle_of(
      "items = { $n ->\n"
      "    [0] no items\n"
      "    [one] one item\n"
      "   *[other] { $n } items\n"
      "}\n"
      "kind = { $k ->\n"
      "    [a] Alpha\n"
      "   *[b] Beta\n"
      "}\n");
  struct Case {
    ftl::Value value;
    std::string_view expected;
  };
  // Key order matters here. 0 matches the numeric key [0] before any category is tried, 1 has no
  // numeric key and falls to its category "one", and 2 ends at the default, whose placeable writes
  // the number again.
  const Case cases[] = {
      {0.0, "no items"},
      {1.0, "one item"},
      {2.0, "2 items"},
      {ftl::Number{1, {.minimum_fraction_digits = 1}}, "1.0 items"},  // plural "other"
      {"0", "0 items"},  // text never matches a numeric key
  };
  for (const auto& c : cases) {
    EXPECT_EQ(format(bundle, "items", {{"n", c.value}}).text, c.expected);
  }
  EXPECT_EQ(format(bundle, "kind", {{"k", "a"}}).text, "Alpha");
  EXPECT_EQ(format(bundle, "kind", {{"k", "zzz"}}).text, "Beta");
  // With no argument the selector cannot be resolved. The default variant is still written, and
  // the unknown variable is reported exactly once.
  const auto missing = format(bundle, "kind");
  EXPECT_EQ(missing.text, "Beta");
  ASSERT_EQ(missing.errors.size(), 1u);
  EXPECT_EQ(missing.errors[0].kind, ftl::ResolveError::Kind::UnknownVariable);
}

TEST(FtlBundle, TermsSeeOnlyTheirOwnArguments) {
  auto bundle = bundle_of(
      "-brand = { $case ->\n"
      "    [lower] lumo\n"
      "   *[upper] Lumo\n"
      "}\n"
      "-leak = [{ $outer }]\n"
      "-thing = Thing\n"
      "    .gender = feminine\n"
      "a = { -brand } and { -brand(case: \"lower\") }\n"
      "b = { -leak }\n"
      "c = { -thing.gender ->\n"
      "    [feminine] she\n"
      "   *[other] it\n"
      "}\n");
  // The caller's case = "lower" does not reach the first -brand, which takes its default variant.
  // Only the second reference, which passes the argument itself, gets the lower-case one.
  EXPECT_EQ(format(bundle, "a", {{"case", "lower"}}).text, "Lumo and lumo");
  const auto leak = format(bundle, "b", {{"outer", "x"}});
  // $outer is known to the message but not to the term, so the term's own text shows the
  // unresolved reference between its brackets.
  EXPECT_EQ(leak.text, "[{$outer}]");
  EXPECT_EQ(format(bundle, "c").text, "she");
}

TEST(FtlBundle, UnresolvedPartsShowTheirReferenceAndReportIt) {
  auto bundle = bundle_of(
      "only-attrs =\n    .title = T\n"
      "m = { $v } { missing } { missing.attr } { only-attrs } { only-attrs.nope } { -gone } "
      "{ NOPE() } { only-attrs.title }\n");
  const auto out = format(bundle, "m");
  EXPECT_EQ(out.text,
            "{$v} {missing} {missing.attr} {only-attrs} {only-attrs.nope} {-gone} "
            "{NOPE()} T");
  using K = ftl::ResolveError::Kind;
  std::vector<K> kinds;
  for (const auto& e : out.errors) kinds.push_back(e.kind);
  EXPECT_EQ(kinds,
            (std::vector<K>{K::UnknownVariable, K::UnknownMessage, K::UnknownMessage, K::NoValue,
                            K::UnknownAttribute, K::UnknownTerm, K::UnknownFunction}));
}

TEST(FtlBundle, CyclesEndWithAMarkerInsteadOfRecursingForever) {
  auto bundle = bundle_of(
      "a = A{ b }\n"
      "b = B{ a }\n"
      "self = { self }\n"
      "-t = { -t }\n"
      "term = { -t }\n");
  const auto out = format(bundle, "a");
  // Formatting a writes "A" and enters b, which writes "B" and refers back to a. As a is still
  // being resolved, the marker takes its place and the text gathered so far is kept.
  EXPECT_EQ(out.text, "AB{???}");
  ASSERT_FALSE(out.errors.empty());
  EXPECT_EQ(out.errors.back().kind, ftl::ResolveError::Kind::Cyclic);
  EXPECT_EQ(format(bundle, "self").text, "{???}");
  // The message enters -t once; the cycle is met inside the term, at its reference to itself.
  EXPECT_EQ(format(bundle, "term").text, "{???}");
}

TEST(FtlBundle, ExponentialReferencesStopAtThePlaceableLimit) {
  // Each level doubles the text of the one below: lol9 would expand to 1024 copies.
  std::string source = "lol0 = lol\n";
  // lol1 holds two copies of lol0, lol2 four, and so on up to 2^9 at lol9. The source grows by one
  // short line per level while the output doubles.
  for (int i = 1; i < 10; ++i) {
    source += "lol" + std::to_string(i) + " = { lol" + std::to_string(i - 1) + " }{ lol" +
              std::to_string(i - 1) + " }\n";
  }
  auto bundle = bundle_of(source);
  const auto out = format(bundle, "lol9");
  // The bound allows the three characters of "lol" for each placeable. Placeables on the inner
  // levels use up the same allowance without adding text of their own.
  EXPECT_LE(out.text.size(), 3 * ftl::kMaxPlaceables);
  ASSERT_FALSE(out.errors.empty());
  EXPECT_EQ(out.errors.back().kind, ftl::ResolveError::Kind::TooManyPlaceables);
}

TEST(FtlBundle, ReferencesPastTheLimitsShowTheMarker) {
  // A chain of 101 messages, each only a reference to the next: every level is within the parser's
  // limit, but formatting the first reaches past both the placeable and the nesting limit.
  std::string source;
  for (int i = 0; i <= 101; ++i) {
    source += "m" + std::to_string(i) + " = { m" + std::to_string(i + 1) + " }\n";
  }
  // The loop ends with m101 referring to m102, so this line closes the chain. "short" enters it at
  // m60: its own reference and those of m60 to m101 make 1 + 42 = 43.
  source += "m102 = end\n";
  source += "short = { m60 }\n";
  auto bundle = bundle_of(source);
  const auto out = format(bundle, "m0");
  EXPECT_EQ(out.text, "{???}");
  ASSERT_FALSE(out.errors.empty());
  const auto kind = out.errors.back().kind;
  // Either kind is accepted, so the test does not depend on which of the two limits is reached
  // first.
  EXPECT_TRUE(kind == ftl::ResolveError::Kind::TooDeep ||
              kind == ftl::ResolveError::Kind::TooManyPlaceables);
  // 43 levels resolve in full.
  const auto within = format(bundle, "short");
  EXPECT_EQ(within.text, "end");
  EXPECT_TRUE(within.errors.empty());
}

TEST(FtlBundle, PluralSelectionFormatsItsNumberOnce) {
  auto bundle = bundle_of(
      "items = { $n ->\n"
      "    [one] { $n } item\n"
      "   *[other] { $n } items, { $m } more\n"
      "}\n");
  // The counters run on across all the format calls below, so each expected count is a total so
  // far. The prefixes "f" and "s" show which hook wrote a number.
  int formatted = 0;
  int selected = 0;
  bundle.set_number_formatter([&](const ftl::Number& n, const ftl::Bundle&) {
    ++formatted;
    return std::optional<std::string>("f" + ftl::default_number_text(n.value));
  });
  // The second part of the choice is the number's text as the selector already worked it out. A
  // variant that writes the same number reuses it instead of calling the formatter.
  bundle.set_plural_selector([&](const ftl::Number& n, const ftl::Bundle&) {
    ++selected;
    return ftl::PluralChoice(n.value == 1 ? "one" : "other",
                             "s" + ftl::default_number_text(n.value));
  });
  EXPECT_EQ(format(bundle, "items", {{"n", 1.0}}).text, "s1 item");
  EXPECT_EQ(formatted, 0);
  EXPECT_EQ(selected, 1);
  // Another number, or the same value with other options, is formatted on its own.
  EXPECT_EQ(format(bundle, "items", {{"n", 2.0}, {"m", 3.0}}).text, "s2 items, f3 more");
  EXPECT_EQ(formatted, 1);
  EXPECT_EQ(selected, 2);
  EXPECT_EQ(
      format(bundle, "items", {{"n", 2.0}, {"m", ftl::Number{2, {.minimum_fraction_digits = 1}}}})
          .text,
      "s2 items, f2 more");
  EXPECT_EQ(formatted, 2);
}

TEST(FtlBundle, IsolationWrapsPlaceablesThatHaveNeighbours) {
  auto bundle = bundle_of(
      "a = Hi { $name }, { \"lit\" }!\n"
      "sole = { $name }\n"
      "sel = { $n ->\n   *[other] { $n } items\n}\n",
      true);
  // U+2068 and U+2069 are the Unicode marks that open and close an isolate. A string literal gets
  // them just as a variable does, since both have text around them.
  EXPECT_EQ(format(bundle, "a", {{"name", "Ana"}}).text, "Hi \u2068Ana\u2069, \u2068lit\u2069!");
  // A placeable that is the whole pattern has no neighbours whose direction it could disturb, so
  // no marks are added.
  EXPECT_EQ(format(bundle, "sole", {{"name", "Ana"}}).text, "Ana");
  // The chosen variant is the whole message; only the value inside it is isolated.
  EXPECT_EQ(format(bundle, "sel", {{"n", "3"}}).text, "\u20683\u2069 items");
}

TEST(FtlBundle, FunctionsReceiveResolvedArguments) {
  auto bundle = bundle_of("a = { JOIN($x, \"lit\", 3, other: \"o\", n: 2.50) }\nb = { FAIL() }\n");
  ftl::NamedValues seen_named;
  std::vector<ftl::Value> seen_positional;
  // Functions are added after the resource was parsed and loaded, so a call is looked up by name
  // when the message is formatted.
  ASSERT_TRUE(bundle.add_function(
      "JOIN", [&](std::span<const ftl::Value> positional, const ftl::NamedValues& named) {
        // The span is only a view of the arguments, so they are copied here to be compared after
        // formatting has ended.
        seen_positional.assign(positional.begin(), positional.end());
        seen_named = named;
        return ftl::Value("joined");
      }));
  // A name can be registered once. The second attempt returns false and leaves the first function
  // in place, as "joined" below confirms.
  EXPECT_FALSE(bundle.add_function("JOIN", {}));
  ASSERT_TRUE(bundle.add_function("FAIL", [](std::span<const ftl::Value>, const ftl::NamedValues&) {
    return ftl::Value::error();
  }));
  EXPECT_EQ(format(bundle, "a", {{"x", 7.0}}).text, "joined");
  ASSERT_EQ(seen_positional.size(), 3u);
  EXPECT_EQ(seen_positional[0], ftl::Value(7.0));
  EXPECT_EQ(seen_positional[1], ftl::Value("lit"));
  EXPECT_EQ(seen_positional[2], ftl::Value(3.0));
  ASSERT_EQ(seen_named.size(), 2u);
  // Named arguments keep the order they are written in.
  EXPECT_EQ(seen_named[0].first, "other");
  const ftl::Number* n = seen_named[1].second.as_number();
  ASSERT_NE(n, nullptr);
  EXPECT_EQ(n->value, 2.5);
  EXPECT_EQ(n->options.minimum_fraction_digits, 2u);  // written "2.50"
  const auto failed = format(bundle, "b");
  // A function that returns the error value shows as its name with empty parentheses.
  EXPECT_EQ(failed.text, "{FAIL()}");
  EXPECT_EQ(failed.errors.at(0).kind, ftl::ResolveError::Kind::FunctionError);
}

TEST(FtlBundle, NumbersGoThroughTheFormatterHookOrTheDefaultText) {
  auto bundle = bundle_of("a = { $n }|{ 1.50 }\n");
  EXPECT_EQ(format(bundle, "a", {{"n", 0.1}}).text, "0.1|1.50");
  bundle.set_number_formatter([](const ftl::Number& n, const ftl::Bundle&) {
    return std::optional<std::string>(
        "#" + std::to_string(n.options.minimum_fraction_digits.value_or(0)));
  });
  // The hook applies to patterns already loaded. It sees no minimum for the argument 0.1, hence
  // "#0", and a minimum of 2 for the literal 1.50, hence "#2".
  EXPECT_EQ(format(bundle, "a", {{"n", 0.1}}).text, "#0|#2");
}

TEST(FtlBundle, FirstDefinitionOfAnIdWins) {
  ftl::Bundle bundle("en");
  (void)bundle.add_resource(ftl::parse("a = first\n-t = T1\n").resource);
  const auto clashes = bundle.add_resource(ftl::parse("a = second\nb = B\n-t = T2\n").resource);
  // The clashes are a and -t, so messages and terms are both checked; b is new and is still added.
  EXPECT_EQ(clashes.size(), 2u);
  EXPECT_EQ(format(bundle, "a").text, "first");
  EXPECT_EQ(format(bundle, "b").text, "B");
}

TEST(FtlNumber, FromTextReadsDecimalLiteralsOnly) {
  struct Case {
    std::string_view text;
    std::optional<double> value;
    std::optional<std::size_t> fraction_digits;
  };
  // A point needs digits on both sides, and exponents and a plus sign are refused. The digits
  // after the point are counted, so "-1.50" gives 2 and "0.0" gives 1, while "12" leaves the
  // option unset.
  const Case cases[] = {
      {"12", 12.0, std::nullopt}, {"-1.50", -1.5, 2u},      {"0.0", 0.0, 1u},
      {"1.", std::nullopt, {}},   {".5", std::nullopt, {}}, {"1e3", std::nullopt, {}},
      {"abc", std::nullopt, {}},  {"", std::nullopt, {}},   {"+1", std::nullopt, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto number = ftl::Number::from_text(c.text);
    // Stopping here on a mismatch keeps the reads of the value below from touching an empty
    // optional.
    ASSERT_EQ(number.has_value(), c.value.has_value());
    if (!number) continue;
    EXPECT_EQ(number->value, *c.value);
    EXPECT_EQ(number->options.minimum_fraction_digits, c.fraction_digits);
  }
}
