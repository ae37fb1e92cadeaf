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

// A mark record shared instead of copied: a resolved chart points into the list of marks that its
// data callable answered, and a copy of a resolved mark (a transition, a style override, the hit
// model) shares the record until it changes it; `edit` copies the record first unless this handle
// is the only one holding a record of its own. A record is hundreds of bytes, so a chart of 100 000
// marks that copied each one would move more than 100 MB per draw.
class SharedMark {
 public:
  SharedMark();                  // the default record
  SharedMark(ChartSeries mark);  // NOLINT(google-explicit-constructor): a record of its own
  // A record inside a list that `owner` keeps alive (the aliasing form of shared_ptr).
  SharedMark(std::shared_ptr<const void> owner, const ChartSeries* mark);

  SharedMark& operator=(ChartSeries mark);

  [[nodiscard]] const ChartSeries& operator*() const { return *record_; }
  [[nodiscard]] const ChartSeries* operator->() const { return record_.get(); }
  [[nodiscard]] const ChartSeries* get() const { return record_.get(); }
  // The record as a pointer that keeps it (and the list it sits in) alive.
  [[nodiscard]] const std::shared_ptr<const ChartSeries>& shared() const { return record_; }
  // The record for writing, never shared with another handle or with the marks list.
  [[nodiscard]] ChartSeries& edit();

 private:
  std::shared_ptr<const ChartSeries> record_;
  bool own_ = false;  // `record_` was made by a handle, not borrowed from a marks list
};

// A chart holds one of these per mark (a million for a million line points), so it is kept to 80
// bytes: the flags (two of them bits) and the series number sit in the handle's tail padding (the
// handle is a potentially-overlapping member for that), the numbers are 32 bits wide.
struct ResolvedMark {
  [[no_unique_address]] SharedMark mark;
  bool has_x_band : 1 = false;
  bool has_y_band : 1 = false;
  std::uint8_t start_cap = 1;
  std::uint8_t end_cap = 1;
  std::uint32_t series_number = 0;
  double x_center = 0, x_width = 0;
  double y_center = 0, y_height = 0;
  double y0 = 0, y1 = 0;
  std::uint32_t group_number = 0;
  std::uint32_t group_count = 1;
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
  // Resolved from marks that their data callable built per drawn column (DrawnColumns).
  bool reduced = false;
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
  // The series keys of the marks (series_keys_of) when the caller has them; else worked out.
  const std::vector<std::string>* series_keys = nullptr;
};

[[nodiscard]] ResolvedChart resolve_chart(std::vector<ChartSeries> marks, const ResolveInput& input,
                                          double width, double height);
// The same for a marks list that the caller shares: the resolved marks point into it.
using SharedMarks = std::shared_ptr<const std::vector<ChartSeries>>;
[[nodiscard]] ResolvedChart resolve_shared_marks(const SharedMarks& marks,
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
