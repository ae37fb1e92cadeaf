// The quote data's hot paths: reading a two-year chart document (about 500 daily rows) and
// recomputing the watchlist's analytics for 50 loaded symbols (change order, breadth, risk and
// return, the move histogram, monthly returns, price buckets and the correlation of every ordered
// pair).
//
// Peers and floors in the same run: the chart document's read beside nlohmann-json's DOM parse of
// the same text (a parse alone, without the rows ours builds from it), and the mock document's
// generation beside writing the same number of rows with snprintf. The analytics have no peer: they
// are this program's own figures, and their case reports how they grow with the symbols only
// through the 50-symbol pair (analytics alone and with the reads).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "quotes/analytics.hpp"
#include "quotes/mock.hpp"
#include "quotes/quote.hpp"
#include "ratio_reporter.hpp"

namespace {

using namespace tickora::quotes;

std::vector<std::string> fifty_symbols() {
  std::vector<std::string> symbols;
  for (int i = 0; i < 50; ++i) symbols.push_back("SYM" + std::to_string(i));
  return symbols;
}

std::vector<Quote> parse_all(const std::vector<std::string>& symbols,
                             const std::vector<std::string>& documents) {
  std::vector<Quote> quotes;
  quotes.reserve(symbols.size());
  for (std::size_t i = 0; i < symbols.size(); ++i) {
    quotes.push_back(*parse_chart(documents[i], symbols[i]));
  }
  return quotes;
}

// Everything the watchlist and the analysis charts derive from the loaded quotes, range "All".
double analyse(const std::vector<std::string>& symbols, const std::vector<Quote>& quotes) {
  std::map<std::string, double, std::less<>> change;
  for (const Quote& q : quotes) change.emplace(q.symbol, change_percent(q));
  ChangeLookup lookup = [&](std::string_view s) -> std::optional<double> {
    auto it = change.find(s);
    if (it == change.end()) return std::nullopt;
    return it->second;
  };
  double sink = 0;
  auto order = sorted_symbols(symbols, SortMode::Change, lookup);
  sink += static_cast<double>(order.front().size());
  sink += market_breadth(symbols, lookup)->best_change;
  std::vector<SymbolCloses> loaded;
  loaded.reserve(quotes.size());
  for (const Quote& q : quotes) {
    sink += risk_return(q.closes)->annual_volatility;
    sink += axis_step(daily_moves_pct(range_window(q.closes, 3)), 9).width;
    sink += static_cast<double>(monthly_returns(q.dates, q.closes).size());
    sink += static_cast<double>(price_buckets(q.closes, q.volumes, 14).size());
    loaded.push_back({q.symbol, q.closes});
  }
  for (const CorrelationCell& cell : move_correlations(loaded, 4)) sink += cell.r;
  return sink;
}

void BM_ParseTwoYearChart(benchmark::State& state) {
  const std::string document = synthetic_chart_json("SPY");
  for (auto _ : state) {
    auto quote = parse_chart(document, "SPY");
    benchmark::DoNotOptimize(quote);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * document.size()));
}
BENCHMARK(BM_ParseTwoYearChart);

void BM_NlohmannParseTwoYearChart(benchmark::State& state) {
  const std::string document = synthetic_chart_json("SPY");
  for (auto _ : state) {
    auto value = nlohmann::json::parse(document);
    benchmark::DoNotOptimize(value);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * document.size()));
}
BENCHMARK(BM_NlohmannParseTwoYearChart);

void BM_GenerateMockChart(benchmark::State& state) {
  for (auto _ : state) {
    auto document = synthetic_chart_json("AAPL");
    benchmark::DoNotOptimize(document);
  }
}
BENCHMARK(BM_GenerateMockChart);

// The floor of the generation: a document of the same length made of rows of five numbers written
// by snprintf.
void BM_GenerateRowsSnprintf(benchmark::State& state) {
  const std::size_t length = synthetic_chart_json("AAPL").size();
  for (auto _ : state) {
    std::string document;
    document.reserve(length);
    double price = 101.25;
    while (document.size() < length) {
      char row[160];
      const int n = std::snprintf(row, sizeof row, "[%d,%.4f,%.4f,%.4f,%.4f,%d],", 1700000000,
                                  price, price + 1, price - 1, price + 0.5, 123456);
      document.append(row, static_cast<std::size_t>(n));
      price += 0.01;
    }
    benchmark::DoNotOptimize(document);
  }
}
BENCHMARK(BM_GenerateRowsSnprintf);

void BM_Analytics50Symbols(benchmark::State& state) {
  const auto symbols = fifty_symbols();
  std::vector<std::string> documents;
  for (const auto& s : symbols) documents.push_back(synthetic_chart_json(s));
  const auto quotes = parse_all(symbols, documents);
  for (auto _ : state) benchmark::DoNotOptimize(analyse(symbols, quotes));
}
BENCHMARK(BM_Analytics50Symbols)->Unit(benchmark::kMillisecond);

void BM_ParseAndAnalyse50Symbols(benchmark::State& state) {
  const auto symbols = fifty_symbols();
  std::vector<std::string> documents;
  for (const auto& s : symbols) documents.push_back(synthetic_chart_json(s));
  for (auto _ : state) {
    auto quotes = parse_all(symbols, documents);
    benchmark::DoNotOptimize(analyse(symbols, quotes));
  }
}
BENCHMARK(BM_ParseAndAnalyse50Symbols)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  return lumo::bench::run_with_ratios(
      argc, argv,
      {{"BM_ParseTwoYearChart", "BM_NlohmannParseTwoYearChart", "x_over_nlohmann"},
       {"BM_GenerateMockChart", "BM_GenerateRowsSnprintf", "x_over_snprintf"}});
}
