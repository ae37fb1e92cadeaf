#pragma once
// The resolve and render passes of every chart draw, the legend, and the hover read-out overlay.

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "lumo/charts/description.hpp"
#include "lumo/charts/hit.hpp"
#include "lumo/charts/render.hpp"
#include "lumo/charts/resolve.hpp"
#include "lumo/reactive/derived.hpp"

namespace lumo::charts {

enum class LegendLayout : std::uint8_t { Column = 0, Row = 1, None = 2 };

struct ResolvedView {
  ResolvedChart chart;
  ChartTheme theme;
  std::vector<LegendEntry> legend;
  AxisOptions x_axis;
  AxisOptions y_axis;
  double inset_top = 0, inset_left = 0, inset_bottom = 0, inset_right = 0;
  double legend_x = 0, legend_y = 0;
  LegendLayout layout = LegendLayout::None;
  // A row legend's lines, as the index of each line's first entry (the first line starts at 0),
  // the width of its widest line and the right edge that every line stays left of: a row wider
  // than the chart wraps.
  std::vector<std::size_t> legend_lines;
  double legend_widest = 0;
  double legend_right = 0;
};

[[nodiscard]] ResolvedView resolve_pass(const ChartDescription& description,
                                        const ChartTheme& theme, double width, double height);

// What the data callable answered for a draw, after the description's filter, with the marks'
// series keys.
struct MarkData {
  SharedMarks marks;
  std::vector<std::string> series_keys;
  // The columns that the callable built its marks for, when it built them per column.
  std::optional<DrawnColumns> reduced_to;
};

// The storage of the largest marks list a chart has let go, which `mark_list` hands to its data
// callable again. Emptied records keep no heap memory of their own, only the list's capacity.
struct MarkStorage {
  std::mutex lock;
  std::vector<ChartSeries> spare;
};

// The inputs of the last resolution of one chart and its result.
//
// The marks are kept from one draw to the next until a signal that the data callable read changes,
// or the locale does (see reactive::Derived): an unchanged redraw of a large chart (a hover, a
// transition frame, a resize) neither builds its records again nor compares them one by one.
struct ResolveMemo {
  reactive::Derived<MarkData> data;
  // Where the marks lists that `data` answered return when the last holder lets go of them.
  std::shared_ptr<MarkStorage> storage = std::make_shared<MarkStorage>();
  std::string data_locale;  // the locale `data` was built in
  SharedMarks marks;        // the resolved chart's marks point into this list
  ScaleOptions x_options, y_options;
  AxisOptions x_axis, y_axis;
  std::optional<PolarLayout> polar;
  std::optional<PlotMargins> margins;
  double inset_top = 0, inset_left = 0, inset_bottom = 0, inset_right = 0;
  double width = 0, height = 0;
  std::string locale;
  ChartRef chart;
};

// The resolve pass of a chart draw: `view` gets everything but the chart, which is answered
// shared. When the marks and every input of the resolution equal those of the last draw, the
// chart resolved then is answered again instead of resolving anew.
[[nodiscard]] ChartRef resolve_pass_shared(const ChartDescription& description,
                                           const ChartTheme& theme, double width, double height,
                                           ResolveMemo& memo, ResolvedView& view);

// The resolve pass of a read-out on a chart built per drawn column (ResolvedChart::reduced): the
// chart of that draw, with every mark of the columns between pixel positions `from` and `to`. Where
// the chart's columns are not laid out before its marks, they are those of `drawn` (the chart
// drawn); none without it.
[[nodiscard]] std::optional<ResolvedView> resolve_pass_in_full(
    const ChartDescription& description, const ChartTheme& theme, double width, double height,
    double from, double to, const ResolvedChart* drawn = nullptr);

// Draws `shown` (the view's chart or a transition frame) with the style rules applied, then the
// legend; returns one hover item per legend entry.
std::vector<HoverItem> render_pass(const ChartDescription& description, DrawList& list,
                                   const ResolvedView& view, const ResolvedChart& shown,
                                   const std::vector<Interaction>& interactions);

// The commands the chart itself drew at the last draw (all but the legend and the overlays), with
// what they were drawn from: the displayed chart, the theme and the axis options.
struct RenderMemo {
  ChartRef chart;
  ChartTheme theme;
  AxisOptions x_axis, y_axis;
  std::vector<core::DrawCommand> commands;
};

// `render_pass` that appends the memo's commands again when the displayed chart, the theme and the
// axes are those they were drawn from (a hover frame or a redraw of an unchanged chart), and
// otherwise draws them anew into the memo. A description with style rules draws anew every time,
// since its rules may read state that changes between draws.
std::vector<HoverItem> render_pass_memo(const ChartDescription& description, DrawList& list,
                                        const ResolvedView& view, const ChartRef& shown,
                                        const std::vector<Interaction>& interactions,
                                        RenderMemo& memo);

void retain_marks(std::vector<ChartSeries>& marks, const Predicate& predicate);

[[nodiscard]] ChartContext chart_context(const ChartDescription& description,
                                         const ChartTheme& theme, const AxisOptions& x_axis,
                                         const AxisOptions& y_axis);

struct ReadOutFlags {
  bool x_guide = true, y_guide = false, markers = true, box = true;
};

// Guide lines, marker rings and the text box of a read-out, placed inside the plot.
void draw_read_out(DrawList& list, const ResolvedChart& chart, const ChartContext& context,
                   const ReadOut& read_out, ReadOutFlags flags, bool dark);

}  // namespace lumo::charts
