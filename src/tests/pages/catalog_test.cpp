// The application catalogs as the program installs them: the locale folders, the ids each one
// answers by itself, the fallbacks and the orders of the read-out's values.

#include "lumo/l10n/catalog.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "lumo/base/format.hpp"
#include "lumo/l10n/format.hpp"
#include "lumo/l10n/locale.hpp"
#include "lumo/l10n/message.hpp"
#include "lumo/localization_ui/text.hpp"
#include "lumo/testing/environment.hpp"
#include "lumo/testing/isolated.hpp"
#include "res/locales.hpp"

namespace tickora {
namespace {

using lumo::l10n_ui::Text;

// The message ids of an FTL text, in file order.
std::vector<std::string> message_ids(std::string_view ftl) {
  std::vector<std::string> ids;
  std::size_t at = 0;
  while (at < ftl.size()) {
    std::size_t end = ftl.find('\n', at);
    if (end == std::string_view::npos) end = ftl.size();
    const std::string_view line = ftl.substr(at, end - at);
    at = end + 1;
    if (line.empty() || line.front() == '#') continue;
    const std::size_t eq = line.find(" =");
    if (eq != std::string_view::npos) ids.emplace_back(line.substr(0, eq));
  }
  return ids;
}

TEST(AppCatalog, HoldsTheFourLocaleFoldersInTagOrder) {
  std::vector<std::string> tags;
  for (const lumo::l10n::CatalogRecord& record : res::locales::catalogs()) {
    tags.emplace_back(record.tag);
  }
  EXPECT_THAT(tags, ::testing::ElementsAre("ar", "en", "fr", "zh-CN"));
}

// Every locale holds the 137 ids of the English catalog in the same order, and its own bundle
// answers each one: nothing falls back to English.
TEST(AppCatalog, EveryLocaleAnswersEveryIdByItself) {
  const auto records = res::locales::catalogs();
  const lumo::l10n::BundleMap bundles = lumo::l10n::build_bundles(records);
  std::vector<std::string> english;
  for (const auto& record : records) {
    if (record.tag == "en") english = message_ids(record.ftl);
  }
  ASSERT_EQ(english.size(), 137u);
  const lumo::l10n::ftl::Arguments arguments;
  for (const auto& record : records) {
    SCOPED_TRACE(std::string(record.tag));
    EXPECT_EQ(message_ids(record.ftl), english);
    for (const std::string& id : english) {
      SCOPED_TRACE(id);
      const std::optional<std::string> text =
          lumo::l10n::lookup_in_bundles(bundles, record.tag, id, arguments);
      ASSERT_TRUE(text.has_value());
      EXPECT_FALSE(text->empty());
    }
  }
}

// The messages of an FTL text as id and value, continuation lines joined to their message.
std::vector<std::pair<std::string, std::string>> message_values(std::string_view ftl) {
  std::vector<std::pair<std::string, std::string>> out;
  std::size_t at = 0;
  while (at < ftl.size()) {
    std::size_t end = ftl.find('\n', at);
    if (end == std::string_view::npos) end = ftl.size();
    const std::string_view line = ftl.substr(at, end - at);
    at = end + 1;
    if (line.empty() || line.front() == '#') continue;
    if (line.front() == ' ') {
      if (!out.empty()) out.back().second.append("\n").append(line);
      continue;
    }
    const std::size_t eq = line.find(" =");
    if (eq != std::string_view::npos) {
      out.emplace_back(std::string(line.substr(0, eq)), std::string(line.substr(eq + 2)));
    }
  }
  return out;
}

// French sets a narrow no-break space (U+202F) before ":", ";", "!" and "?": no French message of
// the application or of the framework has an ordinary space there. `detail_error` alone keeps the
// ordinary space of the wording agreed for it word for word.
TEST(AppCatalog, FrenchSetsANarrowNoBreakSpaceBeforeTallPunctuation) {
  std::vector<std::string_view> french;
  for (const auto& record : res::locales::catalogs()) {
    if (record.tag == "fr") french.push_back(record.ftl);
  }
  for (const auto& record : lumo::l10n::core_catalog()) {
    if (record.tag == "fr") french.push_back(record.ftl);
  }
  ASSERT_EQ(french.size(), 2u);
  int narrow = 0;
  for (std::string_view ftl : french) {
    for (const auto& [id, value] : message_values(ftl)) {
      SCOPED_TRACE(id + " = " + value);
      for (const char* mark : {" :", " ;", " !", " ?"}) {
        if (id == "detail_error" && std::string_view(mark) == " :") continue;
        EXPECT_EQ(value.find(mark), std::string::npos) << "ordinary space before " << mark[1];
      }
      for (const char* mark : {"\u202F:", "\u202F;", "\u202F!", "\u202F?"}) {
        if (value.contains(mark)) ++narrow;
      }
    }
  }
  // The check reads the messages it means to: most of the French texts that use a colon.
  EXPECT_GE(narrow, 20);
}

struct LocaleCase {
  const char* locale;
  const char* id;
  const char* expected;
  bool rtl;
};

// A locale chosen after the installation (the settings' language list, the `lumo.locale`
// preference) that has no application catalog of its own.
TEST(AppCatalog, AChosenLocaleWithoutACatalogFallsBackPerCatalog) {
  const LocaleCase cases[] = {
      // Application texts in English, framework texts in German.
      {"de", "nav_watchlist", "Watchlist", false},
      {"de", "lumo_cancel", "Abbrechen", false},
      // The Chinese aliases reach the "zh-CN" catalog.
      {"zh-Hans", "nav_watchlist", "自选", false},
      {"zh-Hans", "lumo_cancel", "取消", false},
  };
  for (const LocaleCase& c : cases) {
    SCOPED_TRACE(lumo::format("{} {}", c.locale, c.id));
    lumo::testing::isolated([&] {
      lumo::testing::ScopedEnv env{{"LUMO_LOCALE", "en"}};
      res::locales::install();
      lumo::l10n::set_locale_tag(c.locale);
      EXPECT_EQ(Text::message(c.id).resolve(), c.expected);
    });
  }
}

// The locale negotiated at installation and the catalog each message comes from.
TEST(AppCatalog, LocalesResolveThroughTheirFallbacks) {
  const LocaleCase cases[] = {
      // No application catalog: the installation settles on the fallback.
      {"de", "nav_watchlist", "Watchlist", false},
      {"zh_CN", "nav_symbols", "代码", false},
      {"fr", "settings_proxy_direct", "Interroger directement", false},
      {"fr-CA", "open_in_new_window", "Ouvrir dans une nouvelle fenêtre", false},
      {"ar", "nav_watchlist", "المتابعة", true},
      {"ar", "chip_both", "التغير + %", true},
      {"en", "app_title", "Tickora", false},
      {"fr", "app_title", "Tickora", false},
      {"fr", "language_name", "Français", false},
      {"zh-CN", "language_name", "简体中文", false},
  };
  for (const LocaleCase& c : cases) {
    SCOPED_TRACE(lumo::format("{} {}", c.locale, c.id));
    lumo::testing::isolated([&] {
      lumo::testing::ScopedEnv env{{"LUMO_LOCALE", c.locale}};
      res::locales::install();
      EXPECT_EQ(Text::message(c.id).resolve(), c.expected);
      EXPECT_EQ(lumo::l10n_ui::locale_is_rtl(), c.rtl);
    });
  }
}

// An Arabic desktop's LANG chooses the Arabic catalog with its region, and that locale writes its
// numbers as "ar" does, in the Latin digits of the catalog's own numbers.
TEST(AppCatalog, ArabicDesktopsNumberInLatinDigits) {
  struct Case {
    const char* lang;
    const char* locale;
  };
  const Case cases[] = {{"ar_EG.UTF-8", "ar-EG"}, {"ar_SA.UTF-8", "ar-SA"}, {"ar.UTF-8", "ar"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lang);
    lumo::testing::isolated([&] {
      lumo::testing::ScopedEnv env{{"LUMO_LOCALE", std::nullopt},
                                   {"LANGUAGE", std::nullopt},
                                   {"LC_ALL", std::nullopt},
                                   {"LC_MESSAGES", std::nullopt},
                                   {"LANG", c.lang}};
      // As the program's start hands the system's locales over.
      lumo::l10n::add_system_locales(lumo::l10n::read_system_locales());
      res::locales::install();
      EXPECT_EQ(lumo::l10n::current_locale(), c.locale);
      EXPECT_EQ(Text::message("nav_watchlist").resolve(), "المتابعة");
      EXPECT_EQ(lumo::l10n::format_number(2, 1234.5), "1,234.50");
      EXPECT_EQ(lumo::l10n::format_percent(1, 0.125), "12.5%");
      EXPECT_EQ(Text::message("chip_both").resolve(), "التغير + %");
      EXPECT_EQ(lumo::l10n::strip_bidi_isolates(Text::message("wl_corr_readout")
                                                    .arg("symbol", "SPY")
                                                    .arg("against", "DIA")
                                                    .arg("r", lumo::l10n::format_number(2, 0.5))
                                                    .resolve()),
                "\u200FSPY / DIA: 0.50");
    });
  }
}

TEST(AppCatalog, PlaceablesAreFilledInEveryLocale) {
  struct Case {
    const char* locale;
    const char* expected;
  };
  const Case cases[] = {
      {"en", "Could not load: HTTP 404"},
      {"fr", "Échec du chargement : HTTP 404"},
      {"ar", "تعذر التحميل: HTTP 404"},
      {"zh-CN", "加载失败：HTTP 404"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.locale);
    lumo::testing::isolated([&] {
      lumo::testing::ScopedEnv env{{"LUMO_LOCALE", c.locale}};
      res::locales::install();
      EXPECT_EQ(lumo::l10n::strip_bidi_isolates(
                    Text::message("detail_error").arg("error", "HTTP 404").resolve()),
                c.expected);
    });
  }
}

// The risk read-out names the symbol, the return and the volatility in that order, except in
// Chinese, which names the volatility first; the Arabic one begins with a right-to-left mark.
TEST(AppCatalog, TheRiskReadoutKeepsEachLocalesOrder) {
  struct Case {
    const char* locale;
    bool volatility_first;
    bool leading_rtl_mark;
  };
  const Case cases[] = {
      {"en", false, false}, {"fr", false, false}, {"ar", false, true}, {"zh-CN", true, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.locale);
    lumo::testing::isolated([&] {
      lumo::testing::ScopedEnv env{{"LUMO_LOCALE", c.locale}};
      res::locales::install();
      const std::string text = lumo::l10n::strip_bidi_isolates(Text::message("wl_risk_readout")
                                                                   .arg("symbol", "SPYX")
                                                                   .arg("ret", "RET7")
                                                                   .arg("vol", "VOL9")
                                                                   .resolve());
      const std::size_t symbol = text.find("SPYX");
      const std::size_t ret = text.find("RET7");
      const std::size_t vol = text.find("VOL9");
      ASSERT_NE(symbol, std::string::npos) << text;
      ASSERT_NE(ret, std::string::npos) << text;
      ASSERT_NE(vol, std::string::npos) << text;
      EXPECT_LT(symbol, std::min(ret, vol));
      EXPECT_EQ(vol < ret, c.volatility_first) << text;
      EXPECT_EQ(text.starts_with("\u200f"), c.leading_rtl_mark) << text;
    });
  }
}

// In the right-to-left catalog, what is read left to right inside a sentence (the proxy
// template's markers, web addresses) is isolated as such: without the marks the bidi algorithm
// reorders them ("u%", "//:http").
TEST(AppCatalog, RightToLeftTextsIsolateMarkersAndAddresses) {
  const auto records = res::locales::catalogs();
  const lumo::l10n::BundleMap bundles = lumo::l10n::build_bundles(records);
  const lumo::l10n::ftl::Arguments arguments;
  std::size_t seen = 0;
  for (const auto& record : records) {
    if (record.tag != "ar") continue;
    for (const std::string& id : message_ids(record.ftl)) {
      const std::string text =
          lumo::l10n::lookup_in_bundles(bundles, record.tag, id, arguments).value_or("");
      for (const std::string_view token : {"%u", "%p", "http://", "https://"}) {
        for (std::size_t at = text.find(token); at != std::string::npos;
             at = text.find(token, at + 1)) {
          SCOPED_TRACE(id + ": " + std::string(token));
          ++seen;
          const std::string_view before = std::string_view(text).substr(0, at);
          EXPECT_TRUE(before.ends_with("\u2066")) << text;
          EXPECT_EQ(text.compare(at + token.size(), 3, "\u2069"), 0) << text;
        }
      }
    }
  }
  EXPECT_GE(seen, 6u);
}

}  // namespace
}  // namespace tickora
