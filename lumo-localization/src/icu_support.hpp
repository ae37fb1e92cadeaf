#pragma once
// Locale data through ICU: decimal formatters that write an already rounded decimal, date
// formatters by skeleton in UTC on the proleptic Gregorian calendar, plural rules.

#include <unicode/datefmt.h>
#include <unicode/locid.h>
#include <unicode/numberformatter.h>
#include <unicode/plurrule.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "decimal.hpp"
#include "lumo/l10n/format.hpp"

namespace lumo::l10n::detail {

// The ICU locale of a BCP 47 tag; nothing for an empty or malformed tag. Every formatter, date
// format and plural rule of this package is made from it. An Arabic tag ("ar", "ar-EG", "ar-SA")
// gets the Latin numbering system ("ar-EG-u-nu-latn").
[[nodiscard]] std::optional<icu::Locale> icu_locale(std::string_view tag);

// Writes decimals in a locale exactly as given: the decimal's own fraction digits, no further
// rounding.
class DecimalFormatter {
 public:
  // Nothing when the tag does not parse or ICU cannot build a formatter for it.
  [[nodiscard]] static std::unique_ptr<DecimalFormatter> create(std::string_view tag,
                                                                bool grouping);

  [[nodiscard]] std::string format(const Decimal& value, std::size_t min_integer_digits = 1);
  // ICU's formatted form (for plural rules); nothing when formatting fails.
  [[nodiscard]] std::optional<icu::number::FormattedNumber> formatted(
      const Decimal& value, std::size_t min_integer_digits);
  [[nodiscard]] const icu::Locale& locale() const { return locale_; }

 private:
  DecimalFormatter(icu::Locale locale, icu::number::LocalizedNumberFormatter base)
      : locale_(std::move(locale)), base_(std::move(base)) {}
  const icu::number::LocalizedNumberFormatter& shaped(std::size_t fraction, std::size_t integer);

  icu::Locale locale_;
  icu::number::LocalizedNumberFormatter base_;
  // Derived formatters by (fraction digits, minimum integer digits), built on first use.
  std::unordered_map<std::uint32_t, icu::number::LocalizedNumberFormatter> shapes_;
};

// Formats dates and times with the fields of one skeleton ("yMMMd", "jms").
class DateFormatter {
 public:
  [[nodiscard]] static std::unique_ptr<DateFormatter> create(const icu::Locale& locale,
                                                             std::u16string_view skeleton);
  [[nodiscard]] std::string format(const CivilDateTime& value) const;

 private:
  explicit DateFormatter(std::unique_ptr<icu::DateFormat> format) : format_(std::move(format)) {}
  std::unique_ptr<icu::DateFormat> format_;
};

// Whether the date formatters accept the year (1 to 9999).
[[nodiscard]] bool year_supported(std::int64_t year);

[[nodiscard]] std::string to_utf8(const icu::UnicodeString& text);

}  // namespace lumo::l10n::detail
