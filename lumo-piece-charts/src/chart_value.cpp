// Chart values, their texts and the date parser.

#include "lumo/charts/chart_value.hpp"

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <ostream>

#include "lumo/base/calendar.hpp"
#include "lumo/base/panic.hpp"

namespace lumo::charts {

void ChartText::assign_heap(std::string_view text) {
  if (text.size() > UINT32_MAX) lumo::panic("a chart text of 4 GB or more");
  char* block = new char[text.size() + 1];
  std::memcpy(block, text.data(), text.size());
  block[text.size()] = '\0';
  const auto n = static_cast<std::uint32_t>(text.size());
  std::memcpy(bytes_, &block, sizeof block);
  std::memcpy(bytes_ + sizeof block, &n, sizeof n);
  bytes_[kInline] = kHeap;
}

std::ostream& operator<<(std::ostream& out, const ChartText& t) {
  return out << t.view();
}

bool ChartValue::is_finite() const {
  return kind == Kind::Text || std::isfinite(number);
}

std::optional<double> ChartValue::as_number() const {
  if (kind == Kind::Text) return std::nullopt;
  return number;
}

bool operator==(const ChartValue& a, const ChartValue& b) {
  if (a.kind != b.kind) return false;
  if (a.kind == ChartValue::Kind::Text) return a.text == b.text;
  return a.number == b.number;
}

namespace {

std::string non_finite_text(double v) {
  if (std::isnan(v)) return "NaN";
  return v > 0 ? "inf" : "-inf";
}

}  // namespace

std::string number_display_text(double v) {
  if (!std::isfinite(v)) return non_finite_text(v);
  // The fixed form of the smallest subnormal holds 326 characters.
  char buffer[400];
  auto result = std::to_chars(buffer, buffer + sizeof buffer, v, std::chars_format::fixed);
  return std::string(buffer, result.ptr);
}

std::string number_key_text(double v) {
  if (!std::isfinite(v)) return non_finite_text(v);
  const double magnitude = std::fabs(v);
  if (v == 0.0 || (magnitude >= 1e-4 && magnitude < 1e16)) {
    std::string text = number_display_text(v);
    if (text.find('.') == std::string::npos) text += ".0";
    return text;
  }
  char buffer[64];
  auto result = std::to_chars(buffer, buffer + sizeof buffer, v, std::chars_format::scientific);
  std::string text(buffer, result.ptr);
  // "1.5e-05" -> "1.5e-5", "1e+16" -> "1e16".
  const auto e = text.find('e');
  std::string mantissa = text.substr(0, e);
  std::string exponent = text.substr(e + 1);
  bool negative = false;
  std::size_t i = 0;
  if (i < exponent.size() && (exponent[i] == '+' || exponent[i] == '-')) {
    negative = exponent[i] == '-';
    ++i;
  }
  while (i + 1 < exponent.size() && exponent[i] == '0') ++i;
  return mantissa + "e" + (negative ? "-" : "") + exponent.substr(i);
}

std::string display_text(const ChartValue& v) {
  return v.is_text() ? v.text.str() : number_display_text(v.number);
}

std::string x_key(const ChartValue& v) {
  return v.is_text() ? v.text.str() : number_key_text(v.number);
}

namespace {

// Length in bytes of a Unicode White_Space character at the start of `s`, 0 when there is none.
std::size_t white_space_prefix(std::string_view s) {
  if (s.empty()) return 0;
  const auto b = static_cast<unsigned char>(s[0]);
  if (b == ' ' || (b >= 0x09 && b <= 0x0D)) return 1;
  auto starts = [&](const char* seq) { return s.starts_with(seq) ? std::strlen(seq) : 0; };
  for (const char* seq : {"\xC2\x85", "\xC2\xA0", "\xE1\x9A\x80", "\xE2\x80\xA8", "\xE2\x80\xA9",
                          "\xE2\x80\xAF", "\xE2\x81\x9F", "\xE3\x80\x80"}) {
    if (auto n = starts(seq)) return n;
  }
  // U+2000 .. U+200A
  if (s.size() >= 3 && b == 0xE2 && static_cast<unsigned char>(s[1]) == 0x80) {
    const auto c = static_cast<unsigned char>(s[2]);
    if (c >= 0x80 && c <= 0x8A) return 3;
  }
  return 0;
}

// Length in bytes of a White_Space character that ends `s`, 0 when there is none.
std::size_t white_space_suffix(std::string_view s) {
  for (std::size_t n = 1; n <= 3 && n <= s.size(); ++n) {
    std::string_view tail = s.substr(s.size() - n);
    if (white_space_prefix(tail) == n) return n;
  }
  return 0;
}

std::string_view trim_white_space(std::string_view s) {
  while (auto n = white_space_prefix(s)) s.remove_prefix(n);
  while (auto n = white_space_suffix(s)) s.remove_suffix(n);
  return s;
}

// ASCII digits with an optional leading "+"; none for a sign alone, any other character or an
// overflow of T.
template <class T>
std::optional<T> parse_unsigned_text(std::string_view s) {
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  T value = 0;
  auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  if (ec != std::errc() || ptr != s.data() + s.size()) return std::nullopt;
  return value;
}

}  // namespace

std::optional<double> parse_iso_date(std::string_view text) {
  std::string_view s = trim_white_space(text);
  if (auto t = s.find('T'); t != std::string_view::npos) s = s.substr(0, t);
  const auto first = s.find('-');
  if (first == std::string_view::npos || first == 0) return std::nullopt;
  // The year cannot be negative here: a "-" before it would have ended it.
  auto year = parse_unsigned_text<std::int64_t>(s.substr(0, first));
  if (!year) return std::nullopt;
  std::string_view rest = s.substr(first + 1);
  const auto second = rest.find('-');
  if (second == std::string_view::npos) return std::nullopt;
  auto month = parse_unsigned_text<std::uint32_t>(rest.substr(0, second));
  if (!month || *month < 1 || *month > 12) return std::nullopt;
  auto day = parse_unsigned_text<std::uint32_t>(rest.substr(second + 1));
  if (!day || *day < 1 || *day > 31) return std::nullopt;

  // The day count is wide: a year near the 64-bit limit must not overflow.
  const calendar::WideDays days = calendar::days_from_civil(*year, *month, *day);
  return static_cast<double>(days) * 86400.0;
}

}  // namespace lumo::charts
