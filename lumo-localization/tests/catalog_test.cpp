// The compiled-in framework catalog and how catalog tables become bundles.

#include "lumo/l10n/catalog.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>
#include <utility>

#include "lumo/base/log.hpp"
#include "lumo/l10n/keys.hpp"
#include "lumo/l10n/message.hpp"

using namespace lumo::l10n;

namespace {

// Checks the compiled-in catalog and the step from records to bundles. The helpers parse a record
// and reduce it to its message ids and the variables they use, so that translations can be
// compared with English without comparing words. The CoreCatalog tests then go from structure to
// the text files, to lookups in the built bundles and to exact wording. The BuildBundles tests use
// small tables of their own to pin down duplicate tags, odd tags and syntax errors.
struct Entry {
  std::string id;
  std::set<std::string> variables;
};

// Declared ahead because the two overloads call each other: a pattern holds expressions, and the
// variants of an expression hold patterns.
void collect_variables(const ftl::Pattern& pattern, std::set<std::string>& out);

void collect_variables(const ftl::Expression& e, std::set<std::string>& out) {
  // The set drops repeats, so a variable used both as selector and inside a variant counts once.
  // Translations may therefore use it a different number of times and still match.
  if (e.kind == ftl::Expression::Kind::VariableReference) out.insert(e.value);
  if (e.inner) collect_variables(*e.inner, out);
  // Variants are merged into one set, so a language may have more or fewer plural forms than
  // English. What matters is which variables occur in them taken together.
  for (const auto& variant : e.variants) collect_variables(variant.value, out);
  if (e.arguments) {
    // Positional arguments suffice, because in Fluent syntax the named ones take only literals and
    // cannot hold a variable.
    for (const auto& argument : e.arguments->positional) collect_variables(argument, out);
  }
}

void collect_variables(const ftl::Pattern& pattern, std::set<std::string>& out) {
  for (const auto& element : pattern.elements) {
    // Plain text elements have no expression and add nothing.
    if (element.expression) collect_variables(*element.expression, out);
  }
}

// The message ids of a catalog text in order, with the variables each uses.
std::vector<Entry> entries_of(std::string_view ftl_text) {
  const auto parsed = ftl::parse(ftl_text);
  EXPECT_TRUE(parsed.errors.empty());
  EXPECT_TRUE(parsed.resource.terms.empty());
  std::vector<Entry> entries;
  for (const auto& message : parsed.resource.messages) {
    Entry entry{message.id, {}};
    // Core messages must have a value and no attributes. A message without a value is still
    // listed, with an empty set, so the positions of later entries stay comparable.
    EXPECT_TRUE(message.value && message.attributes.empty()) << message.id;
    if (message.value) collect_variables(*message.value, entry.variables);
    entries.push_back(std::move(entry));
  }
  return entries;
}

const CatalogRecord& record(std::string_view tag) {
  for (const auto& r : core_catalog()) {
    if (r.tag == tag) return r;
  }
  // An unknown tag ends the calling test with an exception, as there is no record to return a
  // reference to.
  throw std::runtime_error("no record " + std::string(tag));
}

}  // namespace

TEST(CoreCatalog, SevenLocalesWithTheSameIdsVariablesAndOrder) {
  std::vector<std::string_view> tags;
  for (const auto& r : core_catalog()) tags.push_back(r.tag);
  // The comparison covers the order of the table as well as its content; a new locale has to be
  // added here at the matching place.
  EXPECT_EQ(tags, (std::vector<std::string_view>{"en", "fr", "es", "de", "ja", "zh", "ar"}));

  const auto english = entries_of(record("en").ftl);
  // A message added to or removed from the core catalog needs this number changed too. English is
  // the yardstick for the other records below.
  EXPECT_EQ(english.size(), 59u);
  for (const auto& e : english) EXPECT_TRUE(e.id.starts_with("lumo_")) << e.id;
  for (const auto& r : core_catalog()) {
    SCOPED_TRACE(r.tag);
    const auto entries = entries_of(r.ftl);
    // An assertion, not an expectation: the loop indexes both lists with the same i and would run
    // past the end of a shorter one.
    ASSERT_EQ(entries.size(), english.size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
      // Compared by position, so a translation that has the right ids in another order fails as
      // well.
      EXPECT_EQ(entries[i].id, english[i].id);
      EXPECT_EQ(entries[i].variables, english[i].variables) << entries[i].id;
    }
  }
}

TEST(CoreCatalog, CompiledTextEqualsTheCatalogFiles) {
  for (const auto& r : core_catalog()) {
    // Opened in binary mode so that line endings arrive untranslated and the comparison is byte
    // for byte. The directory comes from a macro that the build has to define.
    std::ifstream file(std::string(LUMO_L10N_LOCALES_DIR) + "/" + std::string(r.tag) + "/lumo.ftl",
                       std::ios::binary);
    ASSERT_TRUE(file) << r.tag;
    std::ostringstream text;
    text << file.rdbuf();
    EXPECT_EQ(text.str(), r.ftl) << r.tag;
  }
}

TEST(CoreCatalog, EveryIdResolvesInEveryLocaleFromItsOwnRecord) {
  const BundleMap bundles = build_bundles(core_catalog());
  // These arguments have to cover the variables of the core messages; a new variable needs a value
  // here or the brace check below can fail. The count is a number, not text, so that it can select
  // a plural form.
  const ftl::Arguments args{
      {"app", "Tickora"}, {"version", "0.1.7"}, {"build", "42"}, {"count", 3.0}};
  const auto english = entries_of(record("en").ftl);
  for (const auto& r : core_catalog()) {
    const std::string tag(r.tag);
    for (const auto& e : english) {
      SCOPED_TRACE(tag + " " + e.id);
      // Looks in the bundles directly instead of through format_message(), whose fallback to
      // English would hide a missing translation.
      const auto text = lookup_in_bundles(bundles, tag, e.id, args);
      ASSERT_TRUE(text.has_value());
      EXPECT_FALSE(text->empty());
      EXPECT_EQ(text->find('{'), std::string::npos) << *text;  // every variable resolved
      if (tag == "en") continue;
      // A translation, not a copy: the few words that a language writes as English does are
      // listed.
      static const std::set<std::pair<std::string, std::string>> kSameAsEnglish{
          {"fr", "lumo_ok"},
          {"fr", "lumo_menu"},
          {"fr", "lumo_services"},
          {"fr", "lumo_about_version"},
          {"es", "lumo_no"},
          {"es", "lumo_zoom"},
          {"es", "lumo_settings_general"},
          {"de", "lumo_ok"},
          {"de", "lumo_about_version"},
          {"ja", "lumo_ok"}};
      // Listed pairs are only excused from the comparison; they are not required to equal the
      // English text. A new translation that happens to match English has to be added to the list.
      if (kSameAsEnglish.contains({tag, e.id})) continue;
      EXPECT_NE(*text, lookup_in_bundles(bundles, "en", e.id, args));
    }
  }
}

TEST(CoreCatalog, EnglishTextsAndKeyConstants) {
  const BundleMap bundles = build_bundles(core_catalog());
  struct Case {
    std::string_view id;
    std::string_view expected;
  };
  // Ids are given through the key constants, so a constant whose id is missing from the catalog
  // fails here along with a changed wording.
  const Case cases[] = {
      {key::lumo_ok, "OK"},
      {key::lumo_new_window, "New Window"},
      {key::lumo_theme_light, "Light"},
      {key::lumo_settings_general, "General"},
      {key::lumo_color_hue, "Hue"},
      {key::lumo_select_all, "Select All"},
      {key::lumo_open_folder, "Choose Folder"},
      {key::lumo_fullscreen, "Enter Full Screen"},
      {key::lumo_bring_all_front, "Bring All to Front"},
      {key::lumo_settings_theme, "Appearance"},
      {key::lumo_color, "Colors"},
      {key::lumo_color_shade, "Saturation and brightness"},
      {key::lumo_check_for_updates, "Check for Updates…"},
      {key::lumo_about_source, "Source Code"},
      {key::lumo_about_privacy, "Privacy Policy"},
      {key::lumo_about_acknowledgements, "Acknowledgements"},
      {key::lumo_hide_others, "Hide Others"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(lookup_in_bundles(bundles, "en", c.id, {}), c.expected);
  }
  // An inserted argument is wrapped in the isolates U+2068 and U+2069, which keep a name of
  // another writing direction from reordering the sentence. They are part of the returned text and
  // have to be expected.
  EXPECT_EQ(lookup_in_bundles(bundles, "en", key::lumo_quit_app, {{"app", "Tickora"}}),
            "Quit \u2068Tickora\u2069");
}

// The search's result count agrees with its number in each language.
TEST(CoreCatalog, SearchResultsCountInEveryLanguage) {
  const BundleMap bundles = build_bundles(core_catalog());
  struct Case {
    std::string_view tag;
    double count;
    std::string_view expected;
  };
  // Zero shows that the plural form follows the language and not a test for one: English uses the
  // plural for 0, French the singular, and Arabic has a text of its own. Japanese and Chinese have
  // a single form.
  const Case cases[] = {
      {"en", 1, "1 result"},     {"en", 3, "3 results"},    {"en", 0, "0 results"},
      {"fr", 1, "1 résultat"},   {"fr", 0, "0 résultat"},   {"fr", 12, "12 résultats"},
      {"es", 1, "1 resultado"},  {"es", 2, "2 resultados"}, {"de", 1, "1 Ergebnis"},
      {"de", 5, "5 Ergebnisse"}, {"ja", 4, "4 件の結果"},   {"zh", 4, "4 个结果"},
      {"ar", 0, "لا نتائج"},     {"ar", 1, "نتيجة واحدة"},  {"ar", 2, "نتيجتان"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.tag) + " " + std::to_string(c.count));
    const auto text =
        lookup_in_bundles(bundles, c.tag, key::lumo_search_results, {{"count", c.count}});
    ASSERT_TRUE(text.has_value());
    // The isolates are taken off so that the expected texts can be written as they are seen.
    EXPECT_EQ(strip_bidi_isolates(*text), c.expected);
  }
  // Arabic counts of a few and of many take their own forms, in the locale's digits.
  const auto few = lookup_in_bundles(bundles, "ar", key::lumo_search_results, {{"count", 3.0}});
  // In the Arabic plural rules 3 falls under "few" and 11 under "many". The checks look for the
  // noun's form alone, so they do not depend on how the number is written.
  const auto many = lookup_in_bundles(bundles, "ar", key::lumo_search_results, {{"count", 11.0}});
  ASSERT_TRUE(few && many);
  EXPECT_NE(strip_bidi_isolates(*few).find("نتائج"), std::string::npos);
  EXPECT_NE(strip_bidi_isolates(*many).find("نتيجة"), std::string::npos);
}

TEST(BuildBundles, TablesBecomeOneBundlePerTag) {
  EXPECT_TRUE(build_bundles({}).empty());
  EXPECT_FALSE(lookup_in_bundles(build_bundles({}), "en", "a", {}));

  // Four records with three distinct tags. "en" occurs twice with the same message id, to show
  // which text is kept, and "en_US" must stay apart from "en".
  static constexpr CatalogRecord kRecords[] = {
      {"en", "a = first\n"},
      {"en_US", "a = underscore\n"},
      {"not a tag!", "a = { $n ->\n    [one] one\n   *[other] other\n}\n"},
      {"en", "a = second\n"},
  };
  const BundleMap bundles = build_bundles(kRecords);
  EXPECT_EQ(bundles.size(), 3u);
  EXPECT_EQ(lookup_in_bundles(bundles, "en", "a", {}), "second");  // the later record wins
  EXPECT_EQ(lookup_in_bundles(bundles, "en_US", "a", {}), "underscore");
  EXPECT_EQ(lookup_in_bundles(bundles, "en-US", "a", {}), "second");  // no exact match: language
  // An unparsable tag still yields a bundle, with English plural and number rules.
  EXPECT_EQ(bundles.at("not a tag!").locale(), "en");
  // The value 1 has to reach the [one] variant; without working plural rules the default would
  // give "other".
  EXPECT_EQ(lookup_in_bundles(bundles, "not a tag!", "a", {{"n", 1.0}}), "one");
}

TEST(BuildBundles, SyntaxErrorsAreCountedPerRecordAndValidEntriesKept) {
  static constexpr CatalogRecord kRecords[] = {
      {"en", "a = A\n"},
      {"fr", "a = A\nbroken = { $x\nb = B\n"},
      {"ar", "x = }\ny = {\nz = Z\n"},
  };
  // The capture has to exist before the bundles are built, because the errors are logged during
  // that call.
  lumo::log::Capture capture(lumo::log::Level::Warn);
  const BundleMap bundles = build_bundles(kRecords);
  const auto entries = capture.entries();
  // One entry per faulty record, not per error: "en" logs nothing, "fr" has one error and "ar"
  // two, for "x" and "y".
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].target, "lumo_localization");
  EXPECT_EQ(entries[0].message, "lumo-localization: fr: 1 syntax error(s)");
  EXPECT_EQ(entries[1].message, "lumo-localization: ar: 2 syntax error(s)");
  // Parsing picks up again at the next message, so "b" and "z" survive the broken entries before
  // them.
  EXPECT_EQ(lookup_in_bundles(bundles, "fr", "b", {}), "B");
  EXPECT_EQ(lookup_in_bundles(bundles, "ar", "z", {}), "Z");
  EXPECT_FALSE(lookup_in_bundles(bundles, "fr", "broken", {}));
}

TEST(BuildBundles, LanguageIdentifiers) {
  // Covers the accepted shapes: a three-letter language, a script, a numeric region such as "419",
  // variants such as "1996", and an underscore as separator.
  for (std::string_view tag : {"en", "zh-CN", "zh-Hans-CN", "es-419", "sr-Latn-RS", "de-CH-1996",
                               "en_US", "ast", "sl-rozaj-biske"}) {
    EXPECT_TRUE(is_language_identifier(tag)) << tag;
  }
  // Rejected are empty subtags ("en-", "en--US"), a language that is too short, too long or
  // numeric, and extensions: "en-u-nu-arab" is a valid locale tag but more than a language
  // identifier.
  for (std::string_view tag : {"", "e", "englishlanguage", "en-", "en-u-nu-arab", "zh-CN-x", "12",
                               "en--US", "not a tag"}) {
    EXPECT_FALSE(is_language_identifier(tag)) << tag;
  }
}
