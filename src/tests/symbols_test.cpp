#include "quotes/symbols.hpp"

#include <gtest/gtest.h>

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
