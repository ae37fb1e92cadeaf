// Message lookup: the fallback chain, bundle choice, catalogs of their own, markers and
// pseudo-locale.

#include "lumo/l10n/message.hpp"

#include <gtest/gtest.h>

#include "app_catalog_fixture.hpp"
#include "lumo/base/log.hpp"
#include "lumo/base/panic.hpp"
#include "lumo/l10n/catalog.hpp"
#include "lumo/l10n/format.hpp"
#include "lumo/l10n/locale.hpp"
#include "lumo/reactive/effect.hpp"
#include "lumo/reactive/owner.hpp"
#include "lumo/reactive/runtime.hpp"
#include "lumo/reactive/signal.hpp"
#include "test_support.hpp"

using namespace lumo::l10n;
using lumo::testing::isolated;
using test_support::kAppCatalog;

namespace {

// It begins with a space, so pseudo-localising an empty text gives the tail with that space in
// front.
constexpr std::string_view kPseudoTail = " \u30FB\u30ED\u30F3\u30B0";

// Runs `body` on a fresh thread with the fixture application catalog installed.
template <class F>
void with_app_catalog(F&& body) {
  // The variables are cleared before the thread starts, so the host's settings can't influence the
  // installation and `body` begins in "en". Installing and running share one thread because the
  // localisation state is per thread.
  auto env = test_support::clean_locale_env();
  isolated([&] {
    install_app_catalog(kAppCatalog, "en");
    body();
  });
}

}  // namespace

TEST(MessageLookup, FallbackChainAcrossApplicationAndCoreCatalogs) {
  with_app_catalog([] {
    struct Case {
      std::string_view id;
      std::string_view locale;
      std::string expected;
    };
    // The order the cases pin down is: the application's bundle for the locale, the application's
    // fallback, the core bundle for the locale, core "en", then a marker holding the id. That is
    // why "lumo_ok" in "fr" gives the application's English "Okay" before any core French text.
    // For "fr-XA" the suffix is taken off, "fr" is looked up and the result is accented: "Annuler"
    // becomes "Ánnúlér" plus the tail. "XA" without the hyphen is no pseudo-locale and gives plain
    // "Cancel".
    const Case cases[] = {
        {"language_name", "fr", "Français"},
        {"language_name", "fr-CA", "Français"},               // by language
        {"language_name", "zh-Hans-CN", "简体中文"},          // by alias
        {"language_name", "zh-SG-u-ca-chinese", "简体中文"},  // alias of the extensionless tag
        {"language_name", "zh-TW", "English"},                // no alias: the app fallback
        {"lumo_cancel", "zh-TW", "取消"},                     // core "zh" by language
        {"lumo_cancel", "zh-Hans-CN", "取消"},
        {"lumo_ok", "en", "Okay"},  // the application's text wins
        {"lumo_ok", "fr", "Okay"},  // ... also through its fallback
        {"lumo_cancel", "fr", "Annuler"},
        {"lumo_cancel", "de", "Abbrechen"},
        {"lumo_cancel", "es-MX", "Cancelar"},
        {"lumo_cancel", "ja-JP", "キャンセル"},
        {"lumo_cancel", "it", "Cancel"},  // core "en" at the end
        {"only_en.hint", "ar", "English hint"},
        {"app_title.hint", "fr", "\u27E8app_title.hint\u27E9"},
        {"nope", "fr", "\u27E8nope\u27E9"},
        {"nope", "fr-XA", "\u27E8nope\u27E9"},  // markers are never pseudo-localised
        {"settings::title", "en", "\u27E8settings::title\u27E9"},
        {"lumo_cancel", "fr-XA", "Ánnúlér" + std::string(kPseudoTail)},
        {"lumo_cancel", "-XA", "Cáncél" + std::string(kPseudoTail)},  // empty lookup tag
        {"lumo_cancel", "XA", "Cancel"},
    };
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.id) + " in " + std::string(c.locale));
      EXPECT_EQ(format_message(c.id, c.locale), c.expected);
    }
  });
}

TEST(MessageLookup, ChosenBundleLackingTheMessageIsNotSupplementedBySiblings) {
  // Static storage lets the lambda below use the array without capturing it.
  static constexpr CatalogRecord kRecords[] = {
      {"en", "only_fr = en text\n"},
      {"fr", "only_fr = texte\n"},
      {"fr-CA", "other = autre\n"},
  };
  with_app_catalog([] {
    // This replaces the fixture catalog that the helper has already installed.
    install_app_catalog(kRecords, "en");
    // fr-CA selects its own bundle, which lacks the message: the chain goes on to the fallback.
    EXPECT_EQ(format_message("only_fr", "fr-CA"), "en text");
    // There is no "fr-BE" bundle, so the language match picks "fr", which does have the message.
    EXPECT_EQ(format_message("only_fr", "fr-BE"), "texte");
  });
}

TEST(MessageLookup, ArgumentsAreIsolatedAndNumbersFollowTheLocale) {
  with_app_catalog([] {
    // Each inserted value is wrapped in U+2068 and U+2069, which keep its text direction from
    // affecting the sentence around it.
    EXPECT_EQ(format_message("detail_error", "en", {{"error", "timeout"}}),
              "Could not load: \u2068timeout\u2069");
    EXPECT_EQ(format_message("count", "en", {{"n", 1}}), "\u20681\u2069 symbol");
    // The number is grouped and rounded to three fraction digits: 1234.5678 becomes 1,234.568.
    EXPECT_EQ(format_message("count", "en", {{"n", 1234.5678}}), "\u20681,234.568\u2069 symbols");
    EXPECT_EQ(format_message("count", "en", {{"n", 2.5}}), "\u20682.5\u2069 symbols");
    // French: 0 and 1.5 are "one".
    EXPECT_EQ(format_message("count", "fr", {{"n", 1.5}}), "\u20681,5\u2069 symbole");
    EXPECT_EQ(format_message("count", "fr", {{"n", 0}}), "\u20680\u2069 symbole");
    // A missing argument leaves a visible placeholder and does not fail.
    EXPECT_EQ(format_message("detail_error", "en"), "Could not load: \u2068{$error}\u2069");
    EXPECT_EQ(strip_bidi_isolates(format_message("lumo_about_app", "ar", {{"app", "Tickora"}})),
              "حول Tickora");
  });
}

TEST(MessageLookup, TrUsesTheCurrentLocale) {
  with_app_catalog([] {
    EXPECT_EQ(tr("lumo_cancel"), "Cancel");
    // The pseudo tag can be set directly because set_locale_tag does not negotiate; tr then picks
    // it up on its next call.
    set_locale_tag("fr-XA");
    EXPECT_EQ(tr("lumo_cancel"), "Ánnúlér" + std::string(kPseudoTail));
    set_locale_tag("ar");
    EXPECT_EQ(tr("lumo_about_version", {{"version", "0.1.7"}}), "الإصدار \u20680.1.7\u2069");
  });
}

namespace {
// The unclosed brace in "broken" is a deliberate syntax error between two good messages. Both
// neighbours must stay usable, and the error gives the test a log line to count.
constexpr CatalogRecord kSettingsRecords[] = {
    {"en", "title = Settings\nbroken = {\nonly_en = Only\n"},
    {"fr", "title = Réglages\n"},
};
constexpr MessageCatalog kSettings{"settings", "en", kSettingsRecords};
// Same name and records as kSettings but another fallback, so the two can be told apart only as
// objects, not by name.
constexpr MessageCatalog kSettingsTwin{"settings", "fr", kSettingsRecords};
constexpr CatalogRecord kNestedRecords[] = {{"en", "c = nested\n"}};
constexpr MessageCatalog kNested{"a::b", "en", kNestedRecords};
}  // namespace

TEST(OwnCatalogs, RegisteredOnFirstUseAndFoundByName) {
  with_app_catalog([] {
    // The catalog hasn't been used on this thread yet, so its name is unknown and the lookup ends
    // in a marker.
    EXPECT_EQ(format_message("settings::title", "fr"), "\u27E8settings::title\u27E9");
    // The capture must begin before the first use of kSettings, since the syntax error is reported
    // when its bundles are built.
    lumo::log::Capture capture(lumo::log::Level::Warn);
    EXPECT_EQ(format_with_catalog(kSettings, "fr", "title"), "Réglages");
    EXPECT_EQ(format_with_catalog(kSettings, "fr", "only_en"), "Only");  // catalog's fallback
    EXPECT_EQ(format_with_catalog(kSettings, "fr-XA", "title"),
              "Réglágés" + std::string(kPseudoTail));
    // A catalog of its own does not fall through to the application or core catalog: "lumo_ok"
    // resolves there, but here it ends in a marker carrying the catalog's name.
    EXPECT_EQ(format_with_catalog(kSettings, "fr", "lumo_ok"), "\u27E8settings::lumo_ok\u27E9");
    // Built once per thread: the broken entry was reported once although the catalog is used again.
    EXPECT_EQ(capture.count("lumo-localization: en: 1 syntax error(s)"), 1u);
    EXPECT_EQ(format_message("settings::title", "fr"), "Réglages");
    EXPECT_EQ(format_message("a::b::c", "en"), "\u27E8a::b::c\u27E9");
    EXPECT_EQ(format_with_catalog(kNested, "en", "c"), "nested");
    // The catalog part is "a::b" and the id "c"; a split at the first "::" would look for a
    // catalog "a" instead.
    EXPECT_EQ(format_message("a::b::c", "en"), "nested");  // split at the last "::"
    // A second catalog with the same name makes the name ambiguous.
    EXPECT_EQ(format_with_catalog(kSettingsTwin, "de", "title"), "Réglages");
    // With two catalogs registered as "settings", lookup by name gives the marker rather than
    // picking one. Passing the catalog object, as in the line before, still works.
    EXPECT_EQ(format_message("settings::title", "fr"), "\u27E8settings::title\u27E9");
  });
}

TEST(PseudoLocale, AccentsTwelveLettersAndAppendsTheTail) {
  // Only A, E, I, O, U and Y in both cases change, so "xyz" becomes "xýz", and an "é" that is
  // already accented stays.
  EXPECT_EQ(pseudo_localise("AEIOUY aeiouy BCD xyz é"),
            "ÁÉÍÓÚÝ áéíóúý BCD xýz é" + std::string(kPseudoTail));
  EXPECT_EQ(pseudo_localise(""), kPseudoTail);
  // Only the isolate characters are removed; the right-to-left mark U+200F stays.
  EXPECT_EQ(strip_bidi_isolates("\u2068a\u2069 \u2068\u2069b\u200F"), "a b\u200F");
}

namespace reactive = lumo::reactive;

TEST(Reactivity, FormattingEffectsFollowTheLocaleAndSignalArguments) {
  with_app_catalog([] {
    auto error = reactive::Signal<std::string>::create("timeout");
    auto count = reactive::Signal<std::int64_t>::create(1);
    auto price = reactive::Signal<double>::create(1234.5);
    std::vector<std::string> seen;
    int runs = 0;
    // The effect runs once on creation. Calling tr and format_number inside it subscribes it to
    // the current locale, and passing the signals themselves as arguments subscribes it to their
    // values.
    reactive::Effect::create([&] {
      ++runs;
      seen.push_back(strip_bidi_isolates(
          tr("detail_error", {{"error", error}}) + "|" + tr("count", {{"n", count}}) + "|" +
          tr("detail_error", {{"error", price}}) + "|" + format_number(1, 0.5)));
    });
    ASSERT_EQ(seen.back(), "Could not load: timeout|1 symbol|Could not load: 1,234.5|0.5");
    set_locale_tag("fr");
    reactive::Runtime::drain();
    EXPECT_EQ(seen.back(),
              "Échec du chargement : timeout|1 symbole|Échec du chargement : 1\u202F234,5|0,5");
    // The batch joins the three writes into a single rerun, which takes `runs` from 2 to 3.
    reactive::batch([&] {
      count.set(3);
      price.set(2.25);
      error.set("404");
    });
    reactive::Runtime::drain();
    EXPECT_EQ(seen.back(), "Échec du chargement : 404|3 symboles|Échec du chargement : 2,25|0,5");
    EXPECT_EQ(runs, 3);
    // An equal write still counts as a change.
    set_locale_tag("fr");
    reactive::Runtime::drain();
    EXPECT_EQ(runs, 4);
  });
}

TEST(Reactivity, TheLocaleSignalOutlivesThePageScopeThatFirstUsedIt) {
  auto env = test_support::clean_locale_env();
  isolated([] {
    const auto page = reactive::Owner::create();
    // The locale signal is first used while `page` is the owner. If it belonged to that owner,
    // disposing of the page would make the later reads panic, as in the next test.
    reactive::with_owner(page, [] { set_locale_tag("ar"); });
    reactive::Owner::dispose(page);
    EXPECT_EQ(current_locale(), "ar");
    EXPECT_EQ(current_locale_signal().get_untracked(), "ar");
    EXPECT_EQ(tr("lumo_cancel"), "إلغاء");
  });
}

TEST(Reactivity, DisposedSignalArgumentPanics) {
  with_app_catalog([] {
    const auto scope = reactive::Owner::create();
    auto text =
        reactive::with_owner(scope, [] { return reactive::Signal<std::string>::create("x"); });
    // `text` is still a usable handle in C++ terms, but the signal behind it is gone with its
    // scope.
    reactive::Owner::dispose(scope);
    try {
      (void)format_message("detail_error", "en", {{"error", text}});
      ADD_FAILURE() << "no panic";
    } catch (const lumo::Panic& panic) {
      // Only the start of the message is compared, because the place of creation follows it and
      // moves with the source.
      EXPECT_TRUE(panic.message().starts_with("lumo-reactive: read of disposed Signal created at "))
          << panic.message();
    }
  });
}
