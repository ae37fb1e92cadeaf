/*
 * Turns a size text such as "1.5 k" into a whole number of bytes. The text is split into a number
 * and a unit, and the value is worked out in 128-bit integers so that no rounding occurs.
 * Malformed text, an unknown unit, a fractional byte count or an overflow gives an empty result.
 */
#include "lumo/script_protocol/memory.hpp"

#include <array>
#include <string>
#include <utility>

#include "json_reader.hpp"
#include "lumo/base/text.hpp"

namespace lumo::script::protocol {

namespace {

using u128 = unsigned __int128;

struct Unit {
  std::string_view name;
  std::uint64_t factor;
};

// Names are lowercase because the unit text is lowered before the lookup. The "i" forms are powers
// of two: "1kib" is 1024 and "1kb" is 1000. The empty name makes a bare number a byte count.
constexpr std::array<Unit, 14> kUnits{{
    {"", 1},
    {"b", 1},
    {"k", 1'000},
    {"kb", 1'000},
    {"m", 1'000'000},
    {"mb", 1'000'000},
    {"g", 1'000'000'000},
    {"gb", 1'000'000'000},
    {"t", 1'000'000'000'000},
    {"tb", 1'000'000'000'000},
    {"kib", 1ULL << 10},
    {"mib", 1ULL << 20},
    {"gib", 1ULL << 30},
    {"tib", 1ULL << 40},
}};

constexpr u128 kMax128 = ~static_cast<u128>(0);

bool checked_mul(u128 a, u128 b, u128& out) {
  // Testing by division avoids the overflow itself; the test for zero keeps the division defined.
  if (a != 0 && b > kMax128 / a) return false;
  out = a * b;
  return true;
}

bool checked_add(u128 a, u128 b, u128& out) {
  if (b > kMax128 - a) return false;
  out = a + b;
  return true;
}

// Accumulates decimal digits; false on overflow.
bool accumulate(std::string_view digits, u128& value) {
  for (char c : digits) {
    // The value is both input and output, which works because the helpers take their operands by
    // copy.
    if (!checked_mul(value, 10, value) || !checked_add(value, static_cast<u128>(c - '0'), value)) {
      return false;
    }
  }
  return true;
}

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

}  // namespace

std::optional<std::uint64_t> parse_memory_size(std::string_view text) {
  text = text::trim_unicode(text);
  std::size_t split = 0;
  while (split < text.size() && (is_digit(text[split]) || text[split] == '.')) ++split;
  std::string_view number = text.substr(0, split);
  const std::string unit_text = text::ascii_lower(text::trim_unicode(text.substr(split)));
  const Unit* unit = nullptr;
  for (const auto& candidate : kUnits) {
    if (candidate.name == unit_text) unit = &candidate;
  }
  // A sign is not part of the number, so "-5" is looked up as a unit and refused here.
  if (unit == nullptr) return std::nullopt;

  std::size_t point = number.find('.');
  std::string_view whole = number.substr(0, point);
  std::string_view fraction =
      point == std::string_view::npos ? std::string_view{} : number.substr(point + 1);
  // Refuses ".5k" and also empty text, which matches the empty unit.
  if (whole.empty()) return std::nullopt;
  if (point != std::string_view::npos) {
    if (fraction.empty()) return std::nullopt;
    for (char c : fraction) {
      if (!is_digit(c)) return std::nullopt;  // a second "."
    }
  }

  // (whole digits and fraction digits as one integer) × factor / 10^n, exactly.
  u128 scaled = 0;
  if (!accumulate(whole, scaled) || !accumulate(fraction, scaled)) return std::nullopt;
  u128 product = 0;
  // "1.5k" gives scaled 15, product 15000 and divisor 10, hence 1500 bytes. "0.5b" leaves a
  // remainder of 5 and is refused below.
  if (!checked_mul(scaled, unit->factor, product)) return std::nullopt;
  u128 divisor = 1;
  for (std::size_t n = 0; n < fraction.size(); ++n) {
    if (!checked_mul(divisor, 10, divisor)) return std::nullopt;
  }
  if (product % divisor != 0) return std::nullopt;
  u128 bytes = product / divisor;
  if (bytes > static_cast<u128>(~std::uint64_t{0})) return std::nullopt;
  return static_cast<std::uint64_t>(bytes);
}

}  // namespace lumo::script::protocol
