// Mark constructors and the diverging colour ramp.

#include "lumo/charts/series.hpp"

#include <algorithm>
#include <cmath>

namespace lumo::charts {

// Builds chart series for each kind of mark, resolves mark sizes, and computes a diverging colour.
// Each constructor passes its channels through one helper that fixes kind and stacking, and the
// with_ functions take a finished mark by value and return it changed, so calls can be nested. A
// size never comes out negative: an inset of 10 in a space of 15 gives -5, which is raised to 0.
double MarkDimension::apply(double available) const {
  double w = available;
  switch (kind) {
    case Kind::Automatic: break;
    case Kind::Fixed: w = value; break;
    case Kind::Ratio: w = available * value; break;
    case Kind::Inset: w = available - 2.0 * value; break;
  }
  return std::max(w, 0.0);
}

namespace {

// The channels are moved straight into place: a data callable makes one record per point.
ChartSeries make(SeriesKind kind, StackMethod stack, Channel* x, Channel* y) {
  ChartSeries s;
  s.kind = kind;
  s.stack = stack;
  // A null pointer leaves the channel unset, which is how rules and arcs get only one.
  if (x) s.x.emplace(std::move(*x));
  if (y) s.y.emplace(std::move(*y));
  return s;
}

}  // namespace

ChartSeries ChartSeries::bar(Channel x, Channel y) {
  return make(SeriesKind::Bar, StackMethod::Standard, &x, &y);
}
ChartSeries ChartSeries::line(Channel x, Channel y) {
  return make(SeriesKind::Line, StackMethod::Unstacked, &x, &y);
}
ChartSeries ChartSeries::area(Channel x, Channel y) {
  return make(SeriesKind::Area, StackMethod::Standard, &x, &y);
}
ChartSeries ChartSeries::points(Channel x, Channel y) {
  return make(SeriesKind::Points, StackMethod::Unstacked, &x, &y);
}
ChartSeries ChartSeries::cells(Channel x, Channel y) {
  return make(SeriesKind::Cells, StackMethod::Unstacked, &x, &y);
}
ChartSeries ChartSeries::x_rule(Channel x) {
  return make(SeriesKind::Rule, StackMethod::Unstacked, &x, nullptr);
}
ChartSeries ChartSeries::y_rule(Channel y) {
  return make(SeriesKind::Rule, StackMethod::Unstacked, nullptr, &y);
}
// The value goes into the y channel, and x stays empty.
ChartSeries ChartSeries::arc(Channel value) {
  return make(SeriesKind::Arc, StackMethod::Standard, nullptr, &value);
}

// Replaces any x channel the mark already had.
ChartSeries ChartSeries::with_x_range(ChartSeries mark, Channel x, Channel x_end) {
  mark.x = std::move(x);
  mark.x_end = std::move(x_end);
  return mark;
}
ChartSeries ChartSeries::with_y_range(ChartSeries mark, Channel y, Channel y_end) {
  mark.y = std::move(y);
  mark.y_end = std::move(y_end);
  return mark;
}
ChartSeries ChartSeries::with_series(ChartSeries mark, Channel series) {
  mark.series = std::move(series);
  return mark;
}
ChartSeries ChartSeries::with_label_color(ChartSeries mark, Color color) {
  // Creates a label only when there is none, so the other settings of an existing one survive.
  if (!mark.label) mark.label = ValueLabel{};
  mark.label->color = color;
  return mark;
}

Color diverging_color(double t) {
  t = std::clamp(t, 0.0, 1.0);
  // Clamping does not turn NaN into a number, so it is caught here and gets the low end's colour.
  if (std::isnan(t)) t = 0.0;
  struct Rgb {
    double r, g, b;
  };
  constexpr Rgb kLow{5, 48, 97}, kMid{247, 247, 247}, kHigh{103, 0, 31};
  // Each half is stretched to its own 0 to 1. At t = 0.25, u is 0.5 and red is (5 + 0.5 * 242) /
  // 255 = 126 / 255; at t = 0.5 the upper half starts exactly at kMid, so the halves join without
  // a jump.
  const bool lower = t < 0.5;
  const Rgb& a = lower ? kLow : kMid;
  const Rgb& b = lower ? kMid : kHigh;
  const double u = lower ? 2.0 * t : 2.0 * (t - 0.5);
  Color c;
  c.r = (a.r + u * (b.r - a.r)) / 255.0;
  c.g = (a.g + u * (b.g - a.g)) / 255.0;
  c.b = (a.b + u * (b.b - a.b)) / 255.0;
  c.a = 1.0;
  return c;
}

}  // namespace lumo::charts
