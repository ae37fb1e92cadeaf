#pragma once
// How the application writes a figure as text: one rule for the pages and the charts.
//
//   fixed2(quote.price)   // "1234.50": two decimals, no grouping, "." whatever the locale

#include <string>
#include <string_view>

namespace tickora {

// What stands for a figure that cannot be written: the dash "—" (U+2014).
inline constexpr std::string_view NO_FIGURE = "\u2014";

// `value` with exactly two decimals, "." as the separator, no grouping and Latin digits in every
// language ("1234.50"); from 10^12 up in magnitude with three significant digits and an exponent
// ("1.70e+308"), so that a figure never runs to hundreds of digits. A value that is not finite (a
// move too large for a double, a NaN) gives NO_FIGURE, never "inf" or "nan". A negative value
// keeps the ASCII hyphen-minus; a caller that shows a sign of its own formats the magnitude.
[[nodiscard]] std::string fixed2(double value);

}  // namespace tickora
