#pragma once
// Mock and demo data: a deterministic chart document generated from a symbol, the mock handler's
// request matching, and the demo files' names and read rule.

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quotes/quote.hpp"

namespace tickora::quotes {

// FNV-1a 64 of the bytes of `text` (the empty text gives the offset basis).
[[nodiscard]] std::uint64_t fnv1a64(std::string_view text);

// The mock data's generator: a 64-bit linear congruential state (MMIX constants); each draw
// advances it once and yields its top 31 bits.
class MockRng {
 public:
  explicit MockRng(std::uint64_t state) : state_(state) {}
  std::uint64_t draw() {
    state_ = state_ * 0x5851f42d4c957f2dULL + 0x14057b7ef767814fULL;
    return state_ >> 33;
  }
  [[nodiscard]] std::uint64_t state() const { return state_; }

 private:
  std::uint64_t state_;
};

// The generated series before it becomes a document.
struct SyntheticSeries {
  double base = 0;
  std::uint64_t step_width = 0;
  std::vector<double> closes;   // 500 daily closes, whole cents
  std::vector<double> volumes;  // 500 daily volumes
  std::vector<std::int64_t> timestamps;
  double open = 0, high = 0, low = 0, day_volume = 0;
};

[[nodiscard]] SyntheticSeries synthetic_series(std::string_view symbol);
// The chart document for `symbol`: members in byte order, no white space, numbers in their shortest
// form with a fraction part, timestamps as integers.
[[nodiscard]] std::string synthetic_chart_json(std::string_view symbol);

// Shortest decimal text that reads back to `value`, always with a fraction part ("1234567.0").
[[nodiscard]] std::string json_float(double value);

// Whether the mock handler answers a request: GET of a URL that begins with the chart base.
[[nodiscard]] bool mock_chart_matches(std::string_view method, std::string_view url);
// The symbol the mock handler generates for: the URL after the chart base up to "?", with the
// upper-case escapes %3D, %5E and %2F undone (in that order); any other escape stays.
[[nodiscard]] std::string mock_symbol_from_url(std::string_view url);
// The mock answer's body cut into chunks of 16384 bytes (the last one shorter).
[[nodiscard]] std::vector<std::string> mock_body_chunks(std::string_view body);
inline constexpr std::size_t MOCK_CHUNK_SIZE = 16384;

// "demo/<name>": the demo name maps every character other than ASCII letters, digits and "-" (a
// character of several bytes included) to one "_", then appends ".json". "GC=F" -> "GC_F.json".
[[nodiscard]] std::string demo_asset_name(std::string_view symbol);
[[nodiscard]] std::string demo_asset_path(std::string_view symbol);

// Reads asset bytes by asset path ("demo/GC_F.json"); none when absent.
using AssetReader = std::function<std::optional<std::string>(std::string_view path)>;

// The demo branch of a load: the symbol's demo document parsed like any chart document, or the
// error text
// "{file}: the bundled demo data is missing from this build" (a preset) /
// the application message `detail_error_no_demo_data` in the current locale, English
// "{symbol}: no demo data is bundled for this symbol" (any other symbol).
[[nodiscard]] std::expected<Quote, std::string> read_demo_quote(std::string_view symbol,
                                                                const AssetReader& read_asset);

}  // namespace tickora::quotes
