#pragma once
// The chart description: options of both axes, theme, animation, interactions, style rules, legend,
// font and the callables (data, palette, domains, configure) that the application supplies.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "lumo/charts/axis_options.hpp"
#include "lumo/charts/easing.hpp"
#include "lumo/charts/scale.hpp"
#include "lumo/charts/selection.hpp"
#include "lumo/charts/series.hpp"
#include "lumo/charts/text_measure.hpp"

namespace lumo::charts {

struct PolarLayout {
  double start = 0.0;  // radians
  double sweep = 6.283185307179586;
  double inner_ratio = 0.0;

  // A full circle with its inner radius ratio clamped to [0, 0.95].
  [[nodiscard]] static PolarLayout donut(double inner_ratio);
};

struct PlotMargins {
  double top = 0, left = 0, bottom = 0, right = 0;
};

struct ChartTheme {
  std::optional<Color> background;
  Color axis, grid, tick, label, title;

  // The automatic theme of the light or dark appearance.
  [[nodiscard]] static ChartTheme automatic(bool dark);
};

enum class LegendPosition : std::uint8_t {
  Automatic = 0,
  Top = 1,
  Bottom = 2,
  Leading = 3,
  Trailing = 4,
  Hidden = 5
};

enum class AddMode : std::uint8_t { Replace = 0, Toggle = 1, ToggleWithShift = 2 };
enum class HitMode : std::uint8_t { Column = 0, Nearest = 1, Row = 2, Shape = 3 };

struct ReadOutRow {
  std::string label;
  std::string value_text;
  Color colour;
  double x = 0, y = 0;
  double value = 0;
  friend bool operator==(const ReadOutRow& a, const ReadOutRow& b);  // NaN never equal
};

struct ReadOut {
  std::string title;
  std::vector<ReadOutRow> rows;
  double x = 0, y = 0;
  friend bool operator==(const ReadOut& a, const ReadOut& b);  // NaN never equal
};

using ReadOutSignal = reactive::Signal<std::optional<ReadOut>>;

struct Interaction {
  struct ReadOutEntry {
    ReadOutSignal signal;
    HitMode hit_mode = HitMode::Column;
    bool show_x_guide = true;
    bool show_y_guide = false;
    bool show_markers = true;
    bool show_box = true;
  };
  struct Select {
    PointSelection selection;
    bool on_tap_only = false;
    AddMode add_mode = AddMode::Replace;
    HitMode hit_mode = HitMode::Shape;
  };
  struct Brush {
    WindowSignal window;
    WindowAxes axes = WindowAxes::X;
    bool move_existing = false;
    bool clear_on_tap = false;
  };
  struct PanZoom {
    WindowSignal window;
    WindowAxes axes = WindowAxes::X;
  };
  struct Link {
    std::shared_ptr<const std::function<void(const std::string&)>> callback;
  };
  std::variant<ReadOutEntry, Select, Brush, PanZoom, Link> kind;

  template <class T>
  [[nodiscard]] const T* as() const {
    return std::get_if<T>(&kind);
  }
};

struct StyleOverride {
  std::optional<double> opacity_factor;
  std::optional<Color> color;
  std::optional<double> symbol_size;
  std::optional<double> line_width;
};

struct StyleRule {
  StyleOverride when_true;
  StyleOverride when_false;
  PredicatePtr predicate;
};

using DataFn = std::function<std::vector<ChartSeries>()>;
// A list for a data callable to build its marks in, with room for `count` of them. While a chart
// asks its data callable, the list comes in the storage of a marks list the chart has let go (a
// range switch back and forth on a chart of 100 000 marks refills memory already in use instead of
// taking tens of megabytes fresh from the system each time); elsewhere it is a new list.
[[nodiscard]] std::vector<ChartSeries> mark_list(std::size_t count);

// The pixel columns (kDrawColumn wide) that a draw shows its x axis in, for a data callable whose
// series have far more marks than the plot has columns. Drawn, a straight series of more than two
// marks a column keeps of each column its first, lowest, highest and last point, and narrow bars
// that follow one another in a column are drawn as one (see render.hpp): a callable that builds
// only those marks draws the same picture for a fraction of the work. It then says so
// (`note_reduced_marks`), and its chart is built anew when the columns change (a resize), is not
// animated (its marks are not the same ones from one range to the next) and answers its read-out
// from marks built for the columns around the pointer, which `in_full` asks for whole.
struct DrawnColumns {
  ScaleOptions x_options;   // the x axis's options at this draw
  double from = 0, to = 0;  // the plot's left and right edges
  // The first and last column whose marks are all wanted; none at a draw.
  std::optional<std::pair<double, double>> full;

  // Whether a series of `count` marks is drawn from what each column shows of it.
  [[nodiscard]] bool dense(std::size_t count) const;
  // The x axis of marks whose x values (dates, or else numbers) span [low, high], as the draw
  // makes it; none when it is an axis of categories.
  [[nodiscard]] std::optional<Scale> x_scale(double low, double high, bool dates = true) const;
  // The column of a pixel position.
  [[nodiscard]] static double column_at(double position);
  [[nodiscard]] bool in_full(double column) const {
    return full && column >= full->first && column <= full->second;
  }
  friend bool operator==(const DrawnColumns&, const DrawnColumns&);
};
// While a chart asks its data callable at a draw on a continuous x axis, the columns of that draw:
// those the plot has when its edges are laid out before its marks are known (margins given, no
// legend), else those it likely has (see resolve_pass_shared), for which the chart builds again
// when its plot has others; elsewhere (an export, a polar chart) none.
[[nodiscard]] const DrawnColumns* drawn_columns();
// Said by a data callable that built only what the drawn columns show of a series.
void note_reduced_marks();
using PaletteFn = std::function<Color(std::uint64_t, const std::string&)>;
using DomainFn = std::function<std::optional<std::pair<double, double>>()>;
// Given the canvas width and height.
using MarginsFn = std::function<std::optional<PlotMargins>(double, double)>;
using ConfigureFn = std::function<void(ScaleOptions&, ScaleOptions&, std::optional<PolarLayout>&,
                                       AxisOptions&, AxisOptions&)>;

struct ViewWindow {
  WindowSignal window;
  WindowAxes axes = WindowAxes::X;
};

struct ChartDescription {
  ScaleOptions x_scale;
  ScaleOptions y_scale;
  std::optional<PolarLayout> polar;
  std::optional<PlotMargins> margins;
  // When present, asked at every draw (with the canvas size) in place of `margins`, so that a
  // chart can keep room for labels whose width follows its data; a signal it reads (tracked)
  // redraws the chart when it changes, as with the domain callables.
  std::shared_ptr<const MarginsFn> margins_fn;
  std::optional<ChartTheme> theme;  // absent: automatic by appearance
  std::optional<AnimationSpec> animation =
      AnimationSpec{EasingCurve::spring(0.6, 0.86), 600, 0, 0, 0};
  std::optional<Predicate> filter;
  std::vector<Interaction> interactions;
  std::vector<StyleRule> style_rules;
  AxisOptions x_axis;
  AxisOptions y_axis;
  std::optional<std::string> font_family;
  std::uint8_t font_style = 0;
  core::FontWeight font_weight = core::FontWeight::Default;
  std::optional<ViewWindow> view_window;
  // The marks. A chart's draws call it again only when a signal it read (tracked) has changed or
  // the locale has, and otherwise keep the marks of the last call: it must depend on nothing else.
  std::shared_ptr<const DataFn> data;
  std::shared_ptr<const PaletteFn> palette;
  double font_size = 11.0;
  std::shared_ptr<const DomainFn> x_domain;
  std::shared_ptr<const DomainFn> y_domain;
  std::shared_ptr<const ConfigureFn> configure;
  std::uint8_t intro = 1;
  LegendPosition legend = LegendPosition::Automatic;
  // What assistive technology hears of the chart, computed from signals and kept current: its
  // name (the title) and a summary of what it shows. A chart with a name is a focus stop; one
  // without is a decoration (a sparkline in a row that says its figures), hidden from assistive
  // technology and skipped by Tab unless it takes keys.
  std::shared_ptr<const std::function<std::string()>> accessible_name;
  std::shared_ptr<const std::function<std::string()>> accessible_summary;

  ChartDescription(DataFn data_fn, PaletteFn palette_fn)
      : data(std::make_shared<const DataFn>(std::move(data_fn))),
        palette(std::make_shared<const PaletteFn>(std::move(palette_fn))) {}

  [[nodiscard]] FontSpec font() const {
    return FontSpec{font_family, font_style, font_weight, font_size};
  }
};

}  // namespace lumo::charts
