#pragma once
// Axis ticks and their labels.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lumo/charts/axis_options.hpp"
#include "lumo/charts/scale.hpp"
#include "lumo/charts/text_measure.hpp"

namespace lumo::charts {

struct Tick {
  std::optional<double> position;  // pixels; filled for Band and Point scales and by transitions
  std::string label;
  double value = 0.0;
  double opacity = 1.0;

  // NaN equals NaN (change checks).
  friend bool operator==(const Tick& a, const Tick& b);
};

struct TickValues {
  std::vector<double> values;
  double step = 0.0;
};

// How the tick search measures candidate labels against the room on the axis.
struct LabelMeasure {
  std::function<double(std::string_view)> measure;
  double length = 0.0;
  double gap = 0.0;
  // Set when every label measures the same (the vertical axis): candidate labels then need not be
  // written to be measured.
  std::optional<double> fixed;
};

[[nodiscard]] std::vector<Tick> ticks_for_axis(const Scale& scale, const AxisOptions& axis,
                                               const FontSpec& font, bool is_x, double length);

// Extended Wilkinson search with a legibility term.
[[nodiscard]] TickValues nice_ticks(double lo, double hi, std::uint64_t count,
                                    const LabelMeasure& measure);
[[nodiscard]] TickValues time_ticks(double lo, double hi, std::uint64_t count);
[[nodiscard]] TickValues log_ticks(double lo, double hi, double base, std::uint64_t count,
                                   const LabelMeasure& measure);
// Fraction digits (0 to 12) that show a multiple of `step` exactly.
[[nodiscard]] std::uint64_t step_decimals(double step);
[[nodiscard]] std::string format_tick_label(const Scale& scale, const AxisOptions& axis,
                                            double value, double step);
// A hovered value for the read-out, at the data's precision rather than the axis step's: a date
// keeps its day, a number up to two more fraction digits than the step shows. An axis format
// applies as it does to the tick labels.
[[nodiscard]] std::string format_read_out_label(const Scale& scale, const AxisOptions& axis,
                                                double value, double step);

}  // namespace lumo::charts
