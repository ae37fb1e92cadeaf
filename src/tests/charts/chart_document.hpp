#pragma once
// A generated chart document, for the tests and the benchmarks that need a valid one of any size.

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>

namespace tickora::charts::testing {

// A valid chart document of `rows` daily rows in the quote service's shape (timestamps, then the
// open, high, low, close and volume columns), prices wandering on a slow wave and written with
// `decimals` digits after the point (more digits make a larger document of the same rows).
inline std::string chart_document(std::size_t rows, int decimals = 6) {
  std::string out =
      R"({"chart":{"result":[{"meta":{"regularMarketPrice":101.5,"shortName":"Huge"},)"
      R"("timestamp":[)";
  for (std::size_t i = 0; i < rows; ++i) {
    if (i > 0) out += ',';
    out += std::to_string(std::int64_t{-1500000000} + static_cast<std::int64_t>(i) * 86400);
  }
  out += R"(],"indicators":{"quote":[{)";
  const char* columns[] = {"open", "high", "low", "close", "volume"};
  for (int c = 0; c < 5; ++c) {
    out += c > 0 ? ",\"" : "\"";
    out += columns[c];
    out += "\":[";
    for (std::size_t i = 0; i < rows; ++i) {
      if (i > 0) out += ',';
      if (c == 4) {
        out += std::to_string(1000000 + (i * 7919) % 900000);
      } else {
        const double price = 100 + 40 * std::sin(static_cast<double>(i) / 300.0) + c * 0.25;
        char cell[64];
        const int n = std::snprintf(cell, sizeof cell, "%.*f", decimals, price);
        out.append(cell, static_cast<std::size_t>(n));
      }
    }
    out += ']';
  }
  out += R"(}]}}],"error":null}})";
  return out;
}

}  // namespace tickora::charts::testing
