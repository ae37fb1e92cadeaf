#pragma once
// Reading and writing the dates that HTTP headers carry.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace lumo::http {

// Seconds since the Unix epoch (negative before 1970) of a date in one of the three forms HTTP
// allows:
//
//   Sun, 06 Nov 1994 08:49:37 GMT    (the preferred fixed-length form)
//   Sunday, 06-Nov-94 08:49:37 GMT   (the obsolete two-digit-year form)
//   Sun Nov  6 08:49:37 1994         (the C asctime() form)
//
// Surrounding white space is ignored; anything else that differs from these forms, or a field out
// of range (month day past the month's end, hour 24, minute 60), gives no date. The weekday name
// must be a real weekday name but is not checked against the date. A two-digit year below 70 is
// read as 20yy, otherwise as 19yy. A seconds field of 60 (leap second) is read as 59.
[[nodiscard]] std::optional<std::int64_t> parse_http_date(std::string_view text);

// Seconds since the Unix epoch of a cookie's Expires date, read leniently as browsers read it: the
// text is cut into tokens at delimiters (anything but letters, digits and ":"), and the first token
// that looks like a time (h:m:s, one or two digits each), a day of month (one or two digits), a
// month (its first three letters, any case) and a year (two to four digits) fill those fields, in
// any order; other tokens are ignored. Two-digit years 70-99 are 19yy, 00-69 are 20yy. A missing
// field, a year before 1601, a day the month does not have, hour 24, minute or second 60 give
// no date.
[[nodiscard]] std::optional<std::int64_t> parse_cookie_date(std::string_view text);

// The preferred form of a time given in seconds since the Unix epoch ("Sun, 06 Nov 1994 08:49:37
// GMT"); years outside 0..9999 are clamped to that range.
[[nodiscard]] std::string format_http_date(std::int64_t seconds);

}  // namespace lumo::http
