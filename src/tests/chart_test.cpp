/*
 * Feeds JSON chart documents to parse_chart and checks the quote, or the exact error text, that
 * comes back. Most tests are tables of small cases, with document() building the common envelope
 * around the columns and meta under test. The JSON reader has no entry of its own here: its
 * syntax, position and size rules are seen through the malformed-response text of parse_chart. To
 * measure memory, the global operator new is replaced for the whole program and adds to a
 * per-thread tally only while a flag is set. The date, moving average and error text helpers are
 * tested directly at the end.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <new>
#include <string>

#include "quotes/quote.hpp"

namespace {
// Heap bytes handed out on this thread while `t_counting` is set (see HeapUsePerRow below).
thread_local bool t_counting = false;
// Sum of the sizes asked for, never lowered by a delete, so it measures total allocation traffic
// and not peak use.
thread_local std::size_t t_bytes = 0;
}  // namespace

// The standard library's default array form forwards here, so vectors, strings and new[] are
// tallied alike.
void* operator new(std::size_t size) {
  // malloc(0) may return null, which the next line would take for exhausted memory, so a zero-size
  // request asks for one byte.
  void* p = std::malloc(size == 0 ? 1 : size);
  if (p == nullptr) throw std::bad_alloc();
  if (t_counting) t_bytes += size;
  return p;
}
// Replaced along with the throwing form so that its memory also comes from malloc and matches the
// free in the deletes below. It reports failure by returning null.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  if (t_counting) t_bytes += size;
  return std::malloc(size == 0 ? 1 : size);
}
// The counting operator new pairs with malloc, so operator delete frees.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* p) noexcept {
  std::free(p);
}
// The size is not needed: free finds the block by its pointer, and the tally counts requests only.
void operator delete(void* p, std::size_t) noexcept {
  std::free(p);
}
void operator delete(void* p, const std::nothrow_t&) noexcept {
  std::free(p);
}
#pragma GCC diagnostic pop

namespace tickora::quotes {
namespace {

// A small chart document; `columns` and `meta` are spliced in as JSON text.
std::string document(std::string_view timestamps, std::string_view columns, std::string_view meta) {
  // The arguments go in unchecked and unquoted, so each must be JSON text itself. A null error
  // lets the reader go on to the single result.
  return std::string(R"({"chart":{"error":null,"result":[{"meta":)") + std::string(meta) +
         R"(,"timestamp":)" + std::string(timestamps) + R"(,"indicators":{"quote":[)" +
         std::string(columns) + "]}}]}}";
}

TEST(ChartReader, ReadsRowsAndTheDayFigures) {
  auto quote = parse_chart(
      document("[0, 86400, 172800]",
               R"({"open":[1,2,3.5],"high":[5,6,7],"low":[0.5,1,1.5],"close":[10,11,12],)"
               R"("volume":[100,null,300]})",
               R"({"regularMarketPrice":12.5,"shortName":"Test Corp","regularMarketDayHigh":13})"),
      "TST");
  // ASSERT and not EXPECT, because dereferencing an expected that holds an error is undefined; the
  // test has to stop here.
  ASSERT_TRUE(quote.has_value()) << quote.error();
  EXPECT_EQ(quote->symbol, "TST");
  EXPECT_EQ(quote->name, "Test Corp");
  EXPECT_EQ(quote->closes, (std::vector<double>{10, 11, 12}));
  // A null volume reads as 0 and keeps its row, whereas a null close drops the row.
  EXPECT_EQ(quote->volumes, (std::vector<double>{100, 0, 300}));
  EXPECT_EQ(quote->dates, (std::vector<std::string>{"1970-01-01", "1970-01-02", "1970-01-03"}));
  EXPECT_EQ(quote->price, 12.5);
  // The meta gives no previous close, so it is the close of the last row but one: 11 out of 10,
  // 11, 12.
  EXPECT_EQ(quote->previous_close, 11);
  // The meta has no opening price either, so the last row of the open column supplies 3.5.
  EXPECT_EQ(quote->open, 3.5);
  EXPECT_EQ(quote->day_high, 13);  // meta first
  EXPECT_EQ(quote->day_low, 1.5);  // then the column at the last accepted row
  EXPECT_EQ(quote->day_volume, 300);
}

TEST(ChartReader, DropsUnusableRowsSoTheListsStayParallel) {
  struct Case {
    const char* name;
    std::string_view timestamps;
    std::string_view columns;
    std::vector<double> closes;
    std::vector<double> volumes;
    std::vector<std::string> dates;
  };
  // A row needs both a whole timestamp that fits 64 signed bits and a numeric close. In the fourth
  // case 0.5 is a fraction and 9223372036854775808 is 2^63, one past the largest value, so only -1
  // remains and its close 3 goes with 1969-12-31. When a row is dropped its volume goes too:
  // closes 1, null, 3 with volumes 7, 8, 9 leave 1, 3 and 7, 9.
  const Case cases[] = {
      {"null close in the middle",
       "[0,86400,172800]",
       R"({"close":[1,null,3],"volume":[7,8,9]})",
       {1, 3},
       {7, 9},
       {"1970-01-01", "1970-01-03"}},
      {"close column shorter",
       "[0,86400,172800]",
       R"({"close":[1,2],"volume":[7,8,9]})",
       {1, 2},
       {7, 8},
       {"1970-01-01", "1970-01-02"}},
      {"timestamps shorter", "[0]", R"({"close":[1,2,3]})", {1}, {0}, {"1970-01-01"}},
      {"fraction and huge timestamps rejected",
       "[0.5,9223372036854775808,-1]",
       R"({"close":[1,2,3]})",
       {3},
       {0},
       {"1969-12-31"}},
      {"no volume column",
       "[0,86400]",
       R"({"close":[1,2]})",
       {1, 2},
       {0, 0},
       {"1970-01-01", "1970-01-02"}},
      {"string close", "[0,86400]", R"({"close":["1",2]})", {2}, {0}, {"1970-01-02"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto quote = parse_chart(document(c.timestamps, c.columns, "{}"), "X");
    ASSERT_TRUE(quote.has_value()) << quote.error();
    EXPECT_EQ(quote->closes, c.closes);
    EXPECT_EQ(quote->volumes, c.volumes);
    EXPECT_EQ(quote->dates, c.dates);
  }
}

TEST(ChartReader, FallsBackWhereFieldsAreMissing) {
  struct Case {
    const char* name;
    std::string_view columns;
    std::string_view meta;
    double price, previous_close;
    std::string name_text;
    double day_volume;
  };
  // With one row there is no earlier close, so the previous close is chartPreviousClose, or else
  // the price: the second case expects 6, the market price, and not the close 5. An empty
  // shortName still counts as a text, so longName is not consulted and the name comes from the
  // symbol; a shortName of another type is passed over.
  const Case cases[] = {
      {"one row with chartPreviousClose", R"({"close":[5]})", R"({"chartPreviousClose":4})", 5, 4,
       "SPDR S&P 500 ETF", 0},
      {"one row without it", R"({"close":[5]})", R"({"regularMarketPrice":6})", 6, 6,
       "SPDR S&P 500 ETF", 0},
      {"empty shortName ignores longName", R"({"close":[5]})",
       R"({"shortName":"","longName":"Long"})", 5, 5, "SPDR S&P 500 ETF", 0},
      {"longName when shortName is not a text", R"({"close":[5]})",
       R"({"shortName":3,"longName":"Long"})", 5, 5, "Long", 0},
      {"meta not an object", R"({"close":[5],"volume":[9]})", "[1]", 5, 5, "SPDR S&P 500 ETF", 9},
      {"meta volume wins", R"({"close":[5],"volume":[9]})", R"({"regularMarketVolume":1e3})", 5, 5,
       "SPDR S&P 500 ETF", 1000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto quote = parse_chart(document("[0]", c.columns, c.meta), "SPY");
    ASSERT_TRUE(quote.has_value()) << quote.error();
    EXPECT_EQ(quote->price, c.price);
    EXPECT_EQ(quote->previous_close, c.previous_close);
    EXPECT_EQ(quote->name, c.name_text);
    EXPECT_EQ(quote->day_volume, c.day_volume);
    // No case has an open column or an opening price in its meta, so the figure stays 0.
    EXPECT_EQ(quote->open, 0);
  }
}

// Names and error texts from the data source lose their bidirectional controls (escaped or raw in
// the document), so that none of them can turn the row that shows them around; every other
// character stays, the name falls back to the symbol's when nothing else is left.
TEST(ChartReader, DropsBidiControlsFromTheSourcesTexts) {
  struct Case {
    const char* name;
    std::string short_name;  // JSON text, quotes included
    std::string shown;
  };
  const Case cases[] = {
      {"right-to-left override", R"("\u202EApple Inc.")", "Apple Inc."},
      {"every embedding and override", R"("\u202Aa\u202Bb\u202Cc\u202Dd\u202Ee")", "abcde"},
      {"every isolate", R"("\u2066x\u2067y\u2068z\u2069")", "xyz"},
      {"marks", R"("\u200Eab\u200Fcd\u061C")", "abcd"},
      {"raw UTF-8 override", "\"Acme\xE2\x80\xAE 42\"", "Acme 42"},
      {"Arabic and Hebrew letters stay", "\"\u0634\u0631\u0643\u0629 \u05D0\"",
       "\u0634\u0631\u0643\u0629 \u05D0"},
      {"neighbours of the controls stay", R"("\u2065\u202F\u2029")", "\u2065\u202F\u2029"},
      {"only controls", R"("\u202E\u2066")", "SPDR S&P 500 ETF"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto quote = parse_chart(
        document("[0]", R"({"close":[5]})", "{\"shortName\":" + c.short_name + "}"), "SPY");
    ASSERT_TRUE(quote.has_value()) << quote.error();
    EXPECT_EQ(quote->name, c.shown);
  }
  // The error description takes a different path from the name, so its stripping is checked
  // separately.
  auto failed =
      parse_chart(R"({"chart":{"error":{"description":"\u202Edilav ton"},"result":[]}})", "SPY");
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error(), "SPY: dilav ton");
}

TEST(ChartReader, ReportsTheDocumentErrors) {
  struct Case {
    std::string_view body;
    std::string_view expected;
  };
  // Well-formed JSON of the wrong shape gets the unknown-symbol text, as does an error whose
  // description is not a text. Only broken JSON reports a position: in "{} {}" the second brace is
  // the fourth character, and an empty body gives column 0 because nothing was read.
  const Case cases[] = {
      {R"({"chart":{"error":{"description":"No data found"},"result":[]}})", "GC=F: No data found"},
      {R"({"chart":{"error":null,"result":null}})", "GC=F: no data (unknown symbol?)"},
      {R"({"chart":{"result":[]}})", "GC=F: no data (unknown symbol?)"},
      {R"({"chart":{"result":[{"meta":{"regularMarketPrice":1}}]}})",
       "GC=F: no data (unknown symbol?)"},
      {R"({"chart":{"error":{"description":5},"result":{}}})", "GC=F: no data (unknown symbol?)"},
      {"[]", "GC=F: no data (unknown symbol?)"},
      {"<html>", "GC=F: malformed response (expected value at line 1 column 1)"},
      {"", "GC=F: malformed response (EOF while parsing a value at line 1 column 0)"},
      {"{} {}", "GC=F: malformed response (trailing characters at line 1 column 4)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    auto quote = parse_chart(c.body, "GC=F");
    ASSERT_FALSE(quote.has_value());
    EXPECT_EQ(quote.error(), c.expected);
  }
}

TEST(JsonReader, NamesEachProblem) {
  struct Case {
    std::string_view text;
    std::string_view problem;
  };
  // Input that stops too early is told apart from input that goes wrong: "tru" could still become
  // true and reports EOF, while "nul1" has a wrong character and reports an identifier. 1e400 is
  // well formed but exceeds the range of a double.
  const Case cases[] = {
      {"[1,2", "EOF while parsing a list"},
      {"[", "EOF while parsing a list"},
      {"{\"a\":1", "EOF while parsing an object"},
      {"{\"a\"", "EOF while parsing an object"},
      {"\"abc", "EOF while parsing a string"},
      {"[1,", "EOF while parsing a value"},
      {"-", "EOF while parsing a value"},
      {"tru", "EOF while parsing a value"},
      {"{\"a\" 1}", "expected `:`"},
      {"[1 2]", "expected `,` or `]`"},
      {"{\"a\":1 \"b\":2}", "expected `,` or `}`"},
      {"nul1", "expected ident"},
      {"?", "expected value"},
      {"\"\\x\"", "invalid escape"},
      {"\"\\u12G4\"", "invalid escape"},
      {"01", "invalid number"},
      {"-a", "invalid number"},
      {"1.e5", "invalid number"},
      {"1e+", "EOF while parsing a value"},
      {"1e400", "number out of range"},
      {"\"a\nb\"", "control character (\\u0000-\\u001F) found while parsing a string"},
      {"{1:2}", "key must be a string"},
      {"{\"a\":1,2}", "key must be a string"},
      {"\"\\uDC00\"", "lone leading surrogate in hex escape"},
      {"\"\\uD800\\u0041\"", "lone leading surrogate in hex escape"},
      {"\"\\uD800x\"", "unexpected end of hex escape"},
      {"[1,]", "trailing comma"},
      {"{\"a\":1,}", "trailing comma"},
      {"1 x", "trailing characters"},
      {"\"\\u12", "EOF while parsing a string"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto quote = parse_chart(c.text, "S");
    ASSERT_FALSE(quote.has_value());
    // The prefix ends before the numbers, so this table fixes the wording only; positions are
    // pinned by the other tests.
    const std::string prefix = "S: malformed response (" + std::string(c.problem) + " at line ";
    EXPECT_TRUE(quote.error().starts_with(prefix)) << quote.error();
  }
}

TEST(JsonReader, CountsLinesAndLimitsNesting) {
  // Columns restart after the newline: two spaces, seven characters for the quoted key, a colon
  // and a space put the question mark at column 12.
  EXPECT_EQ(parse_chart("{\n  \"chart\": ?", "S").error(),
            "S: malformed response (expected value at line 2 column 12)");
  // 128 levels are accepted and then fail only for not being a chart; the 129th bracket is refused
  // where it stands.
  const std::string deep_ok = std::string(128, '[') + std::string(128, ']');
  EXPECT_EQ(parse_chart(deep_ok, "S").error(), "S: no data (unknown symbol?)");
  const std::string too_deep = std::string(129, '[') + std::string(129, ']');
  EXPECT_EQ(parse_chart(too_deep, "S").error(),
            "S: malformed response (recursion limit exceeded at line 1 column 129)");
}

TEST(JsonReader, DocumentsPastEightMebibytesAreRefusedUnread) {
  // Valid JSON either way: the bound alone decides.
  std::string at_limit = "{}" + std::string((std::size_t{8} << 20) - 2, ' ');
  // Two braces and 8388606 spaces make exactly 8388608 bytes, so the limit itself is still
  // allowed.
  EXPECT_EQ(parse_chart(at_limit, "S").error(), "S: no data (unknown symbol?)");
  at_limit += ' ';
  EXPECT_EQ(parse_chart(at_limit, "S").error(),
            "S: malformed response (document larger than 8 MiB)");
}

TEST(JsonReader, ReadsEscapesNumbersAndRepeatedKeys) {
  auto quote = parse_chart(
      R"({"chart":{"result":[{"meta":{"shortName":"A\u00e9\ud83d\ude00\"\/\n","shortName":"B\u00e9\ud83d\ude00\"\/\n"},)"
      R"("timestamp":[1782950400,-86401],"indicators":{"quote":[{"close":[1E2,-0.5e-1]}]}}]}})",
      "S");
  ASSERT_TRUE(quote.has_value()) << quote.error();
  EXPECT_EQ(quote->name, "B\xc3\xa9\xf0\x9f\x98\x80\"/\n");
  EXPECT_EQ(quote->closes, (std::vector<double>{100, -0.05}));
  // -86401 is one second before the start of 1969-12-31, so it belongs to 1969-12-30; rounding
  // toward zero would give the day after. The rows also keep the document's order though the
  // timestamps fall.
  EXPECT_EQ(quote->dates, (std::vector<std::string>{"2026-07-02", "1969-12-30"}));
}

// A chart of `rows` daily rows, every column filled.
std::string chart_of(int rows) {
  std::string stamps = "[", columns = "{";
  std::string open, close, volume;
  for (int i = 0; i < rows; ++i) {
    const char* sep = i == 0 ? "" : ",";
    // 64-bit arithmetic is needed: at 20000 rows the last stamp is 3427913600, beyond a 32-bit
    // int. The stamps keep ten digits, the prices three before the point and the volumes seven, so
    // the text per row has the same length in short and long charts.
    stamps += sep + std::to_string(std::int64_t{1700000000} + std::int64_t{i} * 86400);
    open += sep + std::to_string(400 + i % 50) + ".25";
    close += sep + std::to_string(401 + i % 50) + ".75";
    volume += sep + std::to_string(1000000 + i);
  }
  stamps += "]";
  columns += R"("open":[)" + open + R"(],"high":[)" + close + R"(],"low":[)" + open +
             R"(],"close":[)" + close + R"(],"volume":[)" + volume + "]}";
  return document(stamps, columns, R"({"shortName":"Test"})");
}

// Heap bytes per row that reading a chart asks for, the quote's own lists included.
double heap_bytes_per_row(int rows) {
  // Built before counting starts, so the document text itself is not charged to the reader.
  const std::string text = chart_of(rows);
  t_bytes = 0;
  t_counting = true;
  auto quote = parse_chart(text, "TST");
  // Counting stops before the expectations, whose own allocations would otherwise be added.
  t_counting = false;
  EXPECT_TRUE(quote.has_value());
  // ASSERT cannot be used in a function that returns a value, so the check is recorded above and
  // the access is guarded here.
  if (quote) {
    EXPECT_EQ(quote->closes.size(), static_cast<std::size_t>(rows));
  }
  return static_cast<double>(t_bytes) / rows;
}

// The document is held once, compactly (six values a row), and nothing per row grows with the
// document: the figure is the same for a short and a long chart.
TEST(ChartReader, HeapUsePerRowIsSmallAndFlat) {
  const double short_chart = heap_bytes_per_row(1000);
  const double long_chart = heap_bytes_per_row(20000);
  EXPECT_LT(short_chart, 400);
  EXPECT_LT(long_chart, 400);
  // The slack leaves room for list capacities that grow in steps. A cost per row proportional to
  // the document would be about 20 times higher in the long chart.
  EXPECT_LT(long_chart, short_chart * 1.25);
}

TEST(ChartDates, FloorsNegativeTimestamps) {
  struct Case {
    std::int64_t seconds;
    std::string_view date;
  };
  // -1 must fall on the day before the epoch. The other values cover a leap day in a century year
  // and the first second of year 1 and last second of year 9999.
  const Case cases[] = {
      {0, "1970-01-01"},         {-1, "1969-12-31"},           {1782950400, "2026-07-02"},
      {951782400, "2000-02-29"}, {-62135596800, "0001-01-01"}, {253402300799, "9999-12-31"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.seconds);
    EXPECT_EQ(utc_date(c.seconds), c.date);
  }
}

TEST(MovingAverage, KeepsARunningSum) {
  // Entries before the window is full have no value. The first average is (1+2+3)/3 = 2; the next
  // adds 4 and drops 1, giving 9/3 = 3.
  auto avg = moving_average({1, 2, 3, 4, 5}, 3);
  ASSERT_EQ(avg.size(), 5u);
  EXPECT_FALSE(avg[0].has_value());
  EXPECT_FALSE(avg[1].has_value());
  EXPECT_DOUBLE_EQ(*avg[2], 2);
  EXPECT_DOUBLE_EQ(*avg[3], 3);
  EXPECT_DOUBLE_EQ(*avg[4], 4);
  for (const auto& v : moving_average({1, 2}, 5)) EXPECT_FALSE(v.has_value());
  auto same = moving_average({7, 8}, 1);
  // Comparing the optional with a number also fails when it is empty, so no separate check is
  // needed.
  EXPECT_EQ(same[0], 7);
  EXPECT_EQ(same[1], 8);
}

TEST(QuoteErrorText, DebugFormQuotesAndEscapes) {
  QuoteError error{"SPY: bad \"doc\"\n"};
  EXPECT_EQ(error.text(), "SPY: bad \"doc\"\n");
  EXPECT_EQ(error.debug(), "QuoteError(\"SPY: bad \\\"doc\\\"\\n\")");
  QuoteError controls{std::string("a\0\x01\xC2\x85\xFF", 6)};
  EXPECT_EQ(controls.debug(), R"(QuoteError("a\0\u{1}\u{85}\xff"))");
}

}  // namespace
}  // namespace tickora::quotes
