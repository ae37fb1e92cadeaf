// Dates and times: the civil calendar in UTC, formatting by style, and DATETIME inside
// messages.

#include <algorithm>
#include <cmath>
#include <format>
#include <limits>
#include <utility>

#include "locale_state.hpp"
#include "lumo/base/calendar.hpp"
#include "lumo/base/format.hpp"
#include "lumo/l10n/format.hpp"
#include "lumo/l10n/functions.hpp"
#include "lumo/l10n/locale.hpp"

namespace lumo::l10n {
namespace {

// Skeletons of the style codes, all at the medium length.
std::u16string_view style_skeleton(DateTimeStyle style) {
  switch (style) {
    case DateTimeStyle::YearMonth: return u"yMMM";
    case DateTimeStyle::Month: return u"MMM";
    case DateTimeStyle::MonthDay: return u"MMMd";
    case DateTimeStyle::YearMonthDay: return u"yMMMd";
    // In an ICU skeleton "j" stands for the hour in the locale's preferred cycle, so the same code
    // gives 12-hour or 24-hour text.
    case DateTimeStyle::HourMinute: return u"jm";
    case DateTimeStyle::HourMinuteSecond: return u"jms";
    case DateTimeStyle::Year: break;
  }
  return u"y";
}

// The sign is written apart from the padding, because a width of 4 would count it: -44 gives
// "-0044", and 5 gives "0005".
std::string year_text(std::int64_t year) {
  return year < 0 ? lumo::format("-{:04}", -year) : lumo::format("{:04}", year);
}

// Converting a double outside the int64 range is undefined, so both ends are clamped first. 2^63
// itself is already too large, while -2^63 still fits, hence >= on one side and < on the other.
// NaN would pass both tests, so callers check for finite values beforehand.
std::int64_t saturate(double value) {
  constexpr double kLimit = 9223372036854775808.0;  // 2^63
  if (value >= kLimit) return std::numeric_limits<std::int64_t>::max();
  if (value < -kLimit) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(value);
}

bool all_digits(std::string_view s) {
  return std::ranges::all_of(s, [](char c) { return c >= '0' && c <= '9'; });
}

// Expects digits only, checked by all_digits beforehand; the parsers pass at most four, so the sum
// cannot overflow.
unsigned number_of(std::string_view digits) {
  unsigned n = 0;
  for (const char c : digits) n = n * 10 + static_cast<unsigned>(c - '0');
  return n;
}

std::u16string date_skeleton(DateTimeLength length) {
  switch (length) {
    case DateTimeLength::Long: return u"yMMMMd";
    case DateTimeLength::Medium: return u"yMMMd";
    case DateTimeLength::Short: return u"yMd";
  }
  return u"yMMMd";
}

// Long and Medium give the same text with seconds; Short leaves them out.
std::u16string time_skeleton(DateTimeLength length) {
  return length == DateTimeLength::Short ? u"jm" : u"jms";
}

}  // namespace

// The second of the day is split by division: 3661 gives hour 1, minute 61 % 60 = 1 and second 1.
CivilDateTime civil_from_seconds(std::int64_t seconds) {
  const calendar::DaySecond split = calendar::split_seconds(seconds);
  const calendar::Date date = calendar::civil_from_days(split.days);
  const unsigned of_day = split.second;
  CivilDateTime out;
  out.year = date.year;
  out.month = date.month;
  out.day = date.day;
  out.hour = of_day / 3600;
  out.minute = (of_day / 60) % 60;
  out.second = of_day % 60;
  return out;
}

// Needs no locale data: fields run from largest to smallest with fixed widths, so March 2024 as
// YearMonth reads "2024-03".
std::string format_datetime_fallback(DateTimeStyle style, const CivilDateTime& v) {
  switch (style) {
    case DateTimeStyle::YearMonth: return lumo::format("{}-{:02}", year_text(v.year), v.month);
    case DateTimeStyle::Month: return lumo::format("{:02}", v.month);
    case DateTimeStyle::MonthDay: return lumo::format("{:02}-{:02}", v.month, v.day);
    case DateTimeStyle::YearMonthDay:
      return lumo::format("{}-{:02}-{:02}", year_text(v.year), v.month, v.day);
    case DateTimeStyle::HourMinute: return lumo::format("{:02}:{:02}", v.hour, v.minute);
    case DateTimeStyle::HourMinuteSecond:
      return lumo::format("{:02}:{:02}:{:02}", v.hour, v.minute, v.second);
    case DateTimeStyle::Year: break;
  }
  return year_text(v.year);
}

std::string civil_datetime(std::string_view locale, DateTimeStyle style, double seconds) {
  if (!std::isfinite(seconds)) return ftl::default_number_text(seconds);
  // Rounds down rather than toward zero, so -0.5 belongs to second -1, before the epoch, and not
  // to second 0.
  const CivilDateTime value = civil_from_seconds(saturate(std::floor(seconds)));
  // Tested before the cache, so a year the formatter does not support neither builds nor uses one.
  if (!detail::year_supported(value.year)) return format_datetime_fallback(style, value);
  auto& cache =
      detail::locale_state().datetime[std::min<std::uint8_t>(std::to_underlying(style), 7)];
  auto it = cache.find(locale);
  if (it == cache.end()) {
    std::unique_ptr<detail::DateFormatter> formatter;
    if (auto icu = detail::icu_locale(locale)) {
      formatter = detail::DateFormatter::create(*icu, style_skeleton(style));
    }
    // A null formatter is cached as well: a locale for which none could be made goes straight to
    // the fallback text next time, without asking ICU again.
    it = cache.emplace(std::string(locale), std::move(formatter)).first;
  }
  if (!it->second) return format_datetime_fallback(style, value);
  return it->second->format(value);
}

// current_locale is a tracked read, so an effect that calls this runs again when the locale
// changes.
std::string format_datetime(DateTimeStyle style, double seconds) {
  return civil_datetime(current_locale(), style, seconds);
}

std::optional<CivilDate> parse_date_text(std::string_view text) {
  // The length test comes first because it makes the fixed positions below valid to read. Signs,
  // short years and surrounding spaces are all refused.
  if (text.size() != 10 || text[4] != '-' || text[7] != '-') return std::nullopt;
  const auto year = text.substr(0, 4), month = text.substr(5, 2), day = text.substr(8, 2);
  if (!all_digits(year) || !all_digits(month) || !all_digits(day)) return std::nullopt;
  CivilDate date{static_cast<std::int32_t>(number_of(year)), number_of(month), number_of(day)};
  // Month and day are each held to their own range, without regard to each other.
  if (date.month < 1 || date.month > 12 || date.day < 1 || date.day > 31) return std::nullopt;
  return date;
}

std::optional<CivilTime> parse_time_text(std::string_view text) {
  if (text.size() != 5 && text.size() != 8) return std::nullopt;
  if (text[2] != ':' || (text.size() == 8 && text[5] != ':')) return std::nullopt;
  const auto hour = text.substr(0, 2), minute = text.substr(3, 2);
  // A missing second becomes "00" and takes the same path as a written one, so "09:30" and
  // "09:30:00" give equal values.
  const auto second = text.size() == 8 ? text.substr(6, 2) : std::string_view("00");
  if (!all_digits(hour) || !all_digits(minute) || !all_digits(second)) return std::nullopt;
  CivilTime time{number_of(hour), number_of(minute), number_of(second)};
  if (time.hour > 23 || time.minute > 59 || time.second > 59) return std::nullopt;
  return time;
}

// The first option with the name decides, even if its value is not text or not a known word. An
// empty result means the part is hidden, which is different from the option being absent.
std::optional<DateTimeLength> parse_style_option(const ftl::NamedValues& named,
                                                 std::string_view name, DateTimeLength fallback) {
  for (const auto& [key, value] : named) {
    if (key != name) continue;
    const std::string* text = value.as_string();
    if (!text) return fallback;
    if (*text == "full" || *text == "long") return DateTimeLength::Long;
    if (*text == "medium") return DateTimeLength::Medium;
    if (*text == "short") return DateTimeLength::Short;
    if (*text == "none") return std::nullopt;
    return fallback;
  }
  return fallback;
}

ftl::Value fluent_datetime(std::span<const ftl::Value> positional, const ftl::NamedValues& named) {
  if (positional.empty()) return ftl::Value::error();
  // Only the first positional argument is read.
  const ftl::Value& argument = positional.front();
  auto value = std::make_shared<FluentDateTime>();
  if (const auto* number = argument.as_number()) {
    if (!std::isfinite(number->value)) return argument;
    // Drops the fraction toward zero, so -0.5 reads as second 0, unlike in civil_datetime.
    const CivilDateTime civil = civil_from_seconds(saturate(std::trunc(number->value)));
    // CivilDate holds a 32-bit year, while the largest 64-bit second lies some 292 billion years
    // ahead; the range is tested before the cast below narrows it.
    if (civil.year < std::numeric_limits<std::int32_t>::min() ||
        civil.year > std::numeric_limits<std::int32_t>::max()) {
      return argument;
    }
    value->date = CivilDate{static_cast<std::int32_t>(civil.year), civil.month, civil.day};
    value->time = CivilTime{civil.hour, civil.minute, civil.second};
  } else if (const auto* text = argument.as_string()) {
    const std::string_view s = *text;
    // The first "T" or space separates date from time, and then both halves must parse. With
    // neither, a "-" marks a date and anything else is tried as a time. "2024-05-01T09:30Z" comes
    // back unchanged, since "09:30Z" has six characters.
    const auto split = s.find_first_of("T ");
    if (split != std::string_view::npos) {
      value->date = parse_date_text(s.substr(0, split));
      value->time = parse_time_text(s.substr(split + 1));
      if (!value->date || !value->time) return argument;
    } else if (s.find('-') != std::string_view::npos) {
      value->date = parse_date_text(s);
      if (!value->date) return argument;
    } else {
      value->time = parse_time_text(s);
      if (!value->time) return argument;
    }
  } else {
    return argument;
  }
  // Styles are set only for parts that are held. A number always fills both, so showing its date
  // alone takes timeStyle: "none".
  if (value->date)
    value->date_style = parse_style_option(named, "dateStyle", DateTimeLength::Medium);
  if (value->time)
    value->time_style = parse_style_option(named, "timeStyle", DateTimeLength::Short);
  return ftl::Value(std::shared_ptr<const ftl::CustomValue>(std::move(value)));
}

// The styles are not consulted, so a part hidden by "none" is written here too.
std::string datetime_fallback_text(const FluentDateTime& value) {
  std::string out;
  if (value.date) {
    out = lumo::format("{}-{:02}-{:02}", year_text(value.date->year), value.date->month,
                       value.date->day);
  }
  if (value.time) {
    if (!out.empty()) out += ' ';
    out += value.time->second == 0
               ? lumo::format("{:02}:{:02}", value.time->hour, value.time->minute)
               : lumo::format("{:02}:{:02}:{:02}", value.time->hour, value.time->minute,
                              value.time->second);
  }
  return out;
}

std::string FluentDateTime::format(const ftl::Bundle& bundle) const {
  // The context is the BundleLocaleData that build_bundles sets; a bundle with another context or
  // none gets the fallback text.
  auto* data = dynamic_cast<detail::BundleLocaleData*>(bundle.context());
  const bool show_date = date && date_style;
  const bool show_time = time && time_style;
  if (!data || (!show_date && !show_time)) return datetime_fallback_text(*this);
  if (show_date && !detail::year_supported(date->year)) return datetime_fallback_text(*this);
  // The code 3 means "part not shown" to date_formatter; 0 to 2 are the DateTimeLength values.
  const int date_code = show_date ? static_cast<int>(*date_style) : 3;
  const int time_code = show_time ? static_cast<int>(*time_style) : 3;
  detail::DateFormatter* formatter = data->date_formatter(date_code, time_code);
  if (!formatter) return datetime_fallback_text(*this);
  CivilDateTime civil;
  // This assigns all six fields and zeroes the time, so it has to come before the time is filled
  // in. The formatter's skeleton decides which fields appear.
  if (date) civil = {date->year, date->month, date->day, 0, 0, 0};
  if (time) {
    civil.hour = time->hour;
    civil.minute = time->minute;
    civil.second = time->second;
  }
  return formatter->format(civil);
}

// Styles count as part of the value: the same moment with dateStyle "long" and "short" is not
// equal. Another custom type fails the cast and compares unequal.
bool FluentDateTime::equals(const ftl::CustomValue& other) const {
  const auto* o = dynamic_cast<const FluentDateTime*>(&other);
  return o && o->date == date && o->time == time && o->date_style == date_style &&
         o->time_style == time_style;
}

namespace detail {

// Builds one formatter per pair of codes and keeps ownership; the caller gets a plain pointer that
// may be null.
DateFormatter* BundleLocaleData::date_formatter(int date_style, int time_style) {
  const auto key = std::pair(date_style, time_style);
  auto it = dates_.find(key);
  if (it == dates_.end()) {
    // Both parts go into one skeleton, and ICU arranges the fields for the locale: codes 0 and 2
    // give "yMMMMdjm". Codes 3 and 3 leave it empty, and no formatter is made.
    std::u16string skeleton;
    if (date_style != 3) skeleton += date_skeleton(static_cast<DateTimeLength>(date_style));
    if (time_style != 3) skeleton += time_skeleton(static_cast<DateTimeLength>(time_style));
    std::unique_ptr<DateFormatter> formatter;
    if (auto locale = icu_locale(tag_); locale && !skeleton.empty()) {
      formatter = DateFormatter::create(*locale, skeleton);
    }
    // Failures are kept as null too, so each pair is tried once.
    it = dates_.emplace(key, std::move(formatter)).first;
  }
  return it->second.get();
}

}  // namespace detail
}  // namespace lumo::l10n
