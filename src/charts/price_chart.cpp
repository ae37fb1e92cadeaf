#include "charts/price_chart.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "charts/columns.hpp"
#include "charts/ranges.hpp"
#include "lumo/core/app/appearance.hpp"
#include "lumo/localization_ui/text.hpp"
#include "quotes/analytics.hpp"
#include "quotes/quote.hpp"
#include "state/figures.hpp"

namespace tickora::charts {

using lumo::charts::Channel;
using lumo::charts::ChartValue;

namespace {

constexpr double kEpsilon = 2.220446049250313e-16;

// The seconds of a window's i-th session, of `w`; NaN when the quote has fewer dates than that.
double seconds_at(const quotes::Quote& quote, std::size_t w, std::size_t i) {
  // Dates are matched to the closes by their end.
  const std::size_t n = quote.dates.size();
  if (n < w) return std::nan("");
  return session_date(quote.dates[n - w + i]).number;
}

Channel date_at(const quotes::Quote& quote, std::size_t w, std::size_t i) {
  return {"Date", ChartValue::of_date(seconds_at(quote, w, i))};
}

Channel price(double v) {
  return {"Price", ChartValue::of_number(v)};
}

ChartSeries rounded(ChartSeries mark) {
  mark.cap = lumo::core::LineCap::Round;
  mark.join = lumo::core::LineJoin::Round;
  return mark;
}

}  // namespace

std::optional<PriceFrame> price_frame(const quotes::Quote& quote, std::uint32_t range) {
  const Window win = range_window(quote.closes.size(), range);
  if (!win.drawable()) return std::nullopt;
  PriceFrame f;
  f.min = std::numeric_limits<double>::infinity();
  f.max = -std::numeric_limits<double>::infinity();
  for (std::size_t i = win.start; i < quote.closes.size(); ++i) {
    const double c = quote.closes[i];
    if (std::isnan(c)) continue;
    f.min = std::min(f.min, c);
    f.max = std::max(f.max, c);
  }
  // A window without a single number has no extent to draw in.
  if (!std::isfinite(f.min) || !std::isfinite(f.max)) return std::nullopt;
  const double spread = 0.08 * (f.max - f.min);
  const double floor_pad = 0.002 * f.max;
  f.pad = std::isnan(floor_pad) ? spread : std::max(spread, floor_pad);
  f.first = quote.closes[win.start];
  f.last = quote.closes.back();
  f.rising = f.last >= f.first;  // false when either is not a number
  return f;
}

std::string price_summary(const quotes::QuoteState& state, std::uint32_t range) {
  const quotes::Quote* quote = quotes::loaded_quote(state);
  if (quote == nullptr) return {};
  const std::optional<PriceFrame> f = price_frame(*quote, range);
  if (!f) return {};
  // The prices read as the detail page shows them.
  return lumo::l10n_ui::Text::message("a11y_price_summary")
      .arg("range", range_label(range).get())
      .arg("first", fixed2(f->first))
      .arg("last", fixed2(f->last))
      .arg("high", fixed2(f->max))
      .arg("low", fixed2(f->min))
      .resolve();
}

Marks price_marks(const quotes::QuoteState& state, std::uint32_t range, bool overlay,
                  const SeriesNames& names, const lumo::charts::DrawnColumns* columns) {
  const quotes::Quote* quote = quotes::loaded_quote(state);
  if (quote == nullptr) return {};
  const std::optional<PriceFrame> f = price_frame(*quote, range);
  if (!f) return {};
  const Window win = range_window(quote->closes.size(), range);
  const std::size_t w = win.length;
  const Color trend = f->rising ? up() : down();

  // Each date is read once; the averages and the line share it.
  std::vector<double> seconds;
  seconds.reserve(w);
  for (std::size_t i = 0; i < w; ++i) seconds.push_back(seconds_at(*quote, w, i));
  auto date = [&seconds](std::size_t i) {
    return Channel{"Date", ChartValue::of_date(seconds[i])};
  };

  const Channel last_date = quote->dates.empty()
                                ? Channel{"Date", ChartValue::of_date(std::nan(""))}
                                : Channel{"Date", session_date(quote->dates.back())};

  // The values of each line by session: the two averages when shown, then the closes.
  struct Average {
    std::size_t length;
    const std::string& name;
    Color colour;
    std::vector<std::optional<double>> values;
    [[nodiscard]] double at(std::size_t i) const { return values[i].value_or(NAN); }
  };
  std::vector<Average> averages;
  if (overlay) {
    averages.push_back(Average{20, names.average20, average20(0.95), {}});
    averages.push_back(Average{50, names.average50, average50(0.95), {}});
    for (Average& a : averages) {
      const auto all = quotes::moving_average(quote->closes, a.length);
      a.values.reserve(w);
      for (std::size_t i = 0; i < w; ++i) a.values.push_back(all[win.start + i]);
    }
  }
  const auto close_at = [&](std::size_t i) { return quote->closes[win.start + i]; };

  // At a draw of far more sessions than columns, each line keeps what its columns show. The time
  // axis spans the dates of the marks that have a value; the closes have the most of them.
  std::size_t valued = 0;
  double low = INFINITY, high = -INFINITY;
  for (std::size_t i = 0; i < w; ++i) {
    bool any = std::isfinite(close_at(i));
    for (const Average& a : averages) any = any || std::isfinite(a.at(i));
    valued += std::isfinite(close_at(i)) ? 1 : 0;
    if (!any || !std::isfinite(seconds[i])) continue;
    low = std::min(low, seconds[i]);
    high = std::max(high, seconds[i]);
  }
  if (std::isfinite(f->last) && last_date.value.is_finite()) {
    low = std::min(low, last_date.value.number);
    high = std::max(high, last_date.value.number);
  }
  const std::optional<std::vector<double>> column =
      session_columns(columns, seconds, valued, low, high);
  std::vector<std::vector<std::size_t>> average_sessions;
  std::size_t count = 3;
  for (const Average& a : averages) {
    std::vector<std::size_t> kept;
    if (column) {
      kept = kept_sessions(*column, *columns, [&a](std::size_t i) { return a.at(i); });
    } else {
      for (std::size_t i = 0; i < w; ++i) {
        if (a.values[i]) kept.push_back(i);
      }
    }
    count += kept.size();
    average_sessions.push_back(std::move(kept));
  }
  // Every session has a mark on the close line, a number or not (which draws nothing).
  std::vector<std::size_t> close_sessions;
  if (column) {
    close_sessions = kept_sessions(*column, *columns, close_at);
    lumo::charts::note_reduced_marks();
  } else {
    close_sessions.resize(w);
    for (std::size_t i = 0; i < w; ++i) close_sessions[i] = i;
  }
  count += close_sessions.size();

  // The line (which fills the plot under it), the first close's rule, the last close's halo and
  // dot, and the two averages when shown: room for exactly these, as a window of 80 000 sessions
  // makes records of tens of megabytes. The fill is the line's own rather than an area of a mark
  // per session: one record per session instead of two.
  Marks marks = lumo::charts::mark_list(count);
  marks.push_back(reference_rule(ChartSeries::y_rule(price(f->first))));

  for (std::size_t k = 0; k < averages.size(); ++k) {
    const Average& a = averages[k];
    for (const std::size_t i : average_sessions[k]) {
      ChartSeries line = ChartSeries::with_series(ChartSeries::line(date(i), price(*a.values[i])),
                                                  Channel{"Series", ChartValue::of_text(a.name)});
      line.color = a.colour;
      line.stroke_width = 1.25;
      marks.push_back(std::move(line));
    }
  }

  for (const std::size_t i : close_sessions) {
    ChartSeries line = rounded(
        ChartSeries::with_series(ChartSeries::line(date(i), price(quote->closes[win.start + i])),
                                 Channel{"Series", ChartValue::of_text(names.price)}));
    line.color = trend;
    line.gradient =
        std::pair{Color{trend.r, trend.g, trend.b, 0.3}, Color{trend.r, trend.g, trend.b, 0.02}};
    line.stroke_width = 2.0;
    marks.push_back(std::move(line));
  }
  ChartSeries halo = ChartSeries::points(last_date, price(f->last));
  halo.color = Color{trend.r, trend.g, trend.b, 0.25};
  halo.symbol_area = 154;
  marks.push_back(std::move(halo));
  ChartSeries dot = ChartSeries::points(last_date, price(f->last));
  dot.color = trend;
  dot.symbol_area = 38.5;
  marks.push_back(std::move(dot));
  return marks;
}

Extent price_extent(const quotes::QuoteState& state, std::uint32_t range) {
  const quotes::Quote* quote = quotes::loaded_quote(state);
  if (quote == nullptr) return std::nullopt;
  const std::optional<PriceFrame> f = price_frame(*quote, range);
  if (!f) return std::nullopt;
  return std::pair{f->min - f->pad, f->max + f->pad};
}

Marks volume_marks(const quotes::QuoteState& state, std::uint32_t range,
                   const lumo::charts::DrawnColumns* columns) {
  const quotes::Quote* quote = quotes::loaded_quote(state);
  if (quote == nullptr) return {};
  const Window win = range_window(quote->closes.size(), range);
  if (!win.drawable()) return {};
  const std::size_t w = win.length;
  const std::size_t nv = quote->volumes.size();
  // With fewer volumes than sessions only the last ones exist.
  const auto volume_at = [&](std::size_t i) {
    return nv + i < w ? NAN : quote->volumes[nv - w + i];
  };

  // At a draw of far more sessions than columns, the bars keep what their columns show; and the
  // two nearest sessions, whose distance sets the width of every bar.
  std::vector<double> seconds;
  std::size_t valued = 0;
  double low = INFINITY, high = -INFINITY;
  std::optional<std::size_t> nearest;  // the later of the two
  double gap = INFINITY;
  if (columns != nullptr) {
    seconds.reserve(w);
    std::optional<std::size_t> previous;
    for (std::size_t i = 0; i < w; ++i) {
      seconds.push_back(seconds_at(*quote, w, i));
      if (!std::isfinite(volume_at(i)) || !std::isfinite(seconds[i])) continue;
      ++valued;
      low = std::min(low, seconds[i]);
      high = std::max(high, seconds[i]);
      if (previous) {
        const double d = seconds[i] - seconds[*previous];
        if (d > 0 && d < gap) {
          gap = d;
          nearest = i;
        }
      }
      previous = i;
    }
  }
  const std::optional<std::vector<double>> column =
      session_columns(columns, seconds, valued, low, high);
  std::vector<std::size_t> sessions;
  if (column && nearest) {
    // Sessions are in date order here, so the nearest two follow one another among those with a
    // volume.
    std::size_t before = 0;
    for (std::size_t i = *nearest; i-- > 0;) {
      if (std::isfinite(volume_at(i))) {
        before = i;
        break;
      }
    }
    sessions = kept_sessions(*column, *columns, volume_at, {before, *nearest});
    lumo::charts::note_reduced_marks();
  } else {
    sessions.resize(w);
    for (std::size_t i = 0; i < w; ++i) sessions[i] = i;
  }
  Marks marks = lumo::charts::mark_list(sessions.size());
  for (const std::size_t i : sessions) {
    if (nv + i < w) continue;
    const double volume = quote->volumes[nv - w + i];
    const std::size_t at = win.start + i;
    const bool rising = i == 0 || quote->closes[at] >= quote->closes[at - 1];
    ChartSeries bar =
        ChartSeries::bar(date_at(*quote, w, i), Channel{"Volume", ChartValue::of_number(volume)});
    bar.color = rising ? up(0.55) : down(0.55);
    marks.push_back(std::move(bar));
  }
  return marks;
}

Extent volume_extent(const quotes::QuoteState& state, std::uint32_t range) {
  const quotes::Quote* quote = quotes::loaded_quote(state);
  if (quote == nullptr) return std::nullopt;
  const Window win = range_window(quote->closes.size(), range);
  if (!win.drawable() || quote->dates.size() < win.length) return std::nullopt;
  const auto first = lumo::charts::parse_iso_date(quote->dates[quote->dates.size() - win.length]);
  const auto last = lumo::charts::parse_iso_date(quote->dates.back());
  if (!first || !last) return std::nullopt;
  return std::pair{*first, *last};
}

LevelEnds level_ends(const quotes::Quote& quote, LevelForm form) {
  if (form == LevelForm::Day) return {quote.day_low, quote.day_high};
  LevelEnds ends{quote.price, quote.price};
  const Window win = last_sessions(quote.closes.size(), 252);
  for (std::size_t i = win.start; i < quote.closes.size(); ++i) {
    const double c = quote.closes[i];
    if (std::isnan(c)) continue;
    ends.low = std::min(ends.low, c);
    ends.high = std::max(ends.high, c);
  }
  return ends;
}

Marks level_marks(const quotes::QuoteState& state, LevelForm form, bool dark) {
  const quotes::Quote* quote = quotes::loaded_quote(state);
  if (quote == nullptr) return {};
  const LevelEnds ends = level_ends(*quote, form);
  const double span = ends.high - ends.low;
  double position = 0.5;
  if (span > kEpsilon) position = std::clamp((quote->price - ends.low) / span, 0.0, 1.0);
  // A price that is not a number leaves the marker in the middle rather than nowhere.
  if (std::isnan(position)) position = 0.5;
  const double marker = ends.low + span * position;
  const bool falling = !quotes::day_change(*quote).rise();
  const Color colour = falling ? down() : up();
  const Channel level{"Level", ChartValue::of_number(0)};

  Marks marks;
  marks.reserve(4);
  ChartSeries track = rounded(
      ChartSeries::with_x_range(ChartSeries::y_rule(level), price(ends.low), price(ends.high)));
  track.color = dark ? Color{1, 1, 1, 0.12} : Color{0, 0, 0, 0.10};
  track.stroke_width = 5.0;
  marks.push_back(std::move(track));
  ChartSeries fill = rounded(
      ChartSeries::with_x_range(ChartSeries::y_rule(level), price(ends.low), price(marker)));
  fill.color = Color{colour.r, colour.g, colour.b, 0.55};
  fill.stroke_width = 5.0;
  marks.push_back(std::move(fill));
  ChartSeries halo = ChartSeries::points(price(marker), level);
  halo.color = Color{colour.r, colour.g, colour.b, 0.22};
  halo.symbol_area = 113;
  marks.push_back(std::move(halo));
  ChartSeries dot = ChartSeries::points(price(marker), level);
  dot.color = colour;
  dot.symbol_area = 38.5;
  marks.push_back(std::move(dot));
  return marks;
}

Marks build_price_chart(const QuoteStateSignal& state,
                        const lumo::reactive::Signal<std::uint32_t>& range,
                        const lumo::reactive::Signal<bool>& overlay) {
  const quotes::QuoteState s = state.get();
  if (quotes::loaded_quote(s) == nullptr) return {};
  const std::uint32_t r = range.get();
  using lumo::l10n_ui::Text;
  const SeriesNames names{Text::message("axis_price").resolve(),
                          Text::message("overlay_sma20").resolve(),
                          Text::message("overlay_sma50").resolve()};
  return price_marks(s, r, overlay.get(), names, lumo::charts::drawn_columns());
}

Extent price_domain(const QuoteStateSignal& state,
                    const lumo::reactive::Signal<std::uint32_t>& range) {
  return price_extent(state.get(), range.get());
}

Marks volume_chart(const QuoteStateSignal& state,
                   const lumo::reactive::Signal<std::uint32_t>& range) {
  return volume_marks(state.get(), range.get(), lumo::charts::drawn_columns());
}

Extent volume_domain(const QuoteStateSignal& state,
                     const lumo::reactive::Signal<std::uint32_t>& range) {
  return volume_extent(state.get(), range.get());
}

Marks level_chart(const QuoteStateSignal& state, LevelForm form) {
  const quotes::QuoteState s = state.get();
  if (quotes::loaded_quote(s) == nullptr) return {};
  return level_marks(s, form, lumo::core::appearance::is_dark());
}

}  // namespace tickora::charts
