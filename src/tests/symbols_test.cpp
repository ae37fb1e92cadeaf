#include "quotes/symbols.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "lumo/base/log.hpp"

namespace tickora::quotes {
namespace {

TEST(SymbolList, ParsesTheSavedText) {
  struct Case {
    std::string_view text;
    SymbolList expected;
  };
  const Case cases[] = {
      {"SPY,,DIA,", {"SPY", "DIA"}},
      {" SPY,spy", {" SPY", "spy"}},
      {"XAUUSD,GC=F", {"GC=F", "GC=F"}},
      {"AAPL.US,.US,CL.F.US,cl.f,AAPL.us", {"AAPL", "", "CL.F", "cl.f", "AAPL.us"}},
      {"CL.F,XAGUSD,EURUSD", {"CL=F", "SI=F", "EURUSD=X"}},
      {"", {}},
      {",", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parse_symbol_list(c.text), c.expected);
  }
  EXPECT_EQ(join_symbols({"SPY", "GC=F"}), "SPY,GC=F");
  EXPECT_EQ(join_symbols({}), "");
}

// What the list can hold: at most 32 code points (not bytes), no ",", and no character that
// breaks or reorders the rows that show it.
TEST(SymbolList, StorableSymbolsAreShortAndPlain) {
  struct Case {
    std::string symbol;
    bool storable;
  };
  const Case cases[] = {
      {"SPY", true},
      {"GC=F", true},
      {"", true},  // what ".US" becomes: kept as the saved list has it
      {"B TC", true},
      {std::string(32, 'A'), true},
      {std::string(33, 'A'), false},
      {std::string(100000, 'A'), false},
      // 32 code points of two bytes each: 64 bytes, still short enough.
      {[] {
         std::string s;
         for (int i = 0; i < 32; ++i) s += "\u00c9";
         return s;
       }(),
       true},
      {"\u00c9" + std::string(32, 'A'), false},
      {"A,B", false},
      {"AB\nCD", false},                  // Cc: a line break
      {"AB\rCD", false},                  // Cc
      {"AB\tCD", false},                  // Cc
      {std::string("AB\0CD", 5), false},  // Cc: NUL
      {"AB\u0085CD", false},              // Cc: next line (C1)
      {"\u202eLIVE", false},              // Cf: right-to-left override
      {"EVIL\u200f", false},              // Cf: right-to-left mark
      {"\u2066SPY\u2069", false},         // Cf: isolates
      {"S\u200dPY", false},               // Cf: zero-width joiner
      {"AB\u2028CD", false},              // Zl: line separator
      {"AB\u2029CD", false},              // Zp: paragraph separator
      {"\u00e9TF", true},
      {"\u6307\u6570", true},        // Chinese letters
      {"\u0633\u0647\u0645", true},  // Arabic letters
      {"AB\xff", false},             // not UTF-8
      {"\xc3", false},               // a cut sequence
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.symbol.substr(0, 40)));
    EXPECT_EQ(storable_symbol(c.symbol), c.storable);
    EXPECT_EQ(with_symbol_added({"DIA"}, c.symbol).has_value(), c.storable);
  }
}

// A saved list that holds what could not be added now (a pasted text, a line break, a bidi
// override) opens with the other symbols; one warning names each dropped entry, escaped and cut
// short so that the log line itself stays one short line that reads as written.
TEST(SymbolList, ReadingDropsUnstorableEntriesAndSaysWhich) {
  const std::string pasted(100000, 'A');
  struct Case {
    const char* name;
    std::string text;
    SymbolList expected;
    std::string warned;  // empty: no warning
  };
  const Case cases[] = {
      {"a pasted text",
       "SPY," + pasted + ",TLT",
       {"SPY", "TLT"},
       "\"" + std::string(32, 'A') + "\"\u2026 (100000 bytes)"},
      {"controls",
       "AB\nCD,SPY,\u202eLIVE,EVIL\u200f",
       {"SPY"},
       "\"AB\\u{000a}CD\", \"\\u{202e}LIVE\", \"EVIL\\u{200f}\""},
      {"ill-formed and quoted",
       "A\xff"
       "B,Q\"\u2028",
       {},
       "\"A\\xffB\", \"Q\\\"\\u{2028}\""},
      // Checked as the symbol the item becomes: 35 characters with ".US" make 32.
      {"normalised first",
       std::string(32, 'B') + ".US," + std::string(33, 'C') + ".US",
       {std::string(32, 'B')},
       "\"" + std::string(32, 'C') + "\"\u2026 (33 bytes)"},
      {"nothing to drop", "SPY,,DIA,", {"SPY", "DIA"}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    lumo::log::Capture log(lumo::log::Level::Warn);
    EXPECT_EQ(parse_symbol_list(c.text), c.expected);
    const auto entries = log.entries();
    if (c.warned.empty()) {
      EXPECT_TRUE(entries.empty());
      continue;
    }
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].level, lumo::log::Level::Warn);
    EXPECT_EQ(entries[0].target, "tickora::quotes");
    EXPECT_TRUE(entries[0].message.ends_with(": " + c.warned)) << entries[0].message;
    EXPECT_LT(entries[0].message.size(), 400u);
  }
}

TEST(SymbolList, DisplayNamesComeFromThePresets) {
  EXPECT_EQ(display_name("BTC-USD"), "Bitcoin USD");
  EXPECT_EQ(display_name("btc-usd"), "btc-usd");
  EXPECT_EQ(display_name("GC=F"), "Gold Futures");
  EXPECT_EQ(default_symbols(), (SymbolList{"SPY", "DIA", "GC=F", "SI=F", "CL=F", "TLT"}));
}

TEST(SymbolList, EditsComputeTheNewList) {
  const SymbolList list{"SPY", "DIA", "SPY", "TLT"};
  EXPECT_EQ(with_symbol_added(list, "SPY"), std::nullopt);
  EXPECT_EQ(with_symbol_added(list, "spy"), (SymbolList{"SPY", "DIA", "SPY", "TLT", "spy"}));
  // The saved form is comma-separated: "A,B" would come back as two symbols.
  EXPECT_EQ(with_symbol_added(list, "A,B"), std::nullopt);
  EXPECT_EQ(with_symbol_removed(list, "SPY"), (SymbolList{"DIA", "TLT"}));
  EXPECT_EQ(with_symbol_removed(list, "IWM"), list);
  EXPECT_EQ(with_symbol_moved(list, 0, 3), (SymbolList{"DIA", "SPY", "TLT", "SPY"}));
  EXPECT_EQ(with_symbol_moved(list, 3, 0), (SymbolList{"TLT", "SPY", "DIA", "SPY"}));
  EXPECT_EQ(with_symbol_moved(list, 1, 1), list);
  EXPECT_EQ(with_symbol_moved(list, 4, 0), std::nullopt);
  EXPECT_EQ(with_symbol_moved(list, 0, 4), std::nullopt);
}

}  // namespace
}  // namespace tickora::quotes
