// Cost of the localisation work done for every visible watchlist row on every quote change: one
// message with two arguments, and a price and a percentage in the current locale. The formatters
// are built before timing starts, as they are once a window has shown its first rows.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <string>

#include "lumo/l10n/catalog.hpp"
#include "lumo/l10n/format.hpp"
#include "lumo/l10n/ftl_syntax.hpp"
#include "lumo/l10n/locale.hpp"
#include "lumo/l10n/message.hpp"

namespace {

constexpr std::array<lumo::l10n::CatalogRecord, 2> kRows{{
    {"en", "row_quote = { $symbol } at { $price }\n"},
    {"fr", "row_quote = { $symbol } à { $price }\n"},
}};

void use_locale(const benchmark::State& state) {
  lumo::l10n::install_app_catalog(kRows, "en");
  lumo::l10n::set_locale_tag(state.range(0) == 0 ? "en" : "fr");
}

void BM_MessageWithTwoArguments(benchmark::State& state) {
  use_locale(state);
  double price = 101.25;
  for (auto _ : state) {
    auto text = lumo::l10n::tr("row_quote", {{"symbol", "BTC-USD"}, {"price", price}});
    benchmark::DoNotOptimize(text);
    price += 0.01;
  }
}
BENCHMARK(BM_MessageWithTwoArguments)->Arg(0)->Arg(1)->ArgName("fr");

void BM_PriceAndPercent(benchmark::State& state) {
  use_locale(state);
  double price = 43125.5;
  double change = -0.01234;
  for (auto _ : state) {
    auto price_text = lumo::l10n::format_number(2, price);
    auto change_text = lumo::l10n::format_percent(2, change);
    benchmark::DoNotOptimize(price_text);
    benchmark::DoNotOptimize(change_text);
    price += 0.25;
    change += 0.0001;
  }
}
BENCHMARK(BM_PriceAndPercent)->Arg(0)->Arg(1)->ArgName("fr");

// Chart axes format many date labels per frame.
void BM_AxisDate(benchmark::State& state) {
  use_locale(state);
  double seconds = 1.7e9;
  for (auto _ : state) {
    auto text = lumo::l10n::format_datetime(lumo::l10n::DateTimeStyle::MonthDay, seconds);
    benchmark::DoNotOptimize(text);
    seconds += 86400;
  }
}
BENCHMARK(BM_AxisDate)->Arg(0)->Arg(1)->ArgName("fr");

}  // namespace

// Recovery from broken entries: a catalog of n junk lines costs time in proportion to n.
void BM_ParseJunkLines(benchmark::State& state) {
  std::string source;
  for (std::int64_t i = 0; i < state.range(0); ++i) source += i % 2 ? "x = }\n" : "junk line\n";
  for (auto _ : state) {
    auto parsed = lumo::l10n::ftl::parse(source);
    benchmark::DoNotOptimize(parsed);
  }
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_ParseJunkLines)->RangeMultiplier(10)->Range(1000, 100000)->Complexity();
