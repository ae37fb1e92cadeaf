#pragma once
// The display options of one chart axis.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "lumo/charts/chart_value.hpp"

namespace lumo::charts {

// Where an axis stands. Default is the bottom for the x axis and the leading (left) side for the y
// axis; Top moves the x axis up and Trailing moves the y axis to the right. Any other value stands
// at the default side.
enum class AxisSide : std::uint8_t { Default = 0, Trailing = 2, Top = 3 };

using LabelFormat = std::function<std::string(const ChartValue&)>;

struct AxisOptions {
  std::optional<std::string> title;          // absent: taken from the marks
  std::optional<std::vector<double>> ticks;  // explicit tick values
  std::uint64_t tick_count = 5;
  std::shared_ptr<const LabelFormat> format;  // label format
  std::uint8_t hidden = 0;
  std::uint8_t grid = 1;
  std::uint8_t axis_line = 0;
  std::uint8_t tick_marks = 0;
  std::uint8_t labels = 1;  // 0 no tick labels, 1 tick labels
  AxisSide side = AxisSide::Default;
};

}  // namespace lumo::charts
