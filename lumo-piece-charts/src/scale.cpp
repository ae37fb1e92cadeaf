// Scales.

#include "lumo/charts/scale.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "flat_index.hpp"
#include "numeric.hpp"

namespace lumo::charts {

namespace {

// Reduces chart data to a scale and converts between data values and positions along an axis.
// ScaleValues folds the values into flags and bounds, and Scale::create settles kind, domain,
// range and padding from them and the options. After that, map and category_position turn a value
// into a position, and invert goes back on continuous scales. Category names live in a
// hash-indexed list behind a shared pointer; the builder fills it before handing it over, and an
// absent list reads as an empty one.
constexpr double kMinPositive = 2.2250738585072014e-308;
// 100 million days either side of 1970-01-01, in seconds: the range of instants that calendars
// and date formatting handle.
constexpr double kMaxInstant = 8.64e12;
// Half the largest double: two ends within it are a finite span apart.
constexpr double kMaxHalfSpan = std::numeric_limits<double>::max() / 2;

// Carries the sign outside the power, because std::pow of a negative base with a fractional
// exponent is NaN. With e = 0.5, -4 gives -2 and 4 gives 2, so the curve rises through zero
// without a break.
double signed_power(double x, double e) {
  const double s = x > 0 ? 1.0 : (x < 0 ? -1.0 : 0.0);
  return s * std::pow(std::fabs(x), e);
}

// Outlives every caller, so texts() can return a reference even when there is no list.
const std::vector<std::string>& no_texts() {
  static const std::vector<std::string> empty;
  return empty;
}

}  // namespace

struct CategoryData {
  std::vector<std::string> texts;
  FlatIds index;  // over `texts`
  bool distinct = true;

  // `hash` must be text_hash(text), the hash used when the index was filled. The text comparison
  // settles collisions.
  [[nodiscard]] std::uint32_t find(std::string_view text, std::uint64_t hash) const {
    return index.find(hash, [&](std::uint32_t id) { return texts[id] == text; });
  }
  // The position of `text`, added at the end when it is new.
  std::size_t add(std::string_view text) {
    const auto [id, added] =
        index.insert(text_hash(text), [&](std::uint32_t i) { return texts[i] == text; });
    // Ids are positions in `texts`, so an insertion into the index must be followed by exactly one
    // append here.
    if (added) texts.emplace_back(text);
    return id;
  }
};

Categories::Categories(std::vector<std::string> texts) {
  // Every text keeps its place; a repeated one is found at its first.
  auto data = std::make_shared<CategoryData>();
  data->index.reserve(texts.size());
  for (const std::string& t : texts) {
    const std::uint64_t h = text_hash(t);
    // The look-up runs before this text's own hash is pushed, so it sees earlier texts only. For
    // "a", "b", "a" the third finds id 0 and clears the flag; after that the search is skipped.
    if (data->distinct) {
      data->distinct =
          data->index.find(h, [&](std::uint32_t id) { return texts[id] == t; }) == FlatIds::npos;
    }
    // A plain push gives repeated texts an id too, which keeps ids equal to positions.
    data->index.push(h);
  }
  // Moved only after the loop, since the comparison above reads the parameter.
  data->texts = std::move(texts);
  data_ = std::move(data);
}

Categories::Builder::Builder(std::size_t expected) : data_(std::make_shared<CategoryData>()) {
  data_->texts.reserve(expected);
  data_->index.reserve(expected);
}

std::size_t Categories::Builder::add(std::string_view text) {
  return data_->add(text);
}

// Hands the list over and leaves the builder without one, so add must not be called afterwards.
// The `distinct` flag is still true, as add never stores a text twice.
Categories Categories::Builder::finish() && {
  // A list of many repeated texts gives its spare room back.
  if (data_->texts.size() < data_->texts.capacity() / 2) data_->texts.shrink_to_fit();
  Categories out;
  out.data_ = std::move(data_);
  return out;
}

Categories Categories::distinct(const std::vector<std::string>& texts) {
  Builder b(texts.size());
  for (const std::string& t : texts) b.add(t);
  return std::move(b).finish();
}

bool Categories::is_distinct() const {
  return !data_ || data_->distinct;
}

std::size_t Categories::size() const {
  return data_ ? data_->texts.size() : 0;
}

// Needs an existing list and i < size(); neither is checked.
const std::string& Categories::operator[](std::size_t i) const {
  return data_->texts[i];
}

Categories::const_iterator Categories::begin() const {
  return texts().begin();
}

Categories::const_iterator Categories::end() const {
  return texts().end();
}

const std::vector<std::string>& Categories::texts() const {
  return data_ ? data_->texts : no_texts();
}

std::optional<std::size_t> Categories::find(std::string_view text) const {
  if (!data_) return std::nullopt;
  const std::uint32_t at = data_->find(text, text_hash(text));
  if (at == FlatIds::npos) return std::nullopt;
  return at;
}

// Copies that share one list compare equal at once; otherwise the texts are compared in order. A
// missing list equals an empty one.
bool operator==(const Categories& a, const Categories& b) {
  return a.data_ == b.data_ || a.texts() == b.texts();
}

void ScaleValues::add(const ChartValue& v) {
  any = true;
  if (v.kind != ChartValue::Kind::Date) any_non_date = true;
  if (v.is_text()) {
    any_text = true;
    return;
  }
  // Kept apart from `low` because a logarithmic domain needs the smallest value above zero even
  // when the data also holds zero or negatives. An infinite value cannot lower it, and NaN fails
  // the test.
  if (v.number > 0) least_positive = std::min(least_positive, v.number);
  if (!std::isfinite(v.number)) return;
  if (!any_finite) {
    low = high = v.number;
    any_finite = true;
  } else {
    low = std::min(low, v.number);
    high = std::max(high, v.number);
  }
}

Scale Scale::create(const ScaleOptions& options, std::span<const ChartValue> values,
                    ScaleKind preferred, double r0, double r1) {
  ScaleValues summary;
  for (const ChartValue& v : values) summary.add(v);
  // The callback captures a view of the caller's values, which is enough because it is called, if
  // at all, before create returns.
  return create(
      options, summary,
      [values] {
        Categories::Builder b(values.size());
        for (const ChartValue& v : values) {
          if (v.is_text()) {
            b.add(v.text);
          } else {
            b.add(number_display_text(v.number));
          }
        }
        return std::move(b).finish();
      },
      preferred, r0, r1);
}

Scale Scale::create(const ScaleOptions& options, const ScaleValues& values,
                    const std::function<Categories()>& categories, ScaleKind preferred, double r0,
                    double r1) {
  Scale s;
  s.range_start = options.reversed ? r1 : r0;
  s.range_end = options.reversed ? r0 : r1;

  // An explicit kind wins in each branch, and its parameter is taken only together with it.
  // Otherwise text forces a categorical kind, dates alone give Time, and a single number among
  // dates is enough to fall back to `preferred`.
  if (values.any_non_date) {
    if (options.kind) {
      s.kind = *options.kind;
      s.parameter = options.parameter;
    } else if (values.any_text) {
      s.kind = preferred == ScaleKind::Point ? ScaleKind::Point : ScaleKind::Band;
    } else {
      s.kind = preferred;
    }
  } else if (values.any) {
    s.kind = options.kind.value_or(ScaleKind::Time);
    if (options.kind) s.parameter = options.parameter;
  } else {
    s.kind = options.kind.value_or(preferred);
    if (options.kind) s.parameter = options.parameter;
  }

  if (options.padding) {
    s.padding_inner = options.padding->inner;
    s.padding_outer = options.padding->outer;
    s.align = options.padding->align;
  }

  // Categorical scales leave early with a fixed 0 to 1 domain, so the numeric options below have
  // no effect on them. The category callback is never run for continuous scales.
  if (is_categorical(s.kind)) {
    if (options.categories) {
      s.categories = *options.categories;
    } else {
      s.categories = categories();
    }
    s.low = 0.0;
    s.high = 1.0;
    s.explicit_domain = false;
    return s;
  }

  double lo = 0.0;
  double hi = 1.0;
  // Explicit ends are not widened to zero; include_zero acts only on a domain taken from the data,
  // or on the default 0 to 1 when nothing is finite.
  if (options.explicit_domain) {
    lo = options.low;
    hi = options.high;
  } else {
    if (values.any_finite) {
      lo = values.low;
      hi = values.high;
    }
    if (options.include_zero) {
      lo = std::min(lo, 0.0);
      hi = std::max(hi, 0.0);
    }
  }
  // A logarithm needs a positive low end, so it becomes the power of ten at or below the least
  // positive value: 0.03 gives 0.01. If the high end is not above that, it is set one decade
  // higher.
  if (s.kind == ScaleKind::Log && lo <= 0) {
    const double m = values.least_positive;
    lo = std::isfinite(m) ? std::pow(10.0, std::floor(std::log10(m))) : 1.0;
    if (lo >= hi) hi = 10.0 * lo;
  }
  // What can be drawn: a domain whose span overflows maps every value to NaN, and instants beyond
  // the calendar's range cannot be labelled; such domains are narrowed to the drawable range.
  if (s.kind == ScaleKind::Time) {
    lo = std::clamp(lo, -kMaxInstant, kMaxInstant);
    hi = std::clamp(hi, -kMaxInstant, kMaxInstant);
  } else if (s.kind == ScaleKind::Linear && std::isinf(hi - lo)) {
    lo = std::clamp(lo, -kMaxHalfSpan, kMaxHalfSpan);
    hi = std::clamp(hi, -kMaxHalfSpan, kMaxHalfSpan);
  }
  // Equal ends would make map divide by zero, so they are spread by 5% of the magnitude: 20 and 20
  // become 19 and 21, while 0 and 0 become -0.5 and 0.5. The swap covers ends given in descending
  // order.
  if (!(lo < hi)) {
    const double g = lo == 0 ? 0.5 : 0.05 * std::fabs(lo);
    lo -= g;
    hi += g;
    if (hi < lo) std::swap(lo, hi);
  }
  s.low = lo;
  s.high = hi;
  s.explicit_domain = options.explicit_domain;
  return s;
}

// The range holds n steps less one inner gap, plus the outer padding on both sides. Four
// categories over 0 to 100 with inner 0.2 and outer 0.1 give 100 / (0.2 + 3.8) = 25, and bands 20
// wide. The lower bound on the divisor keeps an empty list from dividing by zero.
double Scale::band_step() const {
  const double n = static_cast<double>(categories.size());
  return std::fabs(range_end - range_start) /
         std::max(2.0 * padding_outer + (n - padding_inner), 1e-9);
}

double Scale::band_width() const {
  return band_step() * (1.0 - padding_inner);
}

// Gives nothing for text or non-finite numbers on a continuous scale, and for unknown categories.
// Values outside the domain are not clamped and land outside the range. On a categorical scale a
// number is looked up by its display text.
std::optional<double> Scale::map(const ChartValue& v) const {
  const double r0 = range_start;
  const double r1 = range_end;
  if (!is_categorical(kind)) {
    if (v.is_text() || !std::isfinite(v.number)) return std::nullopt;
    const double x = v.number;
    double t = 0.0;
    switch (kind) {
      // Interpolates exponents: with base 10 and a domain of 1 to 1000, 100 gives t = 2/3. Raising
      // inputs to kMinPositive keeps the logarithm of zero or a negative finite.
      case ScaleKind::Log: {
        const double lb = std::log(parameter);
        const double l = std::max(low, kMinPositive);
        const double xv = std::max(x, kMinPositive);
        const double a = std::log(l) / lb;
        t = (std::log(xv) / lb - a) / (std::log(high) / lb - a);
        break;
      }
      case ScaleKind::Power: {
        const double sl = signed_power(low, parameter);
        t = (signed_power(x, parameter) - sl) / (signed_power(high, parameter) - sl);
        break;
      }
      default: t = (x - low) / (high - low); break;
    }
    return r0 + (r1 - r0) * t;
  }
  if (categories.empty()) return std::nullopt;
  const std::optional<std::size_t> at =
      v.is_text() ? categories.find(v.text) : categories.find(display_text(v));
  if (!at) return std::nullopt;
  return category_position(*at);
}

// Returns the centre of the category, counted from the smaller range end whichever way the range
// runs. With the band_step example, category 0 sits at 2.5 + 10 = 12.5.
double Scale::category_position(std::size_t at) const {
  const double r0 = range_start;
  const double r1 = range_end;
  const double i = static_cast<double>(at);
  const double n = static_cast<double>(categories.size());
  const double lo = std::isnan(r1) ? r0 : std::min(r0, r1);
  if (kind == ScaleKind::Point) {
    if (categories.size() == 1) return (r0 + r1) * 0.5;
    // Points have no width, so n of them span n - 1 steps. Three points over 0 to 90 with outer
    // padding 0.5 are 30 apart, at 15, 45 and 75.
    const double step = std::fabs(r1 - r0) / std::max(2.0 * padding_outer + (n - 1.0), 1e-9);
    return lo + padding_outer * step + i * step;
  }
  const double step = band_step();
  return lo + padding_outer * step + i * step + (1.0 - padding_inner) * step * 0.5;
}

// Undoes map for continuous kinds, also without clamping, so any change to a formula there must be
// mirrored here. Categorical kinds have no inverse.
std::optional<double> Scale::invert(double p) const {
  const double t = (p - range_start) / (range_end - range_start);
  switch (kind) {
    case ScaleKind::Linear:
    case ScaleKind::Time: return low + t * (high - low);
    case ScaleKind::Log: {
      const double b = parameter;
      const double l0 = std::log(std::max(low, kMinPositive)) / std::log(b);
      const double l1 = std::log(high) / std::log(b);
      return std::pow(b, l0 + t * (l1 - l0));
    }
    // With exponent 0.5 and a domain of 0 to 100, t = 0.5 gives u = 5, and the inverse exponent 2
    // returns 25.
    case ScaleKind::Power: {
      const double e = parameter;
      const double fl = signed_power(low, e);
      const double u = fl + t * (signed_power(high, e) - fl);
      return signed_power(u, 1.0 / e);
    }
    default: return std::nullopt;
  }
}

bool operator==(const Scale& a, const Scale& b) {
  return a.kind == b.kind && same(a.parameter, b.parameter) && a.categories == b.categories &&
         same(a.low, b.low) && same(a.high, b.high) && same(a.range_start, b.range_start) &&
         same(a.range_end, b.range_end) && same(a.padding_inner, b.padding_inner) &&
         same(a.padding_outer, b.padding_outer) && same(a.align, b.align) &&
         a.explicit_domain == b.explicit_domain;
}

}  // namespace lumo::charts
