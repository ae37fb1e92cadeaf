#pragma once
// Figures derived from quotes: change percent and the watchlist order, market breadth, daily moves,
// risk and return, the move histogram, correlation, monthly returns and price buckets. Plain
// computations; percentages are percent points (1.5 means 1.5 %).

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "quotes/preferences.hpp"
#include "quotes/symbols.hpp"

namespace tickora::quotes {

struct Quote;

// (price - previous close) / previous close * 100, exactly 0 when the previous close is 0.
[[nodiscard]] double change_percent(double price, double previous_close);
[[nodiscard]] double change_percent(const Quote& quote);

// A quote's move since the previous close, the one rule behind the change chip, the detail
// page's header, a row's accessible name and the rise and fall colours.
struct DayChange {
  double amount = 0;   // price - previous close
  double percent = 0;  // change_percent: exactly 0 when the previous close is 0
  // A move of zero counts as a rise; one that is not a number counts as a fall.
  [[nodiscard]] bool rise() const { return amount >= 0; }
};
[[nodiscard]] DayChange day_change(const Quote& quote);

// A symbol's change percent while its quote is loaded; none otherwise. The application's lookup
// reads the symbol's quote state (tracked), so it is called afresh at each use.
using ChangeLookup = std::function<std::optional<double>(std::string_view symbol)>;

// Whether a comes before b in Change order: both with keys -> higher key first; a key before none;
// neither
// -> byte order of the symbols. A key that is not a number counts as none, which keeps the order
// strict.
[[nodiscard]] bool change_before(std::string_view a, std::optional<double> a_key,
                                 std::string_view b, std::optional<double> b_key);

// The list in display order: Manual unchanged, Name and Change sorted stably. Nothing is saved.
[[nodiscard]] SymbolList sorted_symbols(SymbolList symbols, SortMode mode,
                                        const ChangeLookup& change);

struct Breadth {
  std::string best_symbol;
  double best_change = 0;
  std::string worst_symbol;
  double worst_change = 0;
  std::uint64_t advancing = 0;  // change >= 0
  std::uint64_t declining = 0;  // change < 0 or not a number

  friend bool operator==(const Breadth&, const Breadth&) = default;
};

// Over the loaded symbols in list order; none when no symbol is loaded. Ties keep the earlier
// symbol.
[[nodiscard]] std::optional<Breadth> market_breadth(const SymbolList& symbols,
                                                    const ChangeLookup& change);

// One move per pair of consecutive closes: (next / previous - 1) * 100, 0 when previous <= 0.
[[nodiscard]] std::vector<double> daily_moves_pct(std::span<const double> closes);

struct RiskReturn {
  double annual_return = 0;      // percent per year
  double annual_volatility = 0;  // percent per year
};

// Annualised return and volatility of a close series; none for fewer than three closes or a first
// close that is not above 0.
[[nodiscard]] std::optional<RiskReturn> risk_return(std::span<const double> closes);

struct MoveBin {
  double lower = 0;
  std::uint64_t count = 0;
};
struct MoveBins {
  std::vector<MoveBin> bins;  // ascending lower edges, symmetric around 0
  double width = 0;
};

// A histogram of moves with a rounded bin width (1, 2 or 5 times a power of ten) for about `target`
// bins. Values that are not numbers land in the bin at 0; an infinite value gives no bins.
[[nodiscard]] MoveBins axis_step(std::span<const double> values, std::size_t target);

// Sessions of the chart ranges "1M", "3M", "6M", "1Y"; range 4 ("All") and above take every close.
[[nodiscard]] std::optional<std::size_t> range_sessions(std::uint32_t range);
// The last sessions of `closes` for `range` (all of them when shorter).
[[nodiscard]] std::span<const double> range_window(std::span<const double> closes,
                                                   std::uint32_t range);

struct SymbolCloses {
  std::string symbol;
  std::vector<double> closes;
};
struct CorrelationCell {
  std::string a;
  std::string b;
  double r = 0;  // -1 to 1
};

// The correlation of daily moves between every ordered pair of the loaded symbols (in list order, a
// symbol with itself included), over the range window, aligned at their most recent moves. Pairs
// with fewer than three common moves or a constant series give no cell.
[[nodiscard]] std::vector<CorrelationCell> move_correlations(std::span<const SymbolCloses> loaded,
                                                             std::uint32_t range);

struct MonthlyReturn {
  std::int64_t year = 0;
  std::uint32_t month = 0;
  double return_pct = 0;

  friend bool operator==(const MonthlyReturn&, const MonthlyReturn&) = default;
};

// Month-over-month returns from the last close of each month (dates "YYYY-MM-...", closes
// parallel).
[[nodiscard]] std::vector<MonthlyReturn> monthly_returns(std::span<const std::string> dates,
                                                         std::span<const double> closes);

struct PriceBucket {
  double low = 0;
  double high = 0;
  double volume = 0;

  friend bool operator==(const PriceBucket&, const PriceBucket&) = default;
};

// Traded volume over `count` equal price bands between the lowest and the highest price (0 counts
// as 1).
[[nodiscard]] std::vector<PriceBucket> price_buckets(std::span<const double> prices,
                                                     std::span<const double> volumes,
                                                     std::size_t count);

}  // namespace tickora::quotes
