/*
 * Converts HTTP date text to seconds since the Unix epoch and back. parse_http_date tries three
 * strict layouts, each read left to right through a Cursor, while parse_cookie_date splits its
 * text into tokens and accepts the fields in varying order. Both check the date with calendar_date
 * and compute the result with epoch_seconds, and text that does not fit gives nullopt.
 * format_http_date goes the other way and writes one fixed layout.
 */
#include "lumo/http/http_date.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <chrono>
#include <format>
#include <span>

#include "lumo/base/calendar.hpp"
#include "lumo/base/format.hpp"

namespace lumo::http {
namespace {

constexpr std::array<std::string_view, 12> kMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                      "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
// Monday comes first to match the weekday arithmetic in format_http_date.
constexpr std::array<std::string_view, 7> kShortDays = {"Mon", "Tue", "Wed", "Thu",
                                                        "Fri", "Sat", "Sun"};
constexpr std::array<std::string_view, 7> kLongDays = {
    "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday", "Sunday"};

// The date when it exists in the proleptic Gregorian calendar (years 0..9999 reach here).
std::optional<std::chrono::year_month_day> calendar_date(std::int64_t y, unsigned m, unsigned d) {
  // The ranges are checked before the chrono types are built, because those store month and day in
  // a narrow type where a large number might not survive.
  if (y < 0 || y > 9999 || m < 1 || m > 12 || d < 1 || d > 31) return std::nullopt;
  const std::chrono::year_month_day date{std::chrono::year{static_cast<int>(y)},
                                         std::chrono::month{m}, std::chrono::day{d}};
  // Catches days that the ranges let through, such as 31 April or 29 February outside a leap year.
  if (!date.ok()) return std::nullopt;
  return date;
}

// Seconds since 1970-01-01T00:00:00Z.
std::int64_t epoch_seconds(std::chrono::year_month_day date, unsigned hour, unsigned minute,
                           unsigned second) {
  const auto days = static_cast<std::int64_t>(
      calendar::days_from_civil(static_cast<int>(date.year()), static_cast<unsigned>(date.month()),
                                static_cast<unsigned>(date.day())));
  // For 1970-01-02 00:01:05 this is 86400 + 60 + 5 = 86465. Days before 1970 are negative, and so
  // is their result.
  return days * 86400 + hour * 3600 + minute * 60 + second;
}

// A small cursor over the text; every reader consumes only on success.
struct Cursor {
  std::string_view rest;

  bool literal(std::string_view word) {
    if (!rest.starts_with(word)) return false;
    rest.remove_prefix(word.size());
    return true;
  }
  bool one_of(std::span<const std::string_view> words, unsigned& index) {
    for (unsigned i = 0; i < words.size(); ++i) {
      if (literal(words[i])) {
        index = i;
        return true;
      }
    }
    return false;
  }
  // Exactly `width` decimal digits.
  bool digits(unsigned width, unsigned& value) {
    // Takes exactly width characters and does not look at the next one: width 2 on "1994" reads 19
    // and leaves "94", which the caller's next literal then rejects.
    if (rest.size() < width) return false;
    unsigned v = 0;
    for (unsigned i = 0; i < width; ++i) {
      const char c = rest[i];
      if (c < '0' || c > '9') return false;
      v = v * 10 + static_cast<unsigned>(c - '0');
    }
    value = v;
    rest.remove_prefix(width);
    return true;
  }
  // "hh:mm:ss"
  bool time_of_day(unsigned& h, unsigned& m, unsigned& s) {
    // Works on a copy so that a failure halfway leaves the cursor in place. The output values may
    // have been overwritten by then.
    Cursor copy = *this;
    if (copy.digits(2, h) && copy.literal(":") && copy.digits(2, m) && copy.literal(":") &&
        copy.digits(2, s)) {
      *this = copy;
      return true;
    }
    return false;
  }
};

struct Fields {
  std::int64_t year;
  unsigned month;  // 1..12
  unsigned day;
  unsigned hour, minute, second;
};

std::optional<std::int64_t> to_seconds(const Fields& f) {
  const auto date = calendar_date(f.year, f.month, f.day);
  if (!date) return std::nullopt;
  // Second 60 is accepted for leap seconds and then counted as 59, so 23:59:60 gives the same
  // result as 23:59:59.
  if (f.hour > 23 || f.minute > 59 || f.second > 60) return std::nullopt;
  const unsigned second = std::min(f.second, 59u);
  return epoch_seconds(*date, f.hour, f.minute, second);
}

// "Sun, 06 Nov 1994 08:49:37 GMT"
std::optional<std::int64_t> parse_fixdate(std::string_view text) {
  Cursor c{text};
  unsigned wd = 0, day = 0, mon = 0, year = 0;
  Fields f{};
  // The weekday must be one of the known names, but it is not compared with the date. Names match
  // case-sensitively, and nothing may follow GMT.
  if (!c.one_of(kShortDays, wd) || !c.literal(", ") || !c.digits(2, day) || !c.literal(" ") ||
      !c.one_of(kMonths, mon) || !c.literal(" ") || !c.digits(4, year) || !c.literal(" ") ||
      !c.time_of_day(f.hour, f.minute, f.second) || !c.literal(" GMT") || !c.rest.empty()) {
    return std::nullopt;
  }
  f.year = year;
  f.month = mon + 1;
  f.day = day;
  return to_seconds(f);
}

// "Sunday, 06-Nov-94 08:49:37 GMT"
std::optional<std::int64_t> parse_rfc850(std::string_view text) {
  Cursor c{text};
  unsigned wd = 0, day = 0, mon = 0, year = 0;
  Fields f{};
  if (!c.one_of(kLongDays, wd) || !c.literal(", ") || !c.digits(2, day) || !c.literal("-") ||
      !c.one_of(kMonths, mon) || !c.literal("-") || !c.digits(2, year) || !c.literal(" ") ||
      !c.time_of_day(f.hour, f.minute, f.second) || !c.literal(" GMT") || !c.rest.empty()) {
    return std::nullopt;
  }
  // Two-digit years run from 1970 to 2069: 94 becomes 1994, 70 becomes 1970 and 69 becomes 2069.
  f.year = year < 70 ? 2000 + year : 1900 + year;
  f.month = mon + 1;
  f.day = day;
  return to_seconds(f);
}

// "Sun Nov  6 08:49:37 1994" (the day is space-padded to two characters)
std::optional<std::int64_t> parse_asctime(std::string_view text) {
  Cursor c{text};
  unsigned wd = 0, day = 0, mon = 0, year = 0;
  Fields f{};
  if (!c.one_of(kShortDays, wd) || !c.literal(" ") || !c.one_of(kMonths, mon) || !c.literal(" ")) {
    return std::nullopt;
  }
  // The space after the month is already consumed, so a second one means a padded single digit, as
  // in "Nov  6". Without it two digits are required, as in "Nov 16".
  if (c.literal(" ")) {
    if (!c.digits(1, day)) return std::nullopt;
  } else if (!c.digits(2, day)) {
    return std::nullopt;
  }
  if (!c.literal(" ") || !c.time_of_day(f.hour, f.minute, f.second) || !c.literal(" ") ||
      !c.digits(4, year) || !c.rest.empty()) {
    return std::nullopt;
  }
  f.year = year;
  f.month = mon + 1;
  f.day = day;
  return to_seconds(f);
}

bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

}  // namespace

// The order of attempts does not affect the result, since the layouts already differ right after
// the short day name: a comma, more letters or a space. The last layout names no zone and is read
// as UTC like the others.
std::optional<std::int64_t> parse_http_date(std::string_view text) {
  while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
  if (auto t = parse_fixdate(text)) return t;
  if (auto t = parse_rfc850(text)) return t;
  return parse_asctime(text);
}

// The weekday remainder is corrected with a second + 7 because % keeps the sign: day -4 gives -1,
// then 6, which is Sunday, 28 December 1969.
std::string format_http_date(std::int64_t seconds) {
  constexpr std::int64_t kMin = -62167219200;  // 0000-01-01T00:00:00Z
  constexpr std::int64_t kMax = 253402300799;  // 9999-12-31T23:59:59Z
  // A value out of range becomes the nearest bound instead of an error, so the year fits its four
  // digits.
  seconds = std::clamp(seconds, kMin, kMax);
  const calendar::DaySecond split = calendar::split_seconds(seconds);
  const calendar::Date date = calendar::civil_from_days(split.days);
  // Monday is index 0 of the day names; 1970-01-01 was a Thursday.
  const auto weekday = static_cast<std::size_t>(((split.days + 3) % 7 + 7) % 7);
  const std::uint32_t secs = split.second;
  return lumo::format("{}, {:02} {} {:04} {:02}:{:02}:{:02} GMT", kShortDays[weekday], date.day,
                      kMonths[date.month - 1], date.year, secs / 3600, (secs / 60) % 60, secs % 60);
}

namespace {

// The colon is not a delimiter, so "08:49:37" stays one token, while the hyphen is, so "06-Nov-94"
// falls into three.
bool is_cookie_date_delimiter(unsigned char c) {
  return c == 0x09 || (c >= 0x20 && c <= 0x2F) || (c >= 0x3B && c <= 0x40) ||
         (c >= 0x5B && c <= 0x60) || (c >= 0x7B && c <= 0x7E);
}

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

// Reads the leading digits of `token` when there are `min` to `max` of them (so they are followed
// by the end or by a non-digit), and drops them from the token.
std::optional<unsigned> leading_number(std::string_view& token, std::size_t min, std::size_t max) {
  std::size_t n = 0;
  while (n < token.size() && is_digit(token[n])) ++n;
  // A run that is too long is refused as a whole: "123" with a maximum of 2 gives nothing, not 12.
  // The callers' small maximums also keep the sum below from overflowing.
  if (n < min || n > max) return std::nullopt;
  unsigned value = 0;
  for (std::size_t i = 0; i < n; ++i) value = value * 10 + static_cast<unsigned>(token[i] - '0');
  token.remove_prefix(n);
  return value;
}

// hms-time = 1*2DIGIT ":" 1*2DIGIT ":" 1*2DIGIT, then anything that does not start with a digit.
bool read_cookie_time(std::string_view token, unsigned& h, unsigned& m, unsigned& s) {
  // The token is a copy, and the outputs are written only once all three numbers are read, so a
  // failed try leaves the caller's values unchanged.
  auto hour = leading_number(token, 1, 2);
  if (!hour || !token.starts_with(':')) return false;
  token.remove_prefix(1);
  auto minute = leading_number(token, 1, 2);
  if (!minute || !token.starts_with(':')) return false;
  token.remove_prefix(1);
  auto second = leading_number(token, 1, 2);
  if (!second) return false;
  h = *hour;
  m = *minute;
  s = *second;
  return true;
}

std::optional<unsigned> read_cookie_month(std::string_view token) {
  // Only the first three letters count, in either case, so "november" gives 11.
  if (token.size() < 3) return std::nullopt;
  for (unsigned i = 0; i < kMonths.size(); ++i) {
    bool same = true;
    for (std::size_t k = 0; k < 3; ++k) {
      char c = token[k];
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      char w = kMonths[i][k];
      if (w >= 'A' && w <= 'Z') w = static_cast<char>(w - 'A' + 'a');
      if (c != w) same = false;
    }
    if (same) return i + 1;
  }
  return std::nullopt;
}

}  // namespace

// Each token fills at most one field, the first still open in the order time, day, month, year; a
// token that fits none, such as "Sun" or "GMT", is skipped.
std::optional<std::int64_t> parse_cookie_date(std::string_view text) {
  std::optional<unsigned> day, month, year;
  bool time_found = false;
  unsigned hour = 0, minute = 0, second = 0;
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && is_cookie_date_delimiter(static_cast<unsigned char>(text[i]))) ++i;
    std::size_t start = i;
    while (i < text.size() && !is_cookie_date_delimiter(static_cast<unsigned char>(text[i]))) ++i;
    if (start == i) continue;
    const std::string_view token = text.substr(start, i - start);
    if (!time_found && read_cookie_time(token, hour, minute, second)) {
      time_found = true;
      continue;
    }
    // The day takes at most two digits, so a leading "1994" passes on to the year and "1994 Nov
    // 06" is read correctly. Of two short numbers, the first is the day and the second the year.
    if (!day) {
      std::string_view rest = token;
      if (auto d = leading_number(rest, 1, 2)) {
        day = d;
        continue;
      }
    }
    if (!month) {
      if (auto m = read_cookie_month(token)) {
        month = m;
        continue;
      }
    }
    if (!year) {
      std::string_view rest = token;
      if (auto y = leading_number(rest, 2, 4)) year = y;
    }
  }
  if (!time_found || !day || !month || !year) return std::nullopt;
  unsigned y = *year;
  // 94 becomes 1994 and 69 becomes 2069. Three-digit years are not adjusted and fail the 1601
  // limit below.
  if (y >= 70 && y <= 99) y += 1900;
  if (y <= 69) y += 2000;
  // Unlike to_seconds, this refuses second 60.
  if (y < 1601 || hour > 23 || minute > 59 || second > 59) return std::nullopt;
  const auto date = calendar_date(y, *month, *day);
  if (!date) return std::nullopt;
  return epoch_seconds(*date, hour, minute, second);
}

}  // namespace lumo::http
