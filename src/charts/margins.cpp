#include "charts/margins.hpp"

#include <algorithm>
#include <cmath>

#include "lumo/charts/axis_options.hpp"
#include "lumo/charts/scale.hpp"
#include "lumo/charts/ticks.hpp"
#include "lumo/l10n/locale.hpp"

namespace tickora::charts {

using lumo::charts::ChartValue;
using lumo::charts::PlotMargins;

namespace {

// NaN equals NaN, so that an empty quote's inputs find their measures again.
bool same(double a, double b) {
  return a == b || (std::isnan(a) && std::isnan(b));
}

bool same_extent(const Extent& a, const Extent& b) {
  if (a.has_value() != b.has_value()) return false;
  return !a || (same(a->first, b->first) && same(a->second, b->second));
}

bool same_font(const lumo::charts::FontSpec& a, const lumo::charts::FontSpec& b) {
  return a.family == b.family && a.style == b.style && a.weight == b.weight && same(a.size, b.size);
}

// The widest a value label between `ends` can be. The labels are ticks inside the extent, so none
// has more digits than the label of one of its ends; every digit counts at the widest digit's
// width.
double widest_value_label(std::pair<double, double> ends, ValueLabelFn label,
                          const lumo::charts::FontSpec& font, const MeasureFn& measure) {
  char widest_digit = '0';
  double digit_width = 0;
  for (char c = '0'; c <= '9'; ++c) {
    const double w = measure(std::string_view(&c, 1), font).width;
    if (w > digit_width) digit_width = w, widest_digit = c;
  }
  double widest = 0;
  for (double end : {ends.first, ends.second}) {
    std::string text = label(ChartValue::of_number(end), ends);
    std::ranges::replace_if(text, [](char c) { return c >= '0' && c <= '9'; }, widest_digit);
    widest = std::max(widest, measure(text, font).width);
  }
  return widest;
}

}  // namespace

bool operator==(const EdgeInputs& a, const EdgeInputs& b) {
  return same_extent(a.values, b.values) && same_extent(a.dates, b.dates) && a.locale == b.locale &&
         same_font(a.font, b.font);
}

EdgeMeasures measure_edges(const EdgeInputs& in, ValueLabelFn label, std::uint64_t date_ticks,
                           const MeasureFn& measure) {
  EdgeMeasures m;
  m.line = measure("0", in.font).height;
  if (in.values) m.value_width = widest_value_label(*in.values, label, in.font, measure);
  if (in.dates && in.dates->second > in.dates->first) {
    // The time axis's first tick and its label, as the chart engine finds them for this span.
    const auto [lo, hi] = *in.dates;
    const lumo::charts::TickValues ticks = lumo::charts::time_ticks(lo, hi, date_ticks);
    const auto first = std::ranges::find_if(
        ticks.values, [&](double v) { return v >= lo - 1e-9 && v <= hi + 1e-9; });
    if (first != ticks.values.end()) {
      lumo::charts::Scale scale;
      scale.kind = lumo::charts::ScaleKind::Time;
      scale.low = lo;
      scale.high = hi;
      const std::string text =
          lumo::charts::format_tick_label(scale, lumo::charts::AxisOptions{}, *first, ticks.step);
      if (!text.empty()) {
        m.first_date_width = measure(text, in.font).width;
        m.first_date_at = std::clamp((*first - lo) / (hi - lo), 0.0, 1.0);
      }
    }
  }
  return m;
}

PlotMargins edge_margins(const EdgeMeasures& m, const EdgeLayout& layout, double width) {
  PlotMargins r{layout.top, layout.left, layout.bottom, layout.right};
  if (m.value_width > 0) {
    r.right = std::max(layout.right, std::ceil(m.value_width + 14 + m.line + 2));
  }
  if (layout.date_labels) r.bottom = std::max(layout.bottom, std::ceil(6 + m.line));
  const double at = m.first_date_at;
  if (std::isfinite(at) && at < 1) {
    // The first tick stands at left + at x (width - left - right); its label, centred there,
    // keeps 4 points from the canvas's edge.
    const double need = m.first_date_width / 2 + 4;
    const double left = std::ceil((need - at * (width - r.right)) / (1 - at));
    // A canvas too narrow for any plot keeps the design's room.
    if (left > r.left && left < width - r.right) r.left = left;
  }
  return r;
}

EdgeRoom::EdgeRoom(ValueLabelFn label, std::uint64_t date_ticks, MeasureFn measure,
                   std::size_t capacity)
    : label_(label), date_ticks_(date_ticks), measure_(std::move(measure)), capacity_(capacity) {
  entries_.reserve(capacity_);
}

const EdgeMeasures& EdgeRoom::measures(const EdgeInputs& in) {
  const auto hit = std::ranges::find_if(entries_, [&](const Entry& e) { return e.inputs == in; });
  if (hit != entries_.end()) {
    std::rotate(entries_.begin(), hit, hit + 1);
    return entries_.front().measures;
  }
  EdgeMeasures measured = measure_edges(in, label_, date_ticks_, measure_);
  if (capacity_ == 0) {
    scratch_ = measured;
    return scratch_;
  }
  if (entries_.size() == capacity_) entries_.pop_back();
  entries_.insert(entries_.begin(), Entry{in, measured});
  return entries_.front().measures;
}

std::shared_ptr<const lumo::charts::MarginsFn> edge_margins_fn(EdgeLayout layout,
                                                               lumo::charts::FontSpec font,
                                                               EdgeSourcesFn sources,
                                                               std::shared_ptr<EdgeRoom> room) {
  return std::make_shared<const lumo::charts::MarginsFn>(
      [layout, font = std::move(font), sources = std::move(sources), room = std::move(room)](
          double width, double) -> std::optional<PlotMargins> {
        auto [values, dates] = sources();
        const EdgeInputs in{std::move(values), std::move(dates), lumo::l10n::current_locale(),
                            font};
        return edge_margins(room->measures(in), layout, width);
      });
}

}  // namespace tickora::charts
