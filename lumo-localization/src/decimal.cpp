// The exact decimal used for display rounding, and the number formatting built on it: numbers and
// percentages in a locale, and numbers written into messages.

#include "decimal.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>

#include "locale_state.hpp"
#include "lumo/l10n/format.hpp"
#include "lumo/l10n/functions.hpp"
#include "lumo/l10n/locale.hpp"

namespace lumo::l10n {

// Turns doubles into display text by way of decimal digits. A value becomes its shortest digits
// and a power of ten, is rounded, stripped of zeros and padded, and then goes to a locale
// formatter; stripping after padding would undo the padding. Numbers in messages take the same
// path but get their rounding from shape, which their text and their plural category share so that
// the two agree. Percent signs come last, because the digits already written help to choose the
// sign. Without locale data, plain text or an empty result takes the place of the locale's form.
std::optional<Decimal> Decimal::from_double(double value) {
  if (!std::isfinite(value)) return std::nullopt;
  char buffer[64];
  const auto result =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
  const std::string_view text(buffer, result.ptr);  // "-1.2345e+03", "0e+00"
  Decimal d;
  std::size_t i = 0;
  if (text[i] == '-') {
    d.negative_ = true;
    ++i;
  }
  const std::size_t e = text.find('e');
  for (; i < e; ++i) {
    if (text[i] != '.') d.digits_ += text[i];
  }
  int power = 0;
  std::string_view exponent = text.substr(e + 1);
  // from_chars reads a minus sign but not a plus, so "+03" must lose its plus or power would stay
  // 0.
  if (!exponent.empty() && exponent.front() == '+') exponent.remove_prefix(1);
  std::from_chars(exponent.data(), exponent.data() + exponent.size(), power);
  // The power belongs to the first digit, exponent_ to the last: "-1.2345e+03" gives digits 12345
  // and 3 - 4 = -1, that is 12345 * 10^-1.
  d.exponent_ = power - static_cast<int>(d.digits_.size() - 1);
  d.normalise();
  return d;
}

// Strips leading zeros only, so exponent_, which is tied to the last digit, stays right. A run of
// nothing but zeros becomes the empty string, the form zero has.
void Decimal::normalise() {
  const auto first = digits_.find_first_not_of('0');
  digits_.erase(0, first == std::string::npos ? digits_.size() : first);
}

void Decimal::drop_digits(std::size_t count) {
  if (count == 0) return;
  const std::size_t length = digits_.size();
  exponent_ += static_cast<int>(count);
  if (count > length) {
    // Every digit lies below the first dropped position, which holds an implicit zero.
    digits_.clear();
    return;
  }
  const char first = digits_[length - count];
  // A non-zero digit further down lifts the value above the half: 2.51 cut to an integer is no tie
  // and gives 3.
  const bool rest_nonzero =
      std::any_of(digits_.begin() + static_cast<std::ptrdiff_t>(length - count + 1), digits_.end(),
                  [](char c) { return c != '0'; });
  digits_.resize(length - count);
  // A tie goes to the even neighbour: 2.5 gives 2 and 3.5 gives 4. With no digit kept, the kept
  // part is zero and counts as even, so 0.5 gives 0.
  const bool last_odd = !digits_.empty() && ((digits_.back() - '0') % 2 == 1);
  const bool up = first > '5' || (first == '5' && (rest_nonzero || last_odd));
  if (up) {
    std::size_t i = digits_.size();
    while (i > 0 && digits_[i - 1] == '9') {
      digits_[i - 1] = '0';
      --i;
    }
    // Either the kept digits were all nines or none were kept. 9.96 at one fraction digit goes
    // from 99 to 00 to 100 with exponent -1, which is 10.0; 0.006 at two goes from nothing to 1
    // with exponent -2, which is 0.01.
    if (i == 0) {
      digits_.insert(digits_.begin(), '1');
    } else {
      ++digits_[i - 1];
    }
  }
  normalise();
}

void Decimal::round_fraction(std::size_t digits) {
  // Signed, so that it can be compared with exponent_. For 1.2345 at two digits the exponent is -4
  // and the target -2, so two digits are dropped.
  const long long target = -static_cast<long long>(digits);
  if (exponent_ >= target) return;
  drop_digits(static_cast<std::size_t>(target - exponent_));
}

void Decimal::round_significant(std::size_t digits) {
  digits = std::max<std::size_t>(digits, 1);
  if (digits_.size() <= digits) return;
  drop_digits(digits_.size() - digits);
  // A carry (9.99 -> 10.0, 0.0999 -> 0.100) leaves trailing zeros that are not significant digits
  // of the result: 9.99 at two significant digits is 10, and 0.0999 is 0.1.
  while (!digits_.empty() && digits_.back() == '0') {
    digits_.pop_back();
    ++exponent_;
  }
}

void Decimal::strip_fraction_zeros() {
  // Stopping at exponent 0 protects the zeros of the integer part: 10000 * 10^-2 becomes 100, not
  // 1.
  while (exponent_ < 0 && !digits_.empty() && digits_.back() == '0') {
    digits_.pop_back();
    ++exponent_;
  }
  // Zero has no digits for the loop to strip, yet 0.0004 rounded to two places leaves the exponent
  // at -2, which to_string would write as 0.00.
  if (digits_.empty() && exponent_ < 0) exponent_ = 0;
}

void Decimal::pad_fraction(std::size_t digits) {
  const long long target = -static_cast<long long>(digits);
  // A positive exponent is written out on the way: 5 * 10^2 at one digit becomes 5000 * 10^-1.
  // Padding zero leaves digits_ as a run of zeros instead of empty, so its length is then no count
  // of significant digits.
  while (exponent_ > target) {
    digits_ += '0';
    --exponent_;
  }
}

void Decimal::pad_significant(std::size_t digits) {
  digits = std::max<std::size_t>(digits, 1);
  // Integer zeros count as shown digits, so they are written out first: 12 * 10^2 at a minimum of
  // two already shows four and gets no fraction.
  if (exponent_ > 0) {
    digits_.append(static_cast<std::size_t>(exponent_), '0');
    exponent_ = 0;
  }
  const auto first = digits_.find_first_not_of('0');
  // Zero shows one significant digit, its integer zero.
  const std::size_t shown = first == std::string::npos ? 1 : digits_.size() - first;
  // 12 at four digits becomes 1200 * 10^-2, shown as 12.00; zero at three gets two zeros and shows
  // as 0.00.
  for (std::size_t i = shown; i < digits; ++i) {
    digits_ += '0';
    --exponent_;
  }
}

std::string Decimal::to_string(std::size_t min_integer_digits) const {
  std::string all = digits_;
  if (exponent_ > 0) all.append(static_cast<std::size_t>(exponent_), '0');
  const std::size_t fraction = fraction_digits();
  std::string integer;
  std::string fraction_text;
  if (all.size() > fraction) {
    integer = all.substr(0, all.size() - fraction);
    fraction_text = all.substr(all.size() - fraction);
  } else {
    // Too few digits to reach the point, so zeros fill the gap: 5 * 10^-2 has one digit for two
    // places and becomes "05".
    fraction_text = std::string(fraction - all.size(), '0') + all;
  }
  const auto first = integer.find_first_not_of('0');
  integer.erase(0, first == std::string::npos ? integer.size() : first);
  // The integer part is empty here for values below one; a width of at least one puts the 0 before
  // the point, and a width of three writes 7 as 007.
  const std::size_t width = std::max<std::size_t>(min_integer_digits, 1);
  if (integer.size() < width) integer.insert(0, width - integer.size(), '0');
  std::string out = negative_ ? "-" : "";
  out += integer;
  if (fraction > 0) out += "." + fraction_text;
  return out;
}

}  // namespace lumo::l10n

// Numbers and percentages in a locale, and numbers inside messages.

namespace lumo::l10n {
namespace {

constexpr std::size_t kMaxFractionDigits = 20;
constexpr std::size_t kMaxIntegerDigits = 21;
constexpr std::size_t kMaxSignificantDigits = 21;
// Bounds both the buffer and the conversion to int in the fallback of format_decimal.
constexpr std::size_t kMaxPlainFractionDigits = 65535;

std::string plain_not_finite(double value) {
  return ftl::default_number_text(value);
}

// The number rounded and padded as its options ask.
Decimal shape(Decimal decimal, const ftl::NumberOptions& options) {
  const bool percent = options.style == ftl::NumberOptions::Style::Percent;
  // Moving the exponent scales exactly: 0.07 is 7 * 10^-2 and becomes 7, where 0.07 * 100 in
  // doubles gives 7.000000000000001.
  if (percent) decimal.shift(2);
  // One significant-digit option is enough to set the fraction-digit options aside. The maximum is
  // applied before the minimum, so that rounding cannot cut off the padding.
  if (options.minimum_significant_digits || options.maximum_significant_digits) {
    // Counts beyond what a double can hold are clamped, so that a huge minimum cannot build a
    // text of that many zeros.
    if (options.maximum_significant_digits) {
      decimal.round_significant(
          std::min(*options.maximum_significant_digits, kMaxSignificantDigits));
    }
    if (options.minimum_significant_digits) {
      decimal.pad_significant(std::min(*options.minimum_significant_digits, kMaxSignificantDigits));
    }
    return decimal;
  }
  const std::size_t minimum = options.minimum_fraction_digits.value_or(0);
  // With no maximum given, a percentage shows no more fraction digits than its minimum, and other
  // styles up to three: 0.256 becomes 25.6 and then 26 as a percentage, while 1.23456 becomes
  // 1.235.
  const std::size_t maximum = options.maximum_fraction_digits.value_or(
      percent ? minimum : std::max<std::size_t>(minimum, 3));
  decimal.round_fraction(std::min(maximum, kMaxFractionDigits));
  decimal.strip_fraction_zeros();
  // Padding has the last word when the minimum exceeds the maximum: 1.25 with minimum 2 and
  // maximum 1 is rounded to 1.2 and shown as 1.20.
  decimal.pad_fraction(std::min(minimum, kMaxFractionDigits));
  return decimal;
}

std::size_t integer_digits(const ftl::NumberOptions& options) {
  return std::min(options.minimum_integer_digits.value_or(1), kMaxIntegerDigits);
}

bool contains_arabic_indic_digit(std::string_view text) {
  // U+0660..U+0669 are D9 A0..D9 A9 in UTF-8.
  for (std::size_t i = 0; i + 1 < text.size(); ++i) {
    // The cast matters where char is signed: the byte would be negative there and could not equal
    // 0xD9.
    if (static_cast<unsigned char>(text[i]) == 0xD9) {
      const auto next = static_cast<unsigned char>(text[i + 1]);
      if (next >= 0xA0 && next <= 0xA9) return true;
    }
  }
  return false;
}

// Reads a digit count from a number or from decimal text, cutting any fraction, so 2.7 counts as
// 2. An empty result makes merge_option leave the option as it was.
std::optional<std::size_t> count_of(const ftl::Value& value) {
  double number = 0;
  if (const auto* n = value.as_number()) {
    number = n->value;
  } else if (const auto* text = value.as_string()) {
    const auto parsed = ftl::Number::from_text(*text);
    if (!parsed) return std::nullopt;
    number = parsed->value;
  } else {
    return std::nullopt;
  }
  // Tested before the cast, since converting a double that does not fit the integer type is
  // undefined.
  if (!std::isfinite(number) || number < 0 || number > 1e6) return std::nullopt;
  return static_cast<std::size_t>(number);
}

// An unknown name, a value of the wrong type or an unknown style word leaves the options unchanged
// and reports nothing.
void merge_option(ftl::NumberOptions& options, std::string_view name, const ftl::Value& value) {
  const std::string* text = value.as_string();
  if (name == "style" && text) {
    if (*text == "decimal") options.style = ftl::NumberOptions::Style::Decimal;
    if (*text == "currency") options.style = ftl::NumberOptions::Style::Currency;
    if (*text == "percent") options.style = ftl::NumberOptions::Style::Percent;
  } else if (name == "currency" && text) {
    options.currency = *text;
  } else if (name == "currencyDisplay" && text) {
    options.currency_display = *text;
  } else if (name == "useGrouping") {
    // Text switches grouping off only when it is exactly "false"; a number switches it off when it
    // is zero.
    if (text) options.use_grouping = *text != "false";
    if (const auto* n = value.as_number()) options.use_grouping = n->value != 0;
  } else if (name == "minimumIntegerDigits") {
    if (auto n = count_of(value)) options.minimum_integer_digits = n;
  } else if (name == "minimumFractionDigits") {
    if (auto n = count_of(value)) options.minimum_fraction_digits = n;
  } else if (name == "maximumFractionDigits") {
    if (auto n = count_of(value)) options.maximum_fraction_digits = n;
  } else if (name == "minimumSignificantDigits") {
    if (auto n = count_of(value)) options.minimum_significant_digits = n;
  } else if (name == "maximumSignificantDigits") {
    if (auto n = count_of(value)) options.maximum_significant_digits = n;
  }
}

}  // namespace

std::string format_decimal(std::string_view locale, std::size_t digits, double value) {
  auto decimal = Decimal::from_double(value);
  if (!decimal) return plain_not_finite(value);
  const std::size_t n = std::min(digits, kMaxFractionDigits);
  decimal->round_fraction(n);
  decimal->strip_fraction_zeros();
  decimal->pad_fraction(n);
  if (auto* formatter = detail::decimal_formatter(locale, true)) return formatter->format(*decimal);
  // Without locale data: exactly `digits` fraction digits, rounded from the exact binary value.
  const std::size_t precision = std::min(digits, kMaxPlainFractionDigits);
  // The largest double has 309 integer digits, so the extra 400 characters hold them, the sign and
  // the point.
  std::string buffer(precision + 400, '\0');
  const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value,
                                    std::chars_format::fixed, static_cast<int>(precision));
  buffer.resize(static_cast<std::size_t>(result.ptr - buffer.data()));
  return buffer;
}

std::string format_percent_value(std::string_view locale, std::size_t digits, double value) {
  const double scaled = value * 100;
  std::string text = format_decimal(locale, digits, scaled);
  // NaN and the infinities stay bare words, without a percent sign.
  if (!std::isfinite(value)) return text;
  auto [prefix, suffix] = percent_affixes(locale, text);
  return prefix + text + suffix;
}

std::pair<std::string, std::string> percent_affixes(std::string_view tag, std::string_view digits) {
  // The digits outrank the tag: a number written in these digits gets the Arabic percent sign
  // whatever the language.
  if (contains_arabic_indic_digit(digits)) return {"", "\u066A"};
  const std::string_view language = tag.substr(0, tag.find_first_of("-_"));
  if (language.size() != 2) return {"", "%"};
  std::string_view region;
  if (language.size() < tag.size()) {
    const std::string_view rest = tag.substr(language.size() + 1);
    const std::string_view second = rest.substr(0, rest.find_first_of("-_"));
    // The second subtag counts as a region only when it has two characters: "de-CH" gives CH,
    // "de-Latn" gives none.
    if (second.size() == 2) region = second;
  }
  static constexpr std::array<std::string_view, 11> kNoBreakSpaceLanguages{
      "es", "ca", "sv", "nb", "nn", "no", "da", "fi", "ru", "cs", "sk"};
  if (language == "fr") return {"", region == "CH" ? "%" : "\u202F%"};
  if (language == "de") return {"", region == "CH" || region == "LI" ? "%" : "\u00A0%"};
  if (std::ranges::find(kNoBreakSpaceLanguages, language) != kNoBreakSpaceLanguages.end()) {
    return {"", "\u00A0%"};
  }
  if (language == "tr") return {"%", ""};
  if (language == "eu") return {"%\u00A0", ""};
  return {"", "%"};
}

std::string format_number(std::size_t digits, double value) {
  return format_decimal(current_locale(), digits, value);
}

std::string format_percent(std::size_t digits, double ratio) {
  return format_percent_value(current_locale(), digits, ratio);
}

std::optional<std::string> format_fluent_number(const ftl::Number& number,
                                                const ftl::Bundle& bundle) {
  auto decimal = Decimal::from_double(number.value);
  if (!decimal) return std::nullopt;
  // The cast gives null when the context is absent or of another type. The empty result that
  // follows lets Bundle::format_value fall back to plain text.
  auto* data = dynamic_cast<detail::BundleLocaleData*>(bundle.context());
  auto* formatter = data ? data->decimal(number.options.use_grouping) : nullptr;
  if (!formatter) return std::nullopt;
  const Decimal shaped = shape(*decimal, number.options);
  std::string digits = formatter->format(shaped, integer_digits(number.options));
  if (number.options.style != ftl::NumberOptions::Style::Percent) return digits;
  auto [prefix, suffix] = percent_affixes(data->tag(), digits);
  return prefix + digits + suffix;
}

ftl::PluralChoice fluent_plural_category(const ftl::Number& number, const ftl::Bundle& bundle) {
  auto decimal = Decimal::from_double(number.value);
  auto* data = dynamic_cast<detail::BundleLocaleData*>(bundle.context());
  if (decimal && data) {
    // One formatting gives both the category of the digits shown and their text, exactly as
    // format_fluent_number writes it.
    const Decimal shaped = shape(*decimal, number.options);
    auto* formatter = data->decimal(number.options.use_grouping);
    const icu::PluralRules* rules = data->plural_rules();
    if (formatter && rules) {
      if (auto formatted = formatter->formatted(shaped, integer_digits(number.options))) {
        UErrorCode status = U_ZERO_ERROR;
        // Selecting on the formatted number lets visible fraction digits count: in English 1 is
        // "one", but 1 shown as 1.0 is "other".
        const icu::UnicodeString keyword = rules->select(*formatted, status);
        const icu::UnicodeString digits = formatted->toString(status);
        // ICU calls do nothing once the status holds a failure, so one check covers both calls
        // above.
        if (U_SUCCESS(status)) {
          std::string text = detail::to_utf8(digits);
          if (number.options.style == ftl::NumberOptions::Style::Percent) {
            auto [prefix, suffix] = percent_affixes(data->tag(), text);
            text = prefix + text + suffix;
          }
          return {detail::to_utf8(keyword), std::move(text)};
        }
      }
    }
  }
  // Without locale data only the value 1 is "one", and only if no minimum of fraction digits is
  // set, as the literal 1.0 would do.
  return std::string(number.value == 1 && !number.options.minimum_fraction_digits ? "one"
                                                                                  : "other");
}

ftl::Value fluent_number(std::span<const ftl::Value> positional, const ftl::NamedValues& named) {
  if (positional.empty()) return ftl::Value::error();
  ftl::Number number;
  if (const auto* n = positional.front().as_number()) {
    // The copy keeps the options the number came with, so a literal 1.50 still shows two fraction
    // digits unless a named argument changes that.
    number = *n;
  } else if (const auto* text = positional.front().as_string()) {
    const auto [end, ec] = std::from_chars(text->data(), text->data() + text->size(), number.value);
    // The whole text must be used up: "12px" stops at the p and is an error. Unlike
    // Number::from_text, this accepts exponents and does not record the written fraction digits.
    if (ec != std::errc{} || end != text->data() + text->size() || text->empty()) {
      return ftl::Value::error();
    }
  } else {
    return ftl::Value::error();
  }
  for (const auto& [name, value] : named) merge_option(number.options, name, value);
  return ftl::Value(number);
}

}  // namespace lumo::l10n
