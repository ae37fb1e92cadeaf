// Selections, windows and predicates.

#include "lumo/charts/selection.hpp"

#include <algorithm>
#include <cmath>

namespace lumo::charts {

namespace {

// Decides whether a data point belongs to a point selection or a window, and combines such tests
// into predicates. Predicate::eval walks a tree of conditions whose leaves read the current
// selection or window each time, so nothing is cached here. Toggling and membership share the
// selection's match rule, and windows are tested one axis at a time. In these rules two missing
// values do not count as equal, which is what this helper ensures.
bool both_present_equal(const std::optional<ChartValue>& a, const std::optional<ChartValue>& b) {
  return a && b && *a == *b;
}

}  // namespace

// `s` is the stored point and `c` the candidate, and the order matters for Identity: if `s` has an
// id, that alone decides, and a candidate without one fails. Without an id in `s`, x must be
// present and equal, while y and series also match when both are missing.
bool MatchRule::matches(const Datum& s, const Datum& c) const {
  switch (kind) {
    case Kind::Identity:
      if (s.id) return c.id && *c.id == *s.id;
      return both_present_equal(s.x, c.x) && s.y == c.y && s.series == c.series;
    case Kind::SameX: return both_present_equal(s.x, c.x);
    case Kind::SameY: return both_present_equal(s.y, c.y);
    case Kind::SameXY: return both_present_equal(s.x, c.x) && both_present_equal(s.y, c.y);
    case Kind::SameSeries: return both_present_equal(s.series, c.series);
    case Kind::SameFields:
      // all_of is true for an empty list, so without this test a rule naming no fields would match
      // every point.
      if (fields.empty() || s.fields.empty()) return false;
      return std::ranges::all_of(fields, [&](const std::string& name) {
        auto a = s.fields.find(name);
        auto b = c.fields.find(name);
        return a != s.fields.end() && b != c.fields.end() && a->second == b->second;
      });
  }
  return false;
}

// The ends of a span come back in the order lo, hi, so on a reversed range the first may be the
// larger.
std::optional<std::pair<double, double>> WindowPart::to_pixels(
    const Scale& scale, std::pair<double, double> plot_interval) const {
  if (const Span* s = as_span()) {
    auto a = scale.map_number(s->lo);
    auto b = scale.map_number(s->hi);
    if (!a || !b) return std::nullopt;
    return std::pair{*a, *b};
  }
  if (std::holds_alternative<Unrestricted>(part)) return plot_interval;
  const auto& items = std::get<Categories>(part).items;
  std::optional<double> lo, hi;
  // Items not on the scale are skipped. The result runs from the lowest to the highest position,
  // so it also covers unlisted categories in between.
  for (const std::string& item : items) {
    auto p = scale.map(ChartValue::of_text(item));
    if (!p) continue;
    lo = lo ? std::min(*lo, *p) : *p;
    hi = hi ? std::max(*hi, *p) : *p;
  }
  if (!lo) return std::nullopt;
  // Positions are band centres, so half a band is added on each side: centres 12.5 and 37.5 with
  // bands 20 wide give 2.5 to 47.5.
  if (scale.kind == ScaleKind::Band) {
    const double half = scale.band_width() / 2.0;
    return std::pair{*lo - half, *hi + half};
  }
  return std::pair{*lo, *hi};
}

namespace {

std::optional<std::pair<double, double>> span_of(const WindowSignal& window, bool x) {
  return window.with(
      [x](const std::optional<Window2D>& w) -> std::optional<std::pair<double, double>> {
        if (!w) return std::nullopt;
        const WindowPart::Span* s = (x ? w->x : w->y).as_span();
        // Written as a negation so that NaN ends are refused along with empty and reversed spans.
        if (!s || !(s->hi > s->lo)) return std::nullopt;
        return std::pair{s->lo, s->hi};
      });
}

// An unrestricted part accepts a point even if it lacks this coordinate; the other kinds refuse
// it. Spans include both ends, and category parts match text values only.
bool part_contains(const WindowPart& part, const std::optional<ChartValue>& v) {
  if (std::holds_alternative<WindowPart::Unrestricted>(part.part)) return true;
  if (!v) return false;
  if (const WindowPart::Span* s = part.as_span()) {
    return v->is_numeric() && s->lo <= v->number && v->number <= s->hi;
  }
  const auto& items = std::get<WindowPart::Categories>(part.part).items;
  return v->is_text() && std::ranges::find(items, v->text) != items.end();
}

}  // namespace

std::optional<std::pair<double, double>> window_x_span(const WindowSignal& window) {
  return span_of(window, true);
}

std::optional<std::pair<double, double>> window_y_span(const WindowSignal& window) {
  return span_of(window, false);
}

// Removes the first stored point that matches under the rule, which need not be `d` itself: with
// SameSeries, any point of a selected series deselects it. Only if none matches is `d` added.
void toggle_selected(const PointSelection& selection, const Datum& d) {
  const MatchRule& rule = selection.rule;
  selection.values.update([&](std::vector<Datum>& values) {
    auto it = std::ranges::find_if(values, [&](const Datum& s) { return rule.matches(s, d); });
    if (it != values.end()) {
      values.erase(it);
    } else {
      values.push_back(d);
    }
  });
}

bool selection_is_empty(const PointSelection& selection) {
  return selection.values.with([](const std::vector<Datum>& v) { return v.empty(); });
}

bool selection_contains(const PointSelection& selection, const Datum& d) {
  return selection.values.with([&](const std::vector<Datum>& values) {
    if (values.empty()) return selection.all_when_empty;
    return std::ranges::any_of(values,
                               [&](const Datum& s) { return selection.rule.matches(s, d); });
  });
}

// all_when_empty answers only when no window is set. A set window needs both axes to accept the
// point.
bool window_contains(const WindowSignal& window, bool all_when_empty, const Datum& d) {
  return window.with([&](const std::optional<Window2D>& w) {
    if (!w) return all_when_empty;
    return part_contains(w->x, d.x) && part_contains(w->y, d.y);
  });
}

bool Predicate::eval(const Datum& d) const {
  return std::visit(
      [&](const auto& p) -> bool {
        using P = std::decay_t<decltype(p)>;
        if constexpr (std::is_same_v<P, Selected>) {
          return selection_contains(p.selection, d);
        } else if constexpr (std::is_same_v<P, InWindow>) {
          return window_contains(p.window, p.all_when_empty, d);
        } else if constexpr (std::is_same_v<P, And>) {
          return p.a->eval(d) && p.b->eval(d);
        } else if constexpr (std::is_same_v<P, Or>) {
          return p.a->eval(d) || p.b->eval(d);
        } else {
          // The last branch takes whatever alternative is not named above and negates it, so a new
          // kind of condition needs its own branch before this one.
          return !p.a->eval(d);
        }
      },
      op);
}

}  // namespace lumo::charts
