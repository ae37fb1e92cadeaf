#include <cstdint>
#include <format>
#include <limits>

#include "lumo/base/calendar.hpp"
#include "lumo/base/format.hpp"
#include "lumo/base/text.hpp"
#include "quotes/json_reader.hpp"
#include "quotes/quote.hpp"
#include "quotes/symbols.hpp"

namespace tickora::quotes {
namespace {

using nlohmann::json;

// A member of an object; nullptr when `value` is missing, not an object or lacks the member.
const json* member(const json* value, const char* name) {
  if (value == nullptr || !value->is_object()) return nullptr;
  auto it = value->find(name);
  return it == value->end() ? nullptr : &*it;
}

std::optional<double> number(const json* value) {
  if (value == nullptr || !value->is_number()) return std::nullopt;
  return value->get<double>();
}

const json* text(const json* value) {
  return value != nullptr && value->is_string() ? value : nullptr;
}

// An absent or mistyped array reads as empty.
const json& array_or_empty(const json* value) {
  static const json kEmpty = json::array();
  return value != nullptr && value->is_array() ? *value : kEmpty;
}

std::optional<double> number_at(const json& column, std::size_t i) {
  if (i >= column.size()) return std::nullopt;
  return number(&column[i]);
}

// An integer timestamp that fits a signed 64-bit value; fractions and larger values are refused.
std::optional<std::int64_t> timestamp(const json& value) {
  if (value.is_number_unsigned()) {
    auto v = value.get<std::uint64_t>();
    if (v > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
      return std::nullopt;
    return static_cast<std::int64_t>(v);
  }
  if (value.is_number_integer()) return value.get<std::int64_t>();
  return std::nullopt;
}

std::string quote_name(const json* meta, std::string_view symbol) {
  for (const char* field : {"shortName", "longName"}) {
    if (const json* name = text(member(meta, field))) {
      const auto& s = name->get_ref<const std::string&>();
      return s.empty() ? display_name(symbol) : s;
    }
  }
  return display_name(symbol);
}

}  // namespace

std::string QuoteError::debug() const {
  return "QuoteError(" + lumo::text::debug_quoted(message, {.nul_as_backslash_zero = true}) + ")";
}

std::string utc_date(std::int64_t seconds) {
  const lumo::calendar::Date date =
      lumo::calendar::civil_from_days(lumo::calendar::split_seconds(seconds).days);
  return lumo::format("{:04}-{:02}-{:02}", date.year, date.month, date.day);
}

std::expected<Quote, std::string> parse_chart(std::string_view document, std::string_view symbol) {
  auto parsed = detail::read_json(document);
  if (!parsed)
    return std::unexpected(lumo::format("{}: malformed response ({})", symbol, parsed.error()));
  const json& root = *parsed;

  const json* chart = member(&root, "chart");
  if (const json* description = text(member(member(chart, "error"), "description"))) {
    return std::unexpected(
        lumo::format("{}: {}", symbol, description->get_ref<const std::string&>()));
  }
  const std::string no_data = lumo::format("{}: no data (unknown symbol?)", symbol);
  const json* results = member(chart, "result");
  if (results == nullptr || !results->is_array() || results->empty()) {
    return std::unexpected(no_data);
  }
  const json* result = &(*results)[0];
  const json* meta = member(result, "meta");
  const json& quotes = array_or_empty(member(member(result, "indicators"), "quote"));
  const json* columns = quotes.empty() ? nullptr : &quotes[0];
  const json& open = array_or_empty(member(columns, "open"));
  const json& high = array_or_empty(member(columns, "high"));
  const json& low = array_or_empty(member(columns, "low"));
  const json& close = array_or_empty(member(columns, "close"));
  const json& volume = array_or_empty(member(columns, "volume"));
  const json& stamps = array_or_empty(member(result, "timestamp"));

  Quote quote;
  quote.symbol = std::string(symbol);
  quote.closes.reserve(stamps.size());
  quote.volumes.reserve(stamps.size());
  quote.dates.reserve(stamps.size());
  std::size_t last = 0;
  for (std::size_t i = 0; i < stamps.size(); ++i) {
    auto c = number_at(close, i);
    if (!c) continue;  // a null or missing close drops the whole row
    auto seconds = timestamp(stamps[i]);
    if (!seconds) continue;
    quote.closes.push_back(*c);
    quote.volumes.push_back(number_at(volume, i).value_or(0.0));
    quote.dates.push_back(utc_date(*seconds));
    last = i;
  }
  if (quote.closes.empty()) return std::unexpected(no_data);

  const std::size_t n = quote.closes.size();
  quote.price = number(member(meta, "regularMarketPrice")).value_or(quote.closes.back());
  if (n >= 2) {
    quote.previous_close = quote.closes[n - 2];
  } else {
    quote.previous_close = number(member(meta, "chartPreviousClose")).value_or(quote.price);
  }
  quote.name = quote_name(meta, symbol);
  quote.open = number_at(open, last).value_or(0.0);
  auto day_figure = [&](const char* meta_field, const json& column) {
    if (auto v = number(member(meta, meta_field))) return *v;
    return number_at(column, last).value_or(0.0);
  };
  quote.day_high = day_figure("regularMarketDayHigh", high);
  quote.day_low = day_figure("regularMarketDayLow", low);
  quote.day_volume = day_figure("regularMarketVolume", volume);
  return quote;
}

std::vector<std::optional<double>> moving_average(const std::vector<double>& values,
                                                  std::size_t n) {
  std::vector<std::optional<double>> out(values.size());
  if (n == 0) return out;
  double sum = 0;
  for (std::size_t i = 0; i < values.size(); ++i) {
    sum += values[i];
    if (i >= n) sum -= values[i - n];
    if (i + 1 >= n) out[i] = sum / static_cast<double>(n);
  }
  return out;
}

}  // namespace tickora::quotes
