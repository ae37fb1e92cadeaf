#pragma once
// Chart resolution: marks and a canvas size become scales, ticks, stacked and positioned marks, the
// legend entries and the plot rectangle.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "lumo/charts/description.hpp"
#include "lumo/charts/scale.hpp"
#include "lumo/charts/selection.hpp"
#include "lumo/charts/series.hpp"
#include "lumo/charts/ticks.hpp"

namespace lumo::charts {

struct LegendEntry {
  std::string key;
  Color color;
};

struct ResolvedMark {
  ChartSeries mark;
  bool has_x_band = false;
  double x_center = 0, x_width = 0;
  bool has_y_band = false;
  double y_center = 0, y_height = 0;
  double y0 = 0, y1 = 0;
  std::uint64_t series_number = 0;
  std::uint64_t group_number = 0;
  std::uint64_t group_count = 1;
  std::uint8_t start_cap = 1;
  std::uint8_t end_cap = 1;
};

struct ResolvedChart {
  std::optional<PolarLayout> polar;
  std::optional<double> bar_spacing;
  Scale x_scale;
  Scale y_scale;
  std::vector<std::string> series_keys;
  std::vector<Tick> x_ticks;
  std::vector<Tick> y_ticks;
  std::vector<ResolvedMark> marks;
  std::vector<LegendEntry> legend;
  std::optional<std::string> x_title;
  std::optional<std::string> y_title;
  double plot_x = 0, plot_y = 0, plot_width = 0, plot_height = 0;
  bool clip = false;
};

// A resolved chart shared, never copied, between the draw, the transition state and the hit model.
using ChartRef = std::shared_ptr<const ResolvedChart>;

// Field-by-field equality of whole charts; NaN equals NaN so that an unchanged chart with gaps does
// not count as changed.
[[nodiscard]] bool resolved_chart_eq(const ResolvedChart& a, const ResolvedChart& b);
[[nodiscard]] bool series_eq(const ChartSeries& a, const ChartSeries& b);
[[nodiscard]] bool color_eq(const Color& a, const Color& b);

struct ResolveInput {
  std::optional<PolarLayout> polar;
  std::optional<PlotMargins> margins;
  FontSpec font;
  const ScaleOptions* x_options = nullptr;
  const ScaleOptions* y_options = nullptr;
  const AxisOptions* x_axis = nullptr;
  const AxisOptions* y_axis = nullptr;
  std::shared_ptr<const PaletteFn> palette;
  double inset_top = 0, inset_left = 0, inset_bottom = 0, inset_right = 0;
};

[[nodiscard]] ResolvedChart resolve_chart(std::vector<ChartSeries> marks, const ResolveInput& input,
                                          double width, double height);
// The same for marks the caller keeps: they are copied into the result.
[[nodiscard]] ResolvedChart resolve_chart_of(const std::vector<ChartSeries>& marks,
                                             const ResolveInput& input, double width,
                                             double height);

enum class Round : std::uint8_t { Up, Down };
[[nodiscard]] double nice_bound(double x, Round direction);
[[nodiscard]] std::optional<ScaleOptions> nice_domain(const Scale& scale,
                                                      const ScaleOptions& options);

struct StackKey {
  SeriesKind kind;
  std::string x_key;
  double value;
  StackMethod method;
};
[[nodiscard]] std::vector<std::pair<double, double>> stack_marks(const std::vector<StackKey>& keys);

[[nodiscard]] bool is_stackable(const ChartSeries& m);
// A chart of arcs only without a polar layout: laid out and drawn like a polar chart, without a
// cartesian grid and axes behind its sectors.
[[nodiscard]] bool is_pie(const ResolvedChart& chart);

void band_tick_positions(std::vector<Tick>& ticks, const Scale& scale);
[[nodiscard]] Datum mark_datum(const ChartSeries& mark);

// The series key text of each mark with a series channel, once each, in first-appearance order.
[[nodiscard]] std::vector<std::string> series_keys_of(const std::vector<ChartSeries>& marks);
[[nodiscard]] std::vector<LegendEntry> legend_entries(const std::vector<std::string>& keys,
                                                      const PaletteFn& palette);

}  // namespace lumo::charts
