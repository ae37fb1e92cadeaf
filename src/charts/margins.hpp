#pragma once
// The room a time chart with its value axis on the right keeps for the texts at its edges: the
// value labels and the rotated axis title right of the plot, the month labels under it, and the
// first month label, which is centred on its tick and may stand at the plot's left edge.
//
// Finding that room measures about fourteen texts. The texts follow only from the value axis's
// ends, the time axis's span, the locale and the chart font, so a chart view keeps what it measured
// for the last few of those (`EdgeRoom`) and measures again only when one of them changes.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "lumo/charts/chart_value.hpp"
#include "lumo/charts/description.hpp"
#include "lumo/charts/text_measure.hpp"

namespace tickora::charts {

using Extent = std::optional<std::pair<double, double>>;

// What the edge texts are made from; two inputs alike measure alike.
struct EdgeInputs {
  Extent values;  // the value axis's ends; none for an empty chart
  Extent dates;   // the time axis's first and last instant; none for an empty chart
  std::string locale;
  lumo::charts::FontSpec font;

  friend bool operator==(const EdgeInputs& a, const EdgeInputs& b);
};

// What measuring the edge texts found.
struct EdgeMeasures {
  double value_width = 0;  // the widest a value label can be (0 without values)
  double line = 0;         // the line height of the chart font
  double first_date_width = 0;
  // Where the first month tick lies along the time axis, 0 at the left edge to 1 at the right;
  // NaN without dates.
  double first_date_at = std::numeric_limits<double>::quiet_NaN();
};

// The design room of a chart, which the measured room only widens.
struct EdgeLayout {
  double top = 8, left = 12, bottom = 20, right = 56;
  bool date_labels = true;  // month labels stand under the plot
  std::uint64_t date_ticks = 4;
};

// How the value axis writes a value: from the value alone, or also from the axis's ends, when the
// labels' fraction digits follow the axis's step.
class ValueLabelFn {
 public:
  using Plain = std::string (*)(const lumo::charts::ChartValue&);
  using WithEnds = std::string (*)(const lumo::charts::ChartValue&, std::pair<double, double>);
  ValueLabelFn(Plain fn) : plain_(fn) {}         // NOLINT: implicit on purpose
  ValueLabelFn(WithEnds fn) : with_ends_(fn) {}  // NOLINT: implicit on purpose

  [[nodiscard]] std::string operator()(const lumo::charts::ChartValue& value,
                                       std::pair<double, double> ends) const {
    return with_ends_ != nullptr ? with_ends_(value, ends) : plain_(value);
  }

 private:
  Plain plain_ = nullptr;
  WithEnds with_ends_ = nullptr;
};
using MeasureFn =
    std::function<lumo::charts::TextMetrics(std::string_view, const lumo::charts::FontSpec&)>;

// Measures the edge texts: every digit of a value label at the widest digit's width, the line
// height, and the label of the first tick that the time axis draws (`date_ticks` asked for).
[[nodiscard]] EdgeMeasures measure_edges(const EdgeInputs& in, ValueLabelFn label,
                                         std::uint64_t date_ticks, const MeasureFn& measure);

// The plot margins on a canvas `width` wide. Right of the plot: the value labels 8 points out and
// the title 14 points plus a line beyond the widest of them, at least the design's. Under it, with
// month labels, their line 6 points down. On the left, the design's room widened where the first
// month label, centred on its tick, would otherwise start left of the canvas.
[[nodiscard]] lumo::charts::PlotMargins edge_margins(const EdgeMeasures& m,
                                                     const EdgeLayout& layout, double width);

// The measures of the last few inputs a chart view drew with, most recent first.
class EdgeRoom {
 public:
  static constexpr std::size_t kCapacity = 8;

  EdgeRoom(ValueLabelFn label, std::uint64_t date_ticks,
           MeasureFn measure = &lumo::charts::measure_text, std::size_t capacity = kCapacity);

  // The measures of `in`, measured only when none are kept for it.
  [[nodiscard]] const EdgeMeasures& measures(const EdgeInputs& in);

 private:
  struct Entry {
    EdgeInputs inputs;
    EdgeMeasures measures;
  };
  ValueLabelFn label_;
  std::uint64_t date_ticks_;
  MeasureFn measure_;
  std::size_t capacity_;
  std::vector<Entry> entries_;
  EdgeMeasures scratch_;  // the answer when nothing is kept (capacity 0)
};

// What a chart's margins callable reads at each draw (tracked): its value and time extents.
using EdgeSourcesFn = std::function<std::pair<Extent, Extent>()>;

// A margins callable over `room`, which the chart keeps as long as the callable lives.
[[nodiscard]] std::shared_ptr<const lumo::charts::MarginsFn> edge_margins_fn(
    EdgeLayout layout, lumo::charts::FontSpec font, EdgeSourcesFn sources,
    std::shared_ptr<EdgeRoom> room);

}  // namespace tickora::charts
