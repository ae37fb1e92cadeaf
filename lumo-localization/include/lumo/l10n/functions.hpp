#pragma once
// The functions that messages can call, NUMBER and DATETIME, and the hook through which every
// number written into a message is formatted in the bundle's locale.
//
//   price = { NUMBER($value, minimumFractionDigits: 2) }
//   share = { NUMBER($ratio, style: "percent") }
//   when = { DATETIME($time, dateStyle: "long", timeStyle: "none") }

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "lumo/l10n/ftl_bundle.hpp"

namespace lumo::l10n {

// Lengths of DATETIME's date and time parts.
enum class DateTimeLength : std::uint8_t { Long = 0, Medium = 1, Short = 2 };

struct CivilDate {
  std::int32_t year = 1970;
  unsigned month = 1;
  unsigned day = 1;
  bool operator==(const CivilDate&) const = default;
};

struct CivilTime {
  unsigned hour = 0;
  unsigned minute = 0;
  unsigned second = 0;
  bool operator==(const CivilTime&) const = default;
};

// The value DATETIME makes: a date, a time or both, each with its length (absent: not shown).
class FluentDateTime final : public ftl::CustomValue {
 public:
  std::optional<CivilDate> date;
  std::optional<CivilTime> time;
  std::optional<DateTimeLength> date_style;
  std::optional<DateTimeLength> time_style;

  // The bundle's locale text of the shown parts, or datetime_fallback_text.
  [[nodiscard]] std::string format(const ftl::Bundle& bundle) const override;
  [[nodiscard]] bool equals(const ftl::CustomValue& other) const override;
};

// YYYY-MM-DD, hh:mm (hh:mm:ss when the second is not 0), one space between them: every part held.
[[nodiscard]] std::string datetime_fallback_text(const FluentDateTime& value);

// The bundle's number hook: the locale's text of a number with its options, or nothing to let the
// formatter write its own text.
[[nodiscard]] std::optional<std::string> format_fluent_number(const ftl::Number& number,
                                                              const ftl::Bundle& bundle);

// The plural category of a number as it shows with its options, in the bundle's locale, with the
// text format_fluent_number gives for it.
[[nodiscard]] ftl::PluralChoice fluent_plural_category(const ftl::Number& number,
                                                       const ftl::Bundle& bundle);

// NUMBER: a number (or numeric text) with the call's options merged in; the error value otherwise.
[[nodiscard]] ftl::Value fluent_number(std::span<const ftl::Value> positional,
                                       const ftl::NamedValues& named);

// DATETIME: seconds since 1970 (UTC) or "YYYY-MM-DD", "hh:mm[:ss]", "YYYY-MM-DD[T ]hh:mm[:ss]" with
// the options dateStyle and timeStyle; an argument it cannot read is given back unchanged.
[[nodiscard]] ftl::Value fluent_datetime(std::span<const ftl::Value> positional,
                                         const ftl::NamedValues& named);

[[nodiscard]] std::optional<CivilDate> parse_date_text(std::string_view text);
[[nodiscard]] std::optional<CivilTime> parse_time_text(std::string_view text);

// The length a named option asks for: "full"/"long", "medium", "short"; "none" hides the part
// (nothing), anything else gives `fallback`.
[[nodiscard]] std::optional<DateTimeLength> parse_style_option(const ftl::NamedValues& named,
                                                               std::string_view name,
                                                               DateTimeLength fallback);

}  // namespace lumo::l10n
