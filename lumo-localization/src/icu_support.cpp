#include "icu_support.hpp"

#include <unicode/calendar.h>
#include <unicode/gregocal.h>
#include <unicode/timezone.h>

#include <system_error>
#include <thread>

#include "lumo/base/calendar.hpp"
#include "lumo/l10n/locale.hpp"

namespace lumo::l10n::detail {

namespace nf = icu::number;

std::optional<icu::Locale> icu_locale(std::string_view tag) {
  if (tag.empty()) return std::nullopt;
  UErrorCode status = U_ZERO_ERROR;
  icu::Locale locale = icu::Locale::forLanguageTag(
      icu::StringPiece(tag.data(), static_cast<int32_t>(tag.size())), status);
  if (U_FAILURE(status) || locale.isBogus() || locale.getLanguage()[0] == '\0') return std::nullopt;
  if (std::string_view(locale.getLanguage()) == "ar") {
    // ICU gives "ar" Latin digits but ar-EG, ar-SA and most regions Arabic-Indic ones, while the
    // catalog's own numbers and the figures the pages compose are Latin: every Arabic locale
    // numbers in Latin digits, so that one screen shows one digit system whatever region the
    // desktop's LANG names (an explicit "-u-nu-" keyword included).
    locale.setUnicodeKeywordValue("nu", "latn", status);
    if (U_FAILURE(status)) return std::nullopt;
  }
  return locale;
}

std::string to_utf8(const icu::UnicodeString& text) {
  std::string out;
  text.toUTF8String(out);
  return out;
}

std::unique_ptr<DecimalFormatter> DecimalFormatter::create(std::string_view tag, bool grouping) {
  auto locale = icu_locale(tag);
  if (!locale) return nullptr;
  auto base = nf::NumberFormatter::withLocale(*locale)
                  .grouping(grouping ? UNUM_GROUPING_AUTO : UNUM_GROUPING_OFF)
                  .roundingMode(UNUM_ROUND_HALFEVEN);
  UErrorCode status = U_ZERO_ERROR;
  (void)base.formatInt(1, status).toString(status);
  if (U_FAILURE(status)) return nullptr;
  return std::unique_ptr<DecimalFormatter>(new DecimalFormatter(*locale, std::move(base)));
}

const nf::LocalizedNumberFormatter& DecimalFormatter::shaped(std::size_t fraction,
                                                             std::size_t integer) {
  const auto key = static_cast<std::uint32_t>((fraction << 8) | (integer & 0xFF));
  auto it = shapes_.find(key);
  if (it == shapes_.end()) {
    const auto digits = static_cast<int32_t>(fraction);
    it =
        shapes_
            .emplace(key,
                     base_.precision(nf::Precision::minMaxFraction(digits, digits))
                         .integerWidth(nf::IntegerWidth::zeroFillTo(static_cast<int32_t>(integer))))
            .first;
  }
  return it->second;
}

std::optional<nf::FormattedNumber> DecimalFormatter::formatted(const Decimal& value,
                                                               std::size_t min_integer_digits) {
  const std::string text = value.to_string();
  UErrorCode status = U_ZERO_ERROR;
  auto result = shaped(value.fraction_digits(), std::max<std::size_t>(min_integer_digits, 1))
                    .formatDecimal(icu::StringPiece(text), status);
  if (U_FAILURE(status)) return std::nullopt;
  return result;
}

std::string DecimalFormatter::format(const Decimal& value, std::size_t min_integer_digits) {
  auto result = formatted(value, min_integer_digits);
  if (!result) return value.to_string(min_integer_digits);
  UErrorCode status = U_ZERO_ERROR;
  icu::UnicodeString text = result->toString(status);
  if (U_FAILURE(status)) return value.to_string(min_integer_digits);
  return to_utf8(text);
}

namespace {

// 0001-01-01T00:00:00Z in milliseconds: from there on the calendar is Gregorian.
constexpr UDate kGregorianFromYearOne = -62135596800000.0;

}  // namespace

std::unique_ptr<DateFormatter> DateFormatter::create(const icu::Locale& locale,
                                                     std::u16string_view skeleton) {
  UErrorCode status = U_ZERO_ERROR;
  icu::Locale gregorian(locale);
  gregorian.setKeywordValue("calendar", "gregorian", status);
  if (U_FAILURE(status)) return nullptr;
  std::unique_ptr<icu::DateFormat> format(icu::DateFormat::createInstanceForSkeleton(
      icu::UnicodeString(skeleton.data(), static_cast<int32_t>(skeleton.size())), gregorian,
      status));
  if (U_FAILURE(status) || !format) return nullptr;
  auto calendar = std::make_unique<icu::GregorianCalendar>(
      icu::TimeZone::createTimeZone(icu::UnicodeString(u"Etc/UTC")), gregorian, status);
  if (U_FAILURE(status)) return nullptr;
  calendar->setGregorianChange(kGregorianFromYearOne, status);
  if (U_FAILURE(status)) return nullptr;
  format->adoptCalendar(calendar.release());
  return std::unique_ptr<DateFormatter>(new DateFormatter(std::move(format)));
}

std::string DateFormatter::format(const CivilDateTime& value) const {
  // Callers keep the year within 1..9999 and the month within 1..12; a day past the month's end
  // counts on into the next month.
  const auto days =
      static_cast<std::int64_t>(calendar::days_from_civil(value.year, value.month, value.day));
  const double ms = (static_cast<double>(days) * 86400.0 +
                     static_cast<double>(value.hour * 3600 + value.minute * 60 + value.second)) *
                    1000.0;
  icu::UnicodeString text;
  format_->format(ms, text);
  return to_utf8(text);
}

bool year_supported(std::int64_t year) {
  return year >= 1 && year <= 9999;
}

}  // namespace lumo::l10n::detail

namespace lumo::l10n {

void prepare_locale_data(std::string tag) {
  try {
    std::thread([tag = std::move(tag)] {
      const std::optional<icu::Locale> locale = detail::icu_locale(tag);
      // The calendar a date format's pattern generator makes for the locale DateFormatter::create
      // asks for: ICU keeps it, with the likely-subtags tables and the host's time zone it loads,
      // for every later request. (The generator itself is made per format, not kept, so it is
      // left to the formats.)
      icu::Locale gregorian = locale.value_or(icu::Locale::getRoot());
      UErrorCode status = U_ZERO_ERROR;
      gregorian.setKeywordValue("calendar", "gregorian", status);
      status = U_ZERO_ERROR;
      std::unique_ptr<icu::Calendar> calendar(icu::Calendar::createInstance(gregorian, status));
    }).detach();
  } catch (const std::system_error&) {
    // No thread to spare: the data is loaded where it is first needed.
  }
}

}  // namespace lumo::l10n
