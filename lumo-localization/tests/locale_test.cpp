// Locale state per thread, the system's preferred locales and the choice at installation.

#include "lumo/l10n/locale.hpp"

#include <gtest/gtest.h>

#include "app_catalog_fixture.hpp"
#include "lumo/l10n/catalog.hpp"
#include "test_support.hpp"

using namespace lumo::l10n;
using lumo::testing::isolated;
using lumo::testing::ScopedEnv;
using test_support::kAppCatalog;

// The expected lists fix the order: the colon-separated pieces of LANGUAGE first, then LC_ALL,
// LC_MESSAGES and LANG. A name is cut at its dot, "_" becomes "-", empty names, "C" and "POSIX"
// drop out, and a repeated tag keeps its first place.
TEST(SystemLocales, ReadInOrderCutNormalisedAndDeduplicated) {
  struct Case {
    const char* language;
    const char* lc_all;
    const char* lc_messages;
    const char* lang;
    std::vector<std::string> expected;
  };
  // In ".UTF-8:C:es" with LANG "es", the first piece is empty after the cut, "C" is dropped and
  // the second "es" is a duplicate, so one tag remains. In "pt_BR.utf8@euro" the cut at the dot
  // takes the modifier along.
  const Case cases[] = {
      {"de:fr", nullptr, nullptr, "en_US.UTF-8", {"de", "fr", "en-US"}},
      {nullptr, "POSIX", nullptr, "C.UTF-8", {}},
      {"fr::de", nullptr, nullptr, nullptr, {"fr", "de"}},
      {"", "", "", "", {}},
      {nullptr, "pt_BR.utf8@euro", "fr_FR", "fr_FR.UTF-8", {"pt-BR", "fr-FR"}},
      {"sr_RS@latin",
       nullptr,
       nullptr,
       nullptr,
       {"sr-RS@latin"}},  // a modifier without codeset stays
      {".UTF-8:C:es", nullptr, nullptr, "es", {"es"}},
      {"en_GB:en", "en_GB.UTF-8", "C", nullptr, {"en-GB", "en"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.language ? c.language : "(unset)");
    EXPECT_EQ(system_locales_from(c.language, c.lc_all, c.lc_messages, c.lang), c.expected);
  }
}

TEST(SystemLocales, ReadFromTheEnvironmentSkippingInvalidText) {
  // The two bytes in LC_MESSAGES can't occur in UTF-8. Only that variable is passed over; LANG
  // after it is still read. LC_ALL is unset so that a value from the host can't enter the list.
  ScopedEnv env{{"LANGUAGE", "de:fr"},
                {"LC_ALL", std::nullopt},
                {"LC_MESSAGES", "\xff\xfe"},
                {"LANG", "en_US.UTF-8"}};
  EXPECT_EQ(read_system_locales(), (std::vector<std::string>{"de", "fr", "en-US"}));
}

TEST(Negotiation, AcceptsExactTagExtensionlessTagLanguageOrPseudo) {
  const std::vector<std::string> app{"ar", "en", "fr", "zh-CN"};
  struct Case {
    std::vector<std::string> candidates;
    std::optional<std::string> expected;
  };
  // The first acceptable candidate wins, and the result is the candidate itself, not the
  // application's tag that let it in. "zh-Hans-CN" fails because neither it nor plain "zh" is in
  // the list, while "de-XA" passes without any "de".
  const Case cases[] = {
      {{"de", "fr", "en-US"}, "fr"},
      {{"fr_CA"}, "fr-CA"},  // accepted through "fr", returned as written
      {{"zh-CN-u-nu-hanidec"}, "zh-CN-u-nu-hanidec"},
      {{"zh-Hans-CN"}, std::nullopt},  // no aliases here
      {{"zh-TW"}, std::nullopt},
      {{"de"}, std::nullopt},
      {{""}, std::nullopt},
      {{"de-XA"}, "de-XA"},
      {{"XA"}, std::nullopt},
      {{}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.candidates.empty() ? "(none)" : c.candidates.front());
    EXPECT_EQ(negotiate_locale(c.candidates, app), c.expected);
  }
}

TEST(LocaleState, InitialLocaleComesFromLumoLocaleOnly) {
  struct Case {
    std::optional<std::string> lumo_locale;
    std::string expected;
  };
  // An unset variable and one that isn't valid UTF-8 both give "en", but a set, empty one gives
  // the empty tag. LANG is German in each case, so reading it by mistake would show up as "de-DE".
  const Case cases[] = {
      {std::nullopt, "en"}, {"fr_FR", "fr-FR"}, {"", ""}, {"en-XA", "en-XA"}, {"\xff", "en"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected);
    // The environment has to be in place before the fresh thread starts, because the initial
    // locale is read there.
    ScopedEnv env{{"LUMO_LOCALE", c.lumo_locale}, {"LANG", "de_DE.UTF-8"}};
    isolated([&] { EXPECT_EQ(current_locale(), c.expected); });
  }
}

TEST(LocaleState, InstallationChoosesFromLumoLocaleOrThePreferredList) {
  struct Case {
    std::optional<std::string> lumo_locale;
    std::vector<std::string> preferred;
    std::string expected;
  };
  // Once LUMO_LOCALE is set, the preferred list is out of play even if the value is rejected: "de"
  // with {"fr"} gives "en", not "fr". Acceptance follows the negotiation rules, so the alias
  // "zh-Hans-CN" is rejected here although message lookup resolves it.
  const Case cases[] = {
      {std::nullopt, {"de", "fr", "en-US"}, "fr"},
      {"fr_FR", {"ar"}, "fr-FR"},
      {"", {"ar"}, "en"},  // set but empty: rejected, fallback (the list is not used)
      {"en-XA", {}, "en-XA"},
      {"zh-Hans-CN", {}, "en"},
      {"de", {"fr"}, "en"},  // the core catalog's German does not count once the app has bundles
      {std::nullopt, {}, "en"},
      {std::nullopt, {"zh-CN", "fr"}, "zh-CN"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected);
    ScopedEnv env{{"LUMO_LOCALE", c.lumo_locale}};
    isolated([&] {
      // The list must be filled before the installation, which makes its choice from it.
      add_system_locales(c.preferred);
      install_app_catalog(kAppCatalog, "en");
      EXPECT_EQ(current_locale(), c.expected);
      EXPECT_EQ(fallback_locale(), "en");
    });
  }
}

TEST(LocaleState, SecondInstallationChoosesAgain) {
  auto env = test_support::clean_locale_env();
  isolated([] {
    install_app_catalog(kAppCatalog, "fr");
    EXPECT_EQ(current_locale(), "fr");  // nothing preferred: the installer's fallback
    set_locale_tag("ar");
    // "ar" is a tag of this catalog, yet it doesn't survive: a new installation replaces the
    // explicit choice and the fallback alike.
    install_app_catalog(kAppCatalog, "zh-CN");
    EXPECT_EQ(current_locale(), "zh-CN");
    EXPECT_EQ(fallback_locale(), "zh-CN");
  });
}

TEST(LocaleState, SetLocaleTagNormalisesWithoutNegotiating) {
  auto env = test_support::clean_locale_env();
  isolated([] {
    install_app_catalog(kAppCatalog, "en");
    // The application has no Portuguese bundle, but the tag is taken; only the underscore is
    // changed.
    set_locale_tag("pt_BR");
    EXPECT_EQ(current_locale(), "pt-BR");
    set_locale_tag("zh_hans_cn");
    EXPECT_EQ(current_locale(), "zh-hans-cn");  // case is never changed
    // Unlike set_locale_tag, this setter stores the text untouched, underscore included.
    set_current_locale("x_y");
    EXPECT_EQ(current_locale(), "x_y");
  });
}

TEST(LocaleState, PreferredListOnlyGrowsWithoutDuplicates) {
  isolated([] {
    const std::vector<std::string> tags{"fr", "de", "fr"};
    add_system_locales(tags);
    // Duplicates are dropped within one call and across calls, so adding the same three tags twice
    // leaves just "fr", "de".
    add_system_locales(tags);
    add_system_locales(std::vector<std::string>{"ar"});
    EXPECT_EQ(preferred_locales(), (std::vector<std::string>{"fr", "de", "ar"}));
  });
}

TEST(LocaleState, AvailableLocalesAreTheCatalogTagsInTableOrder) {
  auto env = test_support::clean_locale_env();
  isolated([] {
    // Before an installation the core catalog's tags are reported; afterwards the application's
    // tags replace them and are not merged with them.
    EXPECT_EQ(available_locales(),
              (std::vector<std::string>{"en", "fr", "es", "de", "ja", "zh", "ar"}));
    install_app_catalog(kAppCatalog, "en");
    EXPECT_EQ(available_locales(), (std::vector<std::string>{"ar", "en", "fr", "zh-CN"}));
  });
}

TEST(LocaleState, EachThreadHasItsOwnLocale) {
  auto env = test_support::clean_locale_env();
  isolated([] {
    set_locale_tag("fr");
    // The inner thread starts from the initial locale and does not inherit "fr" from the thread
    // that started it.
    isolated([] { EXPECT_EQ(current_locale(), "en"); });
    EXPECT_EQ(current_locale(), "fr");
  });
}
