/*
 * Builds a repeatable chart document from nothing but a symbol's bytes, and reads the demo
 * documents that can stand in for a live answer. The symbol's hash seeds the generator, the drawn
 * series becomes JSON text, and that text is cut into chunks for the simulated response. Each draw
 * advances the generator's state, so the number and order of draws are part of the result: one
 * draw added or moved changes the values that follow. On the way in, a request URL is matched
 * against the chart base and turned back into the symbol.
 */
#include "quotes/mock.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <format>

#include "lumo/base/format.hpp"
#include "lumo/base/text.hpp"
#include "lumo/base/utf8.hpp"
#include "lumo/l10n/locale.hpp"
#include "lumo/l10n/message.hpp"
#include "lumo/reactive/signal.hpp"
#include "quotes/request.hpp"
#include "quotes/symbols.hpp"

namespace tickora::quotes {
namespace {

// At least 2, since the day's open is drawn around the close before the last one.
constexpr int kDays = 500;
constexpr std::int64_t kLastStamp = 1782950400;  // 2026-07-02 00:00 UTC, one day after the last bar

// Each price is rounded before it is stored, so json_float writes at most two decimals for it.
double cents(double value) {
  return std::round(value * 100) / 100;  // std::round rounds half away from zero
}

// Bytes from 0x80 up are copied as they are, which keeps UTF-8 names intact; read as signed char
// they would be negative and fall into the control-character branch.
void append_json_string(std::string& out, std::string_view text) {
  out += '"';
  for (unsigned char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20) {
          out += lumo::format("\\u{:04x}", c);
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  out += '"';
}

template <class T, class F>
void append_array(std::string& out, const std::vector<T>& values, F&& format) {
  out += '[';
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (i) out += ',';
    out += format(values[i]);
  }
  out += ']';
}

}  // namespace

// The bytes are taken as unsigned: a sign-extended byte would flip the upper bits of the hash. The
// product wraps modulo 2^64, which unsigned arithmetic defines.
std::uint64_t fnv1a64(std::string_view text) {
  std::uint64_t h = 0xcbf29ce484222325ULL;
  for (unsigned char c : text) {
    h ^= c;
    h *= 0x100000001b3ULL;
  }
  return h;
}

std::string json_float(double value) {
  // Fixed notation has no exponent, so the extremes are long: about 309 digits for the largest
  // double and some 330 characters for the smallest ones. 400 holds both.
  char buffer[400];
  auto r = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
  std::string out(buffer, r.ptr);
  if (out.find('.') == std::string::npos) out += ".0";
  return out;
}

SyntheticSeries synthetic_series(std::string_view symbol) {
  SyntheticSeries s;
  const std::uint64_t seed = fnv1a64(symbol);
  MockRng rng(seed);
  const std::uint64_t base_draw = rng.draw();  // consumed for presets too
  const Preset* preset = find_preset(symbol);
  // Without a preset the base lies between 20.00 and 500.00: a draw with remainder 12345 gives
  // 123.45 + 20 = 143.45.
  s.base = preset ? preset->reference_price : static_cast<double>(base_draw % 48001) / 100 + 20;
  const double base = s.base;

  // The largest daily step in cents, about 0.7 % of the base but at least 5. A base of 100 gives w
  // = 70 and m = 141, so r runs from 0 to 140 and the step from -0.70 to +0.70.
  std::uint64_t w = static_cast<std::uint64_t>(std::round(0.7 * base));
  if (w < 5) w = 5;
  s.step_width = w;
  const double half = static_cast<double>(w) / 100;
  const std::uint64_t m = 2 * w + 1;
  const double floor_price = 0.05 * base;

  s.closes.reserve(kDays);
  s.volumes.reserve(kDays);
  double price = base;
  for (int day = 0; day < kDays; ++day) {
    const double r = static_cast<double>(rng.draw() % m);
    // A random step plus a pull of 1 % of the distance back to the base, which keeps the walk from
    // drifting away. With base 100 and price 110 the pull gives 109.90, and the largest step then
    // gives 110.60.
    double candidate = (r / 100 - half) + (price + (base - price) * 0.01);
    candidate = std::max(candidate, floor_price);
    price = cents(candidate);
    s.closes.push_back(price);
    // From 500000 to 9999999. Each day takes the price draw first and the volume draw second.
    s.volumes.push_back(static_cast<double>(rng.draw() % 9500000 + 500000));
  }

  // The latest day's figures have a generator of their own, so their draws do not depend on how
  // many the loop above took.
  MockRng day(seed ^ 0x00ff00ff00ff00ffULL);
  const double prev = s.closes[kDays - 2];
  const double last = s.closes[kDays - 1];
  // The previous close moved by -0.80 to +0.80, but not under 1.00.
  s.open = cents(std::max(static_cast<double>(day.draw() % 161) / 100 - 0.8 + prev, 1.0));
  // Starts from the larger of close and open and adds 0 to 1.99, so the high is below neither. It
  // needs the open set above.
  s.high = cents(static_cast<double>(day.draw() % 200) / 100 + std::max(last, s.open));
  s.low =
      cents(std::max(std::min(last, s.open) - static_cast<double>(day.draw() % 200) / 100, 0.5));
  s.day_volume = static_cast<double>(day.draw() % 9000000 + 1000000);

  s.timestamps.reserve(kDays);
  // k - kDays runs from -500 to -1, giving one bar per calendar day, weekends included, oldest
  // first.
  for (std::int64_t k = 0; k < kDays; ++k) s.timestamps.push_back(kLastStamp + (k - kDays) * 86400);
  return s;
}

std::string synthetic_chart_json(std::string_view symbol) {
  const SyntheticSeries s = synthetic_series(symbol);
  // The rows for high and low repeat the closes, and so do the opens except the last; the drawn
  // high and low appear only in "meta".
  std::vector<double> opens = s.closes;
  opens.back() = s.open;

  std::string out;
  out.reserve(32 * 1024);
  out += R"({"chart":{"error":null,"result":[{"indicators":{"quote":[{"close":)";
  append_array(out, s.closes, json_float);
  out += R"(,"high":)";
  append_array(out, s.closes, json_float);
  out += R"(,"low":)";
  append_array(out, s.closes, json_float);
  out += R"(,"open":)";
  append_array(out, opens, json_float);
  out += R"(,"volume":)";
  append_array(out, s.volumes, json_float);
  out += R"(}]},"meta":{"regularMarketDayHigh":)";
  out += json_float(s.high);
  out += R"(,"regularMarketDayLow":)";
  out += json_float(s.low);
  out += R"(,"regularMarketPrice":)";
  out += json_float(s.closes.back());
  out += R"(,"regularMarketVolume":)";
  out += json_float(s.day_volume);
  out += R"(,"shortName":)";
  append_json_string(out, display_name(symbol));
  out += R"(},"timestamp":)";
  // Timestamps bypass json_float, which would append ".0" to them.
  append_array(out, s.timestamps, [](std::int64_t t) { return std::to_string(t); });
  out += "}]}}";
  return out;
}

bool mock_chart_matches(std::string_view method, std::string_view url) {
  return method == "GET" && url.starts_with(CHART_BASE);
}

// A path ending in "GC%3DF?range=2y&interval=1d" gives "GC=F". The escapes must be undone because
// both the seed and the preset lookup work on the symbol's exact bytes. A URL outside the chart
// base gives the empty symbol.
std::string mock_symbol_from_url(std::string_view url) {
  std::string_view rest = url.starts_with(CHART_BASE) ? url.substr(CHART_BASE.size()) : "";
  rest = rest.substr(0, rest.find('?'));
  std::string symbol(rest);
  for (auto [escape, plain] : {std::pair{"%3D", "="}, {"%5E", "^"}, {"%2F", "/"}}) {
    symbol = lumo::text::replace_all(symbol, escape, plain);
  }
  return symbol;
}

// A body of 40000 bytes gives chunks of 16384, 16384 and 7232; an empty body gives no chunk at
// all.
std::vector<std::string> mock_body_chunks(std::string_view body) {
  std::vector<std::string> chunks;
  for (std::size_t at = 0; at < body.size(); at += MOCK_CHUNK_SIZE) {
    chunks.emplace_back(body.substr(at, MOCK_CHUNK_SIZE));
  }
  return chunks;
}

std::string demo_asset_name(std::string_view symbol) {
  std::string name;
  for (std::size_t i = 0; i < symbol.size();) {
    auto c = static_cast<unsigned char>(symbol[i]);
    // A whole code point becomes one "_"; a byte that starts none is one step of its own.
    const lumo::utf8::Decoded step = lumo::utf8::decode(symbol, i);
    // An ill-formed byte counts as length 1, so the loop advances on every pass.
    const std::size_t len = step.valid ? step.length : 1;
    bool keep = len == 1 && ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                             (c >= '0' && c <= '9') || c == '-');
    name += keep ? static_cast<char>(c) : '_';
    i += len;
  }
  return name + ".json";
}

std::string demo_asset_path(std::string_view symbol) {
  return "demo/" + demo_asset_name(symbol);
}

std::expected<Quote, std::string> read_demo_quote(std::string_view symbol,
                                                  const AssetReader& read_asset) {
  if (auto bytes = read_asset(demo_asset_path(symbol))) {
    return parse_chart(lumo::utf8::to_valid_lossy(*bytes), symbol);
  }
  // Reached only when the reader found no file. A preset is expected to have one, so its absence
  // is reported as a fault of the build and not of the user's choice of symbol.
  if (find_preset(symbol) != nullptr) {
    return std::unexpected(demo_asset_name(symbol) +
                           ": the bundled demo data is missing from this build");
  }
  // The one failure a person meets in ordinary use (a symbol of their own while the demo data is
  // chosen): said in the interface language of the moment the load ends.
  return std::unexpected(lumo::l10n::format_message(
      "detail_error_no_demo_data", lumo::l10n::current_locale_signal().get_untracked(),
      {{"symbol", std::string(symbol)}}));
}

}  // namespace tickora::quotes
