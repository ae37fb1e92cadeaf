/*
 * Runs a table of texts through parse_window_size and compares each result with the expected width
 * and height, or with nullopt where the text must be refused.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string_view>
#include <utility>

#include "lumo/run.hpp"

namespace lumo {
namespace {

TEST(WindowSizeVariable, AcceptedAndIgnoredForms) {
  struct Case {
    std::string_view text;
    // One bad half refuses the whole text: "1280x0" gives nullopt, not a width alone.
    std::optional<std::pair<double, double>> size;
  };
  const Case cases[] = {
      {"1280x800", std::pair{1280.0, 800.0}},
      {" 1280 x 800 ", std::pair{1280.0, 800.0}},
      {"1280.5x800", std::pair{1280.5, 800.0}},
      {"1280X800", std::nullopt},
      {"1280x", std::nullopt},
      {"x800", std::nullopt},
      {"0x800", std::nullopt},
      {"-5x800", std::nullopt},
      {"axb", std::nullopt},
      {"1280x800x600", std::nullopt},  // split at the first x: "800x600" is no number
      {"nanx800", std::nullopt},
      {"1280x0", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // Compares doubles exactly, so 1280.5 must come back unrounded.
    EXPECT_EQ(parse_window_size(c.text), c.size);
  }
}

}  // namespace
}  // namespace lumo
