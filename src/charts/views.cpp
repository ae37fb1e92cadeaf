// The chart pieces of the price chart and the analysis charts: each states its options in the
// chart engine's terms and reads its builder's signals inside the chart's data closure.

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "charts/analysis.hpp"
#include "charts/margins.hpp"
#include "charts/price_chart.hpp"
#include "charts/ranges.hpp"
#include "lumo/charts/piece.hpp"
#include "lumo/localization_ui/text.hpp"
#include "lumo/pieces/builder.hpp"
#include "lumo/reactive/signal.hpp"
#include "state/scene.hpp"

namespace tickora::charts {

using lumo::charts::AxisOptions;
using lumo::charts::ChartDescription;
using lumo::charts::ChartPiece;
using lumo::charts::DomainFn;
using lumo::charts::FontSpec;
using lumo::charts::Interaction;
using lumo::charts::LabelFormat;
using lumo::charts::LegendPosition;
using lumo::charts::MarginsFn;
using lumo::charts::PlotMargins;
using lumo::charts::ScaleOptions;
using lumo::pieces::Frame;
using lumo::pieces::PiecePtr;

namespace {

using Range = lumo::reactive::Signal<std::uint32_t>;

ChartDescription describe(lumo::charts::DataFn data) {
  ChartDescription d(std::move(data),
                     [](std::uint64_t index, const std::string&) { return palette(index); });
  // The flag that the animated pieces set: their marks grow in when first shown; the others
  // appear at once.
  d.intro = 0;
  return d;
}

std::shared_ptr<const LabelFormat> format(std::string (*fn)(const lumo::charts::ChartValue&)) {
  return std::make_shared<const LabelFormat>(fn);
}

void hide_axes(ChartDescription& d) {
  d.x_axis.hidden = 1;
  d.y_axis.hidden = 1;
  d.x_axis.grid = 0;
  d.y_axis.grid = 0;
}

// Adds `step` to what the description does to its scales and axes at every draw.
void configure_each_draw(ChartDescription& d, lumo::charts::ConfigureFn step) {
  auto before = d.configure;
  d.configure = std::make_shared<const lumo::charts::ConfigureFn>(
      [before = std::move(before), step = std::move(step)](
          ScaleOptions& xs, ScaleOptions& ys, std::optional<lumo::charts::PolarLayout>& polar,
          AxisOptions& x, AxisOptions& y) {
        if (before && *before) (*before)(xs, ys, polar, x, y);
        step(xs, ys, polar, x, y);
      });
}

// The axis titles in the language shown. The marks name their fields in English ("Price",
// "Date"), and an axis without a title of its own shows that name. An empty message id leaves the
// axis as it is. Read at every draw, so a change of language shows at the next one.
void title_axes(ChartDescription& d, std::string x_message, std::string y_message) {
  configure_each_draw(d,
                      [x_message = std::move(x_message), y_message = std::move(y_message)](
                          ScaleOptions&, ScaleOptions&, std::optional<lumo::charts::PolarLayout>&,
                          AxisOptions& x, AxisOptions& y) {
                        using lumo::l10n_ui::Text;
                        if (!x_message.empty()) x.title = Text::message(x_message).resolve();
                        if (!y_message.empty()) y.title = Text::message(y_message).resolve();
                      });
}

// The read-out binding: the hovered mark's record kept in `signal`.
Interaction read_out(lumo::charts::ReadOutSignal signal, lumo::charts::HitMode mode, bool y_guide) {
  return Interaction{Interaction::ReadOutEntry{std::move(signal), mode, true, y_guide, true, true}};
}

// A chart's accessible name: the catalog message `message` in the language shown.
void name_chart(ChartDescription& d, std::string message) {
  d.accessible_name = std::make_shared<const std::function<std::string()>>(
      [message = std::move(message)] { return lumo::l10n_ui::Text::message(message).resolve(); });
}

// A chart's accessible description: what a sighted reader takes from it, kept current.
void summarize(ChartDescription& d, std::function<std::string()> summary) {
  d.accessible_summary = std::make_shared<const std::function<std::string()>>(std::move(summary));
}

// An analysis chart's accessible name says what it shows, of which symbol and over which range
// ("Drawdown of SPY, 1Y"): the picker's segment beside it carries the analysis's word alone.
void name_analysis(ChartDescription& d, std::string message, QuoteStateSignal state,
                   std::optional<Range> range) {
  d.accessible_name = std::make_shared<const std::function<std::string()>>(
      [message = std::move(message), state, range] {
        using lumo::l10n_ui::Text;
        std::string chart = Text::message(message).resolve();
        const quotes::QuoteState now = state.get();
        const quotes::Quote* quote = quotes::loaded_quote(now);
        if (quote == nullptr) return chart;
        if (!range) {
          return Text::message("a11y_chart_of")
              .arg("chart", chart)
              .arg("symbol", quote->symbol)
              .resolve();
        }
        return Text::message("a11y_chart_of_range")
            .arg("chart", chart)
            .arg("symbol", quote->symbol)
            .arg("range", range_label(range->get()).get())
            .resolve();
      });
}

PiecePtr place(ChartDescription d, double height, const char* id) {
  auto builder = lumo::pieces::piece(ChartPiece{std::move(d)})
                     .frame(Frame::of_height(height))
                     .fill(true, false);
  if (id != nullptr) return lumo::pieces::boxed(std::move(builder).id(id));
  return lumo::pieces::boxed(std::move(builder));
}

// The time axis of the price and drawdown charts asks for 4 ticks.
constexpr std::uint64_t kDateTicks = 4;

// The room of a time chart with its value axis on the right: `top` and `bottom` as designed,
// the month labels' line under the plot when it has them, the left edge widened for the first
// month label and the right for the value labels and their title (at least the design's 56
// points). What it measures is kept for the chart's inputs, and measured again when they change.
std::shared_ptr<const MarginsFn> time_chart_margins(double top, double bottom, bool month_labels,
                                                    const FontSpec& font, ValueLabelFn label,
                                                    EdgeSourcesFn sources) {
  const EdgeLayout layout{top, 12, bottom, 56, month_labels, kDateTicks};
  return edge_margins_fn(layout, font, std::move(sources),
                         std::make_shared<EdgeRoom>(label, layout.date_ticks));
}

// The price chart's and the volume strip's margins: the same left and right, so that a session's
// bar stands under its point of the price line.
std::shared_ptr<const MarginsFn> price_margins(QuoteStateSignal state, Range range, double top,
                                               double bottom, bool month_labels,
                                               const FontSpec& font) {
  return time_chart_margins(
      top, bottom, month_labels, font, price_label, [state = std::move(state), range] {
        return std::pair{price_domain(state, range), volume_domain(state, range)};
      });
}

}  // namespace

PiecePtr price_chart_view(QuoteStateSignal state) {
  return price_chart_view(
      std::move(state),
      lumo::reactive::Signal<std::optional<lumo::charts::ReadOut>>::create(std::nullopt));
}

ChartDescription price_chart_description(QuoteStateSignal state, Range range,
                                         lumo::reactive::Signal<bool> overlay,
                                         lumo::charts::ReadOutSignal hover) {
  ChartDescription d =
      describe([state, range, overlay] { return build_price_chart(state, range, overlay); });
  d.y_domain =
      std::make_shared<const DomainFn>([state, range] { return price_domain(state, range); });
  d.y_axis.format = format(price_label);
  d.margins = PlotMargins{8, 12, 20, 56};
  d.y_axis.side = lumo::charts::AxisSide::Trailing;
  d.x_axis.tick_count = kDateTicks;
  d.margins_fn = price_margins(state, range, 8, 20, true, d.font());
  // The month labels name the time axis; the 20 points under the plot hold them and no title,
  // which would otherwise come from the marks ("Date") and fall below the chart.
  d.x_axis.title = std::string();
  title_axes(d, "", "axis_price");
  d.legend = LegendPosition::Hidden;
  d.intro = 1;
  d.interactions.push_back(read_out(std::move(hover), lumo::charts::HitMode::Column, false));
  return d;
}

PiecePtr price_chart_view(QuoteStateSignal state,
                          lumo::reactive::Signal<std::optional<lumo::charts::ReadOut>> hover) {
  const Range range = current_scene().range;
  ChartDescription d =
      price_chart_description(state, range, quotes::quote_store().overlay, std::move(hover));
  name_chart(d, "a11y_price_chart");
  d.accessible_summary = std::make_shared<const std::function<std::string()>>(
      [state, range] { return price_summary(state.get(), range.get()); });
  return place(std::move(d), 280, "price_chart");
}

ChartDescription volume_chart_description(QuoteStateSignal state, Range range) {
  ChartDescription d = describe([state, range] { return volume_chart(state, range); });
  d.x_domain =
      std::make_shared<const DomainFn>([state, range] { return volume_domain(state, range); });
  d.margins = PlotMargins{0, 12, 0, 56};
  d.margins_fn = price_margins(state, range, 0, 0, false, d.font());
  hide_axes(d);
  d.legend = LegendPosition::Hidden;
  return d;
}

PiecePtr volume_chart_view(QuoteStateSignal state) {
  const Range range = current_scene().range;
  ChartDescription d = volume_chart_description(state, range);
  name_chart(d, "stat_volume");
  summarize(d, [state, range] { return volume_summary(state.get(), range.get()); });
  return place(std::move(d), 56, nullptr);
}

namespace {

PiecePtr level_view(QuoteStateSignal state, LevelForm form) {
  ChartDescription d = describe([state, form] { return level_chart(state, form); });
  d.margins = PlotMargins{0, 6, 0, 6};
  hide_axes(d);
  d.legend = LegendPosition::Hidden;
  name_chart(d, form == LevelForm::Day ? "a11y_day_range" : "a11y_week52_range");
  summarize(d, [state, form] { return level_summary(state.get(), form); });
  return place(std::move(d), 20, nullptr);
}

}  // namespace

PiecePtr day_range_view(QuoteStateSignal state) {
  return level_view(state, LevelForm::Day);
}
PiecePtr week52_range_view(QuoteStateSignal state) {
  return level_view(state, LevelForm::Week52);
}

namespace {

// Ticks of a percent axis at 1, 2 or 5 times a power of ten, labelled with the fraction digits
// that step needs: whole percentages repeat over a narrow spread ("0% -0% -1%") and round the
// quarters of a wide one ("-2% -5% -8%"). Set at every draw from the axis's explicit extent;
// `most` ticks at the most.
void percent_axis(ChartDescription& d, bool x_axis, std::size_t most) {
  auto digits = std::make_shared<int>(0);
  configure_each_draw(d, [digits, x_axis, most](ScaleOptions& xs, ScaleOptions& ys,
                                                std::optional<lumo::charts::PolarLayout>&,
                                                AxisOptions& x, AxisOptions& y) {
    const ScaleOptions& scale = x_axis ? xs : ys;
    AxisOptions& axis = x_axis ? x : y;
    if (!scale.explicit_domain) return;
    PercentTicks ticks = percent_ticks(scale.low, scale.high, most);
    *digits = ticks.digits;
    axis.ticks = std::move(ticks.values);
  });
  (x_axis ? d.x_axis : d.y_axis).format = std::make_shared<const LabelFormat>(
      [digits](const lumo::charts::ChartValue& v) { return percent_label(v, *digits); });
}

// The drawdown axis's ticks, at the most.
constexpr std::size_t kDrawdownTicks = 6;

}  // namespace

ChartDescription drawdown_description(QuoteStateSignal state, Range range) {
  ChartDescription d = describe([state, range] { return drawdown_chart(state, range, down()); });
  d.y_domain =
      std::make_shared<const DomainFn>([state, range] { return drawdown_domain(state, range); });
  percent_axis(d, false, kDrawdownTicks);
  d.margins = PlotMargins{8, 12, 20, 56};
  d.y_axis.side = lumo::charts::AxisSide::Trailing;
  d.x_axis.tick_count = kDateTicks;
  // As on the price chart: the month labels name the time axis, and a "Date" title would fall
  // below the chart.
  d.x_axis.title = std::string();
  title_axes(d, "", "analysis_drawdown");
  // The room right of the plot is measured with the labels the axis draws, whose digits follow
  // the step that its ends give.
  const ValueLabelFn::WithEnds label = [](const lumo::charts::ChartValue& v,
                                          std::pair<double, double> ends) {
    return percent_label(v, percent_ticks(ends.first, ends.second, kDrawdownTicks).digits);
  };
  d.margins_fn = time_chart_margins(8, 20, true, d.font(), label, [state, range] {
    return std::pair{drawdown_domain(state, range), volume_domain(state, range)};
  });
  d.intro = 1;
  return d;
}

PiecePtr drawdown_view(QuoteStateSignal state) {
  const Range range = current_scene().range;
  ChartDescription d = drawdown_description(state, range);
  name_analysis(d, "analysis_drawdown", state, range);
  summarize(d, [state, range] { return drawdown_summary(state.get(), range.get()); });
  return place(std::move(d), 200, nullptr);
}

PiecePtr daily_moves_view(QuoteStateSignal state, std::string x_title) {
  return daily_moves_view(
      std::move(state),
      std::function<std::string()>([x_title = std::move(x_title)] { return x_title; }));
}

PiecePtr daily_moves_view(QuoteStateSignal state, std::function<std::string()> x_title) {
  const Range range = current_scene().range;
  ChartDescription d = describe([state, range] { return daily_moves_chart(state, range); });
  d.x_axis.format = format(move_label);
  d.x_axis.title = x_title();
  title_axes(d, "", "stat_days");
  // Read at each draw, so that a title bound to the language follows a change of language.
  configure_each_draw(
      d, [x_title = std::move(x_title)](ScaleOptions&, ScaleOptions&,
                                        std::optional<lumo::charts::PolarLayout>&, AxisOptions& x,
                                        AxisOptions&) { x.title = x_title(); });
  d.y_axis.tick_count = 4;
  d.intro = 1;
  name_analysis(d, "analysis_returns", state, range);
  summarize(d, [state, range] { return daily_moves_summary(state.get(), range.get()); });
  return place(std::move(d), 200, nullptr);
}

PiecePtr monthly_returns_view(QuoteStateSignal state) {
  ChartDescription d = describe([state] { return monthly_returns_chart(state); });
  const std::array<std::string, 12> months = month_labels();
  d.x_scale.categories = std::vector<std::string>(months.begin(), months.end());
  d.x_axis.grid = 0;
  d.y_axis.grid = 0;
  title_axes(d, "axis_month", "axis_year");
  d.font_size = 10;
  d.intro = 1;
  name_analysis(d, "a11y_monthly_returns", state, std::nullopt);
  summarize(d, [state] { return monthly_summary(state.get()); });
  return place(std::move(d), 140, nullptr);
}

PiecePtr volume_profile_view(QuoteStateSignal state, ProfileSelection selection) {
  const Range range = current_scene().range;
  ChartDescription d = describe([state, range] { return volume_by_price(state, range); });
  // Bars would make the volume axis a row of categories; it is a quantity from 0.
  d.x_scale.kind = lumo::charts::ScaleKind::Linear;
  d.x_scale.include_zero = true;
  d.x_axis.tick_count = 3;
  title_axes(d, "stat_volume", "axis_price");
  d.legend = LegendPosition::Hidden;
  d.interactions.push_back(read_out(std::move(selection), lumo::charts::HitMode::Nearest, false));
  d.intro = 1;
  name_analysis(d, "analysis_profile", state, range);
  summarize(d, [state, range] { return volume_profile_summary(state.get(), range.get()); });
  return place(std::move(d), ANALYSIS_HEIGHT, nullptr);
}

PiecePtr breadth_view(SymbolsSignal symbols) {
  ChartDescription d = describe([symbols] { return breadth_chart(symbols); });
  d.polar = lumo::charts::PolarLayout::donut(0.6);
  d.margins = PlotMargins{0, 0, 0, 0};
  hide_axes(d);
  d.legend = LegendPosition::Hidden;
  return lumo::pieces::boxed(
      lumo::pieces::piece(ChartPiece{std::move(d)}).frame(Frame::of_size(44, 44)));
}

ChartDescription performance_description(SymbolsSignal symbols, Range range) {
  ChartDescription d = describe([range, symbols] { return performance_chart(range, symbols); });
  d.y_axis.format = format(index_label);
  d.y_axis.side = lumo::charts::AxisSide::Trailing;
  d.x_axis.tick_count = 4;
  title_axes(d, "axis_date", "axis_indexed");
  d.legend = LegendPosition::Bottom;
  name_chart(d, "performance_title");
  summarize(d, [range, symbols] { return performance_summary(range, symbols); });
  return d;
}

PiecePtr performance_view(SymbolsSignal symbols) {
  return place(performance_description(std::move(symbols), current_scene().range), 240, nullptr);
}

ChartDescription correlation_description(SymbolsSignal symbols, Range range, HoverSignal hover) {
  ChartDescription d = describe([range, symbols] { return correlation_chart(range, symbols); });
  title_axes(d, "axis_symbol", "axis_against");
  d.legend = LegendPosition::Hidden;
  d.interactions.push_back(read_out(std::move(hover), lumo::charts::HitMode::Nearest, true));
  name_chart(d, "wl_corr_title");
  d.accessible_summary = std::make_shared<const std::function<std::string()>>(
      [range, symbols] { return correlation_summary(range, symbols); });
  return d;
}

PiecePtr correlation_view(SymbolsSignal symbols, HoverSignal hover) {
  return place(correlation_description(std::move(symbols), current_scene().range, std::move(hover)),
               260, nullptr);
}

ChartDescription risk_return_description(SymbolsSignal symbols, Range range, HoverSignal hover) {
  ChartDescription d = describe([range, symbols] { return risk_return_chart(range, symbols); });
  // The points' extent, widened so that no point sits on the plot's edge, with ticks at whole
  // steps that the labels show exactly: whole percentages, or as many fraction digits as a
  // narrow spread needs (labels rounded to whole percentages would repeat).
  auto digits = std::make_shared<std::pair<int, int>>(0, 0);
  const auto extent = [range, symbols](bool x) {
    return risk_axis_extent(risk_return_chart(range, symbols), x);
  };
  d.x_domain = std::make_shared<const DomainFn>([extent] { return extent(true); });
  d.y_domain = std::make_shared<const DomainFn>([extent] { return extent(false); });
  configure_each_draw(
      d, [digits](ScaleOptions& xs, ScaleOptions& ys, std::optional<lumo::charts::PolarLayout>&,
                  AxisOptions& x, AxisOptions& y) {
        const auto place_ticks = [](const ScaleOptions& scale, AxisOptions& axis, int& places) {
          if (!scale.explicit_domain) return;
          PercentTicks ticks = percent_ticks(scale.low, scale.high, 6);
          places = ticks.digits;
          axis.ticks = std::move(ticks.values);
        };
        place_ticks(xs, x, digits->first);
        place_ticks(ys, y, digits->second);
      });
  d.x_axis.format = std::make_shared<const LabelFormat>(
      [digits](const lumo::charts::ChartValue& v) { return percent_label(v, digits->first); });
  d.y_axis.format = std::make_shared<const LabelFormat>(
      [digits](const lumo::charts::ChartValue& v) { return percent_label(v, digits->second); });
  title_axes(d, "axis_volatility", "axis_annual_return");
  d.y_axis.side = lumo::charts::AxisSide::Trailing;
  d.legend = LegendPosition::Bottom;
  d.interactions.push_back(read_out(std::move(hover), lumo::charts::HitMode::Nearest, true));
  name_chart(d, "wl_risk_title");
  summarize(d, [range, symbols] { return risk_return_summary(range, symbols); });
  return d;
}

PiecePtr risk_return_view(SymbolsSignal symbols, HoverSignal hover) {
  return place(risk_return_description(std::move(symbols), current_scene().range, std::move(hover)),
               260, nullptr);
}

PiecePtr sparkline_view(QuoteStateSignal state) {
  ChartDescription d = describe([state] { return daily_price_chart(state); });
  d.y_domain = std::make_shared<const DomainFn>([state] { return sparkline_domain(state); });
  d.margins = PlotMargins{1, 1, 1, 1};
  hide_axes(d);
  d.legend = LegendPosition::Hidden;
  return lumo::pieces::boxed(
      lumo::pieces::piece(ChartPiece{std::move(d)}).frame(Frame::of_size(84, 30)));
}

}  // namespace tickora::charts
