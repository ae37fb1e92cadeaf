/*
 * Checks how the quote settings travel between typed values and the words kept in an on-disk
 * preference store. The fixture tests point the preference library at a temporary directory
 * through environment variables, then work in both directions: stored words are loaded as
 * settings, and saved settings are compared with the exact text of the store. Saves are queued, so
 * a test flushes before it looks at the file, while loads already see queued values. The last two
 * tests set up no store and check word conversions, keys and defaults.
 */
#include "quotes/preferences.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "lumo/prefs/file.hpp"
#include "lumo/testing/environment.hpp"
#include "lumo/testing/temp_dir.hpp"

namespace tickora::quotes {
namespace {

namespace file = lumo::prefs::file;

// A private preference store for each test.
class QuotePreferences : public ::testing::Test {
 protected:
  // Members initialise in declaration order: dir_ needs temp_, and env_ needs dir_. They are
  // destroyed in reverse, so the directory outlives the environment settings.
  lumo::testing::TempDir temp_{"quote-prefs"};
  std::filesystem::path dir_ = temp_.path();
  lumo::testing::ScopedEnv env_{{"LUMO_PREFS_DIR", dir_.string()},
                                {"LUMO_APP_ID", "org.example.Quotes"}};

  // Queued saves land in this test's store, before its location goes away.
  void TearDown() override { file::flush(); }

  // Bypasses the preference library to see what is really on disk. A missing file and an empty one
  // both give an empty string.
  std::string read_store() const {
    std::ifstream in(dir_ / "org.example.Quotes.store", std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
};

TEST_F(QuotePreferences, NothingStoredGivesTheDefaults) {
  StoredSettings settings = load_stored_settings();
  EXPECT_EQ(settings.symbols, (SymbolList{"SPY", "DIA", "GC=F", "SI=F", "CL=F", "TLT"}));
  EXPECT_EQ(settings.sort, SortMode::Manual);
  EXPECT_EQ(settings.chip, ChipMode::Both);
  EXPECT_TRUE(settings.overlay);
}

TEST_F(QuotePreferences, StoredWordsAreReadExactly) {
  struct Case {
    const char* name;
    const char* symbols;
    const char* sort;
    const char* chip;
    const char* overlay;
    SymbolList expected_symbols;
    SortMode expected_sort;
    ChipMode expected_chip;
    bool expected_overlay;
  };
  // An empty stored list stays empty, unlike a missing one, which gives the six defaults. XAUUSD
  // loads as GC=F, and "false" leaves the overlay on where "0" turns it off.
  const Case cases[] = {
      {"empty list stays empty",
       "",
       "name",
       "percent",
       "0",
       {},
       SortMode::Name,
       ChipMode::Percent,
       false},
      {"capitalised words are unknown",
       "XAUUSD",
       "Name",
       "Percent",
       "false",
       {"GC=F"},
       SortMode::Manual,
       ChipMode::Both,
       true},
      {"change and absolute",
       "SPY,DIA",
       "change",
       "absolute",
       "1",
       {"SPY", "DIA"},
       SortMode::Change,
       ChipMode::Absolute,
       true},
  };
  // The cases share one store, so each sets all four keys and nothing carries over from the case
  // before.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(file::set(SYMBOLS_KEY, c.symbols));
    ASSERT_TRUE(file::set(SORT_KEY, c.sort));
    ASSERT_TRUE(file::set(CHIP_KEY, c.chip));
    ASSERT_TRUE(file::set(OVERLAY_KEY, c.overlay));
    StoredSettings settings = load_stored_settings();
    EXPECT_EQ(settings.symbols, c.expected_symbols);
    EXPECT_EQ(settings.sort, c.expected_sort);
    EXPECT_EQ(settings.chip, c.expected_chip);
    EXPECT_EQ(settings.overlay, c.expected_overlay);
  }
}

TEST_F(QuotePreferences, SavesWriteTheStoredForms) {
  EXPECT_TRUE(save_symbols({"SPY", "GC=F"}));
  EXPECT_TRUE(save_sort_mode(SortMode::Change));
  EXPECT_TRUE(save_chip_mode(next_chip_mode(ChipMode::Both)));
  EXPECT_TRUE(save_overlay(false));
  // Reads see the queued values before the writer saved them.
  EXPECT_EQ(load_stored_settings().sort, SortMode::Change);
  file::flush();
  // Lines come out sorted by key, not in the order of the saves. The = inside GC=F is stored as
  // \e, and get() below turns it back.
  EXPECT_EQ(read_store(),
            "tickora.chip=percent\ntickora.overlay=0\ntickora.sort=change\n"
            "tickora.symbols=SPY,GC\\eF\n");
  EXPECT_EQ(file::get(SYMBOLS_KEY), "SPY,GC=F");
  StoredSettings settings = load_stored_settings();
  EXPECT_EQ(settings.symbols, (SymbolList{"SPY", "GC=F"}));
  EXPECT_EQ(settings.sort, SortMode::Change);
  EXPECT_EQ(settings.chip, ChipMode::Percent);
  EXPECT_FALSE(settings.overlay);
  EXPECT_TRUE(save_symbols({}));
  EXPECT_TRUE(load_stored_settings().symbols.empty());
}

// Another program rewriting the store in place has just emptied it when the sort order is saved:
// the list, the chip mode and the data source read at start are written back beside it.
TEST_F(QuotePreferences, ASaveKeepsWhatWasReadWhenAnotherProgramEmptiedTheStore) {
  {
    std::ofstream(dir_ / "org.example.Quotes.store", std::ios::binary)
        << "tickora.chip=absolute\ntickora.demo=true\ntickora.symbols=SPY,GC\\eF\n";
  }
  // Both reads must come before the file is emptied: they are the source of the three extra lines
  // expected at the end.
  EXPECT_EQ(load_stored_settings().symbols, (SymbolList{"SPY", "GC=F"}));
  EXPECT_TRUE(DEMO_PREF.initial_value());
  std::ofstream(dir_ / "org.example.Quotes.store", std::ios::binary | std::ios::trunc).close();
  EXPECT_TRUE(save_sort_mode(SortMode::Name));
  file::flush();
  EXPECT_EQ(read_store(),
            "tickora.chip=absolute\ntickora.demo=true\ntickora.sort=name\n"
            "tickora.symbols=SPY,GC\\eF\n");
}

TEST(ChipModes, CycleThroughAllThreeAndBack) {
  ChipMode mode = ChipMode::Both;
  std::vector<std::string_view> words;
  // The mode advances before its word is recorded, so the starting mode, both, comes last.
  for (int i = 0; i < 3; ++i) {
    mode = next_chip_mode(mode);
    words.push_back(chip_word(mode));
  }
  EXPECT_EQ(words, (std::vector<std::string_view>{"percent", "absolute", "both"}));
  EXPECT_EQ(sort_word(SortMode::Name), "name");
  // No stored word gives Manual, the same result as the unknown word "Name" above.
  EXPECT_EQ(sort_mode_from_word(std::nullopt), SortMode::Manual);
  EXPECT_EQ(overlay_word(true), "1");
}

TEST(DataSourcePreferences, AreDeclaredWithoutOverrides) {
  EXPECT_EQ(DEMO_PREF.key(), "tickora.demo");
  EXPECT_FALSE(DEMO_PREF.default_value());
  EXPECT_EQ(DEMO_PREF.override_variable(), nullptr);
  EXPECT_EQ(PROXY_PREF.key(), "tickora.proxy");
  EXPECT_EQ(PROXY_PREF.default_value(), "");
  EXPECT_EQ(PROXY_PREF.override_variable(), nullptr);
}

}  // namespace
}  // namespace tickora::quotes
