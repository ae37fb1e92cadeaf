#include <cstdint>
#include <format>
#include <limits>

#include "lumo/base/calendar.hpp"
#include "lumo/base/format.hpp"
#include "lumo/base/text.hpp"
#include "lumo/base/utf8.hpp"
#include "quotes/json_reader.hpp"
#include "quotes/quote.hpp"
#include "quotes/symbols.hpp"

namespace tickora::quotes {
namespace {

using Node = lumo::json::Document::Node;
using Kind = lumo::json::Value::Kind;
using MaybeNode = std::optional<Node>;

// A member of an object; none when `value` is missing, not an object or lacks the member.
MaybeNode member(const MaybeNode& value, std::string_view name) {
  return value ? value->find(name) : std::nullopt;
}

std::optional<double> number(const MaybeNode& value) {
  return value ? value->number() : std::nullopt;
}

MaybeNode text(const MaybeNode& value) {
  return value && value->kind() == Kind::String ? value : std::nullopt;
}

// An absent or mistyped array reads as empty (none).
MaybeNode array(const MaybeNode& value) {
  return value && value->kind() == Kind::Array ? value : std::nullopt;
}

std::size_t length(const MaybeNode& array) {
  return array ? array->size() : 0;
}

std::optional<double> number_at(const MaybeNode& column, std::size_t i) {
  return column ? number(column->at(i)) : std::nullopt;
}

// An integer timestamp that fits a signed 64-bit value; fractions and larger values are refused.
std::optional<std::int64_t> timestamp(const Node& value) {
  if (value.kind() == Kind::Unsigned) {
    if (value.unsigned_value() >
        static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
      return std::nullopt;
    return static_cast<std::int64_t>(value.unsigned_value());
  }
  if (value.kind() == Kind::Signed) return value.signed_value();
  return std::nullopt;
}

// The Bidi_Control characters: the Arabic letter mark, the left-to-right and right-to-left marks,
// the embeddings and overrides (U+202A-U+202E) and the isolates (U+2066-U+2069).
bool is_bidi_control(char32_t c) {
  return c == 0x061C || c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) ||
         (c >= 0x2066 && c <= 0x2069);
}

// Text of the document as the page may show it: without bidirectional controls, which would
// otherwise reorder the row that shows it (an override runs on into the figures beside it) or
// turn a name around. Everything else is kept byte for byte, ill-formed sequences included.
std::string shown_text(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const lumo::utf8::Decoded step = lumo::utf8::decode(text, i);
    if (!step.valid || !is_bidi_control(step.code_point)) out.append(text.substr(i, step.length));
    i += step.length;
  }
  return out;
}

std::string quote_name(const MaybeNode& meta, std::string_view symbol) {
  for (const char* field : {"shortName", "longName"}) {
    if (MaybeNode name = text(member(meta, field))) {
      std::string shown = shown_text(name->text());
      return shown.empty() ? display_name(symbol) : shown;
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
  if (date.year < 0 || date.year > 9999) {
    return lumo::format("{:04}-{:02}-{:02}", date.year, date.month, date.day);
  }
  // Every row of a chart document asks for its date: the common four-digit year is written
  // directly instead of through the format parser.
  std::string out(10, '-');
  const auto put = [&out](std::size_t at, unsigned value, std::size_t digits) {
    for (std::size_t i = digits; i-- > 0; value /= 10)
      out[at + i] = static_cast<char>('0' + value % 10);
  };
  put(0, static_cast<unsigned>(date.year), 4);
  put(5, static_cast<unsigned>(date.month), 2);
  put(8, static_cast<unsigned>(date.day), 2);
  return out;
}

std::expected<Quote, std::string> parse_chart(std::string_view document, std::string_view symbol) {
  auto parsed = detail::read_json(document);
  if (!parsed)
    return std::unexpected(lumo::format("{}: malformed response ({})", symbol, parsed.error()));
  const MaybeNode chart = member(parsed->root(), "chart");
  if (MaybeNode description = text(member(member(chart, "error"), "description"))) {
    return std::unexpected(lumo::format("{}: {}", symbol, shown_text(description->text())));
  }
  const std::string no_data = lumo::format("{}: no data (unknown symbol?)", symbol);
  const MaybeNode results = array(member(chart, "result"));
  if (length(results) == 0) return std::unexpected(no_data);
  const MaybeNode result = results->at(0);
  const MaybeNode meta = member(result, "meta");
  const MaybeNode quotes = array(member(member(result, "indicators"), "quote"));
  const MaybeNode columns = quotes ? quotes->at(0) : std::nullopt;
  const MaybeNode open = array(member(columns, "open"));
  const MaybeNode high = array(member(columns, "high"));
  const MaybeNode low = array(member(columns, "low"));
  const MaybeNode close = array(member(columns, "close"));
  const MaybeNode volume = array(member(columns, "volume"));
  const MaybeNode stamps = array(member(result, "timestamp"));

  Quote quote;
  quote.symbol = std::string(symbol);
  const std::size_t rows = length(stamps);
  quote.closes.reserve(rows);
  quote.volumes.reserve(rows);
  quote.dates.reserve(rows);
  std::size_t last = 0;
  for (std::size_t i = 0; i < rows; ++i) {
    auto c = number_at(close, i);
    if (!c) continue;  // a null or missing close drops the whole row
    auto seconds = timestamp(*stamps->at(i));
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
  auto day_figure = [&](const char* meta_field, const MaybeNode& column) {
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
