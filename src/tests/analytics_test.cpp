/*
 * Pins the quote calculations to hand-worked numbers: symbol orders, day changes, breadth, risk
 * and return, histograms, correlations, monthly returns and price buckets. The ordering and
 * breadth cases feed their functions through a table-backed lookup, in which a missing symbol
 * stands for one without data. Two cases check against a second calculation instead: a replayed
 * stable sort that counts comparisons, and a plain two-pass correlation. Much of the rest fixes
 * the edge rules for zero, NaN, infinite, short and mismatched input.
 */
#include "quotes/analytics.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <optional>
#include <span>
#include <vector>

#include "quotes/quote.hpp"

namespace tickora::quotes {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// A change lookup over a fixed table; symbols not in it are not loaded.
ChangeLookup changes(std::map<std::string, double, std::less<>> table, int* calls = nullptr) {
  // The lookup owns its table but only points at the counter, so the counter must outlive it.
  return [table = std::move(table), calls](std::string_view symbol) -> std::optional<double> {
    if (calls) ++*calls;
    auto it = table.find(symbol);
    if (it == table.end()) return std::nullopt;
    return it->second;
  };
}

TEST(WatchlistOrder, ChangeOrderPutsLoadedSymbolsFirst) {
  // ZZZ and EEE have no change. They stand in that order here but come out as EEE, ZZZ, which
  // shows that symbols without data are ordered by name and not by manual position.
  const SymbolList manual{"AAA", "ZZZ", "CCC", "DDD", "EEE"};
  const std::map<std::string, double, std::less<>> table{{"AAA", 1.5}, {"CCC", 3}, {"DDD", -2}};
  int calls = 0;
  auto lookup = changes(table, &calls);
  EXPECT_EQ(sorted_symbols(manual, SortMode::Change, lookup),
            (SymbolList{"CCC", "AAA", "DDD", "EEE", "ZZZ"}));
  // Keys are looked up afresh at each comparison, never cached: exactly two lookups for every
  // comparison that a stable sort of this list makes (a cache would make one per symbol).
  int comparisons = 0;
  // The replay must start from the same order, since the number of comparisons depends on the
  // input. Its lookup has no counter, so calls keeps the count of the sort under test.
  SymbolList replay = manual;
  auto plain = changes(table);
  std::ranges::stable_sort(replay, [&](const std::string& a, const std::string& b) {
    ++comparisons;
    return change_before(a, plain(a), b, plain(b));
  });
  EXPECT_EQ(calls, 2 * comparisons);
  // Equal changes keep their manual order; a zero change sorts among the zeros.
  EXPECT_EQ(
      sorted_symbols({"B", "A", "C"}, SortMode::Change, changes({{"A", 0}, {"B", 0}, {"C", 1}})),
      (SymbolList{"C", "B", "A"}));
  // A key that is not a number sorts with the symbols without data.
  EXPECT_EQ(sorted_symbols({"N", "M", "X"}, SortMode::Change, changes({{"N", kNaN}, {"X", -1}})),
            (SymbolList{"X", "M", "N"}));
}

TEST(WatchlistOrder, NameAndManualOrders) {
  // Names compare byte by byte: DI comes before DIA as its prefix, and lower-case dia comes after
  // all the capitals.
  const SymbolList list{"GC=F", "EURUSD=X", "dia", "DIA", "BTC-USD", "CL=F", "DI"};
  EXPECT_EQ(sorted_symbols(list, SortMode::Name, changes({})),
            (SymbolList{"BTC-USD", "CL=F", "DI", "DIA", "EURUSD=X", "GC=F", "dia"}));
  // The manual order keeps duplicates and ignores the changes, even though A has one.
  const SymbolList dupes{"B", "A", "B"};
  EXPECT_EQ(sorted_symbols(dupes, SortMode::Manual, changes({{"A", 5}})), dupes);
  // As a signed char 0xC3 would be -61 and sort before 0x7F (127); as a byte it is 195 and sorts
  // after it.
  EXPECT_TRUE(change_before("\x7f", std::nullopt, "\xc3\xa9", std::nullopt));  // unsigned bytes
}

TEST(WatchlistOrder, ChangePercentTreatsAZeroPreviousCloseAsNoChange) {
  EXPECT_DOUBLE_EQ(change_percent(101, 100), 1);
  EXPECT_EQ(change_percent(5, 0), 0);
}

// The day's change behind the chip, the detail header, a row's accessible name and the rise and
// fall colours: one zero rule (no previous close, no percentage) and one rise rule (zero rises, a
// change that is not a number falls).
TEST(WatchlistOrder, DayChangeHasOneZeroRuleAndOneRiseRule) {
  struct Case {
    double price, previous;
    double amount, percent;
    bool rise;
  };
  // The rows on a previous close of 0 show that the rise follows the amount: 5 and -5 both have a
  // percentage of 0, yet one rises and the other falls.
  const Case cases[] = {
      {101, 100, 1, 1, true},         {99, 100, -1, -1, false},
      {100, 100, 0, 0, true},         {5, 0, 5, 0, true},
      {-5, 0, -5, 0, false},          {0, 0, 0, 0, true},
      {kNaN, 100, kNaN, kNaN, false}, {kInf, 100, kInf, kInf, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.price << " on " << c.previous);
    Quote quote;
    quote.price = c.price;
    quote.previous_close = c.previous;
    const DayChange change = day_change(quote);
    // NaN equals nothing, itself included, so an equality check would fail on a correct result.
    if (std::isnan(c.amount)) {
      EXPECT_TRUE(std::isnan(change.amount));
      EXPECT_TRUE(std::isnan(change.percent));
    } else {
      EXPECT_DOUBLE_EQ(change.amount, c.amount);
      EXPECT_DOUBLE_EQ(change.percent, c.percent);
    }
    EXPECT_EQ(change.rise(), c.rise);
  }
}

TEST(MarketBreadth, CountsAndPicksBestAndWorst) {
  // GC=F has no change and counts on neither side, so the totals are 1 and 1.
  auto breadth = market_breadth({"SPY", "DIA", "GC=F"}, changes({{"SPY", 1.0}, {"DIA", -0.5}}));
  EXPECT_EQ(breadth, (Breadth{"SPY", 1.0, "DIA", -0.5, 1, 1}));

  // A and B tie at 2 and the earlier one is best. C's zero counts as advancing, which makes 3.
  auto ties = market_breadth({"A", "B", "C"}, changes({{"A", 2}, {"B", 2}, {"C", 0}}));
  EXPECT_EQ(ties, (Breadth{"A", 2, "C", 0, 3, 0}));
  // Only Y is loaded, so it is both best and worst.
  auto single = market_breadth({"X", "Y"}, changes({{"Y", -3}}));
  EXPECT_EQ(single, (Breadth{"Y", -3, "Y", -3, 0, 1}));
  auto nan = market_breadth({"X"}, changes({{"X", kNaN}}));
  EXPECT_EQ(nan->declining, 1u);
  EXPECT_EQ(market_breadth({"X"}, changes({})), std::nullopt);
}

TEST(DailyMoves, OneMovePerPair) {
  auto moves = daily_moves_pct(std::vector<double>{100, 110, 99});
  ASSERT_EQ(moves.size(), 2u);
  EXPECT_NEAR(moves[0], 10, 1e-12);
  EXPECT_NEAR(moves[1], -10, 1e-12);
  // A previous close of zero or below gives 0: 0 to 5 and -1 to 3 both do. From 5 to -1 is -6 / 5,
  // or -120.
  EXPECT_EQ(daily_moves_pct(std::vector<double>{0, 5, -1, 3}), (std::vector<double>{0, -120, 0}));
  EXPECT_TRUE(daily_moves_pct(std::vector<double>{1}).empty());
}

TEST(RiskReturn, WorkedNumbers) {
  struct Case {
    std::vector<double> closes;
    double annual_return;
    double volatility;
  };
  // Growth is raised to 252 over the number of moves. 1.0201 over two moves gives 1.0201^126,
  // about 12.274, so 1127.40 percent; equal moves have no volatility. 1.05 over three moves gives
  // 1.05^84, about 60.242. Its moves of 2, -0.98 and 3.96 percent have a sample deviation (divisor
  // 2, not 3) of about 2.488, and times the root of 252 that is 39.49.
  const Case cases[] = {
      {{100, 101, 102.01}, 1127.40, 0},
      {{100, 102, 101, 105}, 5924.22, 39.49},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.closes.size());
    auto rr = risk_return(c.closes);
    ASSERT_TRUE(rr.has_value());
    EXPECT_NEAR(rr->annual_return, c.annual_return, 0.005);
    EXPECT_NEAR(rr->annual_volatility, c.volatility, 0.005);
  }
  // One move is too few for a deviation. The next list has two moves and is refused for its zero
  // first close, which leaves no growth ratio.
  EXPECT_EQ(risk_return(std::vector<double>{100, 101}), std::nullopt);
  EXPECT_EQ(risk_return(std::vector<double>{0, 1, 2}), std::nullopt);
  EXPECT_EQ(risk_return(std::vector<double>{}), std::nullopt);
  EXPECT_DOUBLE_EQ(risk_return(std::vector<double>{100, 50, 0})->annual_return, -100);
  // 252 / 5 is not a whole power, so a negative growth has no real root.
  EXPECT_TRUE(std::isnan(risk_return(std::vector<double>{100, 50, 40, 30, 20, -1})->annual_return));
}

TEST(MoveHistogram, BinsAreSymmetricWithRoundedWidths) {
  // The largest magnitude, 3.1, needs four bins of width 1 on each side of zero: eight bins, with
  // lower edges from -4 to 3. The NaN does not affect the range but is still counted.
  auto bins = axis_step(std::vector<double>{3.1, -3.1, 0.2, kNaN, 2.5}, 9);
  EXPECT_EQ(bins.width, 1);
  // Stops the test here on a wrong size, because front and back of an empty vector are undefined.
  ASSERT_EQ(bins.bins.size(), 8u);
  EXPECT_EQ(bins.bins.front().lower, -4);
  EXPECT_EQ(bins.bins.back().lower, 3);
  std::vector<std::uint64_t> counts;
  for (const MoveBin& bin : bins.bins) counts.push_back(bin.count);
  // -3.1 -> 0; 0.2 and NaN -> 4 (the bin at 0); 2.5 -> 6; 3.1 -> 7.
  EXPECT_EQ(counts, (std::vector<std::uint64_t>{1, 0, 0, 0, 2, 0, 1, 1}));

  // Without moves there is still an axis: two bins of 0.05 on each side of zero, with no count
  // needed to set the width.
  auto empty = axis_step({}, 9);
  EXPECT_DOUBLE_EQ(empty.width, 0.05);
  ASSERT_EQ(empty.bins.size(), 4u);
  EXPECT_DOUBLE_EQ(empty.bins[0].lower, -0.1);
  EXPECT_DOUBLE_EQ(empty.bins[1].lower, -0.05);
  EXPECT_DOUBLE_EQ(empty.bins[2].lower, 0);
  EXPECT_DOUBLE_EQ(empty.bins[3].lower, 0.05);

  // An infinite move leaves no finite width, so there are no bins at all.
  EXPECT_TRUE(axis_step(std::vector<double>{1, kInf}, 9).bins.empty());
  EXPECT_EQ(axis_step(std::vector<double>{7}, 0).width, 10);  // target below 2 counts as 2
}

TEST(MoveCorrelation, AlignsAtTheMostRecentMoves) {
  std::vector<double> a{100}, b{100};
  // b: 130 moves of its own history, then the same 120 moves as a.
  for (int i = 0; i < 130; ++i) b.push_back(b.back() * (1 + ((i * 7) % 5 - 2) / 100.0));
  // The same factors give both series the same last 120 moves at different price levels. Aligned
  // at the oldest move instead, a would be compared with b's own history and r would not be 1.
  for (int i = 0; i < 120; ++i) {
    double factor = 1 + ((i * 13) % 9 - 4) / 100.0;
    a.push_back(a.back() * factor);
    b.push_back(b.back() * factor);
  }
  std::vector<double> flat(50, 10.0);
  const SymbolCloses loaded[] = {{"A", a}, {"B", b}, {"FLAT", flat}, {"SHORT", {1, 2, 3}}};
  auto cells = move_correlations(loaded, 4);
  ASSERT_EQ(cells.size(), 4u);  // A-A, A-B, B-A, B-B; FLAT is constant, SHORT has two moves
  for (const auto& cell : cells) {
    SCOPED_TRACE(cell.a + "/" + cell.b);
    EXPECT_NEAR(cell.r, 1, 1e-9);
    // Rounding can carry a perfect correlation slightly past 1, so this holds the result to its
    // upper bound.
    EXPECT_LE(cell.r, 1);
  }
  EXPECT_EQ(cells[1].a, "A");
  EXPECT_EQ(cells[1].b, "B");

  // Range 0 asks for more sessions than these five closes, so both series stay whole and all four
  // ordered pairs have a cell.
  std::vector<double> up{1, 2, 3, 4, 5}, down_up{5, 4, 5, 4, 5};
  const SymbolCloses mixed[] = {{"U", up}, {"D", down_up}};
  auto range_cut = move_correlations(mixed, 0);
  EXPECT_EQ(range_cut.size(), 4u);
}

// Every cell, also of series of different lengths (compared over their last common moves) and in
// either order of a pair, holds exactly the coefficient of the two-pass formula over that pair's
// own moves; a constant series and one of two moves give no cells.
TEST(MoveCorrelation, EveryCellIsThePairsOwnCoefficient) {
  // Each factor lies within 5/97 of 1, so the closes stay positive, and the integer pattern makes
  // every run identical.
  const auto series = [](std::size_t length, int step) {
    std::vector<double> closes{50};
    for (std::size_t i = 1; i < length; ++i) {
      closes.push_back(closes.back() *
                       (1 + static_cast<double>((static_cast<int>(i) * step) % 11 - 5) / 97.0));
    }
    return closes;
  };
  const SymbolCloses loaded[] = {
      {"A", series(40, 3)}, {"B", series(25, 7)}, {"FLAT", std::vector<double>(30, 4.0)},
      {"C", series(40, 5)}, {"D", series(9, 2)},  {"TWO", {1, 2, 3}},
      {"E", series(25, 4)}};
  const auto reference = [](const std::vector<double>& a,
                            const std::vector<double>& b) -> std::optional<double> {
    const std::vector<double> ma = daily_moves_pct(a), mb = daily_moves_pct(b);
    const std::size_t n = std::min(ma.size(), mb.size());
    if (n < 3) return std::nullopt;
    // Both spans end at the latest move: A with 39 moves against D with 8 uses A's last 8.
    const auto x = std::span(ma).last(n), y = std::span(mb).last(n);
    double mx = 0, my = 0;
    for (std::size_t i = 0; i < n; ++i) {
      mx += x[i];
      my += y[i];
    }
    mx /= static_cast<double>(n);
    my /= static_cast<double>(n);
    double sxx = 0, syy = 0, sxy = 0;
    for (std::size_t i = 0; i < n; ++i) {
      sxx += (x[i] - mx) * (x[i] - mx);
      syy += (y[i] - my) * (y[i] - my);
      sxy += (x[i] - mx) * (y[i] - my);
    }
    // Written as a negation so that a NaN product is refused along with the zero of a constant
    // series.
    if (!(sxx * syy > 0)) return std::nullopt;
    return std::clamp(sxy / std::sqrt(sxx * syy), -1.0, 1.0);
  };
  std::vector<CorrelationCell> expected;
  // The outer loop sets the first symbol, so the expected cells run row by row, and the checks
  // below require that order.
  for (const SymbolCloses& a : loaded) {
    for (const SymbolCloses& b : loaded) {
      if (auto r = reference(a.closes, b.closes)) expected.push_back({a.symbol, b.symbol, *r});
    }
  }
  const std::vector<CorrelationCell> cells = move_correlations(loaded, 4);
  ASSERT_EQ(cells.size(), 25u);  // A, B, C, D, E with each other
  ASSERT_EQ(cells.size(), expected.size());
  for (std::size_t i = 0; i < cells.size(); ++i) {
    SCOPED_TRACE(expected[i].a + "/" + expected[i].b);
    EXPECT_EQ(cells[i].a, expected[i].a);
    EXPECT_EQ(cells[i].b, expected[i].b);
    // Exact equality is intended: a rearranged formula or another order of summation may differ in
    // the last bit and fail here.
    EXPECT_EQ(cells[i].r, expected[i].r);
  }
}

TEST(MoveCorrelation, RangeWindowsTakeTheLastSessions) {
  std::vector<double> closes(300);
  // Each close equals its index, so a last value of 299 proves that the window was cut from the
  // end.
  for (std::size_t i = 0; i < closes.size(); ++i) closes[i] = static_cast<double>(i);
  struct Case {
    std::uint32_t range;
    std::size_t size;
  };
  // Ranges 0 to 3 keep 22, 66, 132 and 252 closes; 4 and the out-of-table 9 keep all 300.
  const Case cases[] = {{0, 22}, {1, 66}, {2, 132}, {3, 252}, {4, 300}, {9, 300}};
  for (const Case& c : cases) {
    auto window = range_window(closes, c.range);
    EXPECT_EQ(window.size(), c.size);
    EXPECT_EQ(window.back(), 299);
  }
  EXPECT_EQ(range_window(std::vector<double>{1, 2}, 0).size(), 2u);
}

TEST(MonthlyReturns, LastCloseOfEachMonth) {
  const std::vector<std::string> dates{"2024-01-30", "2024-01-31", "2024-02-01", "2024-02-29",
                                       "2024-03-01"};
  // The months close at 11, 12.1 and 11, giving 10 and about -9.09 percent. January has no earlier
  // month and so no record.
  auto returns = monthly_returns(dates, std::vector<double>{10, 11, 12, 12.1, 11});
  ASSERT_EQ(returns.size(), 2u);
  EXPECT_EQ(returns[0].year, 2024);
  EXPECT_EQ(returns[0].month, 2u);
  EXPECT_NEAR(returns[0].return_pct, 10, 1e-9);
  EXPECT_EQ(returns[1].month, 3u);
  EXPECT_NEAR(returns[1].return_pct, -9.0909, 1e-4);
}

TEST(MonthlyReturns, SkipsUnreadableDatesAndKeepsOddMonths) {
  struct Case {
    const char* name;
    std::vector<std::string> dates;
    std::vector<double> closes;
    std::vector<MonthlyReturn> expected;
  };
  // In the unreadable-dates row, "+2024-+01" is read as January with close 4, and 8 over 4 gives
  // 100; reading "2024--01" as well would give 60 from its 5. A date without a day still counts. A
  // return to January after February opens a new record, 20 to 10, and does not amend the old one.
  const Case cases[] = {
      {"earlier month at zero", {"2024-01-01", "2024-02-01"}, {0, 5}, {{2024, 2, 0}}},
      {"unreadable dates skipped",
       {"2024", "2024-xx-01", "-2024-01", "+2024-+01", "2024--01", "2024-02"},
       {1, 2, 3, 4, 5, 8},
       {{2024, 2, 100}}},
      {"month 13 as written", {"2024-12-31", "2024-13-01"}, {10, 5}, {{2024, 13, -50}}},
      {"out of order starts a new record",
       {"2024-01-01", "2024-02-01", "2024-01-15"},
       {10, 20, 10},
       {{2024, 2, 100}, {2024, 1, -50}}},
      {"one month", {"2024-01-01", "2024-01-31"}, {1, 2}, {}},
      {"dates longer than closes",
       {"2024-01-01", "2024-02-01", "2024-03-01"},
       {1, 2},
       {{2024, 2, 100}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(monthly_returns(c.dates, c.closes), c.expected);
  }
}

TEST(PriceBuckets, SpreadsVolumeOverPriceBands) {
  // Two bands of width 1: the price 2 lies on the shared edge and goes to the upper band, and the
  // maximum 3 stays in the last band, so 20 + 30 = 50.
  auto buckets = price_buckets(std::vector<double>{1, 2, 3}, std::vector<double>{10, 20, 30}, 2);
  EXPECT_EQ(buckets, (std::vector<PriceBucket>{{1, 2, 10}, {2, 3, 50}}));

  // A count of 0 acts as one bucket. The fourth price has no volume and is left out, so the total
  // is 1 + 2 + 4 = 7.
  auto with_nan =
      price_buckets(std::vector<double>{1, kNaN, 3, 2}, std::vector<double>{1, 2, 4}, 0);
  EXPECT_EQ(with_nan, (std::vector<PriceBucket>{{1, 3, 7}}));  // NaN adds its volume to bucket 0

  // No buckets come back when the prices span no finite, positive width: all equal, none a number,
  // or one infinite.
  EXPECT_TRUE(price_buckets(std::vector<double>{2, 2}, std::vector<double>{1, 1}, 3).empty());
  EXPECT_TRUE(price_buckets(std::vector<double>{kNaN}, std::vector<double>{1}, 3).empty());
  EXPECT_TRUE(price_buckets(std::vector<double>{1, kInf}, std::vector<double>{1, 1}, 3).empty());
}

}  // namespace
}  // namespace tickora::quotes
