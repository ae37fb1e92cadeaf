// Cost of the localisation work done for every visible watchlist row on every quote change: one
// message with two arguments, and a price and a percentage in the current locale. The formatters
// are built before timing starts, as they are once a window has shown its first rows.
//
// Each case has a peer in the same run: ICU used directly, with formatters built once before the
// loop (a MessageFormat with the same two arguments, a fixed-fraction number and a percent
// formatter, a month-and-day date format), texts written out as UTF-8 as ours are. The junk-line
// parse of catalogs has none: its figure is its growth with n.
#include <benchmark/benchmark.h>
#include <unicode/datefmt.h>
#include <unicode/dtptngen.h>
#include <unicode/msgfmt.h>
#include <unicode/numberformatter.h>
#include <unicode/smpdtfmt.h>

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "lumo/l10n/catalog.hpp"
#include "lumo/l10n/format.hpp"
#include "lumo/l10n/ftl_syntax.hpp"
#include "lumo/l10n/locale.hpp"
#include "lumo/l10n/message.hpp"
#include "ratio_reporter.hpp"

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

// --- The peers: ICU called directly. ------------------------------------------------------------

icu::Locale icu_locale(const benchmark::State& state) {
  return state.range(0) == 0 ? icu::Locale("en") : icu::Locale("fr");
}

void BM_IcuMessageWithTwoArguments(benchmark::State& state) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::UnicodeString pattern = state.range(0) == 0
                                         ? icu::UnicodeString::fromUTF8("{0} at {1,number}")
                                         : icu::UnicodeString::fromUTF8("{0} à {1,number}");
  icu::MessageFormat format(pattern, icu_locale(state), status);
  double price = 101.25;
  for (auto _ : state) {
    const icu::Formattable args[] = {icu::Formattable(icu::UnicodeString("BTC-USD")),
                                     icu::Formattable(price)};
    icu::UnicodeString out;
    icu::FieldPosition pos;
    format.format(args, 2, out, pos, status);
    std::string text;
    out.toUTF8String(text);
    benchmark::DoNotOptimize(text);
    price += 0.01;
  }
  if (U_FAILURE(status)) state.SkipWithError("ICU failed");
}
BENCHMARK(BM_IcuMessageWithTwoArguments)->Arg(0)->Arg(1)->ArgName("fr");

void BM_IcuPriceAndPercent(benchmark::State& state) {
  using namespace icu::number;
  const LocalizedNumberFormatter number =
      NumberFormatter::withLocale(icu_locale(state)).precision(Precision::fixedFraction(2));
  const LocalizedNumberFormatter percent = NumberFormatter::withLocale(icu_locale(state))
                                               .unit(icu::NoUnit::percent())
                                               .scale(Scale::powerOfTen(2))
                                               .precision(Precision::fixedFraction(2));
  double price = 43125.5;
  double change = -0.01234;
  for (auto _ : state) {
    UErrorCode status = U_ZERO_ERROR;
    std::string price_text, change_text;
    number.formatDouble(price, status).toString(status).toUTF8String(price_text);
    percent.formatDouble(change, status).toString(status).toUTF8String(change_text);
    benchmark::DoNotOptimize(price_text);
    benchmark::DoNotOptimize(change_text);
    price += 0.25;
    change += 0.0001;
  }
}
BENCHMARK(BM_IcuPriceAndPercent)->Arg(0)->Arg(1)->ArgName("fr");

void BM_IcuAxisDate(benchmark::State& state) {
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::DateTimePatternGenerator> generator(
      icu::DateTimePatternGenerator::createInstance(icu_locale(state), status));
  const icu::UnicodeString pattern = generator->getBestPattern(icu::UnicodeString("MMMd"), status);
  icu::SimpleDateFormat format(pattern, icu_locale(state), status);
  format.setTimeZone(*icu::TimeZone::getGMT());
  double seconds = 1.7e9;
  for (auto _ : state) {
    icu::UnicodeString out;
    format.format(seconds * 1000.0, out);
    std::string text;
    out.toUTF8String(text);
    benchmark::DoNotOptimize(text);
    seconds += 86400;
  }
  if (U_FAILURE(status)) state.SkipWithError("ICU failed");
}
BENCHMARK(BM_IcuAxisDate)->Arg(0)->Arg(1)->ArgName("fr");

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

int main(int argc, char** argv) {
  return lumo::bench::run_with_ratios(
      argc, argv,
      {{"BM_MessageWithTwoArguments", "BM_IcuMessageWithTwoArguments", "x_over_icu"},
       {"BM_PriceAndPercent", "BM_IcuPriceAndPercent", "x_over_icu"},
       {"BM_AxisDate", "BM_IcuAxisDate", "x_over_icu"}});
}
