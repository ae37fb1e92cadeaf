#pragma once

// What a bundled demo document says about its symbol, read straight from the JSON without the
// program's chart reader: the oracle the page and window tests compare the shown figures with.

#include <cmath>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "lumo/base/format.hpp"

namespace tickora::demo_oracle {

struct DemoFigures {
  std::string name;
  double price = 0;
  double previous_close = 0;

  [[nodiscard]] double change() const { return price - previous_close; }
  // The percentage, 0 for a zero previous close (the program's rule).
  [[nodiscard]] double pct() const {
    return previous_close == 0 ? 0 : change() / previous_close * 100;
  }
  [[nodiscard]] bool advancing() const { return pct() >= 0; }
  // The price with two decimals, and the chip in the default chip mode ("+1.23 (0.45%)").
  [[nodiscard]] std::string price_text() const { return lumo::format("{:.2f}", price); }
  [[nodiscard]] std::string chip_text() const {
    return lumo::format("{}{:.2f} ({:.2f}%)", change() >= 0 ? "+" : "\u2212", std::fabs(change()),
                        std::fabs(pct()));
  }
};

// The figures of `symbol`'s demo document (assets/demo/<symbol>.json, every character but
// letters, digits and "-" written as "_").
[[nodiscard]] inline DemoFigures demo_figures(const std::string& symbol) {
  std::string file;
  for (const char c : symbol) {
    const bool plain =
        (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
    file.push_back(plain ? c : '_');
  }
  std::ifstream in(std::string(TICKORA_ASSET_DIR) + "/demo/" + file + ".json");
  const nlohmann::json doc = nlohmann::json::parse(in);
  const nlohmann::json& result = doc["chart"]["result"][0];
  std::vector<double> closes;
  for (const nlohmann::json& c : result["indicators"]["quote"][0]["close"]) {
    if (c.is_number()) closes.push_back(c.get<double>());
  }
  return {result["meta"]["shortName"].get<std::string>(),
          result["meta"]["regularMarketPrice"].get<double>(), closes.at(closes.size() - 2)};
}

}  // namespace tickora::demo_oracle
