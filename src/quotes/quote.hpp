#pragma once
// The parsed chart result of one symbol and the reader that builds it from a chart document.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tickora::quotes {

// One parsed chart result. `closes`, `volumes` and `dates` run parallel (oldest first), at least
// one row.
struct Quote {
  std::string symbol;  // the symbol that was requested, not taken from the document
  std::string name;
  std::vector<double> closes;
  std::vector<double> volumes;     // 0 where a row has no volume
  std::vector<std::string> dates;  // UTC calendar dates, "YYYY-MM-DD"
  double price = 0;
  double previous_close = 0;
  double open = 0;
  double day_high = 0;
  double day_low = 0;
  double day_volume = 0;

  friend bool operator==(const Quote&, const Quote&) = default;
};

// The error value of a failed load: one message, shown unchanged.
struct QuoteError {
  std::string message;

  // The message itself.
  [[nodiscard]] const std::string& text() const { return message; }
  // QuoteError("...") with the message quoted and escaped.
  [[nodiscard]] std::string debug() const;

  friend bool operator==(const QuoteError&, const QuoteError&) = default;
};

// Reads a chart document into a Quote, or returns the error text:
//   "{symbol}: malformed response ({problem} at line L column C)"  not JSON
//   "{symbol}: malformed response (document larger than 8 MiB)"     past the size bound
//   "{symbol}: {description}"                                       chart/error/description is a
//   text
//   "{symbol}: no data (unknown symbol?)"                           no result or no usable row
// Pure: no state, no I/O.
[[nodiscard]] std::expected<Quote, std::string> parse_chart(std::string_view document,
                                                            std::string_view symbol);

// The UTC calendar date of Unix seconds, "YYYY-MM-DD" (years zero-padded to four digits); days are
// floored, so -1 is 1969-12-31.
[[nodiscard]] std::string utc_date(std::int64_t seconds);

// Simple moving average with a running sum: entry i holds the mean of values[i-n+1..i] once i + 1
// >= n.
[[nodiscard]] std::vector<std::optional<double>> moving_average(const std::vector<double>& values,
                                                                std::size_t n);

}  // namespace tickora::quotes
