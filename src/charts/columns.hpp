#pragma once
// What a time chart keeps of a series far denser than its plot: at a draw whose columns the chart
// gives (lumo::charts::drawn_columns), the sessions each drawn column shows, which draw the
// picture of every session. The price chart, its volume bars and the watchlist's performance
// chart build their marks from these.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <initializer_list>
#include <optional>
#include <vector>

#include "lumo/charts/description.hpp"
#include "lumo/charts/scale.hpp"

namespace tickora::charts {

// The drawn column of each session of a window at a draw whose columns the chart gives, when the
// window has far more sessions than the plot has columns (`count` of them draw a mark): none
// otherwise, and none for sessions out of date order, which are drawn as they come. `low` and
// `high` bound the dates the marks place on the time axis.
inline std::optional<std::vector<double>> session_columns(const lumo::charts::DrawnColumns* columns,
                                                          const std::vector<double>& seconds,
                                                          std::size_t count, double low,
                                                          double high) {
  if (columns == nullptr || !columns->dense(count)) return std::nullopt;
  for (std::size_t i = 0; i < seconds.size(); ++i) {
    if (!std::isfinite(seconds[i]) || (i > 0 && !(seconds[i] > seconds[i - 1]))) {
      return std::nullopt;
    }
  }
  const std::optional<lumo::charts::Scale> scale = columns->x_scale(low, high);
  if (!scale) return std::nullopt;
  std::vector<double> at;
  at.reserve(seconds.size());
  for (const double t : seconds) {
    at.push_back(lumo::charts::DrawnColumns::column_at(scale->map_number(t).value_or(NAN)));
  }
  return at;
}

// The sessions of one series that are kept, in order: of each drawn column the first, highest,
// lowest and last session whose value is a number (what the chart draws of the column, see
// lumo::charts::ColumnReducer), every session of a column the chart asks for in full, and the
// sessions `also` names. `value(i)` is session i's value, NaN where the series has no mark.
template <class Value>
std::vector<std::size_t> kept_sessions(const std::vector<double>& column,
                                       const lumo::charts::DrawnColumns& columns, Value value,
                                       std::initializer_list<std::size_t> also = {}) {
  std::vector<std::size_t> kept;
  struct Run {
    double column = 0;
    std::size_t first = 0, high = 0, low = 0, last = 0;
    std::vector<std::size_t> also;
    bool open = false;
  } run;
  auto close = [&] {
    if (!run.open) return;
    const std::size_t from = kept.size();
    kept.insert(kept.end(), {run.first, run.high, run.low, run.last});
    kept.insert(kept.end(), run.also.begin(), run.also.end());
    std::sort(kept.begin() + static_cast<std::ptrdiff_t>(from), kept.end());
    kept.erase(std::unique(kept.begin() + static_cast<std::ptrdiff_t>(from), kept.end()),
               kept.end());
    run.also.clear();
    run.open = false;
  };
  for (std::size_t i = 0; i < column.size(); ++i) {
    const double v = value(i);
    if (!std::isfinite(v)) continue;
    const double c = column[i];
    if (columns.in_full(c)) {
      close();
      kept.push_back(i);
      continue;
    }
    if (!run.open || c != run.column) {
      close();
      run.column = c;
      run.first = run.high = run.low = run.last = i;
      run.open = true;
    } else {
      // The first of equal values, as the drawing keeps it.
      if (v > value(run.high)) run.high = i;
      if (v < value(run.low)) run.low = i;
      run.last = i;
    }
    if (std::ranges::find(also, i) != also.end()) run.also.push_back(i);
  }
  close();
  return kept;
}

}  // namespace tickora::charts
