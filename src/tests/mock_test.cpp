/*
 * Pins the generated market data that stands in for live quotes, and the two ways it is served. A
 * symbol's text seeds the generator, the resulting series is written out as a chart document, and
 * parse_chart reads that document back, so the same symbol must give the same figures on each run.
 * The request checks cover how a chart URL is matched and turned back into the symbol text that
 * the generator gets. The demo checks read documents through a lookup function or from the bundled
 * folder, and those files must equal the generator's present output.
 */
#include "quotes/mock.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string_view>

#include "lumo/l10n/locale.hpp"
#include "lumo/l10n/message.hpp"
#include "lumo/testing/isolated.hpp"
#include "quotes/request.hpp"
#include "quotes/symbols.hpp"
#include "res/locales.hpp"

namespace tickora::quotes {
namespace {

TEST(MockData, MatchesTheGoldenValues) {
  // The seed is the FNV-1a hash of the symbol's bytes, so a changed hash or a changed generator
  // step both show up in this one state.
  MockRng rng(fnv1a64("AAPL"));
  rng.draw();
  EXPECT_EQ(rng.state(), 0x8d2452d1b00255feULL);

  SyntheticSeries aapl = synthetic_series("AAPL");
  EXPECT_DOUBLE_EQ(aapl.base, 413.11);
  EXPECT_DOUBLE_EQ(aapl.closes.front(), 413.84);
  EXPECT_EQ(aapl.volumes.front(), 9595198);

  SyntheticSeries spy = synthetic_series("SPY");
  EXPECT_EQ(spy.base, 630);
  // 441 is 0.7 of the base 630; the next symbol's 2.1 is the same share of its base 3, and there
  // the minimum takes over.
  EXPECT_EQ(spy.step_width, 441u);

  SyntheticSeries gas = synthetic_series("NG=F");
  EXPECT_EQ(gas.base, 3);
  EXPECT_EQ(gas.step_width, 5u);  // round(2.1) = 2, raised to 5
  for (double close : gas.closes) EXPECT_GE(close, 0.15);

  EXPECT_DOUBLE_EQ(synthetic_series("").base, 79.8);
  EXPECT_EQ(fnv1a64(""), 0xcbf29ce484222325ULL);
}

TEST(MockData, SeriesStaysInWholeCentsAndTheDayFiguresFollowTheRules) {
  for (std::string_view symbol : {"AAPL", "BTC-USD", "EURUSD=X", "ZZZ"}) {
    SCOPED_TRACE(symbol);
    SyntheticSeries s = synthetic_series(symbol);
    ASSERT_EQ(s.closes.size(), 500u);
    ASSERT_EQ(s.volumes.size(), 500u);
    // Rounding to cents and back must give the same double, so a close that carries a fraction of
    // a cent fails here.
    for (double close : s.closes) EXPECT_DOUBLE_EQ(close, std::round(close * 100) / 100);
    for (double volume : s.volumes) {
      EXPECT_GE(volume, 500000);
      EXPECT_LT(volume, 10000000);
    }
    EXPECT_GE(s.open, 1);
    // The day's range has to enclose both the last close and the open, whichever of the two is
    // higher.
    EXPECT_GE(s.high, std::max(s.closes.back(), s.open));
    EXPECT_LE(s.low, std::min(s.closes.back(), s.open));
    EXPECT_GE(s.low, 0.5);
    // 1782950400 is midnight UTC on 2026-07-02. Counting back 500 days and 1 day gives 2025-02-17
    // and 2026-07-01, which leaves one calendar day for each of the 500 closes, weekends included.
    EXPECT_EQ(s.timestamps.front(), 1782950400 - 500 * 86400);
    EXPECT_EQ(s.timestamps.back(), 1782950400 - 86400);
  }
}

TEST(MockData, DocumentReadsBackAsTheGeneratedQuote) {
  const std::string doc = synthetic_chart_json("GC=F");
  EXPECT_EQ(doc, synthetic_chart_json("GC=F"));
  // The exact prefix fixes the key order ("error" before "result") and the compact form, on which
  // the byte comparison with the bundled files also depends.
  EXPECT_TRUE(
      doc.starts_with(R"({"chart":{"error":null,"result":[{"indicators":{"quote":[{"close":[)"));
  EXPECT_EQ(doc.find(' '), doc.find("Gold Futures") + 4);  // the only blank is inside the name
  EXPECT_GT(doc.size(), 20000u);

  SyntheticSeries s = synthetic_series("GC=F");
  auto quote = parse_chart(doc, "GC=F");
  ASSERT_TRUE(quote.has_value()) << quote.error();
  // Compared exactly, not within a tolerance: the decimal text must read back as the very same
  // doubles.
  EXPECT_EQ(quote->closes, s.closes);
  EXPECT_EQ(quote->volumes, s.volumes);
  EXPECT_EQ(quote->dates.front(), "2025-02-17");
  EXPECT_EQ(quote->dates.back(), "2026-07-01");
  // The last close doubles as the current price, and the one before it as the previous close.
  EXPECT_EQ(quote->price, s.closes[499]);
  EXPECT_EQ(quote->previous_close, s.closes[498]);
  EXPECT_EQ(quote->open, s.open);
  EXPECT_EQ(quote->day_high, s.high);
  EXPECT_EQ(quote->day_low, s.low);
  EXPECT_EQ(quote->day_volume, s.day_volume);
  EXPECT_EQ(quote->name, "Gold Futures");
}

TEST(MockData, FloatsAreShortestWithAFractionPart) {
  struct Case {
    double value;
    std::string_view text;
  };
  // Whole values keep ".0", and large ones such as 10000000 stay in plain digits without an
  // exponent.
  const Case cases[] = {{1234567, "1234567.0"}, {532.5, "532.5"},   {0.1, "0.1"},
                        {100000, "100000.0"},   {413.84, "413.84"}, {10000000, "10000000.0"}};
  for (const Case& c : cases) EXPECT_EQ(json_float(c.value), c.text);
}

TEST(MockRequests, MatchChartUrlsAndRecoverTheSymbol) {
  const std::string base(CHART_BASE);
  EXPECT_TRUE(mock_chart_matches("GET", chart_url("SPY")));
  EXPECT_FALSE(mock_chart_matches("POST", chart_url("SPY")));
  EXPECT_FALSE(mock_chart_matches("GET", "https://example.com/v8/finance/chart/SPY"));
  EXPECT_FALSE(mock_chart_matches("GET", base.substr(0, base.size() - 1)));

  struct Case {
    std::string url;
    std::string_view symbol;
  };
  // Upper-case %3D, %5E and %2F are undone while %20 stays. The query is cut off at "?", and a URL
  // outside the chart base gives an empty symbol.
  const Case cases[] = {
      {base + "GC%3DF?range=2y&interval=1d", "GC=F"},
      {base + "GC%3dF?range=2y", "GC%3dF"},  // lower-case escapes are not undone
      {base + "%5EGSPC%2FX", "^GSPC/X"},
      {chart_url("A B"), "A%20B"},
      {"https://elsewhere/x?y", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(mock_symbol_from_url(c.url), c.symbol);
  }
  // The document is generated for the still-encoded text, so its name is that text.
  auto quote = parse_chart(synthetic_chart_json(mock_symbol_from_url(chart_url("A B"))), "A B");
  ASSERT_TRUE(quote.has_value());
  EXPECT_EQ(quote->name, "A%20B");
  EXPECT_EQ(quote->symbol, "A B");
}

TEST(MockRequests, BodyIsCutIntoChunks) {
  const std::string body(40000, 'x');
  auto chunks = mock_body_chunks(body);
  // 40000 bytes split into 16384 + 16384 + 7232; an empty body gives no chunk at all, not one
  // empty chunk.
  ASSERT_EQ(chunks.size(), 3u);
  EXPECT_EQ(chunks[0].size(), 16384u);
  EXPECT_EQ(chunks[2].size(), 40000u - 2 * 16384u);
  EXPECT_TRUE(mock_body_chunks("").empty());
}

TEST(DemoData, AssetNamesReplaceEveryOtherCharacter) {
  struct Case {
    std::string_view symbol;
    std::string_view name;
  };
  // Replacement goes by character, not by byte: the two-byte "é" becomes a single "_". Dots and
  // slashes are replaced too, so "../x" turns into a plain file name.
  const Case cases[] = {
      {"GC=F", "GC_F.json"}, {"EURUSD=X", "EURUSD_X.json"},     {"BTC-USD", "BTC-USD.json"},
      {"../x", "___x.json"}, {"\xc3\xa9t\xc3\xa9", "_t_.json"}, {"", ".json"}};
  for (const Case& c : cases) EXPECT_EQ(demo_asset_name(c.symbol), c.name);
  EXPECT_EQ(demo_asset_path("GC=F"), "demo/GC_F.json");
}

TEST(DemoData, ReadsThroughTheChartReaderOrNamesWhatIsMissing) {
  // std::less<> lets the reader look up a string_view without building a std::string first.
  std::map<std::string, std::string, std::less<>> assets{
      {"demo/SPY.json", synthetic_chart_json("SPY")},
      {"demo/IWM.json", "{\"chart\":{\"error\":{\"description\":\"broken\"}}}"},
      {"demo/bad.json", "\xff{"}};
  AssetReader reader = [&](std::string_view path) -> std::optional<std::string> {
    auto it = assets.find(path);
    if (it == assets.end()) return std::nullopt;
    return it->second;
  };
  auto spy = read_demo_quote("SPY", reader);
  ASSERT_TRUE(spy.has_value());
  EXPECT_EQ(spy->closes.size(), 500u);
  // An error described inside the document is passed on with the symbol in front.
  EXPECT_EQ(read_demo_quote("IWM", reader).error(), "IWM: broken");
  EXPECT_EQ(read_demo_quote("GC=F", reader).error(),
            "GC_F.json: the bundled demo data is missing from this build");
  // Bytes that are not UTF-8 are replaced before parsing.
  EXPECT_EQ(read_demo_quote("bad", reader).error(),
            "bad: malformed response (expected value at line 1 column 1)");
}

// A symbol of the person's own while the demo data is chosen: the error names it and says, in the
// interface language of the moment, that no demo data comes with it. The symbol is isolated, so
// that it keeps its place in a right-to-left sentence.
TEST(DemoData, ASymbolWithoutDemoDataIsToldInTheInterfaceLanguage) {
  struct Case {
    const char* locale;
    const char* text;
  };
  const Case cases[] = {
      {"en", "AAPL: no demo data is bundled for this symbol"},
      {"fr", "AAPL\u202F: aucune donnée de démonstration n’est fournie pour ce symbole"},
      {"ar", "AAPL: لا توجد بيانات عرض مضمّنة لهذا الرمز"},
      {"zh-CN", "AAPL：未内置此代码的演示数据"},
  };
  const AssetReader none = [](std::string_view) { return std::optional<std::string>(); };
  lumo::testing::isolated([&] {
    res::locales::install();
    for (const Case& c : cases) {
      SCOPED_TRACE(c.locale);
      lumo::l10n::set_current_locale(c.locale);
      const auto result = read_demo_quote("AAPL", none);
      ASSERT_FALSE(result.has_value());
      // The isolates are stripped so that the table can hold plain sentences; the next check then
      // makes sure they really surround the symbol.
      EXPECT_EQ(lumo::l10n::strip_bidi_isolates(result.error()), c.text);
      EXPECT_TRUE(result.error().starts_with("\u2068AAPL\u2069"));
    }
  });
}

TEST(DemoData, BundledFilesAreTheGeneratedDocuments) {
  const std::filesystem::path folder = TICKORA_DEMO_DIR;
  for (const Preset& preset : PRESETS) {
    SCOPED_TRACE(preset.symbol);
    // Binary mode keeps line endings untouched for the byte comparison.
    std::ifstream in(folder / demo_asset_name(preset.symbol), std::ios::binary);
    ASSERT_TRUE(in.good());
    std::stringstream text;
    text << in.rdbuf();
    // Each file is the document plus one final newline, which the chart reader must accept below.
    // A change to the generator's output therefore means writing these files again.
    EXPECT_EQ(text.str(), synthetic_chart_json(preset.symbol) + "\n");
    auto quote = parse_chart(text.str(), preset.symbol);
    ASSERT_TRUE(quote.has_value()) << quote.error();
    EXPECT_EQ(quote->name, preset.name);
    EXPECT_EQ(quote->closes.size(), 500u);
  }
}

}  // namespace
}  // namespace tickora::quotes
