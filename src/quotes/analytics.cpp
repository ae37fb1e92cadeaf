/*
 * Computes display figures from quotes, closes and volumes in functions that keep no state between
 * calls. daily_moves_pct feeds both risk_return and move_correlations, and change_before is the
 * comparison behind sorted_symbols. Symbol changes arrive through a lookup, so ordering and
 * breadth use whatever it answers during the call. Close series are read by position, oldest
 * first.
 */
#include "quotes/analytics.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <span>
#include <vector>

#include "quotes/quote.hpp"

namespace tickora::quotes {
namespace {

constexpr double kSqrtSessions = 15.874507866387544;  // sqrt(252)
constexpr double kSessionsPerYear = 252;

// NaN is false in every ordering comparison, so as a sort key it would seem equal to all other
// keys and break the strict order a sort needs; it is treated as no key.
std::optional<double> usable(std::optional<double> key) {
  if (key && std::isnan(*key)) return std::nullopt;
  return key;
}

// A decimal with an optional "+" and at least one digit, no sign otherwise, no overflow.
template <class Int>
std::optional<Int> parse_plus_decimal(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  Int value{};
  auto r = std::from_chars(text.data(), text.data() + text.size(), value);
  if (r.ec != std::errc() || r.ptr != text.data() + text.size()) return std::nullopt;
  // For a signed Int from_chars accepts a minus, so "-5" and "+-5" get this far and are refused
  // here.
  if (text.front() == '-') return std::nullopt;
  return value;
}

// A non-negative double to an index, saturating; NaN gives 0.
std::size_t saturating_index(double value) {
  if (!(value > 0)) return 0;
  if (value >= static_cast<double>(std::numeric_limits<std::size_t>::max())) {
    return std::numeric_limits<std::size_t>::max();
  }
  return static_cast<std::size_t>(value);
}

}  // namespace

double change_percent(double price, double previous_close) {
  if (previous_close == 0) return 0;
  return (price - previous_close) / previous_close * 100;
}

double change_percent(const Quote& quote) {
  return change_percent(quote.price, quote.previous_close);
}

DayChange day_change(const Quote& quote) {
  return {quote.price - quote.previous_close, change_percent(quote)};
}

bool change_before(std::string_view a, std::optional<double> a_key, std::string_view b,
                   std::optional<double> b_key) {
  a_key = usable(a_key);
  b_key = usable(b_key);
  // Equal keys give false both ways, leaving the pair to the stable sort, which keeps list order;
  // names decide only when neither symbol has a key.
  if (a_key && b_key) return *a_key > *b_key;
  if (a_key) return true;
  if (b_key) return false;
  return a < b;  // std::string_view compares bytes as unsigned char
}

SymbolList sorted_symbols(SymbolList symbols, SortMode mode, const ChangeLookup& change) {
  switch (mode) {
    case SortMode::Manual: break;
    case SortMode::Name: std::ranges::stable_sort(symbols); break;
    case SortMode::Change:
      // The lookup runs twice per comparison, so it must give the same answers for the whole sort
      // or the order stops being consistent.
      std::ranges::stable_sort(symbols, [&](const std::string& a, const std::string& b) {
        return change_before(a, change(a), b, change(b));
      });
      break;
  }
  return symbols;
}

std::optional<Breadth> market_breadth(const SymbolList& symbols, const ChangeLookup& change) {
  std::optional<Breadth> out;
  for (const std::string& symbol : symbols) {
    auto c = change(symbol);
    if (!c) continue;
    if (!out) {
      // The first loaded symbol is both best and worst; its counts start at 0 because the tally
      // below runs for it too.
      out = Breadth{symbol, *c, symbol, *c, 0, 0};
    } else {
      if (*c > out->best_change) {
        out->best_symbol = symbol;
        out->best_change = *c;
      }
      if (out->worst_change > *c) {
        out->worst_symbol = symbol;
        out->worst_change = *c;
      }
    }
    if (*c >= 0) {
      ++out->advancing;
    } else {
      ++out->declining;
    }
  }
  return out;
}

std::vector<double> daily_moves_pct(std::span<const double> closes) {
  std::vector<double> moves;
  if (closes.size() < 2) return moves;
  moves.reserve(closes.size() - 1);
  for (std::size_t i = 1; i < closes.size(); ++i) {
    const double previous = closes[i - 1];
    // A zero stands in for an unusable base so that move i - 1 still belongs to close i; closes
    // 100, 110, 99 give 10 and -10.
    moves.push_back(previous > 0 ? (closes[i] / previous - 1) * 100 : 0);
  }
  return moves;
}

std::optional<RiskReturn> risk_return(std::span<const double> closes) {
  const std::size_t n = closes.size();
  // Three closes give two moves, which keeps m - 1 at 1 or more below; the negated comparison also
  // refuses a NaN first close.
  if (n < 3 || !(closes.front() > 0)) return std::nullopt;
  const std::vector<double> moves = daily_moves_pct(closes);
  const auto m = static_cast<double>(moves.size());
  double sum = 0;
  for (double move : moves) sum += move;
  const double mean = sum / m;
  double squares = 0;
  for (double move : moves) squares += (move - mean) * (move - mean);
  const double volatility = std::sqrt(squares / (m - 1)) * kSqrtSessions;
  const double years = m / kSessionsPerYear;
  const double total = closes.back() / closes.front() - 1;
  // Compounds the total growth to one year: 253 closes make 252 moves, so years is 1 and the
  // result is just the total in percent.
  const double annual = (std::pow(1 + total, 1 / years) - 1) * 100;
  return RiskReturn{annual, volatility};
}

// For values reaching 3.2 and a target of 10, raw is 0.64, p 0.1 and q 6.4, so f is 10 and the
// width 1; k is then 4, giving eight bins with lower edges from -4 to 3.
MoveBins axis_step(std::span<const double> values, std::size_t target) {
  double extent = 0;
  for (double v : values) {
    if (!std::isnan(v)) extent = std::max(extent, std::fabs(v));
  }
  extent = std::max(extent, 0.1);
  const double raw = 2 * extent / static_cast<double>(std::max<std::size_t>(target, 2));
  double width = 1;
  if (raw > 0) {
    const double p = std::pow(10.0, std::floor(std::log10(raw)));
    const double q = raw / p;
    const double f = q <= 1 ? 1 : q <= 2 ? 2 : q <= 5 ? 5 : 10;
    width = p * f;
  }
  // An infinite extent makes width infinite too, and infinity over infinity is NaN, which
  // saturating_index turns into 0.
  const std::size_t k = saturating_index(std::ceil(extent / width));
  MoveBins out;
  out.width = width;
  if (k == 0) return out;  // only with an infinite value: no bins, the values are left out
  out.bins.reserve(2 * k);
  for (std::size_t i = 0; i < 2 * k; ++i) {
    out.bins.push_back({(static_cast<double>(i) - static_cast<double>(k)) * width, 0});
  }
  const double last = static_cast<double>(2 * k - 1);
  for (double v : values) {
    std::size_t index = k;
    if (!std::isnan(v)) {
      // Bin k starts at 0, and floor sends a value on an edge to the bin above it. Clamping
      // catches the topmost edge: with width 1 and k 4, a value of 4 gives slot 8 and goes to bin
      // 7.
      const double slot = std::clamp(static_cast<double>(k) + std::floor(v / width), 0.0, last);
      index = static_cast<std::size_t>(slot);
    }
    ++out.bins[index].count;
  }
  return out;
}

std::optional<std::size_t> range_sessions(std::uint32_t range) {
  static constexpr std::size_t kSessions[] = {22, 66, 132, 252};
  if (range < std::size(kSessions)) return kSessions[range];
  return std::nullopt;
}

std::span<const double> range_window(std::span<const double> closes, std::uint32_t range) {
  auto sessions = range_sessions(range);
  if (!sessions || closes.size() <= *sessions) return closes;
  // A view into the caller's data, valid only as long as that is; range 0 over 100 closes leaves
  // the last 22, hence 21 moves.
  return closes.last(*sessions);
}

namespace {

// A series' last `n` moves less their mean, and the sum of their squares: what every pair that
// compares it over `n` moves needs of it, worked out once instead of once per pair. The sums run
// in the same order as a pair's own would, so each coefficient is the same to the last bit.
struct Centred {
  std::size_t n = 0;
  std::vector<double> deviations;
  double squares = 0;
};

Centred centre(std::span<const double> x) {
  Centred out;
  out.n = x.size();
  double mean = 0;
  for (double v : x) mean += v;
  mean /= static_cast<double>(x.size());
  out.deviations.reserve(x.size());
  for (double v : x) {
    const double d = v - mean;
    out.deviations.push_back(d);
    out.squares += d * d;
  }
  return out;
}

}  // namespace

std::vector<CorrelationCell> move_correlations(std::span<const SymbolCloses> loaded,
                                               std::uint32_t range) {
  struct Prepared {
    const std::string* symbol;
    std::vector<double> moves;
    std::vector<Centred> centred;  // by common length: usually one, over all the moves
  };
  std::vector<Prepared> prepared;
  for (const SymbolCloses& s : loaded) {
    auto window = range_window(s.closes, range);
    if (window.size() < 2) continue;
    prepared.push_back({&s.symbol, daily_moves_pct(window), {}});
  }
  const auto centred = [](Prepared& p, std::size_t n) -> const Centred& {
    for (const Centred& c : p.centred) {
      if (c.n == n) return c;
    }
    // Growing the vector invalidates references into it. The loop below may still hold two at
    // once: they come from different series or, on the diagonal, the second call finds the entry
    // the first one made.
    return p.centred.emplace_back(centre(std::span(p.moves).last(n)));
  };
  // The coefficient of (a, b) is that of (b, a): the same products summed in the same order.
  // Each unordered pair is worked out once; NaN marks a pair that gives no cell.
  const std::size_t count = prepared.size();
  std::vector<double> r_of(count * count, std::numeric_limits<double>::quiet_NaN());
  std::vector<bool> kept(count * count, false);
  std::vector<CorrelationCell> cells;
  cells.reserve(count * count);
  for (std::size_t i = 0; i < count; ++i) {
    for (std::size_t j = 0; j < count; ++j) {
      if (j < i) {
        if (kept[j * count + i]) {
          cells.push_back({*prepared[i].symbol, *prepared[j].symbol, r_of[j * count + i]});
        }
        continue;
      }
      // Series are matched by position from the end, not by date: 21 and 10 moves are compared
      // over the last 10 of each.
      const std::size_t n = std::min(prepared[i].moves.size(), prepared[j].moves.size());
      if (n < 3) continue;
      const Centred& x = centred(prepared[i], n);
      const Centred& y = centred(prepared[j], n);
      double sxy = 0;
      for (std::size_t k = 0; k < n; ++k) sxy += x.deviations[k] * y.deviations[k];
      // Skips a series whose squares sum to 0, and NaN, before they reach the division.
      if (!(x.squares * y.squares > 0)) continue;
      const double r = std::clamp(sxy / std::sqrt(x.squares * y.squares), -1.0, 1.0);
      r_of[i * count + j] = r;
      kept[i * count + j] = true;
      cells.push_back({*prepared[i].symbol, *prepared[j].symbol, r});
    }
  }
  return cells;
}

std::vector<MonthlyReturn> monthly_returns(std::span<const std::string> dates,
                                           std::span<const double> closes) {
  struct MonthClose {
    std::int64_t year;
    std::uint32_t month;
    double close;
  };
  std::vector<MonthClose> months;
  const std::size_t n = std::min(dates.size(), closes.size());
  for (std::size_t i = 0; i < n; ++i) {
    std::string_view date = dates[i];
    std::size_t dash = date.find('-');
    if (dash == std::string_view::npos) continue;
    auto year = parse_plus_decimal<std::int64_t>(date.substr(0, dash));
    std::string_view rest = date.substr(dash + 1);
    auto month = parse_plus_decimal<std::uint32_t>(rest.substr(0, rest.find('-')));
    if (!year || !month) continue;
    // Only the latest entry is compared, so dates must be in order; each later row of a month
    // overwrites its close, leaving the last.
    if (!months.empty() && months.back().year == *year && months.back().month == *month) {
      months.back().close = closes[i];
    } else {
      months.push_back({*year, *month, closes[i]});
    }
  }
  std::vector<MonthlyReturn> out;
  for (std::size_t i = 1; i < months.size(); ++i) {
    const MonthClose& earlier = months[i - 1];
    const MonthClose& later = months[i];
    // January ending at 100 and February at 105 give one row, February with 5. A month absent from
    // the data is bridged, not filled in.
    const double ret = earlier.close > 0 ? (later.close / earlier.close - 1) * 100 : 0;
    out.push_back({later.year, later.month, ret});
  }
  return out;
}

std::vector<PriceBucket> price_buckets(std::span<const double> prices,
                                       std::span<const double> volumes, std::size_t count) {
  double low = std::numeric_limits<double>::max();
  double high = -std::numeric_limits<double>::max();
  for (double p : prices) {
    if (std::isnan(p)) continue;
    low = std::min(low, p);
    high = std::max(high, p);
  }
  // With no usable price low stays above high, so this test also covers empty input; a single
  // distinct price would give a width of 0.
  if (!std::isfinite(low) || !std::isfinite(high) || !(high > low)) return {};
  const std::size_t k = count == 0 ? 1 : count;
  const double width = (high - low) / static_cast<double>(k);
  std::vector<PriceBucket> buckets(k);
  for (std::size_t i = 0; i < k; ++i) {
    buckets[i].low = low + static_cast<double>(i) * width;
    buckets[i].high = low + static_cast<double>(i + 1) * width;
  }
  for (std::size_t j = 0; j < prices.size(); ++j) {
    // The highest price computes to k and is pulled into the last bucket: from 10 to 20 in 5
    // buckets, 15 gives 2.5 and index 2, 20 gives 5 and index 4.
    const std::size_t index = std::min(saturating_index((prices[j] - low) / width), k - 1);
    buckets[index].volume += j < volumes.size() ? volumes[j] : 0;
  }
  return buckets;
}

}  // namespace tickora::quotes
