// Chart resolution.

#include "lumo/charts/resolve.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <map>
#include <tuple>
#include <type_traits>
#include <unordered_map>
#include <unordered_set>

#include "flat_index.hpp"
#include "numeric.hpp"

namespace lumo::charts {

namespace {

template <class Opt>
bool channel_finite(const Opt& c) {
  return !c || c->value.is_finite();
}

template <class Opt>
std::optional<double> channel_number(const Opt& c) {
  if (!c) return std::nullopt;
  return c->value.as_number();
}

}  // namespace

SharedMark::SharedMark() {
  static const auto kDefault = std::make_shared<const ChartSeries>();
  record_ = kDefault;
}

SharedMark::SharedMark(ChartSeries mark)
    : record_(std::make_shared<const ChartSeries>(std::move(mark))), own_(true) {}

SharedMark::SharedMark(std::shared_ptr<const void> owner, const ChartSeries* mark)
    : record_(std::move(owner), mark) {}

SharedMark& SharedMark::operator=(ChartSeries mark) {
  *this = SharedMark(std::move(mark));
  return *this;
}

ChartSeries& SharedMark::edit() {
  if (!own_ || record_.use_count() != 1) {
    record_ = std::make_shared<const ChartSeries>(*record_);
    own_ = true;
  }
  // The record was made non-const by make_shared for this handle alone.
  return const_cast<ChartSeries&>(*record_);
}

std::vector<std::string> series_keys_of(const std::vector<ChartSeries>& marks) {
  // A chart has few series and many marks: a mark of the latest new series is the common case.
  std::vector<std::string> keys;
  std::unordered_set<std::string> seen;
  for (const ChartSeries& m : marks) {
    if (!m.series) continue;
    std::string key = display_text(m.series->value);
    if (!keys.empty() && keys.back() == key) continue;
    if (seen.insert(key).second) keys.push_back(std::move(key));
  }
  return keys;
}

std::vector<LegendEntry> legend_entries(const std::vector<std::string>& keys,
                                        const PaletteFn& palette) {
  std::vector<LegendEntry> out;
  out.reserve(keys.size());
  for (std::size_t i = 0; i < keys.size(); ++i) out.push_back({keys[i], palette(i, keys[i])});
  return out;
}

bool is_stackable(const ChartSeries& m) {
  return (m.kind == SeriesKind::Bar || m.kind == SeriesKind::Area || m.kind == SeriesKind::Arc) &&
         m.stack != StackMethod::Unstacked && !m.y_end;
}

namespace {

// A mark kind with an x key (and, for the caps, a group), hashed for the per-stack tables; which
// stack a mark joins is all that is looked up, so no table needs an order.
struct StackId {
  SeriesKind kind;
  std::string_view x_key;
  std::uint64_t group = 0;
  friend bool operator==(const StackId&, const StackId&) = default;
};

struct StackIdHash {
  std::size_t operator()(const StackId& k) const noexcept {
    std::size_t h = std::hash<std::string_view>{}(k.x_key);
    h ^= static_cast<std::size_t>(k.kind) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
    h ^= static_cast<std::size_t>(k.group) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
    return h;
  }
};

}  // namespace

std::vector<std::pair<double, double>> stack_marks(const std::vector<StackKey>& keys) {
  // The keys' texts outlive the tables, which hold views of them.
  std::unordered_map<StackId, double, StackIdHash> positive, negative;
  positive.reserve(keys.size());
  std::vector<std::pair<double, double>> out;
  out.reserve(keys.size());
  for (const StackKey& k : keys) {
    auto& sums = k.value >= 0 ? positive : negative;
    double& s = sums[{k.kind, k.x_key}];
    out.emplace_back(s, s + k.value);
    s += k.value;
  }
  auto total = [](const auto& sums, const StackId& key) {
    auto it = sums.find(key);
    return it == sums.end() ? 0.0 : it->second;
  };
  for (std::size_t i = 0; i < keys.size(); ++i) {
    const StackKey& k = keys[i];
    if (k.method != StackMethod::Normalized && k.method != StackMethod::Center) continue;
    const StackId key{k.kind, k.x_key};
    const double p = total(positive, key);
    const double n = total(negative, key);
    auto& [y0, y1] = out[i];
    if (k.method == StackMethod::Normalized) {
      if (std::fabs(p - n) > kEpsilon) {
        y0 /= p - n;
        y1 /= p - n;
      }
    } else {
      y0 -= p * 0.5;
      y1 -= p * 0.5;
    }
  }
  return out;
}

double nice_bound(double x, Round direction) {
  if (x == 0 || !std::isfinite(x)) return x;
  constexpr double kSteps[] = {1, 1.5, 2, 2.5, 3, 4, 5, 6, 8, 10};
  const double b = std::pow(10.0, std::floor(std::log10(std::fabs(x))));
  const bool negative = x < 0;
  const double v = std::fabs(x) / b;
  // A negative value rounds on its magnitude in the opposite sense.
  const bool up = (direction == Round::Up) != negative;
  std::optional<double> pick;
  if (up) {
    for (double s : kSteps) {
      if (s >= v - 1e-9) {
        pick = s;
        break;
      }
    }
  } else {
    for (double s : kSteps) {
      if (s <= v + 1e-9) pick = s;
    }
  }
  if (!pick) return (x / b) * b;
  return negative ? -(*pick * b) : *pick * b;
}

std::optional<ScaleOptions> nice_domain(const Scale& scale, const ScaleOptions& options) {
  if (scale.kind != ScaleKind::Linear || options.explicit_domain) return std::nullopt;
  if (!(scale.low <= 0 && 0 <= scale.high)) return std::nullopt;
  const double lo = nice_bound(scale.low, Round::Down);
  const double hi = nice_bound(scale.high, Round::Up);
  if (lo >= hi) return std::nullopt;
  if (lo >= scale.low - 1e-9 && hi <= scale.high + 1e-9) return std::nullopt;
  return options.with_domain(std::min(lo, hi), std::max(lo, hi));
}

void band_tick_positions(std::vector<Tick>& ticks, const Scale& scale) {
  if (!is_categorical(scale.kind)) return;
  const Categories& cats = scale.categories;
  const std::size_t n = cats.size();
  // Where category i is found: at i itself when no text repeats.
  auto first_of = [&](std::size_t i) { return cats.is_distinct() ? i : *cats.find(cats[i]); };
  for (std::size_t i = 0; i < ticks.size(); ++i) {
    // A label is most often its own category's text, whose position needs no look-up.
    std::optional<std::size_t> at;
    if (i < n && ticks[i].label == cats[i]) {
      at = first_of(i);
    } else {
      at = cats.find(ticks[i].label);
      if (!at && i < n) at = first_of(i);
    }
    ticks[i].position = at ? std::optional(scale.category_position(*at)) : std::nullopt;
  }
}

Datum mark_datum(const ChartSeries& mark) {
  Datum d;
  d.id = mark.identifier;
  if (mark.x) d.x = mark.x->value;
  if (mark.y) d.y = mark.y->value;
  if (mark.series) d.series = mark.series->value;
  d.fields = mark.fields;
  return d;
}

namespace {

bool positions_finite(const ChartSeries& m) {
  return channel_finite(m.x) && channel_finite(m.x_end) && channel_finite(m.y) &&
         channel_finite(m.y_end);
}

// What the steps of one resolution share: its input, the chart taking shape in `out`, and what a
// step notes for a later one. The steps run in the order `resolve_marks` calls them.
struct Resolution {
  Resolution(const SharedMarks& list, const ResolveInput& input, double width, double height)
      : list(list),
        marks(*list),
        input(input),
        width(width),
        height(height),
        x_axis(input.x_axis ? *input.x_axis : default_axis()),
        y_axis(input.y_axis ? *input.y_axis : default_axis()),
        x_options(input.x_options ? *input.x_options : default_scale()),
        y_options(input.y_options ? *input.y_options : default_scale()) {}

  static const ScaleOptions& default_scale() {
    static const ScaleOptions kDefault;
    return kDefault;
  }
  static const AxisOptions& default_axis() {
    static const AxisOptions kDefault;
    return kDefault;
  }

  const SharedMarks& list;
  const std::vector<ChartSeries>& marks;
  const ResolveInput& input;
  double width, height;
  const AxisOptions& x_axis;
  const AxisOptions& y_axis;
  ScaleOptions x_options, y_options;

  ResolvedChart out;

  // What the later steps look for among the marks, noted while they are resolved, so that a chart
  // of a million line points is not walked again for bars, stacks and labels it lacks.
  bool any_stackable = false, any_bar = false, any_bar_or_area = false, any_bar_or_cells = false;
  bool any_top_label = false;

  // The stackable marks (positions in out.marks) and the dense id of each one's stack.
  std::vector<std::size_t> stackable;
  std::vector<std::uint32_t> stack_of;  // per stackable mark
  std::size_t stack_count = 0;

  // The values found on each axis.
  ScaleValues x_values, y_values;
  bool any_y = false;
  // The band categories of each axis, the distinct display texts of its values in mark order:
  // made once for both layouts, with each mark's position among the x ones noted for the band
  // geometry.
  std::optional<Categories> x_cats, y_cats;
  std::vector<std::uint32_t> x_at;  // per resolved mark

  // The first ticks, read by the second layout.
  std::optional<std::pair<std::string, std::string>> x_first_ends;
  std::vector<Tick> y_first;
};

// Series keys and axis titles, before any mark is dropped.
void name_series(Resolution& r) {
  ResolvedChart& out = r.out;
  out.series_keys = r.input.series_keys ? *r.input.series_keys : series_keys_of(r.marks);
  for (const ChartSeries& m : r.marks) {
    if (!out.x_title && m.x) out.x_title = m.x->name;
    if (!out.y_title && m.y) out.y_title = m.y->name;
    if (out.x_title && out.y_title) break;
  }
}

// Group keys, per x key in ascending key order.
Categories group_keys_of(const std::vector<ChartSeries>& marks) {
  std::map<std::string, std::vector<std::string>> groups_by_x;
  for (const ChartSeries& m : marks) {
    if (!m.group || !positions_finite(m)) continue;
    auto& list = groups_by_x[m.x ? x_key(m.x->value) : std::string()];
    std::string g = display_text(m.group->value);
    if (std::ranges::find(list, g) == list.end()) list.push_back(std::move(g));
  }
  std::vector<std::string> group_texts;
  for (const auto& [key, list] : groups_by_x) {
    group_texts.insert(group_texts.end(), list.begin(), list.end());
  }
  return Categories::distinct(group_texts);
}

// One resolved mark per mark, with its series, group and unstacked extent. Marks with a non-finite
// position are dropped (skipped from here on).
void resolve_each_mark(Resolution& r) {
  ResolvedChart& out = r.out;
  const Categories group_keys = group_keys_of(r.marks);
  const Categories series_index(out.series_keys);
  out.marks.reserve(r.marks.size());
  for (const ChartSeries& m : r.marks) {
    if (!positions_finite(m)) continue;
    r.any_stackable = r.any_stackable || is_stackable(m);
    r.any_bar = r.any_bar || m.kind == SeriesKind::Bar;
    r.any_bar_or_area =
        r.any_bar_or_area || m.kind == SeriesKind::Bar || m.kind == SeriesKind::Area;
    r.any_bar_or_cells =
        r.any_bar_or_cells || m.kind == SeriesKind::Bar || m.kind == SeriesKind::Cells;
    r.any_top_label =
        r.any_top_label || (m.label && !m.label->text.empty() && m.label->position <= 1);
    ResolvedMark rm;
    if (m.series) {
      const ChartValue& v = m.series->value;
      rm.series_number =
          (v.is_text() ? series_index.find(v.text) : series_index.find(display_text(v)))
              .value_or(out.series_keys.size());
    }
    if (m.group) {
      rm.group_number = group_keys.find(display_text(m.group->value)).value_or(0);
      rm.group_count = std::max<std::uint64_t>(group_keys.size(), 1);
    }
    const double y = channel_number(m.y).value_or(0.0);
    if (auto ye = channel_number(m.y_end)) {
      rm.y0 = y;
      rm.y1 = *ye;
    } else {
      rm.y0 = 0.0;
      rm.y1 = y;
    }
    rm.mark = SharedMark(r.list, &m);
    out.marks.push_back(std::move(rm));
  }
}

// Stacking. Marks of one kind at one x key share a stack, and each stack gets a dense id by one
// look-up per mark: keyed by the x text when no stackable mark has a numeric x, by the x number's
// bits when none has a text x (two numbers share an x key exactly when they are the same double),
// and only when texts and numbers mix by the x key's text itself (the number 2 and the text "2.0"
// stack together).
void stack(Resolution& r) {
  if (!r.any_stackable) return;
  std::vector<ResolvedMark>& resolved = r.out.marks;
  std::vector<std::size_t>& stackable = r.stackable;
  bool any_text_x = false, any_number_x = false;
  for (std::size_t i = 0; i < resolved.size(); ++i) {
    const ChartSeries& m = *resolved[i].mark;
    if (!is_stackable(m)) continue;
    stackable.push_back(i);
    if (m.x) (m.x->value.is_text() ? any_text_x : any_number_x) = true;
  }
  std::vector<std::string> key_texts;
  if (any_text_x && any_number_x) {
    key_texts.reserve(stackable.size());
    for (std::size_t i : stackable) {
      const ChartSeries& m = *resolved[i].mark;
      key_texts.push_back(m.x ? x_key(m.x->value) : std::string());
    }
  }
  const bool by_text = any_text_x;
  auto mark_of = [&](std::size_t j) -> const ChartSeries& { return *resolved[stackable[j]].mark; };
  auto text_of = [&](std::size_t j) -> std::string_view {
    if (!key_texts.empty()) return key_texts[j];
    const ChartSeries& m = mark_of(j);
    return m.x ? std::string_view(m.x->value.text) : std::string_view();
  };
  auto bits_of = [&](std::size_t j) {
    const ChartSeries& m = mark_of(j);
    return m.x ? std::bit_cast<std::uint64_t>(m.x->value.number) : 0;
  };
  FlatIds ids(stackable.size());
  std::vector<std::uint32_t> first;  // a mark of each stack, by id
  r.stack_of.reserve(stackable.size());
  for (std::size_t j = 0; j < stackable.size(); ++j) {
    const ChartSeries& m = mark_of(j);
    const auto kind = static_cast<std::uint64_t>(m.kind);
    std::uint64_t hash = 0;
    if (by_text) {
      hash = text_hash(text_of(j)) ^ mix_hash(kind + 1);
    } else {
      hash = mix_hash(bits_of(j) ^ (kind << 56) ^ (m.x ? 0 : 0x5bd1e995ULL));
    }
    const auto [id, added] = ids.insert(hash, [&](std::uint32_t id) {
      const std::size_t k = first[id];
      const ChartSeries& o = mark_of(k);
      if (o.kind != m.kind) return false;
      if (by_text) return text_of(k) == text_of(j);
      return o.x.has_value() == m.x.has_value() && bits_of(k) == bits_of(j);
    });
    if (added) first.push_back(static_cast<std::uint32_t>(j));
    r.stack_of.push_back(id);
  }
  r.stack_count = first.size();
  // The sums of values >= 0 and of the others (negative or NaN), per stack.
  std::vector<double> positive(r.stack_count, 0.0), negative(r.stack_count, 0.0);
  for (std::size_t j = 0; j < stackable.size(); ++j) {
    ResolvedMark& rm = resolved[stackable[j]];
    const double v = rm.y1;
    double& sum = v >= 0 ? positive[r.stack_of[j]] : negative[r.stack_of[j]];
    rm.y0 = sum;
    rm.y1 = sum + v;
    sum += v;
  }
  for (std::size_t j = 0; j < stackable.size(); ++j) {
    ResolvedMark& rm = resolved[stackable[j]];
    const StackMethod method = rm.mark->stack;
    if (method != StackMethod::Normalized && method != StackMethod::Center) continue;
    const double p = positive[r.stack_of[j]];
    const double n = negative[r.stack_of[j]];
    if (method == StackMethod::Normalized) {
      if (std::fabs(p - n) > kEpsilon) {
        rm.y0 /= p - n;
        rm.y1 /= p - n;
      }
    } else {
      rm.y0 -= p * 0.5;
      rm.y1 -= p * 0.5;
    }
  }
}

// Caps. Only the lowest mark of a stack keeps its start cap, only the highest its end cap; groups
// at one x are stacks of their own here.
void cap_stack_ends(Resolution& r) {
  std::vector<ResolvedMark>& resolved = r.out.marks;
  auto low_of = [&](std::size_t i) {
    const ResolvedMark& rm = resolved[i];
    const double y1 = std::isnan(rm.y1) ? rm.y0 : rm.y1;
    return std::min(rm.y0, y1);
  };
  auto high_of = [&](std::size_t i) {
    const ResolvedMark& rm = resolved[i];
    return std::max(rm.y0, rm.y1);
  };
  // Without groups a cap's stack is the mark's stack, and the stack ids serve as they are.
  const bool grouped = std::ranges::any_of(
      r.stackable, [&](std::size_t i) { return resolved[i].group_number != 0; });
  FlatIds ids(grouped ? r.stack_count : 0);
  std::vector<std::pair<std::uint32_t, std::uint64_t>> keys;  // (stack, group) by id
  std::vector<std::pair<std::size_t, std::size_t>> ends;      // (lowest, highest) by id
  ends.reserve(r.stack_count);
  for (std::size_t j = 0; j < r.stackable.size(); ++j) {
    const std::size_t i = r.stackable[j];
    std::uint32_t id = r.stack_of[j];
    bool added = id == ends.size();  // stack ids are given in mark order
    if (grouped) {
      const std::pair<std::uint32_t, std::uint64_t> key{r.stack_of[j], resolved[i].group_number};
      const std::uint64_t hash = mix_hash(key.first ^ (key.second << 32) ^ (key.second >> 32));
      std::tie(id, added) = ids.insert(hash, [&](std::uint32_t k) { return keys[k] == key; });
      if (added) keys.push_back(key);
    }
    if (added) {
      ends.emplace_back(i, i);
      continue;
    }
    auto& [lowest, highest] = ends[id];
    const std::size_t old_low = lowest, old_high = highest;
    if (low_of(lowest) > low_of(i)) lowest = i;
    if (high_of(i) > high_of(highest)) highest = i;
    for (std::size_t m : {old_low, old_high, i}) {
      if (m != lowest && m != highest) {
        resolved[m].start_cap = 0;
        resolved[m].end_cap = 0;
      }
    }
  }
  for (const auto& [lowest, highest] : ends) {
    if (lowest != highest) {
      resolved[lowest].end_cap = 0;
      resolved[highest].start_cap = 0;
    }
  }
}

// Calls `x_value` and `y_value` with each value a resolved mark places on the axes.
template <class X, class Y>
void each_value(const ResolvedChart& out, X&& x_value, Y&& y_value) {
  for (const ResolvedMark& r : out.marks) {
    const ChartSeries& m = *r.mark;
    if (m.x && m.x->value.is_finite()) x_value(m.x->value);
    if (m.x_end && m.x_end->value.is_finite()) x_value(m.x_end->value);
    if (m.kind == SeriesKind::Arc) continue;
    if (m.y && m.y->value.is_text()) {
      y_value(m.y->value);
      continue;
    }
    if (m.kind == SeriesKind::Bar || m.kind == SeriesKind::Area || m.y_end) {
      if (std::isfinite(r.y0)) y_value(ChartValue::of_number(r.y0));
    }
    if (std::isfinite(r.y1)) y_value(ChartValue::of_number(r.y1));
  }
}

// Domain values, summed up in one walk; their texts are gathered in a second walk (x_categories,
// y_categories) only for a Band or Point scale.
void gather_domain_values(Resolution& r) {
  each_value(
      r.out, [&](const ChartValue& v) { r.x_values.add(v); },
      [&](const ChartValue& v) { r.y_values.add(v); });
  r.any_y = std::ranges::any_of(r.out.marks, [](const ResolvedMark& rm) {
    return rm.mark->kind != SeriesKind::Arc && rm.mark->y.has_value();
  });
  if (!r.any_y) r.y_values = ScaleValues{};
}

std::size_t add_display_text(Categories::Builder& b, const ChartValue& v) {
  return v.is_text() ? b.add(v.text) : b.add(number_display_text(v.number));
}

Categories x_categories(Resolution& r) {
  if (!r.x_cats) {
    const std::vector<ResolvedMark>& resolved = r.out.marks;
    Categories::Builder b(resolved.size());
    r.x_at.assign(resolved.size(), FlatIds::npos);
    for (std::size_t i = 0; i < resolved.size(); ++i) {
      const ChartSeries& m = *resolved[i].mark;
      if (m.x && m.x->value.is_finite()) {
        r.x_at[i] = static_cast<std::uint32_t>(add_display_text(b, m.x->value));
      }
      if (m.x_end && m.x_end->value.is_finite()) add_display_text(b, m.x_end->value);
    }
    r.x_cats = std::move(b).finish();
  }
  return *r.x_cats;
}

Categories y_categories(Resolution& r) {
  if (!r.y_cats) {
    Categories::Builder b;
    if (r.any_y) {
      each_value(
          r.out, [](const ChartValue&) {}, [&](const ChartValue& v) { add_display_text(b, v); });
    }
    r.y_cats = std::move(b).finish();
  }
  return *r.y_cats;
}

// Bar spacing: the least gap between the numeric x of bars and cells.
void measure_bar_spacing(Resolution& r) {
  std::vector<double> xs;
  for (std::size_t i = 0; r.any_bar_or_cells && i < r.out.marks.size(); ++i) {
    const ResolvedMark& rm = r.out.marks[i];
    const ChartSeries& m = *rm.mark;
    if (m.kind != SeriesKind::Bar && m.kind != SeriesKind::Cells) continue;
    if (auto v = channel_number(m.x); v && std::isfinite(*v)) xs.push_back(*v);
  }
  std::ranges::sort(xs);
  for (std::size_t i = 1; i < xs.size(); ++i) {
    const double d = xs[i] - xs[i - 1];
    if (d > 0 && (!r.out.bar_spacing || d < *r.out.bar_spacing)) r.out.bar_spacing = d;
  }
}

// The plot inside the given margins, and the scales that map onto it.
void lay_out(Resolution& r, double left, double top, double right, double bottom) {
  ResolvedChart& out = r.out;
  const ScaleKind x_kind = r.any_bar ? ScaleKind::Band : ScaleKind::Linear;
  out.plot_x = left;
  out.plot_y = top;
  out.plot_width = std::max(0.0, r.width - left - right);
  out.plot_height = std::max(0.0, r.height - top - bottom);
  out.x_scale = Scale::create(
      r.x_options, r.x_values, [&r] { return x_categories(r); }, x_kind, left,
      left + out.plot_width);
  out.y_scale = Scale::create(
      r.y_options, r.y_values, [&r] { return y_categories(r); }, ScaleKind::Linear,
      top + out.plot_height, top);
}

// The first layout, from margins estimated on the font size.
void estimate_layout(Resolution& r) {
  const double f = r.input.font.size;
  lay_out(r, 3.5 * f + r.input.inset_left, f + r.input.inset_top, f + r.input.inset_right,
          2.2 * f + r.input.inset_bottom);
}

// First ticks. Of the first x ticks the second layout reads only the labels at either end: an axis
// of categories, a tick per category, writes those two alone.
void first_ticks(Resolution& r) {
  const ResolvedChart& out = r.out;
  const AxisOptions& x_axis = r.x_axis;
  if (is_categorical(out.x_scale.kind)) {
    const Categories& cats = out.x_scale.categories;
    if (!x_axis.hidden && !cats.empty()) {
      auto label = [&x_axis](const std::string& c) {
        return (x_axis.format && *x_axis.format) ? (*x_axis.format)(ChartValue::of_text(c)) : c;
      };
      r.x_first_ends.emplace(label(cats[0]), label(cats[cats.size() - 1]));
    }
  } else {
    std::vector<Tick> x_first =
        ticks_for_axis(out.x_scale, x_axis, r.input.font, true, out.plot_width);
    if (!x_first.empty()) r.x_first_ends.emplace(x_first.front().label, x_first.back().label);
  }
  r.y_first = ticks_for_axis(out.y_scale, r.y_axis, r.input.font, false, out.plot_height);
}

void nice_domains(Resolution& r) {
  if (auto o = nice_domain(r.out.x_scale, r.x_options)) r.x_options = *o;
  if (auto o = nice_domain(r.out.y_scale, r.y_options)) r.y_options = *o;
}

// The second layout, from the measured labels of the first ticks.
void measured_layout(Resolution& r) {
  const ResolveInput& input = r.input;
  const AxisOptions& x_axis = r.x_axis;
  const AxisOptions& y_axis = r.y_axis;
  const double h = measure_text("0", input.font).height;
  double wy = 10.0;
  for (const Tick& t : r.y_first) wy = std::max(wy, 10.0 + measure_text(t.label, input.font).width);
  double top = 0, left = 0, bottom = 0, right = 0;
  if (input.margins) {
    top = input.margins->top;
    left = input.margins->left;
    bottom = input.margins->bottom;
    right = input.margins->right;
  } else if (input.polar || is_pie(r.out)) {
    top = left = bottom = right = 4.0;
  } else {
    const std::string y_title = y_axis.title ? *y_axis.title : r.out.y_title.value_or("");
    const std::string x_title = x_axis.title ? *x_axis.title : r.out.x_title.value_or("");
    const double label_room =
        (!y_axis.hidden && y_axis.labels != 0) ? wy + (y_title.empty() ? 0.0 : 4.0 + h) : 0.5 * h;
    const bool y_right = y_axis.side == AxisSide::Trailing;
    double& y_side = y_right ? right : left;
    double& other_side = y_right ? left : right;
    if (x_axis.hidden) {
      top = x_axis.side == AxisSide::Top ? 0.5 * h : 0.75 * h;
      bottom = 0.5 * h;
      y_side = label_room;
      other_side = 0.5 * h;
    } else {
      const double band =
          x_axis.labels == 1 ? 10.0 + h + (x_title.empty() ? 0.0 : 1.6 * h + 6.0) : 0.5 * h;
      if (x_axis.side == AxisSide::Top) {
        top = band;
        bottom = 0.5 * h;
      } else {
        top = 0.75 * h;
        bottom = band;
      }
      y_side = label_room;
      // A value label above the tallest bar sits 0.7 x its height above the plot's top edge;
      // the top margin makes room for all of it.
      if (x_axis.side != AxisSide::Top && r.any_top_label) {
        top = std::max(top, 1.2 * h + 2.0);
      }
      if (x_axis.labels == 0) {
        other_side = 0.5 * h;
      } else if (!r.x_first_ends) {
        other_side = 4.0;
      } else {
        const std::string& nearest = y_right ? r.x_first_ends->first : r.x_first_ends->second;
        other_side = 4.0 + measure_text(nearest, input.font).width / 2.0;
      }
    }
  }
  lay_out(r, input.inset_left + left, input.inset_top + top, input.inset_right + right,
          input.inset_bottom + bottom);
}

void final_ticks(Resolution& r) {
  ResolvedChart& out = r.out;
  out.x_ticks = ticks_for_axis(out.x_scale, r.x_axis, r.input.font, true, out.plot_width);
  out.y_ticks = ticks_for_axis(out.y_scale, r.y_axis, r.input.font, false, out.plot_height);
  band_tick_positions(out.x_ticks, out.x_scale);
  band_tick_positions(out.y_ticks, out.y_scale);
}

// Band geometry: each mark's place and size within its category (and its group's share of it).
void band_geometry(Resolution& r) {
  ResolvedChart& out = r.out;
  const bool banded = is_categorical(out.x_scale.kind) || is_categorical(out.y_scale.kind);
  for (std::size_t i = 0; banded && i < out.marks.size(); ++i) {
    ResolvedMark& rm = out.marks[i];
    const ChartSeries& m = *rm.mark;
    if (is_categorical(out.x_scale.kind) && m.x) {
      std::optional<double> p;
      if (r.x_cats && out.x_scale.categories.shares(*r.x_cats)) {
        if (r.x_at[i] != FlatIds::npos) p = out.x_scale.category_position(r.x_at[i]);
      } else {
        p = out.x_scale.map(m.x->value);
      }
      if (p) {
        const double w = out.x_scale.kind == ScaleKind::Band ? out.x_scale.band_width() : 0.0;
        const double n = static_cast<double>(std::max<std::uint64_t>(rm.group_count, 1));
        const double sub = w / n;
        double centre = *p;
        if (n >= 2) centre = *p - 0.5 * w + (static_cast<double>(rm.group_number) + 0.5) * sub;
        rm.has_x_band = true;
        rm.x_center = centre;
        rm.x_width = m.width.apply(sub);
      }
    }
    if (is_categorical(out.y_scale.kind) && m.y) {
      if (auto p = out.y_scale.map(m.y->value)) {
        const double w = out.y_scale.kind == ScaleKind::Band ? out.y_scale.band_width() : 0.0;
        rm.has_y_band = true;
        rm.y_center = *p;
        rm.y_height = m.height.apply(w);
      }
    }
  }
}

// The resolution of the shared `list`: the resolved marks point into it.
ResolvedChart resolve_marks(const SharedMarks& list, const ResolveInput& input, double width,
                            double height) {
  Resolution r(list, input, width, height);
  r.out.polar = input.polar;
  name_series(r);
  resolve_each_mark(r);
  stack(r);
  cap_stack_ends(r);
  gather_domain_values(r);
  measure_bar_spacing(r);
  // Bars and areas start from zero.
  if (!r.y_options.explicit_domain && r.any_bar_or_area) r.y_options.include_zero = true;
  estimate_layout(r);
  first_ticks(r);
  nice_domains(r);
  measured_layout(r);
  final_ticks(r);
  band_geometry(r);
  if (input.palette) r.out.legend = legend_entries(r.out.series_keys, *input.palette);
  return std::move(r.out);
}

}  // namespace

ResolvedChart resolve_chart(std::vector<ChartSeries> marks, const ResolveInput& input, double width,
                            double height) {
  return resolve_marks(std::make_shared<const std::vector<ChartSeries>>(std::move(marks)), input,
                       width, height);
}

ResolvedChart resolve_shared_marks(const SharedMarks& marks, const ResolveInput& input,
                                   double width, double height) {
  return resolve_marks(marks, input, width, height);
}

bool is_pie(const ResolvedChart& chart) {
  return !chart.polar && !chart.marks.empty() &&
         std::ranges::all_of(chart.marks,
                             [](const ResolvedMark& r) { return r.mark->kind == SeriesKind::Arc; });
}

// --- Equality for change checks ------------------------------------------------------------------

bool color_eq(const Color& a, const Color& b) {
  return same(a.r, b.r) && same(a.g, b.g) && same(a.b, b.b) && same(a.a, b.a);
}

namespace {

bool value_eq(const ChartValue& a, const ChartValue& b) {
  if (a.kind != b.kind) return false;
  return a.is_text() ? a.text == b.text : same(a.number, b.number);
}

template <class Opt>
bool channel_eq(const Opt& a, const Opt& b) {
  if (a.has_value() != b.has_value()) return false;
  return !a || (a->name == b->name && value_eq(a->value, b->value));
}

// For std::optional and BoxedOptional alike.
template <class Opt, class Eq>
bool optional_eq(const Opt& a, const Opt& b, Eq eq) {
  if (a.has_value() != b.has_value()) return false;
  return !a || eq(*a, *b);
}

bool dim_eq(const MarkDimension& a, const MarkDimension& b) {
  return a.kind == b.kind && same(a.value, b.value);
}

bool doubles_eq(const std::vector<double>& a, const std::vector<double>& b) {
  return std::ranges::equal(a, b, same);
}

bool polar_eq(const PolarLayout& a, const PolarLayout& b) {
  return same(a.start, b.start) && same(a.sweep, b.sweep) && same(a.inner_ratio, b.inner_ratio);
}

bool mark_eq(const ResolvedMark& a, const ResolvedMark& b) {
  return (a.mark.get() == b.mark.get() || series_eq(*a.mark, *b.mark)) &&
         a.has_x_band == b.has_x_band && same(a.x_center, b.x_center) &&
         same(a.x_width, b.x_width) && a.has_y_band == b.has_y_band &&
         same(a.y_center, b.y_center) && same(a.y_height, b.y_height) && same(a.y0, b.y0) &&
         same(a.y1, b.y1) && a.series_number == b.series_number &&
         a.group_number == b.group_number && a.group_count == b.group_count &&
         a.start_cap == b.start_cap && a.end_cap == b.end_cap;
}

}  // namespace

bool series_eq(const ChartSeries& a, const ChartSeries& b) {
  auto pair_eq = [](const std::pair<Color, Color>& p, const std::pair<Color, Color>& q) {
    return color_eq(p.first, q.first) && color_eq(p.second, q.second);
  };
  auto label_eq = [](const ValueLabel& p, const ValueLabel& q) {
    return optional_eq(p.color, q.color, color_eq) && p.text == q.text && p.position == q.position;
  };
  auto fields_eq = [](const std::map<std::string, ChartValue>& p,
                      const std::map<std::string, ChartValue>& q) {
    return std::ranges::equal(p, q, [](const auto& u, const auto& v) {
      return u.first == v.first && value_eq(u.second, v.second);
    });
  };
  return optional_eq(a.color, b.color, color_eq) && optional_eq(a.gradient, b.gradient, pair_eq) &&
         doubles_eq(a.dash, b.dash) && same(a.opacity, b.opacity) &&
         same(a.corner_radius, b.corner_radius) && same(a.stroke_width, b.stroke_width) &&
         same(a.symbol_area, b.symbol_area) && a.cap == b.cap && a.join == b.join &&
         a.curve == b.curve && a.symbol == b.symbol && optional_eq(a.label, b.label, label_eq) &&
         dim_eq(a.width, b.width) && dim_eq(a.height, b.height) && a.caption == b.caption &&
         channel_eq(a.x, b.x) && channel_eq(a.x_end, b.x_end) && channel_eq(a.y, b.y) &&
         channel_eq(a.y_end, b.y_end) && channel_eq(a.series, b.series) &&
         channel_eq(a.group, b.group) && channel_eq(a.symbol_channel, b.symbol_channel) &&
         channel_eq(a.label_channel, b.label_channel) && a.identifier == b.identifier &&
         fields_eq(a.fields, b.fields) && same(a.offset_x, b.offset_x) &&
         same(a.offset_y, b.offset_y) && same(a.order, b.order) &&
         same(a.inner_ratio, b.inner_ratio) && same(a.outer_ratio, b.outer_ratio) &&
         same(a.pad, b.pad) && a.stack == b.stack && a.kind == b.kind;
}

bool resolved_chart_eq(const ResolvedChart& a, const ResolvedChart& b) {
  return optional_eq(a.polar, b.polar, polar_eq) &&
         optional_eq(a.bar_spacing, b.bar_spacing, same) && a.x_scale == b.x_scale &&
         a.y_scale == b.y_scale && a.series_keys == b.series_keys && a.x_ticks == b.x_ticks &&
         a.y_ticks == b.y_ticks && std::ranges::equal(a.marks, b.marks, mark_eq) &&
         std::ranges::equal(a.legend, b.legend,
                            [](const LegendEntry& p, const LegendEntry& q) {
                              return p.key == q.key && color_eq(p.color, q.color);
                            }) &&
         a.x_title == b.x_title && a.y_title == b.y_title && same(a.plot_x, b.plot_x) &&
         same(a.plot_y, b.plot_y) && same(a.plot_width, b.plot_width) &&
         same(a.plot_height, b.plot_height) && a.clip == b.clip && a.reduced == b.reduced;
}

}  // namespace lumo::charts
