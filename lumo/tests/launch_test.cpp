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
    EXPECT_EQ(parse_window_size(c.text), c.size);
  }
}

TEST(SizeClasses, BoundariesAreGreaterOrEqual) {
  struct Case {
    double width, height;
    SizeClasses classes;  // vertical, horizontal
  };
  const Case cases[] = {
      {1600, 900, {2, 4}}, {599.9, 479.9, {0, 0}}, {840, 480, {1, 2}}, {1199, 899, {1, 2}},
      {1200, 899, {1, 3}}, {600, 1000, {2, 1}},    {960, 593, {1, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.width << "x" << c.height);
    EXPECT_EQ(size_classes(c.width, c.height), c.classes);
  }
}

TEST(ExitSummary, NamesVersionDurationAndMemory) {
  EXPECT_EQ(exit_summary("Tickora", "0.1.7", 3725, 45'123'456),
            "Clean exit for Tickora v0.1.7 (release) after 01:02:05. Memory usage: 45.12 MB");
  EXPECT_EQ(exit_summary("the app", std::nullopt, 360'000, std::nullopt),
            "Clean exit for the app (release) after 100:00:00. Memory usage: unknown");
  EXPECT_EQ(exit_summary("X", std::nullopt, std::nullopt, 0),
            "Clean exit for X (release) after an unknown time. Memory usage: 0.00 MB");
}

}  // namespace
}  // namespace lumo
